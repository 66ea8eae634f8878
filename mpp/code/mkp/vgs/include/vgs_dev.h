/* The character device "vgs" and the /proc view. */
#ifndef VGS_DEV_H
#define VGS_DEV_H

#include "vgs.h"
#include "vx_osal_dev.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Minor number of the "vgs" character device. */
#define VGS_DEV_MINOR 19

extern osal_fileops_t vgs_fops;
extern osal_pmops_t stVgsDrvOps;

int VgsOpen(void *private_data);
int VgsClose(void *private_data);
int VgsMmap(struct osal_vm *vm, unsigned long start, unsigned long end, unsigned long vm_pgoff, void *private_data);
/* Freeze and restore receive the device pointer, while the open, close and map handlers receive
   private data. */
int VgsFreeze(void *dev);
int VgsRestore(void *dev);
/* Writes the module's /proc view into the given entry. */
int VGS_ProcShow(osal_proc_entry_t *pstEntry);

#ifdef __cplusplus
}
#endif

#endif
