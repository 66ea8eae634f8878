/* Module frame: load and unload, module parameters, registration record and the
 * export table through which the video encoder framework drives the driver. */
#include "h264e.h"
#include "h264e_drv.h"

/* Per-channel context pointers indexed by channel number; H264E_Exit treats a non-null entry as an
   existing channel and destroys it. */
H264eChnCtx *g_pstH264EContext[H264E_MAX_CHN_NUM];
/* Per-channel counters that the Set functions raise under the channel lock after a change;
   H264E_SetUniqueID may write an entry before its channel exists. */
VX_U32 u32H264eChnUniqeIndex[H264E_MAX_CHN_NUM];
/* Raised under the channel lock by intra refresh, SmartP and advanced SmartP changes. */
VX_U32 u32H264IntraUpdateIndex[H264E_MAX_CHN_NUM];
/* Module-wide semaphore with count 1, created in H264E_ModInit before registration and destroyed
   on unload or on a failed registration. */
osal_semaphore_t g_stH264eSem;

/* Load-time parameters: H264eCheckModParams resets out-of-range values at load, and
   H264E_SetModPara replaces them later only once every new value has passed its check. */
VX_U32 H264eOneStreamBuffer = 0;
VX_U32 H264eVBSource = 1;
VX_U32 H264eRcnEqualRef = 0;
VX_U32 H264eMiniBufMode = 0;
VX_U32 H264ePowerSaveEn = 1;
VX_U32 g_bH264QpHstgrmEn = 0;
VX_U32 g_bVeduPowerSaveEn = 1;

static osal_proc_entry_t *s_pstProcEntry;

/* Casts each entry point to the common export type so that functions with different signatures can
   share one table. */
#define SLOT(fn) ((VX_EXPORT_FN)(fn))

/* The framework drives the driver by index, so each slot number is fixed; slots 13, 14, 17 and 18
   are null and hold no entry point. */
const VX_EXPORT_FN s_stExportFuncs[72] = {
    [0] = SLOT(H264E_CreateChn),
    [1] = SLOT(H264E_DestroyChn),
    [2] = SLOT(H264E_ResetChn),
    [3] = SLOT(H264E_SetChnAttr),
    [4] = SLOT(H264E_GetChnAttr),
    [5] = SLOT(H264E_GetBitStream),
    [6] = SLOT(H264E_PutBitStream),
    [7] = SLOT(H264E_GetStreamLen),
    [8] = SLOT(H264E_InsertUserData),
    [9] = SLOT(H264E_StartOneFrame),
    [10] = SLOT(H264E_ConfigRegs),
    [11] = SLOT(H264E_ReadRegs),
    [12] = SLOT(H264E_IntProcess),
    [13] = VX_NULL,
    [14] = VX_NULL,
    [15] = SLOT(H264E_SetMaxStreamCnt),
    [16] = SLOT(H264E_GetMaxStreamCnt),
    [17] = VX_NULL,
    [18] = VX_NULL,
    [19] = SLOT(H264E_SetSliceSplit),
    [20] = SLOT(H264E_GetSliceSplit),
    [21] = SLOT(H264E_SetInterPred),
    [22] = SLOT(H264E_GetInterPred),
    [23] = SLOT(H264E_SetIntraPred),
    [24] = SLOT(H264E_GetIntraPred),
    [25] = SLOT(H264E_SetTrans),
    [26] = SLOT(H264E_GetTrans),
    [27] = SLOT(H264E_SetEntropy),
    [28] = SLOT(H264E_GetEntropy),
    [29] = SLOT(H264E_SetPoc),
    [30] = SLOT(H264E_GetPoc),
    [31] = SLOT(H264E_SetRefParam),
    [32] = SLOT(H264E_GetRefParam),
    [33] = SLOT(H264e_CheckRefParam),
    [34] = SLOT(H264E_SetDblk),
    [35] = SLOT(H264E_GetDblk),
    [36] = SLOT(H264E_SetVui),
    [37] = SLOT(H264E_GetVui),
    [38] = SLOT(H264E_SetUniqueID),
    [39] = SLOT(H264E_GetUniqueID),
    [40] = SLOT(H264E_GetStreamInfo),
    [41] = SLOT(H264E_GetStreamAdvanceInfo),
    [42] = SLOT(H264E_SetColor2Grey),
    [43] = SLOT(H264E_GetColor2Grey),
    [44] = SLOT(H264E_SetRoiBgFrameRate),
    [45] = SLOT(H264E_SetH264eIdrPicId),
    [46] = SLOT(H264E_GetH264eIdrPicId),
    [47] = SLOT(H264E_GetStreamBufStat),
    [48] = SLOT(H264E_SetIntraPredEx),
    [49] = SLOT(H264E_GetIntraPredEx),
    [50] = SLOT(H264E_SysResetChn),
    [51] = SLOT(H264E_EnableInterPskip),
    [52] = SLOT(H264E_AttachVbPool),
    [53] = SLOT(H264E_DetachVbPool),
    [54] = SLOT(H264E_SetIntraRefresh),
    [55] = SLOT(H264E_GetIntraRefresh),
    [56] = SLOT(H264E_SetPredModeCfg),
    [57] = SLOT(H264E_GetPredModeCfg),
    [58] = SLOT(H264E_SetSmartPParamEx),
    [59] = SLOT(H264E_CheckChnAttr),
    [60] = SLOT(H264E_ChangeGopModeAttr),
    [61] = SLOT(H264E_InitGopModeAttr),
    [62] = SLOT(H264eSetLowerPowerEx),
    [63] = SLOT(H264eGetLowerPowerEx),
    [64] = SLOT(H264E_SetModPara),
    [65] = SLOT(H264E_GetModPara),
    [66] = SLOT(H264E_EnableAdvSmartP),
    [67] = SLOT(H264E_SetSseCfg),
    [68] = SLOT(H264E_GetSseCfg),
    [69] = SLOT(H264E_SetSceneMode),
    [70] = SLOT(H264E_GetSceneMode),
    [71] = SLOT(H264E_FrameBufRecycle),
};

/* Registration record handed to CMPI_RegisterModule; init and exit go to H264E_Init and
   H264E_Exit, and the version check goes to H264E_GetVerMagic. */
static MediaModule s_stModule = {
    .aModName = "h264e",
    .enModId = VX_ID_H264E,
    .pfnInit = H264E_Init,
    .pfnExit = H264E_Exit,
    .pfnQueryState = VX_NULL,
    .pfnNotify = VX_NULL,
    .pfnVerChecker = H264E_GetVerMagic,
    .pstExportFuncs = s_stExportFuncs,
};

VX_U32 H264E_GetVerMagic(VX_VOID)
{
    return H264E_VER_MAGIC;
}

VX_S32 H264E_Init(VX_VOID *pArgs)
{
    (void)pArgs;
    /* pArgs is ignored and the driver init result is passed straight back. */
    return H264E_DRV_Init();
}

VX_VOID H264E_Exit(VX_VOID)
{
    VX_S32 i;
    /* Destroys every channel still present before the driver shuts down, so no channel outlives
       the driver state; results are dropped because this function returns nothing and has no way
       to report them. */
    for (i = 0; i < H264E_MAX_CHN_NUM; i++) {
        if (H264E_CTX(i) != VX_NULL) {
            (void)H264E_DestroyChn(i);
        }
    }
    H264E_DRV_Exit();
}

/* Out-of-range parameters are reset to their defaults and loading goes on. */
static VX_VOID H264eCheckModParams(VX_VOID)
{
    /* Each check logs and then substitutes its default: 0 for the one-buffer, mini-buffer and
       RcnEqualRef values, 1 for VBSource and power saving, and 0 for the histogram flag. */
    if (H264eOneStreamBuffer > 1) {
        osal_printk("ModuleParam: H264eOneStreamBuffer(%d) is illegal,should be [0, 1]\n", H264eOneStreamBuffer);
        H264eOneStreamBuffer = 0;
    }
    /* Only 1 and 2 are accepted; any other value, 0 included, falls back to 1. */
    if (H264eVBSource != 1 && H264eVBSource != 2) {
        osal_printk("ModuleParam: check H264eVBSource(%d) illegal\n", H264eVBSource);
        H264eVBSource = 1;
    }
    if (H264eMiniBufMode > 1) {
        osal_printk("ModuleParam: H264eMiniBufMode(%d) is illegal,should be [0, 1]\n", H264eMiniBufMode);
        H264eMiniBufMode = 0;
    }
    if (H264ePowerSaveEn > 1) {
        osal_printk("ModuleParam: H264ePowerSaveEn(%d) is illegal,should be [0, 1]\n", H264ePowerSaveEn);
        H264ePowerSaveEn = 1;
    }
    if (H264eRcnEqualRef != 0) {
        osal_printk("ModuleParam: H264eRcnEqualRef(%d) is illegal,should be 0\n", H264eRcnEqualRef);
        H264eRcnEqualRef = 0;
    }
    /* The histogram flag's valid range is judged by the driver, not here. */
    if (H264E_DRV_CheckQpHstgrmEn(g_bH264QpHstgrmEn) != VX_SUCCESS) {
        osal_printk("ModuleParam: check g_bH264QpHstgrmEn(%d) illegal\n", g_bH264QpHstgrmEn);
        g_bH264QpHstgrmEn = 0;
    }
}

VX_S32 H264E_ModInit(VX_VOID)
{
    /* The module needs the VEDU module registered first; without it, nothing is created and the
       load fails. */
    if (CMPI_GetModuleFuncById(VX_ID_VEDU) == VX_NULL) {
        osal_printk("vedu can not load so that h264e can not load!!!!\n");
        return VX_FAILURE;
    }
    H264eCheckModParams();

    /* The proc entry is made before registration, and reads of it are served by H264eProcShow. */
    s_pstProcEntry = osal_create_proc_entry("h264e", VX_NULL);
    if (s_pstProcEntry == VX_NULL) {
        return VX_FAILURE;
    }
    s_pstProcEntry->read = H264eProcShow;

    /* The semaphore exists before registration: the base may call back at once. */
    osal_sema_init(&g_stH264eSem, 1);
    /* On failure the steps are undone in reverse order, proc entry and then semaphore, so a failed
       load leaves neither behind. */
    if (CMPI_RegisterModule(&s_stModule) != VX_SUCCESS) {
        osal_remove_proc_entry("h264e", VX_NULL);
        s_pstProcEntry = VX_NULL;
        osal_sema_destory(&g_stH264eSem);
        VX_LOG(3, VX_ID_H264E, "Rgs module fail. \n");
        return VX_FAILURE;
    }
    osal_printk("load h264e.ko ...OK!\n");
    return VX_SUCCESS;
}

VX_VOID H264E_ModExit(VX_VOID)
{
    /* Looks up its own module id to learn whether loading completed; if it did not, the proc entry
       and semaphore were already removed or never created, so nothing is torn down. */
    if (CMPI_GetModuleFuncById(VX_ID_H264E) == VX_NULL) {
        osal_printk("h264e.ko is not sucess loaded,so unload h264e.ko failed !!!!\n");
        return;
    }
    /* Unregisters first so the framework stops calling in before the proc entry and the semaphore
       go away. */
    CMPI_UnRegisterModule(VX_ID_H264E);
    osal_remove_proc_entry("h264e", VX_NULL);
    s_pstProcEntry = VX_NULL;
    osal_sema_destory(&g_stH264eSem);
    osal_printk("unload h264e.ko ...OK!\n");
}

VX_S32 H264E_SetModPara(const H264eModParam *pstPara)
{
    VX_S32 s32Ret;

    H264E_CHECK_PTR(pstPara);
    /* Every field is checked before any is stored, so a refused call leaves all parameters as they
       were; the ranges are the ones enforced at load, but here a bad value is refused rather than
       reset. */
    if (pstPara->u32OneStreamBuffer > 1) {
        H264E_ERR("mod param u32OneStreamBuffer %u out of range [0,1]!\n", pstPara->u32OneStreamBuffer);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (pstPara->u32H264eVBSource != 1 && pstPara->u32H264eVBSource != 2) {
        H264E_ERR("check u32H264eVBSource err!\n");
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (pstPara->u32H264eRcnEqualRef != 0) {
        H264E_ERR("mod param u32H264eRcnEqualRef %d should be 0!\n", pstPara->u32H264eRcnEqualRef);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (pstPara->u32H264eMiniBufMode > 1) {
        H264E_ERR("mod param u32H264eMiniBufMode %u out of range [0,1]!\n", pstPara->u32H264eMiniBufMode);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    if (pstPara->u32H264ePowerSaveEn > 1) {
        H264E_ERR("mod param u32H264ePowerSaveEn %u out of range [0,1]!\n", pstPara->u32H264ePowerSaveEn);
        return VX_ERR_H264E_ILLEGAL_PARAM;
    }
    s32Ret = H264E_DRV_CheckQpHstgrmEn(pstPara->bQpHstgrmEn);
    if (s32Ret != VX_SUCCESS) {
        H264E_ERR("check bQpHstgrmEn err!\n");
        return s32Ret;
    }
    H264eOneStreamBuffer = pstPara->u32OneStreamBuffer;
    H264eVBSource = pstPara->u32H264eVBSource;
    H264eRcnEqualRef = pstPara->u32H264eRcnEqualRef;
    H264eMiniBufMode = pstPara->u32H264eMiniBufMode;
    H264ePowerSaveEn = pstPara->u32H264ePowerSaveEn;
    g_bH264QpHstgrmEn = pstPara->bQpHstgrmEn;
    return VX_SUCCESS;
}

VX_S32 H264E_GetModPara(H264eModParam *pstPara)
{
    H264E_CHECK_PTR(pstPara);
    /* Returns the values in force, including any that H264eCheckModParams reset at load. */
    pstPara->u32OneStreamBuffer = H264eOneStreamBuffer;
    pstPara->u32H264eVBSource = H264eVBSource;
    pstPara->u32H264eRcnEqualRef = H264eRcnEqualRef;
    pstPara->u32H264eMiniBufMode = H264eMiniBufMode;
    pstPara->u32H264ePowerSaveEn = H264ePowerSaveEn;
    pstPara->bQpHstgrmEn = g_bH264QpHstgrmEn;
    return VX_SUCCESS;
}
