/* The engine's clock, reset and interrupt line, and the coefficient table
 * address: the system module switches clock and reset, the OS layer the line. */
#include "vgs.h"
#include "vgs_drv_comm.h"
#include "vgs_drv_node.h"
#include "vgs_hal.h"
#include "vx_osal_platform.h"
#include "vx_peer_vgs.h"

/* Value written to the bus outstanding register each time reset is released. */
#define VGS_OUTSTANDING 0x03006411u

/* Starts at 1, so the engine counts as held in reset until VGS_DRV_AbolishReset clears it;
   VGS_DRV_Reset sets it again. */
VX_U32 g_bVgsReset = 1;

/* Sends a clock or reset command for device s32Dev, channel 0, through the system module's
   exported driver-control slot. If the module or the slot is missing, the command is dropped
   without notice, and the slot's result is ignored. */
static VX_VOID VgsDrvCtrl(VX_S32 s32Dev, VX_U32 u32Cmd, VX_U32 u32Value)
{
    const VX_EXPORT_FN *pSys = CMPI_GetModuleFuncById(VX_ID_SYS);
    VX_MPP_CHN_S stChn;

    stChn.enModId = VX_ID_VGS_MOD;
    stChn.s32DevId = s32Dev;
    stChn.s32ChnId = 0;
    if (pSys != VX_NULL && pSys[SYS_SLOT_DRV_CTRL] != VX_NULL) {
        (void)((FN_SYS_DrvCtrl)pSys[SYS_SLOT_DRV_CTRL])(&stChn, u32Cmd, &u32Value);
    }
}

VX_S32 VGS_DRV_ClkEnable(VX_S32 s32Dev)
{
    VgsDrvCtrl(s32Dev, SYS_DRV_CTRL_CLOCK, 1);
    return 0;
}

VX_S32 VGS_DRV_ClkDisable(VX_S32 s32Dev)
{
    VgsDrvCtrl(s32Dev, SYS_DRV_CTRL_CLOCK, 0);
    return 0;
}

VX_S32 VGS_DRV_Reset(VX_VOID)
{
    (void)VGS_DRV_ClkDisable(0);
    /* The clock is switched off before reset is asserted, and only device 0 is handled. */
    VgsDrvCtrl(0, SYS_DRV_CTRL_RESET, 1);
    g_bVgsReset = 1;
    return 0;
}

VX_S32 VGS_DRV_AbolishReset(VX_VOID)
{
    /* Reset is asserted and then released, so the engine starts from a fresh reset even if
       VGS_DRV_Reset was never called. The clock is enabled and the outstanding value written only
       after that. */
    VgsDrvCtrl(0, SYS_DRV_CTRL_RESET, 1);
    VgsDrvCtrl(0, SYS_DRV_CTRL_RESET, 0);
    (void)VGS_DRV_ClkEnable(0);
    VGS_HAL_SetOutstanding(0, VGS_OUTSTANDING);
    g_bVgsReset = 0;
    return 0;
}

VX_S32 VGS_DRV_RequestIrq(VGS_IRQ_HANDLER pfnHandler)
{
    /* The handler pointer also serves as the dev id passed to osal_request_irq. */
    if (osal_request_irq(vgs_irq, pfnHandler, VX_NULL, "VGS0", (VX_VOID *)pfnHandler) != 0) {
        VGS_TRACE(0, "VGS0 failed request irq\n");
        return -1;
    }
    return 0;
}

VX_S32 VGS_DRV_FreetIrq(VX_VOID)
{
    osal_free_irq(vgs_irq, (VX_VOID *)VGS_DrvCommIrqProc);
    return 0;
}

/* Asks the system module to write the coefficient table's physical address into *pu32PhyAddr, and
   panics when the slot is missing. Both paths return 0. */
VX_S32 VGS_DrvGetDciCoef(VX_U32 *pu32PhyAddr)
{
    const VX_EXPORT_FN *pSys = CMPI_GetModuleFuncById(VX_ID_SYS);
    VX_BOOL bSlot = (pSys != VX_NULL && pSys[SYS_SLOT_GET_DCI_COEF] != VX_NULL) ? VX_TRUE : VX_FALSE;

    if (!bSlot) {
        osal_panic("%s", __FILE__, __func__, __LINE__, "VX_NULL != CKFN_SYS_GetDciCoef()");
        return 0;
    }
    (void)((FN_SYS_GetDciCoef)pSys[SYS_SLOT_GET_DCI_COEF])(VX_ID_VGS_MOD, pu32PhyAddr);
    return 0;
}
