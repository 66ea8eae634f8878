// The decoder module's shared state: the codec registry, the module flag and
// the 32 channel records with their frame queue, stream buffer and time-stamp
// table.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "mkp_adec.h"
#include "mpi_adec.h"

namespace adec {

constexpr VX_U32 kNodeLen = 32768;   // one frame node's area; channel 1 at half
constexpr VX_S32 kStrmLen = 16384;   // stream buffer, largest pack-mode packet
constexpr int kTstNodes = 300;       // time-stamp table
constexpr VX_U32 kMaxNodes = 300;

using open_fn = decltype(ADEC_DECODER_S::pfnOpenDecoder);
using decode_fn = decltype(ADEC_DECODER_S::pfnDecodeFrm);
using close_fn = decltype(ADEC_DECODER_S::pfnCloseDecoder);
using reset_fn = decltype(ADEC_DECODER_S::pfnResetDecoder);

// What channel code reads of a slot. Code holding a channel mutex never takes
// the registry mutex (unregistration takes them the other way round), and
// creation reads the slot unlocked: it reads these atomic copies, written
// under the registry mutex (the type last when a slot is filled, first when
// it is freed).
struct slot_view {
    std::atomic<VX_S32> type{-1};
    std::atomic<open_fn> open{nullptr};
    std::atomic<decode_fn> decode{nullptr};
    std::atomic<close_fn> close{nullptr};
    std::atomic<reset_fn> reset{nullptr};
};

struct registry {
    std::mutex mutex;
    int count = 0;
    ADEC_DECODER_S slots[ADEC_MAX_DECODER_NUM];
    slot_view view[ADEC_MAX_DECODER_NUM];
    registry();
    void clear();  // under the mutex
};
registry& decoders();
inline bool slot_free(VX_S32 idx) {
    return idx < 0 || idx >= ADEC_MAX_DECODER_NUM || decoders().view[idx].type.load() == -1;
}

extern std::atomic<bool> g_inited;

enum node_state { kFree, kFilling, kBusy, kTaken };
struct frame_node {
    AUDIO_FRAME_S frame;
    VX_U32 id;
    node_state state;
};

// Frame nodes on a free and a busy list, both oldest first.
struct frame_queue {
    std::vector<frame_node> nodes;
    VX_U8* area = nullptr;  // kNodeLen bytes per node
    std::vector<VX_U32> free_list, busy_list;
    frame_node* take_free();
    void put_free(frame_node* n);
    void put_busy(frame_node* n);
    frame_node* take_busy();
};

// One packet's undecoded remainder in the stream buffer.
struct tst_node {
    VX_U64 stamp;
    VX_U8* addr;
    VX_S32 count;
};
// The time-stamp table: a fixed set of nodes, busy ones oldest first.
struct tst_buf {
    tst_node nodes[kTstNodes];
    int head = 0, busy = 0;
    tst_node* get_free(VX_U64 stamp, VX_U8* addr, VX_S32 count);
    tst_node& at(int i) { return nodes[(head + i) % kTstNodes]; }
    void drop_oldest() {
        head = (head + 1) % kTstNodes;
        --busy;
    }
    void clear() { head = busy = 0; }
    // Shortens or frees the nodes whose bytes lie before `rd`; returns the stamp
    // of the newest node that lost bytes, or false when none did.
    bool consume(const VX_U8* rd, VX_U64* stamp);
    // The bytes moved down by `dist` (never below `start`).
    void shift(VX_U8* start, ptrdiff_t dist);
};

// The stream-mode buffer and its table (one allocation).
struct stream_state {
    VX_U8 buf[kStrmLen];
    tst_buf tst;
};

struct channel {
    std::mutex mutex;
    frame_queue* queue = nullptr;
    std::atomic<bool> bCreated{false};
    bool bCreating = false;
    bool bDestroying = false;
    VX_S32 s32ChnId = -1;
    VX_VOID* pDecoder = nullptr;
    bool bOpened = false;  // pDecoder came from a successful open
    ADEC_CHN_ATTR_S stAttr{};
    VX_U32 enMode = 0;
    sem_t semRead, semWrite;
    bool bSems = false;
    std::atomic<VX_U32> u32InCalls{0};  // callers that may still touch a semaphore
    VX_U32 u32Seq = 0;
    // statistics; some are counted outside the mutex
    std::atomic<VX_U32> u32RecvPackets{0}, u32DecFrames{0}, u32GetFrames{0}, u32RelFrames{0};
    std::atomic<VX_U32> enG726bps{8}, enADPCMType{3}, bStreamDecode{0};
    // Orders the reports of these to the device: each reads them and writes
    // them in one go, so the last written holds every count made before it.
    std::mutex statMutex;
    VX_S32 s32RegIdx = 0;  // records start zeroed: a channel never created has index 0
    VX_U64 u64LastStamp = 0;
    // stream mode
    VX_S32 s32LeftBytes = 0;
    VX_U8* pu8Read = nullptr;
    stream_state* strm = nullptr;
    // pack mode: the packet is decoded from a copy, never in the caller's memory
    VX_U8* pu8Scratch = nullptr;
    // threads
    std::atomic<bool> bSendRun{false};
    bool bHeld = false;
    std::thread sendThread, decThread;
    bool bEosPending = false;
    // the functions of the codec that opened the instance
    decode_fn pfnDecode = nullptr;
    close_fn pfnClose = nullptr;
    reset_fn pfnReset = nullptr;

    void reset(const ADEC_CHN_ATTR_S& a);
};
channel& chn(int index);

// The channel's descriptor on "/dev/adec", bound on first use: 0 or 0xA0188010.
VX_S32 chn_fd(int index, int* fd);
// Reports the statistics record (H3).
void report_stat(int index);

VX_S32 AdecCheckAttr(const ADEC_CHN_ATTR_S* pstAttr);
// The public create and destroy calls; the module's own code calls these.
VX_S32 create_chn(VX_S32 s32Chn, const ADEC_CHN_ATTR_S* pstAttr);
VX_S32 MPI_ADEC_CreateChn(VX_S32 s32Chn, const ADEC_CHN_ATTR_S* pstAttr);
VX_S32 MPI_ADEC_DestroyChn(VX_S32 s32Chn);
// Frees the queue and stream buffers and the semaphores (under the mutex).
void free_buffers(channel& ch);
// Closes the instance with the function that opened it.
void close_instance(channel& ch);

// Frame path.
VX_S32 get_frame(VX_S32 c, AUDIO_FRAME_INFO_S* info, VX_U32 bBlock);
VX_S32 release_frame(VX_S32 c, const AUDIO_FRAME_INFO_S* info);
// End of stream taking effect; the caller holds the channel mutex.
VX_S32 MPI_ADEC_SendEndOfStream(VX_S32 c);
VX_S32 MPI_ADEC_ClearChnBuf(VX_S32 c);
// Fills a decoded node: width, channels, planes, stamp and sequence number.
void fill_frame(channel& ch, frame_node& node, VX_U32 chns, VX_U64 stamp);
void ADEC_DecProc(channel* ch);
void ADEC_SendAoProc(channel* ch);
int sem_value(sem_t* s);

// Test seams: thread creation (name "vx_Adec_Send" or "vx_Adec_Dec") fails when
// the hook answers false; called in unregistration once every channel has been
// checked, before the slot is freed.
extern bool (*g_thread_hook)(int chn, const char* name);
extern void (*g_unreg_hook)(VX_S32 handle);

}  // namespace adec
