/*
 * Result codes of the media library. 0 is success; every error the library makes
 * itself is 0xA0000000 | module << 16 | level << 13 | code, always at level 4.
 * Calls return them as VX_S32 (the same 32 bits the kernel returns through ioctl).
 */
#ifndef VX_ERRNO_H
#define VX_ERRNO_H

#include "vx_common.h"
#include "vx_type.h"

typedef VX_U32 VX_ERR_CODE;

#define VX_ERR_APPID 0xA0000000u
#define VX_ERR_LEVEL_ERROR 4u /* the only level the library uses */

#define VX_DEF_ERR(mod, level, code) \
    ((VX_S32)(VX_ERR_APPID | ((VX_U32)(mod) << 16) | ((VX_U32)(level) << 13) | (VX_U32)(code)))

enum {
    VX_ERR_CODE_INVALID_DEVID = 1,  /* device or group number out of range */
    VX_ERR_CODE_INVALID_CHNID = 2,  /* channel number out of range */
    VX_ERR_CODE_ILLEGAL_PARAM = 3,  /* argument out of its allowed values */
    VX_ERR_CODE_UNEXIST = 5,        /* the object does not exist */
    VX_ERR_CODE_NULL_PTR = 6,       /* a required pointer is null */
    VX_ERR_CODE_NOT_PERM = 9,       /* operation not permitted in this state */
    VX_ERR_CODE_NOMEM = 12,         /* memory cannot be allocated or mapped */
    VX_ERR_CODE_BUF_EMPTY = 14,     /* nothing ready to be taken */
    VX_ERR_CODE_NOTREADY = 16,      /* device cannot be opened or is not set up */
    VX_ERR_CODE_BUSY = 18,          /* object still in use */
};

#define VX_MOD_ERR(mod, code) VX_DEF_ERR(mod, VX_ERR_LEVEL_ERROR, code)

/* system module (2) and the user-space binder */
#define VX_ERR_SYS_ILLEGAL_PARAM VX_MOD_ERR(VX_ID_SYS, VX_ERR_CODE_ILLEGAL_PARAM) /* 0xA0028003 */
#define VX_ERR_SYS_UNEXIST VX_MOD_ERR(VX_ID_SYS, VX_ERR_CODE_UNEXIST)             /* 0xA0028005 */
#define VX_ERR_SYS_NULL_PTR VX_MOD_ERR(VX_ID_SYS, VX_ERR_CODE_NULL_PTR)           /* 0xA0028006 */
#define VX_ERR_SYS_NOT_PERM VX_MOD_ERR(VX_ID_SYS, VX_ERR_CODE_NOT_PERM)           /* 0xA0028009 */
#define VX_ERR_SYS_NOMEM VX_MOD_ERR(VX_ID_SYS, VX_ERR_CODE_NOMEM)                 /* 0xA002800C */
#define VX_ERR_SYS_BUF_EMPTY VX_MOD_ERR(VX_ID_SYS, VX_ERR_CODE_BUF_EMPTY)         /* 0xA002800E */
#define VX_ERR_SYS_NOTREADY VX_MOD_ERR(VX_ID_SYS, VX_ERR_CODE_NOTREADY)           /* 0xA0028010 */
#define VX_ERR_SYS_BUSY VX_MOD_ERR(VX_ID_SYS, VX_ERR_CODE_BUSY)                   /* 0xA0028012 */

/* video buffer pools (1) */
#define VX_ERR_VB_ILLEGAL_PARAM VX_MOD_ERR(VX_ID_VB, VX_ERR_CODE_ILLEGAL_PARAM) /* 0xA0018003 */
#define VX_ERR_VB_UNEXIST VX_MOD_ERR(VX_ID_VB, VX_ERR_CODE_UNEXIST)             /* 0xA0018005 */
#define VX_ERR_VB_NULL_PTR VX_MOD_ERR(VX_ID_VB, VX_ERR_CODE_NULL_PTR)           /* 0xA0018006 */
#define VX_ERR_VB_NOT_PERM VX_MOD_ERR(VX_ID_VB, VX_ERR_CODE_NOT_PERM)           /* 0xA0018009 */
#define VX_ERR_VB_NOMEM VX_MOD_ERR(VX_ID_VB, VX_ERR_CODE_NOMEM)                 /* 0xA001800C */
#define VX_ERR_VB_NOTREADY VX_MOD_ERR(VX_ID_VB, VX_ERR_CODE_NOTREADY)           /* 0xA0018010 */
#define VX_ERR_VB_BUSY VX_MOD_ERR(VX_ID_VB, VX_ERR_CODE_BUSY)                   /* 0xA0018012 */

/* overlay regions (3) */
#define VX_ERR_RGN_ILLEGAL_PARAM VX_MOD_ERR(VX_ID_RGN, VX_ERR_CODE_ILLEGAL_PARAM) /* 0xA0038003 */
#define VX_ERR_RGN_UNEXIST VX_MOD_ERR(VX_ID_RGN, VX_ERR_CODE_UNEXIST)             /* 0xA0038005 */
#define VX_ERR_RGN_NULL_PTR VX_MOD_ERR(VX_ID_RGN, VX_ERR_CODE_NULL_PTR)           /* 0xA0038006 */
#define VX_ERR_RGN_NOT_PERM VX_MOD_ERR(VX_ID_RGN, VX_ERR_CODE_NOT_PERM)           /* 0xA0038009 */
#define VX_ERR_RGN_NOMEM VX_MOD_ERR(VX_ID_RGN, VX_ERR_CODE_NOMEM)                 /* 0xA003800C */
#define VX_ERR_RGN_NOTREADY VX_MOD_ERR(VX_ID_RGN, VX_ERR_CODE_NOTREADY)           /* 0xA0038010 */
/* Region driver's answer at level 2, code 0: the region's canvases were replaced. */
#define VX_RGN_CANVAS_CHANGED ((VX_S32)0xA0034000u)

#endif /* VX_ERRNO_H */
