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

struct chn_lock {
    explicit chn_lock(channel& c) : c_(c) { pthread_mutex_lock(&c_.mutex); }
    ~chn_lock() { pthread_mutex_unlock(&c_.mutex); }
    chn_lock(const chn_lock&) = delete;
    chn_lock& operator=(const chn_lock&) = delete;
    channel& c_;
};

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

// The device's attributes from the driver (channel 0's descriptor).
VX_S32 pub_attr(int d, AIO_ATTR_S* a);

// Replaces the channel's engine under its g_astVqeState mutex: the old one
// goes, the new one (if made) is published in both places. Channel mutex held.
VX_S32 rebuild_engine(int index, const UPVQE_CONFIG_S& cfg);

// The work rate of the engine a frame of the channel goes through, after the
// engine and resampling branches of the frame path; run under the channel
// mutex on a frame just taken from the driver. Returns 0 with `out` filled,
// kRetry when the frame was dropped and the caller waits on, or an error
// (the frame released).
constexpr VX_S32 kRetry = 1;
VX_S32 engine_frame(int d, int c, AI_FRAME_REQ_S& req, AUDIO_FRAME_S* out, AEC_FRAME_S* aec, VX_S32 ms);

// Appends a processed frame to the channel's dump files as the dump request
// asks (opening and closing them): the input copy, the output, and the echo
// reference plane when there is one.
void save_file(int d, int c, const VX_U8* in, VX_U32 in_len, const AUDIO_FRAME_S& out, const AUDIO_FRAME_S* ref);

// Releases a frame taken from the driver; its reference goes back with it.
VX_S32 release_driver_frame(int index, const AUDIO_FRAME_S& frm, const AEC_FRAME_S* aec);

// CLOCK_MONOTONIC milliseconds, and a pause: waits that a clock step must not stretch.
int64_t mono_ms();
void sleep_ms(int ms);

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
// Device, channel, then the channel's descriptor.
#define AI_CHN_FD(fn, d, c)      \
    AI_CHECK_DEV(fn, d);         \
    AI_CHECK_CHN(fn, c);         \
    AI_CHECK_FD(index_of(d, c)); \
    const int idx = index_of(d, c)
#define AI_CHECK_FD(i)                                                 \
    do {                                                               \
        VX_S32 ai_fd_ret_ = ai::bind_fd(i);                            \
        if (ai_fd_ret_ != 0) return ai_fd_ret_;                        \
    } while (0)

extern "C" {
// Internal calls; the resampling pair runs with the channel mutex held.
// attr: points per frame before resampling, input rate, output rate.
VX_S32 MPI_AI_EnableReSmp(VX_S32 s32Index, const VX_U32 au32Attr[3]);
VX_S32 MPI_AI_DisableReSmp(VX_S32 s32Index);
VX_S32 MPI_AI_SetResmpDbgInfo(VX_S32 AiDevId, VX_S32 AiChn, const AI_RESMP_DBG_S* pstDbg);
VX_S32 MPI_AI_SetVqeDbgInfo(VX_S32 AiDevId, VX_S32 AiChn, const AI_VQE_DBG_S* pstDbg);
VX_S32 MPI_AI_GetVqeAttr(VX_S32 AiDevId, VX_S32 AiChn, UPVQE_CONFIG_S* pstConfig);
}
