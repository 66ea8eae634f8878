/*
 * Stores 16-bit audio in frame-sized pieces: a ring of equal nodes, each one frame long, plus one
 * partial buffer of up to a frame. A writer calls UPVQE_CacheFits before UPVQE_CacheWrite, which
 * tops up the partial buffer and then fills whole nodes at pstWrite. A processing pass moves data
 * node by node with ReadNode/ReleaseNode and WriteNode/CommitNode. UPVQE_CacheRead empties the
 * partial buffer first, then copies from whole nodes and keeps the unread tail of the last one in
 * the partial buffer. s32FreeCnt is the only record of how full the ring is.
 */
#include "upvqe_cache.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

UPVQE_Cache_S* UPVQE_CacheCreate(VX_S32 s32NodeCnt, VX_S32 s32Frame) {
    // calloc zeroes every pointer, so UPVQE_CacheDestroy can free a cache that is only partly
    // built.
    auto* c = static_cast<UPVQE_Cache_S*>(calloc(1, sizeof(UPVQE_Cache_S)));
    if (c == nullptr) return nullptr;
    c->s32NodeCnt = s32NodeCnt;
    c->s32FreeCnt = s32NodeCnt;
    c->s32Frame = s32Frame;
    c->pstNodes = static_cast<UPVQE_Cache_Node_S*>(calloc(s32NodeCnt, sizeof(UPVQE_Cache_Node_S)));
    c->ps16Partial = static_cast<VX_S16*>(calloc(s32Frame, sizeof(VX_S16)));
    // Destroy is safe here because node buffers not yet allocated are still null from calloc.
    if (c->pstNodes == nullptr || c->ps16Partial == nullptr) {
        UPVQE_CacheDestroy(c);
        return nullptr;
    }
    for (VX_S32 i = 0; i < s32NodeCnt; ++i) {
        c->pstNodes[i].ps16Buf = static_cast<VX_S16*>(calloc(s32Frame, sizeof(VX_S16)));
        if (c->pstNodes[i].ps16Buf == nullptr) {
            UPVQE_CacheDestroy(c);
            return nullptr;
        }
        // The modulo links the last node back to the first, so with 3 nodes the ring runs 0→1→2→0.
        c->pstNodes[i].pNext = &c->pstNodes[(i + 1) % s32NodeCnt];
    }
    c->pstWrite = c->pstRead = &c->pstNodes[0];
    return c;
}

void UPVQE_CacheDestroy(UPVQE_Cache_S* pstCache) {
    if (pstCache == nullptr) return;
    if (pstCache->pstNodes)
        for (VX_S32 i = 0; i < pstCache->s32NodeCnt; ++i) free(pstCache->pstNodes[i].ps16Buf);
    free(pstCache->pstNodes);
    free(pstCache->ps16Partial);
    free(pstCache);
}

// Every completed frame takes a node: the partial fill and the new samples
// together must not complete more frames than there are free nodes.
bool UPVQE_CacheFits(const UPVQE_Cache_S* c, VX_S32 n) {
    // Example: frame 160, 100 samples pending, n = 300 gives 400 / 160 = 2 completed frames, so 2
    // free nodes are needed. The widening to long long keeps the sum from overflowing.
    return n >= 0 && (c->s32PartialCnt + (long long)n) / c->s32Frame <= c->s32FreeCnt;
}

void UPVQE_CacheWrite(UPVQE_Cache_S* c, const VX_S16* ps16In, VX_S32 n) {
    const VX_S32 frame = c->s32Frame;
    if (c->s32PartialCnt > 0) {
        // Only the shortfall is taken. With frame 160, 100 pending and n = 30, take is 30, the
        // fill reaches 130 and the function returns without touching a node.
        VX_S32 take = std::min(n, frame - c->s32PartialCnt);
        memcpy(c->ps16Partial + c->s32PartialCnt, ps16In, take * sizeof(VX_S16));
        c->s32PartialCnt += take;
        ps16In += take;
        n -= take;
        if (c->s32PartialCnt < frame) return;
        // The completed partial frame is copied into the write node before the commit, so it goes
        // ahead of the samples that follow.
        memcpy(UPVQE_CacheWriteNode(c), c->ps16Partial, frame * sizeof(VX_S16));
        UPVQE_CacheCommitNode(c);
        c->s32PartialCnt = 0;
    }
    // Whole frames go straight from the input into nodes with no staging.
    for (; n >= frame; n -= frame, ps16In += frame) {
        memcpy(UPVQE_CacheWriteNode(c), ps16In, frame * sizeof(VX_S16));
        UPVQE_CacheCommitNode(c);
    }
    // At this point the partial buffer is empty, either because it started empty or because it was
    // just flushed. The remainder, always less than a frame, is kept here for the next write.
    memcpy(c->ps16Partial, ps16In, n * sizeof(VX_S16));
    c->s32PartialCnt = n;
}

// Advances the write side after a node has been filled. Call it only after UPVQE_CacheWriteNode's
// buffer holds a whole frame.
void UPVQE_CacheCommitNode(UPVQE_Cache_S* c) {
    c->pstWrite = c->pstWrite->pNext;
    --c->s32FreeCnt;
}

// Hands the oldest node back to the writer. Call it only once that node's samples have been copied
// out.
void UPVQE_CacheReleaseNode(UPVQE_Cache_S* c) {
    c->pstRead = c->pstRead->pNext;
    ++c->s32FreeCnt;
}

void UPVQE_CacheRead(UPVQE_Cache_S* c, VX_S16* ps16Out, VX_S32 n) {
    const VX_S32 frame = c->s32Frame;
    // Samples left over from an earlier part-read node come first. memmove moves what is not taken
    // to the front of the buffer.
    VX_S32 take = std::min(n, c->s32PartialCnt);
    memcpy(ps16Out, c->ps16Partial, take * sizeof(VX_S16));
    memmove(c->ps16Partial, c->ps16Partial + take, (c->s32PartialCnt - take) * sizeof(VX_S16));
    c->s32PartialCnt -= take;
    ps16Out += take;
    n -= take;
    // The loop stops when the nodes run out. Output slots past the available samples are not
    // written, so callers keep n within UPVQE_CacheAvailable.
    while (n > 0 && UPVQE_CacheFilled(c) > 0) {
        VX_S16* node = UPVQE_CacheReadNode(c);
        VX_S32 part = std::min(n, frame);
        memcpy(ps16Out, node, part * sizeof(VX_S16));
        // The partial buffer is always empty here, so it can take the node's unread tail. With
        // frame 160 and n = 200: the first node is copied whole, the second gives 40 samples and
        // its other 120 are kept.
        memcpy(c->ps16Partial, node + part, (frame - part) * sizeof(VX_S16));
        c->s32PartialCnt = frame - part;
        UPVQE_CacheReleaseNode(c);
        ps16Out += part;
        n -= part;
    }
}
