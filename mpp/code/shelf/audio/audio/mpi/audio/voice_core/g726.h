// G.726 ADPCM at 2..5 bits per sample (codec types 4..7 and 36..39), on 16-bit
// PCM taken to and from the standard's 14-bit uniform PCM.
#pragma once

#include "vx_type.h"

namespace voice {

struct G726_STATE_S {
    VX_S16 s16Type;
    VX_S16 s16Bits;  // code size k: 2..5
    VX_S32 A1, A2;   // second-order predictor
    VX_S32 AP;       // speed control
    VX_S32 B[6];     // sixth-order predictor, B1..B6
    VX_S32 DML, DMS;
    VX_S32 DQ[6];    // DQ1..DQ6, floating format: bit 10 sign, 6-9 exponent, 0-5 mantissa
    VX_S32 PK1, PK2; // signs of the last two partial signal estimates
    VX_S32 SR1, SR2; // reconstructed samples, floating format
    VX_S32 TD;
    VX_S32 YL;
    VX_S32 YU;
    VX_S16 s16Law;   // 2: linear PCM, always
};
static_assert(sizeof(G726_STATE_S) == 104, "G.726 state record is 104 bytes");

void G726_Reset(G726_STATE_S* st, int bits);
// n samples; codes packed from the least significant bit of each byte upwards.
// `out` holds n * k / 8 bytes (whole bytes for the core's frame sizes).
void G726_Encode(G726_STATE_S* st, const VX_S16* in, int n, VX_U8* out);
// Unpacks and decodes floor(8 * bytes / k) codes; returns the sample count.
int G726_Decode(G726_STATE_S* st, const VX_U8* in, VX_S16* out, int bytes);
// Repacks in place between least-significant-first and most-significant-first
// code order; the latter refuses (-1, bytes untouched) a bit count that is not a
// multiple of k.
void G726_RepackMsbFirst(VX_U8* bytes, int count, int bits);
int G726_RepackLsbFirst(VX_U8* bytes, int count, int bits);

// One sample through the coder, for tests of the arithmetic: the encoder's code.
int g726_encode_sample(G726_STATE_S* st, VX_S16 x);
VX_S16 g726_decode_sample(G726_STATE_S* st, int code);

}  // namespace voice
