// The voice frame codec core: resets, frame checks and dispatch to the codecs,
// the version banner and the transcoder from types 65..68 to 1..4.
#include <string.h>

#include "adpcm.h"
#include "g711.h"
#include "g726.h"
#include "g726l.h"
#include "voice_codec.h"

using namespace voice;

namespace {

constexpr char kVersion[] = "VxKit_AUDIO_VERSION_V3.0.7.33 Build Time:[Mar 16 2018, 17:30:36]";
// The banner is copied whole with its NUL, so this ties its length to the 65 bytes VoiceGetVersion
// writes.
static_assert(sizeof kVersion == VOICE_VERSION_LEN + 1, "64-character banner");
// VOICE_STATE_BYTES sizes every state record, including the decoder half of a transcoder record.
static_assert(sizeof(G726_STATE_S) <= VOICE_STATE_BYTES && sizeof(G726L_STATE_S) <= VOICE_STATE_BYTES,
              "state storage");

// Every reset stores the type as the record's first signed 16-bit field, which this reads back.
VX_S16 type_of(const VX_VOID* st) { return *static_cast<const VX_S16*>(st); }

// Code size of a G.726 type, 0 for any other.
int g726_bits(int type) {
    // Example: type 5 gives 3 bits and type 39 gives 5.
    if (type >= VOICE_G726_16K && type <= VOICE_G726_40K) return type - VOICE_G726_16K + 2;
    if (type >= VOICE_MEDIA_G726_16K && type <= VOICE_MEDIA_G726_40K) return type - VOICE_MEDIA_G726_16K + 2;
    return 0;
}
bool g726_msb_first(int type) { return type >= VOICE_MEDIA_G726_16K && type <= VOICE_MEDIA_G726_40K; }

bool is_g711(int type) {
    return type == VOICE_G711A || type == VOICE_G711U || type == VOICE_G711A_SWAP || type == VOICE_G711U_SWAP;
}
bool is_adpcm(int type) { return type == VOICE_ADPCM_DVI4 || type == VOICE_ADPCM_IMA || type == VOICE_ADPCM_ORG; }

// Encoder and decoder resets do the same work.
bool reset(VX_VOID* st, VX_S16 type) {
    // G.711 keeps no state besides the type, so it falls through every branch.
    bool known = true;
    if (is_adpcm(type)) {
        auto* a = static_cast<adpcm_state*>(st);
        a->predictor = 0;
        a->index = 0;
    } else if (g726_bits(type)) {
        G726_Reset(static_cast<G726_STATE_S*>(st), g726_bits(type));
    } else if (type == VOICE_G726L_16K) {
        G726L_Reset(static_cast<G726L_STATE_S*>(st));
    } else if (!is_g711(type)) {
        known = false;
    }
    *static_cast<VX_S16*>(st) = type;
    return known;
}

// Payload length rule of a decoder type: samples it yields, or -1 when L is refused.
int decoded_samples(int type, int L) {
    // Two samples a word: L = 80 gives 160.
    if (is_g711(type)) return L % 40 == 0 && L <= 240 ? 2 * L : -1;
    if (is_adpcm(type)) {
        if (L < 2 || L > 255) return -1;
        // The two header words carry no codes: L = 42 gives 160 samples for DVI4 and 161 for IMA
        // with its header sample; L = 40 gives 160 for the headerless type 67.
        if (type == VOICE_ADPCM_DVI4) return 4 * (L - 2);
        if (type == VOICE_ADPCM_IMA) return 4 * (L - 2) + 1;
        return 4 * L;
    }
    // Eight codes a word: L = 20 gives 160.
    if (type == VOICE_G726L_16K) return L % 10 == 0 && L <= 60 ? 8 * L : -1;
    // For k = 3, L = 30 words is 480 bits and 160 samples; for k = 5, L = 50 also gives 160.
    switch (g726_bits(type)) {
        case 2: return L % 10 == 0 && L <= 60 ? 8 * L : -1;
        case 3: return L % 15 == 0 && L <= 90 ? 16 * L / 3 : -1;
        case 4: return L % 20 == 0 && L <= 120 ? 4 * L : -1;
        case 5: return L % 25 == 0 && L <= 150 ? 16 * L / 5 : -1;
        default: return -1;
    }
}

}  // namespace

extern "C" {

VX_U32 VoiceEncReset(VX_VOID* pState, VX_S16 s16Type) {
    if (!pState) return VOICE_ERR_NULL_STATE;
    return reset(pState, s16Type) ? 0 : VOICE_ERR_ENC_TYPE;
}

// The two resets differ only in the error reported for an unknown type.
VX_U32 VoiceDecReset(VX_VOID* pState, VX_S16 s16Type) {
    if (!pState) return VOICE_ERR_NULL_STATE;
    return reset(pState, s16Type) ? 0 : VOICE_ERR_DEC_TYPE;
}

VX_U32 VoiceEncodeFrame(VX_VOID* pState, const VX_S16* ps16In, VX_S16* ps16Frame, VX_S16 s16Samples) {
    if (!pState) return VOICE_ERR_NULL_STATE;
    if (!ps16In) return VOICE_ERR_NULL_INPUT;
    if (!ps16Frame) return VOICE_ERR_NULL_OUTPUT;
    const int type = type_of(pState);
    const int n = s16Samples;
    // The unsigned cast folds n <= 0 into the same test as n > 481: n = 0 becomes 65535.
    if (static_cast<VX_U16>(n - 1) > VOICE_MAX_SAMPLES - 1) return VOICE_ERR_ENC_SAMPLES;
    // IMA takes 80m + 1 samples and all others 80m, so 481 is reachable only by IMA.
    if (type == VOICE_ADPCM_IMA ? (n - 1) % 80 != 0 : n % 80 != 0) return VOICE_ERR_ENC_SAMPLES;

    // Built locally so that only the L + 2 words produced are copied to the caller.
    VX_U16 frame[2 + 256];
    frame[0] = VOICE_FRAME_HEAD;
    if (is_g711(type)) {
        bool alaw = type == VOICE_G711A || type == VOICE_G711A_SWAP;
        g711_encode_frame(alaw, type >= VOICE_G711A_SWAP, ps16In, n, frame);
    } else if (is_adpcm(type)) {
        ADPCM_EncodeFrame(static_cast<adpcm_state*>(pState), ps16In, n, frame);
    } else if (int k = g726_bits(type)) {
        auto* st = static_cast<G726_STATE_S*>(pState);
        // n is a multiple of 80 here, so this is exact: 160 samples at k = 3 make 60 bytes, 30
        // words.
        const int bytes = n * k / 8;
        G726_Encode(st, ps16In, n, reinterpret_cast<VX_U8*>(frame + 2));
        // The encoder writes least-significant-first; types 36..39 reorder its output in place.
        if (g726_msb_first(type)) G726_RepackMsbFirst(reinterpret_cast<VX_U8*>(frame + 2), bytes, k);
        frame[1] = static_cast<VX_U16>(bytes / 2);
    } else if (type == VOICE_G726L_16K) {
        G726L_EncodeFrame(static_cast<G726L_STATE_S*>(pState), ps16In, n, frame + 2);
        frame[1] = static_cast<VX_U16>(n / 8);
    } else {
        return VOICE_ERR_ENC_TYPE;
    }
    // L is taken from the low byte of the length word, the same byte the decoder reads.
    memcpy(ps16Frame, frame, ((frame[1] & 0xFF) + 2) * sizeof frame[0]);
    return 0;
}

VX_U32 VoiceDecodeFrame(VX_VOID* pState, VX_S16* ps16Frame, VX_S16* ps16Out, VX_S16* ps16Samples) {
    if (!pState) return VOICE_ERR_NULL_STATE;
    if (!ps16Frame) return VOICE_ERR_NULL_INPUT;
    if (!ps16Out || !ps16Samples) return VOICE_ERR_NULL_OUTPUT;
    *ps16Samples = 0;
    auto* frame = reinterpret_cast<VX_U16*>(ps16Frame);
    const auto* bytes = reinterpret_cast<const VX_U8*>(ps16Frame);
    // The frame kind is the second byte; only its low two bits are checked.
    if ((bytes[1] & 3) != 1) return VOICE_ERR_DEC_KIND;
    const int L = bytes[2];  // the high byte of the length word is not read
    if (L == 0) return VOICE_ERR_DEC_LENGTH;
    const int type = type_of(pState);
    // Checked before the length so that an unknown type reports DEC_TYPE rather than DEC_LENGTH.
    if (!is_g711(type) && !is_adpcm(type) && !g726_bits(type) && type != VOICE_G726L_16K) return VOICE_ERR_DEC_TYPE;
    const int samples = decoded_samples(type, L);
    if (samples < 0) return VOICE_ERR_DEC_LENGTH;

    // The ADPCM decoder gets the count pointer, and its result is returned as is; decoded_samples
    // only screened L here.
    if (is_adpcm(type)) return ADPCM_DecodeFrame(static_cast<adpcm_state*>(pState), frame, L, ps16Out, ps16Samples);
    *ps16Samples = static_cast<VX_S16>(samples);
    if (is_g711(type)) {
        bool alaw = type == VOICE_G711A || type == VOICE_G711A_SWAP;
        g711_decode_frame(alaw, type >= VOICE_G711A_SWAP, frame, L, ps16Out);
    } else if (type == VOICE_G726L_16K) {
        G726L_DecodeFrame(static_cast<G726L_STATE_S*>(pState), frame + 2, L, ps16Out);
    } else {
        const int k = g726_bits(type);
        auto* payload = reinterpret_cast<VX_U8*>(frame + 2);
        // This rewrites the caller's frame, which is left in least-significant-first order.
        if (g726_msb_first(type)) G726_RepackLsbFirst(payload, 2 * L, k);
        // The sample count comes from decoded_samples, not from this call's return.
        G726_Decode(static_cast<G726_STATE_S*>(pState), payload, ps16Out, 2 * L);
    }
    return 0;
}

VX_S32 VoiceGetVersion(VX_CHAR* pszVersion) {
    if (!pszVersion) return -1;
    // Writes 65 bytes, so the buffer must hold that many.
    memcpy(pszVersion, kVersion, sizeof kVersion);
    return 0;
}

VX_U32 VoiceTranscodeReset(VX_VOID* pTrans, VX_S16 s16Type) {
    if (!pTrans) return VOICE_ERR_TRANS_NULL;
    if (s16Type < VOICE_TRANS_G711A || s16Type > VOICE_TRANS_G726) return VOICE_ERR_TRANS_TYPE;
    // Indexed by type - 97: 97 turns 65 into 1, 98 turns 66 into 2, 99 turns 67 into 3, and 100
    // turns 68 into 4.
    static const VX_S16 kFrom[4] = {VOICE_G711A_SWAP, VOICE_G711U_SWAP, VOICE_ADPCM_ORG, VOICE_G726L_16K};
    static const VX_S16 kTo[4] = {VOICE_G711A, VOICE_G711U, VOICE_ADPCM_DVI4, VOICE_G726_16K};
    const int i = s16Type - VOICE_TRANS_G711A;
    // The decoder half at offset 2048 gets the source type and the record's start gets the target,
    // so type_of(pTrans) later reads the target; both types are known, so the results are not
    // checked.
    VoiceDecReset(static_cast<VX_U8*>(pTrans) + VOICE_TRANS_DEC_OFFSET, kFrom[i]);
    VoiceEncReset(pTrans, kTo[i]);
    return 0;
}

VX_U32 VoiceTranscodeFrame(VX_VOID* pTrans, VX_S16* ps16Frame) {
    if (!pTrans) return VOICE_ERR_TRANS_NULL;
    if (!ps16Frame) return VOICE_ERR_NULL_INPUT;
    const int type = type_of(pTrans);
    // Only the stored target type is checked; the decoder half is not.
    if (type < VOICE_G711A || type > VOICE_G726_16K) return VOICE_ERR_TRANS_TYPE;
    // The swapped G.711 types differ only in which byte holds each code, so the frame is converted
    // in place by swapping the bytes of each payload word; nothing is decoded and L is not
    // checked.
    if (type == VOICE_G711A || type == VOICE_G711U) {
        auto* w = reinterpret_cast<VX_U16*>(ps16Frame);
        const int L = reinterpret_cast<const VX_U8*>(ps16Frame)[2];
        for (int i = 0; i < L; ++i) w[2 + i] = static_cast<VX_U16>(w[2 + i] << 8 | w[2 + i] >> 8);
        return 0;
    }
    // Sized for the most any decode yields: 1020 samples from 255 ADPCM words.
    VX_S16 pcm[VOICE_MAX_DEC_SAMPLES];
    VX_S16 n = 0;
    // A frame that does not decode, or whose samples the target cannot take,
    // is reported: the caller must not send the frame on as converted.
    VX_U32 r = VoiceDecodeFrame(static_cast<VX_U8*>(pTrans) + VOICE_TRANS_DEC_OFFSET, ps16Frame, pcm, &n);
    if (r != 0) return r;
    // The new frame is written over the old one. A type-67 frame with L = 40 yields 160 samples
    // and comes back as a DVI4 frame with L = 42, while one of 120 samples is refused by the
    // encoder.
    return VoiceEncodeFrame(pTrans, pcm, ps16Frame, n);
}

}  // extern "C"
