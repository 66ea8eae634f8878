// The record engine's handle: resamplers around the module chain, the caches
// that decouple the caller's frame size from the module frame, the gain module.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "resampler.h"
#include "upvqe_cache.h"
#include "upvqe_chain.h"
#include "vqe_engine_io.h"
#include "vx_upvqe.h"

namespace {

// Target size of each cache in samples. Each cache gets kCacheSamples / s32Frame nodes: 84 for a
// 160-sample frame and 28 for 480.
constexpr VX_S32 kCacheSamples = 13440;
// Length of each of the two resample buffers.
constexpr VX_S32 kResBufSamples = VQE_RES_BUF_SAMPLES;
// Passed to VQE_ToWorkRate for both inputs. The playback engine passes its own value.
constexpr VX_S32 kCodeBase = static_cast<VX_S32>(0xA1350000);
// Length of each extended-chain buffer: the pending input and the pending output.
constexpr VX_S32 kExtBufSamples = 16384 / 2;

// Handle state. WriteFrame converts each input channel into pstIn and pstInR. process_cached runs
// one node at a time through the chain, and through the extended chain when pstExt exists, into
// pstOut and pstOutR. ReadFrame drains those through the output resamplers. Every step after
// creation runs under mutex.
struct UpVqe {
    UPVQE_CHAIN_S* pstChain = nullptr;
    ReSampler* pstInMain = nullptr;   // input -> work
    ReSampler* pstInSecond = nullptr; // input -> work, echo reference or right channel
    ReSampler* pstOutMain = nullptr;  // work -> output
    // work -> output for the right channel; built only in stereo.
    ReSampler* pstOutRight = nullptr;
    // Index 0 serves pstInMain and pstOutMain, and index 1 serves pstInSecond and pstOutRight.
    // Each buffer is allocated only when one of its resamplers exists.
    VX_S16* aps16ResBuf[2] = {nullptr, nullptr};
    UPVQE_SLOT_S* pstExt = nullptr;
    // Chain output waiting to reach a whole multiple of UPVQE_EXT_FRAME; s32ExtProcCnt samples are
    // pending.
    VX_S16* ps16ExtProc = nullptr;
    VX_S32 s32ExtProcCnt = 0;
    // Extended-chain output not yet moved into pstOut nodes; s32ExtOutCnt samples are pending.
    VX_S16* ps16ExtOut = nullptr;
    VX_S32 s32ExtOutCnt = 0;
    UPVQE_CONFIG_S stCfg{};
    VX_S32 s32Frame = 0;
    std::mutex mutex;
    VX_S32 s32NodeCnt = 0;
    UPVQE_Cache_S* pstIn = nullptr;
    // Cache for the second input, created when stereo or AEC is on.
    UPVQE_Cache_S* pstInR = nullptr;
    UPVQE_Cache_S* pstOut = nullptr;
    UPVQE_Cache_S* pstOutR = nullptr;
    VX_S32 s32InChn = 0;
    VX_S32 s32OutChn = 0;
    VX_U32 bModulePath = 0;
    // Set only by check_channels, for two channels without the module path.
    VX_U32 bStereo = 0;
};

void destroy(UpVqe* v) {
    UPVQE_ChainDestroy(v->pstChain);
    UPVQE_ExtDestroy(v->pstExt);
    free(v->ps16ExtProc);
    free(v->ps16ExtOut);
    for (ReSampler* r : {v->pstInMain, v->pstInSecond, v->pstOutMain, v->pstOutRight})
        if (r) ReSampler_Destroy(r);
    free(v->aps16ResBuf[0]);
    free(v->aps16ResBuf[1]);
    for (UPVQE_Cache_S* c : {v->pstIn, v->pstInR, v->pstOut, v->pstOutR}) UPVQE_CacheDestroy(c);
    delete v;
}

// Input and output channel counts must match. The module path rejects two channels. The other path
// rejects AEC, ANR and PEQ and accepts only one or two channels, where two turns on stereo.
VX_S32 check_channels(UpVqe* v, const UPVQE_CONFIG_S* c) {
    bool ok = true;
    if (c->s32InChnCnt != c->s32OutChnCnt) {
        fprintf(stderr, "VQE only support the sample input/output channel config!\n");
        ok = false;
    } else if (c->bModulePath) {
        if (c->s32InChnCnt == 2) {
            fprintf(stderr, "Error InputCh(%d)\n", c->s32InChnCnt);
            ok = false;
        }
    } else if (c->bAecOpen || c->bAnrOpen || c->bPeqOpen) {
        fprintf(stderr, "RECORD VQE unsupport AEC/ANR/PEQ!\n");
        ok = false;
    } else if (c->s32InChnCnt != 1 && c->s32InChnCnt != 2) {
        fprintf(stderr, "RECORD VQE only support input/output channel 1 or 2!InputCh(%d)\n", c->s32InChnCnt);
        ok = false;
    } else {
        v->bStereo = c->s32InChnCnt == 2;
    }
    if (ok) return 0;
    VQE_ERR_LINE("UPVQE_CheckDoubleMicParam Failed!\n");
    return -1;
}

VX_S32 create_resamplers(UpVqe* v, const UPVQE_CONFIG_S* c) {
    // The second input resampler carries the echo reference or the right channel, so it is built
    // for AEC or stereo. The right output resampler is built only for stereo.
    const bool second = c->bAecOpen || v->bStereo;
    VX_S32 ret = ReSampler_Create(&v->pstOutMain, c->s32WorkSampleRate, c->s32OutSampleRate, RESAMPLER_MODE_PULL);
    // Each step runs only if the previous one returned 0. A resampler left null because no
    // conversion is needed still counts as success.
    if (ret == 0) ret = ReSampler_Create(&v->pstInMain, c->s32InSampleRate, c->s32WorkSampleRate, RESAMPLER_MODE_PUSH);
    if (ret == 0 && second)
        ret = ReSampler_Create(&v->pstInSecond, c->s32InSampleRate, c->s32WorkSampleRate, RESAMPLER_MODE_PUSH);
    if (ret == 0 && v->bStereo)
        ret = ReSampler_Create(&v->pstOutRight, c->s32WorkSampleRate, c->s32OutSampleRate, RESAMPLER_MODE_PULL);
    if (ret == 0 && (v->pstInMain || v->pstOutMain)) {
        v->aps16ResBuf[0] = static_cast<VX_S16*>(calloc(kResBufSamples, sizeof(VX_S16)));
        if (v->aps16ResBuf[0] == nullptr) ret = -1;
    }
    if (ret == 0 && (v->pstInSecond || v->pstOutRight)) {
        v->aps16ResBuf[1] = static_cast<VX_S16*>(calloc(kResBufSamples, sizeof(VX_S16)));
        if (v->aps16ResBuf[1] == nullptr) ret = -1;
    }
    if (ret == -1 && (v->aps16ResBuf[0] == nullptr || v->aps16ResBuf[1] == nullptr))
        fprintf(stderr, "Malloc UpQVE Resample ProcessBuf Fail!\n");
    if (ret != 0) fprintf(stderr, "UPVQE_ResampleCreate Failed!\n");
    return ret;
}

VX_S32 create_extended(UpVqe* v, const UPVQE_CONFIG_S* c) {
    // Reached only when PEQ is on, and succeeds only on the module path at 48000 Hz with AEC, AGC,
    // ANR and EQ all off.
    if (c->bAecOpen || c->bAgcOpen || c->bAnrOpen || c->bEqOpen || !c->bModulePath || c->s32WorkSampleRate != 48000) {
        fprintf(stderr, "AVC/PEQ only work with 48kHz RNR!\n");
        VQE_ERR_LINE("UPVQE_CreateExtVqe Failed!");
        return -1;
    }
    VX_S32 ret = UPVQE_ExtCreate(&v->pstExt, c);
    if (ret != 0) {
        fprintf(stderr, "UPVQE_CreateExtendVQE Failed(0x%x)!\n", (unsigned)ret);
    } else if ((v->ps16ExtProc = static_cast<VX_S16*>(calloc(kExtBufSamples, sizeof(VX_S16)))) == nullptr) {
        fprintf(stderr, "Malloc UpQVE AVC ProcessBuf Fail!\n");
        ret = -1;
    } else if ((v->ps16ExtOut = static_cast<VX_S16*>(calloc(kExtBufSamples, sizeof(VX_S16)))) == nullptr) {
        fprintf(stderr, "Malloc UpQVE AVC Out Cache Fail!\n");
        ret = -1;
    }
    if (ret != 0) VQE_ERR_LINE("UPVQE_CreateExtVqe Failed!");
    return ret;
}

// The main input and output caches always exist. All caches share node count and frame, so one
// node of each moves per chain call. The first failure returns -1 and leaves earlier caches for
// destroy.
VX_S32 create_caches(UpVqe* v, const UPVQE_CONFIG_S* c) {
    struct {
        UPVQE_Cache_S** slot;
        bool wanted;
        const char* msg;
    } const caches[] = {
        {&v->pstIn, true, "CreateUPVQE_Cache_S SinCache Fail!"},
        {&v->pstInR, v->bStereo || c->bAecOpen, "CreateUPVQE_Cache_S SinCacheR Fail!"},
        {&v->pstOut, true, "CreateUPVQE_Cache_S SoutCache Fail!"},
        {&v->pstOutR, v->bStereo != 0, "CreateUPVQE_Cache_S SoutCacheR Fail!"},
    };
    for (const auto& k : caches) {
        if (!k.wanted) continue;
        *k.slot = UPVQE_CacheCreate(v->s32NodeCnt, v->s32Frame);
        if (*k.slot == nullptr) {
            VQE_ErrLine("UPVQE_CreateIOCache", __LINE__, k.msg);
            return -1;
        }
    }
    return 0;
}

// Moves whole module frames of the extended chain's output into free nodes.
void flush_extended(UpVqe* v) {
    const VX_S32 frame = v->s32Frame;
    VX_S32 moved = 0;
    while (v->s32ExtOutCnt - moved >= frame && v->pstOut->s32FreeCnt > 0) {
        memcpy(UPVQE_CacheWriteNode(v->pstOut), v->ps16ExtOut + moved, frame * sizeof(VX_S16));
        UPVQE_CacheCommitNode(v->pstOut);
        moved += frame;
    }
    v->s32ExtOutCnt -= moved;
    memmove(v->ps16ExtOut, v->ps16ExtOut + moved, v->s32ExtOutCnt * sizeof(VX_S16));
}

void process_cached(UpVqe* v) {
    const VX_S32 frame = v->s32Frame;
    // One frame through the extended chain can complete two output frames.
    const VX_S32 room = v->pstExt ? 2 : 1;
    for (;;) {
        if (v->pstExt) flush_extended(v);
        // A frame runs only with a filled node on every input cache and a free node on every
        // output cache, so main and reference, or left and right, stay in step.
        if (v->pstOut->s32FreeCnt < room || UPVQE_CacheFilled(v->pstIn) == 0) return;
        if (v->pstInR && UPVQE_CacheFilled(v->pstInR) == 0) return;
        if (v->pstOutR && v->pstOutR->s32FreeCnt == 0) return;
        VX_S16* in_r = v->pstInR ? UPVQE_CacheReadNode(v->pstInR) : nullptr;
        VX_S16* out_r = v->pstOutR ? UPVQE_CacheWriteNode(v->pstOutR) : nullptr;
        // With the extended chain, module output is appended to ps16ExtProc instead of going to a
        // cache node.
        VX_S16* out = v->pstExt ? v->ps16ExtProc + v->s32ExtProcCnt : UPVQE_CacheWriteNode(v->pstOut);
        // On failure nothing is released or committed, so the same nodes are retried next time.
        if (UPVQE_ChainProcess(v->pstChain, UPVQE_CacheReadNode(v->pstIn), in_r, out, out_r, frame) != 0) {
            fprintf(stderr, "VX_UPVQE_ProcessFrame failed!\n");
            return;
        }
        UPVQE_CacheReleaseNode(v->pstIn);
        if (v->pstInR) UPVQE_CacheReleaseNode(v->pstInR);
        if (v->pstOutR) UPVQE_CacheCommitNode(v->pstOutR);
        if (!v->pstExt) {
            UPVQE_CacheCommitNode(v->pstOut);
            continue;
        }
        v->s32ExtProcCnt += frame;
        // whole is the pending count rounded down to a multiple of UPVQE_EXT_FRAME and may be
        // zero. The extended chain receives the main chain's gain, and its output lands after what
        // ps16ExtOut already holds.
        VX_S32 whole = v->s32ExtProcCnt / UPVQE_EXT_FRAME * UPVQE_EXT_FRAME;
        VX_S32 ret = UPVQE_ExtProcess(v->pstExt, &v->pstChain->s32Gain, v->ps16ExtProc,
                                      v->ps16ExtOut + v->s32ExtOutCnt, whole);
        v->s32ExtProcCnt -= whole;
        memmove(v->ps16ExtProc, v->ps16ExtProc + whole, v->s32ExtProcCnt * sizeof(VX_S16));
        if (ret != 0) {
            fprintf(stderr, "UPVQE_ProcessExtendVQE failed!(0x%x)\n", (unsigned)ret);
            fprintf(stderr, "UPVQE_ProcessExtFrame failed!\n");
            return;
        }
        // Output is counted only after the extended chain succeeds. The next pass moves it into
        // pstOut through flush_extended.
        v->s32ExtOutCnt += whole;
    }
}

// Both inputs are converted and checked for room before either cache is written, so a full cache
// rejects the whole frame. The second input starts from the same caller sample count.
VX_S32 write_cached(UpVqe* v, const UPVQE_WRITE_FRAME_S* f) {
    VX_S16* main = f->ps16Main;
    VX_S32 n = f->s32Samples;
    if (n < 0) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    VX_S32 ret = VQE_ToWorkRate(v->pstInMain, v->aps16ResBuf[0], &main, &n, kCodeBase);
    if (ret != 0) return ret;
    if (!UPVQE_CacheFits(v->pstIn, n)) {
        fprintf(stderr, "VX_ERR_UPVQE_WRITECACHE_FULL\n");
        return VX_ERR_UPVQE_WRITECACHE_FULL;
    }
    if (v->pstInR) {
        VX_S16* second = f->ps16Second;
        VX_S32 m = f->s32Samples;
        // A second buffer is required whenever pstInR exists.
        if (second == nullptr) {
            fprintf(stderr, "UPVQE invalid ps16RinBuf(%p)\n", (void*)second);
            return VX_ERR_UPVQE_ILLEGAL_PARAM;
        }
        ret = VQE_ToWorkRate(v->pstInSecond, v->aps16ResBuf[1], &second, &m, kCodeBase);
        if (ret != 0) return ret;
        if (!UPVQE_CacheFits(v->pstInR, m)) {
            fprintf(stderr, "VX_ERR_UPVQE_WRITECACHE_FULL\n");
            return VX_ERR_UPVQE_WRITECACHE_FULL;
        }
        UPVQE_CacheWrite(v->pstInR, second, m);
    }
    UPVQE_CacheWrite(v->pstIn, main, n);
    return 0;
}

// Logs msg when h is null and returns h cast to UpVqe either way.
UpVqe* handle(UPVQE_HANDLE h, const char* msg) {
    if (h == nullptr) fprintf(stderr, "%s", msg);
    return static_cast<UpVqe*>(h);
}

}  // namespace

// Runs the channel check, then the resamplers, the chain, the optional extended chain, and the
// caches sized from the chain's frame. The first failure destroys the partial handle and returns
// that step's code.
VX_S32 VX_UPVQE_Create(UPVQE_HANDLE* phUpVqe, const UPVQE_CONFIG_S* pstConfig) {
    if (phUpVqe == nullptr || pstConfig == nullptr) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    *phUpVqe = nullptr;
    auto* v = new (std::nothrow) UpVqe;
    if (v == nullptr) return VX_ERR_UPVQE_NOMEM;
    const UPVQE_CONFIG_S* c = pstConfig;
    VX_S32 ret = check_channels(v, c);
    if (ret == 0) ret = create_resamplers(v, c);
    if (ret == 0) ret = UPVQE_ChainCreate(&v->pstChain, c, v->bStereo);
    if (ret == 0 && c->bPeqOpen) ret = create_extended(v, c);
    if (ret == 0) {
        v->stCfg = *c;
        v->s32Frame = v->pstChain->s32Frame;
        v->s32NodeCnt = kCacheSamples / v->s32Frame;
        v->s32InChn = c->s32InChnCnt;
        v->s32OutChn = c->s32OutChnCnt;
        v->bModulePath = c->bModulePath;
        if (create_caches(v, c) != 0) {
            VQE_ERR_LINE("UPVQE_CreateIOCache Failed!");
            ret = -1;
        }
    }
    if (ret != 0) {
        destroy(v);
        return ret;
    }
    *phUpVqe = v;
    return 0;
}

VX_VOID VX_UPVQE_Destroy(UPVQE_HANDLE hUpVqe) {
    if (hUpVqe) destroy(static_cast<UpVqe*>(hUpVqe));
}

VX_S32 VX_UPVQE_GetConfig(UPVQE_HANDLE hUpVqe, UPVQE_CONFIG_S* pstConfig) {
    if (hUpVqe == nullptr || pstConfig == nullptr) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    *pstConfig = static_cast<UpVqe*>(hUpVqe)->stCfg;
    return 0;
}

VX_S32 VX_UPVQE_WriteFrame(UPVQE_HANDLE hUpVqe, const UPVQE_WRITE_FRAME_S* pstFrame) {
    UpVqe* v = handle(hUpVqe, "UPVQE invalid hUpVqe\n");
    if (v == nullptr) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    if (pstFrame == nullptr || pstFrame->ps16Main == nullptr) {
        fprintf(stderr, "UPVQE invalid ps16SinBuf(%p)\n", pstFrame ? (void*)pstFrame->ps16Main : nullptr);
        return VX_ERR_UPVQE_ILLEGAL_PARAM;
    }
    std::lock_guard<std::mutex> lock(v->mutex);
    // Processing before the write frees input nodes for the new block, and processing after it
    // runs the new data. A rejected write skips the second pass.
    process_cached(v);
    VX_S32 ret = write_cached(v, pstFrame);
    if (ret == 0) process_cached(v);
    return ret;
}

VX_S32 VX_UPVQE_ReadFrame(UPVQE_HANDLE hUpVqe, UPVQE_READ_FRAME_S* pstFrame, VX_S32 bPartial) {
    UpVqe* v = handle(hUpVqe, "UPVQE invalid hUpVqe\n");
    // With bPartial every failure is -1 and success is a sample count; otherwise errors are codes
    // and success is 0.
    const VX_S32 fail = bPartial ? -1 : VX_ERR_UPVQE_ILLEGAL_PARAM;
    if (v == nullptr || pstFrame == nullptr || pstFrame->s32Samples < 0) return fail;
    if (pstFrame->ps16Main == nullptr) {
        fprintf(stderr, "UPVQE invalid ps16SouBuf(%p)\n", (void*)pstFrame->ps16Main);
        return fail;
    }
    // The right output buffer is required only in stereo.
    if (v->bStereo && pstFrame->ps16Right == nullptr) {
        fprintf(stderr, "UPVQE invalid ps16SouBufR(%p)\n", (void*)pstFrame->ps16Right);
        return fail;
    }
    std::lock_guard<std::mutex> lock(v->mutex);
    const VX_S32 wanted = pstFrame->s32Samples;
    // need comes from the main resampler and the main cache and is used for the right channel too.
    // In stereo there is no extended chain, so pstOutR gains a node every time pstOut does.
    VX_S32 need = VQE_ReadNeed(v->pstOutMain, wanted);
    const VX_S32 avail = UPVQE_CacheAvailable(v->pstOut);
    // An exact read fails before anything is consumed, while a partial read shrinks need to what
    // is cached.
    if (avail < need) {
        if (!bPartial) return VX_ERR_UPVQE_READ_SHORT;
        need = avail;
    }
    VX_S32 cnt = wanted;
    VX_S32 ret = VQE_ReadChannel(v->pstOut, v->pstOutMain, v->aps16ResBuf[0], pstFrame->ps16Main, need, &cnt, bPartial);
    if (ret == 0 && v->pstOutR) {
        VX_S32 cnt_r = wanted;
        ret = VQE_ReadChannel(v->pstOutR, v->pstOutRight, v->aps16ResBuf[1], pstFrame->ps16Right, need, &cnt_r,
                           bPartial);
    }
    if (ret != 0) return bPartial ? -1 : ret;
    // Partial reads report the main channel's count; cnt_r is not returned.
    return bPartial ? cnt : 0;
}

VX_S32 VX_UPVQE_ProcessFrame(UPVQE_HANDLE hUpVqe, VX_S16* ps16SinBuf, VX_S16* ps16SinBufR, VX_S16* ps16SouBuf,
                             VX_S16* ps16SouBufR, VX_S32 s32Samples) {
    // Checks only the handle, then runs the chain directly on the caller's buffers, bypassing
    // caches and resamplers.
    UpVqe* v = handle(hUpVqe, "UPVQE invalid hUpVqe\n");
    if (v == nullptr) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    // The gain module may be appended meanwhile: the chain is read under the lock.
    std::lock_guard<std::mutex> lock(v->mutex);
    return UPVQE_ChainProcess(v->pstChain, ps16SinBuf, ps16SinBufR, ps16SouBuf, ps16SouBufR, s32Samples);
}

VX_S32 VX_UPVQE_SetGain(UPVQE_HANDLE hUpVqe, VX_S32 s32GaindB) {
    UpVqe* v = handle(hUpVqe, "UPVQE invalid hVqe\n");
    if (v == nullptr) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    std::lock_guard<std::mutex> lock(v->mutex);
    UPVQE_CHAIN_S* ch = v->pstChain;
    // The first call appends a GAIN module and marks it present; later calls only change s32Gain.
    // A failed append leaves the flag clear, so the next call tries again.
    if (!ch->bGainPresent) {
        VX_S32 ret = UPVQE_ChainAppend(ch, "GAIN");
        if (ret != 0) return ret;
        ch->bGainPresent = 1;
    }
    ch->s32Gain = s32GaindB;
    return 0;
}

VX_S32 VX_UPVQE_GetGain(UPVQE_HANDLE hUpVqe, VX_S32* ps32GaindB) {
    UpVqe* v = handle(hUpVqe, "UPVQE invalid hVqe\n");
    if (v == nullptr || ps32GaindB == nullptr) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    std::lock_guard<std::mutex> lock(v->mutex);
    *ps32GaindB = v->pstChain->s32Gain;
    return 0;
}

VX_S32 VX_UPVQE_GetVersion(VX_CHAR* pszVersion) {
    if (pszVersion == nullptr) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    // strcpy of a fixed string, so pszVersion must have room for all of it plus the terminator.
    strcpy(pszVersion, "VxKit_AUDIO_VERSION_V3.0.7.33 Build Time:[Mar 16 2018, 17:31:17]");
    return 0;
}
