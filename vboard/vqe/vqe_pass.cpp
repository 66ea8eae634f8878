// A voice-quality module of the board, for the record and playback engines
// alike: passes samples through unchanged, or, built as "GAIN", scales them by
// the chain's gain word (dB). Records its init parameters and counts its calls
// for the tests.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "vboard/vqe_knobs.h"
#include "vx_dnvqe.h"
#include "vx_upvqe.h"
#include "vx_vqe_module.h"

// Two levels, so the value of VQE_MODULE_NAME is pasted or quoted rather than the macro's name;
// VQE_SYM(GAIN) gives g_Audio_GAIN_WorkHandle.
#define VQE_STR2(x) #x
#define VQE_STR(x) VQE_STR2(x)
#define VQE_SYM3(a, b, c) a##b##c
#define VQE_SYM(n) VQE_SYM3(g_Audio_, n, _WorkHandle)

namespace {

const char kName[] = VQE_STR(VQE_MODULE_NAME);

struct Instance {
    int rate;
};

// Byte length of the config block for this module's name; a name not in the table gives 0.
// "record" is eight 4-byte words followed by six config blocks.
int section_len() {
    static const struct {
        const char* name;
        int len;
    } kSections[] = {
        {"HPF", sizeof(VQE_HPF_CONFIG_S)}, {"AEC", sizeof(VQE_AEC_CONFIG_S)}, {"ANR", sizeof(VQE_ANR_CONFIG_S)},
        {"RNR", sizeof(VQE_RNR_CONFIG_S)}, {"AGC", sizeof(VQE_AGC_CONFIG_S)}, {"EQ", sizeof(VQE_EQ_CONFIG_S)},
        {"HDR", sizeof(VQE_HDR_CONFIG_S)}, {"MBC", DNVQE_MBC_CONFIG_LEN}, {"DRC", sizeof(VQE_DRC_CONFIG_S)}, {"PEQ", sizeof(VQE_PEQ_CONFIG_S)},
        {"record", 8 * 4 + sizeof(VQE_HDR_CONFIG_S) + sizeof(VQE_HPF_CONFIG_S) + sizeof(VQE_RNR_CONFIG_S) +
                       sizeof(VQE_AGC_CONFIG_S) + sizeof(VQE_EQ_CONFIG_S) + sizeof(VQE_DRC_CONFIG_S)},
    };
    for (const auto& s : kSections)
        if (strcmp(s.name, kName) == 0) return s.len;
    return 0;
}

VX_S32 init(VX_VOID** inst, VX_S32 rate, VX_VOID* param) {
    const auto* p = static_cast<const VQE_MODULE_PARAM_S*>(param);
    vqe_knobs_init_rec rec{};
    rec.rate = rate;
    rec.kind = p->s32Kind;
    rec.aux = p->s32Aux;
    rec.mode = p->s32WorkMode;
    rec.tail0 = p->s32Reserved0;
    rec.tail1 = p->s32Reserved1;
    // With no section, section_len stays 0. Otherwise at most VQE_KNOBS_SECTION_MAX bytes are
    // copied.
    if (p->pSection) {
        rec.section_len = std::min(section_len(), VQE_KNOBS_SECTION_MAX);
        memcpy(rec.section, p->pSection, rec.section_len);
    }
    // A planned failure returns its code before allocating and leaves *inst as it was.
    int code = vqe_knobs_on_init(kName, &rec);
    if (code != 0) return code;
    auto* in = static_cast<Instance*>(calloc(1, sizeof(Instance)));
    in->rate = rate;
    *inst = in;
    return 0;
}

// Rounds to nearest, then clamps to 16 bits: 20000 at a factor of 2 gives 40000, stored as 32767.
void gain(const VX_S16* in, VX_S16* out, int n, double f) {
    for (int i = 0; i < n; ++i) {
        long v = lround(in[i] * f);
        out[i] = static_cast<VX_S16>(std::max(-32768L, std::min(32767L, v)));
    }
}

VX_S32 process(VX_VOID*, VQE_FRAME_REC_S* in, VQE_FRAME_REC_S* out) {
    vqe_knobs_on_process(kName);
    // s32Len counts bytes, so 320 bytes are 160 samples on each channel.
    const int n = in->s32Len / 2;
    const bool scale = strcmp(kName, "GAIN") == 0;
    // Gain word in dB as an amplitude factor: 20 gives 10, 6 gives about 1.995, and 0 gives 1.
    const double f = scale ? pow(10.0, *in->ps32Gain / 20.0) : 1.0;
    VX_S16* src[2] = {in->ps16Main, in->ps16Right};
    VX_S16* dst[2] = {out->ps16Main, out->ps16Right};
    for (int c = 0; c < 2; ++c) {
        // A channel without an input or output buffer is skipped. memmove lets input and output be
        // the same buffer.
        if (src[c] == nullptr || dst[c] == nullptr) continue;
        if (scale)
            gain(src[c], dst[c], n, f);
        else
            memmove(dst[c], src[c], n * sizeof(VX_S16));
    }
    return 0;
}

VX_S32 deinit(VX_VOID* inst) {
    vqe_knobs_on_deinit(kName);
    free(inst);
    return 0;
}

}  // namespace

extern "C" {
// Exported under the name built from VQE_MODULE_NAME, carrying that name as a string and the three
// entry points.
__attribute__((visibility("default"))) VQE_MODULE_DESC_S VQE_SYM(VQE_MODULE_NAME) = {VQE_STR(VQE_MODULE_NAME), 0, init,
                                                                                     process, deinit};
}
