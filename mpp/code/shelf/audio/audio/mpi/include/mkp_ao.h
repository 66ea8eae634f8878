/*
 * The audio playback driver "/dev/ao": the requests of the output library and
 * their records (type letter 'X'). Device attributes are AIO_ATTR_S.
 */
#ifndef MKP_AO_H
#define MKP_AO_H

#include <linux/ioctl.h>

#include "mkp_ai.h"
#include "vx_comm_audio.h"
#include "vx_dnvqe.h"

#define AO_DEV_NUM 3
#define AO_CHN_PER_DEV 20

/* X5: one device frame per used sound channel, taken from the user addresses. */
typedef struct {
    AUDIO_FRAME_S stFrame; /* u32Len: bytes per sound channel */
    VX_U8 au8Reserved[64];
    VX_S32 s32MilliSec; /* -1 wait, 0 do not wait, n > 0 wait n ms */
    VX_U32 u32Reserved;
} AO_FRAME_REQ_S;

/* X13: three words the driver fills, handed to the caller unchanged. */
typedef struct {
    VX_U32 au32Word[3];
} AO_CHN_STATE_S;

typedef struct {
    VX_U32 bFade;
    VX_U32 enFadeInRate;
    VX_U32 enFadeOutRate;
} AUDIO_FADE_S;

typedef struct {
    VX_U32 bEnable;
    AUDIO_FADE_S stFade;
} AO_MUTE_S;

typedef struct {
    VX_U32 bEnable;
    VX_U32 u32PtNumPerFrm; /* points of an input frame */
    VX_U32 u32InRate;
    VX_U32 u32OutRate;
} AO_RESMP_DBG_S;

typedef struct {
    VX_U32 bVqeEnable;
    DNVQE_CONFIG_S stConfig;
} AO_VQE_DBG_S;

#define AO_BIND_CHN _IOW('X', 0, VX_U32)
#define AO_SET_PUB_ATTR _IOW('X', 1, AIO_ATTR_S)
#define AO_GET_PUB_ATTR _IOR('X', 2, AIO_ATTR_S)
#define AO_ENABLE _IO('X', 3)
#define AO_DISABLE _IO('X', 4)
#define AO_SEND_FRAME _IOWR('X', 5, AO_FRAME_REQ_S)
#define AO_ENABLE_CHN _IO('X', 6)
#define AO_DISABLE_CHN _IO('X', 7)
#define AO_PAUSE_CHN _IO('X', 8)
#define AO_RESUME_CHN _IO('X', 9)
#define AO_CLEAR_CHN_BUF _IO('X', 12)
#define AO_QUERY_CHN_STAT _IOR('X', 13, AO_CHN_STATE_S)
#define AO_SET_RESMP_DBG _IOW('X', 14, AO_RESMP_DBG_S)
#define AO_SET_VQE_DBG _IOW('X', 15, AO_VQE_DBG_S)
#define AO_SET_TRACK_MODE _IOW('X', 16, VX_U32)
#define AO_GET_TRACK_MODE _IOR('X', 17, VX_U32)
#define AO_SET_VOLUME _IOW('X', 20, VX_S32)
#define AO_GET_VOLUME _IOR('X', 21, VX_S32)
#define AO_SET_MUTE _IOW('X', 22, AO_MUTE_S)
#define AO_GET_MUTE _IOWR('X', 23, AO_MUTE_S)
#define AO_CLR_PUB_ATTR _IO('X', 24)
#define AO_SAVE_FILE _IOW('X', 25, AUDIO_SAVE_FILE_INFO_S)
#define AO_QUERY_FILE _IOR('X', 26, AUDIO_SAVE_FILE_INFO_S)
#define AO_SEND_READY _IOR('X', 27, VX_U32)

VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AO_FRAME_REQ_S) == 120, "frame send record is 120 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AO_FRAME_REQ_S, s32MilliSec) == 112, "frame send wait at 112");
VX_LAYOUT_ASSERT(!VX_PTR32 || AO_SEND_FRAME == 0xC0785805u, "X5 request number");
VX_LAYOUT_ASSERT(sizeof(AO_CHN_STATE_S) == 12, "channel state is 12 bytes");
VX_LAYOUT_ASSERT(sizeof(AO_MUTE_S) == 16, "mute record is 16 bytes");
VX_LAYOUT_ASSERT(sizeof(AO_RESMP_DBG_S) == 16, "resampler debug record is 16 bytes");
VX_LAYOUT_ASSERT(sizeof(AO_VQE_DBG_S) == 1088, "VQE debug record is 1088 bytes");
VX_LAYOUT_ASSERT(offsetof(AO_VQE_DBG_S, stConfig.s32WorkSampleRate) == 28, "VQE debug record work rate at 28");
VX_LAYOUT_ASSERT(AO_SET_PUB_ATTR == 0x40285801u, "X1 request number");
VX_LAYOUT_ASSERT(AO_SET_VQE_DBG == 0x4440580Fu, "X15 request number");
VX_LAYOUT_ASSERT(AO_QUERY_FILE == 0x8208581Au, "X26 request number");

#endif /* MKP_AO_H */
