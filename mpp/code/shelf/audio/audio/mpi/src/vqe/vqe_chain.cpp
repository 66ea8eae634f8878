/*
 * Manages a fixed array of module slots. VQE_SlotsLoad fills the next slot with a loaded library
 * and its init parameters. VQE_SlotsInit initialises them all and then clears their section
 * pointers, and VQE_SlotsRelease deinitialises and unloads them. VQE_SlotsRun passes each module
 * frame through the slots in load order. Two scratch buffers alternate between slots, and the last
 * slot writes straight into the caller's output.
 */
#include "vqe_chain.h"

#include <string.h>

void VQE_SetParam(VQE_SLOT_S* s, VX_S32 kind, VX_S32 aux, VX_U32 mode, VX_VOID* section) {
    s->stParam = {kind, aux, static_cast<VX_S32>(mode), section, -1, -1};
}

VX_S32 VQE_SlotsLoad(VQE_SLOTS_S* ch, const char* name, VX_S32 kind, VX_S32 aux, VX_U32 mode, VX_VOID* section) {
    if (ch->s32SlotCnt >= VQE_MAX_MODULES) return -1;
    VQE_SLOT_S* s = &ch->astSlot[ch->s32SlotCnt];
    // The slot is cleared before the load. A failed load then leaves s32SlotCnt unchanged and the
    // slot unused.
    memset(s, 0, sizeof *s);
    if (VQE_LoadModule(&s->stModule, "vxve", name) != 0) return -1;
    VQE_SetParam(s, kind, aux, mode, section);
    ++ch->s32SlotCnt;
    return 0;
}

void VQE_SlotsUnload(VQE_SLOTS_S* ch) {
    for (VX_S32 i = 0; i < ch->s32SlotCnt; ++i) VQE_UnloadModule(&ch->astSlot[i].stModule);
    // Resetting the count lets the same slot array be loaded again.
    ch->s32SlotCnt = 0;
}

VX_S32 VQE_SlotsInit(VQE_SLOTS_S* ch, VX_S32 rate, VX_S32* failed) {
    for (VX_S32 i = 0; i < ch->s32SlotCnt; ++i) {
        VQE_SLOT_S* s = &ch->astSlot[i];
        VX_S32 ret = s->stModule.pfnInit(&s->pInst, rate, &s->stParam);
        if (ret != 0) {
            // Only slots 0 to i-1 were initialised, so only they are deinitialised. The unload
            // that follows covers the failed slot too.
            for (VX_S32 j = 0; j < i; ++j) ch->astSlot[j].stModule.pfnDeinit(ch->astSlot[j].pInst);
            if (failed) *failed = i;
            VQE_SlotsUnload(ch);
            return ret;
        }
    }
    // Sections live only while the modules initialise: modules copy what they need.
    for (VX_S32 i = 0; i < ch->s32SlotCnt; ++i) ch->astSlot[i].stParam.pSection = nullptr;
    return 0;
}

void VQE_SlotsRelease(VQE_SLOTS_S* ch) {
    for (VX_S32 i = 0; i < ch->s32SlotCnt; ++i) ch->astSlot[i].stModule.pfnDeinit(ch->astSlot[i].pInst);
    VQE_SlotsUnload(ch);
}

VX_S32 VQE_SlotsRun(VQE_SLOTS_S* ch, VX_S32 frame, VX_S16* ps16In, VX_S16* ps16Out, const VQE_RUN_S* run,
                    VX_S32 s32Samples) {
    const bool stereo = run->bStereo;
    if (ch->s32SlotCnt == 0) {
        // memmove is used so the input and output may be the same buffer.
        memmove(ps16Out, ps16In, s32Samples * sizeof(VX_S16));
        if (stereo) memmove(run->ps16OutR, run->ps16InR, s32Samples * sizeof(VX_S16));
        return 0;
    }
    for (VX_S32 off = 0; off < s32Samples; off += frame) {
        VX_S16* second = run->ps16InR ? run->ps16InR + off : nullptr;
        // The second input goes in as the echo reference only when bEcho is set, and as the right
        // channel only when stereo. One pointer can fill both roles.
        VQE_FRAME_REC_S in = {ps16In + off, run->bEcho ? second : nullptr, stereo ? second : nullptr, run->ps32Gain,
                              frame * 2};
        for (VX_S32 i = 0; i < ch->s32SlotCnt; ++i) {
            const bool last = i == ch->s32SlotCnt - 1;
            // Slots alternate buffers: slot 0 writes scratch 0, slot 1 reads it and writes scratch
            // 1, slot 2 writes scratch 0 again. No module writes the buffer it reads.
            VX_S16* scratch = ch->as16Scratch[i % 2];
            VQE_FRAME_REC_S out = {last ? ps16Out + off : scratch, second,
                                   stereo ? (last ? run->ps16OutR + off : scratch + VQE_SCRATCH_RIGHT) : nullptr,
                                   run->ps32Gain, frame * 2};
            VQE_SLOT_S* s = &ch->astSlot[i];
            // A refusal stops the run mid-frame, and the output may already be partly written.
            if (s->stModule.pfnProcess(s->pInst, &in, &out) != 0) return -1;
            // The next slot reads this slot's main and right output. The echo field keeps the
            // frame's original reference.
            in.ps16Main = out.ps16Main;
            in.ps16Right = out.ps16Right;
        }
    }
    return 0;
}
