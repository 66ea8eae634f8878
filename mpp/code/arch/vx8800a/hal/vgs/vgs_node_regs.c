/* The node register image: the scaler set-up that feeds it and the fixed
 * defaults every image of the pool carries. */
#include "vgs.h"
#include "vgs_drv_node.h"
#include "vgs_hal_info.h"
#include "vgs_node_field.h"
#include "vx_peer_vgs.h"

#define VGS_SCL_MOD_ID 7u

VX_U32 GenSclCfg(VX_U32 u32InW, VX_U32 u32InH, VX_U32 u32InCW, VX_U32 u32InCH, VX_U32 u32OutW, VX_U32 u32OutH,
                 VX_U32 u32OutCW, VX_U32 u32OutCH, VgsSclCfg *pstSclCfg, VX_U32 u32Mode)
{
    const VX_EXPORT_FN *pSys = CMPI_GetModuleFuncById(VX_ID_SYS);
    /* Both widths are taken as halves, for luma and chroma alike; a half
     * width of 4096 or more no longer fits 32 bits once shifted. */
    VX_U32 u32HL = (VX_U32)(((VX_U64)(u32InW / 2u) << 20) / (u32OutW / 2u));
    VX_U32 u32VL = (u32InH << 12) / u32OutH;
    VX_U32 u32VC = (u32InCH << 12) / u32OutCH;
    VX_U32 au32Inv[4];
    VX_U32 u32Ret = 0;

    (void)u32InCW;
    (void)u32OutCW;
    au32Inv[0] = (VX_U32)(((VX_U64)(u32OutW / 2u) << 20) / (u32InW / 2u));
    au32Inv[1] = (u32OutH << 12) / u32InH;
    au32Inv[2] = au32Inv[0];
    au32Inv[3] = (u32OutCH << 12) / u32InCH;
    if (pSys != VX_NULL && pSys[SYS_SLOT_GET_SCL_COEF] != VX_NULL) {
        u32Ret = (VX_U32)((FN_SYS_GetSclCoef)pSys[SYS_SLOT_GET_SCL_COEF])(VGS_SCL_MOD_ID, u32Mode, au32Inv,
                                                                         pstSclCfg);
    }
    pstSclCfg->au32Words9[0] = u32VL;
    pstSclCfg->u32HLumaStep = u32HL;
    pstSclCfg->u32HLumaStep2 = u32HL;
    pstSclCfg->au32Words9[1] = u32HL;
    pstSclCfg->au32Words9[2] = u32VC;
    return u32Ret;
}

VX_VOID VGS_DrvInitDefaultRegs(VX_VOID *pImage)
{
    /* Sharpen block. */
    VgsField(pImage, 0x364, 0, 8, 0xED);
    VgsField(pImage, 0x364, 8, 8, 0xF8);
    VgsField(pImage, 0x364, 16, 16, 0xFFFE);
    VgsField(pImage, 0x368, 0, 10, 25);
    VgsField(pImage, 0x368, 10, 10, 25);
    VgsField(pImage, 0x368, 20, 12, 2);
    VgsField(pImage, 0x36C, 0, 16, 10);
    VgsField(pImage, 0x36C, 16, 16, 20);
    VgsField(pImage, 0x370, 0, 8, 0x80);
    VgsField(pImage, 0x370, 8, 8, 0x80);
    VgsField(pImage, 0x370, 16, 8, 0x80);
    VgsField(pImage, 0x378, 0, 8, 0xEB);
    VgsField(pImage, 0x378, 8, 8, 0xEB);
    VgsField(pImage, 0x378, 16, 8, 0xF5);
    VgsField(pImage, 0x37C, 0, 10, 0);
    VgsField(pImage, 0x37C, 10, 10, 0);
    VgsField(pImage, 0x37C, 20, 12, 0);
    /* RGB to YCbCr matrix of the overlay: offsets, then 15-bit coefficients
     * with 10 fractional bits. */
    VgsField(pImage, 0x400, 0, 9, 0);
    VgsField(pImage, 0x400, 9, 9, 0);
    VgsField(pImage, 0x400, 18, 9, 0);
    VgsField(pImage, 0x400, 27, 1, 1);
    VgsField(pImage, 0x404, 0, 9, 128);
    VgsField(pImage, 0x404, 9, 9, 128);
    VgsField(pImage, 0x404, 18, 9, 0);
    VgsField(pImage, 0x408, 0, 15, 306);
    VgsField(pImage, 0x408, 16, 15, 601);
    VgsField(pImage, 0x40C, 0, 15, 116);
    VgsField(pImage, 0x40C, 16, 15, (VX_U32)-176);
    VgsField(pImage, 0x410, 0, 15, (VX_U32)-347);
    VgsField(pImage, 0x410, 16, 15, 523);
    VgsField(pImage, 0x414, 0, 15, 523);
    VgsField(pImage, 0x414, 16, 15, (VX_U32)-438);
    VgsField(pImage, 0x418, 0, 15, (VX_U32)-84);
}
