/* Export slots of the peer modules that only the video graphics driver calls:
 * the system module's engine control and coefficient lookups, and the video
 * process module's task submission. */
#ifndef VX_PEER_VGS_H
#define VX_PEER_VGS_H

#include "vx_peer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SYS_SLOT_GET_DCI_COEF = 19,
    SYS_SLOT_GET_SCL_COEF = 20,
};
/* Commands of SYS_DrvCtrl: the engine's clock (value 1 on, 0 off) and reset (1 asserted). */
enum { SYS_DRV_CTRL_RESET = 90, SYS_DRV_CTRL_CLOCK = 91 };
typedef VX_S32 (*FN_SYS_DrvCtrl)(const VX_MPP_CHN_S* pstChn, VX_U32 u32Cmd, VX_VOID* pValue);
typedef VX_S32 (*FN_SYS_GetDciCoef)(VX_U32 u32ModId, VX_U32* pu32PhyAddr);
/* Fills the first four words of the coefficient record with table addresses. */
typedef VX_S32 (*FN_SYS_GetSclCoef)(VX_U32 u32ModId, VX_U32 u32Mode, const VX_VOID* pRatios, VX_VOID* pCoef);

/* Video process module (7). */
enum { VPSS_SLOT_SUBMIT_VGS_TASK = 2, VPSS_SLOT_COUNT = 3 };
#define VPSS_VGS_TASK_WORDS 13
typedef VX_S32 (*FN_VPSS_SubmitVgsTask)(const VX_VOID* pstTask);

#ifdef __cplusplus
}
#endif

#endif
