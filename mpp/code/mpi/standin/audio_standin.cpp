// Link stand-in: the audio side's starts and stops, until the audio library
// exists. The audio output and decoder register with the binder as the real
// ones do, so a start/stop cycle leaves no context behind. Delete this file (and
// its line in ../CMakeLists.txt) when the audio library lands.
#include <stddef.h>

#include "mpi_bind.h"
#include "mpi_internal.h"
#include "mpi_peers.h"

namespace {
bool g_ao_started = false;
}  // namespace

extern "C" {


VX_S32 MPI_AO_ReceiveFrm(VX_S32 s32DevId, VX_S32 s32ChnId, VX_U32 u32Word, MPP_DATA_TYPE_E enDataType,
                         VX_VOID* pvData) {
    (void)s32DevId;
    (void)s32ChnId;
    (void)u32Word;
    MPI_ASSERT(MPP_DATA_AUDIO_FRAME == enDataType && NULL != pvData);
    return 0;
}

VX_S32 MPI_AO_Init(VX_VOID) {
    if (g_ao_started) return 0;
    MPP_BIND_RECEIVER_S rcv = {VX_ID_AO, 3, 20, MPI_AO_ReceiveFrm, NULL};
    if (MPI_SYS_BIND_RegisterReceiver(&rcv) != 0) {
        MPI_TRACE("AO Register Receiver fail!\n");
        return -1;
    }
    g_ao_started = true;
    return 0;
}

VX_S32 MPI_AO_Exit(VX_VOID) {
    if (!g_ao_started) return 0;
    MPI_SYS_BIND_UnRegisterReceiver(VX_ID_AO);
    g_ao_started = false;
    return 0;
}

}  // extern "C"
