/* Channel lifecycle: creation with its stream ring, context and reconstruction
 * pools, destruction, the two resets and the attribute operations. */
#include "h264e.h"
#include "h264e_drv.h"

#define H264E_STREAM_PAYLOAD_TYPE 96

const VX_CHAR *H264eGetZone(VX_S32 s32Chn)
{
    const VX_CHAR *pZone = VX_NULL; /* the default zone unless the system names one */
    VX_MPP_CHN_S stChn = {VX_ID_VENC, 0, s32Chn};
    if (H264E_PEER(VX_ID_SYS, SYS_SLOT_GET_MMZ_NAME, FN_SYS_GetMmzName)(&stChn, &pZone) != VX_SUCCESS) {
        osal_panic("ASSERT %s %s %d %s\n", __FILE__, __FUNCTION__, __LINE__, "SYS_GetMmzName");
        pZone = VX_NULL;
    }
    return pZone;
}

/* Checks a channel's creation attributes against fixed ranges, the driver and the GOP mode. It
   returns VX_ERR_H264E_ILLEGAL_PARAM at the first rule that fails and VX_SUCCESS only when every
   rule holds. No context is needed, so creation and the attribute check share it. */
VX_S32 H264eCheckChnAttr(const H264eChnAttr *a, VX_U32 enGopMode)
{
    H264eFrameSize stCur = {0}, stMax = {0};
    VX_U32 u32Min;

    /* Widths must lie in [256,4096] and heights in [128,4096], both for the maximum and the
       current size, and all four must be even. */
    if (a->u32MaxPicWidth < 256 || a->u32MaxPicWidth > 4096) {
        H264E_ERR("max picture width (%d) err! should in [%d,%d]!\n", a->u32MaxPicWidth, 256, 4096);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (a->u32PicWidth < 256 || a->u32PicWidth > 4096) {
        H264E_ERR("picture width (%d) err! should in [%d,%d]!\n", a->u32PicWidth, 256, 4096);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (a->u32MaxPicHeight < 128 || a->u32MaxPicHeight > 4096) {
        H264E_ERR("max picture height(%d) err! should in [%d,%d]!\n", a->u32MaxPicHeight, 128, 4096);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (a->u32PicHeight < 128 || a->u32PicHeight > 4096) {
        H264E_ERR("picture height(%d) err! should in [%d,%d]!\n", a->u32PicHeight, 128, 4096);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (a->u32MaxPicWidth % 2) {
        H264E_ERR("Max picture width(%d) err! should 2 aligned!\n", a->u32MaxPicWidth);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (a->u32MaxPicHeight % 2) {
        H264E_ERR("Max picture height(%d) err! should 2 aligned!\n", a->u32MaxPicHeight);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (a->u32PicWidth % 2) {
        H264E_ERR("Pic width(%d) err! should 2 aligned!\n", a->u32PicWidth);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (a->u32PicHeight % 2) {
        H264E_ERR("Pic height(%d) err! should 2 aligned!\n", a->u32PicHeight);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* After the range and parity rules, the driver may still reject a width and height pair. */
    if (H264E_DRV_CheckChnAttr(a->u32PicWidth, a->u32PicHeight) != VX_SUCCESS) {
        H264E_ERR("Pic height(%d) and width(%d) err!\n", a->u32PicHeight, a->u32PicWidth);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    stCur.u32Width = a->u32PicWidth;
    stCur.u32Height = a->u32PicHeight;
    stMax.u32Width = a->u32MaxPicWidth;
    stMax.u32Height = a->u32MaxPicHeight;
    /* Each call fills the struct's total size and returns it. The current picture's total frame
       size, computed for the same GOP mode, must not exceed that of the maximum picture, because
       reconstruction pools are sized from the maximum. */
    if (H264eGetFrameSize(enGopMode, &stCur) > H264eGetFrameSize(enGopMode, &stMax)) {
        H264E_ERR("u32TotalFrameSize:%u should be less than or equal to u32MaxTotalFrameSize %u!\n",
                  stCur.u32TotalSize, stMax.u32TotalSize);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* In mini-buffer mode the floor is a fixed 0x8000 bytes. Otherwise it is three quarters of the
       maximum luma area: 1920x1088 gives 1920*1088*3/4 = 1566720 bytes. Even 4096x4096*3 fits in
       32 bits before the division. */
    if (H264eMiniBufMode == 1) {
        if (a->u32BufSize < 0x8000) {
            H264E_ERR("buffer size(%d) err! should >= %d (H264eMiniBufMode =1)!\n", a->u32BufSize, 0x8000);
            return VX_ERR_H264E_ILLEGAL_PARAM;
        }
    } else {
        u32Min = a->u32MaxPicWidth * a->u32MaxPicHeight * 3 / 4;
        if (a->u32BufSize < u32Min) {
            H264E_ERR("buffer size(%d) err! should >= %d (which is 1/2 YUV420 size)!\n", a->u32BufSize, u32Min);
            return VX_ERR_H264E_ILLEGAL_PARAM;
        }
    }
    /* The multiple-of-64 rule is checked after the minimum, so an undersized odd value reports the
       minimum first. */
    if (a->u32BufSize % 64) {
        H264E_ERR("buffer size(%d) err! should be multi of 64! \n", a->u32BufSize);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* Profiles 0 to 3 are accepted. Later checks treat 0 as having no B frames and 3 as usable
       with NORMALP only. */
    if (a->u32Profile > 3) {
        H264E_ERR("h264e profile %d err! \n", a->u32Profile);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

/* Checks the GOP attributes against the channel attributes. B modes need driver support, a
   driver-approved B-frame count and a profile other than 0. Profile 3 is allowed only with
   NORMALP. */
VX_S32 H264eCheckChnGopAttr(const H264eChnAttr *a, const H264eGopAttr *g)
{
    if (g->enGopMode > H264E_GOPMODE_LOWDELAYB) {
        H264E_ERR("chn gop mode (%d) err! should in [%d,%d)!\n", g->enGopMode, 0, 5);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (g->enGopMode == H264E_GOPMODE_BMODE && !H264E_DRV_BFrameSupport()) {
        H264E_ERR("not support BFrame,enGopMode:%d is illegal param\n", g->enGopMode);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (g->enGopMode == H264E_GOPMODE_LOWDELAYB && !H264E_DRV_LowDelayBSupport()) {
        H264E_ERR("not support lowdelayB,enGopMode:%d is illegal param\n", g->enGopMode);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    /* BMODE and LOWDELAYB share the B-frame count and profile rules once each mode's own driver
       support check has passed. */
    if (g->enGopMode == H264E_GOPMODE_BMODE || g->enGopMode == H264E_GOPMODE_LOWDELAYB) {
        if (!H264E_DRV_CheckBFrmNum(g->u32BFrmNum)) {
            H264E_ERR("h264e B frame num %d err,should in[1,3]! \n", g->u32BFrmNum);
            return VX_ERR_H264E_ILLEGAL_PARAM;
        }
        if (a->u32Profile == 0) {
            H264E_ERR("profile:%d is not support B frame! \n", a->u32Profile);
            return VX_ERR_H264E_ILLEGAL_PARAM;
        }
    }
    if (a->u32Profile == 3 && g->enGopMode != H264E_GOPMODE_NORMALP) {
        H264E_ERR("Only NORMALP  support svc-t!!\n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

/* Destroys every pool slot that holds an id. A slot is reset to -1 only when its destroy succeeds,
   so a slot whose destroy failed keeps its id and a later call tries it again. */
static VX_VOID H264eDestroyPools(H264eChnCtx *pstCtx)
{
    VX_S32 i;
    for (i = 0; i < H264E_MAX_FRAMENUM; i++) {
        if (pstCtx->as32PoolId[i] != -1) {
            if (H264E_PEER(VX_ID_VB, VB_SLOT_DESTROY_POOL, FN_VB_DestroyPool)((VX_U32)pstCtx->as32PoolId[i]) ==
                VX_SUCCESS) {
                pstCtx->as32PoolId[i] = -1;
            }
        }
    }
}

/* One reconstruction pool of one block into pool slot s32Slot, named by s32NameIdx. */
VX_S32 H264eCreateRcnPool(H264eChnCtx *pstCtx, VX_S32 s32Chn, const VX_CHAR *pZone, VX_S32 s32NameIdx,
                          VX_S32 s32Slot)
{
    VX_CHAR aName[32];
    VX_U32 u32Pool = 0;
    /* The name is cut to fit 32 bytes. The channel and index make it, for example, h264e2_Rcn0Vb. */
    osal_snprintf(aName, sizeof(aName), "h264e%d_Rcn%dVb", s32Chn, s32NameIdx);
    /* Creates a pool of exactly one block of u32PoolBlkSize bytes. On failure the slot keeps its
       previous value. */
    if (H264E_PEER(VX_ID_VB, VB_SLOT_CREATE_POOL, FN_VB_CreatePool)(&u32Pool, 1, pstCtx->u32PoolBlkSize, pZone, aName,
                                                                     0) != VX_SUCCESS) {
        return VX_ERR_H264E_NOMEM;
    }
    pstCtx->as32PoolId[s32Slot] = (VX_S32)u32Pool;
    return VX_SUCCESS;
}

/* Creates s32Num+1 single-block pools, one more than the reference count: s32Num = 2 fills slots
   0, 1 and 2. On the first failure it returns at once, leaving earlier pools in their slots for
   H264eFreeChn to destroy. */
static VX_S32 H264eCreatePools(H264eChnCtx *pstCtx, VX_S32 s32Chn, VX_S32 s32Num)
{
    VX_S32 i;
    const VX_CHAR *pZone = H264eGetZone(s32Chn);

    for (i = 0; i <= s32Num; i++) {
        if (H264eCreateRcnPool(pstCtx, s32Chn, pZone, i, i) != VX_SUCCESS) {
            H264E_ERR("malloc  vb for RCN and REF failed!\n");
            return VX_ERR_H264E_NOMEM;
        }
    }
    /* The maximum reference size is recorded only when every pool was made. */
    pstCtx->stDpb.s32MaxRefSize = s32Num;
    return VX_SUCCESS;
}

/* Each user-data node is tied to its own fixed buffer with zero length, and all nodes start on the
   free queue. The ready queue starts empty. */
static VX_VOID H264eInitUserData(H264eChnCtx *pstCtx)
{
    VX_U32 i;
    VALG_QueueInit(&pstCtx->stUserFreeQueue, pstCtx->apUserFree, H264E_USERDATA_NODES);
    VALG_QueueInit(&pstCtx->stUserReadyQueue, pstCtx->apUserReady, H264E_USERDATA_NODES);
    for (i = 0; i < H264E_USERDATA_NODES; i++) {
        pstCtx->astUserNode[i].pu8Buf = pstCtx->au8UserBuf[i];
        pstCtx->astUserNode[i].u32Len = 0;
        (void)VALG_QueuePutToHead(&pstCtx->stUserFreeQueue, &pstCtx->astUserNode[i]);
    }
}

/* Every frame record starts unused, unreferenced and without a pool id (-1), and is queued on the
   reconstruction queue. No picture is in progress. */
static VX_VOID H264eInitRcnRecords(H264eChnCtx *pstCtx)
{
    VX_U32 i;
    VALG_QueueInit(&pstCtx->stRcnQueue, pstCtx->apRcnQueue, H264E_MAX_FRAMENUM);
    for (i = 0; i < H264E_MAX_FRAMENUM; i++) {
        H264eFrame *f = &pstCtx->astFrame[i];
        f->Used = 0;
        f->u32Ref = 0;
        f->FrameNum = 0;
        f->PicNum = 0;
        f->stPic.u32PoolId = (VX_U32)-1;
        (void)VALG_QueuePutToHead(&pstCtx->stRcnQueue, f);
    }
    pstCtx->pstRcnPic = VX_NULL;
}

/* Frees what a creation holds; safe on a partly built context. */
static VX_VOID H264eFreeChn(H264eChnCtx *pstCtx)
{
    if (pstCtx->pRingVirAddr != VX_NULL) {
        CMPI_MmzFree(pstCtx->u32RingPhyAddr, pstCtx->pRingVirAddr);
        pstCtx->pRingVirAddr = VX_NULL;
    }
    H264eDestroyPools(pstCtx);
    /* The context lives inside the block being freed, so it is released last. Its cached lines are
       flushed first. Nothing may read pstCtx after this. */
    vxl_mmb_flush_dcache_byaddr(pstCtx->pCtxVirAddr, pstCtx->u32CtxPhyAddr, pstCtx->u32CtxSize);
    CMPI_MmzFree(pstCtx->u32CtxPhyAddr, pstCtx->pCtxVirAddr);
}

/* Validates the request, then allocates the uncached stream ring and the cached context, whose
   memory is the H264eChnCtx itself. It fills the context, creates reconstruction pools when the
   encoder owns them, and publishes the context under g_stH264eSem. Every failure after the ring
   allocation releases what was taken. It returns NOMEM, NOTREADY, EXIST or ILLEGAL_PARAM. */
VX_S32 H264E_CreateChn(VX_S32 s32Chn, const H264eChnCreateInfo *pstInfo)
{
    const H264eChnAttr *pstAttr;
    const VX_CHAR *pZone;
    H264eChnCtx *pstCtx;
    VX_CHAR aName[32];
    VX_U32 u32S, u32RingLen, u32RingPhy, u32CtxPhy, u32CtxLen, u32Stride = 0, u32NodeOff;
    VX_VOID *pRingVir = VX_NULL, *pCtxVir = VX_NULL;
    VX_S32 s32Ret, s32Num;
    VencStreamBufInfo *pstBufInfo;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_PTR(pstInfo);
    H264E_CHECK_PTR(pstInfo->pstFwAttr);
    H264E_CHECK_PTR(pstInfo->pstGopAttr);
    H264E_CHECK_PTR(pstInfo->pstStreamBufInfo);
    /* This check is only an early exit. The decisive check is repeated under the semaphore before
       publishing. */
    if (H264E_CTX(s32Chn) != VX_NULL) {
        H264E_ERR("The chn %d has been created!\n", s32Chn);
        return VX_ERR_H264E_EXIST;
    }
    pstAttr = &pstInfo->pstFwAttr->stAttr;
    if (H264eCheckChnAttr(pstAttr, pstInfo->pstGopAttr->enGopMode) != VX_SUCCESS ||
        H264eCheckChnGopAttr(pstAttr, pstInfo->pstGopAttr) != VX_SUCCESS) {
        H264E_ERR("create channel %d fail!\n", s32Chn);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }

    pZone = H264eGetZone(s32Chn);

    /* The ring is the buffer size rounded up to 4 KiB plus H264E_RING_EXTRA. For example, 100032
       bytes rounds to 102400, and 102400 is what the framework and context see as the usable
       length. */
    u32S = H264E_ALIGN_UP(pstAttr->u32BufSize, 4096u);
    u32RingLen = u32S + H264E_RING_EXTRA;
    osal_snprintf(aName, sizeof(aName), "h264e%d_Str", s32Chn);
    if (CMPI_MmzMallocNocache(pZone, aName, &u32RingPhy, &pRingVir, u32RingLen) != VX_SUCCESS) {
        H264E_ERR("Chn%d maxw%d maxh%d alloc encoder stream buf len %d failed. \n", s32Chn, pstAttr->u32MaxPicWidth,
                  pstAttr->u32MaxPicHeight, u32RingLen);
        return VX_ERR_H264E_NOMEM;
    }

    pstBufInfo = pstInfo->pstStreamBufInfo;
    /* Both the physical and the kernel start are rounded up to 64 within the allocation, and the
       raw addresses are kept in the context for freeing. */
    pstBufInfo->u32PhyAddr = H264E_ALIGN_UP(u32RingPhy, 64u);
    pstBufInfo->u32KernAddr = H264E_ALIGN_UP(VX_ADDR_TO_U32(pRingVir), 64u);
    pstBufInfo->u32BufSize = u32S;
    pstBufInfo->u32PayloadType = H264E_STREAM_PAYLOAD_TYPE;

    (void)H264E_PEER(VX_ID_SYS, SYS_SLOT_GET_STRIDE, FN_SYS_GetStrideByWidth)(pstAttr->u32MaxPicWidth, &u32Stride);

    /* u32Stride starts at 0 and the stride query result is ignored, so a failed query adds no
       top-pixel room. */
    u32CtxLen = H264E_CTX_LEN;
    if (H264E_DRV_TopIpixBufNeed()) {
        u32CtxLen += 6 * u32Stride;
    }
    if (H264E_DRV_NodeAddrNeed()) {
        u32CtxLen += H264E_NODE_BLOCK_LEN;
    }
    osal_snprintf(aName, sizeof(aName), "h264e%d_Ct", s32Chn);
    if (CMPI_MmzMallocCached(pZone, aName, &u32CtxPhy, &pCtxVir, u32CtxLen) != VX_SUCCESS) {
        H264E_ERR("Alloc encoder context failed!\n");
        CMPI_MmzFree(u32RingPhy, pRingVir);
        return VX_ERR_H264E_NOMEM;
    }

    pstCtx = (H264eChnCtx *)pCtxVir;
    /* Only the first H264E_CTX_CLEAR_LEN bytes are zeroed. Extra room after that, such as the node
       area, is left as allocated. */
    osal_memset(pstCtx, 0, H264E_CTX_CLEAR_LEN);
    pstCtx->u32CtxPhyAddr = u32CtxPhy;
    pstCtx->pCtxVirAddr = pCtxVir;
    pstCtx->u32CtxSize = u32CtxLen;
    /* The node area starts at the clear length plus one, rounded up to 64. A clear length of 1024
       puts it at 1088, so there is always a gap after the cleared part. */
    u32NodeOff = H264E_ALIGN_UP(H264E_CTX_CLEAR_LEN + 1, 64u);
    pstCtx->u32NodePhyAddr = u32CtxPhy + u32NodeOff;
    pstCtx->pNodeVirAddr = (VX_U8 *)pCtxVir + u32NodeOff;
    pstCtx->u32RingPhyAddr = u32RingPhy;
    pstCtx->pRingVirAddr = pRingVir;
    pstCtx->u32BufPhyAddr = pstBufInfo->u32PhyAddr;
    pstCtx->pu8BufVirAddr = (VX_U8 *)VX_U32_TO_ADDR(pstBufInfo->u32KernAddr);
    pstCtx->u32BufLen = u32S;
    pstCtx->s32ChnId = s32Chn;

    {
        VX_S32 i;
        /* Zeroing would leave 0 in every slot, which H264eDestroyPools would treat as a live pool.
           Marking them -1 before any failure path reaches H264eFreeChn keeps the cleanup correct. */
        for (i = 0; i < H264E_MAX_FRAMENUM; i++) {
            pstCtx->as32PoolId[i] = -1;
        }
    }
    H264eInitUserData(pstCtx);

    /* The attributes and GOP must be in the context before H264eSetDefaults and H264eGetFrameSize,
       which read the profile and GOP mode from it. */
    pstCtx->stAttr = *pstAttr;
    pstCtx->stGopAttr = *pstInfo->pstGopAttr;
    pstCtx->stFrameSize.u32Width = pstAttr->u32PicWidth;
    pstCtx->stFrameSize.u32Height = pstAttr->u32PicHeight;
    (void)H264eGetFrameSize(pstCtx->stGopAttr.enGopMode, &pstCtx->stFrameSize);
    {
        H264eFrameSize stMax = {0};
        stMax.u32Width = pstAttr->u32MaxPicWidth;
        stMax.u32Height = pstAttr->u32MaxPicHeight;
        /* Pool blocks are sized for the maximum picture, so a later size change within the maximum
           fits the same pools. */
        pstCtx->u32PoolBlkSize = H264eGetFrameSize(pstCtx->stGopAttr.enGopMode, &stMax);
    }

    /* The defaults fill stRefParam, which is then copied to the working set and used to derive the
       reference frame count that sizes the DPB and the pools. */
    H264eSetDefaults(pstCtx, VX_TRUE);
    pstCtx->stRefParamWork = pstCtx->stRefParam;
    s32Num = H264eGetNumRefFrames(&pstCtx->stRefParam, &pstCtx->stGopAttr);
    H264eInitRcnRecords(pstCtx);
    H264eDpbInit(&pstCtx->stDpb);
    pstCtx->stDpb.s32MaxDpbSize = s32Num;
    pstCtx->s32NumRefFrames = s32Num;

    /* When H264eVBSource is 1 the encoder makes its own pools. Otherwise the slots stay -1 until
       pools are attached. */
    if (H264eVBSource == 1) {
        s32Ret = H264eCreatePools(pstCtx, s32Chn, s32Num);
        if (s32Ret != VX_SUCCESS) {
            H264eFreeChn(pstCtx);
            return s32Ret;
        }
    }

    /* The ring must be set up before H264eInitCtx, which snapshots its free space through pstCB. */
    H264eRingInit(pstCtx);
    if (VencBufferCache == 1) {
        vxl_mmb_invalid_cache_byaddr(pstCtx->pu8BufVirAddr, pstCtx->u32BufPhyAddr, u32S);
    }

    /* From here on the lock exists, so later failure paths also destroy it. */
    if (osal_spin_lock_init(&pstCtx->stLock) != 0) {
        H264eFreeChn(pstCtx);
        return VX_ERR_H264E_NOMEM;
    }

    pstCtx->u32Gop = pstInfo->u32Gop;
    pstCtx->u32Keep = pstInfo->u32Keep;
    H264eInitCtx(pstCtx, s32Chn, pstAttr, pstInfo->u32IdrQp);

    osal_memset(pstCtx->au32StreamInfo, 0, sizeof(pstCtx->au32StreamInfo));
    osal_memset(pstCtx->au32AdvStreamInfo, 0, sizeof(pstCtx->au32AdvStreamInfo));

    /* If the wait is interrupted, the context is fully built but unpublished, so it is torn down
       and NOTREADY is returned. */
    if (osal_down_interruptible(&g_stH264eSem) != 0) {
        osal_spin_lock_destory(&pstCtx->stLock);
        H264eFreeChn(pstCtx);
        return VX_ERR_H264E_NOTREADY;
    }
    /* Another creation of the same channel may have published meanwhile. */
    if (H264E_CTX(s32Chn) != VX_NULL) {
        osal_up(&g_stH264eSem);
        osal_spin_lock_destory(&pstCtx->stLock);
        H264eFreeChn(pstCtx);
        H264E_ERR("The chn %d has been created!\n", s32Chn);
        return VX_ERR_H264E_EXIST;
    }
    /* Register configuration is initialised while the semaphore is still held, so a destroy cannot
       run in between. */
    H264E_CTX_PUBLISH(s32Chn, pstCtx);
    H264E_DRV_InitRegConfigParam(s32Chn);
    osal_up(&g_stH264eSem);
    /* Bumping the channel's unique index marks its parameters as new. */
    u32H264eChnUniqeIndex[s32Chn]++;
    return VX_SUCCESS;
}

/* Under g_stH264eSem, unpublishes the context, releases the picture in progress and every DPB
   reference, then frees the lock, ring, owned pools and context. */
VX_S32 H264E_DestroyChn(VX_S32 s32Chn)
{
    H264eChnCtx *pstCtx;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    if (osal_down_interruptible(&g_stH264eSem) != 0) {
        /* An interrupted wait returns -512 with nothing changed. */
        return -512;
    }
    pstCtx = H264E_CTX(s32Chn);
    if (pstCtx == VX_NULL) {
        osal_up(&g_stH264eSem);
        H264E_ERR("h264e chn(%d) not exist!\n", s32Chn);
        return VX_ERR_H264E_UNEXIST;
    }
    /* Unpublished first, so nothing reaches the context while it is torn down. */
    H264E_CTX_PUBLISH(s32Chn, VX_NULL);
    /* A picture started but never ended still holds its block; the pool would stay. */
    if (pstCtx->pstRcnPic != VX_NULL) {
        H264eSetRcnOutPic(pstCtx);
    }
    (void)H264eDpbFlush(&pstCtx->stDpb);
    /* Resetting the slots makes H264eFreeChn skip attached pools instead of destroying them. */
    if (H264eVBSource != 1) {
        VX_S32 i;
        for (i = 0; i < H264E_MAX_FRAMENUM; i++) {
            pstCtx->as32PoolId[i] = -1; /* attached pools belong to the user */
        }
    }
    osal_spin_lock_destory(&pstCtx->stLock);
    H264eFreeChn(pstCtx);
    osal_up(&g_stH264eSem);
    return VX_SUCCESS;
}

/* Moves every ready user-data node back to the free queue, tail first. Both queues hold
   H264E_USERDATA_NODES entries, so a failed put means the queues are inconsistent, and it asserts. */
static VX_VOID H264eReturnUserData(H264eChnCtx *pstCtx)
{
    VX_VOID *p;
    while ((p = VALG_QueueGetFromTail(&pstCtx->stUserReadyQueue)) != VX_NULL) {
        if (VALG_QueuePutToHead(&pstCtx->stUserFreeQueue, p) != VX_SUCCESS) {
            H264E_ASSERT(0);
        }
    }
}

/* Resets take the channel lock: the frame cycle may run on the interrupt path. */
VX_S32 H264E_ResetChn(VX_S32 s32Chn)
{
    /* Discards everything the channel holds without freeing memory: queued stream, user data, the
       picture in progress and references. It then restarts the run-time state with the stored
       attributes and current IDR QP. The coding-parameter records stay. */
    H264eChnCtx *pstCtx;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    if (VencBufferCache == 1) {
        vxl_mmb_invalid_cache_byaddr(pstCtx->pu8BufVirAddr, pstCtx->u32BufPhyAddr, pstCtx->u32BufLen);
    }
    /* Zeroing all four indices empties the ring. Any stream still in it is lost. */
    pstCtx->pstCB->u32RdHead = 0;
    pstCtx->pstCB->u32RdTail = 0;
    pstCtx->pstCB->u32WrHead = 0;
    pstCtx->pstCB->u32WrTail = 0;
    H264eReturnUserData(pstCtx);
    if (pstCtx->pstRcnPic != VX_NULL) {
        H264eSetRcnOutPic(pstCtx);
    }
    (void)H264eDpbFlush(&pstCtx->stDpb);
    /* H264eInitCtx runs after the indices are cleared, so its free-space snapshot is that of an
       empty ring. */
    H264eInitCtx(pstCtx, s32Chn, &pstCtx->stAttr, pstCtx->stIntraRefresh.u32QpOfIdr);
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

/* A lighter reset: only the picture in progress and the DPB references are released. The ring,
   user data, counters and parameters stay as they are. */
VX_S32 H264E_SysResetChn(VX_S32 s32Chn)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    if (pstCtx->pstRcnPic != VX_NULL) {
        H264eSetRcnOutPic(pstCtx);
    }
    (void)H264eDpbFlush(&pstCtx->stDpb);
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

/* Restarts the run-time state from the stored attributes, restores the syntax defaults that a size
   change resets, and reloads the driver register configuration. The caller must already have
   stored the new stAttr. */
VX_VOID H264E_ParamInit(H264eChnCtx *pstCtx)
{
    H264eInitCtx(pstCtx, pstCtx->s32ChnId, &pstCtx->stAttr, pstCtx->stIntraRefresh.u32QpOfIdr);
    H264eSetDefaults(pstCtx, VX_FALSE);
    H264E_DRV_InitRegConfigParam(pstCtx->s32ChnId);
}

/* Stores new attributes without range checks. Slice-split conflicts only warn. A changed GOP
   length disables intra refresh, a size change restarts the run-time state and syntax defaults,
   and a GOP mode change restarts the IDR count, all under the channel lock. */
VX_S32 H264E_SetChnAttr(VX_S32 s32Chn, const H264eChnCreateInfo *pstInfo)
{
    H264eChnCtx *pstCtx;
    const H264eChnAttr *a;
    const H264eSliceSplitCfg *ss;
    unsigned long flags;
    VX_BOOL bSizeChanged, bGopChanged;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstInfo);
    H264E_CHECK_PTR(pstInfo->pstFwAttr);
    H264E_CHECK_PTR(pstInfo->pstGopAttr);
    pstCtx = H264E_CTX(s32Chn);
    a = &pstInfo->pstFwAttr->stAttr;

    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    /* The changes are measured against the stored values before they are overwritten. */
    bSizeChanged = (a->u32PicWidth != pstCtx->stAttr.u32PicWidth || a->u32PicHeight != pstCtx->stAttr.u32PicHeight);
    bGopChanged = (pstInfo->pstGopAttr->enGopMode != pstCtx->stGopAttr.enGopMode);

    ss = &pstCtx->stSliceSplit;
    /* Slice-split conflicts are warned about but do not block the change. */
    if (ss->bSplitEnable) {
        if (ss->SplitMode == 0) {
            /* Mode 0 limits the slice size to 3/4 of the luma area, or 65535 once 3/2 of it
               exceeds 65533. For 256x128 the limit is 24576; for 1920x1080 it is 65535. */
            VX_U32 u32Lim = 3 * a->u32PicWidth * a->u32PicHeight / 4;
            if (3 * a->u32PicWidth * a->u32PicHeight / 2 > 65533) {
                u32Lim = 65535;
            }
            if (ss->SliceSize > u32Lim) {
                H264E_WARN("Set Chn attr(width : %d,height : %d ) conflicting with stSliceSplit , bSplitEnable: %d,"
                           "SplitMode: %d ,SliceSize : %d \n",
                           a->u32PicWidth, a->u32PicHeight, ss->bSplitEnable, ss->SplitMode, ss->SliceSize);
            }
        } else if (ss->SplitMode == 1) {
            /* Mode 1 counts macroblock rows, at most ceil(height/16): 68 for 1080 lines. */
            if (ss->SliceSize > (a->u32PicHeight + 15) / 16) {
                H264E_WARN("Set Chn attr(width : %d,height : %d ) conflicting with stSliceSplit , bSplitEnable: %d,"
                           "SplitMode: %d ,SliceSize : %d \n",
                           a->u32PicWidth, a->u32PicHeight, ss->bSplitEnable, ss->SplitMode, ss->SliceSize);
            }
        } else {
            H264E_WARN("Set slice split mode err,out of [0,1]\n");
        }
    }
    /* Only a change of u32Gop turns intra refresh off. A change of GOP mode alone does not. */
    if (pstInfo->u32Gop != pstCtx->u32Gop) {
        pstCtx->stIntraRefresh.bIntraRefreshEn = 0;
        pstCtx->stIntraRefresh.bIsliceEn = 0;
        pstCtx->u32Gop = pstInfo->u32Gop;
        H264E_WARN("Intra Refresh is disable because Gop is changed \n");
    }
    pstCtx->stGopAttr = *pstInfo->pstGopAttr;
    /* stAttr must be replaced before H264E_ParamInit, which reads the new size from it. The
       defaults it restores also turn slice split off. */
    pstCtx->stAttr = *a;
    pstCtx->u32Keep = pstInfo->u32Keep;
    /* The frame size is recomputed with the new GOP mode after the parameters are restored. */
    if (bSizeChanged) {
        H264E_ParamInit(pstCtx);
        pstCtx->stFrameSize.u32Width = a->u32PicWidth;
        pstCtx->stFrameSize.u32Height = a->u32PicHeight;
        (void)H264eGetFrameSize(pstCtx->stGopAttr.enGopMode, &pstCtx->stFrameSize);
    }
    if (bGopChanged) {
        pstCtx->u32FramesSinceIdr = 0;
    }
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}

/* Copies the stored attribute and GOP records without taking the channel lock. */
VX_S32 H264E_GetChnAttr(VX_S32 s32Chn, H264eChnAttr *pstAttr, H264eGopAttr *pstGop)
{
    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstAttr);
    H264E_CHECK_PTR(pstGop);
    *pstAttr = H264E_CTX(s32Chn)->stAttr;
    *pstGop = H264E_CTX(s32Chn)->stGopAttr;
    return VX_SUCCESS;
}

/* Decides whether new attributes are acceptable for an existing channel. The static fields must be
   unchanged, widths above 4608 are limited, and then the same rules as creation apply. Nothing is
   stored. */
VX_S32 H264E_CheckChnAttr(VX_S32 s32Chn, const H264eChnAttr *pstAttr, const H264eGopAttr *pstGop)
{
    const H264eChnAttr *o;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstAttr);
    H264E_CHECK_PTR(pstGop);
    o = &H264E_CTX(s32Chn)->stAttr;
    /* The maximum size, buffer size, byFrame and profile are fixed at creation because the ring
       and pools were sized from them. */
    if (pstAttr->u32MaxPicWidth != o->u32MaxPicWidth || pstAttr->u32MaxPicHeight != o->u32MaxPicHeight ||
        pstAttr->u32BufSize != o->u32BufSize || pstAttr->bByFrame != o->bByFrame ||
        pstAttr->u32Profile != o->u32Profile) {
        H264E_ERR("Can't set static channel attr! \n");
        return VX_ERR_H264E_NOT_PERM;
    }
    /* A channel with a stored maximum width above 4608 may not grow beyond it. Any other channel
       may not go above 4608. */
    if (o->u32MaxPicWidth > 4608) {
        if (pstAttr->u32PicWidth > o->u32MaxPicWidth) {
            H264E_ERR("when the src width:%u and the dst width:%u are both greater than :%u ,don't support to change "
                      "dst width greater than src width \n",
                      o->u32MaxPicWidth, pstAttr->u32PicWidth, 4608);
            return VX_ERR_H264E_NOT_PERM;
        }
    } else if (pstAttr->u32PicWidth > 4608) {
        H264E_ERR("that the width of pic is greater than  %u is called extrawide pic ,don't support to change non "
                  "extrawide pic to extrawide pic! \n",
                  4608);
        return VX_ERR_H264E_NOT_PERM;
    }
    if (H264eCheckChnAttr(pstAttr, pstGop->enGopMode) != VX_SUCCESS) {
        H264E_ERR("Set channel attr fail! \n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (H264eCheckChnGopAttr(pstAttr, pstGop) != VX_SUCCESS) {
        H264E_ERR("create channel %d fail!\n", s32Chn);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    return VX_SUCCESS;
}

/* Under the lock, resets the reference parameters for the given GOP mode: one base layer, and B
   modes take their B-frame count as the enhance layer. It also clears recycling, background ROI,
   intra refresh and the pending POC type. The stored GOP record itself is not changed. */
VX_S32 H264E_InitGopModeAttr(VX_S32 s32Chn, const H264eGopAttr *pstGop)
{
    H264eChnCtx *pstCtx;
    unsigned long flags;

    H264E_CHECK_CHN(s32Chn);
    H264E_CHECK_EXIST(s32Chn);
    H264E_CHECK_PTR(pstGop);
    pstCtx = H264E_CTX(s32Chn);
    osal_spin_lock_irqsave(&pstCtx->stLock, &flags);
    pstCtx->stRefParam.u32Base = 1;
    pstCtx->stRefParam.u32Enhance =
        (pstGop->enGopMode == H264E_GOPMODE_BMODE || pstGop->enGopMode == H264E_GOPMODE_LOWDELAYB) ? pstGop->u32BFrmNum
                                                                                                  : 0;
    pstCtx->stRefParam.bEnablePred = 1;
    pstCtx->bRecycle = 0;
    pstCtx->u32RoiBgCnt = 0;
    pstCtx->stRoiBg.s32BgSrcFrmRate = -1;
    pstCtx->stRoiBg.s32BgTarFrmRate = -1;
    pstCtx->stIntraRefresh.bIntraRefreshEn = 0;
    pstCtx->stIntraRefresh.bIsliceEn = 0;
    pstCtx->stPoc.pending_pic_order_cnt_type = 0;
    osal_spin_unlock_irqrestore(&pstCtx->stLock, &flags);
    return VX_SUCCESS;
}
