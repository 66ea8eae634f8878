// The playback engine: one channel through an input->work resampler, the
// playback modules and a work->output resampler, on the record engine's
// caches, module slots and resampling steps.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>

#include "vqe_chain.h"
#include "vqe_engine_io.h"
#include "vx_dnvqe.h"

namespace {

// Target size of each cache in samples. Each cache gets kCacheSamples / s32Frame nodes, rounded
// down, so a 160-sample frame gives 76 nodes and a 480-sample frame gives 25.
constexpr VX_S32 kCacheSamples = 12288;
// Passed to VQE_ToWorkRate on every write. The record engine passes its own value there.
constexpr VX_S32 kCodeBase = static_cast<VX_S32>(0xA1360000);

// Allocated with calloc, so stSlots starts zeroed before the first VQE_SlotsLoad. chain_destroy
// releases the slots and frees the block.
struct DnChain {
    DNVQE_CONFIG_S stCfg;
    // Samples per module call, as chosen by module_frame. chain_process only accepts whole
    // multiples of it.
    VX_S32 s32Frame;
    VQE_SLOTS_S stSlots;
};

// Handle state. WriteFrame converts input to the work rate into pstInCache, process_cached runs
// one node at a time from pstInCache into pstOutCache, and ReadFrame drains pstOutCache through
// pstOut. The mutex covers writes and reads, while ProcessFrame touches only pstChain.
struct DnVqe {
    DnChain* pstChain = nullptr;
    ReSampler* pstIn = nullptr;  // input -> work
    ReSampler* pstOut = nullptr; // work -> output
    VX_S16* ps16ResBuf = nullptr; // shared by both: each use ends under the mutex
    DNVQE_CONFIG_S stCfg{};
    VX_S32 s32Frame = 0;
    std::mutex mutex;
    // Number of nodes in each cache; each node is s32Frame samples long.
    VX_S32 s32NodeCnt = 0;
    UPVQE_Cache_S* pstInCache = nullptr;
    UPVQE_Cache_S* pstOutCache = nullptr;
};

// HPF, ANR, AGC and EQ set the module frame; MBC runs on whatever frame it gets.
bool counted_module_on(const DNVQE_CONFIG_S* c) { return c->bHpfOpen || c->bAnrOpen || c->bAgcOpen || c->bEqOpen; }

// With none of the four on, the caller's s32FrameSample is kept. Otherwise the frame is 10 ms at
// the work rate: 80 at 8000 and 160 at 16000. Every other rate gets 480, which chain_create only
// lets through as 48000.
VX_S32 module_frame(const DNVQE_CONFIG_S* c) {
    if (!counted_module_on(c)) return c->s32FrameSample;
    switch (c->s32WorkSampleRate) {
        case 8000: return 80;
        case 16000: return 160;
        default: return 480;
    }
}

void chain_destroy(DnChain* ch) {
    if (ch == nullptr) return;
    VQE_SlotsRelease(&ch->stSlots);
    free(ch);
}

VX_S32 chain_create(DnChain** pp, const DNVQE_CONFIG_S* c) {
    *pp = nullptr;
    // The frame range is checked even when module_frame will replace the value.
    if (c->s32FrameSample < 80 || c->s32FrameSample > 4096) {
        fprintf(stderr, "DNVQE invalid s32FrameSample(%d)\n", c->s32FrameSample);
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    const VX_S32 rate = c->s32WorkSampleRate;
    // The work rate is only checked when a frame-setting module is on, so MBC alone accepts any
    // rate.
    if (counted_module_on(c) && rate != 8000 && rate != 16000 && rate != 48000) {
        fprintf(stderr, "DNVQE invalid s32WorkSampleRate(%d)\n", rate);
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    auto* ch = static_cast<DnChain*>(calloc(1, sizeof(DnChain)));
    if (ch == nullptr) return VX_ERR_DNVQE_NOMEM;
    ch->stCfg = *c;
    ch->s32Frame = module_frame(c);
    // Each module receives a pointer to its own section of this copy, not of *c.
    DNVQE_CONFIG_S sections = *c; // lives while the modules initialise
    // AGC learns through aux whether EQ is also on. EQ loads with kind 1, and MBC gets mode 0
    // whatever the work state.
    const struct {
        const char* name;
        VX_U32 on;
        VX_S32 kind, aux;
        VX_U32 mode;
        VX_VOID* section;
    } modules[] = {
        {"HPF", c->bHpfOpen, 0, 0, c->enWorkstate, &sections.stHpfCfg},
        {"ANR", c->bAnrOpen, 0, 0, c->enWorkstate, &sections.stAnrCfg},
        {"AGC", c->bAgcOpen, 0, c->bEqOpen ? 1 : 0, c->enWorkstate, &sections.stAgcCfg},
        {"EQ", c->bEqOpen, 1, 0, c->enWorkstate, &sections.stEqCfg},
        {"MBC", c->bMbcOpen, 0, 0, 0, sections.au8MbcCfg},
    };
    // Loads run in table order and skip disabled modules, so the enabled ones occupy the slots in
    // HPF, ANR, AGC, EQ, MBC order. The first failed load calls VQE_SlotsUnload and frees the
    // chain.
    for (const auto& m : modules) {
        if (!m.on) continue;
        if (VQE_SlotsLoad(&ch->stSlots, m.name, m.kind, m.aux, m.mode, m.section) != 0) {
            VQE_SlotsUnload(&ch->stSlots);
            free(ch);
            return VX_ERR_DNVQE_LOAD;
        }
    }
    VX_S32 failed = 0;
    // VQE_SlotsInit reports the index of the failing slot, which is used to name that module in
    // the message.
    VX_S32 ret = VQE_SlotsInit(&ch->stSlots, rate, &failed);
    if (ret != 0) {
        fprintf(stderr, "%s_Init Fail!\n", ch->stSlots.astSlot[failed].stModule.acName);
        free(ch);
        return ret;
    }
    *pp = ch;
    return 0;
}

// The chain on a whole number of module frames.
VX_S32 chain_process(DnChain* ch, VX_S16* in, VX_S16* out, VX_S32 n) {
    if (in == nullptr || out == nullptr) {
        fprintf(stderr, "DNVQE invalid ps16SinBuf(%p)/ps16SouBuf(%p)\n", (void*)in, (void*)out);
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    // n must be a non-negative multiple of the frame, and zero passes. With a 160-sample frame,
    // 320 runs two frames and 200 is rejected.
    if (n < 0 || n % ch->s32Frame != 0) {
        fprintf(stderr, "DNVQE invalid inputSample(%d), VqeFrame(%d)\n", n, ch->s32Frame);
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    // This engine runs with every run option null or false.
    const VQE_RUN_S run = {nullptr, nullptr, false, false, nullptr};
    // Any nonzero result from the slots is reported as VX_ERR_DNVQE_PROCESS.
    return VQE_SlotsRun(&ch->stSlots, ch->s32Frame, in, out, &run, n) == 0 ? 0 : VX_ERR_DNVQE_PROCESS;
}

// Also tears down a partly built handle from VX_DNVQE_Create. Members not reached yet are still
// null, and chain_destroy returns early on null.
void destroy(DnVqe* v) {
    chain_destroy(v->pstChain);
    if (v->pstIn) ReSampler_Destroy(v->pstIn);
    if (v->pstOut) ReSampler_Destroy(v->pstOut);
    free(v->ps16ResBuf);
    UPVQE_CacheDestroy(v->pstInCache);
    UPVQE_CacheDestroy(v->pstOutCache);
    delete v;
}

void process_cached(DnVqe* v) {
    // Moves one node per pass and needs both a free output node and a filled input node. Because
    // nodes are s32Frame long, each chain_process call gets exactly one frame.
    while (v->pstOutCache->s32FreeCnt > 0 && UPVQE_CacheFilled(v->pstInCache) > 0) {
        // On a chain error the input node is not released and no output is committed, so the same
        // node is tried again on the next call.
        if (chain_process(v->pstChain, UPVQE_CacheReadNode(v->pstInCache), UPVQE_CacheWriteNode(v->pstOutCache),
                          v->s32Frame) != 0)
            return;
        UPVQE_CacheReleaseNode(v->pstInCache);
        UPVQE_CacheCommitNode(v->pstOutCache);
    }
}

VX_S32 DNVQE_CacheProcessWriteInBuf(DnVqe* v, VX_S16* in, VX_S32 n) {
    if (n < 0) return VX_ERR_DNVQE_ILLEGAL_PARAM;
    // VQE_ToWorkRate may redirect in to ps16ResBuf and change n to the work-rate count, so the
    // room check below sees the converted size.
    VX_S32 ret = VQE_ToWorkRate(v->pstIn, v->ps16ResBuf, &in, &n, kCodeBase);
    if (ret != 0) return ret;
    // Room for the whole converted block is checked first, so a full cache rejects the write
    // without storing any part of it.
    if (!UPVQE_CacheFits(v->pstInCache, n)) {
        VQE_ERR_LINE("VX_ERR_DNVQE_WRITECACHE_FULL");
        return VX_ERR_DNVQE_WRITECACHE_FULL;
    }
    UPVQE_CacheWrite(v->pstInCache, in, n);
    return 0;
}

}  // namespace

// Builds, in order, the two resamplers, the shared buffer, the chain and the two caches. Any
// failure tears down what exists and returns -1 rather than the failing step's own code.
VX_S32 VX_DNVQE_Create(DNVQE_HANDLE* phDnVqe, const DNVQE_CONFIG_S* pstConfig) {
    if (phDnVqe == nullptr || pstConfig == nullptr) return VX_ERR_DNVQE_ILLEGAL_PARAM;
    *phDnVqe = nullptr;
    auto* v = new (std::nothrow) DnVqe;
    if (v == nullptr) return VX_ERR_DNVQE_NOMEM;
    const DNVQE_CONFIG_S* c = pstConfig;
    // ReSampler_Create returns 0 with a null handle when no conversion is needed, so either
    // resampler may be absent. The && skips the output resampler once the input one fails.
    bool ok = ReSampler_Create(&v->pstIn, c->s32InSampleRate, c->s32WorkSampleRate, RESAMPLER_MODE_PUSH) == 0 &&
              ReSampler_Create(&v->pstOut, c->s32WorkSampleRate, c->s32OutSampleRate, RESAMPLER_MODE_PULL) == 0;
    if (ok && (v->pstIn || v->pstOut)) {
        v->ps16ResBuf = static_cast<VX_S16*>(calloc(VQE_RES_BUF_SAMPLES, sizeof(VX_S16)));
        if (v->ps16ResBuf == nullptr) {
            VQE_ErrLine("VX_DNVQE_Create", __LINE__, "Malloc DnQVE Resample ProcessBuf Fail!");
            ok = false;
        }
    }
    ok = ok && chain_create(&v->pstChain, c) == 0;
    if (ok) {
        v->stCfg = *c;
        v->s32Frame = v->pstChain->s32Frame;
        v->s32NodeCnt = kCacheSamples / v->s32Frame;
        // Both caches share node count and frame, so process_cached can move one input node into
        // one output node.
        if ((v->pstInCache = UPVQE_CacheCreate(v->s32NodeCnt, v->s32Frame)) == nullptr) {
            VQE_ErrLine("VX_DNVQE_Create", __LINE__, "CreateDNVQE_Cache_S SinCache Fail!");
            ok = false;
        } else if ((v->pstOutCache = UPVQE_CacheCreate(v->s32NodeCnt, v->s32Frame)) == nullptr) {
            VQE_ErrLine("VX_DNVQE_Create", __LINE__, "CreateDNVQE_Cache_S SoutCache Fail!");
            ok = false;
        }
    }
    if (!ok) {
        destroy(v);
        return -1;
    }
    *phDnVqe = v;
    return 0;
}

VX_VOID VX_DNVQE_Destroy(DNVQE_HANDLE hDnVqe) {
    if (hDnVqe) destroy(static_cast<DnVqe*>(hDnVqe));
}

// stCfg is only written in VX_DNVQE_Create, so it is read here without the lock.
VX_S32 VX_DNVQE_GetConfig(DNVQE_HANDLE hDnVqe, DNVQE_CONFIG_S* pstConfig) {
    if (hDnVqe == nullptr || pstConfig == nullptr) return VX_ERR_DNVQE_ILLEGAL_PARAM;
    *pstConfig = static_cast<DnVqe*>(hDnVqe)->stCfg;
    return 0;
}

VX_S32 VX_DNVQE_WriteFrame(DNVQE_HANDLE hDnVqe, VX_S16* ps16SinBuf, VX_S32 s32Samples) {
    if (hDnVqe == nullptr) {
        VQE_ERR_LINE("DNVQE invalid hDnVqe");
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    if (ps16SinBuf == nullptr) {
        VQE_ERR_LINE("DNVQE invalid ps16SinBuf");
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    auto* v = static_cast<DnVqe*>(hDnVqe);
    std::lock_guard<std::mutex> lock(v->mutex);
    // Processing before the write frees input nodes, giving the new block more room. Processing
    // after it pushes the new data through at once. A rejected write skips the second pass.
    process_cached(v);
    VX_S32 ret = DNVQE_CacheProcessWriteInBuf(v, ps16SinBuf, s32Samples);
    if (ret == 0) process_cached(v);
    return ret;
}

VX_S32 VX_DNVQE_ReadFrame(DNVQE_HANDLE hDnVqe, VX_S16* ps16SouBuf, VX_S32 s32Samples, VX_S32 bPartial) {
    if (hDnVqe == nullptr) {
        VQE_ERR_LINE("DNVQE invalid hDnVqe");
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    if (ps16SouBuf == nullptr) {
        VQE_ERR_LINE("DNVQE invalid ps16SouBuf");
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    // With bPartial the result is a sample count or -1; otherwise it is 0 or an error code.
    if (s32Samples < 0) return bPartial ? -1 : VX_ERR_DNVQE_ILLEGAL_PARAM;
    auto* v = static_cast<DnVqe*>(hDnVqe);
    std::lock_guard<std::mutex> lock(v->mutex);
    // VQE_ReadNeed gives the work-rate samples needed for s32Samples of output. When fewer are
    // cached, an exact read fails before consuming anything, and a partial read takes what is
    // there.
    VX_S32 need = VQE_ReadNeed(v->pstOut, s32Samples);
    const VX_S32 avail = UPVQE_CacheAvailable(v->pstOutCache);
    if (avail < need) {
        if (!bPartial) return VX_ERR_DNVQE_READ_SHORT;
        need = avail;
    }
    VX_S32 cnt = s32Samples;
    VX_S32 ret = VQE_ReadChannel(v->pstOutCache, v->pstOut, v->ps16ResBuf, ps16SouBuf, need, &cnt, bPartial);
    if (ret != 0) return bPartial ? -1 : ret;
    return bPartial ? cnt : 0;
}

VX_S32 VX_DNVQE_ProcessFrame(DNVQE_HANDLE hDnVqe, VX_S16* ps16SinBuf, VX_S16* ps16SouBuf, VX_S32 s32Samples) {
    if (hDnVqe == nullptr) {
        VQE_ERR_LINE("DNVQE invalid hDnVqe");
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    if (ps16SinBuf == nullptr || ps16SouBuf == nullptr) {
        VQE_ERR_LINE("DNVQE invalid ps16SinBuf/ps16SouBuf\n");
        return VX_ERR_DNVQE_ILLEGAL_PARAM;
    }
    // Direct path with no lock, caches or resamplers. s32Samples must be a whole multiple of the
    // module frame, as chain_process checks.
    return chain_process(static_cast<DnVqe*>(hDnVqe)->pstChain, ps16SinBuf, ps16SouBuf, s32Samples);
}

VX_S32 VX_DNVQE_GetVersion(VX_CHAR* pszVersion) {
    if (pszVersion == nullptr) return VX_ERR_DNVQE_ILLEGAL_PARAM;
    // strcpy of a fixed string, so pszVersion must have room for all of it plus the terminator.
    strcpy(pszVersion, "VxKit_AUDIO_VERSION_V3.0.7.33 Build Time:[Mar 16 2018, 17:31:15]");
    return 0;
}
