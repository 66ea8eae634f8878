// The 16 kbit/s adaptive coder with linear prediction (codec type 68): plain
// 16 x 16-bit products instead of G.726's floating multiply, eight 2-bit codes
// per payload word.
#pragma once

#include "vx_type.h"

// Inverse quantiser output by code, W and F by code magnitude.
extern "C" {
extern const VX_S16 dequant_tab[4];
extern const VX_S16 wik_tab[2];
extern const VX_S16 fik_tab[2];
}

namespace voice {

struct G726L_STATE_S {
    VX_S16 s16Type;
    VX_S16 SR1, SR2;  // reconstructed samples, halved
    VX_S16 A1, A2;
    VX_S16 B[6];      // B1..B6
    VX_S16 DQ[6];     // DQ6..DQ1, oldest first
    VX_U16 DMS, DML;
    VX_S16 AP;
    VX_S16 YU;
    VX_S16 TD;
    VX_S16 P, P1;     // the previous partial signal estimate and the one before
    VX_S32 YL;
};
static_assert(sizeof(G726L_STATE_S) == 52, "code-68 state record is 52 bytes");

void G726L_Reset(G726L_STATE_S* st);
// n samples into n / 8 payload words, the first code in bits 15-14.
void G726L_EncodeFrame(G726L_STATE_S* st, const VX_S16* in, int n, VX_U16* payload);
void G726L_DecodeFrame(G726L_STATE_S* st, const VX_U16* payload, int words, VX_S16* out);

// The 32-bit arithmetic the coder relies on, done in 64 bits and wrapped, so a
// full-scale input wraps as two's complement instead of overflowing.
inline VX_S32 wrap32(VX_S64 v) { return static_cast<VX_S32>(static_cast<VX_U32>(static_cast<VX_U64>(v))); }
inline VX_S16 wrap16(VX_S64 v) { return static_cast<VX_S16>(static_cast<VX_U16>(static_cast<VX_U64>(v))); }
inline VX_S32 mac32(VX_S64 acc, VX_S16 a, VX_S16 b) { return wrap32(acc + static_cast<VX_S64>(a) * b); }
inline VX_S32 shl13_32(VX_S16 x) { return wrap32(static_cast<VX_S64>(x) * 8192); }

}  // namespace voice
