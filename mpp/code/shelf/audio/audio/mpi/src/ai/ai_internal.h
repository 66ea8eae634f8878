// The input module's shared state: descriptors, device and channel records,
// argument checks and the channel's work-buffer allocator (a test seam).
#pragma once

#include <pthread.h>
#include <stddef.h>

#include <atomic>

#include "mpi_ai.h"
#include "mpi_named_trace.h"

namespace ai {

struct device {
    pthread_mutex_t mutex;
    VX_S32 s32PoolId; // the frame pool as mapped here, -1 none
};

struct channel {
    pthread_mutex_t mutex;
    VX_U32 au32VqeOpen[9];
    VX_U32 bVqeCfg;
    VX_U32 bVqeEnable;
    UPVQE_HANDLE hUpVqe;
    VX_U32 bResmpEnable;
    VX_U32 stResmpAttr[3]; // points per frame before resampling, input rate, output rate
    VX_S32 s32ResmpPoolId;
    VX_U32 bChnEnable;
    VX_S32 s32AecAoDev;
    VX_S32 s32AecAoChn;
    VX_U32 u32AecMissCnt;
    VX_U8* pu8CacheBuf;
    VX_U32 bAecRefFrame;
    VX_U32 u32VqeCfgKind;
    VX_U32 u32FrmOutCnt;
    // dump bookkeeping
    VX_U32 au32DumpBytes[3];
    VX_U32 bDumpActive;
};

constexpr size_t kCacheBufSize = 4096;

device& dev(int d);
channel& chn(int index);
inline int index_of(int d, int c) { return d * AI_CHN_PER_DEV + c; }

// The channel's descriptor, opened and bound on first use; 0 or 0xA0158010.
VX_S32 bind_fd(int index);
int fd(int index);
// Closes every descriptor, so a test starts with none bound.
void drop_fds();

// Allocates the channel's work buffer; tests swap it to make the allocation fail.
extern void* (*cache_alloc)(size_t);

// Zeroes the dump bookkeeping of a channel and closes its files; the global
// sync counters restart.
void close_dumps(int index);

// The record sent when the channel's engine is off: no modules, work rate
// 64001, comfort-noise mode 2.
AI_VQE_DBG_S vqe_off_record();

}  // namespace ai

// Argument checks shared by every call, in their order; `fn` names the caller.
#define AI_CHECK_DEV(fn, d)                                       \
    do {                                                          \
        if (static_cast<VX_U32>(d) >= AI_DEV_NUM) {               \
            MPI_TRACE_FN(fn, "ai dev %d is invalid\n", (int)(d)); \
            return VX_ERR_AI(AUDIO_ERR_INVALID_DEVID);            \
        }                                                         \
    } while (0)
#define AI_CHECK_CHN(fn, c)                                         \
    do {                                                            \
        if (static_cast<VX_U32>(c) >= AI_CHN_PER_DEV) {             \
            MPI_TRACE_FN(fn, "ai chnid %d is invalid\n", (int)(c)); \
            return VX_ERR_AI(AUDIO_ERR_INVALID_CHNID);              \
        }                                                           \
    } while (0)
#define AI_CHECK_PTR(p)                                                \
    do {                                                               \
        if (!(p)) return VX_ERR_AI(AUDIO_ERR_NULL_PTR);                \
    } while (0)
#define AI_CHECK_FD(i)                                                 \
    do {                                                               \
        VX_S32 ai_fd_ret_ = ai::bind_fd(i);                            \
        if (ai_fd_ret_ != 0) return ai_fd_ret_;                        \
    } while (0)
