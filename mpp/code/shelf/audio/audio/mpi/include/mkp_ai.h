/*
 * The audio capture driver "/dev/ai": device attributes, the requests of the
 * input library and their records (type letter 'Z').
 */
#ifndef MKP_AI_H
#define MKP_AI_H

#include <linux/ioctl.h>

#include "vx_comm_audio.h"
#include "vx_upvqe.h"

#define AI_DEV_NUM 3
#define AI_CHN_PER_DEV 20

/* Public attributes of a capture (or playback) device. */
typedef struct {
    VX_U32 enSamplerate; /* Hz */
    VX_U32 enBitwidth;   /* AUDIO_BIT_WIDTH_E: 1, 2 or 4 bytes a sample */
    VX_U32 enWorkmode;   /* interface mode, the driver's */
    VX_U32 enSoundmode;  /* AUDIO_SOUND_MODE_E: stereo frames carry two planes */
    VX_U32 u32EXFlag;
    VX_U32 u32FrmNum;      /* frames buffered per channel */
    VX_U32 u32PtNumPerFrm; /* samples per channel in a frame */
    VX_U32 u32ChnCnt;      /* channels the device delivers */
    VX_U32 u32ExtChnCnt;
    VX_U32 u32Reserved;
} AIO_ATTR_S;

typedef struct {
    VX_U32 u32Param; /* frames that may go without an echo reference */
} AI_CHN_PARAM_S;

/* Z8: a frame request, filled by the driver. */
typedef struct {
    AUDIO_FRAME_S stFrame;
    AEC_FRAME_S stAecFrm;
    VX_U32 au32Reserved[2];
    VX_S32 s32MilliSec; /* -1 wait, 0 do not wait, n > 0 wait n ms */
    VX_U32 u32Reserved;
} AI_FRAME_REQ_S;

/* Z9: the frame (and reference) given back. */
typedef struct {
    AUDIO_FRAME_S stFrame;
    AEC_FRAME_S stAecFrm;
    VX_U32 au32Reserved[2];
} AI_FRAME_REL_S;

typedef struct {
    VX_U32 bEnable;
    VX_U32 u32PtNumPerFrm; /* before resampling */
    VX_U32 u32InRate;
    VX_U32 u32OutRate;
} AI_RESMP_DBG_S;

typedef struct {
    VX_U32 bEnable;
    UPVQE_CONFIG_S stConfig;
} AI_VQE_DBG_S;

typedef struct {
    VX_S32 s32AoDev;
    VX_S32 s32AoChn;
} AI_AO_CHN_S;

#define AI_BIND_CHN _IOW('Z', 0, VX_U32)
#define AI_SET_PUB_ATTR _IOW('Z', 1, AIO_ATTR_S)
#define AI_GET_PUB_ATTR _IOR('Z', 2, AIO_ATTR_S)
#define AI_ENABLE _IO('Z', 3)
#define AI_DISABLE _IO('Z', 4)
#define AI_GET_POOL _IOR('Z', 5, VX_S32)
#define AI_GET_CHN_PARAM _IOR('Z', 6, AI_CHN_PARAM_S)
#define AI_SET_CHN_PARAM _IOW('Z', 7, AI_CHN_PARAM_S)
#define AI_GET_FRAME _IOWR('Z', 8, AI_FRAME_REQ_S)
#define AI_RELEASE_FRAME _IOW('Z', 9, AI_FRAME_REL_S)
#define AI_ENABLE_VQE _IOW('Z', 10, AI_AO_CHN_S)
#define AI_DISABLE_VQE _IO('Z', 11)
#define AI_ENABLE_CHN _IO('Z', 12)
#define AI_DISABLE_CHN _IO('Z', 13)
#define AI_SET_RESMP_DBG _IOW('Z', 18, AI_RESMP_DBG_S)
#define AI_SET_VQE_DBG _IOW('Z', 19, AI_VQE_DBG_S)
#define AI_SET_VQE_VOLUME _IOW('Z', 20, VX_S32)
#define AI_SET_TRACK_MODE _IOW('Z', 21, VX_U32)
#define AI_GET_TRACK_MODE _IOR('Z', 22, VX_U32)
#define AI_CLR_PUB_ATTR _IO('Z', 25)
#define AI_SAVE_FILE _IOW('Z', 26, AUDIO_SAVE_FILE_INFO_S)
#define AI_QUERY_FILE _IOR('Z', 27, AUDIO_SAVE_FILE_INFO_S)
#define AI_ENABLE_AEC_REF _IOW('Z', 28, AI_AO_CHN_S)
#define AI_DISABLE_AEC_REF _IO('Z', 29)

VX_LAYOUT_ASSERT(sizeof(AIO_ATTR_S) == 40, "AIO_ATTR_S is 40 bytes");
VX_LAYOUT_ASSERT(offsetof(AIO_ATTR_S, u32PtNumPerFrm) == 24, "AIO_ATTR_S.u32PtNumPerFrm");
VX_LAYOUT_ASSERT(offsetof(AIO_ATTR_S, u32ExtChnCnt) == 32, "AIO_ATTR_S.u32ExtChnCnt");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AI_FRAME_REQ_S) == 120, "frame request is 120 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AI_FRAME_REQ_S, stAecFrm) == 48, "frame request reference at 48");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AI_FRAME_REQ_S, s32MilliSec) == 112, "frame request wait at 112");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AI_FRAME_REL_S) == 112, "frame release is 112 bytes");
VX_LAYOUT_ASSERT(sizeof(AI_RESMP_DBG_S) == 16, "resampler debug record is 16 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AI_VQE_DBG_S) == 320, "VQE debug record is 320 bytes");
VX_LAYOUT_ASSERT(AI_SET_PUB_ATTR == 0x40285A01u, "Z1 request number");
VX_LAYOUT_ASSERT(AI_SAVE_FILE == 0x42085A1Au, "Z26 request number");
VX_LAYOUT_ASSERT(!VX_PTR32 || AI_GET_FRAME == 0xC0785A08u, "Z8 request number");

#endif /* MKP_AI_H */
