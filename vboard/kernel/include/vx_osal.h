/* OS abstraction used by the media platform's kernel modules. The modules reach
 * the kernel only through these calls, so the same sources build against the
 * device's kernel and against the user-space stand-in. */
#ifndef VX_OSAL_H
#define VX_OSAL_H

#include <stdarg.h>
#include "vx_ktype.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct { void *lock; } osal_spinlock_t;
typedef struct { void *sem; } osal_semaphore_t;
typedef struct { void *atomic; } osal_atomic_t;
typedef struct { void *wait; } osal_wait_t;
typedef struct { long tv_sec; long tv_usec; } osal_timeval_t;

typedef int (*osal_wait_cond_func_t)(const void *param);

/* A /proc file: the owner stores its show callback in `read`; reading the file calls
 * it with the entry as output handle for osal_seq_printf. */
typedef struct osal_proc_entry {
    char name[32];
    int (*read)(struct osal_proc_entry *entry);
    void *private_data;
    void *seqfile;
} osal_proc_entry_t;

void *osal_kmalloc(unsigned long size, unsigned int flags);
void osal_kfree(const void *addr);
void *osal_vmalloc(unsigned long size);
void osal_vfree(const void *addr);
void *osal_memset(void *s, int c, unsigned long n);
void *osal_memcpy(void *d, const void *s, unsigned long n);
int osal_memcmp(const void *a, const void *b, unsigned long n);
unsigned long osal_copy_from_user(void *to, const void *from, unsigned long n);
unsigned long osal_copy_to_user(void *to, const void *from, unsigned long n);

int osal_spin_lock_init(osal_spinlock_t *lock);
void osal_spin_lock_destory(osal_spinlock_t *lock);
void osal_spin_lock_irqsave(osal_spinlock_t *lock, unsigned long *flags);
void osal_spin_unlock_irqrestore(osal_spinlock_t *lock, unsigned long *flags);

int osal_sema_init(osal_semaphore_t *sem, int val);
void osal_sema_destory(osal_semaphore_t *sem);
int osal_down_interruptible(osal_semaphore_t *sem);
void osal_up(osal_semaphore_t *sem);

int osal_atomic_init(osal_atomic_t *atomic);
void osal_atomic_destory(osal_atomic_t *atomic);
void osal_atomic_set(osal_atomic_t *atomic, int i);
int osal_atomic_read(osal_atomic_t *atomic);
int osal_atomic_inc_return(osal_atomic_t *atomic);
int osal_atomic_dec_return(osal_atomic_t *atomic);

int osal_wait_init(osal_wait_t *wait);
void osal_wait_destory(osal_wait_t *wait);
void osal_wakeup(osal_wait_t *wait);
int osal_wait_timeout_interruptible(osal_wait_t *wait, osal_wait_cond_func_t func, const void *param,
                                    unsigned long ms);
int osal_wait_uninterruptible(osal_wait_t *wait, osal_wait_cond_func_t func, const void *param);

void osal_isb(void);
void osal_dsb(void);
void osal_dmb(void);

osal_proc_entry_t *osal_create_proc_entry(const char *name, osal_proc_entry_t *parent);
void osal_remove_proc_entry(const char *name, osal_proc_entry_t *parent);
int osal_seq_printf(osal_proc_entry_t *entry, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int osal_printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int osal_snprintf(char *buf, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

void osal_gettimeofday(osal_timeval_t *tv);

/* Reports a broken internal invariant and returns. */
void osal_panic(const char *fmt, const char *file, const char *fun, int line, const char *cond);

#ifdef __cplusplus
}
#endif

#endif
