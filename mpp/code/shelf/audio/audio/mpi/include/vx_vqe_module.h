/*
 * What a run-time voice-quality module library exports and how the engines call
 * it. A library "libvxve_<NAME>.so" exports the data object
 * "g_Audio_<NAME>_WorkHandle" laid out as VQE_MODULE_DESC_S.
 */
#ifndef VX_VQE_MODULE_H
#define VX_VQE_MODULE_H

#include "vx_common.h"
#include "vx_type.h"

#define VQE_MODULE_NAME_LEN 24

/* Five words handed to a module's process operation, in and out. */
typedef struct {
    VX_S16* ps16Main;   /* main samples */
    VX_S16* ps16Second; /* echo reference (in), second input (out) */
    VX_S16* ps16Right;  /* right channel of a stereo engine */
    VX_S32* ps32Gain;   /* the chain's gain word, dB */
    VX_S32 s32Len;      /* bytes of main samples */
} VQE_FRAME_REC_S;

/* Parameter block of a voice-quality module's init; the section pointer is
 * valid only during init. */
typedef struct {
    VX_S32 s32Kind;
    VX_S32 s32Aux;
    VX_S32 s32WorkMode;
    VX_VOID* pSection;
    VX_S32 s32Reserved0; /* -1 */
    VX_S32 s32Reserved1; /* -1 */
} VQE_MODULE_PARAM_S;

/* Voice-quality module: init(&inst, work rate, VQE_MODULE_PARAM_S*) -> 0 or code;
 * process(inst, in, out) -> 0 on success.
 * "RES": init(&inst, input rate, VX_S32* output rate), instance left null on
 * failure; process(inst, in {samples, length in bytes at the fifth word}, out
 * {output buffer}) -> output samples produced. */
typedef VX_S32 (*VQE_MODULE_INIT_FN)(VX_VOID** ppInst, VX_S32 s32Rate, VX_VOID* pParam);
typedef VX_S32 (*VQE_MODULE_PROCESS_FN)(VX_VOID* pInst, VQE_FRAME_REC_S* pstIn, VQE_FRAME_REC_S* pstOut);
typedef VX_S32 (*VQE_MODULE_DEINIT_FN)(VX_VOID* pInst);

typedef struct {
    VX_CHAR acName[VQE_MODULE_NAME_LEN];
    VX_U32 u32Reserved;
    VQE_MODULE_INIT_FN pfnInit;
    VQE_MODULE_PROCESS_FN pfnProcess;
    VQE_MODULE_DEINIT_FN pfnDeinit;
} VQE_MODULE_DESC_S;

VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VQE_MODULE_DESC_S, pfnInit) == 28, "module descriptor init at 28");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VQE_MODULE_DESC_S, pfnProcess) == 32, "module descriptor process at 32");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(VQE_MODULE_DESC_S, pfnDeinit) == 36, "module descriptor deinit at 36");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(VQE_FRAME_REC_S) == 20, "module frame record is five words");

#endif /* VX_VQE_MODULE_H */
