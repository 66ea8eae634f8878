// G.711 companding. The decoding tables are computed once by the compiler from
// the law's segment formulas; the law-to-law tables are the published data.
#include "g711.h"

#include "voice_codec.h"

namespace {

// Inverse A-law of one code: the XOR with 0x55 undoes G.711's alternate-bit inversion, and a 3-bit
// segment and 4-bit step give the magnitude. Code 0xD5 gives c = 0x80, segment 0, step 0 and t =
// 8; with the sign bit set that is +8, while 0x55 gives -8.
constexpr VX_S16 alaw_value(int code) {
    int c = code ^ 0x55;
    int e = (c >> 4) & 7;
    int q = c & 15;
    int t = e == 0 ? (q << 4) + 8 : ((q << 4) + 264) << (e - 1);
    return static_cast<VX_S16>((c & 0x80) ? t : -t);
}

// Inverse µ-law: codes are sent complemented, and the magnitude is (step*8 + 132) << segment minus
// the bias 132. Code 0xFF gives c = 0 and t = 132, which is 0; code 0x00 gives segment 7, step 15
// and -32124.
constexpr VX_S16 ulaw_value(int code) {
    int c = ~code & 0xFF;
    int e = (c >> 4) & 7;
    int q = c & 15;
    int t = ((q << 3) + 132) << e;
    return static_cast<VX_S16>((c & 0x80) ? 132 - t : t - 132);
}

constexpr VX_S16 kU2aLow[128] = {
    42,  43,  40,  41,  46,  47,  44,  45,  34,  35,  32,  33,  38,  39,  36,  37,  58,  59,  56,  57,  62,  63,
    60,  61,  50,  51,  48,  49,  54,  55,  52,  53,  10,  11,  8,   9,   14,  15,  12,  13,  2,   3,   0,   1,
    6,   7,   4,   26,  27,  24,  25,  30,  31,  28,  29,  18,  19,  16,  17,  22,  23,  20,  21,  106, 104, 105,
    110, 111, 108, 109, 98,  99,  96,  97,  102, 103, 100, 101, 122, 120, 126, 127, 124, 125, 114, 115, 112, 113,
    118, 119, 116, 117, 75,  73,  79,  77,  66,  67,  64,  65,  70,  71,  68,  69,  90,  91,  88,  89,  94,  95,
    92,  93,  82,  82,  83,  83,  80,  80,  81,  81,  86,  86,  87,  87,  84,  84,  85,  85};
constexpr VX_S16 kA2uLow[128] = {
    42,  43,  40,  41,  46,  47,  44,  45,  34,  35,  32,  33,  38,  39,  36,  37,  57,  58,  55,  56,  61,  62,
    59,  60,  49,  50,  47,  48,  53,  54,  51,  52,  10,  11,  8,   9,   14,  15,  12,  13,  2,   3,   0,   1,
    6,   7,   4,   5,   26,  27,  24,  25,  30,  31,  28,  29,  18,  19,  16,  17,  22,  23,  20,  21,  98,  99,
    96,  97,  102, 103, 100, 101, 93,  93,  92,  92,  95,  95,  94,  94,  116, 118, 112, 114, 124, 126, 120, 122,
    106, 107, 104, 105, 110, 111, 108, 109, 72,  73,  70,  71,  76,  77,  74,  75,  64,  65,  63,  63,  68,  69,
    66,  67,  86,  87,  84,  85,  90,  91,  88,  89,  79,  79,  78,  78,  82,  83,  80,  81};

// Codes 128..255 are codes 0..127 with the sign bit set on both sides.
constexpr VX_S16 u2a_value(int code) {
    return static_cast<VX_S16>(code < 128 ? kU2aLow[code] : kU2aLow[code - 128] + 128);
}
constexpr VX_S16 a2u_value(int code) {
    return static_cast<VX_S16>(code < 128 ? kA2uLow[code] : kA2uLow[code - 128] + 128);
}

// Highest set bit of a positive value.
int log2_floor(int v) {
    // Returns -1 for 0; both callers here pass values of at least 32.
    int e = -1;
    while (v) {
        v >>= 1;
        ++e;
    }
    return e;
}

}  // namespace

// Expands F over 0..255 as an initializer list, so each table is filled from the constexpr
// functions at compile time.
#define T4(F, b) F(b), F(b + 1), F(b + 2), F(b + 3)
#define T16(F, b) T4(F, b), T4(F, b + 4), T4(F, b + 8), T4(F, b + 12)
#define T64(F, b) T16(F, b), T16(F, b + 16), T16(F, b + 32), T16(F, b + 48)
#define T256(F) T64(F, 0), T64(F, 64), T64(F, 128), T64(F, 192)

extern "C" {
// The extern definitions with C linkage let C code refer to the tables by these names.
extern const VX_S16 a2l_table[256] = {T256(alaw_value)};
extern const VX_S16 u2l_table[256] = {T256(ulaw_value)};
extern const VX_S16 u2a_table[256] = {T256(u2a_value)};
extern const VX_S16 a2u_table[256] = {T256(a2u_value)};
}

namespace voice {

VX_U8 linear_to_alaw(VX_S16 x) {
    // Dropping 3 bits means one step in segment 0 spans 16 inputs. Negatives take ~m rather than
    // -m and a mask without the sign bit, so small values of either sign get the same magnitude
    // code. For x = 32767: m = 4095, e = 7, q = 15, and the code is 0xAA, which decodes to 32256.
    int m = x >> 3;
    int mask = 0xD5;
    if (x < 0) {
        m = ~m;  // one's complement: -1..-8 land on 0
        mask = 0x55;
    }
    int e = m < 32 ? 0 : log2_floor(m) - 4;
    int q = e == 0 ? (m >> 1) & 15 : (m >> e) & 15;
    return static_cast<VX_U8>(((e << 4) | q) ^ mask);
}

VX_U8 linear_to_ulaw(VX_S16 x) {
    // Works on 14-bit magnitudes clipped to 8159. Adding the bias 33 puts the segment in the
    // highest set bit, so x = 0 gives b = 33, e = 0, q = 0 and code 0xFF.
    int m = x >> 2;
    int mask = 0xFF;
    if (x < 0) {
        m = -m;
        mask = 0x7F;
    }
    if (m > 8159) m = 8159;
    int b = m + 33;
    // b reaches 8192 only at m = 8159, where the segment would be 8, so the top code is returned
    // directly: x = 32767 yields 0x80, which decodes to 32124.
    if (b == 8192) return static_cast<VX_U8>(0x7F ^ mask);
    int e = log2_floor(b) - 5;
    int q = (b >> (e + 1)) & 15;
    return static_cast<VX_U8>(((e << 4) | q) ^ mask);
}

// Codes are written one per 16-bit slot, as values 0..255.
void G711_LinearToAlaw(const VX_S16* in, VX_S16* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = linear_to_alaw(in[i]);
}
void G711_LinearToUlaw(const VX_S16* in, VX_S16* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = linear_to_ulaw(in[i]);
}
void G711_AlawToLinear(const VX_S16* in, VX_S16* out, int n) {
    // Only the low byte of each slot is looked up, so anything in the high byte is ignored.
    for (int i = 0; i < n; ++i) out[i] = a2l_table[in[i] & 0xFF];
}
void G711_UlawToLinear(const VX_S16* in, VX_S16* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = u2l_table[in[i] & 0xFF];
}
void G711_UlawToAlaw(const VX_S16* in, VX_S16* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = u2a_table[in[i] & 0xFF];
}
void G711_AlawToUlaw(const VX_S16* in, VX_S16* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a2u_table[in[i] & 0xFF];
}

void g711_encode_frame(bool alaw, bool swapped, const VX_S16* in, int n, VX_U16* frame) {
    frame[0] = VOICE_FRAME_HEAD;
    // Two codes per word, so n = 160 gives a length of 80; with odd n the last sample is not sent.
    frame[1] = static_cast<VX_U16>(n / 2);
    for (int i = 0; i < n / 2; ++i) {
        VX_U8 c0 = alaw ? linear_to_alaw(in[2 * i]) : linear_to_ulaw(in[2 * i]);
        VX_U8 c1 = alaw ? linear_to_alaw(in[2 * i + 1]) : linear_to_ulaw(in[2 * i + 1]);
        // Unswapped frames put code 2i in the low byte.
        frame[2 + i] = swapped ? static_cast<VX_U16>(c0 << 8 | c1) : static_cast<VX_U16>(c1 << 8 | c0);
    }
}

void g711_decode_frame(bool alaw, bool swapped, const VX_U16* frame, int L, VX_S16* out) {
    // Yields 2L samples, so out must have room for that many.
    const VX_S16* table = alaw ? a2l_table : u2l_table;
    for (int i = 0; i < L; ++i) {
        VX_U16 w = frame[2 + i];
        VX_U8 lo = static_cast<VX_U8>(w & 0xFF), hi = static_cast<VX_U8>(w >> 8);
        out[2 * i] = table[swapped ? hi : lo];
        out[2 * i + 1] = table[swapped ? lo : hi];
    }
}

}  // namespace voice
