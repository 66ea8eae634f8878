// G.711 A-law and µ-law: linear 16-bit PCM <-> 8-bit codes, and law to law.
// Codes travel one per 16-bit slot (0..255).
#pragma once

#include "vx_type.h"

extern "C" {
extern const VX_S16 a2l_table[256]; /* A-law code -> linear, G.711 scaled by 8 */
extern const VX_S16 u2l_table[256]; /* µ-law code -> linear, G.711 scaled by 4 */
extern const VX_S16 u2a_table[256];
extern const VX_S16 a2u_table[256];
}

namespace voice {

VX_U8 linear_to_alaw(VX_S16 x);
VX_U8 linear_to_ulaw(VX_S16 x);

void G711_LinearToAlaw(const VX_S16* in, VX_S16* out, int n);
void G711_LinearToUlaw(const VX_S16* in, VX_S16* out, int n);
void G711_AlawToLinear(const VX_S16* in, VX_S16* out, int n);
void G711_UlawToLinear(const VX_S16* in, VX_S16* out, int n);
void G711_UlawToAlaw(const VX_S16* in, VX_S16* out, int n);
void G711_AlawToUlaw(const VX_S16* in, VX_S16* out, int n);

// Frame level: `frame` is the whole voice frame (header, length, payload).
// `swapped`: types 65/66, code 2i in the high byte of word i.
void g711_encode_frame(bool alaw, bool swapped, const VX_S16* in, int n, VX_U16* frame);
// Decodes the 2L codes of a frame whose length was checked.
void g711_decode_frame(bool alaw, bool swapped, const VX_U16* frame, int L, VX_S16* out);

}  // namespace voice
