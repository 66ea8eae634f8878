// User-space binder. Senders own one destination list per channel; receivers
// one bind entry per channel. The bind lock serialises binding, unbinding, the
// source query and resetting; the data lock guards the tables' contents and is
// taken inside the bind lock. No binder lock is held while a callback runs, so
// a callback may call the binder again.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "bind_internal.h"
#include "mpi_internal.h"

// One destination of a source channel. Bind appends nodes at the tail of a circular doubly linked
// list, so walking from the sentinel yields destinations in binding order.
struct mpp_dest_node {
    mpp_dest_node* prev;
    mpp_dest_node* next;
    MPP_CHN_S stDestChn;
};

// Circular list with a sentinel: an empty list points at itself.
struct mpp_src_head {
    // The sentinel is never freed on its own: next is the first destination, prev the last, and
    // both point back at the sentinel when the list is empty.
    mpp_dest_node list;
    // Bind and UnBind keep this count equal to the number of nodes in the list; Bind refuses to
    // push it past MPP_BIND_DEST_MAX.
    VX_U32 u32DestNum;
};

// Each receiver channel has one entry, so it has at most one source; stSrcChn has meaning only
// while bBind is true.
struct mpp_bind_entry {
    VX_BOOL bBind;
    MPP_CHN_S stSrcChn;
};

// One registration of a module in one role. Register allocates only one of pstSrcHeads or
// pstEntries, depending on the role, and calloc leaves the other one null. Slots are indexed by
// dev * u32MaxChnCnt + chn, so 2 devices with 4 channels give u32ChnCnt 8, and dev 1, chn 3 lands
// in slot 7.
struct MPP_BINDER_CTX_S {
    MOD_ID_E enModId;
    VX_U32 u32MaxDevCnt;
    VX_U32 u32MaxChnCnt;
    // Register fills pfnCallBack for senders only, and the receive and reset callbacks for
    // receivers only; the unused ones stay null.
    MPP_BIND_CHANGE_FN pfnCallBack;
    MPP_BIND_RECEIVE_FN pfnRecvCallBack;
    MPP_BIND_RESET_FN pfnResetCallBack;
    VX_U32 u32ChnCnt;
    mpp_src_head* pstSrcHeads;   // sender
    mpp_bind_entry* pstEntries;  // receiver
};

namespace {

// Scratch destination lists that SendData and ResetData copy into so they can walk them with no
// lock held. u32Num is the length of the pointer array, not the number of buffers allocated.
struct src_buffers {
    VX_U32 u32Num;
    MPP_BIND_DEST_S** ppstBufs;  // one per source channel, allocated at its first bind
};

// Both tables are indexed by module id, and a null slot means the module is not registered in that
// role.
MPP_BINDER_CTX_S* g_senders[VX_ID_BUTT];
MPP_BINDER_CTX_S* g_receivers[VX_ID_BUTT];
src_buffers g_src_bufs[VX_ID_BUTT];
// Slot 0 is used by Bind and slot 1 by UnBind, in each case only while the bind lock is held.
MPP_BIND_DEST_S g_work[2];  // destination lists handed to bind-change callbacks
std::mutex g_data_lock;
// When both locks are needed, the bind lock is taken first and the data lock second; no path takes
// them in the opposite order.
std::mutex g_bind_lock;
// Between a start and a stop. A start that failed part-way is tried again
// without a stop: the modules that registered in the first try count on it.
bool g_started = false;

// Any role that isn't the sender role selects the receiver table.
MPP_BINDER_CTX_S** table(VX_U32 role) { return role == MPP_BIND_ROLE_SENDER ? g_senders : g_receivers; }

// The caller must have validated the ids with check_chn first. For example, with u32MaxChnCnt 4,
// dev 2, chn 1 gives index 9.
VX_U32 chn_index(const MPP_BINDER_CTX_S* ctx, const MPP_CHN_S* c) {
    return static_cast<VX_U32>(c->s32DevId) * ctx->u32MaxChnCnt + static_cast<VX_U32>(c->s32ChnId);
}

bool same_chn(const MPP_CHN_S& a, const MPP_CHN_S& b) {
    return a.enModId == b.enModId && a.s32DevId == b.s32DevId && a.s32ChnId == b.s32ChnId;
}

// Logs the problem and returns the null-pointer code, so a caller can return its result directly.
VX_S32 null_point() {
    fprintf(stderr, "Null point \n");
    return VX_ERR_SYS_NULL_PTR;
}

// Checks, in order: the module id is in range, the module is registered in the given role, and the
// device and channel ids are below that context's limits. Negative ids are cast to unsigned, so -1
// becomes 0xFFFFFFFF and fails the same comparison.
VX_S32 check_chn(const MPP_CHN_S* c, VX_U32 role) {
    if (static_cast<VX_U32>(c->enModId) >= VX_ID_BUTT) {
        fprintf(stderr, "ModId:%d is invalid !\n", c->enModId);
        return VX_ERR_SYS_ILLEGAL_PARAM;
    }
    const MPP_BINDER_CTX_S* ctx = table(role)[c->enModId];
    if (!ctx) {
        fprintf(stderr, "ModId:%d(%s) is not supported !\n", c->enModId, "");
        return VX_ERR_SYS_ILLEGAL_PARAM;
    }
    if (static_cast<VX_U32>(c->s32DevId) >= ctx->u32MaxDevCnt ||
        static_cast<VX_U32>(c->s32ChnId) >= ctx->u32MaxChnCnt) {
        fprintf(stderr, "Bind dev or chn is invalid, dev:%d, chn:%d !\n", c->s32DevId, c->s32ChnId);
        return VX_ERR_SYS_ILLEGAL_PARAM;
    }
    return 0;
}

// Copies a source's destinations, in binding order, into `out`. Caller holds a
// lock that keeps the list still and has checked the source.
VX_S32 collect(const MPP_CHN_S* src, MPP_BIND_DEST_S* out) {
    // Returns VX_ERR_SYS_UNEXIST and leaves out untouched when the source module has no sender
    // context.
    const MPP_BINDER_CTX_S* ctx = g_senders[src->enModId];
    if (!ctx) return VX_ERR_SYS_UNEXIST;
    const mpp_src_head* head = &ctx->pstSrcHeads[chn_index(ctx, src)];
    // The count is reset first, so out is overwritten rather than appended to.
    out->u32Num = 0;
    for (const mpp_dest_node* n = head->list.next; n != &head->list; n = n->next) {
        out->astMppChn[out->u32Num++] = n->stDestChn;
        // The copy stops once out holds MPP_BIND_DEST_MAX entries, which is the capacity of
        // astMppChn.
        if (out->u32Num == MPP_BIND_DEST_MAX) {
            fprintf(stderr, "bind src(mod:%d,dev:%d,chn:%d) too many \n", src->enModId, src->s32DevId,
                    src->s32ChnId);
            break;
        }
    }
    return 0;
}

// Only the destination nodes are freed one by one, because each sentinel lives inside the heads
// array. The walk ends when it comes back to the sentinel.
void free_sender(MPP_BINDER_CTX_S* ctx) {
    if (ctx->pstSrcHeads) {
        for (VX_U32 i = 0; i < ctx->u32ChnCnt; ++i) {
            mpp_dest_node* head = &ctx->pstSrcHeads[i].list;
            for (mpp_dest_node* n = head->next; n != head;) {
                mpp_dest_node* next = n->next;
                free(n);
                n = next;
            }
        }
    }
    free(ctx->pstSrcHeads);
    free(ctx);
}

// Makes sure a module's source-buffer array covers `count` channels. A module
// that registers again with more channels than before gets a longer array, so
// its new channels never index past the old one.
bool ensure_src_buffers(MOD_ID_E mod, VX_U32 count) {
    src_buffers& b = g_src_bufs[mod];
    // The array only grows and never shrinks. If it already has count slots, nothing changes.
    if (b.ppstBufs && b.u32Num >= count) return true;
    // On growth, the old pointers are copied into the new array and the new slots start null. For
    // example, going from 4 to 8 copies slots 0..3 and leaves 4..7 null. If calloc fails, the old
    // array is left intact.
    MPP_BIND_DEST_S** bufs = static_cast<MPP_BIND_DEST_S**>(calloc(count, sizeof *bufs));
    if (!bufs) return false;
    if (b.ppstBufs) {
        memcpy(bufs, b.ppstBufs, b.u32Num * sizeof *bufs);
        free(b.ppstBufs);
    }
    b.ppstBufs = bufs;
    b.u32Num = count;
    return true;
}

// The per-source buffer of a channel, or null when it was never bound.
MPP_BIND_DEST_S* source_buffer(MOD_ID_E mod, VX_U32 idx) {
    const src_buffers& b = g_src_bufs[mod];
    // An index past the array, or a slot never filled by Bind, yields null, which SendData reports
    // as an unbound source.
    return (b.ppstBufs && idx < b.u32Num) ? b.ppstBufs[idx] : nullptr;
}

// A bind-change callback gets a copy of the work list, called with no lock held.
void notify_change(const MPP_BINDER_CTX_S* sender, const MPP_CHN_S& src, MPP_BIND_DEST_S* work,
                   MPP_BIND_CHANGE_FN* fn, MPP_BIND_DEST_S* copy) {
    // The callback function and the copy are set only when collect succeeds and the sender has a
    // callback. Otherwise *fn stays null and the caller calls nothing. The callback receives
    // *copy, so it never sees g_work.
    memset(work, 0, sizeof *work);
    if (collect(&src, work) == 0 && sender->pfnCallBack) {
        *fn = sender->pfnCallBack;
        *copy = *work;
    }
}

}  // namespace

extern "C" {

VX_S32 MPI_SYS_BIND_Init(VX_VOID) {
    std::lock_guard<std::mutex> lk(g_data_lock);
    // A second call while started returns without clearing anything, so the contexts registered
    // during a partial first start are kept.
    if (g_started) return 0;
    g_started = true;
    // The tables are zeroed, not freed; any contexts still present when Init runs after Exit are
    // dropped without being freed.
    memset(g_senders, 0, sizeof g_senders);
    memset(g_receivers, 0, sizeof g_receivers);
    memset(g_src_bufs, 0, sizeof g_src_bufs);
    return 0;
}

VX_S32 MPI_SYS_BIND_Exit(VX_VOID) {
    std::lock_guard<std::mutex> lk(g_data_lock);
    // Only the per-source buffers are freed; registrations and bindings stay, and Bind rebuilds
    // the buffer array through ensure_src_buffers.
    g_started = false;
    for (src_buffers& b : g_src_bufs) {
        if (!b.ppstBufs) continue;
        for (VX_U32 i = 0; i < b.u32Num; ++i) free(b.ppstBufs[i]);
        free(b.ppstBufs);
        b.ppstBufs = nullptr;
        b.u32Num = 0;
    }
    return 0;
}

VX_S32 MPI_SYS_BIND_Register(const VX_VOID* pvInfo, VX_U32 u32Role) {
    if (u32Role != MPP_BIND_ROLE_SENDER && u32Role != MPP_BIND_ROLE_RECEIVER) return VX_ERR_SYS_ILLEGAL_PARAM;
    if (!pvInfo) return null_point();
    MOD_ID_E mod;
    VX_U32 devs, chns;
    const MPP_BIND_SENDER_S* snd = nullptr;
    const MPP_BIND_RECEIVER_S* rcv = nullptr;
    if (u32Role == MPP_BIND_ROLE_SENDER) {
        snd = static_cast<const MPP_BIND_SENDER_S*>(pvInfo);
        mod = snd->enModId;
        devs = snd->u32MaxDevCnt;
        chns = snd->u32MaxChnCnt;
    } else {
        rcv = static_cast<const MPP_BIND_RECEIVER_S*>(pvInfo);
        // A receiver must supply a receive callback. A sender's change callback may be null, in
        // which case notify_change calls nothing.
        if (!rcv->pfnRecvCallBack) return null_point();
        mod = rcv->enModId;
        devs = rcv->u32MaxDevCnt;
        chns = rcv->u32MaxChnCnt;
    }
    if (static_cast<VX_U32>(mod) >= VX_ID_BUTT) return VX_ERR_SYS_ILLEGAL_PARAM;
    if (table(u32Role)[mod]) {
        fprintf(stderr, "Mod %d have register !\n", mod);
        return VX_ERR_SYS_NOT_PERM;
    }
    // The product is taken in 64 bits so that an overflow is caught: 65536 devices times 65536
    // channels gives 2^32, which is rejected here instead of wrapping to 0 in 32 bits.
    VX_U64 count = static_cast<VX_U64>(devs) * chns;
    if (count == 0 || count > 0xFFFFFFFFu) {
        fprintf(stderr, "u32MaxDevCnt or u32MaxChnCnt invalid !\n");
        return VX_ERR_SYS_ILLEGAL_PARAM;
    }
    // calloc leaves every callback and the table pointer of the unused role null.
    MPP_BINDER_CTX_S* ctx = static_cast<MPP_BINDER_CTX_S*>(calloc(1, sizeof *ctx));
    if (!ctx) return VX_ERR_SYS_NOMEM;
    ctx->u32MaxDevCnt = devs;
    ctx->u32MaxChnCnt = chns;
    ctx->u32ChnCnt = static_cast<VX_U32>(count);
    ctx->enModId = mod;
    if (snd) {
        ctx->pstSrcHeads = static_cast<mpp_src_head*>(calloc(ctx->u32ChnCnt, sizeof *ctx->pstSrcHeads));
        if (!ctx->pstSrcHeads) {
            fprintf(stderr, "No memory for bind table!\n");
            free(ctx);
            return VX_ERR_SYS_NOMEM;
        }
        // The source buffers are sized before the context is published, so SendData never indexes
        // this module's new channels past the array.
        if (!ensure_src_buffers(mod, ctx->u32ChnCnt)) {
            fprintf(stderr, "No memory for bind SRC!\n");
            free(ctx->pstSrcHeads);
            free(ctx);
            return VX_ERR_SYS_NOMEM;
        }
        // Every sentinel starts out pointing at itself, which marks an empty list.
        for (VX_U32 i = 0; i < ctx->u32ChnCnt; ++i) {
            ctx->pstSrcHeads[i].list.next = ctx->pstSrcHeads[i].list.prev = &ctx->pstSrcHeads[i].list;
            ctx->pstSrcHeads[i].u32DestNum = 0;
        }
        ctx->pfnCallBack = snd->pfnCallBack;
    } else {
        ctx->pstEntries = static_cast<mpp_bind_entry*>(calloc(ctx->u32ChnCnt, sizeof *ctx->pstEntries));
        if (!ctx->pstEntries) {
            fprintf(stderr, "No memory for bind table!\n");
            free(ctx);
            return VX_ERR_SYS_NOMEM;
        }
        ctx->pfnRecvCallBack = rcv->pfnRecvCallBack;
        ctx->pfnResetCallBack = rcv->pfnResetCallBack;
    }
    std::lock_guard<std::mutex> lk(g_data_lock);  // senders may be reading the table
    table(u32Role)[mod] = ctx;
    return 0;
}

// Receiver entries that name this module as their source remain bound after it unregisters; UnBind
// clears them through the null-sender path.
VX_S32 MPI_SYS_BIND_UnRegister(MOD_ID_E enModId, VX_U32 u32Role) {
    if (static_cast<VX_U32>(enModId) >= VX_ID_BUTT) return VX_ERR_SYS_ILLEGAL_PARAM;
    std::lock_guard<std::mutex> lk(g_data_lock);
    MPP_BINDER_CTX_S*& slot = table(u32Role)[enModId];
    if (!slot) {
        fprintf(stderr, "Mod:%d have not register ! \n", enModId);
        return VX_ERR_SYS_NOT_PERM;
    }
    if (u32Role == MPP_BIND_ROLE_SENDER) {
        free_sender(slot);
    } else {
        free(slot->pstEntries);
        free(slot);
    }
    slot = nullptr;
    return 0;
}

VX_S32 MPI_SYS_BIND_RegisterSender(const MPP_BIND_SENDER_S* pstSender) {
    return MPI_SYS_BIND_Register(pstSender, MPP_BIND_ROLE_SENDER);
}
VX_S32 MPI_SYS_BIND_RegisterReceiver(const MPP_BIND_RECEIVER_S* pstReceiver) {
    return MPI_SYS_BIND_Register(pstReceiver, MPP_BIND_ROLE_RECEIVER);
}
VX_S32 MPI_SYS_BIND_UnRegisterSender(MOD_ID_E enModId) {
    return MPI_SYS_BIND_UnRegister(enModId, MPP_BIND_ROLE_SENDER);
}
VX_S32 MPI_SYS_BIND_UnRegisterReceiver(MOD_ID_E enModId) {
    return MPI_SYS_BIND_UnRegister(enModId, MPP_BIND_ROLE_RECEIVER);
}

// Every allocation is done before any table is changed, so a failure leaves the binding as it was.
// A per-source buffer may stay allocated after such a failure.
VX_S32 MPI_SYS_Bind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn) {
    if (!pstSrcChn || !pstDestChn) return null_point();
    VX_S32 ret = check_chn(pstSrcChn, MPP_BIND_ROLE_SENDER);
    if (ret != 0) return ret;
    ret = check_chn(pstDestChn, MPP_BIND_ROLE_RECEIVER);
    if (ret != 0) return ret;

    MPP_BIND_CHANGE_FN change = nullptr;
    MPP_BIND_DEST_S changed;
    {
        std::lock_guard<std::mutex> bind(g_bind_lock);
        MPP_BINDER_CTX_S* sender = g_senders[pstSrcChn->enModId];
        MPP_BINDER_CTX_S* receiver = g_receivers[pstDestChn->enModId];
        VX_U32 src_idx = chn_index(sender, pstSrcChn);
        mpp_bind_entry* entry = &receiver->pstEntries[chn_index(receiver, pstDestChn)];
        mpp_src_head* head = &sender->pstSrcHeads[src_idx];
        if (entry->bBind) {
            fprintf(stderr, "Dest have bind Src:(%s,%d,%d) !\n", "", entry->stSrcChn.s32DevId,
                    entry->stSrcChn.s32ChnId);
            return VX_ERR_SYS_NOT_PERM;
        }
        // The test is true once the count already equals MPP_BIND_DEST_MAX, so a source can never
        // get more destinations than that.
        if (head->u32DestNum > MPP_BIND_DEST_MAX - 1) {
            fprintf(stderr, "src bind max(%d) err!\n", head->u32DestNum);
            return VX_ERR_SYS_NOT_PERM;
        }
        // The array goes with the binder's exit; a sender left registered across
        // it gets a new one here rather than a null table.
        if (!ensure_src_buffers(pstSrcChn->enModId, sender->u32ChnCnt)) {
            fprintf(stderr, "No memory for bind SRC!\n");
            return VX_ERR_SYS_NOMEM;
        }
        // This is a reference into the array, so the buffer allocated below is stored in its slot.
        // It outlives any unbinding and is freed only by Exit.
        MPP_BIND_DEST_S*& buf = g_src_bufs[pstSrcChn->enModId].ppstBufs[src_idx];
        if (!buf) {
            buf = static_cast<MPP_BIND_DEST_S*>(calloc(1, sizeof *buf));
            if (!buf) {
                fprintf(stderr, "No memory for bind SRC!\n");
                return VX_ERR_SYS_NOMEM;
            }
        }
        mpp_dest_node* node = static_cast<mpp_dest_node*>(malloc(sizeof *node));
        if (!node) {
            fprintf(stderr, "BIND_MALLOC err!\n");
            return VX_ERR_SYS_NOMEM;
        }
        node->stDestChn = *pstDestChn;
        {
            std::lock_guard<std::mutex> data(g_data_lock);
            entry->stSrcChn = *pstSrcChn;
            entry->bBind = VX_TRUE;
            // Tail insertion keeps the binding order that collect and SendData follow.
            node->next = &head->list;
            node->prev = head->list.prev;
            head->list.prev->next = node;
            head->list.prev = node;
            head->u32DestNum++;
        }
        // Only VPSS sources get a change notification. The callback runs after the bind lock is
        // released, with the list as it stands after this bind.
        if (pstSrcChn->enModId == VX_ID_VPSS) notify_change(sender, *pstSrcChn, &g_work[0], &change, &changed);
    }
    if (change) change(pstSrcChn->s32DevId, pstSrcChn->s32ChnId, &changed);
    return 0;
}

VX_S32 MPI_SYS_UnBind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn) {
    (void)pstSrcChn;  // the destination names the binding
    if (!pstDestChn) return null_point();
    VX_S32 ret = check_chn(pstDestChn, MPP_BIND_ROLE_RECEIVER);
    if (ret != 0) return ret;

    MPP_BIND_CHANGE_FN change = nullptr;
    MPP_BIND_DEST_S changed;
    MPP_BIND_RESET_FN reset = nullptr;
    MPP_CHN_S src;
    {
        std::lock_guard<std::mutex> bind(g_bind_lock);
        MPP_BINDER_CTX_S* receiver = g_receivers[pstDestChn->enModId];
        mpp_bind_entry* entry = &receiver->pstEntries[chn_index(receiver, pstDestChn)];
        // Unbinding a destination that isn't bound returns 0, so a repeated UnBind has no effect.
        if (!entry->bBind) return 0;
        src = entry->stSrcChn;
        MPP_BINDER_CTX_S* sender = g_senders[src.enModId];
        {
            std::lock_guard<std::mutex> data(g_data_lock);
            // A sender that unregistered took its lists along: only the entry is left.
            if (!sender || chn_index(sender, &src) >= sender->u32ChnCnt) {
                entry->bBind = VX_FALSE;
                return 0;
            }
            mpp_src_head* head = &sender->pstSrcHeads[chn_index(sender, &src)];
            VX_BOOL bFind = VX_FALSE;
            for (mpp_dest_node* n = head->list.next; n != &head->list; n = n->next) {
                if (same_chn(n->stDestChn, *pstDestChn)) {
                    MPI_ASSERT_AS(head->u32DestNum > 0, "pstSrcBind->u32DestNum > 0");
                    n->prev->next = n->next;
                    n->next->prev = n->prev;
                    free(n);
                    head->u32DestNum--;
                    bFind = VX_TRUE;
                    break;
                }
            }
            MPI_ASSERT(VX_TRUE == bFind);
            entry->bBind = VX_FALSE;
        }
        // VPSS sources get the updated list. For VDEC sources, the receiver's reset callback is
        // called with null data once the locks are released.
        if (src.enModId == VX_ID_VPSS) notify_change(sender, src, &g_work[1], &change, &changed);
        if (src.enModId == VX_ID_VDEC) reset = receiver->pfnResetCallBack;
    }
    if (change) change(src.s32DevId, src.s32ChnId, &changed);
    if (reset) reset(pstDestChn->s32DevId, pstDestChn->s32ChnId, nullptr);
    return 0;
}

VX_S32 MPI_SYS_GetBindByDest(const MPP_CHN_S* pstDestChn, MPP_CHN_S* pstSrcChn) {
    if (!pstDestChn || !pstSrcChn) return null_point();
    // Only the data lock is held here, so this query does not wait behind a Bind or UnBind that is
    // allocating memory.
    std::lock_guard<std::mutex> data(g_data_lock);
    VX_S32 ret = check_chn(pstDestChn, MPP_BIND_ROLE_RECEIVER);
    if (ret != 0) return ret;
    const MPP_BINDER_CTX_S* receiver = g_receivers[pstDestChn->enModId];
    const mpp_bind_entry* entry = &receiver->pstEntries[chn_index(receiver, pstDestChn)];
    // An unbound destination is reported as an illegal parameter, not as success.
    if (!entry->bBind) {
        fprintf(stderr, "Dest have not bind any Src \n");
        return VX_ERR_SYS_ILLEGAL_PARAM;
    }
    *pstSrcChn = entry->stSrcChn;
    return 0;
}

VX_S32 MPI_SYS_GetBindBySrc(const MPP_CHN_S* pstSrcChn, MPP_BIND_DEST_S* pstBindDest) {
    // Holding the bind lock keeps the list from changing while collect copies it.
    std::lock_guard<std::mutex> bind(g_bind_lock);
    if (!pstSrcChn || !pstBindDest) return null_point();
    VX_S32 ret = check_chn(pstSrcChn, MPP_BIND_ROLE_SENDER);
    if (ret != 0) return ret;
    return collect(pstSrcChn, pstBindDest);
}

VX_S32 MPI_SYS_BIND_SendData(MOD_ID_E enModId, VX_S32 s32DevId, VX_S32 s32ChnId, VX_U32 u32Word,
                             MPP_DATA_TYPE_E enDataType, VX_VOID* pvData) {
    MPI_ASSERT_AS(static_cast<VX_U32>(enModId) < VX_ID_BUTT, "enModId < VX_ID_BUTT");
    MPI_ASSERT_AS(static_cast<VX_U32>(enDataType) < MPP_DATA_BUTT, "enDataType < MPP_DATA_BUTT");
    if (!pvData) return null_point();
    MPP_CHN_S src = {enModId, s32DevId, s32ChnId};
    // VI and VDEC sources are looked up on device 0, and VO sources on channel 0, so the binding
    // made there serves every id the caller passes in.
    if (enModId == VX_ID_VI || enModId == VX_ID_VDEC) src.s32DevId = 0;
    if (enModId == VX_ID_VO) src.s32ChnId = 0;

    MPP_BIND_DEST_S* dests;
    {
        std::lock_guard<std::mutex> data(g_data_lock);
        if (check_chn(&src, MPP_BIND_ROLE_SENDER) != 0) return VX_ERR_SYS_NOT_PERM;
        const MPP_BINDER_CTX_S* sender = g_senders[enModId];
        if (!sender) {
            fprintf(stderr, "Mod %d have not register !\n", enModId);
            return VX_ERR_SYS_NOT_PERM;
        }
        dests = source_buffer(enModId, chn_index(sender, &src));
        if (!dests) {
            fprintf(stderr, "Mod %d, dev %d, chn %d, have not bind !\n", enModId, src.s32DevId, src.s32ChnId);
            return VX_ERR_SYS_NOT_PERM;
        }
        // The destinations are copied under the data lock into this channel's own buffer, so the
        // loop below can run callbacks without holding any lock.
        VX_S32 s32Ret = collect(&src, dests);
        MPI_ASSERT(VX_SUCCESS == s32Ret);
    }
    // A source that has a buffer but no current destinations is an error here, while ResetData
    // treats the same case as success.
    if (dests->u32Num == 0) {
        fprintf(stderr, "have not Binder !\n");
        return VX_ERR_SYS_NOT_PERM;
    }
    // Only this source's sending thread writes its buffer, so it is read unlocked.
    VX_S32 result = 0;
    for (VX_U32 i = 0; i < dests->u32Num; ++i) {
        MPP_CHN_S dest = dests->astMppChn[i];
        MPP_BIND_RECEIVE_FN recv;
        {
            // Each receiver is looked up again under the lock, so a receiver that unregistered
            // after the copy is skipped instead of being called.
            std::lock_guard<std::mutex> data(g_data_lock);
            MPI_ASSERT_AS(static_cast<VX_U32>(dest.enModId) < VX_ID_BUTT,
                          "pstSendBindSrc->astMppChn[i].enModId < VX_ID_BUTT");
            const MPP_BINDER_CTX_S* receiver = g_receivers[dest.enModId];
            if (!receiver) {
                fprintf(stderr, "Mod %d have not register !\n", dest.enModId);
                continue;
            }
            recv = receiver->pfnRecvCallBack;
        }
        if (!recv) continue;
        // The results are ORed together, so the total is 0 only if every callback that ran
        // returned 0. Two different error codes can combine into a value that matches neither of
        // them.
        result |= recv(dest.s32DevId, dest.s32ChnId, u32Word, enDataType, pvData);
    }
    return result;
}

VX_S32 MPI_SYS_BIND_ResetData(MOD_ID_E enModId, VX_S32 s32DevId, VX_S32 s32ChnId, VX_VOID* pvData) {
    MPI_ASSERT_AS(static_cast<VX_U32>(enModId) < VX_ID_BUTT, "enModId < VX_ID_BUTT");
    if (!pvData) return null_point();
    MPP_CHN_S src = {enModId, s32DevId, s32ChnId};
    if (enModId == VX_ID_VI || enModId == VX_ID_VDEC) src.s32DevId = 0;
    if (enModId == VX_ID_VO) src.s32ChnId = 0;

    MPP_BIND_DEST_S* dests;
    {
        // The bind lock is held while the buffer is read, so a Bind can't fill or grow it during
        // this time. The data lock is taken inside it for the copy.
        std::lock_guard<std::mutex> bind(g_bind_lock);
        if (check_chn(&src, MPP_BIND_ROLE_SENDER) != 0) return VX_ERR_SYS_NOT_PERM;
        const MPP_BINDER_CTX_S* sender = g_senders[enModId];
        dests = source_buffer(enModId, chn_index(sender, &src));
        // A missing buffer or an empty list returns 0 here, because with nothing to reset there is
        // no error.
        if (!dests) {
            fprintf(stderr, "Mod %d, dev %d, chn %d, have not bind !\n", enModId, src.s32DevId, src.s32ChnId);
            return 0;
        }
        std::lock_guard<std::mutex> data(g_data_lock);
        VX_S32 s32Ret = collect(&src, dests);
        MPI_ASSERT(VX_SUCCESS == s32Ret);
    }
    if (dests->u32Num == 0) {
        fprintf(stderr, "have not Binder !\n");
        return 0;
    }
    for (VX_U32 i = 0; i < dests->u32Num; ++i) {
        MPP_CHN_S dest = dests->astMppChn[i];
        MPP_BIND_RESET_FN reset;
        {
            // The bind lock is taken for each lookup and released before the callback runs, so a
            // reset callback may call Bind or UnBind.
            std::lock_guard<std::mutex> bind(g_bind_lock);
            MPI_ASSERT_AS(static_cast<VX_U32>(dest.enModId) < VX_ID_BUTT,
                          "pstSendBindSrc->astMppChn[i].enModId < VX_ID_BUTT");
            const MPP_BINDER_CTX_S* receiver = g_receivers[dest.enModId];
            if (!receiver) {
                fprintf(stderr, "Mod %d have not register !\n", dest.enModId);
                continue;
            }
            reset = receiver->pfnResetCallBack;
        }
        if (reset) reset(dest.s32DevId, dest.s32ChnId, pvData);
    }
    return 0;
}

// This is the inverse of chn_index: index 7 with u32MaxChnCnt 4 gives dev 1 and chn 3. Register
// rejects a zero product, so u32MaxChnCnt is never zero here.
VX_S32 MPI_SysGetDevChnByIdx(const MPP_BINDER_CTX_S* pstBinderCtx, VX_U32 u32Idx, VX_S32* ps32DevId,
                             VX_S32* ps32ChnId) {
    MPI_ASSERT(0 != pstBinderCtx->u32MaxDevCnt);
    *ps32DevId = static_cast<VX_S32>(u32Idx / pstBinderCtx->u32MaxChnCnt);
    *ps32ChnId = static_cast<VX_S32>(u32Idx % pstBinderCtx->u32MaxChnCnt);
    return 0;
}

const MPP_BINDER_CTX_S* MPI_SYS_BIND_GetCtx(MOD_ID_E enModId, VX_U32 u32Role) {
    // An out-of-range module id gives null, and any role other than the sender role reads the
    // receiver table.
    if (static_cast<VX_U32>(enModId) >= VX_ID_BUTT) return nullptr;
    std::lock_guard<std::mutex> data(g_data_lock);
    return table(u32Role)[enModId];
}

}  // extern "C"
