// Stereo 2:1 downsampler that feeds the half-rate AAC core when SBR codes the
// upper band: a 49-tap linear-phase low-pass over interleaved stereo frames,
// with its history kept between calls.
#pragma once
#include <cstdint>

namespace aacenc {

constexpr int kDownsamplerTaps = 49;
constexpr int kDownsamplerHistory = 2112;  // pairs: 47 of history, then the new input

struct AacEncDownsampler {
    const int16_t* coefficients;
    int32_t tapCount;
    int32_t history[kDownsamplerHistory];  // left in the low 16 bits, right in the high
    int32_t inRate;
    int32_t outRate;
    int32_t delay;
};

extern const int16_t AacEnc_downsampleTaps[kDownsamplerTaps];

// Returns the delay (25) the caller derives its input offset from.
int AacEncDownsamplerInit(AacEncDownsampler* ds, int inRate, int outRate);
// Filters n (even, at most 2064) interleaved stereo frames into n / 2 frames.
// *outFrames is 0 first; a null downsampler produces nothing. `stride` is not
// read: the input is always interleaved stereo.
int AacEncDownsample2(AacEncDownsampler* ds, const int16_t* in, int n, int stride, int16_t* out,
                      int* outFrames);

}  // namespace aacenc
