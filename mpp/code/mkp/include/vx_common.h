/*
 * Module numbers and the channel address shared by every module of the media
 * platform.
 */
#ifndef VX_COMMON_H
#define VX_COMMON_H

#include "vx_type.h"

typedef enum {
    VX_ID_VB = 1,    /* video buffer pools */
    VX_ID_SYS = 2,   /* system */
    VX_ID_RGN = 3,   /* overlay regions */
    VX_ID_VDEC = 5,  /* video decoder */
    VX_ID_MOD6 = 6,  /* appears only in the binding rules */
    VX_ID_VPSS = 7,  /* video process */
    VX_ID_VENC = 8,  /* video encoder */
    VX_ID_VO = 15,   /* video output */
    VX_ID_VI = 16,   /* video input */
    VX_ID_AI = 21,   /* audio input */
    VX_ID_AO = 22,   /* audio output */
    VX_ID_AENC = 23, /* audio encoder */
    VX_ID_ADEC = 24, /* audio decoder */
    VX_ID_BUTT = 52  /* valid ids are 0..51 */
} MOD_ID_E;

/* Channel address: module, device, channel. */
typedef struct {
    MOD_ID_E enModId;
    VX_S32 s32DevId;
    VX_S32 s32ChnId;
} MPP_CHN_S;

VX_LAYOUT_ASSERT(sizeof(MOD_ID_E) == 4, "MOD_ID_E is a 32-bit word");
VX_LAYOUT_ASSERT(sizeof(MPP_CHN_S) == 12, "MPP_CHN_S is 12 bytes");
VX_LAYOUT_ASSERT(offsetof(MPP_CHN_S, s32DevId) == 4, "MPP_CHN_S.s32DevId");
VX_LAYOUT_ASSERT(offsetof(MPP_CHN_S, s32ChnId) == 8, "MPP_CHN_S.s32ChnId");

#endif /* VX_COMMON_H */
