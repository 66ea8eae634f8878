// The output module's shared state: descriptors, channel contexts, argument
// checks, the circular-buffer operations and the engine steps the calls share.
#pragma once

#include <pthread.h>
#include <stddef.h>

#include <atomic>

#include "mpi_ao.h"
#include "mpi_named_trace.h"

// One sound channel's circular buffer.
struct AO_CIR_BUF_S {
    VX_U32 u32PhyAddr;
    VX_U8* pu8VirAddr;
    VX_U32 u32Size;
    VX_U32 u32Read;
    VX_U32 u32Write;
    VX_U32 bWriteJump; // the writer has wrapped and is behind the reader
};

#define AO_WORK_BUF_SIZE 16384

struct AO_CHN_CTX_S {
    pthread_mutex_t mutex;
    VX_U32 bResmpEnable;
    VX_U32 bAnrOpen;
    VX_U32 bMbcOpen;
    VX_U32 bAgcOpen;
    VX_U32 bHpfOpen;
    VX_U32 bEqOpen;
    VX_U32 bVqeCfg;
    VX_U32 bVqeEnable;
    DNVQE_HANDLE hDnVqe;
    VX_U32 stResmpAttr[3]; // points per input frame, input rate, output rate
    AO_CIR_BUF_S stCirBuf[2];
    VX_U8* apu8WorkBuf[3];
    VX_U32 bChnEnable;
    VX_U32 bDrvFull;
    VX_U32 bDrvChnOn; // the driver channel is on: X6 taken, no X7 taken since
};

namespace ao {

AO_CHN_CTX_S& chn(int index);
inline int index_of(int d, int c) { return d * AO_CHN_PER_DEV + c; }
bool inited();

// The channel's descriptor, opened and bound on first use; 0 or 0xA0168010.
VX_S32 bind_fd(int index);
int fd(int index);
// Closes every descriptor, so a test starts with none bound.
void drop_fds();

// The device attributes as the driver holds them (X2 on channel 0's descriptor).
VX_S32 get_pub_attr(int dev, AIO_ATTR_S* attr);

// Allocates a work buffer; tests swap it to make the allocation fail.
extern void* (*work_alloc)(size_t);

// The record X15 carries while enhancement is off: all zero, work rate 64001.
AO_VQE_DBG_S vqe_off_record();
VX_S32 set_resmp_dbg(int dev, int chn, const AO_RESMP_DBG_S* rec);
VX_S32 set_vqe_dbg(int dev, int chn, const AO_VQE_DBG_S* rec);

// The channel engine's configuration; 0xA0168009 without an engine, callers
// hold the channel mutex.
VX_S32 get_engine_config(int dev, int chn, DNVQE_CONFIG_S* cfg);
// Replaces the channel's engine by one made from `cfg`; 0 or the engine's code
// (the channel then has none).
VX_S32 rebuild_engine(AO_CHN_CTX_S& c, const DNVQE_CONFIG_S& cfg);

// Switches resampling off (channel mutex held): 0 or the code.
VX_S32 disable_resmp(int dev, int chn);

// Closes the channel's dump files and clears its bookkeeping and both flush counters.
void close_dumps(int index);
// The dump step of a processed frame: `in_bytes` of unprocessed data in work
// buffer 0, `out_bytes` of processed data in work buffer 2.
void save_frames(int dev, int chn, VX_U32 in_bytes, VX_U32 out_bytes);

// Frees what an enabled channel holds: block, work buffers, engine.
void release_buffers(AO_CHN_CTX_S& c);

// Circular buffers: 0 (yes / done) or -1.
VX_S32 cir_query_write(const AO_CIR_BUF_S& b, VX_U32 len);
VX_S32 cir_put(AO_CIR_BUF_S& b, const VX_U8* data, VX_U32 len);
VX_S32 cir_query_read(const AO_CIR_BUF_S& b, VX_U32 frame);
VX_S32 cir_update_read(AO_CIR_BUF_S& b, VX_U32 frame);
// Copies one device frame from the read offset, wrapping at the end.
void cir_peek(const AO_CIR_BUF_S& b, VX_U8* out, VX_U32 frame);

}  // namespace ao

#define AO_CHECK_DEV(fn, d)                                       \
    do {                                                          \
        if (static_cast<VX_U32>(d) >= AO_DEV_NUM) {               \
            MPI_TRACE_FN(fn, "ao dev %d is invalid\n", (int)(d)); \
            return VX_ERR_AO(AUDIO_ERR_INVALID_DEVID);            \
        }                                                         \
    } while (0)
#define AO_CHECK_CHN(fn, c)                                         \
    do {                                                            \
        if (static_cast<VX_U32>(c) >= AO_CHN_PER_DEV) {             \
            MPI_TRACE_FN(fn, "ao chnid %d is invalid\n", (int)(c)); \
            return VX_ERR_AO(AUDIO_ERR_INVALID_CHNID);              \
        }                                                           \
    } while (0)
#define AO_CHECK_FD(i)                                  \
    do {                                                \
        VX_S32 ao_fd_ret_ = ao::bind_fd(i);             \
        if (ao_fd_ret_ != 0) return ao_fd_ret_;         \
    } while (0)
// Device, channel, then the channel's descriptor.
#define AO_CHN_FD(fn, d, c)          \
    AO_CHECK_DEV(fn, d);             \
    AO_CHECK_CHN(fn, c);             \
    AO_CHECK_FD(ao::index_of(d, c)); \
    const int idx = ao::index_of(d, c)

struct ao_chn_lock {
    explicit ao_chn_lock(AO_CHN_CTX_S& c) : c_(c) { pthread_mutex_lock(&c_.mutex); }
    ~ao_chn_lock() { pthread_mutex_unlock(&c_.mutex); }
    AO_CHN_CTX_S& c_;
};
