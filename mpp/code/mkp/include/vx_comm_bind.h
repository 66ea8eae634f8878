/*
 * Binding records: the kernel's bind request record, the destination list of a
 * source channel, and the registrations of the user-space binder.
 */
#ifndef VX_COMM_BIND_H
#define VX_COMM_BIND_H

#include "vx_common.h"

#define MPP_BIND_DEST_MAX 128

/* Argument of the kernel's bind, unbind and bind-query requests. */
typedef struct {
    MPP_CHN_S stSrcChn;
    MPP_CHN_S stDestChn;
} MPP_BIND_PAIR_S;

/* Destinations bound to one source channel. */
typedef struct {
    VX_U32 u32Num; /* entries filled */
    MPP_CHN_S astMppChn[MPP_BIND_DEST_MAX];
} MPP_BIND_DEST_S;

/* Kind of data a sender hands to the user-space binder. */
typedef enum {
    MPP_DATA_VIU_FRAME = 0,
    MPP_DATA_VOU_FRAME = 1,
    MPP_DATA_VDEC_FRAME = 2,
    MPP_DATA_VIDEO_FRAME = 3,
    MPP_DATA_VOU_WBC_FRAME = 4,
    MPP_DATA_AUDIO_FRAME = 5, /* an AUDIO_FRAME_S */
    MPP_DATA_BUTT = 6
} MPP_DATA_TYPE_E;

/* Called (with no binder lock held) when a source's destination list changes. */
typedef VX_S32 (*MPP_BIND_CHANGE_FN)(VX_S32 s32DevId, VX_S32 s32ChnId, MPP_BIND_DEST_S* pstBindDest);
/* Receive callback: destination device and channel, the sender's word, kind, data. */
typedef VX_S32 (*MPP_BIND_RECEIVE_FN)(VX_S32 s32DevId, VX_S32 s32ChnId, VX_U32 u32Word,
                                      MPP_DATA_TYPE_E enDataType, VX_VOID* pvData);
typedef VX_S32 (*MPP_BIND_RESET_FN)(VX_S32 s32DevId, VX_S32 s32ChnId, VX_VOID* pvData);

typedef struct {
    MOD_ID_E enModId;
    VX_U32 u32MaxDevCnt;
    VX_U32 u32MaxChnCnt;
    MPP_BIND_CHANGE_FN pfnCallBack; /* may be null */
} MPP_BIND_SENDER_S;

typedef struct {
    MOD_ID_E enModId;
    VX_U32 u32MaxDevCnt;
    VX_U32 u32MaxChnCnt;
    MPP_BIND_RECEIVE_FN pfnRecvCallBack; /* required */
    MPP_BIND_RESET_FN pfnResetCallBack;  /* may be null */
} MPP_BIND_RECEIVER_S;

VX_LAYOUT_ASSERT(sizeof(MPP_BIND_PAIR_S) == 24, "bind record is 24 bytes");
VX_LAYOUT_ASSERT(offsetof(MPP_BIND_PAIR_S, stDestChn) == 12, "bind record destination");
VX_LAYOUT_ASSERT(sizeof(MPP_BIND_DEST_S) == 1540, "MPP_BIND_DEST_S is 1540 bytes");
VX_LAYOUT_ASSERT(offsetof(MPP_BIND_DEST_S, astMppChn) == 4, "MPP_BIND_DEST_S.astMppChn");

#endif /* VX_COMM_BIND_H */
