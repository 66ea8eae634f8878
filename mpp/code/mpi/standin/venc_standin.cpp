// Link stand-in: the video encoder module's start and stop, until that module
// exists. Delete this file (and its line in ../CMakeLists.txt) when it lands.
#include "mpi_peers.h"

extern "C" {
VX_S32 MPI_VENC_Init(VX_VOID) { return 0; }
VX_S32 MPI_VENC_Exit(VX_VOID) { return 0; }
}
