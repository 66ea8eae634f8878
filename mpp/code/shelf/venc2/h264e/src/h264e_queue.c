/* Circular pointer queue: put to the head and get from the tail is first in, first
 * out; the tail-put and head-get pair serve the reconstruction records. */
#include "h264e.h"

VX_VOID VALG_QueueInit(VALG_Queue *q, VX_VOID **ppBase, VX_U32 u32Capacity)
{
    q->ppBase = ppBase;
    q->u32Capacity = u32Capacity;
    q->u32Head = 0;
    q->u32Tail = 0;
    q->u32Count = 0;
}

VX_S32 VALG_QueuePutToHead(VALG_Queue *q, VX_VOID *p)
{
    if (q->u32Count >= q->u32Capacity) {
        return VX_FAILURE;
    }
    q->u32Head = (q->u32Head == 0) ? q->u32Capacity - 1 : q->u32Head - 1;
    q->ppBase[q->u32Head] = p;
    q->u32Count++;
    return VX_SUCCESS;
}

VX_S32 VALG_QueuePutToTail(VALG_Queue *q, VX_VOID *p)
{
    if (q->u32Count >= q->u32Capacity) {
        return VX_FAILURE;
    }
    q->ppBase[q->u32Tail] = p;
    q->u32Tail = (q->u32Tail + 1 == q->u32Capacity) ? 0 : q->u32Tail + 1;
    q->u32Count++;
    return VX_SUCCESS;
}

VX_VOID *VALG_QueueGetFromTail(VALG_Queue *q)
{
    if (q->u32Count == 0) {
        return VX_NULL;
    }
    q->u32Tail = (q->u32Tail == 0) ? q->u32Capacity - 1 : q->u32Tail - 1;
    q->u32Count--;
    return q->ppBase[q->u32Tail];
}

VX_VOID *VALG_QueueGetFromHead(VALG_Queue *q)
{
    VX_VOID *p;
    if (q->u32Count == 0) {
        return VX_NULL;
    }
    p = q->ppBase[q->u32Head];
    q->u32Head = (q->u32Head + 1 == q->u32Capacity) ? 0 : q->u32Head + 1;
    q->u32Count--;
    return p;
}

VX_U32 VALG_QueueGetRealLen(const VALG_Queue *q)
{
    return q->u32Count;
}

/* Position from the tail (0 = the item just before the tail), or -1. */
VX_S32 VALG_QueueSearchFromTail(const VALG_Queue *q, const VX_VOID *p)
{
    VX_U32 i, idx = q->u32Tail;
    for (i = 0; i < q->u32Count; i++) {
        idx = (idx == 0) ? q->u32Capacity - 1 : idx - 1;
        if (q->ppBase[idx] == p) {
            return (VX_S32)i;
        }
    }
    return -1;
}
