/* The video graphics driver's records at the device's 32-bit layouts: including the
 * headers runs their static assertions under the ARM compiler. */
#include "../../vboard/kernel/include/vx_base.h"
#include "../../vboard/kernel/include/vx_list.h"
#include "../../vboard/kernel/include/vx_osal.h"
#include "../../vboard/kernel/include/vx_osal_dev.h"
#include "../../mpp/code/mkp/vgs/include/vgs_ext.h"
#include "../../mpp/code/mkp/vgs/include/vgs_drv_comm.h"

/* Every size and offset below holds only with 4-byte pointers, so this check reports a build for
   the wrong target by name. */
_Static_assert(sizeof(void *) == 4, "compiled for the 32-bit device");
_Static_assert(sizeof(VgsLumaStatOpt) == 24, "luma statistics options");
_Static_assert(offsetof(VgsLumaStatOpt, u32PhysAddrForResult) == 20, "result address");
_Static_assert(sizeof(VgsJobData) == 36, "job data");
_Static_assert(offsetof(VgsJobData, pJobCallBack) == 32, "job callback");
_Static_assert(sizeof(VgsTaskData) == 336, "task data");
/* The private words start at 296 and the caller ids at 316, which leaves 20 bytes between them. */
_Static_assert(offsetof(VgsTaskData, au32PrivateData) == 296, "task private words");
_Static_assert(offsetof(VgsTaskData, enCallModId) == 316 && offsetof(VgsTaskData, s32CallChnId) == 320, "ids");
_Static_assert(sizeof(MediaModule) == 64, "registration record");
/* 17 entries of 4 bytes each under the 32-bit layout checked above, so adding or removing an
   export changes this size. */
_Static_assert(sizeof(s_stExportFuncs) == 17 * 4, "export table of 17 slots");

#include "../../mpp/code/mkp/vgs/include/vgs_ioctl.h"
/* Checked after the ioctl header is included, because the user task record is declared there. */
_Static_assert(sizeof(VgsUsrTask) == 320, "user task head");
_Static_assert(VGS_BEGIN_JOB_CTRL == 0xC0044A00u, "begin command");
_Static_assert(VGS_CANCEL_JOB_CTRL == 0x40044A01u, "cancel command");
_Static_assert(VGS_END_JOB_CTRL == 0x40044A02u, "end command");
_Static_assert(VGS_ADD_SCALE_TASK_CTRL == 0x41404A03u, "scale command");
