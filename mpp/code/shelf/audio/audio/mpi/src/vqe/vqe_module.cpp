/*
 * Loads voice-quality modules at run time. VQE_LoadModule builds the library file name and
 * descriptor symbol from its two names, opens the library and looks up the descriptor. It then
 * copies the descriptor's name and three entry points into the caller's record. Load and unload
 * both hold one process-wide mutex. The DL_ wrappers turn dlopen, dlsym and dlclose results into 0
 * or -1, and print an error line for a null handle or a missing symbol.
 */
#include "vqe_module.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

namespace {

// The dynamic loader is never entered concurrently from this code.
std::mutex& loader_mutex() {
    // A function-local static is built on first use, so it is ready before any load call.
    static std::mutex m;
    return m;
}

// Lists the libraries whose open failure also names the common library in the message.
bool needs_common_library(const char* file) {
    static const char* const kNames[] = {"libvxve_AEC.so", "libvxve_ANR.so", "libvxve_AGC.so", "libvxve_EQ.so"};
    for (const char* n : kNames)
        if (strcmp(file, n) == 0) return true;
    return false;
}

}  // namespace

void VQE_ErrLine(const char* pszFunc, int s32Line, const char* pszText) {
    // Terminal escape sequences colour and embolden the line, then reset the style.
    fprintf(stderr, "\n\n\033[40m\033[31m\033[1m**Err In %s-%d:  %s**\033[0m\n\n", pszFunc, s32Line, pszText);
}

VX_S32 DL_VX_Audio_Dlopen(VX_VOID** ppLibHandle, const VX_CHAR* pszPath) {
    *ppLibHandle = dlopen(pszPath, RTLD_LAZY);
    return *ppLibHandle ? 0 : -1;
}

VX_S32 DL_VX_Audio_Dlsym(VX_VOID** ppAddr, VX_VOID* pLibHandle, const VX_CHAR* pszSymbol) {
    if (pLibHandle == nullptr) {
        VQE_ERR_LINE("LibHandle is empty!");
        return -1;
    }
    *ppAddr = dlsym(pLibHandle, pszSymbol);
    if (*ppAddr == nullptr) {
        VQE_ERR_LINE(pszSymbol);
        // dlerror can return null, so an empty string is printed in that case.
        const char* why = dlerror();
        fprintf(stderr, "VX_Audio_Dlsym Fail Msg is %s\n", why ? why : "");
        return -1;
    }
    return 0;
}

VX_S32 DL_VX_Audio_Dlclose(VX_VOID* pLibHandle) {
    if (pLibHandle == nullptr) {
        VQE_ERR_LINE("LibHandle is empty!");
        return -1;
    }
    return dlclose(pLibHandle) == 0 ? 0 : -1;
}

VX_S32 VQE_LoadModule(VQE_LOADED_MODULE_S* pstModule, const VX_CHAR* pszFirst, const VX_CHAR* pszName) {
    std::lock_guard<std::mutex> lock(loader_mutex());
    char file[256];
    // Example: "vxve" and "AEC" give "libvxve_AEC.so" and the symbol "g_Audio_AEC_WorkHandle".
    snprintf(file, sizeof file, "lib%s_%s.so", pszFirst, pszName);
    VX_VOID* lib = nullptr;
    if (DL_VX_Audio_Dlopen(&lib, file) != 0) {
        if (needs_common_library(file))
            fprintf(stderr, "dlopen libvxve_common.so or %s failed\n", file);
        else
            fprintf(stderr, "dlopen %s failed\n", file);
        return -1;
    }
    char symbol[256];
    snprintf(symbol, sizeof symbol, "g_Audio_%s_WorkHandle", pszName);
    VX_VOID* addr = nullptr;
    if (DL_VX_Audio_Dlsym(&addr, lib, symbol) != 0) {
        // The library is closed when its descriptor is missing, so a failed load keeps no handle.
        DL_VX_Audio_Dlclose(lib);
        return -1;
    }
    const auto* desc = static_cast<const VQE_MODULE_DESC_S*>(addr);
    memset(pstModule, 0, sizeof *pstModule);
    // At most VQE_MODULE_NAME_LEN-1 bytes are copied into the zeroed record, so the name always
    // ends in a terminator.
    memcpy(pstModule->acName, desc->acName, VQE_MODULE_NAME_LEN - 1);
    pstModule->pLibHandle = lib;
    pstModule->pfnInit = desc->pfnInit;
    pstModule->pfnProcess = desc->pfnProcess;
    pstModule->pfnDeinit = desc->pfnDeinit;
    return 0;
}

VX_S32 VQE_UnloadModule(VQE_LOADED_MODULE_S* pstModule) {
    std::lock_guard<std::mutex> lock(loader_mutex());
    DL_VX_Audio_Dlclose(pstModule->pLibHandle);
    pstModule->pLibHandle = nullptr;
    return 0;
}
