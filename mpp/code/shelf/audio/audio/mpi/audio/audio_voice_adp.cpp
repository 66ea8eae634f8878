// Built-in voice codec adapters: registry-entry functions over the voice frame
// codec core. Encoders answer module-23 codes, decoders module-24 codes; the
// core's own codes pass through.
#include "audio_voice_adp.h"
#include "mpi_aenc.h"
#include "mpi_adec.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "audio_internal.h"
#include "voice_codec.h"

namespace {

// Passed as the file name in every assertion report from this file.
const char kFile[] = "mpp/code/shelf/audio/audio/mpi/audio/audio_voice_adp";
// Stringified here, so the report shows the condition as written ("NULL").
#define ADP_ASSERT(cond) ((cond) ? (void)0 : ::audio::assert_fail(kFile, __func__, __LINE__, #cond))
// The pointers every encode and decode call needs, in the order they are checked.
#define ADP_ASSERT_ENCODE_ARGS()        \
    do {                                \
        ADP_ASSERT(pEncoder != NULL);   \
        ADP_ASSERT(pstData != NULL);    \
        ADP_ASSERT(pu8Outbuf != NULL);  \
        ADP_ASSERT(pu32OutLen != NULL); \
    } while (0)
// Decoders test all six pointers in the order listed, and the first failing one is the one
// reported.
#define ADP_ASSERT_DECODE_ARGS()          \
    do {                                  \
        ADP_ASSERT(pDecoder != NULL);     \
        ADP_ASSERT(pu8Inbuf != NULL);     \
        ADP_ASSERT(ps32LeftByte != NULL); \
        ADP_ASSERT(pu16Outbuf != NULL);   \
        ADP_ASSERT(pu32OutLen != NULL);   \
        ADP_ASSERT(pu32Chns != NULL);     \
    } while (0)

// Encoder and decoder errors are built separately, so a failure reports the side it came from.
const VX_S32 kEncIllegal = VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM);
const VX_S32 kEncNomem = VX_ERR_AENC(AUDIO_ERR_NOMEM);
const VX_S32 kDecIllegal = VX_ERR_ADEC(AUDIO_ERR_ILLEGAL_PARAM);
const VX_S32 kDecNomem = VX_ERR_ADEC(AUDIO_ERR_NOMEM);
// Returned when the input buffer is shorter than the packet header or than the packet length it
// declares.
const VX_S32 kDecShort = VX_ERR_ADEC(AUDIO_ERR_VQE);

// G.711 and G.726 instances: the core type, then its state. ADPCM keeps the
// caller's attribute word between them.
struct voice_inst {
    // The core codec type chosen at open. It is needed again for every reset and for close.
    VX_S32 type;
    // Opaque codec-core state handed to every core call. It is zeroed at open before the core
    // resets it.
    alignas(8) VX_U8 state[VOICE_STATE_BYTES];
};
struct adpcm_inst {
    VX_S32 type;
    // The caller's ADPCM type as given, bounded at open. The encoder uses it to pick a point-count
    // rule.
    VX_U32 adpcm_type;
    alignas(8) VX_U8 state[VOICE_STATE_BYTES];
};

// Allocates and zeroes an instance, publishes it through *out, records the type, then resets the
// core state. If the reset fails, the block is freed, *out is nulled and the core's code is
// returned as a signed value.
template <typename Inst>
VX_S32 open_inst(VX_VOID** out, VX_S16 type, bool encoder, const char* fail_msg, const char* func, int line,
                 VX_U32 adpcm_type = 0) {
    auto* inst = static_cast<Inst*>(malloc(sizeof(Inst)));
    if (!inst) {
        printf("%s, %d, %s", func, line, fail_msg);
        return encoder ? kEncNomem : kDecNomem;
    }
    memset(inst, 0, sizeof *inst);
    *out = inst;
    inst->type = type;
    // Only the ADPCM instance has this field, so the branch must be compile-time; otherwise the
    // voice_inst instantiation would not build.
    if constexpr (std::is_same<Inst, adpcm_inst>::value) inst->adpcm_type = adpcm_type;
    // The core's reset doubles as its initializer, filling the zeroed state for the chosen type.
    VX_U32 r = encoder ? VoiceEncReset(inst->state, type) : VoiceDecReset(inst->state, type);
    // Any nonzero core result counts as failure, so the caller never holds a half-initialized
    // instance.
    if (r != 0) {
        free(inst);
        *out = nullptr;
        return static_cast<VX_S32>(r);
    }
    return 0;
}

// The frame lengths, in points, that the plain voice encoders and the DVI4 forms of ADPCM accept.
bool voice_points_ok(VX_U32 n) { return n == 80 || n == 160 || n == 240 || n == 320 || n == 480; }

// Points are bytes divided by enBitwidth + 1. For example, u32Len 320 with enBitwidth 1 gives 160
// points.
VX_U32 points_of(const AUDIO_FRAME_S* f) { return f->u32Len / (f->enBitwidth + 1); }

// Steps common to the voice encoders once the point count is accepted.
VX_S32 encode_voice(VX_VOID* state, const AUDIO_FRAME_S* f, VX_U8* out, VX_U32* out_len) {
    // Samples are passed as 16-bit words, so the count is u32Len / 2. For example, 320 bytes gives
    // 160 samples.
    VX_U32 r = VoiceEncodeFrame(state, static_cast<const VX_S16*>(f->pVirAddr[0]), reinterpret_cast<VX_S16*>(out),
                                static_cast<VX_S16>(f->u32Len / 2));
    // The packet's second 16-bit word counts the payload words after a two-word header, so bytes =
    // (words + 2) * 2. For example, 40 words gives 84 bytes.
    VX_U16 words = 0;
    // A refused frame wrote nothing: its stale length word is no packet.
    if (r == 0) memcpy(&words, out + 2, sizeof words);
    *out_len = r == 0 ? (static_cast<VX_U32>(words) + 2) * 2 : 0;
    // The core's result is returned cast to signed, so 0 means success.
    return static_cast<VX_S32>(r);
}

// Validates the frame length and then encodes. Any length outside the five accepted counts returns
// the illegal-parameter error without calling the core.
VX_S32 encode_plain(voice_inst* inst, const AUDIO_FRAME_S* f, VX_U8* out, VX_U32* out_len, const char* func) {
    VX_U32 n = points_of(f);
    if (!voice_points_ok(n)) {
        printf("%s, %d, points:%d of each frame is illegal!\n", func, __LINE__, static_cast<int>(n));
        return kEncIllegal;
    }
    return encode_voice(inst->state, f, out, out_len);
}

// Decodes one packet from the front of the input and advances the caller's pointer and byte count
// past it. The channel count is set to 1 before any check, even on short input.
VX_S32 decode_voice(VX_VOID* state, VX_U8** in, VX_S32* left, VX_U16* out, VX_U32* out_len, VX_U32* chns) {
    *chns = 1;
    // The length byte must itself lie within the input before it is read.
    if (*left < 4) return kDecShort;
    // Only byte 2 of the input is read as the length. For example, a value of 40 gives a packet of
    // (40 + 2) * 2 = 84 bytes.
    VX_S32 bytes = ((*in)[2] + 2) * 2;
    // A packet longer than the remaining input is refused, and both the input pointer and the byte
    // count stay where they were.
    if (bytes > *left) return kDecShort;
    VX_S16 samples = 0;
    // The input is advanced past the packet whatever the core returns, and the output length is
    // reported in bytes, i.e. samples * 2.
    VX_U32 r = VoiceDecodeFrame(state, reinterpret_cast<VX_S16*>(*in), reinterpret_cast<VX_S16*>(out), &samples);
    *in += bytes;
    *left -= bytes;
    *out_len = static_cast<VX_U32>(samples) * 2;
    return static_cast<VX_S32>(r);
}

// Resets the core state before freeing the block and always returns 0.
VX_S32 close_inst(VX_S32 type, VX_VOID* state, VX_VOID* inst, bool encoder) {
    if (encoder)
        VoiceEncReset(state, static_cast<VX_S16>(type));
    else
        VoiceDecReset(state, static_cast<VX_S16>(type));
    free(inst);
    return 0;
}

}  // namespace

extern "C" {

// ---- LPCM ---------------------------------------------------------------------
VX_S32 OpenLPCMEncoder(VX_VOID* pEncoderAttr, VX_VOID** ppEncoder) {
    (void)pEncoderAttr;
    (void)ppEncoder;
    // Creates no instance and leaves *ppEncoder untouched, so encode and close work without any
    // state.
    return 0;
}

// pEncoder is never read, so it is not asserted.
VX_S32 EncodeLPCMFrm(VX_VOID* pEncoder, const AUDIO_FRAME_S* pstData, VX_U8* pu8Outbuf, VX_U32* pu32OutLen) {
    (void)pEncoder;
    ADP_ASSERT(pstData != NULL);
    ADP_ASSERT(pu8Outbuf != NULL);
    ADP_ASSERT(pu32OutLen != NULL);
    // A verbatim copy: the output holds exactly u32Len bytes of the first plane.
    memcpy(pu8Outbuf, pstData->pVirAddr[0], pstData->u32Len);
    *pu32OutLen = pstData->u32Len;
    return 0;
}

VX_S32 CloseLPCMEncoder(VX_VOID* pEncoder) {
    (void)pEncoder;
    return 0;
}

VX_S32 OpenLPCMDecoder(VX_VOID* pDecoderAttr, VX_VOID** ppDecoder) {
    (void)pDecoderAttr;
    (void)ppDecoder;
    return 0;
}

// Copies all remaining input to the output in one call and reports it as one channel.
VX_S32 DecodeLPCMFrm(VX_VOID* pDecoder, VX_U8** pu8Inbuf, VX_S32* ps32LeftByte, VX_U16* pu16Outbuf,
                     VX_U32* pu32OutLen, VX_U32* pu32Chns) {
    (void)pDecoder;
    ADP_ASSERT(pu8Inbuf != NULL);
    ADP_ASSERT(ps32LeftByte != NULL);
    ADP_ASSERT(pu16Outbuf != NULL);
    ADP_ASSERT(pu32OutLen != NULL);
    ADP_ASSERT(pu32Chns != NULL);
    *pu32Chns = 1;
    // A negative remaining count is treated as 0, so nothing is copied and the output length is 0.
    VX_S32 n = *ps32LeftByte > 0 ? *ps32LeftByte : 0;
    memcpy(pu16Outbuf, *pu8Inbuf, static_cast<size_t>(n));
    *pu32OutLen = static_cast<VX_U32>(n);
    *ps32LeftByte = 0;
    return 0;
}

VX_S32 CloseLPCMDecoder(VX_VOID* pDecoder) {
    (void)pDecoder;
    return 0;
}

// ---- G.711 ---------------------------------------------------------------------
// The A-law opens never look at the attribute pointer; the µ-law ones insist on it.
#define G711_ADAPTER(LAW, TYPE, ATTR_REQUIRED)                                                             \
    VX_S32 OpenG711##LAW##Encoder(VX_VOID* pEncoderAttr, VX_VOID** ppEncoder) {                            \
        if (ATTR_REQUIRED) ADP_ASSERT(pEncoderAttr != NULL);                                               \
        ADP_ASSERT(ppEncoder != NULL);                                                                     \
        return open_inst<voice_inst>(ppEncoder, TYPE, true, "malloc G711" #LAW " encoder context failed!\n", \
                                     __func__, __LINE__);                                                  \
    }                                                                                                      \
    VX_S32 EncodeG711##LAW##Frm(VX_VOID* pEncoder, const AUDIO_FRAME_S* pstData, VX_U8* pu8Outbuf,         \
                                VX_U32* pu32OutLen) {                                                      \
        ADP_ASSERT_ENCODE_ARGS();                                                                          \
        return encode_plain(static_cast<voice_inst*>(pEncoder), pstData, pu8Outbuf, pu32OutLen, __func__); \
    }                                                                                                      \
    VX_S32 CloseG711##LAW##Encoder(VX_VOID* pEncoder) {                                                    \
        ADP_ASSERT(pEncoder != NULL);                                                                      \
        auto* inst = static_cast<voice_inst*>(pEncoder);                                                   \
        return close_inst(inst->type, inst->state, inst, true);                                            \
    }                                                                                                      \
    VX_S32 OpenG711##LAW##Decoder(VX_VOID* pDecoderAttr, VX_VOID** ppDecoder) {                            \
        if (ATTR_REQUIRED) ADP_ASSERT(pDecoderAttr != NULL);                                               \
        ADP_ASSERT(ppDecoder != NULL);                                                                     \
        return open_inst<voice_inst>(ppDecoder, TYPE, false, "malloc G711" #LAW " decoder context failed!\n", \
                                     __func__, __LINE__);                                                  \
    }                                                                                                      \
    VX_S32 DecodeG711##LAW##Frm(VX_VOID* pDecoder, VX_U8** pu8Inbuf, VX_S32* ps32LeftByte,                 \
                                VX_U16* pu16Outbuf, VX_U32* pu32OutLen, VX_U32* pu32Chns) {                \
        ADP_ASSERT_DECODE_ARGS();                                                                          \
        return decode_voice(static_cast<voice_inst*>(pDecoder)->state, pu8Inbuf, ps32LeftByte, pu16Outbuf, \
                            pu32OutLen, pu32Chns);                                                         \
    }                                                                                                      \
    VX_S32 CloseG711##LAW##Decoder(VX_VOID* pDecoder) {                                                    \
        ADP_ASSERT(pDecoder != NULL);                                                                      \
        auto* inst = static_cast<voice_inst*>(pDecoder);                                                   \
        return close_inst(inst->type, inst->state, inst, false);                                           \
    }                                                                                                      \
    VX_S32 ResetG711##LAW##Decoder(VX_VOID* pDecoder) {                                                    \
        ADP_ASSERT(pDecoder != NULL);                                                                      \
        auto* inst = static_cast<voice_inst*>(pDecoder);                                                   \
        VoiceDecReset(inst->state, static_cast<VX_S16>(inst->type));                                       \
        return 0;                                                                                          \
    }

// Each expansion defines an open, encode and close for the encoder and an open, decode, close and
// reset for the decoder of one law.
G711_ADAPTER(A, VOICE_G711A, false)
G711_ADAPTER(U, VOICE_G711U, true)

// ---- G.726 ---------------------------------------------------------------------
VX_S32 OpenG726Encoder(VX_VOID* pEncoderAttr, VX_VOID** ppEncoder) {
    ADP_ASSERT(pEncoderAttr != NULL);
    ADP_ASSERT(ppEncoder != NULL);
    // The bitrate value is bounded by MEDIA_G726_40K before it is mapped to a core type.
    VX_U32 bps = static_cast<const AENC_ATTR_G726_S*>(pEncoderAttr)->enG726bps;
    if (bps > MEDIA_G726_40K) {
        printf("%s, %d, bps:%d of G726 encoder is illegal!\n", __func__, __LINE__, static_cast<int>(bps));
        return kEncIllegal;
    }
    // Values below 4 map onto the core's types from VOICE_G726_16K, and values from 4 onto those
    // from VOICE_MEDIA_G726_16K. For example, bps 5 gives VOICE_MEDIA_G726_16K + 1.
    VX_S16 type = static_cast<VX_S16>(bps < 4 ? VOICE_G726_16K + bps : VOICE_MEDIA_G726_16K + bps - 4);
    return open_inst<voice_inst>(ppEncoder, type, true, "malloc G726 encoder context failed!\n", __func__, __LINE__);
}

VX_S32 EncodeG726Frm(VX_VOID* pEncoder, const AUDIO_FRAME_S* pstData, VX_U8* pu8Outbuf, VX_U32* pu32OutLen) {
    ADP_ASSERT_ENCODE_ARGS();
    return encode_plain(static_cast<voice_inst*>(pEncoder), pstData, pu8Outbuf, pu32OutLen, __func__);
}

VX_S32 CloseG726Encoder(VX_VOID* pEncoder) {
    ADP_ASSERT(pEncoder != NULL);
    auto* inst = static_cast<voice_inst*>(pEncoder);
    return close_inst(inst->type, inst->state, inst, true);
}

VX_S32 OpenG726Decoder(VX_VOID* pDecoderAttr, VX_VOID** ppDecoder) {
    ADP_ASSERT(pDecoderAttr != NULL);
    ADP_ASSERT(ppDecoder != NULL);
    // The decoder attribute is read through the encoder's G.726 attribute layout.
    VX_U32 bps = static_cast<const AENC_ATTR_G726_S*>(pDecoderAttr)->enG726bps;
    if (bps > MEDIA_G726_40K) {
        printf("%s, %d, bps:%d of G726 decoder is illegal!\n", __func__, __LINE__, static_cast<int>(bps));
        return kDecIllegal;
    }
    // Same mapping as the encoder, so a matching bitrate value opens the same core type on both
    // sides.
    VX_S16 type = static_cast<VX_S16>(bps < 4 ? VOICE_G726_16K + bps : VOICE_MEDIA_G726_16K + bps - 4);
    return open_inst<voice_inst>(ppDecoder, type, false, "malloc G726 decoder context failed!\n", __func__, __LINE__);
}

VX_S32 DecodeG726Frm(VX_VOID* pDecoder, VX_U8** pu8Inbuf, VX_S32* ps32LeftByte, VX_U16* pu16Outbuf,
                     VX_U32* pu32OutLen, VX_U32* pu32Chns) {
    ADP_ASSERT_DECODE_ARGS();
    return decode_voice(static_cast<voice_inst*>(pDecoder)->state, pu8Inbuf, ps32LeftByte, pu16Outbuf, pu32OutLen,
                        pu32Chns);
}

VX_S32 CloseG726Decoder(VX_VOID* pDecoder) {
    ADP_ASSERT(pDecoder != NULL);
    auto* inst = static_cast<voice_inst*>(pDecoder);
    return close_inst(inst->type, inst->state, inst, false);
}

VX_S32 ResetG726Decoder(VX_VOID* pDecoder) {
    ADP_ASSERT(pDecoder != NULL);
    auto* inst = static_cast<voice_inst*>(pDecoder);
    // Only the core state is reset; the instance and its type stay as they were.
    VoiceDecReset(inst->state, static_cast<VX_S16>(inst->type));
    return 0;
}

// ---- ADPCM ---------------------------------------------------------------------
namespace {
// Indexed directly by the caller's enADPCMType, after open has bounded it by ADPCM_TYPE_ORG_DVI4.
const VX_S16 kAdpcmTypes[3] = {VOICE_ADPCM_DVI4, VOICE_ADPCM_IMA, VOICE_ADPCM_ORG};
}

VX_S32 OpenADPCMEncoder(VX_VOID* pEncoderAttr, VX_VOID** ppEncoder) {
    ADP_ASSERT(pEncoderAttr != NULL);
    ADP_ASSERT(ppEncoder != NULL);
    VX_U32 t = static_cast<const AENC_ATTR_ADPCM_S*>(pEncoderAttr)->enADPCMType;
    if (t > ADPCM_TYPE_ORG_DVI4) {
        printf("%s, %d, type:%d of ADPCM encoder is illegal!\n", __func__, __LINE__, static_cast<int>(t));
        return kEncIllegal;
    }
    // The caller's type value is kept alongside the core type, because the encoder's point rule
    // depends on it.
    return open_inst<adpcm_inst>(ppEncoder, kAdpcmTypes[t], true, "malloc ADPCM encoder context failed!\n", __func__,
                                 __LINE__, t);
}

VX_S32 EncodeADPCMFrm(VX_VOID* pEncoder, const AUDIO_FRAME_S* pstData, VX_U8* pu8Outbuf, VX_U32* pu32OutLen) {
    ADP_ASSERT_ENCODE_ARGS();
    auto* inst = static_cast<adpcm_inst*>(pEncoder);
    VX_U32 n = points_of(pstData);
    // Both DVI4 forms use the plain point counts, while IMA needs one point more. For example, 161
    // points passes for IMA because 160 is accepted. For n = 0 the unsigned n - 1 wraps and is
    // rejected.
    switch (inst->adpcm_type) {
        case ADPCM_TYPE_DVI4:
        case ADPCM_TYPE_ORG_DVI4:
            if (!voice_points_ok(n)) {
                printf("[Func]:%s [Line]:%d [Info]:the u32PtNumPerFrm%d is illegal for ADPCM_TYPE_DVI4\n", __func__,
                       __LINE__, static_cast<int>(n));
                return kEncIllegal;
            }
            break;
        case ADPCM_TYPE_IMA:
            if (!voice_points_ok(n - 1)) {
                printf("[Func]:%s [Line]:%d [Info]:the u32PtNumPerFrm%d is illegal for ADPCM_TYPE_IMA\n", __func__,
                       __LINE__, static_cast<int>(n));
                return kEncIllegal;
            }
            break;
        default:
            printf("%s, %d, type:%d of ADPCM encoder is illegal!\n", __func__, __LINE__,
                   static_cast<int>(inst->adpcm_type));
            return kEncIllegal;
    }
    // Encoding itself is the same as for G.711 and G.726 once the length is accepted.
    return encode_voice(inst->state, pstData, pu8Outbuf, pu32OutLen);
}

VX_S32 CloseADPCMEncoder(VX_VOID* pEncoder) {
    ADP_ASSERT(pEncoder != NULL);
    auto* inst = static_cast<adpcm_inst*>(pEncoder);
    return close_inst(inst->type, inst->state, inst, true);
}

VX_S32 OpenADPCMDecoder(VX_VOID* pDecoderAttr, VX_VOID** ppDecoder) {
    ADP_ASSERT(pDecoderAttr != NULL);
    ADP_ASSERT(ppDecoder != NULL);
    VX_U32 t = static_cast<const AENC_ATTR_ADPCM_S*>(pDecoderAttr)->enADPCMType;
    if (t > ADPCM_TYPE_ORG_DVI4) {
        printf("%s, %d, type:%d of ADPCM decoder is illegal!\n", __func__, __LINE__, static_cast<int>(t));
        return kDecIllegal;
    }
    return open_inst<adpcm_inst>(ppDecoder, kAdpcmTypes[t], false, "malloc ADPCM decoder context failed!\n", __func__,
                                 __LINE__, t);
}

// Decoding ignores adpcm_type; the core type set at open already selects the variant.
VX_S32 DecodeADPCMFrm(VX_VOID* pDecoder, VX_U8** pu8Inbuf, VX_S32* ps32LeftByte, VX_U16* pu16Outbuf,
                      VX_U32* pu32OutLen, VX_U32* pu32Chns) {
    ADP_ASSERT_DECODE_ARGS();
    return decode_voice(static_cast<adpcm_inst*>(pDecoder)->state, pu8Inbuf, ps32LeftByte, pu16Outbuf, pu32OutLen,
                        pu32Chns);
}

VX_S32 CloseADPCMDecoder(VX_VOID* pDecoder) {
    ADP_ASSERT(pDecoder != NULL);
    auto* inst = static_cast<adpcm_inst*>(pDecoder);
    return close_inst(inst->type, inst->state, inst, false);
}

VX_S32 ResetADPCMDecoder(VX_VOID* pDecoder) {
    ADP_ASSERT(pDecoder != NULL);
    auto* inst = static_cast<adpcm_inst*>(pDecoder);
    VoiceDecReset(inst->state, static_cast<VX_S16>(inst->type));
    return 0;
}

// Installed for every built-in decoder. It returns 0 without touching pInfo.
VX_S32 GetFrmInfo(VX_VOID* pDecoder, VX_VOID* pInfo) {
    (void)pDecoder;
    (void)pInfo;
    return 0;
}

}  // extern "C"

// ---- registration ------------------------------------------------------------------
extern "C" VX_VOID MPI_AENC_RegisterBuiltinEncoders(VX_VOID) {
    struct builtin {
        VX_S32 type;
        VX_U32 max_len;
        const char* name;
        decltype(AENC_ENCODER_S::pfnOpenEncoder) open;
        decltype(AENC_ENCODER_S::pfnEncodeFrm) encode;
        decltype(AENC_ENCODER_S::pfnCloseEncoder) close;
    };
    // The second field is each encoder's maximum frame length as registered.
    static const builtin kBuiltins[] = {
        {PT_LPCM, 8192, "Lpcm", OpenLPCMEncoder, EncodeLPCMFrm, CloseLPCMEncoder},
        {PT_G711A, 960, "G711a", OpenG711AEncoder, EncodeG711AFrm, CloseG711AEncoder},
        {PT_G711U, 960, "G711u", OpenG711UEncoder, EncodeG711UFrm, CloseG711UEncoder},
        {PT_ADPCMA, 480, "Adpcm", OpenADPCMEncoder, EncodeADPCMFrm, CloseADPCMEncoder},
        {PT_G726, 960, "G726", OpenG726Encoder, EncodeG726Frm, CloseG726Encoder},
    };
    // Registration stops at the first failure, so the entries after it are not registered.
    for (const builtin& b : kBuiltins) {
        AENC_ENCODER_S e;
        memset(&e, 0, sizeof e);
        e.enType = b.type;
        e.u32MaxFrmLen = b.max_len;
        // Because the record was zeroed and the copy leaves the last byte alone, the name is
        // always terminated.
        strncpy(e.aszName, b.name, sizeof e.aszName - 1);
        e.pfnOpenEncoder = b.open;
        e.pfnEncodeFrm = b.encode;
        e.pfnCloseEncoder = b.close;
        VX_S32 handle = -1;
        // The returned handle is not kept.
        if (VX_MPI_AENC_RegisterEncoder(&handle, &e) != 0) break;
    }
}

extern "C" VX_VOID MPI_ADEC_RegisterBuiltinDecoders(VX_VOID) {
    struct builtin {
        VX_S32 type;
        const char* name;
        decltype(ADEC_DECODER_S::pfnOpenDecoder) open;
        decltype(ADEC_DECODER_S::pfnDecodeFrm) decode;
        decltype(ADEC_DECODER_S::pfnCloseDecoder) close;
        decltype(ADEC_DECODER_S::pfnResetDecoder) reset;
    };
    // LPCM is the only decoder without a reset function, so its reset slot is registered as null.
    static const builtin kBuiltins[] = {
        {PT_LPCM, "Lpcm", OpenLPCMDecoder, DecodeLPCMFrm, CloseLPCMDecoder, nullptr},
        {PT_G711A, "G711a", OpenG711ADecoder, DecodeG711AFrm, CloseG711ADecoder, ResetG711ADecoder},
        {PT_G711U, "G711u", OpenG711UDecoder, DecodeG711UFrm, CloseG711UDecoder, ResetG711UDecoder},
        {PT_ADPCMA, "Adpcm", OpenADPCMDecoder, DecodeADPCMFrm, CloseADPCMDecoder, ResetADPCMDecoder},
        {PT_G726, "G726", OpenG726Decoder, DecodeG726Frm, CloseG726Decoder, ResetG726Decoder},
    };
    for (const builtin& b : kBuiltins) {
        ADEC_DECODER_S d;
        memset(&d, 0, sizeof d);
        d.enType = b.type;
        strncpy(d.aszName, b.name, sizeof d.aszName - 1);
        d.pfnOpenDecoder = b.open;
        d.pfnDecodeFrm = b.decode;
        d.pfnGetFrmInfo = GetFrmInfo;
        d.pfnCloseDecoder = b.close;
        d.pfnResetDecoder = b.reset;
        VX_S32 handle = -1;
        // As with the encoders, the first failed registration ends the loop.
        if (VX_MPI_ADEC_RegisterDecoder(&handle, &d) != 0) break;
    }
}
