// The six decoders shared by all JPEG channels: a free list the parse thread
// takes from and a busy list the decode thread takes from, both first in, first
// out, both under stDecMutex.
#include <stdio.h>

#include "jpegd_internal.h"
#include "mpi_internal.h"

namespace mpi {
namespace jpegd {
namespace {

// Storage for every decoder. The lists link these entries in place, so no entry is allocated or
// freed here; only its handle and its links change.
JPEGD_DECODER_S stJpegDecoder[kDecoderCount];
JPEGD_DEC_LIST_S stJpgDecList;

// An empty list is a head linked to itself; take_front uses that test to tell an empty list from
// one with entries.
void list_init(JPEGD_DECODER_S& head) {
    head.pstNext = &head;
    head.pstPrev = &head;
}

// Links d just before the head, which is the tail, so take_front hands entries out in the order
// they were added. d must not be on either list at the time.
void add_tail(JPEGD_DECODER_S& head, JPEGD_DECODER_S* d) {
    d->pstPrev = head.pstPrev;
    d->pstNext = &head;
    head.pstPrev->pstNext = d;
    head.pstPrev = d;
}

// Returns nullptr on an empty list. The taken entry's links are set to nullptr, so a detached
// decoder can be told apart from a listed one.
JPEGD_DECODER_S* take_front(JPEGD_DECODER_S& head) {
    JPEGD_DECODER_S* plist = head.pstNext;
    MPI_ASSERT_AS(plist != nullptr, "plist != VX_NULL");
    if (plist == &head) return nullptr;
    MPI_ASSERT_AS(plist->pstNext != nullptr && plist->pstPrev != nullptr, "plist != VX_NULL");
    plist->pstPrev->pstNext = plist->pstNext;
    plist->pstNext->pstPrev = plist->pstPrev;
    plist->pstNext = plist->pstPrev = nullptr;
    return plist;
}

// Holds stDecMutex for the whole body of the function that declares it, on every return path.
struct dec_lock {
    dec_lock() { pthread_mutex_lock(&stDecMutex); }
    ~dec_lock() { pthread_mutex_unlock(&stDecMutex); }
};

// Empties both lists and zeroes both counts without touching the decoder array. The caller holds
// stDecMutex.
void reset_lists_locked() {
    stJpgDecList.u32Capacity = kListCapacity;
    stJpgDecList.u32FreeNum = 0;
    stJpgDecList.u32BusyNum = 0;
    list_init(stJpgDecList.stFreeHead);
    list_init(stJpgDecList.stBusyHead);
}

}  // namespace

void JPGResetLists() {
    dec_lock lk;
    reset_lists_locked();
}

// Puts kDecoderCount new handles on the free list, each with s32Chn -1 to mark it unowned. If any
// create fails, the handles made so far are destroyed and the lists are left empty, so -1 never
// leaves a half-filled pool.
VX_S32 JPGCreateDecoder() {
    dec_lock lk;
    reset_lists_locked();
    for (int i = 0; i < kDecoderCount; ++i) {
        JPEGD_DECODER_S& d = stJpegDecoder[i];
        d = JPEGD_DECODER_S{};
        if (VX_JPEG_Create(&d.hDecoder) != 0) {
            printf("create jpegdec handle err !!");
            for (int j = 0; j < i; ++j) {
                VX_JPEG_Destroy(stJpegDecoder[j].hDecoder);
                stJpegDecoder[j].hDecoder = nullptr;
            }
            reset_lists_locked();
            return -1;
        }
        d.s32Chn = -1;
        add_tail(stJpgDecList.stFreeHead, &d);
        ++stJpgDecList.u32FreeNum;
    }
    return 0;
}

// Only non-null handles are destroyed, so this also works after a partial create or a second call.
void JPGDestroyDecoder() {
    dec_lock lk;
    for (JPEGD_DECODER_S& d : stJpegDecoder) {
        if (d.hDecoder != nullptr) VX_JPEG_Destroy(d.hDecoder);
        d = JPEGD_DECODER_S{};
    }
    reset_lists_locked();
}

// Returns nullptr when every decoder is out. Otherwise the decoder is recorded as taken by s32Chn,
// which decode_one later uses to find the channel.
JPEGD_DECODER_S* JPGGetDecoderFromFreeList(VX_S32 s32Chn) {
    dec_lock lk;
    JPEGD_DECODER_S* d = take_front(stJpgDecList.stFreeHead);
    if (d == nullptr) return nullptr;
    --stJpgDecList.u32FreeNum;
    d->bTaken = 1;
    d->s32Chn = s32Chn;
    return d;
}

JPEGD_DECODER_S* JPGGetDecoderFromBusyList() {
    dec_lock lk;
    JPEGD_DECODER_S* d = take_front(stJpgDecList.stBusyHead);
    if (d != nullptr) --stJpgDecList.u32BusyNum;
    return d;
}

// Ownership and queue flags are cleared before relinking, so a decoder on the free list never
// carries a channel.
void JPGPutDecoderToFreeList(JPEGD_DECODER_S* pstDec) {
    dec_lock lk;
    pstDec->s32Chn = -1;
    pstDec->bTaken = 0;
    pstDec->bQueued = 0;
    add_tail(stJpgDecList.stFreeHead, pstDec);
    ++stJpgDecList.u32FreeNum;
}

// The decoder keeps the s32Chn set when it was taken; only the flags change here.
void JPGPutDecoderToBusyList(JPEGD_DECODER_S* pstDec) {
    dec_lock lk;
    pstDec->bTaken = 1;
    pstDec->bQueued = 1;
    add_tail(stJpgDecList.stBusyHead, pstDec);
    ++stJpgDecList.u32BusyNum;
}

}  // namespace jpegd
}  // namespace mpi
