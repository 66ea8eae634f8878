// State of the JPEG decoder module shared by its channel calls and its two
// threads (parse, decode).
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>

#include "jpeg_adapter.h"
#include "jpegd.h"
#include "mkp_vdec.h"

namespace mpi {
namespace jpegd {

enum chn_state { kChnCreated = 1, kChnResetting = 3, kChnDestroying = 4, kChnFree = 5 };
enum result_code { kResultOk = 0, kResultFailed = 1, kResultTooLarge = 2, kResultUnsupported = 4 };

constexpr int kDecoderCount = 6;
constexpr int kListCapacity = 32;
// The driver keeps this many zero bytes after every picture.
constexpr VX_U32 kTrailerLen = 15;

struct JPEGD_CHN_CTX_S {
    VDEC_CHN_ATTR_S stAttr;
    VX_S32 s32State;
    VDEC_JPEG_PACKET_S stPacket;
    VDEC_JPEG_PICBUF_S stPicBuf;
    JPEG_DEC_SURFACE_S stSurface;
    VDEC_JPEG_STREAMBUF_S stStreamBuf;
    VX_U8* apu8PacketVir[2];
    VX_S32 bRecv;
    VX_S32 bBusy;
    pthread_mutex_t stMutex;
    JPEG_IMAGE_INFO_S stInfo;  // of the picture between parse and decode
};

struct JPEGD_DECODER_S {
    JPEGD_DECODER_S* pstNext;
    JPEGD_DECODER_S* pstPrev;
    VX_S32 s32Chn;
    JPEG_HANDLE hDecoder;
    VX_S32 bTaken;
    VX_S32 bQueued;
};

struct JPEGD_DEC_LIST_S {
    VX_U32 u32Reserved;
    VX_U32 u32Capacity;
    VX_U32 u32FreeNum;
    VX_U32 u32BusyNum;
    JPEGD_DECODER_S stFreeHead;
    JPEGD_DECODER_S stBusyHead;
};

struct JPEGD_THREAD_CTRL_S {
    std::atomic<VX_S32> bParseStart;
    std::atomic<VX_S32> bDecodeStart;
};

extern JPEGD_CHN_CTX_S g_vx_mpi_vdec_stJpegdCtx_pid[VDEC_MAX_CHN_NUM];
extern VX_S32 g_eJpegdErrorType[VDEC_MAX_CHN_NUM];
extern JPEGD_THREAD_CTRL_S g_vx_mpi_vdec_stThreadCtrl_pid;
extern pthread_mutex_t stInitMutex;
extern pthread_mutex_t stDecMutex;
extern sem_t stParseSema;
extern sem_t stDecSema;

// Decoder lists (jpegd_list.cpp), all under stDecMutex.
void JPGResetLists();
VX_S32 JPGCreateDecoder();  // the six decoders onto the free list; 0 or -1
void JPGDestroyDecoder();
JPEGD_DECODER_S* JPGGetDecoderFromFreeList(VX_S32 s32Chn);
JPEGD_DECODER_S* JPGGetDecoderFromBusyList();
void JPGPutDecoderToFreeList(JPEGD_DECODER_S* pstDec);
void JPGPutDecoderToBusyList(JPEGD_DECODER_S* pstDec);

// Threads (jpegd_thread.cpp), under stInitMutex.
VX_S32 JPGStartThreads();
void JPGStopThreads();

// Driver requests on the channel's descriptor (jpegd_chn.cpp).
int chn_ioctl(VX_S32 s32Chn, unsigned long request, void* arg);
// Replies the module accepts from the driver; anything else is an assertion.
void check_reply(int s32Ret, bool no_packet_ok);
// Unmaps the held packet's parts / the picture buffer (records kept).
void unmap_packet(JPEGD_CHN_CTX_S& ctx);
void unmap_picture(JPEGD_CHN_CTX_S& ctx);
// Gives the held packet and picture buffer back (reset, destroy).
void give_back_held(VX_S32 s32Chn);

// Channel states are written under the channel mutex and atomically, so the
// last destroy may read them all without taking every mutex.
inline void set_state(JPEGD_CHN_CTX_S& ctx, VX_S32 state) { __atomic_store_n(&ctx.s32State, state, __ATOMIC_RELEASE); }

// Channel mutex with the module's lock messages; false when it failed.
bool chn_lock(JPEGD_CHN_CTX_S& ctx, const char* func, int line);
bool chn_unlock(JPEGD_CHN_CTX_S& ctx, const char* func, int line);

}  // namespace jpegd
}  // namespace mpi
