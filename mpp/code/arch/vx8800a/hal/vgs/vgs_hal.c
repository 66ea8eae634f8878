/* Register access of the 2-D engine: the window, the chain words of a node
 * image, the start of a node list, interrupt status, clear and node id, the bus
 * outstanding setting and the register dump. */
#include "vgs.h"
#include "vgs_hal.h"
#include "vgs_hal_reg.h"
#include "vx_osal_platform.h"

VX_VOID *pVgsCrgReg[2];

static volatile VX_VOID *VgsWindow(VX_U32 u32VgsId)
{
    /* The driver layer opens the window before any engine operation. */
    VGS_ASSERT_PANIC(u32VgsId < 2 && pVgsReg[u32VgsId] != VX_NULL);
    return pVgsReg[u32VgsId];
}

static VX_VOID VgsNodeWord(VX_VOID *pImage, VX_U32 u32Off, VX_U32 u32Value)
{
    ((VX_U32 *)pImage)[u32Off / 4u] = u32Value;
}

VX_S32 VGS_HAL_Open(VX_VOID)
{
    if (pVgsReg[0] != VX_NULL) {
        return 0;
    }
    pVgsReg[0] = osal_ioaddress(VGS_REG_PHYS_BASE);
    return pVgsReg[0] != VX_NULL ? 0 : -1;
}

VX_S32 VGS_HAL_Close(VX_VOID)
{
    return 0;
}

VX_S32 VGS_HAL_Restore(VX_VOID)
{
    pVgsCrgReg[0] = osal_ioaddress(VGS_CRG_PHYS);
    return pVgsCrgReg[0] != VX_NULL ? 0 : -1;
}

VX_VOID VGS_HAL_SetNodeID(VX_VOID *pImage, VX_U32 u32Id)
{
    VgsNodeWord(pImage, VGS_REG_NODE_ID, u32Id);
}

VX_VOID VGS_HAL_SetMask(VX_VOID *pImage, VX_U32 u32Mask)
{
    VgsNodeWord(pImage, VGS_REG_NODE_MASK, u32Mask);
}

VX_VOID VGS_HAL_SetNext(VX_VOID *pImage, VX_U32 u32NextPhyAddr)
{
    VgsNodeWord(pImage, VGS_REG_PNEXT, u32NextPhyAddr);
}

VX_S32 VGS_HAL_Start(VX_U32 u32VgsId, VX_U32 u32FirstPhyAddr, VX_U32 u32Flag, VX_U32 *pu32Retry)
{
    volatile VX_VOID *pReg = VgsWindow(u32VgsId);
    VX_U32 i;

    for (i = 0; i < VGS_START_TRIES; ++i) {
        VX_U32 u32Read;
        VGS_HAL_WriteReg(pReg, VGS_REG_PNEXT, u32FirstPhyAddr);
        u32Read = VGS_HAL_ReadReg(pReg, VGS_REG_PNEXT);
        if (u32Read == u32FirstPhyAddr) {
            VGS_HAL_WriteReg(pReg, VGS_REG_START, u32Flag ? 3u : 1u);
            return 1;
        }
        osal_printk(" vgs:%d pVgs->VPSS_PNEXT:%#x u32NextPhyAddr:%#x\n", u32VgsId, u32Read, u32FirstPhyAddr);
        ++*pu32Retry;
        osal_isb();
        osal_dsb();
        osal_dmb();
    }
    /* Starting on an address the engine did not take would run whatever list
     * the register holds: the caller fails the batch instead. */
    return 0;
}

VX_VOID VGS_HAL_GetIntStatus(VX_U32 u32VgsId, VX_U32 *pu32Status)
{
    *pu32Status = VGS_HAL_ReadReg(VgsWindow(u32VgsId), VGS_REG_INT_STATUS);
}

VX_VOID VGS_HAL_ClrInt(VX_U32 u32VgsId)
{
    VGS_HAL_WriteReg(VgsWindow(u32VgsId), VGS_REG_INT_CLEAR, 0xFFFFFFFFu);
}

VX_VOID VGS_HAL_GetNodeID(VX_U32 u32VgsId, VX_U32 *pu32Id)
{
    *pu32Id = VGS_HAL_ReadReg(VgsWindow(u32VgsId), VGS_REG_NODE_ID);
}

VX_VOID VGS_HAL_SetOutstanding(VX_U32 u32VgsId, VX_U32 u32Value)
{
    VGS_HAL_WriteReg(VgsWindow(u32VgsId), VGS_REG_OUTSTANDING, u32Value);
}

VX_VOID VGS_HAL_PrintRegStatus(VX_U32 u32VgsId)
{
    volatile VX_VOID *pReg = VgsWindow(u32VgsId);
    VX_U32 u32Off;

    osal_printk("\n================vgs %d debug info============= \n", u32VgsId);
    osal_printk("===debug info from 0x0000-0x0340===\n");
    for (u32Off = 0; u32Off <= VGS_REG_DUMP_END; u32Off += 16u) {
        osal_printk("%04x :  %08x  %08x  %08x  %08x\n", u32Off, VGS_HAL_ReadReg(pReg, u32Off),
                    VGS_HAL_ReadReg(pReg, u32Off + 4u), VGS_HAL_ReadReg(pReg, u32Off + 8u),
                    VGS_HAL_ReadReg(pReg, u32Off + 12u));
    }
    osal_printk("\n\n");
}
