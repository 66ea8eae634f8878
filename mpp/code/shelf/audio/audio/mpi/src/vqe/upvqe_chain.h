// The record engine's module chain: up to ten loaded modules run in order on
// module frames, and the extended chain that runs "PEQ" on 256-sample frames.
#pragma once

#include "vqe_chain.h"
#include "vx_upvqe.h"

#define UPVQE_EXT_FRAME 256

typedef VQE_SLOT_S UPVQE_SLOT_S;

struct UPVQE_CHAIN_S {
    UPVQE_CONFIG_S stCfg;
    VX_S32 s32Frame;
    VX_U32 bStereo;
    VX_S32 s32Gain; // dB, seen by every module
    VX_U32 bGainPresent;
    VQE_SLOTS_S stSlots;
};

// The combined "record" module's configuration.
struct UPVQE_RECORD_CONFIG_S {
    VX_U32 bHdrOpen, bHpfOpen, bRnrOpen, bAgcOpen, bEqOpen, bDrcOpen;
    VX_S32 s32InChnCnt, s32OutChnCnt;
    VQE_HDR_CONFIG_S stHdrCfg;
    VQE_HPF_CONFIG_S stHpfCfg;
    VQE_RNR_CONFIG_S stRnrCfg;
    VQE_AGC_CONFIG_S stAgcCfg;
    VQE_EQ_CONFIG_S stEqCfg;
    VQE_DRC_CONFIG_S stDrcCfg;
};
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(UPVQE_RECORD_CONFIG_S) == 144, "combined configuration is 144 bytes");

bool UPVQE_AnyModuleOn(const UPVQE_CONFIG_S* c);
// The module frame length for a configuration.
VX_S32 UPVQE_ModuleFrame(const UPVQE_CONFIG_S* c);

// 0 or the error; the chain is complete or nothing is left.
VX_S32 UPVQE_ChainCreate(UPVQE_CHAIN_S** ppstChain, const UPVQE_CONFIG_S* pstCfg, VX_U32 bStereo);
void UPVQE_ChainDestroy(UPVQE_CHAIN_S* pstChain);
// Appends a module initialised at the work rate without a section.
VX_S32 UPVQE_ChainAppend(UPVQE_CHAIN_S* pstChain, const char* pszName);
// Runs the chain on a whole number of module frames (no lock taken).
VX_S32 UPVQE_ChainProcess(UPVQE_CHAIN_S* pstChain, VX_S16* ps16In, VX_S16* ps16InR, VX_S16* ps16Out,
                          VX_S16* ps16OutR, VX_S32 s32Samples);

// The extended chain: "PEQ" on frames of 256 samples.
VX_S32 UPVQE_ExtCreate(UPVQE_SLOT_S** ppstExt, const UPVQE_CONFIG_S* pstCfg);
void UPVQE_ExtDestroy(UPVQE_SLOT_S* pstExt);
VX_S32 UPVQE_ExtProcess(UPVQE_SLOT_S* pstExt, VX_S32* ps32Gain, VX_S16* ps16In, VX_S16* ps16Out, VX_S32 s32Samples);
