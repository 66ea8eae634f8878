/*
 * Lowers the side signal of a stereo pair at low bit rates, and spreads per-band values into
 * neighbouring bands. stereoAttenuationInit derives per-stream rates and limits, and enables the
 * state only for two channels. stereoAttenuationUpdate stores the left, right, mid and side energy
 * sums and smooths the perceptual entropy. stereoAttenuationApply reads those values, moves the
 * attenuation toward a target in limited steps and remixes the samples in place. It keeps
 * lastLeftToRight and lastEnergyLR for its next call. spreadBandThresholds does not touch this
 * state.
 */
#include "stereo_pre.h"

#include <algorithm>
#include <cstring>

#include "common/fixpoint.h"

namespace aacenc {

namespace {
// Q31 value rounded to Q15.
int32_t toQ15(int64_t q31) { return (int32_t)(sat32(sat32(q31) + (int64_t)0x8000) >> 16); }
// 32x16 product shifted right by 16 and doubled with saturation.
int32_t mulHalfDbl(int32_t a, int32_t h) { return dbl(mulW(a, h)); }
// Quotient on the magnitude with the sign restored (rounded toward zero).
int32_t divTrunc(int32_t a, int32_t b) {
    int32_t q = divInt32Exact(a < 0 ? -a : a, b);
    return a < 0 ? -q : q;
}
}  // namespace

// bpf is the bit budget of a 1024-sample frame. Example: 64000 bit/s at 44100 Hz gives bpf 1486,
// impactFactor 400000 / (64000 - 27011) = 10, and a starting attenuation of 1200 * (100 - 57) /
// 100 = 516.
int stereoAttenuationInit(StereoAttenuationState* st, int channels, int32_t bitRate, int32_t fs, int16_t share) {
    std::memset(st, 0, sizeof *st);
    // Other channel counts leave the whole state zero, so attenuationEnabled is 0 and Update and
    // Apply return at once.
    if (channels != 2) return 0;
    int32_t bpf = (int16_t)divInt32Exact(bitRate * 1024, fs);
    st->peNormFactor = (int16_t)divInt32Exact(23000 * share, bpf);
    st->attIncrementRate = (int16_t)divInt32Exact(882000000, sat32((int64_t)fs * bpf));
    st->attDecrementRate = (int16_t)divInt32Exact(441000000, sat32((int64_t)fs * bpf));
    st->smoothedPe = 7000;
    st->avgSideToMid = -10;
    int32_t d = bitRate - divInt32Exact((fs / 2) * (fs / 2), 18000);
    st->impactFactor = (int16_t)std::max(divInt32Exact(400000, d), 1);
    // Once bpf reaches 2600, the max keeps the starting attenuation at 0.
    st->attenuation = (int16_t)(1200 * std::max(0, 100 - divInt16(bpf, 26)) / 100);
    st->attenuationGain = 0;
    st->attenuationEnabled = 1;
    st->attenuationMax = 1200;
    st->lrRatioMin = 10;
    st->lrRatioMax = 30;
    st->smRatioMin = 0;
    st->smRatioMax = 15;
    st->peLower = 700;
    st->peUpper = 1200;
    st->peImpactLimit = 50000;
    return 0;
}

void stereoAttenuationUpdate(const AacEncPsyOutChannel* psyOut, const AacEncQcOutElement* qcOut,
                             StereoAttenuationState* st, int16_t peWeight) {
    if (!st->attenuationEnabled) return;
    st->avgEnergyLeft = shr32Sat(psyOut[0].energySum, 22 - 2 * psyOut[0].mdctScale);
    st->avgEnergyRight = shr32Sat(psyOut[1].energySum, 22 - 2 * psyOut[1].mdctScale);
    st->avgEnergyMid = shr32Sat(psyOut[0].energySumMs, 22 - 2 * psyOut[0].mdctScale);
    st->avgEnergySide = shr32Sat(psyOut[1].energySumMs, 22 - 2 * psyOut[1].mdctScale);
    // Running average of pe weighted by peWeight per mille. Example: peWeight 100, old value 7000
    // and pe 8000 give (800000 + 6300000) / 1000 = 7100.
    int64_t sum = sat32((int64_t)(int16_t)qcOut->pe * peWeight + (int64_t)900 * st->smoothedPe);
    st->smoothedPe = (int16_t)(sum / 1000);
}

// Sets this frame's attenuation and remixes count stereo frames in place. stride steps between
// frames, and element->channelIndex picks the left and right slots.
void stereoAttenuationApply(StereoAttenuationState* st, int stride, const AacEncElementInfo* element,
                            int16_t* samples, int count) {
    if (!st->attenuationEnabled) return;
    const int32_t g = st->attenuationGain;
    const int32_t L = st->avgEnergyLeft, R = st->avgEnergyRight;
    // 1. Energy ratios measured with the previous frame's gain.
    int32_t hp = toQ15((int64_t)0x40000000 + (g >> 1)), hm = toQ15((int64_t)0x40000000 - (g >> 1));
    int32_t m = mulQ31(st->avgEnergyMid, sat32((int64_t)kMax32 - mulQ31(g, g)));
    int32_t upper = sat32((int64_t)sat32((int64_t)mulHalfDbl(L, hp) + mulHalfDbl(R, hm)) - m);
    int32_t lower = sat32((int64_t)sat32((int64_t)mulHalfDbl(R, hp) + mulHalfDbl(L, hm)) - m);
    int32_t ltor = abs16Sat(wrap16(3 * (log4Int(upper) - log4Int(lower)))) >> 2;
    int32_t deltaNrg =
        abs16Sat(wrap16(3 * (log4Int(sat32((int64_t)L + R)) - 4 - log4Int(st->lastEnergyLR)))) >> 2;
    int32_t stom = divTrunc(wrap16(3 * (log4Int(st->avgEnergySide) - log4Int(st->avgEnergyMid))), 4);
    // Example: avgSideToMid -10 and a frame value of 0 give (0 - 900) / 100 = -9.
    st->avgSideToMid = (int16_t)divTrunc(10 * stom + 90 * st->avgSideToMid, 100);
    // 5. Energy impact num/den.
    int64_t num, den;
    // num/den scale the target from 1 down to 0. Side-to-mid at or below smRatioMin keeps 1, above
    // smRatioMax gives 0, and values between are linear; ltor above lrRatioMin scales further.
    // Example: side-to-mid 5 and ltor 20 give (10 * 10) / (15 * 20) = 1/3.
    if (st->avgSideToMid <= st->smRatioMin) {
        num = 1;
        den = 1;
    } else if (st->avgSideToMid > st->smRatioMax) {
        num = 0;
        den = 1;
    } else {
        num = st->smRatioMax - st->avgSideToMid;
        den = st->smRatioMax - st->smRatioMin;
    }
    if (ltor > st->lrRatioMin) {
        if (ltor > st->lrRatioMax) {
            num = 0;
        } else {
            num *= st->lrRatioMax - ltor;
            den *= st->lrRatioMax - st->lrRatioMin;
        }
    }
    // 6. PE impact.
    int32_t aim = 0;
    // Example with impactFactor 10 and num = den = 1: peNorm 900 makes den 500, a = 200 * 10 =
    // 2000, q = 4, so aim is 400. At or below peLower the aim stays 0.
    int32_t peNorm = divInt32Exact(st->smoothedPe * st->peNormFactor, 10000);
    if (peNorm > st->peLower) {
        den *= st->peUpper - st->peLower;
        int64_t a = (int64_t)std::min<int32_t>(peNorm - st->peLower, st->peImpactLimit) * st->impactFactor * num;
        int32_t q = den > 0 ? (int32_t)std::min<int64_t>(a / den, kMax32) : 0;
        aim = wrap16((int64_t)q * 100);
        aim = std::min<int32_t>(aim, st->attenuationMax);
    }
    // 7. Dead band.
    if (std::abs(aim - st->attenuation) <= 99 && aim != 0) aim = st->attenuation;
    // 8. Speed.
    int32_t swift = divInt32Exact((600 + st->attenuation) * std::max(deltaNrg, 5), 5 * (ltor + 10));
    int32_t d = std::max<int32_t>(3, ltor - st->lastLeftToRight);
    int32_t maxDec = std::min(divInt32Exact(d * d * swift, 9), 500) * st->attDecrementRate / 100;
    maxDec = std::min(maxDec, std::max(1, divInt16(8 * st->attenuation, 10)));
    d = std::max<int32_t>(3, st->lastLeftToRight - ltor);
    int32_t maxInc = std::min(divInt32Exact(d * d * swift, 9), 500) * st->attIncrementRate / 100;
    // 9. New attenuation.
    int32_t a = std::min(aim, sat16(st->attenuation + maxInc));
    a = std::max(a, sat16(st->attenuation - maxDec));
    st->attenuation = (int16_t)a;
    // 10. Gain and mixing factors.
    st->attenuationGain = pow2Frac(-a, 602);
    int32_t f1 = toQ15((int64_t)0x40000000 + (st->attenuationGain >> 1));
    int32_t f2 = toQ15((int64_t)0x40000000 - (st->attenuationGain >> 1));
    // 11. Mix: keeps the mid signal, scales the side signal by the gain.
    int16_t* l = samples + element->channelIndex[0];
    int16_t* r = samples + element->channelIndex[1];
    // With l' = f1 l + f2 r and r' = f2 l + f1 r, l' + r' equals l + r and l' - r' equals G (l -
    // r). Each product is halved before the sum and doubled with saturation after.
    for (int i = 0; i < count; ++i) {
        int32_t x0 = l[i * stride], x1 = r[i * stride];
        int32_t a0 = (int16_t)((f1 * x0) >> 15) >> 1, b0 = (int16_t)((f2 * x1) >> 15) >> 1;
        int32_t a1 = (int16_t)((f2 * x0) >> 15) >> 1, b1 = (int16_t)((f1 * x1) >> 15) >> 1;
        l[i * stride] = (int16_t)sat16(2 * (a0 + b0));
        r[i * stride] = (int16_t)sat16(2 * (a1 + b1));
    }
    // 12.
    st->lastLeftToRight = (int16_t)ltor;
    st->lastEnergyLR = sat32((int64_t)(L >> 1) + (R >> 1));
}

// Spreads each value to its neighbours by slopes and keeps the larger value. The upward pass uses
// high[i] on the lower neighbour and runs first, so a peak can reach several bands; the downward
// pass then uses low[i]. Slopes act as Q15 factors: v[0] = 1000 with high[1] = 16384 raises v[1]
// to at least 500. Fewer than two values are left unchanged.
void spreadBandThresholds(int n, const int16_t* low, const int16_t* high, int32_t* v) {
    if (n < 2) return;
    for (int i = 1; i < n; ++i) {
        int32_t t = sat32((int64_t)2 * (((int64_t)v[i - 1] * high[i]) >> 16));
        v[i] = std::max(v[i], t);
    }
    for (int i = n - 2; i >= 0; --i) {
        int32_t t = wrap32((((int64_t)v[i + 1] * low[i]) >> 16) * 2);
        v[i] = std::max(v[i], t);
    }
}

}  // namespace aacenc
