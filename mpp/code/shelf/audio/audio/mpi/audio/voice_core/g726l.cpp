/*
 * Codes each 16-bit sample as one of four 2-bit values. predict forms the signal estimate and
 * scale from the shared G726L_STATE_S, and update turns a code into a quantised difference,
 * rebuilds the sample and adapts the scale, both predictors and the speed control. The encoder
 * picks the code from the input's difference to the estimate, and the decoder takes it from the
 * payload. Both then run the same predict-then-update pair, so their states stay equal only while
 * they start from the same reset and see the same codes.
 */
#include "g726l.h"

#include <string.h>

#include <cstdlib>

extern "C" {
// Declared extern so these const tables get external linkage in C++, and the header's C
// declarations bind to them.
extern const VX_S16 dequant_tab[4] = {116, 365, 365, 116};
extern const VX_S16 wik_tab[2] = {-22, 439};
extern const VX_S16 fik_tab[2] = {0, 7};
}

namespace voice {
namespace {

int sgn(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
// Zero counts as positive here, whereas sgn gives zero, which leaves a coefficient with only its
// leak.
int sgn_nz(int v) { return v < 0 ? -1 : 1; }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// LOG(a): 128 (e - 1) + floor(a 2^(7 - e)) with e = floor(log2 a); LOG(0) = -128.
int log_of(int a) {
    if (a == 0) return -128;
    int e = 0;
    while ((a >> (e + 1)) != 0) ++e;
    // Example: a = 5 gives e = 2, mantissa 160 and LOG 288; a = 1 gives 0.
    int mant = e <= 7 ? a << (7 - e) : a >> (e - 7);
    return 128 * (e - 1) + mant;
}

struct prediction {
    VX_S32 sz, s;
    int y;
};

prediction predict(const G726L_STATE_S* st) {
    VX_S32 sz = 0;
    for (int i = 0; i < 6; ++i) sz = mac32(sz, st->B[i], st->DQ[5 - i]);  // B1 x DQ1 ... B6 x DQ6
    VX_S32 s = mac32(mac32(sz, st->A1, st->SR1), st->A2, st->SR2);
    int al = st->AP > 255 ? 64 : st->AP >> 2;
    // With AP above 255 the weight is 64 and y comes out at about YU; after reset YL >> 6 equals
    // YU = 544, so y = 544.
    VX_S64 y = (static_cast<VX_S64>(st->YL) + static_cast<VX_S64>(al) * (st->YU - (st->YL >> 6))) >> 6;
    return {sz, s, wrap16(y)};
}

// Steps 4 to 8 for one code; returns the reconstructed sample.
VX_S16 update(G726L_STATE_S* st, int code, const prediction& pr) {
    const int y = pr.y;
    // At y = 544, code 0 gives dql 252, shift 13 and magnitude 3, and code 1 gives dql 501, shift
    // 11 and magnitude 15; codes 2 and 3 are their negatives.
    int dql = dequant_tab[code] + (y >> 2);
    int shift = clamp(14 - (dql >> 7), 0, 31);
    int dqmag = ((128 + (dql & 127)) * 128) >> shift;
    int dq = (code == 2 || code == 3) ? -dqmag : dqmag;
    int p = wrap16((pr.sz >> 13) + static_cast<VX_S64>(dq));
    VX_S64 r = dq + static_cast<VX_S64>(pr.s >> 13);
    VX_S16 out = static_cast<VX_S16>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);

    const int m = (code == 1 || code == 2) ? 1 : 0;
    const VX_S32 yl = st->YL;
    st->DMS = static_cast<VX_U16>(st->DMS + (((fik_tab[m] << 9) - st->DMS) >> 5));
    st->DML = static_cast<VX_U16>(st->DML + (((fik_tab[m] << 11) - st->DML) >> 7));
    // At y = 544, code 1 gives 544 + 422 = 966, while code 0 would fall to 505 and is held at the
    // floor 544.
    int yu = clamp(y + ((wik_tab[m] * 32 - y) >> 5), 544, 5120);
    st->YU = static_cast<VX_S16>(yu);
    // YL tracks about 64 times YU: 34816 + 966 - 544 = 35238 after that code.
    st->YL = wrap32(static_cast<VX_S64>(yl) + yu - (yl >> 6));

    // Uses the old YL and TD, so it must come before both are overwritten.
    bool tr = st->TD == 1 && static_cast<VX_S64>(7147) * dql > yl;

    const int p1 = st->P, p2 = st->P1;
    int a1c = clamp(st->A1, -8192, 8192);
    int a2 = st->A2 - (st->A2 >> 7) + ((sgn(p) * (4096 * sgn_nz(p2) - sgn_nz(p1) * a1c)) >> 5);
    a2 = clamp(a2, -12288, 12288);
    int a1 = st->A1 - (st->A1 >> 8) + 192 * sgn(p) * sgn_nz(p1);
    a1 = clamp(a1, -(15360 - a2), 15360 - a2);
    int td = a2 < -11776 ? 1 : 0;
    // DML's target is four times DMS's (shift 11 against 9), hence the factor 4.
    bool fast = std::abs(4 * st->DMS - st->DML) >= (st->DML >> 3) || td || y < 1536;
    int ap = st->AP - (st->AP >> 4) + (fast ? 32 : 0);
    for (int i = 0; i < 6; ++i) {
        // B[i] pairs with DQ[5 - i], as in predict, and reads the history before it is shifted
        // below.
        int b = st->B[i] - (st->B[i] >> 8) + 64 * sgn(dq) * sgn_nz(st->DQ[5 - i]);
        st->B[i] = wrap16(b);
    }
    if (tr) {
        st->A1 = st->A2 = 0;
        for (VX_S16& b : st->B) b = 0;
        st->TD = 0;
        // AP 256 makes the next prediction use weight 64.
        st->AP = 256;
    } else {
        st->A1 = wrap16(a1);
        st->A2 = wrap16(a2);
        st->TD = static_cast<VX_S16>(td);
        st->AP = wrap16(ap);
    }

    st->SR2 = st->SR1;
    st->SR1 = wrap16(r >> 1);
    memmove(st->DQ, st->DQ + 1, 5 * sizeof st->DQ[0]);
    st->DQ[5] = wrap16(dq);
    st->P1 = st->P;
    st->P = static_cast<VX_S16>(p);
    return out;
}

int encode_one(G726L_STATE_S* st, VX_S16 x) {
    prediction pr = predict(st);
    int d = wrap16(wrap32(static_cast<VX_S64>(shl13_32(x)) - pr.s) >> 13);
    int l = log_of(d < 0 ? -d : d) - (pr.y >> 2);
    // At reset the estimate is zero and y is 544, so x = 9 gives LOG 400 - 136 = 264 and code 1,
    // while x = 8 gives 248 and code 0.
    int code = d >= 0 ? (l > 260 ? 1 : 0) : (l > 260 ? 2 : 3);
    update(st, code, pr);
    return code;
}

}  // namespace

void G726L_Reset(G726L_STATE_S* st) {
    VX_S16 type = st->s16Type;
    // memset clears the type too, so it is saved and put back.
    memset(st, 0, sizeof *st);
    st->s16Type = type;
    st->YU = 544;
    st->YL = 34816;
    st->SR1 = st->SR2 = 16;
    for (VX_S16& d : st->DQ) d = 32;
}

void G726L_EncodeFrame(G726L_STATE_S* st, const VX_S16* in, int n, VX_U16* payload) {
    for (int w = 0; w < n / 8; ++w) {
        unsigned word = 0;
        // Code j goes to bits 15-2j and 14-2j; samples past the last whole group of eight are not
        // coded.
        for (int j = 0; j < 8; ++j) word |= static_cast<unsigned>(encode_one(st, in[8 * w + j])) << (14 - 2 * j);
        payload[w] = static_cast<VX_U16>(word);
    }
}

void G726L_DecodeFrame(G726L_STATE_S* st, const VX_U16* payload, int words, VX_S16* out) {
    for (int w = 0; w < words; ++w)
        for (int j = 0; j < 8; ++j) {
            // Each code needs a fresh prediction from the state the previous code left, as in
            // encode_one.
            prediction pr = predict(st);
            out[8 * w + j] = update(st, payload[w] >> (14 - 2 * j) & 3, pr);
        }
}

}  // namespace voice
