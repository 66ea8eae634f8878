// Decoder channels: module start and stop, creation and destruction.
#include <string.h>
#include <unistd.h>

#include <new>
#include <system_error>

#include "adec_internal.h"
#include "audio_internal.h"
#include "mpi_bind.h"
#include "mpi_internal.h"
#include "mpi_named_trace.h"
#include "mpi_peers.h"
#include "platform/platform.h"

namespace adec {

// Set by MPI_ADEC_Init only after the sender is registered and every record is reset.
// MPI_ADEC_Exit swaps it back to false before destroying channels, and create_chn refuses with
// AUDIO_ERR_NOT_PERM while it is false.
std::atomic<bool> g_inited{false};
// When set, start_thread asks it before each channel thread starts, and a false answer fails the
// start as though the thread could not be created.
bool (*g_thread_hook)(int chn, const char* name) = nullptr;

namespace {

// One "/dev/adec" descriptor per channel, filled in by audio::bind_chn_fd on first use and kept
// for later calls.
std::atomic<int> g_fds[ADEC_MAX_CHN_NUM] = {};
// Runs during static initialization and marks every descriptor as not yet opened (-1). The bool
// exists only to trigger the lambda.
bool g_fds_ready = [] {
    for (auto& f : g_fds) f.store(-1);
    return true;
}();

VX_S32 err(int code) {
    return VX_ERR_ADEC(code);
}

// Returns false when the hook refuses or std::thread throws std::system_error. In both cases t
// stays unjoinable, so callers can roll back without a join.
template <typename F>
bool start_thread(std::thread& t, int c, const char* name, F body) {
    if (g_thread_hook && !g_thread_hook(c, name)) return false;
    try {
        t = std::thread(body);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Allocates one block of n * kNodeLen bytes. Node i gets plane 0 at i * kNodeLen and plane 1 half
// a node later; for n = 4 that is 131072 bytes, with node 2 at 65536 and 81920. Nodes start free
// with id equal to index, and the free list runs in order. Both lists reserve n entries so later
// pushes never reallocate. Returns null after tracing on any allocation failure.
frame_queue* queue_alloc(int c, VX_U32 n) {
    auto* q = new (std::nothrow) frame_queue;
    if (!q) {
        MPI_TRACE_FN("MPI_ADEC_CreateChn", "adec chn %d malloc AF buffer failed!\n", c);
        return nullptr;
    }
    q->area = new (std::nothrow) VX_U8[static_cast<size_t>(n) * kNodeLen];
    if (!q->area) {
        delete q;
        MPI_TRACE_FN("MPI_ADEC_CreateChn", "adec chn %d init AF buffer failed!\n", c);
        return nullptr;
    }
    q->nodes.resize(n);
    q->free_list.reserve(n);
    q->busy_list.reserve(n);
    for (VX_U32 i = 0; i < n; ++i) {
        frame_node& node = q->nodes[i];
        memset(&node.frame, 0, sizeof node.frame);
        node.frame.pVirAddr[0] = q->area + static_cast<size_t>(i) * kNodeLen;
        node.frame.pVirAddr[1] = static_cast<VX_U8*>(node.frame.pVirAddr[0]) + kNodeLen / 2;
        node.id = i;
        node.state = kFree;
        q->free_list.push_back(i);
    }
    return q;
}

// Steps 7-10 of creation: buffers and semaphores, or 0xA018800C.
VX_S32 alloc_buffers(int c, channel& ch, const ADEC_CHN_ATTR_S* a) {
    ch.queue = queue_alloc(c, a->u32BufSize < kMaxNodes ? a->u32BufSize : kMaxNodes);
    if (!ch.queue) return err(AUDIO_ERR_NOMEM);
    // Stream mode gets the stream buffer and time-stamp table, with the read pointer at its start.
    // Pack mode gets only a kStrmLen scratch copy. On any failure the caller's free_buffers
    // releases whatever was made.
    if (a->enMode == ADEC_MODE_STREAM) {
        ch.strm = new (std::nothrow) stream_state;
        if (!ch.strm) {
            MPI_TRACE_FN("MPI_ADEC_CreateChn", "adec chn %d malloc buffer failed!\n", c);
            return err(AUDIO_ERR_NOMEM);
        }
        memset(ch.strm->buf, 0, sizeof ch.strm->buf);
        ch.strm->tst.clear();
        ch.pu8Read = ch.strm->buf;
    } else {
        ch.pu8Scratch = new (std::nothrow) VX_U8[kStrmLen];
        if (!ch.pu8Scratch) return err(AUDIO_ERR_NOMEM);
    }
    // semRead starts at 0 and semWrite at u32BufSize - 1 (9 for a buffer size of 10). bSems tells
    // free_buffers that both exist and must be destroyed.
    sem_init(&ch.semRead, 0, 0);
    sem_init(&ch.semWrite, 0, a->u32BufSize - 1);
    ch.bSems = true;
    return 0;
}

// A creation that got as far as its threads is undone completely: the channel
// is free again and can be created anew.
void roll_back(channel& ch) {
    // Clears the flags, closes the instance and then frees the buffers. bCreating is dropped last,
    // so the channel can be created again only once all of this is done.
    std::lock_guard<std::mutex> lk(ch.mutex);
    ch.bCreated = false;
    ch.bSendRun = false;
    close_instance(ch);
    free_buffers(ch);
    ch.bDestroying = false;
    ch.bCreating = false;
}

}  // namespace

// A static table built on the first call. The index is not checked, so every caller validates the
// range first.
channel& chn(int index) {
    static channel table[ADEC_MAX_CHN_NUM];
    return table[index];
}

// Restores the per-creation fields and copies the attributes. Queue, stream buffer, semaphores,
// threads and bCreated are left alone; the allocation, free, create and destroy paths own them.
// enMode stays 0 until creation succeeds.
void channel::reset(const ADEC_CHN_ATTR_S& a) {
    s32ChnId = -1;
    s32RegIdx = -1;
    pDecoder = nullptr;
    bOpened = false;
    u32Seq = 0;
    u32RecvPackets = u32DecFrames = u32GetFrames = u32RelFrames = 0;
    bStreamDecode = 0;
    enG726bps = 8;
    enADPCMType = 3;
    u64LastStamp = 0;
    s32LeftBytes = 0;
    pu8Read = nullptr;
    bHeld = false;
    bEosPending = false;
    pfnDecode = nullptr;
    pfnClose = nullptr;
    pfnReset = nullptr;
    stAttr = a;
    enMode = 0;
}

VX_S32 chn_fd(int index, int* fd) {
    // *fd is read back even when binding failed, so it is meaningful only when r is 0.
    VX_S32 r = audio::bind_chn_fd(g_fds[index], "/dev/adec", ADEC_BIND_CHN, index, "open adec dev fail",
                                  err(AUDIO_ERR_SYS_NOTREADY));
    *fd = g_fds[index].load();
    return r;
}

// statMutex serializes whole reports. The counters are atomics, so they are read without the
// channel mutex.
void report_stat(int index) {
    channel& ch = chn(index);
    std::lock_guard<std::mutex> order(ch.statMutex);
    ADEC_CHN_STAT_S st;
    st.u32RecvPackets = ch.u32RecvPackets;
    st.u32DecFrames = ch.u32DecFrames;
    st.u32GetFrames = ch.u32GetFrames;
    st.u32RelFrames = ch.u32RelFrames;
    st.enG726bps = ch.enG726bps;
    st.enADPCMType = ch.enADPCMType;
    st.bStreamDecode = ch.bStreamDecode;
    plat_ioctl(g_fds[index].load(), ADEC_SET_STAT, &st);
}

// Closes only an instance that opened successfully. Clearing both fields makes a second call, as
// in a rollback followed by a destroy, do nothing.
void close_instance(channel& ch) {
    if (ch.bOpened && ch.pfnClose) ch.pfnClose(ch.pDecoder);
    ch.bOpened = false;
    ch.pDecoder = nullptr;
}

// Every pointer is nulled after its delete, so a partial allocation or a repeated call frees
// nothing twice. Semaphore destroy failures are traced, not returned.
void free_buffers(channel& ch) {
    if (ch.queue) {
        delete[] ch.queue->area;
        delete ch.queue;
        ch.queue = nullptr;
    }
    delete ch.strm;
    ch.strm = nullptr;
    ch.pu8Read = nullptr;
    ch.s32LeftBytes = 0;
    delete[] ch.pu8Scratch;
    ch.pu8Scratch = nullptr;
    if (ch.bSems) {
        if (int r = sem_destroy(&ch.semRead)) MPI_TRACE_FN("MPI_ADEC_DestroyChn", "destroy semRead err %d!\n", r);
        if (int r = sem_destroy(&ch.semWrite))
            MPI_TRACE_FN("MPI_ADEC_DestroyChn", "destroy semWrite err %d!\n", r);
        ch.bSems = false;
    }
}

// Gives 0 when sem_getvalue fails, since v starts at 0.
int sem_value(sem_t* s) {
    int v = 0;
    sem_getvalue(s, &v);
    return v;
}

// Checks run in order: null codec attribute, payload type above PT_AUDIO_MAX, buffer size outside
// 2..300, then mode. Stream mode is refused for PT_LPCM, and pack mode for three listed payload
// types.
VX_S32 AdecCheckAttr(const ADEC_CHN_ATTR_S* a) {
    if (!a->pValue) return err(AUDIO_ERR_NULL_PTR);
    if (a->enType > PT_AUDIO_MAX) {
        MPI_TRACE_FN("AdecCheckAttr", "invalid param: payload type %d\n", a->enType);
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (a->u32BufSize < 2 || a->u32BufSize > 300) {
        MPI_TRACE_FN("AdecCheckAttr", "invalid param: u32BufSize %d\n", static_cast<int>(a->u32BufSize));
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    if (a->enMode > ADEC_MODE_STREAM || (a->enMode == ADEC_MODE_STREAM && a->enType == PT_LPCM) ||
        (a->enMode == ADEC_MODE_PACK && (a->enType == 37 || a->enType == 42 || a->enType == 43))) {
        MPI_TRACE_FN("AdecCheckAttr", "invalid param: enMode %d\n", static_cast<int>(a->enMode));
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    return 0;
}

// The descriptor is bound before the channel mutex is taken. bCreating makes DestroyChn refuse
// while creation runs, and every failure before the threads start clears it so the channel stays
// free.
VX_S32 MPI_ADEC_CreateChn(VX_S32 c, const ADEC_CHN_ATTR_S* a) {
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    if (!a) return err(AUDIO_ERR_NULL_PTR);
    int fd;
    if (VX_S32 r = chn_fd(c, &fd)) return r;
    channel& ch = chn(c);
    std::unique_lock<std::mutex> lk(ch.mutex);
    if (ch.bCreated) {
        MPI_TRACE_FN("MPI_ADEC_CreateChn", "adec chn %d has been created\n", c);
        return err(AUDIO_ERR_EXIST);
    }
    if (ch.bDestroying) {
        MPI_TRACE_FN("MPI_ADEC_CreateChn", "adec chn %d is being destroyed\n", c);
        return err(AUDIO_ERR_NOT_PERM);
    }
    ch.bCreating = true;
    if (VX_S32 r = AdecCheckAttr(a)) {
        ch.bCreating = false;
        return r;
    }
    ch.reset(*a);

    // Reads the atomic slot views without the registry mutex and takes the first slot whose type
    // matches.
    registry& reg = decoders();
    int idx = -1;
    for (int i = 0; i < ADEC_MAX_DECODER_NUM; ++i)
        if (reg.view[i].type.load() == a->enType) {
            idx = i;
            break;
        }
    if (idx < 0) {
        MPI_TRACE_FN("MPI_ADEC_CreateChn", "the decoder maybe has not been registered, AdChn %d.\n", c);
        ch.bCreating = false;
        return err(AUDIO_ERR_ILLEGAL_PARAM);
    }
    ch.s32RegIdx = idx;
    // The functions are kept: the slot may be freed and given to another codec
    // while this channel lives.
    open_fn open = reg.view[idx].open;
    ch.pfnDecode = reg.view[idx].decode;
    ch.pfnClose = reg.view[idx].close;
    ch.pfnReset = reg.view[idx].reset;
    // Re-checks the slot after copying its functions, so a slot freed meanwhile fails with
    // AUDIO_ERR_CODEC. pfnReset is not required.
    if (slot_free(idx) || !open || !ch.pfnDecode || !ch.pfnClose) {
        MPI_TRACE_FN("MPI_ADEC_CreateChn", "The decoder has been unregistered!\n");
        ch.bCreating = false;
        return err(AUDIO_ERR_CODEC);
    }
    // After a failed open bOpened stays false, so no later path closes the instance; the codec's
    // own code is returned.
    if (VX_S32 r = open(a->pValue, &ch.pDecoder)) {
        MPI_TRACE_FN("MPI_ADEC_CreateChn", "open the decoder failed, AdChn %d.\n", c);
        ch.pDecoder = nullptr;
        ch.bCreating = false;
        return r;
    }
    ch.bOpened = true;
    // free_buffers first copes with a partial allocation, and only then is the opened instance
    // closed.
    if (VX_S32 r = alloc_buffers(c, ch, a)) {
        free_buffers(ch);
        close_instance(ch);
        ch.bCreating = false;
        return r;
    }
    // The channel is marked created and running before the mutex is released and the threads
    // start.
    ch.enMode = a->enMode;
    ch.s32ChnId = c;
    ch.bCreated = true;
    ch.bSendRun = true;
    lk.unlock();

    // The send thread starts in both modes. Capturing the record by reference is valid because the
    // table is static.
    if (!start_thread(ch.sendThread, c, "vx_Adec_Send", [&ch] { ADEC_SendAoProc(&ch); })) {
        roll_back(ch);
        MPI_TRACE_FN("MPI_ADEC_CreateChn", "adec chn %d create send ao thread failed!\n", c);
        return err(AUDIO_ERR_NOMEM);
    }
    // Only stream mode has a decode thread. If it cannot start, the send thread is stopped and
    // joined before roll_back frees anything it may still use.
    if (a->enMode == ADEC_MODE_STREAM &&
        !start_thread(ch.decThread, c, "vx_Adec_Dec", [&ch] { ADEC_DecProc(&ch); })) {
        {
            std::lock_guard<std::mutex> l2(ch.mutex);
            ch.bCreated = false;  // the send thread leaves at its next pass
            ch.bSendRun = false;
        }
        ch.sendThread.join();
        roll_back(ch);
        MPI_TRACE_FN("MPI_ADEC_CreateChn", "adec chn %d create decoder stream thread failed!\n", c);
        return err(AUDIO_ERR_NOMEM);
    }
    // bCreating is cleared only once both threads exist, so a DestroyChn arriving during start-up
    // gets AUDIO_ERR_NOT_PERM instead of racing the rollback.
    lk.lock();
    ch.bCreating = false;
    lk.unlock();
    ADEC_CHN_ATTR_S attr = *a;
    // The device learns of the channel last; the ioctl result is ignored.
    plat_ioctl(fd, ADEC_CREATE_CHN, &attr);
    return 0;
}

VX_S32 MPI_ADEC_DestroyChn(VX_S32 c) {
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    channel& ch = chn(c);
    std::unique_lock<std::mutex> lk(ch.mutex);
    // -1 is left by a creation that found no matching codec. MPI_ADEC_Init sets 0, so a channel
    // never created falls through to return 0.
    if (ch.s32RegIdx == -1) return err(AUDIO_ERR_ILLEGAL_PARAM);
    if (!ch.bCreated) return 0;
    if (ch.bCreating) {
        MPI_TRACE_FN("MPI_ADEC_DestroyChn", "The decoder chn%d has been creating!\n", c);
        return err(AUDIO_ERR_NOT_PERM);
    }
    // A freed slot is reported, but the channel still goes: its instance is
    // closed with the functions that opened it.
    VX_S32 ret = 0;
    if (slot_free(ch.s32RegIdx)) {
        MPI_TRACE_FN("MPI_ADEC_DestroyChn", "The decoder has been unregistered!\n");
        ret = err(AUDIO_ERR_CODEC);
    }
    // Flags go first so woken getters see the channel gone. Each semaphore is posted only when at
    // zero, and the instance is closed while the mutex is still held.
    ch.bDestroying = true;
    ch.bCreated = false;
    if (sem_value(&ch.semRead) == 0) sem_post(&ch.semRead);
    if (sem_value(&ch.semWrite) == 0) sem_post(&ch.semWrite);
    close_instance(ch);
    ch.bSendRun = false;
    // The mutex is released before joining so the threads can take it on their way out.
    lk.unlock();
    if (ch.sendThread.joinable()) ch.sendThread.join();
    if (ch.decThread.joinable()) ch.decThread.join();
    lk.lock();
    // Callers woken from a semaphore wait still touch it: let them leave first.
    while (ch.u32InCalls != 0) {
        lk.unlock();
        usleep(1000);
        lk.lock();
    }
    // Buffers and semaphores are freed only after both threads have ended and every blocked caller
    // has left.
    free_buffers(ch);
    ch.bDestroying = false;
    lk.unlock();
    int fd;
    // The descriptor is fetched again. The device is told only if that succeeds, and its answer is
    // not checked.
    if (chn_fd(c, &fd) == 0) plat_ioctl(fd, ADEC_DESTROY_CHN, nullptr);
    return ret;
}

VX_S32 create_chn(VX_S32 c, const ADEC_CHN_ATTR_S* a) {
    if (c < 0 || c >= ADEC_MAX_CHN_NUM) return err(AUDIO_ERR_INVALID_CHNID);
    if (!a) return err(AUDIO_ERR_NULL_PTR);
    int fd;
    if (VX_S32 r = chn_fd(c, &fd)) return r;
    if (!g_inited) return err(AUDIO_ERR_NOT_PERM);
    if (VX_S32 r = MPI_ADEC_CreateChn(c, a)) return r;
    channel& ch = chn(c);
    // For PT_G726 and PT_ADPCMA the first word of the codec attribute is reported; other types
    // report the defaults 8 and 3. A stream-mode channel reports bStreamDecode 1.
    ch.enG726bps = a->enType == PT_G726 ? *static_cast<const VX_U32*>(a->pValue) : 8;
    ch.enADPCMType = a->enType == PT_ADPCMA ? *static_cast<const VX_U32*>(a->pValue) : 3;
    ch.bStreamDecode = a->enMode == ADEC_MODE_STREAM ? 1 : 0;
    report_stat(c);
    return 0;
}

}  // namespace adec

using namespace adec;

extern "C" {

// Returns 0 at once if already initialized. The sender is registered first, then the registry is
// cleared, each record is reset under its mutex and the built-in decoders are registered. The
// module flag is raised last.
VX_S32 MPI_ADEC_Init(VX_VOID) {
    if (g_inited) return 0;
    MPP_BIND_SENDER_S snd = {VX_ID_ADEC, 1, ADEC_MAX_CHN_NUM, NULL};
    if (MPI_SYS_BIND_RegisterSender(&snd) != 0) {
        MPI_TRACE("ADEC Register Sender fail!\n");
        return -1;
    }
    {
        std::lock_guard<std::mutex> rl(decoders().mutex);
        decoders().clear();
    }
    for (int c = 0; c < ADEC_MAX_CHN_NUM; ++c) {
        std::lock_guard<std::mutex> cl(chn(c).mutex);
        chn(c).reset(ADEC_CHN_ATTR_S{});
        chn(c).s32RegIdx = 0;  // as never created
    }
    MPI_ADEC_RegisterBuiltinDecoders();
    g_inited = true;
    return 0;
}

VX_S32 MPI_ADEC_Exit(VX_VOID) {
    // New creations are refused from here on; the mutexes stay for callers
    // still on their way in.
    if (!g_inited.exchange(false)) return 0;
    // Every channel is destroyed whatever its state, and the results are ignored; the sender is
    // then unregistered and the registry emptied.
    for (int c = 0; c < ADEC_MAX_CHN_NUM; ++c) MPI_ADEC_DestroyChn(c);
    MPI_SYS_BIND_UnRegisterSender(VX_ID_ADEC);
    std::lock_guard<std::mutex> rl(decoders().mutex);
    decoders().clear();
    return 0;
}

}  // extern "C"
