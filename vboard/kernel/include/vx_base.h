/* Media base module: module registry, media memory, levelled log, cache upkeep. */
#ifndef VX_BASE_H
#define VX_BASE_H

#include "vx_ktype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An export table is called by slot index; each slot is cast to its own type. */
typedef void (*VX_EXPORT_FN)(void);

/* The 64-byte registration record a module hands to the base for its whole life. */
typedef struct MediaModule {
    VX_U32 au32List[2]; /* owned by the base */
    VX_CHAR aModName[16];
    VX_S32 enModId;
    VX_S32 (*pfnInit)(void *pArgs);
    VX_VOID (*pfnExit)(VX_VOID);
    VX_VOID (*pfnQueryState)(VX_S32 *pState);
    VX_VOID (*pfnNotify)(VX_S32 enEvent);
    VX_U32 (*pfnVerChecker)(VX_VOID);
    VX_U32 u32Reserved0;
    const VX_EXPORT_FN *pstExportFuncs;
    VX_U32 au32Reserved1[2];
} MediaModule;

#if UINTPTR_MAX == 0xFFFFFFFFu
VX_STATIC_ASSERT(sizeof(MediaModule) == 64, "MediaModule size");
VX_STATIC_ASSERT(offsetof(MediaModule, aModName) == 8, "name");
VX_STATIC_ASSERT(offsetof(MediaModule, enModId) == 24, "id");
VX_STATIC_ASSERT(offsetof(MediaModule, pfnInit) == 28, "init");
VX_STATIC_ASSERT(offsetof(MediaModule, pfnExit) == 32, "exit");
VX_STATIC_ASSERT(offsetof(MediaModule, pfnQueryState) == 36, "query");
VX_STATIC_ASSERT(offsetof(MediaModule, pfnNotify) == 40, "notify");
VX_STATIC_ASSERT(offsetof(MediaModule, pfnVerChecker) == 44, "version");
VX_STATIC_ASSERT(offsetof(MediaModule, pstExportFuncs) == 52, "export table");
#endif

VX_S32 CMPI_RegisterModule(MediaModule *pstModule);
VX_VOID CMPI_UnRegisterModule(VX_S32 enModId);
const VX_EXPORT_FN *CMPI_GetModuleFuncById(VX_S32 enModId);
const VX_CHAR *CMPI_GetModuleName(VX_S32 enModId);

VX_S32 CMPI_MmzMallocNocache(const VX_CHAR *pZone, const VX_CHAR *pName, VX_U32 *pPhys, VX_VOID **ppVirt,
                             VX_U32 u32Len);
VX_S32 CMPI_MmzMallocCached(const VX_CHAR *pZone, const VX_CHAR *pName, VX_U32 *pPhys, VX_VOID **ppVirt,
                            VX_U32 u32Len);
VX_VOID CMPI_MmzFree(VX_U32 u32Phys, VX_VOID *pVirt);
VX_VOID vxl_mmb_flush_dcache_byaddr(VX_VOID *pVirt, VX_U32 u32Phys, VX_U32 u32Len);
VX_VOID vxl_mmb_invalid_cache_byaddr(VX_VOID *pVirt, VX_U32 u32Phys, VX_U32 u32Len);

VX_VOID VX_LOG_Print(VX_S32 s32Level, VX_S32 enModId, const VX_CHAR *fmt, ...)
    __attribute__((format(printf, 3, 4)));
#define VX_LOG(level, mod, ...) VX_LOG_Print((level), (mod), __VA_ARGS__)

extern VX_U32 g_proc_all;

#ifdef __cplusplus
}
#endif

#endif
