// The encoder module's shared state: the codec registry, the module state and
// the 49 channel records.
#pragma once

#include <stdio.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "aenc_cirbuf.h"
#include "mkp_aenc.h"
#include "valg_ext.h"
#include "vx_upvqe.h"

namespace aenc {

struct registry {
    std::mutex mutex;
    int count = 0;
    AENC_ENCODER_S slots[AENC_MAX_ENCODER_NUM];
    registry();
    void clear();
};
registry& encoders();

// Module state word: 0 not initialised, 1 initialising, 2 exiting, 3 ready.
enum { kStateNone = 0, kStateIniting = 1, kStateExiting = 2, kStateReady = 3 };
struct module {
    std::mutex mutex;
    int state = kStateNone;
};
module& mod();

constexpr VX_U32 kWorkBufLen = 16384;

// Frame sizes the voice codecs and the driver's own encoder take.
inline bool voice_points(VX_U32 n) {
    return n == 80 || n == 160 || n == 240 || n == 320 || n == 480;
}

using encode_fn = VX_S32 (*)(VX_VOID*, const AUDIO_FRAME_S*, VX_U8*, VX_U32*);
using close_fn = VX_S32 (*)(VX_VOID*);

// One encoder channel. The mutex is never destroyed: a fetch thread that
// outlives a failed exit may still take it. Fields read by the frame path
// before it takes the mutex are atomics.
struct channel {
    std::mutex mutex;
    // stream buffer: whole allocation, its head and the data area
    bool bStrmReady = false;
    VX_U32 u32StrmPhy = 0;
    VX_U8* pu8StrmVir = nullptr;
    VX_U32 u32StrmSize = 0;
    VALG_CB* pstCB = nullptr;
    VX_U32 u32DataPhy = 0;
    VX_U8* pu8DataVir = nullptr;
    VX_U32 u32DataLen = 0;
    // fetch thread
    std::atomic<bool> bRun{false};
    std::thread thread;
    std::atomic<VX_S32> s32RegIdx{-1};
    VX_U32 bKernelEncode = 0;
    std::atomic<bool> bCreated{false};
    bool bDestroying = false;
    // the instance and the functions of the codec that opened it
    VX_VOID* pEncoder = nullptr;
    encode_fn pfnEncode = nullptr;
    close_fn pfnClose = nullptr;
    VX_U32 u32Seq = 0;
    // statistics, counted partly before the mutex is taken
    std::atomic<VX_U32> u32InFrames{0}, u32OutPackets{0}, u32ErrFrames{0}, u32FullDrops{0};
    std::atomic<VX_U32> enG726bps{8}, enADPCMType{3};
    VX_S32 s32ChnId = -1;
    // voice-quality link of the bound input channel
    VX_VOID* hUpVqe = nullptr;
    VX_U32 bVqeEnable = 0, bResmpEnable = 0;
    std::atomic<VX_U32> u32PtNumPerFrm{0};
    // circular input buffers (one allocation) and work buffers
    VX_U32 u32CirPhy = 0;
    VX_U8* pu8CirVir = nullptr;
    cirbuf astCir[2]{};
    VX_U8* apu8Work[2]{};
    // dump files
    bool bDumpOpen = false;
    VX_U32 au32DumpBytes[3]{};

    // Every word but the mutex and the thread back to its state before creation.
    void reset();
};
channel& chn(int index);

// The channel's descriptor on "/dev/aenc", bound on first use: 0 or 0xA0178010.
VX_S32 chn_fd(int index, int* fd);

// Sends the statistics record (A4).
void report_stat(int index);

// The channel attribute checks of creation: 0, 0xA0178006 or 0xA0178003.
VX_S32 AencCheckAttr(const AENC_CHN_ATTR_S* pstAttr);

// The public create and destroy calls (module and channel locks included).
// The module's own code calls these, never the exported names, which a
// caller's link may still take from elsewhere.
VX_S32 create_chn(VX_S32 s32Chn, const AENC_CHN_ATTR_S* pstAttr);
VX_S32 destroy_chn(VX_S32 s32Chn);

// Creation steps 8-14 and destruction's buffer release, under the channel mutex.
VX_S32 MPI_AENC_CreateChn(VX_S32 s32Chn, const AENC_CHN_ATTR_S* pstAttr);
VX_S32 MPI_AENC_DestroyChn(VX_S32 s32Chn);
// The fetch thread's body.
void MPI_AENC_ChnGetFrmProc(channel* ch);
// Closes and forgets the channel's dump files.
void close_dump_files(int index);
// The dump step of the enhancement step, for channel `index` bound to input
// (dev, ai_chn): opens, writes, limits and closes the files as the channel's
// dump request says. `input` is the copy made before processing.
void AencSaveFile(int index, int dev, int ai_chn, const VX_U8* input, VX_U32 input_len,
                  const AUDIO_FRAME_S& out, const AEC_FRAME_S* ref);

// The frame checks of the frame path, for frames and references: 0 or 0xA0178003.
VX_S32 AencCheckFrame(VX_S32 c, const AUDIO_FRAME_S* f);

// The bound input channel (-1 when none) and its engine words, read from its
// g_astVqeState entry; a zero handle when it has no engine.
struct vqe_link {
    int dev = -1, chn = -1;
    VX_VOID* hUpVqe = nullptr;
    VX_U32 bVqeEnable = 0, bResmpEnable = 0;
};
vqe_link AencReadVqeLink(VX_S32 c);
// The voice-quality step, channel mutex held: 0 with the frame to encode
// (enhanced, or as it came when the step does not apply), or the failure code.
// A resample block it took is left in `*blk` for the caller to release.
VX_S32 AencVqeStep(VX_S32 c, channel& ch, const vqe_link& link, AUDIO_FRAME_S& frm, const AEC_FRAME_S* ref,
                   VX_U32* blk);

// Test seams: called after the encoder instance is opened during creation; the
// next work-buffer allocation fails; the enhancement step reads the engine's
// configuration through this (a live engine always answers).
extern void (*g_after_open_hook)(int chn);
extern std::atomic<bool> g_fail_next_work_alloc;
using vqe_config_fn = VX_S32 (*)(UPVQE_HANDLE, UPVQE_CONFIG_S*);
extern std::atomic<vqe_config_fn> g_vqe_get_config;

}  // namespace aenc
