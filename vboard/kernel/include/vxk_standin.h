/* Controls of the user-space kernel stand-in, for tests: failure injection, the
 * invariant and log recorders, media-memory accounting, and the peer modules'
 * scripts and records. The kernel modules themselves never include this. */
#ifndef VXK_STANDIN_H
#define VXK_STANDIN_H

#include "vx_osal.h"
#include "vx_peer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- failure injection ---------------------------------------------------------
 * Services by name (table in vboard/kernel/README.md). After `skip` further calls
 * succeed, the next `times` calls of the service fail. */
void vxk_inject(const char *service, int skip, int times);
void vxk_inject_clear(void);
/* Calls of a service since the last vxk_reset (successful or not). */
int vxk_calls(const char *service);

/* ---- recorders ----------------------------------------------------------------- */
int vxk_panic_count(void);
const char *vxk_panic_text(int index); /* "file:function:line: condition" */
/* Log lines of VX_LOG and osal_printk, as "L<level> M<module> <text>"; printk uses
 * level -1 and module -1. Copies into buf (truncated); returns the full length. */
size_t vxk_log_text(char *buf, size_t len);
int vxk_log_count(const char *needle); /* lines containing needle */
void vxk_log_clear(void);

/* Sleeping while a spin lock is held (or in interrupt context) aborts the process
 * with a message; this is the depth of spin locks held by the calling thread. */
int vxk_spin_depth(void);
/* Spin locks the calling thread has taken so far: a count of lock sections that
 * load does not change. */
long vxk_spin_takes(void);
/* Threads asleep in an osal wait right now (their condition did not hold). */
int vxk_sleepers(void);
/* Marks the calling thread as the engine's interrupt path: sleeping calls abort. */
void vxk_irq_enter(void);
void vxk_irq_exit(void);

/* Time of day seen by osal_gettimeofday; cleared: the host clock. */
void vxk_set_time_of_day(long sec, long usec);
void vxk_clear_time_of_day(void);

/* Runs the show callback of a /proc entry; returns its result, text into buf. */
int vxk_proc_read(const char *name, char *buf, size_t len);
int vxk_proc_exists(const char *name);

/* ---- media memory ------------------------------------------------------------ */
int vxk_mmz_blocks(void);         /* blocks allocated and not freed */
size_t vxk_mmz_bytes(void);
void *vxk_mmz_phys_to_virt(VX_U32 phys); /* NULL when no block holds it */
VX_U32 vxk_mmz_virt_to_phys(const void *virt);
/* Zone and name of the n-th allocation since vxk_reset (zone "(null)" for NULL). */
int vxk_mmz_alloc_count(void);
const char *vxk_mmz_alloc_zone(int n);
const char *vxk_mmz_alloc_name(int n);
VX_U32 vxk_mmz_alloc_len(int n);
int vxk_cache_flush_count(void);
int vxk_cache_invalid_count(void);
/* Prints the blocks still allocated; returns their number. */
int vxk_mmz_leak_report(void);

/* ---- peer modules ---------------------------------------------------------------
 * Registers (or removes) the VB, SYS, VENC, RC and engine modules with the base. */
void vxk_peers_register(void);
void vxk_peers_unregister(void);
void vxk_engine_register(int present);

/* VB: pools of one block. */
int vxk_vb_pools(void);
const char *vxk_vb_pool_name(VX_U32 pool);   /* NULL when no such pool */
const char *vxk_vb_pool_zone(VX_U32 pool);   /* "(null)" for NULL */
int vxk_vb_pool_uses(VX_U32 pool);           /* use count of its block, -1 no pool */
VX_U32 vxk_vb_create_user_pool(VX_U32 blk_size);
int vxk_vb_create_calls(void);
VX_U32 vxk_vb_by_size_ask(int n);            /* size of the n-th VB_GetBlkBySize call, 0 none */
const char *vxk_vb_create_zone(int n);       /* zone of the n-th VB_CreatePool call */

/* SYS: the zone name it answers (NULL default zone) and its recorded lookups. */
void vxk_sys_set_zone_name(const char *name);
int vxk_sys_mmz_name_calls(void);

/* VENC. */
int vxk_venc_frame_done(int chn);

/* RC: scripted per channel; unscripted decisions are {0, 0}, verdicts {0, 0}. */
void vxk_rc_push_decision(int chn, VX_U32 add_unique, VX_U32 idr_request);
void vxk_rc_push_verdict(int chn, VX_U32 verdict, VX_U32 word2);
void vxk_rc_set_request_idr_result(VX_S32 result);
/* RC_ConfigRegs writes the slice QP into this register-image byte offset: the
 * channel's QP (VXK_RC_DEFAULT_QP until set), or the driver's fixed QP unless 0xFFFF. */
#define VXK_RC_QP_WORD 0x1F0u
#define VXK_RC_DEFAULT_QP 30u
void vxk_rc_set_slice_qp(int chn, VX_U32 qp);
int vxk_rc_calls(const char *op, int chn);
/* The last frame-start record of a channel: six words, the fifth (the picture
 * record's address) given back through *picture. */
void vxk_rc_last_start(int chn, VX_U32 words[6], const void **picture);
/* The last status byte given to RC_EndFrame. */
int vxk_rc_last_end_status(int chn);

/* ---- character devices and the base's calls of a module ----------------------- */
struct osal_dev;
int vxk_dev_records(void);                 /* device records created and not destroyed */
int vxk_dev_registered(const char *path);  /* 1 when "/dev/<name>" is registered (and in the
                                              board's device table, for plat_open) */
struct osal_dev *vxk_dev_lookup(const char *path);
int vxk_base_modules(void);                /* modules registered */
/* 0: CMPI_RegisterModule only records the module; the test then plays the base's
 * calls below. 1 (default): registration calls init at once. */
void vxk_base_set_init_on_register(int on);
int vxk_base_init(VX_S32 id);              /* -2 when no such module */
void vxk_base_exit(VX_S32 id);
void vxk_base_notify(VX_S32 id, VX_S32 event);
int vxk_base_query(VX_S32 id);             /* the state written; -2 no module */

/* Back to a fresh stand-in: recorders, injections, scripts, VB pools and time. Media
 * memory blocks stay (the leak check reads them). */
void vxk_reset(void);

#ifdef __cplusplus
}
#endif

#endif
