/* The kernel's doubly linked list, as the kernel modules use it. A removed entry's
 * links are overwritten with the poison values, so a stale use faults loudly. */
#ifndef VX_LIST_H
#define VX_LIST_H

#include "vx_ktype.h"

#ifdef __cplusplus
extern "C" {
#endif

struct osal_list_head {
    struct osal_list_head *next, *prev;
};

#define OSAL_LIST_POISON1 ((struct osal_list_head *)(uintptr_t)0x00100100u)
#define OSAL_LIST_POISON2 ((struct osal_list_head *)(uintptr_t)0x00200200u)

static inline void OSAL_INIT_LIST_HEAD(struct osal_list_head *list)
{
    list->next = list;
    list->prev = list;
}

static inline void osal_list_add_tail(struct osal_list_head *entry, struct osal_list_head *head)
{
    struct osal_list_head *prev = head->prev;
    entry->next = head;
    entry->prev = prev;
    prev->next = entry;
    head->prev = entry;
}

static inline void osal_list_del(struct osal_list_head *entry)
{
    entry->next->prev = entry->prev;
    entry->prev->next = entry->next;
    entry->next = OSAL_LIST_POISON1;
    entry->prev = OSAL_LIST_POISON2;
}

static inline int osal_list_empty(const struct osal_list_head *head)
{
    return head->next == head;
}

#define osal_list_entry(ptr, type, member) ((type *)((char *)(ptr)-offsetof(type, member)))

#ifdef __cplusplus
}
#endif

#endif
