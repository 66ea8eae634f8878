/* Character devices of the OS abstraction: a module creates a device record, fills
 * its minor number and operations, and registers it. */
#ifndef VX_OSAL_DEV_H
#define VX_OSAL_DEV_H

#include "vx_osal.h"

#ifdef __cplusplus
extern "C" {
#endif

struct osal_vm;

typedef struct osal_fileops {
    int (*open)(void *private_data);
    int (*release)(void *private_data);
    long (*unlocked_ioctl)(unsigned int cmd, unsigned long arg, void *private_data);
    int (*mmap)(struct osal_vm *vm, unsigned long start, unsigned long end, unsigned long vm_pgoff,
                void *private_data);
} osal_fileops_t;

typedef struct osal_pmops {
    int (*pm_freeze)(void *dev);
    int (*pm_restore)(void *dev);
} osal_pmops_t;

typedef struct osal_dev {
    char name[48];
    int minor;
    osal_fileops_t *fops;
    osal_pmops_t *osal_pmops;
    void *dev;
} osal_dev_t;

osal_dev_t *osal_createdev(const char *name);
int osal_destroydev(osal_dev_t *pdev);
int osal_registerdevice(osal_dev_t *pdev);
void osal_deregisterdevice(osal_dev_t *pdev);

#ifdef __cplusplus
}
#endif

#endif
