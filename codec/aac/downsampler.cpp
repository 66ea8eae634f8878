/*
 * Halves the rate of interleaved stereo with a 49-tap low-pass. Each call packs the new frames
 * after 47 pairs kept from the last call, forms each output frame from 49 consecutive pairs
 * stepping by two, then moves the last 47 pairs to the front.
 */
#include "downsampler.h"

#include <cstring>

#include "common/fixpoint.h"

namespace aacenc {

const int16_t AacEnc_downsampleTaps[kDownsamplerTaps] = {
    -6,  -5,  17,  51,    43,    -25,  -75,  -11,  108,  92,   -96,   -199,  9,   291, 173, -306, -443,
    162, 761, 247, -1064, -1191, 1282, 5020, 6831, 5020, 1282, -1191, -1064, 247, 761, 162, -443, -306,
    173, 291, 9,   -199,  -96,   92,   108,  -11,  -75,  -25,  43,    51,    17,  -5,  -6};

namespace {

constexpr int kKept = kDownsamplerTaps - 2;  // 47 pairs carried to the next call

// Unpacks one channel of a stored pair, rebuilding the int16_t sign.
int16_t leftOf(int32_t pair) {
    return (int16_t)(uint16_t)(uint32_t)pair;
}
int16_t rightOf(int32_t pair) {
    return (int16_t)(uint16_t)((uint32_t)pair >> 16);
}

// Doubles, rounds with 0x8000 and keeps the upper 16 bits.
int16_t finish(int32_t acc) {
    return (int16_t)(sat32((int64_t)shl32Sat(acc, 1) + 0x8000) >> 16);
}

}  // namespace

int AacEncDownsamplerInit(AacEncDownsampler* ds, int inRate, int outRate) {
    ds->coefficients = AacEnc_downsampleTaps;
    ds->tapCount = kDownsamplerTaps;
    std::memset(ds->history, 0, sizeof ds->history);
    ds->inRate = inRate;
    ds->outRate = outRate;
    ds->delay = 25;
    return ds->delay;
}

int AacEncDownsample2(AacEncDownsampler* ds, const int16_t* in, int n, int /*stride*/, int16_t* out,
                      int* outFrames) {
    *outFrames = 0;
    if (ds == nullptr) return 0;
    // A longer call would run past the history: filter only what fits.
    if (n > kDownsamplerHistory - kKept) n = kDownsamplerHistory - kKept;
    // Two input frames make one output frame, so 1023 becomes 1022 and yields 511.
    n &= ~1;
    for (int i = 0; i < n; ++i)
        ds->history[kKept + i] =
            (int32_t)((uint32_t)(uint16_t)in[2 * i] | ((uint32_t)(uint16_t)in[2 * i + 1] << 16));
    for (int k = 0; k < n / 2; ++k) {
        int32_t accL = 0, accR = 0;
        const int32_t* s = ds->history + 2 * k;
        for (int j = 0; j < kDownsamplerTaps; ++j) {
            // Taps are doubled before use.
            const int32_t t = (int16_t)(2 * ds->coefficients[j]);
            accL = wrap32((int64_t)accL + leftOf(s[j]) * t);
            accR = wrap32((int64_t)accR + rightOf(s[j]) * t);
        }
        out[2 * k] = finish(accL);
        out[2 * k + 1] = finish(accR);
        ++*outFrames;
    }
    // The last 47 packed pairs sit at history[n..n+46] and become the next call's history.
    std::memmove(ds->history, ds->history + n, kKept * sizeof(int32_t));
    return 0;
}

}  // namespace aacenc
