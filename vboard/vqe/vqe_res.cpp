// The board's sample-rate converter: linear interpolation on a fixed phase
// accumulator. Output sample k sits at input position (k + 1) * in / out - 1,
// the newest point the samples so far reach, so there is no hidden latency and
// after any split of the input exactly floor(total in * out / in) samples have
// come out, the same ones whatever the split.
#include <stdlib.h>

#include "vboard/vqe_knobs.h"
#include "vx_vqe_module.h"

namespace {

struct Resampler {
    long long in_rate, out_rate;
    long long total_in, total_out;
    VX_S16 last; // input sample total_in - 1 (0 before any)
};

long long floor_div(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

VX_S32 init(VX_VOID** inst, VX_S32 in_rate, VX_VOID* param) {
    const VX_S32 out_rate = *static_cast<VX_S32*>(param);
    vqe_knobs_init_rec rec{};
    rec.rate = in_rate;
    rec.out_rate = out_rate;
    if (vqe_knobs_on_init("RES", &rec) != 0 || in_rate <= 0 || out_rate <= 0) {
        *inst = nullptr;
        return -1;
    }
    auto* r = static_cast<Resampler*>(calloc(1, sizeof(Resampler)));
    r->in_rate = in_rate;
    r->out_rate = out_rate;
    *inst = r;
    return 0;
}

VX_S32 process(VX_VOID* inst, VQE_FRAME_REC_S* in, VQE_FRAME_REC_S* out) {
    vqe_knobs_on_process("RES");
    auto* r = static_cast<Resampler*>(inst);
    const long long n = in->s32Len / 2;
    const VX_S16* x = in->ps16Main;
    auto at = [&](long long i) -> long long {  // input sample by its index since the start
        if (i < 0) return 0;
        return i < r->total_in ? r->last : x[i - r->total_in];
    };
    const long long end = (r->total_in + n) * r->out_rate / r->in_rate;
    int made = 0;
    for (long long k = r->total_out; k < end; ++k) {
        long long q = (k + 1) * r->in_rate - r->out_rate;
        long long i = floor_div(q, r->out_rate);
        long long frac = q - i * r->out_rate;
        long long a = at(i), b = frac ? at(i + 1) : a;
        long long num = a * r->out_rate + (b - a) * frac;
        out->ps16Main[made++] = static_cast<VX_S16>(floor_div(2 * num + r->out_rate, 2 * r->out_rate));
    }
    r->total_out = end;
    if (n > 0) r->last = x[n - 1];
    r->total_in += n;
    for (int extra = vqe_knobs_res_extra_get(); extra > 0; --extra, ++made)
        out->ps16Main[made] = r->last;
    return made;
}

VX_S32 deinit(VX_VOID* inst) {
    vqe_knobs_on_deinit("RES");
    free(inst);
    return 0;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) VQE_MODULE_DESC_S g_Audio_RES_WorkHandle = {"RES", 0, init, process, deinit};
}
