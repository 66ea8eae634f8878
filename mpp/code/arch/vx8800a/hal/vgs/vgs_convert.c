/* Task conversion: a task node in the engine's terms. After it nothing reads the
 * task node; the splitter and the node set-up work from the hardware info. */
#include "vgs_convert.h"

/* With this pixel format the chroma plane has one row per luma row; every other format halves the
   chroma row. */
#define VGS_CONV_FMT_422 22u

static VX_VOID VgsConvCrop(const VgsRect *r, VgsHalHwInfo *hw)
{
    const VIDEO_FRAME_S *in = hw->pstCurPic;

    /* Crop size and scaler input size are set for every format; the branches below then choose who
       does the cropping. */
    hw->s32CropX = hw->s32CropY = 0;
    hw->u32CropWidth = hw->u32SclInWidth = r->u32Width;
    hw->u32CropHeight = hw->u32SclInHeight = r->u32Height;
    /* On linear uncompressed input, the input addresses move to the crop origin. With x 16, y 10
       and stride 1920, luma moves by 19216, and chroma moves by 16 plus five chroma strides (ten
       for 4:2:2). */
    if (in->enVideoFormat == VGS_CONV_LINEAR && in->enCompressMode == 0u) {
        const VX_U32 x = (VX_U32)r->s32X, y = (VX_U32)r->s32Y;
        const VX_U32 yc = in->enPixelFormat == VGS_CONV_FMT_422 ? y : y >> 1;
        hw->bEngineCrop = 0;
        hw->u32ProcWidth = r->u32Width;
        hw->u32ProcHeight = r->u32Height;
        hw->au32InPhyAddr[0] = in->u32PhyAddr[0] + x + in->u32Stride[0] * y;
        /* The chroma plane moves by its own stride, which may differ from luma's. */
        hw->au32InPhyAddr[1] = in->u32PhyAddr[1] + x + in->u32Stride[1] * yc;
    } else if (in->enCompressMode != 0u &&
               (in->enVideoFormat == VGS_CONV_LINEAR || in->enVideoFormat == VGS_CONV_TILE64)) {
        hw->bEngineCrop = 1;
        hw->s32ProcX = hw->s32ProcY = 0;
        hw->s32CropX = r->s32X;
        hw->s32CropY = r->s32Y;
    } else if (in->enVideoFormat == VGS_CONV_TILE64) {
        hw->bEngineCrop = 0;
        hw->s32ProcX = r->s32X;
        hw->s32ProcY = r->s32Y;
        hw->u32ProcWidth = r->u32Width;
        hw->u32ProcHeight = r->u32Height;
    }
}

static VX_VOID VgsConvDci(const VgsDciOpt *d, VgsHalHwInfo *hw)
{
    hw->s32DciStrength = d->s32Strength;
    hw->s32DciFrmNum = d->s32CurFrmNum;
    hw->u32DciHistAddr = d->u32HistPhyAddr;
    hw->u32DciWord6 = d->u32Word24;
    hw->u32DciWord8 = d->u32Word32;
    hw->u32DciHistSize = d->u32HistSize;
    (void)VGS_DrvGetDciCoef(&hw->u32DciCoefAddr);
}

static VX_VOID VgsConvOnline(const VgsTaskNode *t, VgsHalHwInfo *hw)
{
    const VgsOnlineOpt *o = &t->stOpt.stOnlineOpt;
    VX_U32 k;

    hw->bSharpen = o->bHSharpen;
    if (o->bHSharpen) {
        /* Gain is capped at 100. Gain 50 gives coefficient A = 127 - 6350 / 256 = 103 and B =
           25600 / 100 = 256; gain 100 gives 78 and 512. */
        const VX_U32 g = o->u32LumaGain > 100u ? 100u : o->u32LumaGain;
        hw->u32SharpenCoefA = 127u - ((g * 127u) >> 8);
        hw->u32SharpenCoefB = (g * 512u) / 100u;
    }
    hw->u32CoverNum = o->bCover;
    hw->bCoverTask = 0;
    /* Cover entries are converted only while covers are on, and only enabled entries get colour
       and corners. */
    for (k = 0; o->bCover && k < VGS_HAL_COVER_NUM; k++) {
        hw->astCover[k].u32Enable = o->astCover[k].bCoverEn;
        if (o->astCover[k].bCoverEn) {
            VgsConvCover(&o->astCover[k], &hw->astCover[k]);
        }
    }
    hw->bOsd = o->bOsd;
    hw->bOsdTask = 0;
    hw->u32OsdNum = t->stOpt.u32OsdNum;
    /* Only the first overlay entry is converted, whatever the overlay count. */
    if (hw->bOsd && hw->u32OsdNum) {
        VgsConvOsdEntry(&o->astOsd[0], &hw->stOsd);
    }
    hw->bDci = o->bDci;
    if (o->bDci) {
        VgsConvDci(&o->stDciOpt, hw);
    }
    hw->bAspectRatio = o->bAspectRatio;
    hw->s32VideoX = o->stVideoRect.s32X;
    hw->s32VideoY = o->stVideoRect.s32Y;
    hw->u32VideoWidth = o->stVideoRect.u32Width;
    hw->u32VideoHeight = o->stVideoRect.u32Height;
    hw->u32BgColor = VGS_DRV_Rgb2Yuv(o->u32BgColor);
    /* With aspect ratio on, the output size becomes the video rectangle's size. */
    if (o->bAspectRatio) {
        hw->u32OutWidth = o->stVideoRect.u32Width;
        hw->u32OutHeight = o->stVideoRect.u32Height;
    }
    hw->bCrop = o->bCrop;
    if (o->bCrop) {
        /* Runs after the aspect-ratio step and after the task-wide defaults, so the crop's sizes
           override both. */
        VgsConvCrop(&o->stCropRect, hw);
    }
    hw->bBorder = o->bBorder;
    for (k = 0; k < 4u; k++) {
        hw->au32BorderWidth[k] = o->au32BorderWidth[k];
    }
    hw->u32BorderColor = VGS_DRV_Rgb2Yuv(o->u32BorderColor);
    hw->bDeflicker = o->bDeflicker;
    hw->bForceHFilt = o->bForceHFilt;
    hw->bForceVFilt = o->bForceVFilt;
    hw->bUVInvert = o->bUVInvert;
}

static VX_VOID VgsConvRotate(VX_U32 u32Angle, VgsHalHwInfo *hw)
{
    /* One row per angle 0 to 3 gives transpose, direction, mirror and flip in that order; angle 0
       clears all four. */
    static const VX_U8 au8Words[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}, {1, 1, 0, 0}};

    VGS_CONV_INVARIANT(u32Angle <= 3u, "0");
    /* If the invariant report returns, an out-of-range angle still leaves all four fields at 0. */
    if (u32Angle > 3u) {
        return;
    }
    hw->u32Transpose = au8Words[u32Angle][0];
    hw->u32Direction = au8Words[u32Angle][1];
    hw->u32Mirror = au8Words[u32Angle][2];
    hw->u32Flip = au8Words[u32Angle][3];
}

static VX_VOID VgsConvLuma(const VgsLumaStatOpt *l, VgsHalHwInfo *hw)
{
    const VIDEO_FRAME_S *in = hw->pstCurPic;

    hw->bLuma = 1;
    hw->u32LumaResultAddr = l->u32PhysAddrForResult;
    hw->u32LumaX = hw->u32LumaY = 0;
    hw->u32LumaWidth = l->stRect.u32Width;
    hw->u32LumaHeight = l->stRect.u32Height;
    /* Linear uncompressed input processes just the statistics rectangle. Compressed linear input
       processes the whole picture and places the rectangle inside it. Other formats keep the
       defaults. */
    if (in->enVideoFormat == VGS_CONV_LINEAR && in->enCompressMode == 0u) {
        hw->s32ProcX = (VX_S32)l->stRect.u32X;
        hw->s32ProcY = (VX_S32)l->stRect.u32Y;
        hw->u32ProcWidth = l->stRect.u32Width;
        hw->u32ProcHeight = l->stRect.u32Height;
    } else if (in->enVideoFormat == VGS_CONV_LINEAR) {
        hw->u32LumaX = l->stRect.u32X;
        hw->u32LumaY = l->stRect.u32Y;
        hw->s32ProcX = hw->s32ProcY = 0;
        hw->u32ProcWidth = in->u32Width;
        hw->u32ProcHeight = in->u32Height;
    }
    /* Statistics need no scaling, so scaler input and output match the processing size. */
    hw->u32SclInWidth = hw->u32OutWidth = hw->u32ProcWidth;
    hw->u32SclInHeight = hw->u32OutHeight = hw->u32ProcHeight;
}

VX_S32 VGS_DrvCommConvertTaskInfo(VX_U32 u32Word, const VgsTaskNode *pstTask, VgsDrvTask *pstDrvTask)
{
    VgsHalHwInfo *hw = &pstDrvTask->stHwInfo;
    const VIDEO_FRAME_S *in = &pstTask->stTask.stImgIn.stVFrame;
    const VIDEO_FRAME_S *out = &pstTask->stTask.stImgOut.stVFrame;
    const VgsTaskOpt *o = &pstTask->stOpt;
    VX_U32 k;

    (void)u32Word;
    /* Everything a task type does not set stays 0 after this clear. */
    osal_memset(hw, 0, sizeof(*hw));
    hw->pstCurPic = in;
    hw->pstOutPic = out;
    for (k = 0; k < 3u; k++) {
        hw->au32InPhyAddr[k] = in->u32PhyAddr[k];
        hw->au32InHeaderAddr[k] = in->u32HeaderPhyAddr[k];
    }
    hw->au32InHeaderStride[0] = in->u32HeaderStride[0];
    hw->au32InHeaderStride[1] = in->u32HeaderStride[1];
    /* Sizes are rounded down to even: 1921 x 1081 becomes 1920 x 1080. */
    hw->u32ProcWidth = hw->u32SclInWidth = in->u32Width & ~1u;
    hw->u32ProcHeight = hw->u32SclInHeight = in->u32Height & ~1u;
    hw->u32OutWidth = out->u32Width;
    hw->u32OutHeight = out->u32Height;
    pstDrvTask->enTaskType = pstTask->enTaskType;
    pstDrvTask->u32Engine = 0;
    switch (pstTask->enTaskType) {
        case VGS_TASK_TYPE_ONLINE:
            VgsConvOnline(pstTask, hw);
            break;
        case VGS_TASK_TYPE_OSD:
            (void)VGS_DRV_ConvertOsdInfo(&o->stOsdOpt, hw);
            break;
        case VGS_TASK_TYPE_COVER:
            /* Only a non-solid quadrilateral cover takes the hollow path; rectangles and solid
               quadrilaterals take the solid path. */
            if (o->stCoverOpt.enCoverType == 1u && !o->stCoverOpt.stQuadRangle.bSolid) {
                (void)VGS_DRV_ConvertHollowCoverInfo(&o->stCoverOpt, hw);
            } else {
                (void)VGS_DRV_ConvertSolidCoverInfo(&o->stCoverOpt, hw);
            }
            break;
        case VGS_TASK_TYPE_BYPASS:
        /* These types run with the defaults set above. */
        case VGS_TASK_TYPE_NOPRODUCER:
        case VGS_TASK_TYPE_QUICKCOPY:
            break;
        case VGS_TASK_TYPE_ROTATE:
        case VGS_TASK_TYPE_ROTATE_90_1:
        case VGS_TASK_TYPE_ROTATE_90_2:
            hw->bRotate = 1;
            /* Only ROTATE_90_1 marks the first rotation; the other two rotate types leave it
               clear. */
            hw->bFirstRotate = pstTask->enTaskType == VGS_TASK_TYPE_ROTATE_90_1;
            VgsConvRotate(o->stRotateOpt.enRotateAngle, hw);
            break;
        case VGS_TASK_TYPE_LUMASTAT:
            VgsConvLuma(&o->stLumaOpt, hw);
            break;
        case VGS_TASK_TYPE_LINE:
            (void)VGS_DRV_ConvertLineInfo(&o->stLineOpt, hw);
            break;
        default:
            /* An unknown type is reported, and the call still returns 0 with the defaults in
               place. */
            VGS_CONV_INVARIANT(0, "0");
            break;
    }
    return 0;
}
