// Run-time loading of voice-quality module libraries, shared by the record and
// playback engines and the resampler, and the error line of the VQE code.
#pragma once

#include "vx_vqe_module.h"

// A loaded module as an engine keeps it in its slot.
struct VQE_LOADED_MODULE_S {
    VX_CHAR acName[VQE_MODULE_NAME_LEN];
    VX_VOID* pLibHandle;
    VQE_MODULE_INIT_FN pfnInit;
    VQE_MODULE_PROCESS_FN pfnProcess;
    VQE_MODULE_DEINIT_FN pfnDeinit;
};

// The boxed error line on standard error: "**Err In <func>-<line>:  <text>**".
void VQE_ErrLine(const char* pszFunc, int s32Line, const char* pszText);
#define VQE_ERR_LINE(text) VQE_ErrLine(__func__, __LINE__, (text))

VX_S32 DL_VX_Audio_Dlopen(VX_VOID** ppLibHandle, const VX_CHAR* pszPath);
VX_S32 DL_VX_Audio_Dlsym(VX_VOID** ppAddr, VX_VOID* pLibHandle, const VX_CHAR* pszSymbol);
VX_S32 DL_VX_Audio_Dlclose(VX_VOID* pLibHandle);

// Opens "lib<first>_<name>.so" and binds its descriptor: 0, or -1 when the
// library or the descriptor cannot be found.
VX_S32 VQE_LoadModule(VQE_LOADED_MODULE_S* pstModule, const VX_CHAR* pszFirst, const VX_CHAR* pszName);
VX_S32 VQE_UnloadModule(VQE_LOADED_MODULE_S* pstModule);
