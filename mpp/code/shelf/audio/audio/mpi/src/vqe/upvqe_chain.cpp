/*
 * Builds and runs the record engine's processing chain. UPVQE_ChainCreate checks the frame length
 * and work rate and picks the module frame with UPVQE_ModuleFrame. It then loads either the single
 * combined "record" library or one library per enabled module in table order, and initialises all
 * slots together through VQE_SlotsInit. UPVQE_ChainAppend can add one more initialised module
 * later. UPVQE_ChainProcess checks its buffers and that the sample count is a whole number of
 * module frames before passing the work to VQE_SlotsRun. The extended chain is a lone "PEQ" slot
 * that UPVQE_ExtProcess drives in fixed UPVQE_EXT_FRAME pieces.
 */
#include "upvqe_chain.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool UPVQE_AnyModuleOn(const UPVQE_CONFIG_S* c) {
    return c->bHpfOpen || c->bAecOpen || c->bAnrOpen || c->bRnrOpen || c->bAgcOpen || c->bEqOpen || c->bHdrOpen ||
           c->bDrcOpen || c->bPeqOpen;
}

// With no module on, the caller's frame length is used unchanged. Otherwise a fixed length is
// chosen by path, RNR mode, rate and HDR. Example: module path, 16000 Hz, HDR on, RNR off gives
// 320. Module path at 48000 Hz gives 960.
VX_S32 UPVQE_ModuleFrame(const UPVQE_CONFIG_S* c) {
    if (!UPVQE_AnyModuleOn(c)) return c->s32FrameSample;
    if (!c->bModulePath) return 480;
    const VX_S32 rate = c->s32WorkSampleRate;
    if (c->bRnrOpen && c->stRnrCfg.s32NrMode == 0 && (rate == 8000 || rate == 16000)) return 960;
    if (rate == 8000) return c->bHdrOpen ? 160 : 80;
    if (rate == 16000) return c->bHdrOpen ? 320 : 160;
    return 960;
}

namespace {

// Pairs a library name with a pointer-to-member to its on flag and the byte offset of its section.
// This lets one loop in UPVQE_ChainCreate test and configure every module the same way.
struct ModuleEntry {
    const char* name;
    VX_U32 UPVQE_CONFIG_S::*on;
    VX_S32 section; // offset of the module's section in the configuration
};

#define SECTION(f) static_cast<VX_S32>(offsetof(UPVQE_CONFIG_S, f))
// Chain order of the one-library-per-module path.
const ModuleEntry kModulePath[] = {
    {"HDR", &UPVQE_CONFIG_S::bHdrOpen, SECTION(stHdrCfg)}, {"AEC", &UPVQE_CONFIG_S::bAecOpen, SECTION(stAecCfg)},
    {"HPF", &UPVQE_CONFIG_S::bHpfOpen, SECTION(stHpfCfg)}, {"ANR", &UPVQE_CONFIG_S::bAnrOpen, SECTION(stAnrCfg)},
    {"RNR", &UPVQE_CONFIG_S::bRnrOpen, SECTION(stRnrCfg)}, {"DRC", &UPVQE_CONFIG_S::bDrcOpen, SECTION(stDrcCfg)},
    {"AGC", &UPVQE_CONFIG_S::bAgcOpen, SECTION(stAgcCfg)}, {"EQ", &UPVQE_CONFIG_S::bEqOpen, SECTION(stEqCfg)},
};
#undef SECTION

}  // namespace

VX_S32 UPVQE_ChainCreate(UPVQE_CHAIN_S** ppstChain, const UPVQE_CONFIG_S* pstCfg, VX_U32 bStereo) {
    *ppstChain = nullptr;
    // The frame range 80 to 4096 is checked even when no module is on, because that length becomes
    // the frame then.
    if (pstCfg->s32FrameSample < 80 || pstCfg->s32FrameSample > 4096) {
        fprintf(stderr, "UPVQE invalid s32FrameSample(%d)\n", pstCfg->s32FrameSample);
        return VX_ERR_UPVQE_ILLEGAL_PARAM;
    }
    const VX_S32 rate = pstCfg->s32WorkSampleRate;
    // The rate is checked only when some module is on. With every module off, any rate passes.
    if (UPVQE_AnyModuleOn(pstCfg) && rate != 8000 && rate != 16000 && rate != 48000) {
        fprintf(stderr, "UPVQE invalid s32WorkSampleRate(%d)\n", rate);
        return VX_ERR_UPVQE_ILLEGAL_PARAM;
    }
    auto* ch = static_cast<UPVQE_CHAIN_S*>(calloc(1, sizeof(UPVQE_CHAIN_S)));
    if (ch == nullptr) return VX_ERR_UPVQE_NOMEM;
    ch->stCfg = *pstCfg;
    ch->s32Frame = UPVQE_ModuleFrame(pstCfg);
    ch->bStereo = bStereo;
    // Sections live only while the modules initialise: modules copy what they need.
    UPVQE_CONFIG_S sections = *pstCfg;
    UPVQE_RECORD_CONFIG_S combined;
    memset(&combined, 0, sizeof combined);
    const VX_U32 mode = pstCfg->enWorkstate;
    // Combined path: one "record" slot, loaded only when at least one of the six modules it covers
    // is on. If none are, no slot is loaded and VQE_SlotsRun just copies the input to the output.
    if (!pstCfg->bModulePath) {
        const UPVQE_CONFIG_S& c = *pstCfg;
        if (c.bHdrOpen || c.bHpfOpen || c.bRnrOpen || c.bAgcOpen || c.bEqOpen || c.bDrcOpen) {
            // The values follow UPVQE_RECORD_CONFIG_S field order. The library receives the
            // address of this local, which stays valid through VQE_SlotsInit below.
            combined = {c.bHdrOpen, c.bHpfOpen, c.bRnrOpen, c.bAgcOpen, c.bEqOpen, c.bDrcOpen, c.s32InChnCnt,
                        c.s32OutChnCnt, c.stHdrCfg, c.stHpfCfg, c.stRnrCfg, c.stAgcCfg, c.stEqCfg, c.stDrcCfg};
            // VQE_SlotsLoad adds nothing on failure, so only the chain itself needs freeing.
            if (VQE_SlotsLoad(&ch->stSlots, "record", 0, 0, mode, &combined) != 0) {
                free(ch);
                return VX_ERR_UPVQE_LOAD;
            }
        }
    } else {
        // Slots are loaded in table order, and that is the order VQE_SlotsRun applies them. PEQ is
        // not in the table, so bPeqOpen never loads a slot here.
        for (const ModuleEntry& m : kModulePath) {
            if (!(pstCfg->*m.on)) continue;
            VX_S32 kind = 0, aux = 0;
            // AGC gets aux 1 when EQ is also on, and EQ always gets kind 1. Every other module
            // gets 0 for both.
            if (strcmp(m.name, "AGC") == 0 && pstCfg->bEqOpen) aux = 1;
            if (strcmp(m.name, "EQ") == 0) kind = 1;
            // The section pointer is the local copy's base plus the entry's offset. Each module
            // therefore sees only its own part of the configuration.
            if (VQE_SlotsLoad(&ch->stSlots, m.name, kind, aux, mode, reinterpret_cast<char*>(&sections) + m.section) !=
                0) {
                // Slots loaded so far are unloaded without deinit, because none has been
                // initialised yet.
                VQE_SlotsUnload(&ch->stSlots);
                free(ch);
                return VX_ERR_UPVQE_LOAD;
            }
        }
    }
    // On failure VQE_SlotsInit has already deinitialised and unloaded every slot, so only the
    // chain is freed.
    VX_S32 ret = VQE_SlotsInit(&ch->stSlots, rate, nullptr);
    if (ret != 0) {
        free(ch);
        return ret;
    }
    *ppstChain = ch;
    return 0;
}

void UPVQE_ChainDestroy(UPVQE_CHAIN_S* pstChain) {
    if (pstChain == nullptr) return;
    VQE_SlotsRelease(&pstChain->stSlots);
    free(pstChain);
}

// VQE_SlotsInit has already run for the chain, so the appended slot is initialised here with a
// null section.
VX_S32 UPVQE_ChainAppend(UPVQE_CHAIN_S* pstChain, const char* pszName) {
    VQE_SLOTS_S* sl = &pstChain->stSlots;
    if (sl->s32SlotCnt >= VQE_MAX_MODULES) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    if (VQE_SlotsLoad(sl, pszName, 0, 0, pstChain->stCfg.enWorkstate, nullptr) != 0) return VX_ERR_UPVQE_LOAD;
    // A successful VQE_SlotsLoad always fills the last slot.
    VQE_SLOT_S* s = &sl->astSlot[sl->s32SlotCnt - 1];
    VX_S32 ret = s->stModule.pfnInit(&s->pInst, pstChain->stCfg.s32WorkSampleRate, &s->stParam);
    if (ret != 0) {
        // Undoes the load and the count so the chain stays as it was before the call.
        VQE_UnloadModule(&s->stModule);
        --sl->s32SlotCnt;
        return ret;
    }
    return 0;
}

VX_S32 UPVQE_ChainProcess(UPVQE_CHAIN_S* pstChain, VX_S16* ps16In, VX_S16* ps16InR, VX_S16* ps16Out,
                          VX_S16* ps16OutR, VX_S32 s32Samples) {
    UPVQE_CHAIN_S* ch = pstChain;
    const bool aec = ch->stCfg.bAecOpen != 0;
    if (ps16In == nullptr || ps16Out == nullptr) {
        fprintf(stderr, "UPVQE invalid ps16SinBuf(%p)/ps16SouBuf(%p)\n", (void*)ps16In, (void*)ps16Out);
        return VX_ERR_UPVQE_ILLEGAL_PARAM;
    }
    // A second input is required for stereo (right channel) and for AEC (echo reference).
    if ((ch->bStereo || aec) && ps16InR == nullptr) {
        fprintf(stderr, "UPVQE invalid ps16SinBufR\n");
        return VX_ERR_UPVQE_ILLEGAL_PARAM;
    }
    if (ch->bStereo && ps16OutR == nullptr) {
        fprintf(stderr, "UPVQE invalid ps16SoutBufR\n");
        return VX_ERR_UPVQE_ILLEGAL_PARAM;
    }
    const VX_S32 frame = ch->s32Frame;
    // With frame 160, 480 samples pass and 500 are rejected. 0 passes and processes nothing.
    if (s32Samples < 0 || s32Samples % frame != 0) {
        fprintf(stderr, "UPVQE invalid inputSample(%d), VqeFrame(%d)\n", s32Samples, frame);
        return VX_ERR_UPVQE_ILLEGAL_PARAM;
    }
    // Every module gets the address of ch->s32Gain, so all modules share one gain word across
    // calls.
    const VQE_RUN_S run = {ps16InR, ps16OutR, aec, ch->bStereo != 0, &ch->s32Gain};
    return VQE_SlotsRun(&ch->stSlots, frame, ps16In, ps16Out, &run, s32Samples) == 0 ? 0 : VX_ERR_UPVQE_PROCESS;
}

VX_S32 UPVQE_ExtCreate(UPVQE_SLOT_S** ppstExt, const UPVQE_CONFIG_S* pstCfg) {
    *ppstExt = nullptr;
    auto* s = static_cast<UPVQE_SLOT_S*>(calloc(1, sizeof(UPVQE_SLOT_S)));
    if (s == nullptr) return VX_ERR_UPVQE_NOMEM;
    // Loads libvxve_PEQ.so.
    if (VQE_LoadModule(&s->stModule, "vxve", "PEQ") != 0) {
        free(s);
        return -1;
    }
    // The section is a local copy, valid only during pfnInit. That is why the pointer is cleared
    // right after.
    VQE_PEQ_CONFIG_S section = pstCfg->stPeqCfg;
    VQE_SetParam(s, 0, 0, pstCfg->enWorkstate, &section);
    VX_S32 ret = s->stModule.pfnInit(&s->pInst, pstCfg->s32WorkSampleRate, &s->stParam);
    s->stParam.pSection = nullptr;
    if (ret != 0) {
        VQE_UnloadModule(&s->stModule);
        free(s);
        return ret;
    }
    *ppstExt = s;
    return 0;
}

void UPVQE_ExtDestroy(UPVQE_SLOT_S* pstExt) {
    if (pstExt == nullptr) return;
    pstExt->stModule.pfnDeinit(pstExt->pInst);
    VQE_UnloadModule(&pstExt->stModule);
    free(pstExt);
}

VX_S32 UPVQE_ExtProcess(UPVQE_SLOT_S* pstExt, VX_S32* ps32Gain, VX_S16* ps16In, VX_S16* ps16Out, VX_S32 s32Samples) {
    // Only whole 256-sample pieces are processed. For 600 samples the offsets are 0 and 256, and
    // the last 88 output samples are not written.
    for (VX_S32 off = 0; off + UPVQE_EXT_FRAME <= s32Samples; off += UPVQE_EXT_FRAME) {
        // The length field is twice the sample count, matching the byte size of 256 16-bit
        // samples.
        VQE_FRAME_REC_S in = {ps16In + off, nullptr, nullptr, ps32Gain, UPVQE_EXT_FRAME * 2};
        VQE_FRAME_REC_S out = {ps16Out + off, nullptr, nullptr, ps32Gain, UPVQE_EXT_FRAME * 2};
        VX_S32 ret = pstExt->stModule.pfnProcess(pstExt->pInst, &in, &out);
        if (ret != 0) return ret;
    }
    return 0;
}
