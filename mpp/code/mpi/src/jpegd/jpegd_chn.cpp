// The JPEG decoder module's channels: start and stop of the module, channel
// create, destroy, receive, reset and resume, and the give-back of what a
// channel holds from the driver.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "jpegd_internal.h"
#include "mpi_internal.h"
#include "mpi_sys.h"
#include "platform/platform.h"
#include "vdec_internal.h"
#include "vx_errno.h"

namespace mpi {
namespace jpegd {

// One context per channel, indexed by channel number. JPEGD_USR_Init zeroes each one and marks it
// free.
JPEGD_CHN_CTX_S g_vx_mpi_vdec_stJpegdCtx_pid[VDEC_MAX_CHN_NUM];
VX_S32 g_eJpegdErrorType[VDEC_MAX_CHN_NUM];
// Statically initialised so that Init can take it; it also guards the thread flags while threads
// start and stop.
pthread_mutex_t stInitMutex = PTHREAD_MUTEX_INITIALIZER;
// Created by JPEGD_USR_Init and destroyed by JPEGD_USR_Exit, like the two semaphores below.
pthread_mutex_t stDecMutex;
sem_t stParseSema;
sem_t stDecSema;

namespace {

// Read and written under stInitMutex; it makes a repeated Init or Exit do nothing.
VX_S32 g_vx_mpi_vdec_bInitialized_pid = 0;

// Module error codes built by VX_MOD_ERR with the video decoder's id.
constexpr VX_S32 err(VX_U32 code) { return static_cast<VX_S32>(VX_MOD_ERR(VX_ID_VDEC, code)); }
constexpr VX_S32 kErrChn = err(2);
constexpr VX_S32 kErrNull = err(6);
constexpr VX_S32 kErrExist = err(4);
constexpr VX_S32 kErrUnexist = err(5);
constexpr VX_S32 kErrBusy = err(9);
constexpr VX_S32 kErrNoBuf = err(12);
constexpr VX_S32 kErrNotReady = err(14);
constexpr VX_S32 kErrMutex = err(18);

void sleep_ms(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// Channel number check and lock shared by every channel call.
#define JPEGD_ENTER(chn, ctx)                                                                          \
    if (static_cast<VX_U32>(chn) >= VDEC_MAX_CHN_NUM) return kErrChn;                                 \
    JPEGD_CHN_CTX_S& ctx = g_vx_mpi_vdec_stJpegdCtx_pid[chn];                                         \
    if (!chn_lock(ctx, __func__, __LINE__)) return kErrMutex

// Returns ret after the unlock, or kErrMutex when the unlock failed.
#define JPEGD_LEAVE(ctx, ret) return chn_unlock(ctx, __func__, __LINE__) ? (ret) : kErrMutex

// Waits until neither thread works on the channel; the mutex is not held.
void wait_idle(JPEGD_CHN_CTX_S& ctx, int poll_ms) {
    // Samples bBusy under the mutex and releases it between polls so the threads can clear it.
    // There is no time limit.
    for (;;) {
        chn_lock(ctx, __func__, __LINE__);
        const VX_S32 busy = ctx.bBusy;
        chn_unlock(ctx, __func__, __LINE__);
        if (!busy) return;
        sleep_ms(poll_ms);
    }
}

}  // namespace

// On failure it prints the caller's function and line and returns false; through JPEGD_ENTER this
// becomes kErrMutex.
bool chn_lock(JPEGD_CHN_CTX_S& ctx, const char* func, int line) {
    if (pthread_mutex_lock(&ctx.stMutex) != 0) {
        printf("Function: %s Line:%d lock error!\n", func, line);
        return false;
    }
    return true;
}

bool chn_unlock(JPEGD_CHN_CTX_S& ctx, const char* func, int line) {
    if (pthread_mutex_unlock(&ctx.stMutex) != 0) {
        printf("Function: %s Line:%d unlock error!\n", func, line);
        return false;
    }
    return true;
}

// Uses the video decoder's descriptor for the same channel number; callers have already checked
// the range.
int chn_ioctl(VX_S32 s32Chn, unsigned long request, void* arg) {
    return plat_ioctl(mpi::vdec::g_s32Vdecfd[s32Chn].load(), request, arg);
}

// Accepts 0 or -1, and also kErrNotReady when no_packet_ok is set; any other reply fails the
// assertion.
void check_reply(int s32Ret, bool no_packet_ok) {
    MPI_ASSERT_AS(s32Ret == 0 || s32Ret == -1 || (no_packet_ok && s32Ret == kErrNotReady), "VX_SUCCESS == s32Ret");
}

// Covers both parts of a possibly wrapped packet. The lengths stay in stPacket, so give_back_held
// can still return the packet.
void unmap_packet(JPEGD_CHN_CTX_S& ctx) {
    for (int i = 0; i < 2; ++i) {
        if (ctx.apu8PacketVir[i] != nullptr) VX_MPI_SYS_Munmap(ctx.apu8PacketVir[i], ctx.stPacket.au32Len[i]);
        ctx.apu8PacketVir[i] = nullptr;
    }
}

void unmap_picture(JPEGD_CHN_CTX_S& ctx) {
    if (ctx.stSurface.pu8VirAddr != nullptr) VX_MPI_SYS_Munmap(ctx.stSurface.pu8VirAddr, ctx.stSurface.u32Len);
    ctx.stSurface.pu8VirAddr = nullptr;
}

// The packet goes back when its first physical address is set. The picture buffer is reported back
// with its tag and address. Both records are then zeroed, so a second call does nothing. Mappings
// are left as they are.
void give_back_held(VX_S32 s32Chn) {
    JPEGD_CHN_CTX_S& ctx = g_vx_mpi_vdec_stJpegdCtx_pid[s32Chn];
    if (ctx.stPacket.au32PhyAddr[0] != 0) {
        const int ret = chn_ioctl(s32Chn, VDEC_JPEG_GIVE_PACKET, &ctx.stPacket);
        MPI_ASSERT_AS(ret == 0, "VX_SUCCESS == s32Ret");
        memset(&ctx.stPacket, 0, sizeof ctx.stPacket);
    }
    if (ctx.stPicBuf.u32PhyAddr != 0) {
        VDEC_JPEG_REPORT_S rep{};
        rep.au32Word[0] = VDEC_REPORT_GIVE_BACK;
        rep.au32Word[6] = ctx.stPicBuf.u32Tag;
        rep.au32Word[8] = 0xFFFFFFFFu;
        rep.au32Word[9] = 0xFFFFFFFFu;
        rep.au32Word[10] = ctx.stPicBuf.u32PhyAddr;
        const int ret = chn_ioctl(s32Chn, VDEC_JPEG_REPORT_PIC, &rep);
        if (ret != 0) {
            printf("chn state: %d\n", ctx.s32State);
            printf("put vb fail!%x\n", static_cast<unsigned>(ret));
            MPI_ASSERT_AS(ret == 0, "VX_SUCCESS == s32Ret");
        }
        memset(&ctx.stPicBuf, 0, sizeof ctx.stPicBuf);
    }
}

}  // namespace jpegd
}  // namespace mpi

using namespace mpi::jpegd;

extern "C" {

// Holds stInitMutex throughout, so concurrent calls initialise only once. If a channel mutex
// fails, the ones made before it are destroyed and -1 is returned with the module still
// uninitialised.
VX_S32 JPEGD_USR_Init(VX_VOID) {
    pthread_mutex_lock(&stInitMutex);
    if (g_vx_mpi_vdec_bInitialized_pid) {
        pthread_mutex_unlock(&stInitMutex);
        return 0;
    }
    for (int i = 0; i < VDEC_MAX_CHN_NUM; ++i) {
        JPEGD_CHN_CTX_S& ctx = g_vx_mpi_vdec_stJpegdCtx_pid[i];
        memset(&ctx, 0, sizeof ctx);
        set_state(ctx, kChnFree);
        if (pthread_mutex_init(&ctx.stMutex, nullptr) != 0) {
            for (int j = 0; j < i; ++j) pthread_mutex_destroy(&g_vx_mpi_vdec_stJpegdCtx_pid[j].stMutex);
            pthread_mutex_unlock(&stInitMutex);
            return -1;
        }
    }
    // No thread starts here; the first channel create starts them.
    sem_init(&stParseSema, 0, 0);
    sem_init(&stDecSema, 0, 0);
    pthread_mutex_init(&stDecMutex, nullptr);
    JPGResetLists();
    g_vx_mpi_vdec_bInitialized_pid = 1;
    g_vx_mpi_vdec_stThreadCtrl_pid.bParseStart = 0;
    g_vx_mpi_vdec_stThreadCtrl_pid.bDecodeStart = 0;
    pthread_mutex_unlock(&stInitMutex);
    return 0;
}

// Continues even when the lock fails, and unlocks only if it locked.
VX_VOID JPEGD_USR_Exit(VX_VOID) {
    const bool locked = pthread_mutex_lock(&stInitMutex) == 0;
    if (!locked) printf("JPEGD_USR_Exit lock error!");
    if (!g_vx_mpi_vdec_bInitialized_pid) {
        if (locked) pthread_mutex_unlock(&stInitMutex);
        return;
    }
    // The threads stop before the mutexes and semaphores they use are destroyed.
    JPGStopThreads();
    for (JPEGD_CHN_CTX_S& ctx : g_vx_mpi_vdec_stJpegdCtx_pid) pthread_mutex_destroy(&ctx.stMutex);
    sem_destroy(&stParseSema);
    sem_destroy(&stDecSema);
    g_vx_mpi_vdec_bInitialized_pid = 0;
    pthread_mutex_destroy(&stDecMutex);
    if (locked && pthread_mutex_unlock(&stInitMutex) != 0) printf("JPEGD_USR_Exit unlock error!");
}

// Keeps the channel mutex held from the state check, through the stream-buffer request, to the
// thread start under stInitMutex.
VX_S32 JPEGD_CreatChn(VX_S32 s32Chn, const VDEC_CHN_ATTR_S* pstAttr) {
    JPEGD_ENTER(s32Chn, ctx);
    VX_S32 ret = 0;
    if (pstAttr == nullptr) {
        ret = kErrNull;
    } else if (ctx.s32State != kChnFree) {
        ret = kErrExist;
    } else {
        VDEC_JPEG_STREAMBUF_S buf{};
        const int r = chn_ioctl(s32Chn, VDEC_JPEG_STREAMBUF, &buf);
        // A zero in word 3 or word 4 (printed as address and length) counts as no buffer.
        if (r != 0 || buf.au32Word[3] == 0 || buf.au32Word[4] == 0) {
            printf("jpegbuf addr: %x Length:%d\n", buf.au32Word[3], static_cast<int>(buf.au32Word[4]));
            ret = kErrNoBuf;
        } else {
            pthread_mutex_lock(&stInitMutex);
            const VX_S32 parse = g_vx_mpi_vdec_stThreadCtrl_pid.bParseStart;
            const VX_S32 decode = g_vx_mpi_vdec_stThreadCtrl_pid.bDecodeStart;
            if (!parse && !decode) {
                ret = JPGStartThreads();
            } else if (!parse || !decode) {
                printf("JPEGD_CreatChn Error: thread bParseStart:%d bDecodeStart:%d!\n", parse, decode);
            }
            pthread_mutex_unlock(&stInitMutex);
            if (ret == 0) {
                ctx.stStreamBuf = buf;
                ctx.stAttr = *pstAttr;
                ctx.bBusy = 0;
                set_state(ctx, kChnCreated);
            }
        }
    }
    JPEGD_LEAVE(ctx, ret);
}

// Refused while receiving. The state becomes destroying, and the mutex is dropped during the wait
// so the threads can finish. Only then is the channel freed and its holdings given back.
VX_S32 JPEGD_DestroyChn(VX_S32 s32Chn) {
    JPEGD_ENTER(s32Chn, ctx);
    if (ctx.s32State != kChnCreated) JPEGD_LEAVE(ctx, kErrUnexist);
    if (ctx.bRecv) JPEGD_LEAVE(ctx, kErrBusy);
    set_state(ctx, kChnDestroying);
    if (!chn_unlock(ctx, __func__, __LINE__)) return kErrMutex;
    wait_idle(ctx, 10);
    if (!chn_lock(ctx, __func__, __LINE__)) return kErrMutex;
    set_state(ctx, kChnFree);
    give_back_held(s32Chn);
    if (!chn_unlock(ctx, __func__, __LINE__)) return kErrMutex;

    pthread_mutex_lock(&stInitMutex);
    bool all_free = true;
    for (int i = 0; i < VDEC_MAX_CHN_NUM && all_free; ++i) {
        JPEGD_CHN_CTX_S& c = g_vx_mpi_vdec_stJpegdCtx_pid[i];
        // Not under the channel's mutex: a create holds it while it waits for
        // stInitMutex. Such a channel is still free and restarts the threads.
        all_free = __atomic_load_n(&c.s32State, __ATOMIC_ACQUIRE) == kChnFree;
    }
    // Only the destroy that leaves every channel free stops the threads.
    if (all_free) JPGStopThreads();
    pthread_mutex_unlock(&stInitMutex);
    return 0;
}

VX_S32 JPEGD_StartRecvStrm(VX_S32 s32Chn) {
    JPEGD_ENTER(s32Chn, ctx);
    if (ctx.s32State != kChnCreated) JPEGD_LEAVE(ctx, kErrUnexist);
    ctx.bRecv = 1;
    JPEGD_LEAVE(ctx, 0);
}

VX_S32 JPEGD_StopRecvStrm(VX_S32 s32Chn) {
    JPEGD_ENTER(s32Chn, ctx);
    if (ctx.s32State != kChnCreated) JPEGD_LEAVE(ctx, kErrUnexist);
    ctx.bRecv = 0;
    JPEGD_LEAVE(ctx, 0);
}

// Refused while receiving. Returns without retaking the mutex and leaves the state at resetting
// until JPEGD_ResumeChn.
VX_S32 JPEGD_ResetChn(VX_S32 s32Chn) {
    JPEGD_ENTER(s32Chn, ctx);
    if (ctx.s32State != kChnCreated) JPEGD_LEAVE(ctx, kErrUnexist);
    if (ctx.bRecv) JPEGD_LEAVE(ctx, kErrBusy);
    set_state(ctx, kChnResetting);
    if (!chn_unlock(ctx, __func__, __LINE__)) return kErrMutex;
    wait_idle(ctx, 1);
    // The threads skip a channel in reset, so what it holds is ours alone.
    give_back_held(s32Chn);
    return 0;
}

// Sets the created state whatever the current state is, including free.
VX_S32 JPEGD_ResumeChn(VX_S32 s32Chn) {
    JPEGD_ENTER(s32Chn, ctx);
    set_state(ctx, kChnCreated);
    JPEGD_LEAVE(ctx, 0);
}

}  // extern "C"
