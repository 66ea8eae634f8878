// IMA/DVI4 4-bit ADPCM: the sample coder and the frames of types 3, 35 and 67.
#pragma once

#include "vx_type.h"

namespace voice {

struct adpcm_state {
    VX_S16 type;
    VX_S16 predictor;  // the last predicted sample
    VX_U16 index;      // step index, 0..88
};
static_assert(sizeof(adpcm_state) == 6, "ADPCM state record is 6 bytes");

constexpr int kAdpcmMaxIndex = 88;
extern const VX_S32 adpcm_step_table[89];
extern const VX_S8 adpcm_index_table[16];

// n samples, two codes a byte, the first code of a pair in the high nibble.
void ADPCM_EncodeSamples(const VX_S16* in, VX_U8* out, int n, adpcm_state* st);
void ADPCM_DecodeSamples(const VX_U8* in, VX_S16* out, int n, adpcm_state* st);
void ADPCM_SwapNibbles(VX_U8* bytes, int count);

// Frame level: `frame` is the whole voice frame. Encoding writes header, length
// and payload for n samples checked by the core.
void ADPCM_EncodeFrame(adpcm_state* st, const VX_S16* in, int n, VX_U16* frame);
// Decodes a frame of L payload words (L checked by the core); returns 0, or
// VOICE_ERR_DEC_LENGTH with the state untouched when a header index exceeds 88.
VX_U32 ADPCM_DecodeFrame(adpcm_state* st, const VX_U16* frame, int L, VX_S16* out, VX_S16* count);

}  // namespace voice
