/* Records that other kernel modules hand to the video graphics driver through its
 * export table: job data, task data and the task operations' option records. Their
 * byte layouts are fixed; records holding pointers are checked on the device only. */
#ifndef VGS_EXT_H
#define VGS_EXT_H

#include "mkp_video.h"
#include "vx_ktype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VX_ID_VGS_MOD 45

/* Module error code: the cause sits in the low bits under a fixed high word whose 0x2D byte equals
   VX_ID_VGS_MOD, so VGS_ERR(0x03) gives 0xA02D8003. */
#define VGS_ERR(code) ((VX_S32)(0xA02D8000u | (VX_U32)(code)))
#define VX_ERR_VGS_ILLEGAL_PARAM VGS_ERR(0x03)
#define VX_ERR_VGS_NULL_PTR VGS_ERR(0x06)
#define VX_ERR_VGS_NOT_SUPPORT VGS_ERR(0x08)
#define VX_ERR_VGS_NOT_PERM VGS_ERR(0x09)
#define VX_ERR_VGS_NOMEM VGS_ERR(0x0D)
#define VX_ERR_VGS_NOBUF VGS_ERR(0x0E)
#define VX_ERR_VGS_NOTREADY VGS_ERR(0x10)

/* A bypass job never runs on the engine, so engine-only tasks such as the quick copy are refused
   on it. */
typedef enum {
    VGS_JOB_TYPE_BYPASS = 0,
    VGS_JOB_TYPE_NORMAL = 1,
    VGS_JOB_TYPE_BUTT
} VgsJobType;

/* Finish status of a job as its callback sees it; 4 while the record is free. */
enum {
    /* Job statuses start at 1 while the task statuses below start at 0, so done is 1 for a job but
       0 for a task. */
    VGS_JOB_FINISH_DONE = 1,
    VGS_JOB_FINISH_FAILED = 2,
    VGS_JOB_FINISH_CANCELED = 3,
    VGS_JOB_FINISH_FREE = 4,
};

/* Finish status of a task. */
enum {
    VGS_TASK_FINISH_DONE = 0,
    VGS_TASK_FINISH_FAILED = 1,
    VGS_TASK_FINISH_CANCELED = 2,
};

typedef enum {
    VGS_JOB_STATE_FREE = 0,
    VGS_JOB_STATE_CREATED = 1,
    VGS_JOB_STATE_BUSY = 2,
    VGS_JOB_STATE_SUMMITTING = 3,
    VGS_JOB_STATE_WAITPROC = 4,
    VGS_JOB_STATE_PROCING = 5,
    VGS_JOB_STATE_PROCED = 6,
    VGS_JOB_STATE_PROCERR = 7,
    VGS_JOB_STATE_BUTT = 8
} VgsJobState;

typedef enum {
    VGS_TASK_TYPE_ONLINE = 0,
    VGS_TASK_TYPE_OSD = 1,
    VGS_TASK_TYPE_COVER = 2,
    VGS_TASK_TYPE_BYPASS = 3,
    VGS_TASK_TYPE_ROTATE = 4,
    VGS_TASK_TYPE_ROTATE_90_1 = 5,
    VGS_TASK_TYPE_ROTATE_90_2 = 6,
    VGS_TASK_TYPE_NOPRODUCER = 7,
    VGS_TASK_TYPE_LUMASTAT = 8,
    VGS_TASK_TYPE_LINE = 9,
    VGS_TASK_TYPE_QUICKCOPY = 10,
    VGS_TASK_TYPE_BUTT
} VgsTaskType;

struct VgsJobData;
struct VgsTaskData;
/* Both callbacks receive a module id, a channel id and the record they were registered in. */
typedef VX_VOID (*VGS_JOB_CALLBACK)(VX_S32 enModId, VX_S32 s32ChnId, struct VgsJobData *pstJobData);
typedef VX_VOID (*VGS_TASK_CALLBACK)(VX_S32 enModId, VX_S32 s32ChnId, struct VgsTaskData *pstTaskData);

/* Offsets are in bytes with 32-bit pointers. When pJobCallBack runs, u32JobFinishStat holds a
   VGS_JOB_FINISH value, for example 3 for a cancelled job. */
typedef struct VgsJobData {
    VX_U32 au32PrivateData[6];    /* 0: the caller's */
    VX_U32 u32JobFinishStat;      /* 24 */
    VX_U32 enJobType;             /* 28 */
    VGS_JOB_CALLBACK pJobCallBack; /* 32 */
} VgsJobData;

/* Picture ownership word of a task. */
enum {
    /* VGS_VbAdd and VGS_VbSubImg read this word to take and drop a task's picture references. */
    VGS_IMG_OWN_VB = 0,     /* both pictures are video-buffer blocks */
    VGS_IMG_OWN_LOOKUP = 1, /* look each picture up by its physical address */
};

/* Each picture takes 144 bytes (152 - 8 and 296 - 152). u32FinishStat takes a VGS_TASK_FINISH
   value, and enCallModId and s32CallChnId sit beside the callback pointer. */
typedef struct VgsTaskData {
    VX_U32 u32ImgOwn;                /* 0 */
    VX_U32 u32Res4;                  /* 4 */
    VIDEO_FRAME_INFO_S stImgIn;      /* 8 */
    VIDEO_FRAME_INFO_S stImgOut;     /* 152 */
    VX_U32 au32PrivateData[4];       /* 296 */
    VGS_TASK_CALLBACK pCallBack;     /* 312 */
    VX_S32 enCallModId;              /* 316 */
    VX_S32 s32CallChnId;             /* 320 */
    VX_U32 u32FinishStat;            /* 324 */
    VX_U32 au32Res328[2];            /* 328 */
} VgsTaskData;

/* The origin is signed and the size unsigned, so a rectangle may start left of or above the
   picture; the cover and overlay operations fit it to the picture in the caller's record. */
typedef struct {
    VX_S32 s32X;
    VX_S32 s32Y;
    VX_U32 u32Width;
    VX_U32 u32Height;
} VgsRect;

typedef struct {
    VX_S32 s32X;
    VX_S32 s32Y;
} VgsPoint;

typedef struct {
    VX_BOOL bSolid;
    VX_U32 u32Thick;
    VgsPoint stPoint[4];
} VgsQuadRangle;

/* enCoverType picks the union member: a 16-byte rectangle or a 40-byte quadrangle (4 + 4 + four
   8-byte points). The union takes 40 bytes from offset 8, which puts u32Color at 48 and makes the
   size 52. */
typedef struct {
    VX_BOOL bCoverEn;   /* 0 */
    VX_U32 enCoverType; /* 4: 0 rectangle, 1 quadrangle */
    union {
        VgsRect stDstRect;
        VgsQuadRangle stQuadRangle;
    };                  /* 8 */
    VX_U32 u32Color;    /* 48 */
} VgsCoverOpt;

/* 28 bytes of fields, then a 16-byte VgsRect, make 44. u32Word4 is passed on to the engine set-up
   as it stands, and there only its low byte is used. */
typedef struct {
    VX_BOOL bOsdEn;          /* 0 */
    VX_U32 u32Word4;         /* 4: passed on to the engine set-up */
    VX_U32 u32PhyAddr;       /* 8 */
    VX_U32 enPixelFormat;    /* 12 */
    VX_U32 u32Stride;        /* 16 */
    VX_BOOL bAlphaExt1555;   /* 20 */
    VX_U8 u8BgAlpha;         /* 24 */
    VX_U8 u8FgAlpha;         /* 25 */
    VX_U8 au8Pad[2];         /* 26 */
    VgsRect stRect;          /* 28 */
} VgsOsdOpt;

/* Each line is two 8-byte points plus a thickness word and a colour word, 24 bytes in all. */
typedef struct {
    VgsPoint stStartPoint;
    VgsPoint stEndPoint;
    VX_U32 u32Thick;
    VX_U32 u32Color;
} VgsLine;

typedef struct {
    /* Four enable words (16 bytes) followed by four 24-byte lines give the asserted 112. */
    VX_BOOL bLineEn[4]; /* 0 */
    VgsLine stLine[4];  /* 16 */
} VgsLineOpt;

typedef struct {
    VX_U32 u32X;
    VX_U32 u32Y;
    VX_U32 u32Width;
    VX_U32 u32Height;
} VgsLumaRect;

typedef struct {
    /* The result word is given twice, by virtual address at 16 and by physical address at 20,
       which makes 24 bytes only with 32-bit pointers. */
    VgsLumaRect stRect;               /* 0 */
    VX_U32 *pu32VirtAddrForResult;    /* 16 */
    VX_U32 u32PhysAddrForResult;      /* 20 */
} VgsLumaStatOpt;

typedef struct {
    VX_U32 enRotateAngle; /* 0, 1, 2, 3: 0, 90, 180, 270 degrees */
} VgsRotateOpt;

/* Nine words, 36 bytes; u32HistPhyAddr and u32HistSize give the histogram buffer. */
typedef struct {
    VX_S32 s32Strength;    /* 0 */
    VX_S32 s32CurFrmNum;   /* 4 */
    VX_BOOL bFullRange;    /* 8 */
    VX_BOOL bResetDci;     /* 12 */
    VX_BOOL bEnSceneChange; /* 16 */
    VX_U32 u32HistPhyAddr; /* 20 */
    VX_U32 u32Word24;      /* 24 */
    VX_U32 u32HistSize;    /* 28 */
    VX_U32 u32Word32;      /* 32 */
} VgsDciOpt;

/* Each b flag heads its group, and the offsets follow from the sizes: astCover is 4 x 52 = 208
   bytes from 24 to 232, and astOsd is 8 x 44 = 352 from 236 to 588. */
typedef struct {
    VX_BOOL bCrop;                 /* 0 */
    VgsRect stCropRect;            /* 4 */
    VX_BOOL bCover;                /* 20 */
    VgsCoverOpt astCover[4];       /* 24 */
    VX_BOOL bOsd;                  /* 232 */
    VgsOsdOpt astOsd[8];           /* 236 */
    VX_BOOL bHSharpen;             /* 588 */
    VX_U32 u32LumaGain;            /* 592 */
    VX_BOOL bBorder;               /* 596 */
    VX_U32 au32BorderWidth[4];     /* 600 */
    VX_U32 u32BorderColor;         /* 616 */
    VX_BOOL bDci;                  /* 620 */
    VgsDciOpt stDciOpt;            /* 624 */
    VX_BOOL bAspectRatio;          /* 660 */
    VgsRect stVideoRect;           /* 664 */
    VX_U32 u32BgColor;             /* 680 */
    VX_BOOL bForceHFilt;           /* 684 */
    VX_BOOL bForceVFilt;           /* 688 */
    VX_BOOL bDeflicker;            /* 692 */
    VX_BOOL bUVInvert;             /* 696 */
} VgsOnlineOpt;

/* The asserts fix the shared layouts at build time. Those on records holding pointers are checked
   only when VX_PTR32 is true, since a wider pointer moves the later fields. */
VX_LAYOUT_ASSERT(sizeof(VgsCoverOpt) == 52, "cover options are 52 bytes");
VX_LAYOUT_ASSERT(offsetof(VgsCoverOpt, u32Color) == 48, "cover colour");
VX_LAYOUT_ASSERT(sizeof(VgsOsdOpt) == 44, "overlay area is 44 bytes");
VX_LAYOUT_ASSERT(offsetof(VgsOsdOpt, u8BgAlpha) == 24 && offsetof(VgsOsdOpt, stRect) == 28, "overlay area");
VX_LAYOUT_ASSERT(sizeof(VgsLineOpt) == 112, "four lines are 112 bytes");
VX_LAYOUT_ASSERT(sizeof(VgsRotateOpt) == 4, "rotation is one word");
VX_LAYOUT_ASSERT(sizeof(VgsDciOpt) == 36, "contrast options are 36 bytes");
VX_LAYOUT_ASSERT(sizeof(VgsOnlineOpt) == 700, "online options are 700 bytes");
VX_LAYOUT_ASSERT(offsetof(VgsOnlineOpt, astOsd) == 236 && offsetof(VgsOnlineOpt, bHSharpen) == 588, "online");
VX_LAYOUT_ASSERT(offsetof(VgsOnlineOpt, stDciOpt) == 624 && offsetof(VgsOnlineOpt, stVideoRect) == 664, "online");
VX_LAYOUT_ASSERT(offsetof(VgsOnlineOpt, bUVInvert) == 696, "online");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VgsLumaStatOpt) == 24, "luma statistics options are 24 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VgsJobData) == 36, "job data is 36 bytes");
VX_LAYOUT_ASSERT(offsetof(VgsJobData, u32JobFinishStat) == 24 && offsetof(VgsJobData, enJobType) == 28, "job data");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VgsTaskData) == 336, "task data is 336 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VgsTaskData, stImgOut) == 152, "task output picture");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VgsTaskData, pCallBack) == 312, "task callback");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VgsTaskData, u32FinishStat) == 324, "task finish status");
/* stImgIn follows the ownership word and a reserved word, 8 bytes in, whatever the pointer size. */
VX_LAYOUT_ASSERT(offsetof(VgsTaskData, stImgIn) == 8, "task input picture");

#ifdef __cplusplus
}
#endif

#endif
