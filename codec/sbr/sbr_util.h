// Small stateless helpers of the SBR and PS encoders: vectors grown from either
// end, Shell sorts and a normalised fractional multiply-divide.
#pragma once
#include <cstdint>

namespace aacenc {

inline int AacEncMax(int a, int b) {
    return a > b ? a : b;
}
inline int AacEncMin(int a, int b) {
    return a < b ? a : b;
}

// vector[0 .. count) grows by one at the front; count is updated.
void SbrPrependValue(int16_t* vector, int16_t* count, int16_t value);
// The vector then starts with values[0 .. n) in their order.
void SbrPrependValues(int16_t* vector, int16_t* count, const int16_t* values, int n);
void SbrAppendValue(int16_t* vector, int16_t* count, int16_t value);
void SbrAppendValues(int16_t* vector, int16_t* count, const int16_t* values, int n);

// Ascending Shell sorts (gaps 1, 4, 13, 40, ... below n); not stable.
void SbrShellSort32(int32_t* array, int n);
void SbrShellSort16(int16_t* array, int n);

// (a * b) / c as a Q31 fraction, for c > 0 and a quotient below 1.
int32_t SbrMulDiv32(int32_t a, int32_t b, int32_t c);

}  // namespace aacenc
