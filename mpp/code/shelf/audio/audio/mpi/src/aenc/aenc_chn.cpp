// Encoder channels: module start and stop, creation and destruction.
#include <string.h>
#include <unistd.h>

#include <system_error>

#include "aenc_internal.h"
#include "aenc_ring.h"
#include "audio_internal.h"
#include "mpi_internal.h"
#include "mpi_named_trace.h"
#include "mpi_peers.h"
#include "platform/platform.h"

namespace aenc {

// Called when set, with the channel number, right after the encoder opens and before the stream
// buffer is built.
void (*g_after_open_hook)(int chn) = nullptr;
// Makes only the next work_alloc call return null; exchange clears the flag as it reads it.
std::atomic<bool> g_fail_next_work_alloc{false};

namespace {

// Every descriptor starts at -1, filled by the g_fds_ready initialiser during static
// initialisation.
std::atomic<int> g_fds[AENC_MAX_CHN_NUM] = {};
bool g_fds_ready = [] {
    for (auto& f : g_fds) f.store(-1);
    return true;
}();

VX_S32 err(int code) {
    return VX_ERR_AENC(code);
}

// Frees whatever buffers creation allocated so far.
void free_buffers(channel& ch) {
    // The data area and the control block lie inside the stream buffer, so they are only
    // forgotten. Each real allocation is freed under its own flag or pointer, which lets any
    // failure point in creation call this.
    ch.u32DataPhy = 0;
    ch.pu8DataVir = nullptr;
    ch.u32DataLen = 0;
    if (ch.bStrmReady) {
        MPI_AUDIO_MmzFree(ch.u32StrmPhy, ch.pu8StrmVir);
        ch.bStrmReady = false;
    }
    ch.pstCB = nullptr;
    if (ch.pu8CirVir) {
        MPI_AUDIO_MmzFree(ch.u32CirPhy, ch.pu8CirVir);
        ch.pu8CirVir = nullptr;
        ch.u32CirPhy = 0;
        for (auto& b : ch.astCir) b = cirbuf{};
    }
    for (auto& w : ch.apu8Work) {
        delete[] w;
        w = nullptr;
    }
}

// Uses nothrow new, so a failed allocation yields null just as the injected failure does.
VX_U8* work_alloc() {
    if (g_fail_next_work_alloc.exchange(false)) return nullptr;
    return new (std::nothrow) VX_U8[kWorkBufLen];
}

void close_instance(channel& ch) {
    if (ch.pfnClose) ch.pfnClose(ch.pEncoder);
    ch.pEncoder = nullptr;
}

// One allocation holds the kStrmHeadLen head, with the ring's control block at its start, followed
// by depth slots of slot_len(max_frm_len) bytes. For example, depth 4 with 1024-byte slots asks
// for 4096 + kStrmHeadLen. If ring_init fails the memory is freed here, so the caller has nothing
// to undo.
VX_S32 strm_buf_init(int c, channel& ch, VX_U32 max_frm_len, VX_U32 depth) {
    const VX_U32 slot = slot_len(max_frm_len);
    const VX_U32 data_len = depth * slot;
    char name[32];
    snprintf(name, sizeof name, "AENC(%d)StrmBuf", c);
    VX_U32 phys = 0;
    VX_VOID* user = nullptr;
    if (MPI_AUDIO_MmzAlloc(name, &phys, &user, data_len + kStrmHeadLen) != 0) {
        MPI_TRACE_FN("MPI_AENC_StrmBufInit", "alloc mmb fail, len:%d\n",
                     static_cast<int>(data_len + kStrmHeadLen));
        return -1;
    }
    auto* u8 = static_cast<VX_U8*>(user);
    auto* cb = reinterpret_cast<VALG_CB*>(u8);
    if (!ring_init(cb, phys, u8, data_len, slot)) {
        printf(slot == 0 ? "\nError! Lenght reserved in buffer must be multiples of word (32-bit)!"
                         : "\nError! Length of buffer must be multiples of word (32-bit)!");
        MPI_AUDIO_MmzFree(phys, user);
        MPI_TRACE_FN("MPI_AENC_StrmBufInit", "VALG_CB_Init fail\n");
        return -1;
    }
    ch.u32StrmPhy = phys;
    ch.pu8StrmVir = u8;
    ch.u32StrmSize = data_len + kStrmHeadLen;
    ch.pstCB = cb;
    return 0;
}

}  // namespace

module& mod() {
    static module m;
    return m;
}

// Both tables are function statics. chn does not check index, so every caller checks the range
// first.
channel& chn(int index) {
    static channel table[AENC_MAX_CHN_NUM];
    return table[index];
}

// Returns the channel to its uncreated defaults; the thread and the mutex are left alone.
void channel::reset() {
    bStrmReady = false;
    u32StrmPhy = u32StrmSize = u32DataPhy = u32DataLen = u32CirPhy = 0;
    pu8StrmVir = pu8DataVir = pu8CirVir = nullptr;
    pstCB = nullptr;
    bRun = false;
    s32RegIdx = -1;
    bKernelEncode = 0;
    bCreated = false;
    bDestroying = false;
    pEncoder = nullptr;
    pfnEncode = nullptr;
    pfnClose = nullptr;
    u32Seq = 0;
    u32InFrames = u32OutPackets = u32ErrFrames = u32FullDrops = 0;
    enG726bps = 8;
    enADPCMType = 3;
    s32ChnId = -1;
    hUpVqe = nullptr;
    bVqeEnable = bResmpEnable = 0;
    u32PtNumPerFrm = 0;
    for (auto& b : astCir) b = cirbuf{};
    for (auto& w : apu8Work) w = nullptr;
    bDumpOpen = false;
    for (auto& n : au32DumpBytes) n = 0;
}

VX_S32 chn_fd(int index, int* fd) {
    VX_S32 r = audio::bind_chn_fd(g_fds[index], "/dev/aenc", AENC_BIND_CHN, index, "open aenc dev fail",
                                  err(AUDIO_ERR_SYS_NOTREADY));
    *fd = g_fds[index].load();
    return r;
}

// Publishes the channel's counters and codec settings to the driver; the ioctl result is not
// checked.
void report_stat(int index) {
    channel& ch = chn(index);
    AENC_CHN_STAT_S st;
    memset(&st, 0, sizeof st);
    st.u32InFrames = ch.u32InFrames;
    st.u32OutPackets = ch.u32OutPackets;
    st.u32ErrFrames = ch.u32ErrFrames;
    st.u32FullDrops = ch.u32FullDrops;
    st.enG726bps = ch.enG726bps;
    st.enADPCMType = ch.enADPCMType;
    plat_ioctl(g_fds[index].load(), AENC_SET_STAT, &st);
}

// Builds a channel step by step: attribute checks, registry lookup, driver check, encoder open,
// stream buffer and its driver registration, the two circular buffers, the driver channel and the
// two work buffers. Each failure undoes the earlier steps in reverse, and bCreated is set last.
// create_chn calls it with the module and channel mutexes held.
VX_S32 MPI_AENC_CreateChn(VX_S32 c, const AENC_CHN_ATTR_S* a) {
    if (c < 0 || c >= AENC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(c, &fd)) return r;
    if (!a) return err(AUDIO_ERR_NULL_PTR);
    channel& ch = chn(c);
    if (ch.bCreated) {
        MPI_TRACE("aenc chn:%d is exist!\n", c);
        return err(AUDIO_ERR_EXIST);
    }
    if (ch.bDestroying) {
        MPI_TRACE("aenc chn:%d is Being destroyed!\n", c);
        return err(AUDIO_ERR_NOT_PERM);
    }
    if (AencCheckAttr(a) != 0) {
        MPI_TRACE("aenc chn:%d attr is illegal!\n", c);
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    ch.reset();

    registry& reg = encoders();
    int idx = -1;
    std::unique_lock<std::mutex> rl(reg.mutex);
    // The first registered slot of the same payload type wins; the loop does not run when the
    // registry is empty.
    for (int i = 0; reg.count != 0 && i < AENC_MAX_ENCODER_NUM; ++i)
        if (reg.slots[i].enType == a->enType) {
            idx = i;
            break;
        }
    rl.unlock();
    if (idx < 0) {
        MPI_TRACE("aenc chn:%d the payload type%d not registered\n", c, a->enType);
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    ch.s32RegIdx = idx;

    AENC_ATTR_CHECK_S chk;
    memset(&chk, 0, sizeof chk);
    chk.enType = a->enType;
    chk.u32BufSize = a->u32BufSize;
    chk.pValue = a->pValue;
    if (plat_ioctl(fd, AENC_CHECK_ATTR, &chk) != 0) {
        MPI_TRACE("aenc chn:%d the payload type%d invalid\n", c, a->enType);
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    ch.bKernelEncode = chk.bKernelEncode;

    // The slot's functions and size are copied once, under the registry mutex:
    // an unregistration racing this creation may hand the slot to another codec.
    AENC_ENCODER_S enc;
    {
        std::lock_guard<std::mutex> lk(reg.mutex);
        enc = reg.slots[idx];
    }
    // enType -1 marks a slot freed since the lookup.
    if (enc.enType == -1) {
        MPI_TRACE("The encoder has been unregistered!\n");
        return err(AUDIO_ERR_CODEC);
    }
    if (VX_S32 r = enc.pfnOpenEncoder(a->pValue, &ch.pEncoder)) {
        MPI_TRACE("aenc chn:%d open encoder failed!\n", c);
        return r;
    }
    ch.pfnEncode = enc.pfnEncodeFrm;
    ch.pfnClose = enc.pfnCloseEncoder;
    if (g_after_open_hook) g_after_open_hook(c);

    if (strm_buf_init(c, ch, enc.u32MaxFrmLen, a->u32BufSize) != 0) {
        close_instance(ch);
        MPI_TRACE("aenc chn:%d stream buffer init failed!\n", c);
        return err(AUDIO_ERR_NOMEM);
    }
    ch.bStrmReady = true;
    // The driver learns the buffer's physical address, head length and data length from the
    // control block that ring_init filled.
    AENC_STRM_BUF_S reg_buf = {ch.u32StrmPhy, ch.pstCB->u32HeadLen, ch.pstCB->u32BufLen, kStrmHeadLen};
    if (VX_S32 r = plat_ioctl(fd, AENC_REG_STRM_BUF, &reg_buf)) {
        close_instance(ch);
        free_buffers(ch);
        return r;
    }
    ch.u32DataPhy = ch.u32StrmPhy + kStrmHeadLen;
    ch.pu8DataVir = ch.pu8StrmVir + kStrmHeadLen;
    ch.u32DataLen = ch.pstCB->u32BufLen;

    char name[32];
    snprintf(name, sizeof name, "AENC(%d) CirBuf", c);
    VX_VOID* cir = nullptr;
    // One allocation of 2 * kCirBufLen bytes is split into two buffers of kCirBufLen. Each starts
    // empty, with both offsets at 0 and bWriteJump clear.
    if (MPI_AUDIO_MmzAlloc(name, &ch.u32CirPhy, &cir, 2 * kCirBufLen) != 0) {
        MPI_TRACE("aenc chn:%d alloc mmb fail, len:%d\n", c, static_cast<int>(2 * kCirBufLen));
        close_instance(ch);
        plat_ioctl(fd, AENC_UNREG_STRM_BUF, nullptr);
        free_buffers(ch);
        return err(AUDIO_ERR_NOMEM);
    }
    ch.pu8CirVir = static_cast<VX_U8*>(cir);
    for (int i = 0; i < 2; ++i)
        ch.astCir[i] =
            cirbuf{ch.u32CirPhy + i * kCirBufLen, ch.pu8CirVir + i * kCirBufLen, kCirBufLen, 0, 0, false};

    AENC_CHN_ATTR_S attr = *a;
    if (VX_S32 r = plat_ioctl(fd, AENC_CREATE_CHN, &attr)) {
        close_instance(ch);
        plat_ioctl(fd, AENC_UNREG_STRM_BUF, nullptr);
        free_buffers(ch);
        return r;
    }

    ch.apu8Work[0] = work_alloc();
    // The second buffer is requested only when the first exists; free_buffers deletes whichever
    // were allocated.
    ch.apu8Work[1] = ch.apu8Work[0] ? work_alloc() : nullptr;
    if (!ch.apu8Work[1]) {
        // The driver's channel goes too: a retry would otherwise find it there.
        close_instance(ch);
        plat_ioctl(fd, AENC_DESTROY_CHN, nullptr);
        plat_ioctl(fd, AENC_UNREG_STRM_BUF, nullptr);
        free_buffers(ch);
        MPI_TRACE("malloc err when create aenc chn!\n");
        return err(AUDIO_ERR_NOMEM);
    }
    ch.bCreated = true;
    ch.u32PtNumPerFrm = a->u32PtNumPerFrm;
    return 0;
}

// Refuses while the read head and tail differ, that is, while fetched packets are unreleased.
// Otherwise it removes the driver channel and the stream buffer and frees the buffers, leaving the
// encoder instance open for destroy_chn to close.
VX_S32 MPI_AENC_DestroyChn(VX_S32 c) {
    if (c < 0 || c >= AENC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(c, &fd)) return r;
    channel& ch = chn(c);
    if (ch.pstCB && ch.pstCB->u32RdHead != ch.pstCB->u32RdTail) {
        MPI_TRACE("There is stream buffer need to release in aenc chn:%d !\n", c);
        return err(AUDIO_ERR_NOT_PERM);
    }
    ch.bCreated = false;
    plat_ioctl(fd, AENC_DESTROY_CHN, nullptr);
    plat_ioctl(fd, AENC_UNREG_STRM_BUF, nullptr);
    free_buffers(ch);
    return 0;
}

}  // namespace aenc

using namespace aenc;

namespace {

// bRun is cleared before the join. Joining only a joinable thread lets this run for a channel that
// never started one.
void stop_thread(channel& ch) {
    ch.bRun = false;
    if (ch.thread.joinable()) ch.thread.join();
}

}  // namespace

extern "C" {

// Does nothing unless the module is in kStateNone. The registry is emptied and refilled with the
// built-in encoders, and every channel is reset under its own mutex, before kStateReady lets
// create_chn through.
VX_S32 MPI_AENC_Init(VX_VOID) {
    module& m = mod();
    std::lock_guard<std::mutex> lk(m.mutex);
    if (m.state != kStateNone) return 0;
    m.state = kStateIniting;
    {
        std::lock_guard<std::mutex> rl(encoders().mutex);
        encoders().clear();
    }
    MPI_AENC_RegisterBuiltinEncoders();
    for (int c = 0; c < AENC_MAX_CHN_NUM; ++c) {
        std::lock_guard<std::mutex> cl(chn(c).mutex);
        chn(c).reset();
    }
    m.state = kStateReady;
    return 0;
}

// kStateExiting keeps destroy_chn working while create_chn refuses. The module mutex is dropped
// for the loop because destroy_chn takes it itself.
VX_S32 MPI_AENC_Exit(VX_VOID) {
    module& m = mod();
    {
        std::lock_guard<std::mutex> lk(m.mutex);
        if (m.state != kStateReady) return 0;
        m.state = kStateExiting;
    }
    // One retry budget covers all channels: if channel 0 spends all 10, each later channel that
    // fails gets one attempt and no sleep.
    int retries = 0;  // shared by every channel of this exit
    for (int c = 0; c < AENC_MAX_CHN_NUM; ++c) {
        while (destroy_chn(c) != 0 && retries < 10) {
            ++retries;
            usleep(9000);
        }
        channel& ch = chn(c);
        std::unique_lock<std::mutex> cl(ch.mutex);
        while (ch.bDestroying && retries < 11) {
            cl.unlock();
            usleep(9000);
            ++retries;
            cl.lock();
        }
        cl.unlock();
        // A channel given up on (packets still held) keeps its buffers, but its
        // fetch thread must not run on past the library's stop.
        stop_thread(ch);
    }
    std::lock_guard<std::mutex> lk(m.mutex);
    {
        std::lock_guard<std::mutex> rl(encoders().mutex);
        encoders().clear();
    }
    m.state = kStateNone;
    return 0;
}

}  // extern "C"

namespace aenc {

// Takes the module mutex and then the channel mutex, the same order destroy_chn uses, and requires
// kStateReady.
VX_S32 create_chn(VX_S32 s32Chn, const AENC_CHN_ATTR_S* pstAttr) {
    if (s32Chn < 0 || s32Chn >= AENC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    int fd;
    if (VX_S32 r = chn_fd(s32Chn, &fd)) return r;
    if (!pstAttr) return err(AUDIO_ERR_NULL_PTR);
    module& m = mod();
    std::lock_guard<std::mutex> ml(m.mutex);
    if (m.state != kStateReady) {
        MPI_TRACE("sys is not init!\n");
        return err(AUDIO_ERR_NOT_PERM);
    }
    channel& ch = chn(s32Chn);
    std::lock_guard<std::mutex> cl(ch.mutex);
    if (VX_S32 r = aenc::MPI_AENC_CreateChn(s32Chn, pstAttr)) return r;
    // The first word of pValue becomes the G726 or ADPCM setting; other types keep the defaults 8
    // and 3, which reset also sets.
    ch.enG726bps = pstAttr->enType == PT_G726 ? *static_cast<const VX_U32*>(pstAttr->pValue) : 8;
    ch.enADPCMType = pstAttr->enType == PT_ADPCMA ? *static_cast<const VX_U32*>(pstAttr->pValue) : 3;
    report_stat(s32Chn);
    if (!ch.bRun) {
        ch.s32ChnId = s32Chn;
        ch.bRun = true;
        try {
            // If the thread cannot start, the channel is undone and the encoder closed under the
            // registry mutex, as destroy_chn does.
            ch.thread = std::thread(MPI_AENC_ChnGetFrmProc, &ch);
        } catch (const std::system_error&) {
            ch.bRun = false;
            aenc::MPI_AENC_DestroyChn(s32Chn);
            std::lock_guard<std::mutex> rl(encoders().mutex);
            close_instance(ch);
            return err(AUDIO_ERR_NOMEM);
        }
    }
    return 0;
}

// Returns 0 without acting outside kStateReady and kStateExiting, or for an uncreated channel.
// bDestroying stays set from before teardown until the encoder is closed, which makes creation
// refuse and MPI_AENC_Exit wait. A refused teardown, with packets still held, clears it and
// returns the error.
VX_S32 destroy_chn(VX_S32 s32Chn) {
    if (s32Chn < 0 || s32Chn >= AENC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    module& m = mod();
    std::lock_guard<std::mutex> ml(m.mutex);
    if (m.state != kStateReady && m.state != kStateExiting) return 0;
    channel& ch = chn(s32Chn);
    std::unique_lock<std::mutex> cl(ch.mutex);
    if (!ch.bCreated) return 0;
    ch.bDestroying = true;
    if (VX_S32 r = aenc::MPI_AENC_DestroyChn(s32Chn)) {
        ch.bDestroying = false;
        return r;
    }
    // The thread is joined with the channel mutex released. The channel mutex and then the
    // registry mutex are taken again, in that order, to close the instance.
    cl.unlock();
    stop_thread(ch);
    cl.lock();
    registry& reg = encoders();
    std::unique_lock<std::mutex> rl(reg.mutex);
    const VX_S32 idx = ch.s32RegIdx;
    if (idx == -1 || reg.slots[idx].enType == -1) {
        // The instance is still the opening codec's to close.
        close_instance(ch);
        ch.bDestroying = false;
        rl.unlock();
        cl.unlock();
        MPI_TRACE("The encoder has been unregistered!\n");
        return err(AUDIO_ERR_CODEC);
    }
    close_instance(ch);
    rl.unlock();
    // Dump files are closed only on this successful path.
    close_dump_files(s32Chn);
    ch.bDestroying = false;
    return 0;
}

}  // namespace aenc
