/*
 * The built-in voice codecs as registry entries: LPCM (a plain copy) and thin
 * adapters over the voice frame codec core for G.711 A-law and µ-law, ADPCM
 * and G.726. Exported, so a caller may register them under other payload types.
 */
#ifndef AUDIO_VOICE_ADP_H
#define AUDIO_VOICE_ADP_H

#include "vx_comm_audio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_ADP_DECLARE_ENCODER(name)                                                                  \
    VX_S32 Open##name##Encoder(VX_VOID* pEncoderAttr, VX_VOID** ppEncoder);                              \
    VX_S32 Encode##name##Frm(VX_VOID* pEncoder, const AUDIO_FRAME_S* pstData, VX_U8* pu8Outbuf,          \
                             VX_U32* pu32OutLen);                                                        \
    VX_S32 Close##name##Encoder(VX_VOID* pEncoder);

#define AUDIO_ADP_DECLARE_DECODER(name)                                                                  \
    VX_S32 Open##name##Decoder(VX_VOID* pDecoderAttr, VX_VOID** ppDecoder);                              \
    VX_S32 Decode##name##Frm(VX_VOID* pDecoder, VX_U8** pu8Inbuf, VX_S32* ps32LeftByte, VX_U16* pu16Outbuf, \
                             VX_U32* pu32OutLen, VX_U32* pu32Chns);                                      \
    VX_S32 Close##name##Decoder(VX_VOID* pDecoder);

AUDIO_ADP_DECLARE_ENCODER(LPCM)
AUDIO_ADP_DECLARE_ENCODER(G711A)
AUDIO_ADP_DECLARE_ENCODER(G711U)
AUDIO_ADP_DECLARE_ENCODER(ADPCM)
AUDIO_ADP_DECLARE_ENCODER(G726)
AUDIO_ADP_DECLARE_DECODER(LPCM)
AUDIO_ADP_DECLARE_DECODER(G711A)
AUDIO_ADP_DECLARE_DECODER(G711U)
AUDIO_ADP_DECLARE_DECODER(ADPCM)
AUDIO_ADP_DECLARE_DECODER(G726)

VX_S32 ResetG711ADecoder(VX_VOID* pDecoder);
VX_S32 ResetG711UDecoder(VX_VOID* pDecoder);
VX_S32 ResetADPCMDecoder(VX_VOID* pDecoder);
VX_S32 ResetG726Decoder(VX_VOID* pDecoder);
VX_S32 GetFrmInfo(VX_VOID* pDecoder, VX_VOID* pInfo);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_VOICE_ADP_H */
