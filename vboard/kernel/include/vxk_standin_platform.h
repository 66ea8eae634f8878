/* Controls of the kernel stand-in's platform device and interrupt lines, for
 * tests. The board has one platform device, "vexalon,vx88xx_vgs": memory resource
 * 0x13150000..0x1315FFFF and interrupt 67. */
#ifndef VXK_STANDIN_PLATFORM_H
#define VXK_STANDIN_PLATFORM_H

#include "vx_ktype.h"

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
int vxk_irq_installed(int irq); /* 1 when a handler is installed on the line */
int vxk_irq_lines(void);        /* lines with a handler installed */

int vxk_platform_drivers(void);      /* platform drivers registered */
int vxk_platform_bound(void);        /* 1 while the board's device is bound to a driver */
int vxk_platform_probe_result(void); /* result of the last probe, 0 before any */
int vxk_platform_mapped(void);       /* register windows mapped by devm_ioremap_resource */

/* Called on the registering thread right after a device node enters the board's
 * device table, before osal_registerdevice returns: a test plays a user process
 * that opens the node at that moment. NULL: none (also after vxk_reset). */
void vxk_dev_set_register_hook(void (*hook)(const char* path));

/* ---- peers of the video graphics driver ---------------------------------------
 * VB use counts per user id (2 video graphics, 6 H.264) beside the block's total.
 * A user giving back more than it took is refused (-1) and reported. */
int vxk_vb_user_uses(VX_U32 pool, VX_U32 user);
int vxk_vb_underflows(void);

/* SYS slot 4 calls in order: {module, device, channel, command, value}. */
int vxk_sys_drv_ctrl_calls(void);
void vxk_sys_drv_ctrl_call(int n, VX_U32 rec[5]);
int vxk_sys_clock_on(void);       /* engine clock as the last command 91 left it */
int vxk_sys_reset_asserted(void); /* engine reset as the last command 90 left it */
/* SYS slot 19: the table address it answers; the slot present (default) or empty. */
#define VXK_DCI_COEF_PHYS 0x1F000000u
void vxk_sys_set_dci_slot(int present);
/* SYS slot 20: calls and the last mode; word i of the record = base + mode * 0x1000 + i * 0x100. */
#define VXK_SCL_COEF_PHYS 0x1F100000u
int vxk_sys_scl_coef_calls(void);
VX_U32 vxk_sys_scl_coef_last_mode(void);
void vxk_sys_scl_coef_last_ratios(VX_U32 ratios[4]); /* the four inverse steps of the last call */

/* VPSS module 7, slot 2: descriptors submitted, each recorded whole (13 words);
 * the module is registered with the other peers. */
int vxk_vpss_submits(void);
void vxk_vpss_submit(int n, VX_U32 words[13]);

/* A module's kernel entry file built on the host defines these from its
 * module_init and module_exit (one module per test program). */
int vxk_module_load(void);
void vxk_module_unload(void);

#ifdef __cplusplus
}
#endif

#endif
