/* Controls of the kernel stand-in's platform device and interrupt lines, for
 * tests. The board has one platform device, "vexalon,vx88xx_vgs": memory resource
 * 0x13150000..0x1315FFFF and interrupt 67. */
#ifndef VXK_STANDIN_PLATFORM_H
#define VXK_STANDIN_PLATFORM_H

#ifdef __cplusplus
extern "C" {
#endif

#define VXK_VGS_REG_BASE 0x13150000ul
#define VXK_VGS_REG_SIZE 0x10000ul
#define VXK_VGS_IRQ 67

/* Runs the handler installed on the line in interrupt context (sleeping calls
 * abort), on the calling thread; handlers of one line never overlap. Returns the
 * handler's result, -1 when no handler is installed. */
int vxk_irq_raise(int irq);
int vxk_irq_installed(int irq);   /* 1 when a handler is installed on the line */
int vxk_irq_lines(void);          /* lines with a handler installed */

int vxk_platform_drivers(void);        /* platform drivers registered */
int vxk_platform_bound(void);          /* 1 while the board's device is bound to a driver */
int vxk_platform_probe_result(void);   /* result of the last probe, 0 before any */
int vxk_platform_mapped(void);         /* register windows mapped by devm_ioremap_resource */

/* Called on the registering thread right after a device node enters the board's
 * device table, before osal_registerdevice returns: a test plays a user process
 * that opens the node at that moment. NULL: none (also after vxk_reset). */
void vxk_dev_set_register_hook(void (*hook)(const char *path));

/* A module's kernel entry file built on the host defines these from its
 * module_init and module_exit (one module per test program). */
int vxk_module_load(void);
void vxk_module_unload(void);

#ifdef __cplusplus
}
#endif

#endif
