/* The character device "vgs": its file and power operations. The device keeps no
 * per-open state and maps nothing. */
#include "vgs_dev.h"

#include "vgs_ioctl.h"

int VgsOpen(void *private_data)
{
    (void)private_data;
    return 0;
}

int VgsClose(void *private_data)
{
    (void)private_data;
    return 0;
}

int VgsMmap(struct osal_vm *vm, unsigned long start, unsigned long end, unsigned long vm_pgoff, void *private_data)
{
    (void)vm;
    (void)start;
    (void)end;
    (void)vm_pgoff;
    (void)private_data;
    return 0;
}

int VgsFreeze(void *dev)
{
    (void)dev;
    return 0;
}

int VgsRestore(void *dev)
{
    (void)dev;
    return 0;
}

osal_fileops_t vgs_fops = {
    .open = VgsOpen,
    .release = VgsClose,
    .mmap = VgsMmap,
    .unlocked_ioctl = VGS_Ioctl,
};

osal_pmops_t stVgsDrvOps = {
    .pm_freeze = VgsFreeze,
    .pm_restore = VgsRestore,
};
