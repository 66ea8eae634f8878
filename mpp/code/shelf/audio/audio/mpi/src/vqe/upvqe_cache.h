// The engine's frame caches: a ring of module-frame nodes plus a partial buffer.
// On the input side the partial buffer gathers the newest, incomplete frame; on
// the output side it keeps the rest of a node read in part.
#pragma once

#include "vx_type.h"

struct UPVQE_Cache_Node_S {
    VX_S16* ps16Buf;
    UPVQE_Cache_Node_S* pNext;
};

struct UPVQE_Cache_S {
    UPVQE_Cache_Node_S* pstNodes;
    UPVQE_Cache_Node_S* pstWrite;
    UPVQE_Cache_Node_S* pstRead;
    VX_S32 s32NodeCnt;
    VX_S32 s32FreeCnt; // a full ring and an empty one share read == write: count
    VX_S32 s32Frame;
    VX_S16* ps16Partial;
    VX_S32 s32PartialCnt;
};

UPVQE_Cache_S* UPVQE_CacheCreate(VX_S32 s32NodeCnt, VX_S32 s32Frame);
void UPVQE_CacheDestroy(UPVQE_Cache_S* pstCache);

inline VX_S32 UPVQE_CacheFilled(const UPVQE_Cache_S* c) { return c->s32NodeCnt - c->s32FreeCnt; }

// Input side: whether `n` more samples fit, and the write itself (checked first).
bool UPVQE_CacheFits(const UPVQE_Cache_S* c, VX_S32 n);
void UPVQE_CacheWrite(UPVQE_Cache_S* c, const VX_S16* ps16In, VX_S32 n);

// Node steps of the processing pass.
inline VX_S16* UPVQE_CacheWriteNode(UPVQE_Cache_S* c) { return c->pstWrite->ps16Buf; }
void UPVQE_CacheCommitNode(UPVQE_Cache_S* c);
inline VX_S16* UPVQE_CacheReadNode(UPVQE_Cache_S* c) { return c->pstRead->ps16Buf; }
void UPVQE_CacheReleaseNode(UPVQE_Cache_S* c);

// Output side: samples held, and a read of at most that many.
inline VX_S32 UPVQE_CacheAvailable(const UPVQE_Cache_S* c) {
    return c->s32PartialCnt + c->s32Frame * UPVQE_CacheFilled(c);
}
void UPVQE_CacheRead(UPVQE_Cache_S* c, VX_S16* ps16Out, VX_S32 n);
