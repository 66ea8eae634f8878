/*
 * Vector, sort and arithmetic helpers. Each append or prepend call needs room in the caller's
 * array for one more element.
 */
#include "sbr_util.h"

#include "common/fixpoint.h"

namespace aacenc {

void SbrPrependValue(int16_t* vector, int16_t* count, int16_t value) {
    // Copies from the back so each element moves before its slot is overwritten.
    for (int i = *count; i > 0; --i) vector[i] = vector[i - 1];
    vector[0] = value;
    *count = (int16_t)(*count + 1);
}

void SbrPrependValues(int16_t* vector, int16_t* count, const int16_t* values, int n) {
    // Walking values backwards keeps their order: prepending {5, 7} to {9} gives {7, 9}, then {5,
    // 7, 9}.
    for (int i = n - 1; i >= 0; --i) SbrPrependValue(vector, count, values[i]);
}

void SbrAppendValue(int16_t* vector, int16_t* count, int16_t value) {
    vector[*count] = value;
    *count = (int16_t)(*count + 1);
}

void SbrAppendValues(int16_t* vector, int16_t* count, const int16_t* values, int n) {
    for (int i = 0; i < n; ++i) SbrAppendValue(vector, count, values[i]);
}

namespace {

template <typename T>
void shellSort(T* a, int n) {
    // For n = 10, h climbs to 13, and the loop divides before each pass, so the passes use gaps 4
    // and 1.
    int h = 1;
    while (h <= n) h = 3 * h + 1;
    do {
        h = divInt16(h, 3);
        for (int i = h; i < n; ++i) {
            const T v = a[i];
            int j = i;
            for (; j >= h && a[j - h] > v; j -= h) a[j] = a[j - h];
            a[j] = v;
        }
    } while (h > 1);
}

}  // namespace

void SbrShellSort32(int32_t* array, int n) {
    shellSort(array, n);
}
void SbrShellSort16(int16_t* array, int n) {
    shellSort(array, n);
}

int32_t SbrMulDiv32(int32_t a, int32_t b, int32_t c) {
    // b and c get the same left shift; it cancels in the ratio but keeps precision in the divide.
    const int s = signBits32(c);
    const int32_t p = mulQ31(shlPlain(b, s), a);
    return divQ31(p, shlPlain(c, s));
}

}  // namespace aacenc
