// The output module's tables, its start and stop, and the steps the calls
// share: descriptors, device attributes, debug records, engine rebuilding.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "ao_internal.h"
#include "audio_internal.h"
#include "mpi_bind.h"
#include "mpi_internal.h"
#include "platform/platform.h"

FILE* pfdAoIn[AO_CHN_NUM];
FILE* pfdAoOut[AO_CHN_NUM];

namespace ao {

namespace {
// Slots start at 0; bind_fd sets them all to -1 on first use, and drop_fds closes a descriptor
// only after that has happened.
std::atomic<int> g_fds[AO_CHN_NUM] = {};
bool g_fds_made = false;
AO_CHN_CTX_S g_chns[AO_CHN_NUM];
// Channel mutexes live for the process once made: a decoder's send thread may
// still be in a frame call when the media system stops.
bool g_mutexes_made = false;
// g_inited changes only under g_init_mutex, while inited() reads it without taking the lock.
bool g_inited = false;
pthread_mutex_t g_init_mutex = PTHREAD_MUTEX_INITIALIZER;

// Everything but the mutex, which a sender may be waiting on.
void reset_chn(AO_CHN_CTX_S& c) {
    // Clearing from bResmpEnable onward depends on the mutex being the only member before it; any
    // field placed ahead of it would survive every reset.
    const size_t from = offsetof(AO_CHN_CTX_S, bResmpEnable);
    memset(reinterpret_cast<char*>(&c) + from, 0, sizeof c - from);
}

bool make_mutexes() {
    for (int i = 0; i < AO_CHN_NUM; ++i) {
        // When a mutex fails to initialize, those already made are destroyed in reverse order, and
        // g_mutexes_made stays false so the next Init tries the whole set again.
        if (pthread_mutex_init(&g_chns[i].mutex, nullptr) != 0) {
            while (i-- > 0) pthread_mutex_destroy(&g_chns[i].mutex);
            return false;
        }
    }
    return true;
}
}  // namespace

// It defaults to malloc, which matches the free calls in release_buffers.
void* (*work_alloc)(size_t) = malloc;

AO_CHN_CTX_S& chn(int index) { return g_chns[index]; }
bool inited() { return g_inited; }
int fd(int index) { return g_fds[index].load(); }

VX_S32 bind_fd(int index) {
    // Every slot is marked unbound (-1) before the first bind, so bind_chn_fd sees -1 rather than
    // the 0 the table starts with.
    if (!g_fds_made) {
        for (auto& f : g_fds) f.store(-1);
        g_fds_made = true;
    }
    return audio::bind_chn_fd(g_fds[index], "/dev/ao", AO_BIND_CHN, index, "open ao dev fail\n",
                              VX_ERR_AO(AUDIO_ERR_SYS_NOTREADY));
}

void drop_fds() {
    for (auto& f : g_fds) {
        // exchange hands each old descriptor to a single caller, so each is closed once; a table
        // never marked made still holds zeros, and those are not closed.
        int d = f.exchange(-1);
        if (g_fds_made && d >= 0) plat_close(d);
    }
    // The table is left at -1 in every slot and marked made, so the next bind_fd opens fresh
    // descriptors.
    g_fds_made = true;
}

VX_S32 get_pub_attr(int dev, AIO_ATTR_S* attr) {
    // A bind failure returns the bind's code, and in that case the ioctl is not issued.
    const int idx = index_of(dev, 0);
    VX_S32 ret = bind_fd(idx);
    return ret != 0 ? ret : plat_ioctl(fd(idx), AO_GET_PUB_ATTR, attr);
}

AO_VQE_DBG_S vqe_off_record() {
    AO_VQE_DBG_S rec;
    memset(&rec, 0, sizeof rec);
    rec.stConfig.s32WorkSampleRate = 64001;
    return rec;
}

namespace {
VX_S32 send_dbg(const char* fn, int dev, int chn, unsigned long cmd, const void* rec) {
    AO_CHECK_DEV(fn, dev);
    AO_CHECK_CHN(fn, chn);
    // The null check comes before the bind, so a null record never opens a descriptor.
    if (rec == nullptr) return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    AO_CHECK_FD(index_of(dev, chn));
    return plat_ioctl(fd(index_of(dev, chn)), cmd, const_cast<void*>(rec));
}
}  // namespace

VX_S32 set_resmp_dbg(int dev, int chn, const AO_RESMP_DBG_S* rec) {
    return send_dbg("MPI_AO_SetResmpDbgInfo", dev, chn, AO_SET_RESMP_DBG, rec);
}

VX_S32 set_vqe_dbg(int dev, int chn, const AO_VQE_DBG_S* rec) {
    return send_dbg("MPI_AO_SetVqeDbgInfo", dev, chn, AO_SET_VQE_DBG, rec);
}

VX_S32 get_engine_config(int dev, int chn, DNVQE_CONFIG_S* cfg) {
    const char* fn = "MPI_AO_GetVqeAttr";
    AO_CHECK_DEV(fn, dev);
    AO_CHECK_CHN(fn, chn);
    if (cfg == nullptr) return VX_ERR_AO(AUDIO_ERR_NULL_PTR);
    AO_CHECK_FD(index_of(dev, chn));
    AO_CHN_CTX_S& c = g_chns[index_of(dev, chn)];
    // An engine is readable only when enhancement is configured, resampling is on or the band
    // processing is open, and its handle is not null; any of these flags with a null handle still
    // fails with not-permitted.
    if ((c.bVqeCfg != 1 && c.bResmpEnable != 1 && c.bMbcOpen != 1) || c.hDnVqe == nullptr) {
        MPI_TRACE_FN(fn, "AO chn %d is not config vqe and resmp!\n", chn);
        return VX_ERR_AO(AUDIO_ERR_NOT_PERM);
    }
    DNVQE_CONFIG_S tmp;
    VX_S32 ret = VX_DNVQE_GetConfig(c.hDnVqe, &tmp);
    if (ret != 0) {
        MPI_TRACE_FN(fn, "AO dev: %d, ao chn:%d, get vqe attr fail, s32Ret: 0x%x.\n", dev, chn, (unsigned)ret);
        return VX_ERR_AO(AUDIO_ERR_VQE);
    }
    *cfg = tmp;
    return 0;
}

VX_S32 rebuild_engine(AO_CHN_CTX_S& c, const DNVQE_CONFIG_S& cfg) {
    // The handle is cleared before the create, so a failed create leaves no handle to the
    // destroyed engine.
    VX_DNVQE_Destroy(c.hDnVqe);
    c.hDnVqe = nullptr;
    return VX_DNVQE_Create(&c.hDnVqe, &cfg);
}

void release_buffers(AO_CHN_CTX_S& c) {
    if (c.stCirBuf[0].pu8VirAddr) MPI_AUDIO_MmzFree(c.stCirBuf[0].u32PhyAddr, c.stCirBuf[0].pu8VirAddr);
    // Only stCirBuf[0]'s block is freed; zeroing both records leaves null addresses, so a second
    // call frees no block.
    memset(c.stCirBuf, 0, sizeof c.stCirBuf);
    for (auto& w : c.apu8WorkBuf) {
        free(w);
        w = nullptr;
    }
    VX_DNVQE_Destroy(c.hDnVqe);
    c.hDnVqe = nullptr;
}

}  // namespace ao

using namespace ao;

extern "C" {

VX_S32 MPI_AO_Init(VX_VOID) {
    pthread_mutex_lock(&g_init_mutex);
    // A second Init returns 0 without registering the receiver again or resetting the channels.
    if (g_inited) {
        pthread_mutex_unlock(&g_init_mutex);
        return 0;
    }
    MPP_BIND_RECEIVER_S rcv = {VX_ID_AO, AO_DEV_NUM, AO_CHN_PER_DEV, MPI_AO_ReceiveFrm, nullptr};
    if (MPI_SYS_BIND_RegisterReceiver(&rcv) != 0) {
        MPI_TRACE("AO Register Receiver fail!\n");
        pthread_mutex_unlock(&g_init_mutex);
        return -1;
    }
    // Mutexes are made once per process; an Init that follows an Exit reuses them.
    if (!g_mutexes_made) {
        if (!make_mutexes()) {
            pthread_mutex_unlock(&g_init_mutex);
            return -1;
        }
        g_mutexes_made = true;
    }
    // Each channel is cleared under its own mutex, since a sender may still hold the mutex or be
    // waiting on it.
    for (auto& c : g_chns) {
        pthread_mutex_lock(&c.mutex);
        reset_chn(c);
        pthread_mutex_unlock(&c.mutex);
    }
    g_inited = true;
    pthread_mutex_unlock(&g_init_mutex);
    return 0;
}

// Channels left enabled give back their block, work buffers, engine and dump
// files; the mutexes stay.
VX_S32 MPI_AO_Exit(VX_VOID) {
    pthread_mutex_lock(&g_init_mutex);
    if (!g_inited) {
        pthread_mutex_unlock(&g_init_mutex);
        return 0;
    }
    // The receiver is unregistered before the channels are torn down, the reverse of Init's order.
    MPI_SYS_BIND_UnRegisterReceiver(VX_ID_AO);
    for (int i = 0; i < AO_CHN_NUM; ++i) {
        AO_CHN_CTX_S& c = g_chns[i];
        pthread_mutex_lock(&c.mutex);
        // Every channel goes through this, whether enabled or not; a cleared channel has null
        // pointers, so its block is not freed again.
        release_buffers(c);
        close_dumps(i);
        reset_chn(c);
        pthread_mutex_unlock(&c.mutex);
    }
    g_inited = false;
    pthread_mutex_unlock(&g_init_mutex);
    return 0;
}

}  // extern "C"
