/* Platform devices of the OS abstraction: a module registers a platform driver,
 * which is bound to the board's matching device; its probe maps the device's
 * register window and takes its interrupt number. Interrupt handlers are installed
 * through osal_request_irq. */
#ifndef VX_OSAL_PLATFORM_H
#define VX_OSAL_PLATFORM_H

#include "vx_osal.h"

#ifdef __KERNEL__
#include <linux/err.h>
#include <linux/io.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#else

#ifdef __cplusplus
extern "C" {
#endif

struct device {
    const char *init_name;
};

#define IORESOURCE_MEM 0x00000200u

struct resource {
    unsigned long start;
    unsigned long end;
    const char *name;
    unsigned long flags;
};

struct platform_device {
    const char *name;
    int id;
    struct device dev;
};

struct of_device_id {
    char name[32];
    char type[32];
    char compatible[128];
    const void *data;
};

struct device_driver {
    const char *name;
    const struct of_device_id *of_match_table;
};

struct platform_driver {
    int (*probe)(struct platform_device *pdev);
    int (*remove)(struct platform_device *pdev);
    struct device_driver driver;
};

/* Error pointers: the last 4095 addresses carry a negative error number. */
#define VXK_MAX_ERRNO 4095
static inline void *ERR_PTR(long error)
{
    return (void *)error;
}
static inline long PTR_ERR(const void *ptr)
{
    return (long)ptr;
}
static inline int IS_ERR(const void *ptr)
{
    return (unsigned long)ptr >= (unsigned long)-VXK_MAX_ERRNO;
}

/* Maps the memory resource for the device's lifetime (released when the device
 * is unbound); an error pointer when the resource is missing or cannot be mapped. */
void *devm_ioremap_resource(struct device *dev, const struct resource *res);
void dev_err(const struct device *dev, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif /* __KERNEL__ */

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*osal_irq_handler_t)(int irq, void *dev_id);

int osal_platform_driver_register(struct platform_driver *drv);
void osal_platform_driver_unregister(struct platform_driver *drv);
struct resource *osal_platform_get_resource(struct platform_device *pdev, unsigned int type, unsigned int num);
int osal_platform_get_irq(struct platform_device *pdev, unsigned int num);

/* 0 when the handler is installed; the cookie identifies it again at free. */
int osal_request_irq(unsigned int irq, osal_irq_handler_t handler, osal_irq_handler_t thread_fn, const char *name,
                     void *dev);
void osal_free_irq(unsigned int irq, void *dev);

/* Kernel virtual address of a physical register address; NULL when it cannot be mapped. */
void *osal_ioaddress(unsigned long phys);

#ifdef __cplusplus
}
#endif

#endif
