// Binder internals visible to the binder's tests.
#pragma once

#include "mpi_bind.h"

extern "C" {
// The context registered for a module in a role, or null.
const MPP_BINDER_CTX_S* MPI_SYS_BIND_GetCtx(MOD_ID_E enModId, VX_U32 u32Role);
}
