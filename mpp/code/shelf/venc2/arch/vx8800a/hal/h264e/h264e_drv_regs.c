/* The engine's register image, its read-back and the channel's configuration
 * block: initial contents and the low-power area. */
#include "h264e.h"
#include "h264e_drv.h"
#include "h264e_drv_field.h"

#define H264E_IS_IDR(kind) ((kind) == H264E_PIC_IDR || (kind) == H264E_PIC_IDR5)

/* Copied once into the block at 0x500 (row 0) and 0x5A0 (row 1). The first row stops at 4095, the
   largest 12-bit value. */
static const VX_U32 g_au32Lambda[2][40] = {
    {1,   1,   1,   2,   2,   3,   3,    4,    5,    7,    9,    11,   14,   17,   22,   27,   34,   43,   54,   69,
     86,  109, 137, 173, 218, 274, 345,  435,  548,  691,  870,  1097, 1382, 1741, 2193, 2763, 3482, 4095, 4095, 4095},
    {1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  6,  6,  7,  8,  9,
     10, 11, 13, 14, 16, 18, 20, 23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91},
};

/* pu32RegCfg[0] is the channel number and pFwWord is not used. Without a context it returns
   success and leaves the register image untouched. The other slots read here are filled by the
   frame configuration. */
VX_S32 H264E_DRV_WriteRegs(VX_VOID *pRegs, VX_U32 *pu32RegCfg, VX_VOID *pFwWord)
{
    VX_U8 *r = (VX_U8 *)pRegs;
    const H264eChnCtx *c = H264E_CTX(pu32RegCfg[0]);
    const VX_U32 *L;
    VX_U32 idr, cavlc, lt = 0;

    (void)pFwWord;
    if (c == VX_NULL) {
        return VX_SUCCESS;
    }
    L = c->stLowPower.au32Word;
    idr = H264E_IS_IDR(c->u32PicType) ? 1u : 0u;
    /* An IDR checks slot 1 and other pictures check slot 2. A zero entropy mode sets the CAVLC
       bit. */
    cavlc = (idr ? pu32RegCfg[1] : pu32RegCfg[2]) == 0 ? 1u : 0u;
    /* The long-term bit is set when either reorder reference is long-term, and never on IDR. */
    if (!idr) {
        if (c->pReorderRef[0] != VX_NULL && c->pReorderRef[0]->u32Ref == H264E_REF_LONG) {
            lt = 1;
        } else if (c->pReorderRef[1] != VX_NULL && c->pReorderRef[1]->u32Ref == H264E_REF_LONG) {
            lt = 1;
        }
    }

    H264E_W32(r, 0x004, 0x4800000Bu);
    H264E_F32(r, 0x014, 0, 0, 0);
    H264E_F32(r, 0x014, 2, 1, 3);
    H264E_F32(r, 0x014, 4, 3, 1);
    H264E_F32(r, 0x014, 5, 5, 0);
    H264E_F32(r, 0x014, 8, 6, 7);
    H264E_F32(r, 0x014, 9, 9, 0);
    H264E_F32(r, 0x014, 11, 10, idr ? 0 : 1);
    H264E_F32(r, 0x014, 12, 12, cavlc);
    H264E_F32(r, 0x014, 13, 13, lt);
    /* This bit tells the engine whether reference 1 exists, which is why its block fields may go
       stale. */
    H264E_F32(r, 0x014, 14, 14, (!idr && c->pReorderRef[1] != VX_NULL) ? 1 : 0);
    H264E_F32(r, 0x014, 15, 15, 1);
    H264E_F32(r, 0x014, 16, 16, idr);
    H264E_F32(r, 0x014, 17, 17, pu32RegCfg[32]);
    H264E_F32(r, 0x014, 19, 18, pu32RegCfg[4]);
    H264E_F32(r, 0x014, 23, 20, 0);
    H264E_F32(r, 0x014, 24, 24, 1);
    H264E_F32(r, 0x014, 27, 25, 0);
    H264E_F32(r, 0x014, 29, 28, 2);
    H264E_F32(r, 0x014, 30, 30, 0);
    /* Slot 5 holds the chroma QP offset, which fills both 5-bit fields. */
    H264E_F32(r, 0x020, 4, 0, pu32RegCfg[5]);
    H264E_F32(r, 0x020, 9, 5, pu32RegCfg[5]);
    H264E_F32(r, 0x020, 18, 18, 0);
    H264E_F32(r, 0x030, 0, 0, L[50]);
    H264E_F32(r, 0x030, 1, 1, L[34]);
    H264E_F32(r, 0x030, 2, 2, L[24]);
    H264E_F32(r, 0x030, 3, 3, L[56]);
    H264E_F32(r, 0x030, 20, 19, 1);
    H264E_F32(r, 0x030, 23, 23, 0);
    H264E_W32(r, 0x03C, 0xFFFFFFFFu);
    H264E_F32(r, 0x160, 0, 0, 1);
    H264E_F32(r, 0x160, 4, 1, 0);
    /* The engine gets the configuration block's physical address here. */
    H264E_W32(r, 0x188, c->u32NodePhyAddr);
    H264E_F32(r, 0x1B8, 4, 2, 0);
    H264E_F32(r, 0x1B8, 8, 8, 0);
    H264E_F32(r, 0x1B8, 15, 13, 7);
    H264E_F32(r, 0x1B8, 16, 16, 0);
    H264E_F32(r, 0x1B8, 18, 18, 0);
    H264E_F32(r, 0xC28, 3, 0, 2);
    return VX_SUCCESS;
}

static VX_U32 H264eDrvBits(const VX_U8 *rb, VX_U32 off, VX_U32 hi, VX_U32 lo)
{
    /* Works only for fields narrower than 32 bits, since shifting 1u by 32 is undefined. Every
       field read here is at most 17 bits wide. */
    return (H264eDrvRd(rb, off, 4) >> lo) & ((1u << (hi - lo + 1)) - 1u);
}

/* Fills record slots 0..3, 6 and 9..12, and leaves the others as they were. Slot 2 is 1 when bits
   1..0 of 0x4AC are zero. Otherwise an error is logged but success is still returned. */
VX_S32 H264E_DRV_ReadRegs(const VX_VOID *pReadBack, VX_U32 *pu32Record)
{
    const VX_U8 *rb = (const VX_U8 *)pReadBack;

    pu32Record[0] = H264eDrvBits(rb, 0x000, 0, 0);
    pu32Record[1] = H264eDrvBits(rb, 0x000, 1, 1);
    pu32Record[2] = H264eDrvBits(rb, 0x4AC, 1, 0) == 0 ? 1u : 0u;
    pu32Record[3] = H264eDrvRd(rb, 0x044, 4);
    pu32Record[6] = H264eDrvBits(rb, 0x1634, 16, 2);
    pu32Record[9] = H264eDrvBits(rb, 0x1610, 18, 2);
    pu32Record[10] = H264eDrvBits(rb, 0x1624, 16, 2);
    pu32Record[11] = H264eDrvBits(rb, 0x1628, 18, 2);
    pu32Record[12] = H264eDrvBits(rb, 0x1608, 18, 2);
    if (pu32Record[2] == 0) {
        H264E_ERR("vedu decompress the image err! \n");
    }
    return VX_SUCCESS;
}

VX_VOID H264E_DRV_InitRegConfigParam(VX_S32 s32Chn)
{
    H264eChnCtx *c = H264E_CTX(s32Chn);
    VX_U8 *b;
    VX_U32 i, k;

    if (c == VX_NULL || c->pNodeVirAddr == VX_NULL) {
        return;
    }
    b = (VX_U8 *)c->pNodeVirAddr;
    /* The 0x900 bytes cleared here cover every offset this driver writes, up to 0x84F. */
    osal_memset(b, 0, 0x900);
    H264E_W32(b, 0x7E0, 0x00808080u);
    H264E_W32(b, 0x7E4, 0x00008080u);
    H264E_W32(b, 0x7E8, 0x00020080u);
    H264E_W32(b, 0x810, 0x0000007Fu);
    H264E_W32(b, 0x81C, 0x00000246u);
    H264E_W32(b, 0x820, 0x000001FFu);
    H264E_W32(b, 0x824, 0x05050F0Fu);
    b[0x828] = 0;
    b[0x829] = 4;
    b[0x82A] = 60;
    H264E_W32(b, 0x830, 0x87A0647Fu);
    H264E_W32(b, 0x834, 0);
    H264E_W32(b, 0x838, 0x02FF02FFu);
    H264E_W32(b, 0x83C, 0x00000030u);
    H264E_W32(b, 0x848, 0x00001026u);
    H264E_W32(b, 0x84C, 0);
    if (c->pstCB != VX_NULL) {
        /* The control block's physical address is the buffer's physical base plus its virtual
           offset in the buffer. For example, a base of 0x80000000 with the block 0x100 bytes in
           gives 0x80000100. */
        VX_U32 u32CbPhy = c->u32BufPhyAddr + (VX_U32)((VX_U8 *)c->pstCB - c->pu8BufVirAddr);
        H264E_W32(b, 0x038, c->u32BufPhyAddr);
        H264E_W32(b, 0x03C, u32CbPhy + (VX_U32)offsetof(VALG_CB, u32WrHead));
        H264E_W32(b, 0x040, u32CbPhy + (VX_U32)offsetof(VALG_CB, u32RdTail));
        H264E_W32(b, 0x044, c->u32BufLen);
    }
    /* Each row is 40 words, 160 bytes, so row 0 fills 0x500..0x59F and row 1 fills 0x5A0..0x63F. */
    for (k = 0; k < 2; k++) {
        for (i = 0; i < 40; i++) {
            H264E_W32(b, 0x500 + 160 * k + 4 * i, g_au32Lambda[k][i]);
        }
    }
    vxl_mmb_flush_dcache_byaddr(b, c->u32NodePhyAddr, H264E_CFG_BLOCK_LEN);
}

VX_VOID H264E_DRV_UpdateLowerPowerCfg(VX_S32 s32Chn)
{
    H264eChnCtx *c = H264E_CTX(s32Chn);
    const VX_U32 *L;
    VX_U8 *b;
    VX_U32 i;

    /* Changes wait for the next frame configuration. The flag is cleared only after the write and
       flush. */
    if (c == VX_NULL || c->pNodeVirAddr == VX_NULL || c->bLowPowerChanged != 1) {
        return;
    }
    b = (VX_U8 *)c->pNodeVirAddr;
    L = c->stLowPower.au32Word;
    H264E_F8(b, 0x800, 0, 0, L[0]);
    H264eDrvWr(b, 0x804, 2, L[1]);
    H264eDrvWr(b, 0x808, 2, L[2]);
    H264eDrvWr(b, 0x80C, 2, L[3]);
    for (i = 0; i < 4; i++) {
        H264E_F16(b, 0x850 + 4 * i, 9, 0, L[4 + i]);
        H264E_F16(b, 0x852 + 4 * i, 8, 0, L[8 + i]);
    }
    H264E_F32(b, 0x814, 8, 0, L[25]);
    H264E_F32(b, 0x814, 17, 9, L[26]);
    H264E_F16(b, 0x816, 10, 2, L[27]);
    b[0x818] = (VX_U8)L[28];
    b[0x819] = (VX_U8)L[29];
    b[0x81A] = (VX_U8)L[30];
    H264E_F8(b, 0x81C, 3, 0, L[31]);
    H264E_F8(b, 0x81C, 7, 4, L[32]);
    H264E_F8(b, 0x81D, 3, 0, L[33]);
    H264E_F16(b, 0x22C, 5, 0, L[35]);
    H264E_F16(b, 0x22C, 11, 6, L[36]);
    H264E_F8(b, 0x214, 0, 0, L[37]);
    H264E_F8(b, 0x214, 1, 1, L[43]);
    b[0x220] = (VX_U8)L[41];
    H264eDrvWr(b, 0x838, 2, L[42]);
    b[0x222] = (VX_U8)L[40];
    b[0x223] = (VX_U8)L[39];
    H264eDrvWr(b, 0x21A, 2, L[44]);
    b[0x21E] = (VX_U8)L[46];
    b[0x21F] = (VX_U8)L[45];
    H264eDrvWr(b, 0x218, 2, L[69]);
    vxl_mmb_flush_dcache_byaddr(b, c->u32NodePhyAddr, H264E_CFG_BLOCK_LEN);
    c->bLowPowerChanged = 0;
}
