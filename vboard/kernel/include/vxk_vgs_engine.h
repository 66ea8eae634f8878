/* Controls of the board's software 2-D engine, for tests. The engine sits behind
 * the register window that devm_ioremap_resource (resource 0 of the board's
 * "vexalon,vx88xx_vgs" device) and osal_ioaddress(0x13150000) hand out; the
 * driver's register accessors reach its register file. A start write (0x300)
 * latches the list at 0x2FC; the engine then walks the node images in media
 * memory and raises interrupt 67 after the node whose mask has bit 0.
 * Step mode (default): the list runs when a test calls vxk_vgs_step, on the
 * test's thread. Threaded mode: an engine thread runs it at once. */
#ifndef VXK_VGS_ENGINE_H
#define VXK_VGS_ENGINE_H

#include "vx_ktype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VXK_VGS_WINDOW_SIZE 0x4100u
/* Longest list the engine walks; a longer one ends with status 2. */
#define VXK_VGS_MAX_NODES 800

/* Back to step mode, knobs off, counters and registers 0; stops the engine thread. */
void vxk_vgs_engine_reset(void);
/* 1: an engine thread runs every started list; 0: step mode. */
void vxk_vgs_set_threaded(int on);
/* Step mode: runs the latched list and raises the interrupt (unless a knob drops
 * it). 1 when a list ran, 0 when none was started. */
int vxk_vgs_step(void);
/* 1 while a started list has not run yet (or is running). */
int vxk_vgs_pending(void);
/* Threaded mode: waits until no list is pending; 0 done, -1 after timeout_ms. */
int vxk_vgs_wait_idle(int timeout_ms);

/* Counters since the last reset. */
int vxk_vgs_starts(void);       /* start writes */
VX_U32 vxk_vgs_last_start(void); /* value of the last start write */
int vxk_vgs_pnext_writes(void); /* writes of 0x2FC */
int vxk_vgs_clears(void);       /* writes of 0x308 */
int vxk_vgs_irqs(void);         /* interrupts raised */
int vxk_vgs_window_errors(void); /* accesses outside the window or misaligned */
/* A register as the engine holds it (no read side effects). */
VX_U32 vxk_vgs_reg(VX_U32 off);

/* The chain of node images from `first` as the engine decodes it: at most max
 * entries; the result is the number of nodes, and *status (when not NULL) what a
 * run of it ends with: 1 done, 2 too long, 4 an address outside media memory. */
typedef struct {
    VX_U32 phys, id, mask, next;
} vxk_vgs_node;
int vxk_vgs_decode_chain(VX_U32 first, vxk_vgs_node *out, int max, VX_U32 *status);
/* The chain of the last started list, decoded at its start write. */
int vxk_vgs_last_list(vxk_vgs_node *out, int max);

/* 1: every node's pixel work is done (read, scale, letterbox, turn, covers,
 * overlay, lines, luma sum, border, write), each address checked against media
 * memory, a bad one ending the list with status 4; 0 (after a reset): the chain
 * alone. */
void vxk_vgs_set_pixels(int on);

/* Fault knobs. */
void vxk_vgs_force_status(int status);  /* every run ends with this status; -1: the engine's own */
void vxk_vgs_force_node_id(int id);     /* the node id register after a run; -1: the last node run */
void vxk_vgs_drop_irqs(int n);          /* the next n runs raise no interrupt */
void vxk_vgs_bad_readbacks(int n);      /* the next n reads of 0x2FC give a wrong value */

#ifdef __cplusplus
}
#endif

#endif
