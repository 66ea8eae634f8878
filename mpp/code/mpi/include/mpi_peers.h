/*
 * Calls the system module makes into the other modules of the library while it
 * starts and stops the media system. Each module defines its own; until a module
 * exists, a link stand-in under standin/ holds the place.
 */
#ifndef MPI_PEERS_H
#define MPI_PEERS_H

#include "vx_comm_bind.h"

#ifdef __cplusplus
extern "C" {
#endif

VX_S32 MPI_VENC_Init(VX_VOID);
VX_S32 MPI_VENC_Exit(VX_VOID);
VX_S32 MPI_VDEC_Init(VX_VOID); /* also starts the JPEG decoder module */
VX_S32 MPI_VDEC_Exit(VX_VOID);

VX_S32 MPI_AI_Init(VX_VOID);
VX_S32 MPI_AI_Exit(VX_VOID);
VX_S32 MPI_AO_Init(VX_VOID);
VX_S32 MPI_AO_Exit(VX_VOID);
VX_S32 MPI_AENC_Init(VX_VOID);
VX_S32 MPI_AENC_Exit(VX_VOID);
VX_S32 MPI_ADEC_Init(VX_VOID);
VX_S32 MPI_ADEC_Exit(VX_VOID);
/* Receive callback of the audio output, called by the binder in the sender's thread. */
VX_S32 MPI_AO_ReceiveFrm(VX_S32 s32DevId, VX_S32 s32ChnId, VX_U32 u32Word, MPP_DATA_TYPE_E enDataType,
                         VX_VOID* pvData);

#ifdef __cplusplus
}
#endif

#endif /* MPI_PEERS_H */
