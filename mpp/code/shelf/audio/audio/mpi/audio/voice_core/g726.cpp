// G.726 per-sample coder: logarithmic quantiser with adaptive scale factor,
// speed control with tone and transition detection, and the pole-zero
// predictor with the standard's floating-point multiply.
#include "g726.h"

#include <string.h>

#include <cstdlib>

namespace voice {
namespace {

// Per-rate data for k-bit codes: `levels` decision thresholds, and 2^(k-1) entries in each of iq,
// w and f, indexed by the code's magnitude m.
struct quant_table {
    int levels;             // decision levels
    const VX_S16* decision; // log2|d| - y/4, x128
    const VX_S16* iq;       // inverse quantiser outputs by magnitude, x128
    const VX_S16* w;        // W(m)
    const VX_S16* f;        // F(m)
};

constexpr VX_S16 kDec2[] = {261};
constexpr VX_S16 kIq2[] = {116, 365};
constexpr VX_S16 kW2[] = {-22, 439};
constexpr VX_S16 kF2[] = {0, 7};
constexpr VX_S16 kDec3[] = {8, 218, 331};
// The -2048 entries drive dql below zero for m = 0, so that magnitude reconstructs as a zero
// difference.
constexpr VX_S16 kIq3[] = {-2048, 135, 273, 373};
constexpr VX_S16 kW3[] = {-4, 30, 137, 582};
constexpr VX_S16 kF3[] = {0, 1, 2, 7};
constexpr VX_S16 kDec4[] = {-124, 80, 178, 246, 300, 349, 400};
constexpr VX_S16 kIq4[] = {-2048, 4, 135, 213, 273, 323, 373, 425};
constexpr VX_S16 kW4[] = {-12, 18, 41, 64, 112, 198, 355, 1122};
constexpr VX_S16 kF4[] = {0, 0, 0, 1, 1, 1, 3, 7};
constexpr VX_S16 kDec5[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
constexpr VX_S16 kIq5[] = {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566};
constexpr VX_S16 kW5[] = {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696};
constexpr VX_S16 kF5[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6};

const quant_table& table_for(int bits) {
    static const quant_table t[4] = {{1, kDec2, kIq2, kW2, kF2},
                                     {3, kDec3, kIq3, kW3, kF3},
                                     {7, kDec4, kIq4, kW4, kF4},
                                     {15, kDec5, kIq5, kW5, kF5}};
    // Valid only for bits 2..5; any other value indexes outside t.
    return t[bits - 2];
}

// Number of significant bits of a non-negative value (0 for 0).
int bit_count(int v) {
    // For example, 5 gives 3 and 32 gives 6.
    int n = 0;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Magnitude and sign into the 11-bit floating format.
int to_float(int sign, int mag) {
    // Sign goes in bit 10, the exponent in bits 6..9, and a mantissa normalised to 32..63 in bits
    // 0..5. mag 5 gives e = 3, mant 40 and 0xE8. mag 0 gives 32 with exponent 0, the value
    // G726_Reset stores for empty history.
    int e = bit_count(mag);
    int mant = mag == 0 ? 32 : (mag << 6) >> e;
    return (sign << 10) | (e << 6) | mant;
}

// Two's-complement value into the 16-bit range (the standard's adders wrap).
int wrap16(int v) { return static_cast<VX_S16>(static_cast<VX_U16>(v & 0xFFFF)); }

// FMULT: a predictor coefficient (16-bit, scale 2^-14) times a history value in
// the floating format.
int fmult(int coef, int fl) {
    // The coefficient magnitude, shifted down by 2 and capped to 13 bits, takes the same
    // mantissa/exponent form. The mantissas are multiplied with rounding, and the summed exponent
    // positions the product by shifting left above 26 and right below it.
    int cmag = coef >= 0 ? coef >> 2 : (-(coef >> 2)) & 0x1FFF;
    int cexp = bit_count(cmag);
    int cmant = cmag == 0 ? 32 : (cmag << 6) >> cexp;
    int fexp = (fl >> 6) & 15;
    int fmant = fl & 63;
    int wexp = cexp + fexp;
    int wmant = (fmant * cmant + 48) >> 4;
    int wmag = wexp > 26 ? ((wmant << 7) << (wexp - 26)) & 32767 : (wmant << 7) >> (26 - wexp);
    int sign = (coef < 0) ^ ((fl >> 10) & 1);
    return sign ? -wmag : wmag;
}

struct prediction {
    int sez, se;
};

prediction predict(const G726_STATE_S* st) {
    int s = 0;
    // sez is the sum over the six zero taps on the DQ history; se adds the two pole taps on the
    // past reconstructions SR1 and SR2. Each sum wraps to 16 bits, and both results are halved.
    for (int i = 0; i < 6; ++i) s += fmult(st->B[i], st->DQ[i]);
    s = wrap16(s);
    int sei = wrap16(s + fmult(st->A1, st->SR1) + fmult(st->A2, st->SR2));
    return {s >> 1, sei >> 1};
}

int scale_factor(const G726_STATE_S* st) {
    // AL = AP/4, capped at 64, blends the fast YU with the slow YL/64. AP = 0 gives y = YL/64, and
    // AP >= 256 gives y = YU.
    int al = st->AP >= 256 ? 64 : st->AP >> 2;
    int yl = st->YL >> 6;
    int prod = al * (st->YU - yl);
    if (prod < 0) prod += 63;  // truncates toward zero
    return yl + (prod >> 6);
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Reconstruction, adaptation and predictor update for one code; returns SR.
int update(G726_STATE_S* st, int code, int y, const prediction& pr) {
    const int k = st->s16Bits;
    const quant_table& t = table_for(k);
    // The top bit of a k-bit code is the sign, and negative codes count down from all ones. With k
    // = 4, code 14 is sign 1, m = 1, and code 15 is m = 0.
    const int sign = (code >> (k - 1)) & 1;
    const int m = sign ? (1 << k) - 1 - code : code;

    // Inverse quantiser and antilog.
    int dql = t.iq[m] + (y >> 2);
    // Antilog of a 4.7 fixed-point value: dql = 384 (exponent 3, fraction 0) gives (128 << 7) >>
    // 11 = 8, and a negative dql gives 0.
    int dqmag = dql < 0 ? 0 : ((128 + (dql & 127)) << 7) >> (14 - ((dql >> 7) & 15));
    int dq = sign ? -dqmag : dqmag;
    int sr = wrap16(pr.se + dq);
    // p is the zero-section estimate plus dq; its sign against the two previous signs drives the
    // pole adaptation below.
    int p = wrap16(pr.sez + dq);
    int psign = p < 0;

    // Transition detector, with the slow scale factor before this sample.
    int thr = st->YL >= 0x50000 ? 31744 : (32 + ((st->YL >> 10) & 31)) << (st->YL >> 15);
    int dqthr = (thr + (thr >> 1)) >> 1;
    bool tr = st->TD == 1 && dqmag > dqthr;

    // Scale factor.
    int yu = clamp(y + ((t.w[m] * 32 - y) >> 5), 544, 5120);
    st->YU = yu;
    st->YL = st->YL + (((yu << 6) - st->YL) >> 6);

    // Speed control.
    st->DMS += (t.f[m] * 512 - st->DMS) >> 5;
    st->DML += (t.f[m] * 2048 - st->DML) >> 7;

    // Pole coefficients.
    int a2 = st->A2 - (st->A2 >> 7);
    int a1 = st->A1 - (st->A1 >> 8);
    if (p != 0) {
        int fa1 = clamp(st->A1, -8191, 8191) * 4;
        int u = psign == st->PK2 ? 16384 : -16384;
        int v = psign == st->PK1 ? -fa1 : fa1;
        a2 += (u + v) >> 7;
    }
    a2 = clamp(a2, -12288, 12288);
    if (p != 0) a1 += psign == st->PK1 ? 192 : -192;
    // A1 is bounded by what A2 leaves, |A1| <= 15360 - A2, after A2 has been limited to ±12288.
    a1 = clamp(a1, -(15360 - a2), 15360 - a2);

    // td flags a tone when A2 is strongly negative. AP moves 1/16 of the way toward 512 when y is
    // small, a tone is seen or the two averages differ by at least DML/8, and toward 0 otherwise.
    int td = a2 < -11776 ? 1 : 0;
    int ax = (y < 1536 || td || std::abs(4 * st->DMS - st->DML) >= (st->DML >> 3)) ? 512 : 0;
    st->AP += (ax - st->AP) >> 4;

    // Zero coefficients.
    const int leak = k == 5 ? 9 : 8;
    for (int i = 0; i < 6; ++i) {
        int b = st->B[i] - (st->B[i] >> leak);
        if (dqmag != 0) b += sign == ((st->DQ[i] >> 10) & 1) ? 128 : -128;
        st->B[i] = b;
    }

    // A transition throws away the freshly adapted poles and zero taps and sets AP to 256, which
    // makes the next scale factor equal YU.
    if (tr) {
        st->A1 = st->A2 = 0;
        for (int& b : st->B) b = 0;
        st->TD = 0;
        st->AP = 256;
    } else {
        st->A1 = a1;
        st->A2 = a2;
        st->TD = td;
    }

    // The histories shift by one, dropping the oldest, and new values are stored in the floating
    // format; the SR magnitude is masked to 15 bits.
    for (int i = 5; i > 0; --i) st->DQ[i] = st->DQ[i - 1];
    st->DQ[0] = to_float(sign, dqmag);
    st->SR2 = st->SR1;
    st->SR1 = to_float(sr < 0, sr < 0 ? (-sr) & 32767 : sr);
    st->PK2 = st->PK1;
    st->PK1 = psign;
    return sr;
}

// log2|d| in 4.7 fixed point (exponent x 128 + 7-bit mantissa).
int log_mag(int mag) {
    // bit_count(mag >> 1) is floor(log2 mag) for mag >= 1, and the next 7 bits form a linear
    // mantissa. mag 5 gives e = 2 and 288, about 2.25 x 128; mag 0 gives 0.
    int e = bit_count(mag >> 1);
    return (e << 7) + (((mag << 7) >> e) & 127);
}

}  // namespace

void G726_Reset(G726_STATE_S* st, int bits) {
    // The type survives the memset, and everything else restarts from its initial value.
    VX_S16 type = st->s16Type;
    memset(st, 0, sizeof *st);
    st->s16Type = type;
    st->s16Bits = static_cast<VX_S16>(bits);
    // 32 is zero in the floating format, so the predictor starts with empty history. YL = 34816 is
    // 544 << 6, matching YU = 544.
    for (int& d : st->DQ) d = 32;
    st->SR1 = st->SR2 = 32;
    st->YL = 34816;
    st->YU = 544;
    st->s16Law = 2;
}

int g726_encode_sample(G726_STATE_S* st, VX_S16 x) {
    const int k = st->s16Bits;
    prediction pr = predict(st);
    int y = scale_factor(st);
    // x >> 2 brings 16-bit input into the coder's 14-bit range. dl is log|d| relative to the scale
    // factor, and m counts the decision levels it reaches.
    int d = (x >> 2) - pr.se;
    int dl = log_mag(std::abs(d)) - (y >> 2);
    const quant_table& t = table_for(k);
    int m = 0;
    while (m < t.levels && dl >= t.decision[m]) ++m;
    int code;
    // With k = 4, a negative d that reaches two levels gives code 13.
    if (d < 0)
        code = (1 << k) - 1 - m;
    else if (m == 0 && k > 2)
        code = (1 << k) - 1;  // the all-zero code is never sent
    else
        code = m;
    update(st, code, y, pr);
    return code;
}

VX_S16 g726_decode_sample(G726_STATE_S* st, int code) {
    prediction pr = predict(st);
    int y = scale_factor(st);
    // High bits beyond k are dropped. The output is SR limited to 14 bits and scaled back up by 4.
    int sr = update(st, code & ((1 << st->s16Bits) - 1), y, pr);
    return static_cast<VX_S16>(clamp(sr, -8192, 8191) * 4);
}

void G726_Encode(G726_STATE_S* st, const VX_S16* in, int n, VX_U8* out) {
    const int k = st->s16Bits;
    // Clears ceil(n*k/8) bytes because bits are only ever ORed in. With k = 3, code 0 fills bits
    // 0..2 of byte 0, and code 2 fills bits 6..7 of byte 0 and bit 0 of byte 1.
    memset(out, 0, (n * k + 7) / 8);
    int bit = 0;
    for (int i = 0; i < n; ++i) {
        unsigned code = static_cast<unsigned>(g726_encode_sample(st, in[i]));
        // Low bits first; what does not fit goes to bit 0 of the next byte.
        for (int b = 0; b < k; ++b, ++bit)
            if (code >> b & 1) out[bit >> 3] = static_cast<VX_U8>(out[bit >> 3] | 1u << (bit & 7));
    }
}

int G726_Decode(G726_STATE_S* st, const VX_U8* in, VX_S16* out, int bytes) {
    const int k = st->s16Bits;
    // Only whole codes are decoded: 3 bytes of 5-bit codes give 4 samples and leave 4 bits unused.
    // The return value is the sample count.
    const int n = 8 * bytes / k;
    int bit = 0;
    for (int i = 0; i < n; ++i) {
        int code = 0;
        for (int b = 0; b < k; ++b, ++bit) code |= (in[bit >> 3] >> (bit & 7) & 1) << b;
        out[i] = g726_decode_sample(st, code);
    }
    return n;
}

namespace {

// Codes of `count` bytes read in one order and written in the other.
void repack(VX_U8* bytes, int count, int bits, bool to_msb) {
    // Each code is read in the source order, then `bit` is rewound and the same positions are
    // written in the other order into a zeroed copy. Bits after the last whole code come out zero,
    // and to_msb reads LSB-first and writes MSB-first.
    VX_U8 tmp[512];
    const int n = 8 * count / bits;
    memset(tmp, 0, count);
    int bit = 0;
    for (int i = 0; i < n; ++i) {
        int code = 0;
        for (int b = 0; b < bits; ++b, ++bit) {
            if (to_msb)
                code |= (bytes[bit >> 3] >> (bit & 7) & 1) << b;
            else
                code |= (bytes[bit >> 3] >> (7 - (bit & 7)) & 1) << (bits - 1 - b);
        }
        bit -= bits;
        for (int b = 0; b < bits; ++b, ++bit) {
            if (to_msb) {
                if (code >> (bits - 1 - b) & 1) tmp[bit >> 3] = static_cast<VX_U8>(tmp[bit >> 3] | 0x80u >> (bit & 7));
            } else {
                if (code >> b & 1) tmp[bit >> 3] = static_cast<VX_U8>(tmp[bit >> 3] | 1u << (bit & 7));
            }
        }
    }
    memcpy(bytes, tmp, count);
}

}  // namespace

void G726_RepackMsbFirst(VX_U8* bytes, int count, int bits) { repack(bytes, count, bits, true); }

int G726_RepackLsbFirst(VX_U8* bytes, int count, int bits) {
    // Refuses a count that does not hold a whole number of codes and leaves the bytes unchanged;
    // the MSB-first direction makes no such check.
    if ((8 * count) % bits != 0) return -1;
    repack(bytes, count, bits, false);
    return 0;
}

}  // namespace voice
