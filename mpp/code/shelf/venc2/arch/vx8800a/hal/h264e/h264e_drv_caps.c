/* What this encode engine can do, the checks of two module parameters, the engine
 * presence test and the defaults a new channel takes from the chip layer. */
#include "h264e_drv.h"
#include "h264e.h"

VX_S32 H264E_DRV_Init(VX_VOID)
{
    /* The encoder init fails when the VEDU module's function table cannot be found. */
    if (CMPI_GetModuleFuncById(VX_ID_VEDU) == VX_NULL) {
        VX_LOG(3, VX_ID_H264E, "func:%s line:%d vedu can not load so that h264e can not load\n", __FUNCTION__,
               __LINE__);
        return VX_FAILURE;
    }
    return VX_SUCCESS;
}

VX_VOID H264E_DRV_Exit(VX_VOID)
{
}

VX_S32 H264E_DRV_CheckQpHstgrmEn(VX_U32 bEnable)
{
    /* Only 0 is accepted. */
    if (bEnable != 0) {
        VX_LOG(3, VX_ID_H264E, "mod param bQpHistEn %d should be VX_FALSE!\n", bEnable);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

VX_S32 H264E_DRV_CheckVBSource(VX_U32 u32Source)
{
    /* Only 1 or 2 is accepted. */
    if (u32Source != 1 && u32Source != 2) {
        VX_LOG(3, VX_ID_H264E, "ModuleParam: H264eVBSource(%d) is illegal,should be [1, 2]!\n", u32Source);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

VX_BOOL H264E_DRV_CheckProfile(VX_U32 u32Profile)
{
    /* Profiles 0 to 3 are accepted. */
    return u32Profile <= 3 ? VX_TRUE : VX_FALSE;
}

VX_BOOL H264E_DRV_CheckBFrmNum(VX_U32 u32Num)
{
    /* Counts 1 to 3 are accepted. */
    return (u32Num >= 1 && u32Num <= 3) ? VX_TRUE : VX_FALSE;
}

/* Fixed answer: B frames are not supported, and neither is low-delay B below. */
VX_BOOL H264E_DRV_BFrameSupport(VX_VOID)
{
    return VX_FALSE;
}

VX_BOOL H264E_DRV_LowDelayBSupport(VX_VOID)
{
    return VX_FALSE;
}

VX_BOOL H264E_DRV_TopIpixBufNeed(VX_VOID)
{
    return VX_FALSE;
}

/* Fixed answers: node addresses are needed, reference compression is supported. */
VX_BOOL H264E_DRV_NodeAddrNeed(VX_VOID)
{
    return VX_TRUE;
}

VX_BOOL H264E_DRV_RefRcnCompressSupport(VX_VOID)
{
    return VX_TRUE;
}

VX_BOOL H264E_DRV_CheckIpcm(VX_U32 bIpcm)
{
    return bIpcm <= 1 ? VX_TRUE : VX_FALSE;
}

/* New channels start with the IPCM flag set. */
VX_VOID H264E_DRV_InitIpcm(VX_U32 *pbIpcm)
{
    *pbIpcm = 1;
}

VX_BOOL H264E_DRV_CheckSse(VX_VOID)
{
    return VX_TRUE;
}

/* Every width and height passes. */
VX_S32 H264E_DRV_CheckChnAttr(VX_U32 u32Width, VX_U32 u32Height)
{
    (void)u32Width;
    (void)u32Height;
    return VX_SUCCESS;
}

VX_BOOL H264E_DRV_CheckMeSize(VX_VOID)
{
    return VX_TRUE;
}

VX_U32 H264E_DRV_GetTmvSize(VX_U32 u32Width, VX_U32 u32Height)
{
    (void)u32Width;
    (void)u32Height;
    /* The answer is 0 whatever the size. */
    return 0;
}

VX_U32 H264E_DRV_GetPmeSize(VX_U32 u32Width, VX_U32 u32Height)
{
    /* Example: 1920x1080 gives 30 column blocks of 64 times 68 rows of 16, times 64 = 130560. */
    return ((u32Width + 63) / 64) * ((u32Height + 15) / 16) * 64;
}

VX_U32 H264E_DRV_GetPmeInfoSize(VX_U32 u32Width, VX_U32 u32Height)
{
    /* The width is first passed through H264E_ALIGN_UP with 2048. */
    return H264E_ALIGN_UP(u32Width, 2048) / 16 * ((u32Height + 15) / 16) / 8;
}

VX_VOID H264E_DRV_InitLowerPower(H264eLowPowerCfg *pstCfg)
{
    static const struct {
        VX_U8 u8Word;
        VX_U16 u16Value;
    } astFixed[] = {
        {1, 20},   {13, 20},  {2, 50},   {14, 50},  {3, 150},  {15, 150}, {4, 8},    {5, 8},    {8, 8},
        {9, 8},    {16, 8},   {17, 8},   {20, 8},   {21, 8},   {26, 8},   {29, 8},   {6, 16},   {10, 16},
        {18, 16},  {22, 16},  {36, 16},  {45, 16},  {46, 16},  {7, 24},   {11, 24},  {19, 24},  {23, 24},
        {25, 4},   {28, 4},   {32, 4},   {27, 12},  {30, 12},  {31, 6},   {33, 2},   {35, 10},  {39, 160},
        {40, 192}, {41, 256}, {69, 256}, {42, 1024}, {44, 100}, {56, 0},
    };
    VX_U32 i;
    VX_U32 *w = pstCfg->au32Word;

    /* Four words follow the H264ePowerSaveEn switch and three follow g_bVeduPowerSaveEn. No table
       index repeats these seven, so the order of the two steps does not matter. */
    w[0] = w[12] = w[37] = w[43] = H264ePowerSaveEn;
    w[24] = w[34] = w[50] = g_bVeduPowerSaveEn;
    /* Words named in neither the switches nor the table keep whatever they held before. */
    for (i = 0; i < sizeof(astFixed) / sizeof(astFixed[0]); i++) {
        w[astFixed[i].u8Word] = astFixed[i].u16Value;
    }
}

VX_VOID H264E_DRV_InitVuiCfg(H264eVuiCfg *pstVui)
{
    /* Aspect ratio and timing are not signalled. Video signal type and colour description are
       signalled with video_format 5 (unspecified in H.264) and primaries, transfer and matrix all
       1 (BT.709). */
    pstVui->aspect_ratio_info_present_flag = 0;
    pstVui->aspect_ratio_idc = 1;
    pstVui->overscan_info_present_flag = 0;
    pstVui->overscan_appropriate_flag = 0;
    pstVui->sar_width = 1;
    pstVui->sar_height = 1;
    pstVui->timing_info_present_flag = 0;
    pstVui->fixed_frame_rate_flag = 1;
    pstVui->num_units_in_tick = 1;
    pstVui->time_scale = 60;
    pstVui->video_signal_type_present_flag = 1;
    pstVui->video_format = 5;
    pstVui->video_full_range_flag = 1;
    pstVui->colour_description_present_flag = 1;
    pstVui->colour_primaries = 1;
    pstVui->transfer_characteristics = 1;
    pstVui->matrix_coefficients = 1;
    pstVui->bitstream_restriction_flag = 0;
}
