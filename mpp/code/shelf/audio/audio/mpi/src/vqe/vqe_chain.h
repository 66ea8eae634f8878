// Module slots shared by the record and playback engines: loading modules in
// chain order, initialising them together, and running them in turn on module
// frames through two scratch buffers.
#pragma once

#include "vqe_module.h"

#define VQE_MAX_MODULES 10
#define VQE_SCRATCH_SAMPLES (8192 / 2)
#define VQE_SCRATCH_RIGHT (VQE_SCRATCH_SAMPLES / 2) // right channel's half of a scratch buffer

struct VQE_SLOT_S {
    VX_VOID* pInst;
    VQE_MODULE_PARAM_S stParam;
    VQE_LOADED_MODULE_S stModule;
};

struct VQE_SLOTS_S {
    VQE_SLOT_S astSlot[VQE_MAX_MODULES];
    VX_S32 s32SlotCnt;
    VX_S16 as16Scratch[2][VQE_SCRATCH_SAMPLES];
};

void VQE_SetParam(VQE_SLOT_S* pstSlot, VX_S32 s32Kind, VX_S32 s32Aux, VX_U32 u32Mode, VX_VOID* pSection);
// Loads "libvxve_<name>.so" into the next slot: 0, or -1 (nothing added).
VX_S32 VQE_SlotsLoad(VQE_SLOTS_S* pstSlots, const char* pszName, VX_S32 s32Kind, VX_S32 s32Aux, VX_U32 u32Mode,
                     VX_VOID* pSection);
// Inits every loaded slot at the work rate and forgets the section pointers.
// On an error deinits those done, unloads all, and names the failed slot.
VX_S32 VQE_SlotsInit(VQE_SLOTS_S* pstSlots, VX_S32 s32Rate, VX_S32* ps32Failed);
void VQE_SlotsUnload(VQE_SLOTS_S* pstSlots);
// Deinits and unloads every slot.
void VQE_SlotsRelease(VQE_SLOTS_S* pstSlots);

// What one run hands the modules besides the main samples.
struct VQE_RUN_S {
    VX_S16* ps16InR;  // second input: echo reference or right channel
    VX_S16* ps16OutR; // right output (stereo)
    bool bEcho;       // the second input goes to the modules as echo reference
    bool bStereo;
    VX_S32* ps32Gain; // the chain's gain word, or null
};

// Runs every slot in order on each module frame of `s32Samples` (a multiple
// of `s32Frame`); the last slot writes into the output. 0, or -1 when a module
// refused. With no slot the input is copied.
VX_S32 VQE_SlotsRun(VQE_SLOTS_S* pstSlots, VX_S32 s32Frame, VX_S16* ps16In, VX_S16* ps16Out, const VQE_RUN_S* pstRun,
                    VX_S32 s32Samples);
