/*
 * Audio decoder module (module 24): channel attributes, the frame handle of a
 * taken frame and the decoder registry through which the built-in codecs and
 * any caller plug in.
 */
#ifndef MPI_ADEC_H
#define MPI_ADEC_H

#include "vx_comm_audio.h"

#define ADEC_MAX_CHN_NUM 32     /* channels 0..31 */
#define ADEC_MAX_DECODER_NUM 20 /* registry slots; the slot number is the handle */

typedef enum {
    ADEC_MODE_PACK = 0,   /* each packet is decoded at once into one frame */
    ADEC_MODE_STREAM = 1, /* bytes are buffered and cut into frames by the decode thread */
} ADEC_MODE_E;

typedef struct {
    VX_S32 enType;     /* payload type, at most 1003 */
    VX_U32 u32BufSize; /* frames the channel queues, 2..300 */
    VX_U32 enMode;     /* ADEC_MODE_E */
    VX_VOID* pValue;   /* codec attribute record; never null */
} ADEC_CHN_ATTR_S;

/* A frame taken with VX_MPI_ADEC_GetFrame: the node's frame and its index. */
typedef struct {
    AUDIO_FRAME_S* pstFrame;
    VX_U32 u32Id;
} AUDIO_FRAME_INFO_S;

#ifdef __cplusplus
extern "C" {
#endif

VX_S32 VX_MPI_ADEC_RegisterDecoder(VX_S32* ps32Handle, const ADEC_DECODER_S* pstDecoder);
VX_S32 VX_MPI_ADEC_UnRegisterDecoder(VX_S32 s32Handle);
/* Registers Lpcm, G711a, G711u, Adpcm and G726 in that order, stopping at the
 * first failure; the result is not reported. */
VX_VOID MPI_ADEC_RegisterBuiltinDecoders(VX_VOID);

/* Module start and stop, called by the media system's start and stop. */
VX_S32 MPI_ADEC_Init(VX_VOID);
VX_S32 MPI_ADEC_Exit(VX_VOID);

VX_S32 VX_MPI_ADEC_CreateChn(VX_S32 s32Chn, const ADEC_CHN_ATTR_S* pstAttr);
VX_S32 VX_MPI_ADEC_DestroyChn(VX_S32 s32Chn);
/* Only pStream, u32Len and u64TimeStamp of the packet are used. */
VX_S32 VX_MPI_ADEC_SendStream(VX_S32 s32Chn, const AUDIO_STREAM_S* pstStream, VX_U32 bBlock);
VX_S32 VX_MPI_ADEC_GetFrame(VX_S32 s32Chn, AUDIO_FRAME_INFO_S* pstFrmInfo, VX_U32 bBlock);
VX_S32 VX_MPI_ADEC_ReleaseFrame(VX_S32 s32Chn, const AUDIO_FRAME_INFO_S* pstFrmInfo);
VX_S32 VX_MPI_ADEC_SendEndOfStream(VX_S32 s32Chn, VX_U32 bInstant);
VX_S32 VX_MPI_ADEC_ClearChnBuf(VX_S32 s32Chn);

#ifdef __cplusplus
}
#endif

VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(ADEC_CHN_ATTR_S) == 16, "ADEC_CHN_ATTR_S is 16 bytes");
VX_LAYOUT_ASSERT(offsetof(ADEC_CHN_ATTR_S, enMode) == 8, "ADEC_CHN_ATTR_S.enMode");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(ADEC_CHN_ATTR_S, pValue) == 12, "ADEC_CHN_ATTR_S.pValue");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AUDIO_FRAME_INFO_S) == 8, "AUDIO_FRAME_INFO_S is 8 bytes");

#endif /* MPI_ADEC_H */
