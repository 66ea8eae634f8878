// Start and stop of the audio side of the library, and the library start used
// without the kernel's system device. The callers hold the start lock.
#include <stdio.h>

#include "mpi_bind.h"
#include "mpi_peers.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "sys_internal.h"

namespace {
bool g_audio_started = false;  // guarded by the start lock
bool g_lib_started = false;    // guarded by the start lock
}  // namespace

extern "C" {

VX_S32 MPI_AUDIO_Init(VX_VOID) {
    if (g_audio_started) return 0;
    // The binder first: the audio output and decoder register with it.
    if (MPI_SYS_BIND_Init() != 0) {
        fprintf(stderr, "initialize sys bind failed!\n");
        return -1;
    }
    if (MPI_AI_Init() != 0) {
        fprintf(stderr, "initialize ai mpi failed!\n");
        return -1;
    }
    if (MPI_AO_Init() != 0) {
        fprintf(stderr, "initialize ao mpi failed!\n");
        return -1;
    }
    if (MPI_AENC_Init() != 0) {
        fprintf(stderr, "initialize aenc mpi failed!\n");
        return -1;
    }
    if (MPI_ADEC_Init() != 0) {
        fprintf(stderr, "initialize adec mpi failed!\n");
        return -1;
    }
    g_audio_started = true;
    return 0;
}

VX_S32 MPI_AUDIO_Exit(VX_VOID) {
    if (!g_audio_started) return 0;
    MPI_AI_Exit();
    MPI_AENC_Exit();
    MPI_ADEC_Exit();
    MPI_AO_Exit();
    MPI_SYS_BIND_Exit();
    g_audio_started = false;
    return 0;
}

VX_S32 MPI_SYS_LibInit(VX_VOID) {
    std::lock_guard<std::mutex> start(mpi::sys::g_start_lock);
    if (g_lib_started) return 0;
    if (MPI_VB_InitMapTables() != 0 || MPI_AUDIO_Init() != 0) return -1;
    g_lib_started = true;
    return 0;
}

VX_S32 MPI_SYS_LibExit(VX_VOID) {
    std::lock_guard<std::mutex> start(mpi::sys::g_start_lock);
    if (g_lib_started) {
        MPI_AUDIO_Exit();
        MPI_VB_ResetMapTables();
        g_lib_started = false;
    }
    return 0;
}

}  // extern "C"
