/*
 * Encodes and decodes 4-bit IMA/DVI ADPCM, where each 16-bit sample becomes one code that moves a
 * running predictor by a fraction of the current step size. The step index then moves by a table
 * entry per code. apply_code is the one update both directions share, so an encoder and a decoder
 * that start from the same adpcm_state and see the same codes track the same predictor. The sample
 * routines pack two codes a byte. The frame routines wrap them after a header word and a length in
 * 16-bit words, either bare or behind a two-word predictor/index header. Each call reads the state
 * at entry and writes it back at the end, so consecutive calls continue one stream.
 */
#include "adpcm.h"

#include <string.h>

#include "voice_codec.h"

namespace voice {

// Step sizes indexed by the step index, which apply_code clamps to 0..kAdpcmMaxIndex after every
// code.
const VX_S32 adpcm_step_table[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index change by code. The sign bit (8) plays no part, so entries 8..15 repeat 0..7: small
// magnitudes lower the index by one, and large ones raise it by up to 8.
const VX_S8 adpcm_index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

namespace {

// Steps 3 and 4 of the coder, shared by encoder and decoder: moves predictor
// and index by one code.
void apply_code(int code, int& pred, int& index) {
    // The step is added in parts: v is s/8, plus s, s/2 and s/4 for bits 4, 2 and 1. With index 0
    // (s = 7) and code 5, v = 0 + 7 + 1 = 8, so the predictor rises by 8 and the index becomes 4.
    int s = adpcm_step_table[index];
    int v = s >> 3;
    if (code & 4) v += s;
    if (code & 2) v += s >> 1;
    if (code & 1) v += s >> 2;
    pred = (code & 8) ? pred - v : pred + v;
    // The predictor saturates to the 16-bit range, so the callers' casts to VX_S16 keep its value.
    if (pred > 32767) pred = 32767;
    if (pred < -32768) pred = -32768;
    index += adpcm_index_table[code];
    if (index < 0) index = 0;
    if (index > kAdpcmMaxIndex) index = kAdpcmMaxIndex;
}

// Picks the code by successive approximation of |x - pred| against s, s/2 and s/4, then runs
// apply_code so pred follows what a decoder reconstructs. For pred 0, index 0, x 10: 10 >= 7 sets
// 4 (d 3), 3 >= 3 sets 2 (d 0), and 0 < 1 leaves bit 1 clear, giving code 6; the predictor moves
// to 10 and the index to 6.
int encode_one(int x, int& pred, int& index) {
    int s = adpcm_step_table[index];
    int d = x - pred;
    int code = 0;
    if (d < 0) {
        code = 8;
        d = -d;
    }
    if (d >= s) {
        code |= 4;
        d -= s;
    }
    if (d >= (s >> 1)) {
        code |= 2;
        d -= s >> 1;
    }
    if (d >= (s >> 2)) code |= 1;
    apply_code(code, pred, index);
    return code;
}

}  // namespace

void ADPCM_EncodeSamples(const VX_S16* in, VX_U8* out, int n, adpcm_state* st) {
    int pred = st->predictor, index = st->index;
    for (int i = 0; i < n; ++i) {
        int code = encode_one(in[i], pred, index);
        // An even sample starts a byte with its code in the high nibble and a cleared low nibble;
        // the following odd sample ORs into it. With odd n, the last byte keeps a zero low nibble.
        if (i & 1)
            out[i >> 1] = static_cast<VX_U8>(out[i >> 1] | code);
        else
            out[i >> 1] = static_cast<VX_U8>(code << 4);
    }
    st->predictor = static_cast<VX_S16>(pred);
    st->index = static_cast<VX_U16>(index);
}

void ADPCM_DecodeSamples(const VX_U8* in, VX_S16* out, int n, adpcm_state* st) {
    int pred = st->predictor, index = st->index;
    for (int i = 0; i < n; ++i) {
        // High nibble first, the same order ADPCM_EncodeSamples writes.
        int code = (i & 1) ? in[i >> 1] & 15 : in[i >> 1] >> 4;
        apply_code(code, pred, index);
        out[i] = static_cast<VX_S16>(pred);
    }
    st->predictor = static_cast<VX_S16>(pred);
    st->index = static_cast<VX_U16>(index);
}

// Exchanges the two nibbles of each byte in place; applying it twice restores the bytes.
void ADPCM_SwapNibbles(VX_U8* bytes, int count) {
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<VX_U8>(bytes[i] << 4 | bytes[i] >> 4);
}

void ADPCM_EncodeFrame(adpcm_state* st, const VX_S16* in, int n, VX_U16* frame) {
    frame[0] = VOICE_FRAME_HEAD;
    // Byte view of the payload from frame[2] on. In DVI4 and IMA frames its first 4 bytes are the
    // header words frame[2] and frame[3], so the codes start at byte 4.
    VX_U8* codes = reinterpret_cast<VX_U8*>(frame + 2);
    switch (st->type) {
        case VOICE_ADPCM_DVI4:
            // Length counts words: four codes each plus two header words, so n = 160 gives 42. The
            // header carries the state as it was before this frame, which is where a decoder must
            // start.
            frame[1] = static_cast<VX_U16>(n / 4 + 2);
            frame[2] = static_cast<VX_U16>(st->predictor);
            frame[3] = static_cast<VX_U16>(st->index & 0xFF);
            ADPCM_EncodeSamples(in, codes + 4, n, st);
            break;
        case VOICE_ADPCM_IMA:
            frame[1] = static_cast<VX_U16>((n - 1) / 4 + 2);
            // The first sample travels verbatim and seeds the predictor; the other n - 1 are coded
            // and stored low nibble first. For n = 161 that is 160 codes and a length of 42.
            frame[2] = static_cast<VX_U16>(in[0]);
            frame[3] = static_cast<VX_U16>(st->index & 0xFF);
            st->predictor = in[0];
            ADPCM_EncodeSamples(in + 1, codes + 4, n - 1, st);
            ADPCM_SwapNibbles(codes + 4, (n - 1) / 2);
            break;
        default:  // VOICE_ADPCM_ORG
            // No header, so the decoder must carry its state over from the previous frame.
            frame[1] = static_cast<VX_U16>(n / 4);
            ADPCM_EncodeSamples(in, codes, n, st);
            break;
    }
}

VX_U32 ADPCM_DecodeFrame(adpcm_state* st, const VX_U16* frame, int L, VX_S16* out, VX_S16* count) {
    // The payload is copied: the caller's frame stays as it was.
    VX_U8 codes[2 * 255];
    const VX_U8* payload = reinterpret_cast<const VX_U8*>(frame + 2);
    // Headerless frames hold 2L bytes and 4L codes, decoded on from the state the previous frame
    // left.
    if (st->type == VOICE_ADPCM_ORG) {
        memcpy(codes, payload, 2 * L);
        *count = static_cast<VX_S16>(4 * L);
        ADPCM_DecodeSamples(codes, out, 4 * L, st);
        return 0;
    }
    // A header index beyond the step table would read past it: refuse the frame.
    int index = frame[3] & 0xFF;
    if (index > kAdpcmMaxIndex) return VOICE_ERR_DEC_LENGTH;
    // The two header words count in L, so L = 42 leaves 40 code words and 160 codes.
    int words = L - 2;
    memcpy(codes, payload + 4, 2 * words);
    st->predictor = static_cast<VX_S16>(frame[2]);
    st->index = static_cast<VX_U16>(index);
    if (st->type == VOICE_ADPCM_DVI4) {
        *count = static_cast<VX_S16>(4 * words);
        ADPCM_DecodeSamples(codes, out, 4 * words, st);
    } else {
        *count = static_cast<VX_S16>(4 * words + 1);
        out[0] = st->predictor;
        ADPCM_SwapNibbles(codes, 2 * words);
        ADPCM_DecodeSamples(codes, out + 1, 4 * words, st);
    }
    return 0;
}

}  // namespace voice
