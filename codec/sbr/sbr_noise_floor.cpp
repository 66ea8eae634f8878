/*
 * Computes noise floor levels per noise band for one or two noise envelopes a frame. Reset splits
 * the frequency table into noise bands, and Create also sets the weight, threshold, level cap and
 * band factors. SbrEstimateNoiseFloor compares the input's tonality with that of the copied-up
 * source bands. It derives a level from their ratio and the previous inverse-filtering level, caps
 * the level, and smooths it over the last four levels kept in history across calls.
 */
#include "sbr_noise_floor.h"

#include <cstring>

#include "common/fixpoint.h"
#include "sbr_util.h"

namespace aacenc {

const int32_t sbrNoiseSmoothFilter[4] = {0x077F8148, 0x1999999A, 0x2BB3B1EC, 0x33333333};

namespace {

int32_t mult(int32_t x, int32_t q) {
    return sat32(((int64_t)x * q) >> 15);
}
int32_t add(int32_t a, int32_t b) {
    return sat32((int64_t)a + b);
}
// Used wherever a value is scaled by a Q31 factor: weight, bandFactor and the smoothing taps.
int32_t upperDoubled(int32_t a, int32_t b) {
    return wrap32((int64_t)hi32(a, b) * 2);
}

}  // namespace

int SbrCreateNoiseFloorEstimator(SbrNoiseFloorEstimator* est, int maxLevelSetting, const int16_t* lowTable,
                                 int lowBandCount, int noiseBandsPerOctave, int offsetSetting,
                                 int lowBitRate) {
    std::memset(est, 0, sizeof *est);
    est->weight = lowBitRate ? 0x7FFFFFFF : 0x20000000;
    est->invfThreshold = lowBitRate ? 1 : 2;
    est->smoothFilter = sbrNoiseSmoothFilter;
    const int mag = maxLevelSetting < 0 ? -maxLevelSetting : maxLevelSetting;
    const int third = divInt32(mag, 3);
    // The shift is a third of the setting, truncated, with the sign kept: setting 3 gives
    // 0x40000000, and setting 6 saturates.
    est->maxLevel = shl32Sat(0x20000000, maxLevelSetting < 0 ? -third : third);
    est->noiseBandsPerOctave = (int16_t)noiseBandsPerOctave;
    if (SbrResetNoiseFloorEstimator(est, lowTable, lowBandCount) != 0) return 1;
    // Set only after Reset succeeds; offsetSetting / 3 truncates toward zero.
    for (int b = 0; b < kSbrMaxNoiseFloorBands; ++b)
        est->bandFactor[b] = shl32Sat(0x7FFFFFFF, offsetSetting / 3);
    return 0;
}

int SbrResetNoiseFloorEstimator(SbrNoiseFloorEstimator* est, const int16_t* f, int N) {
    int count = 0;
    if (est->noiseBandsPerOctave != 0 && N > 0) {
        const int32_t L = shr16Sat(log2Ratio12(f[0], f[N]), 2);
        const int32_t c = wrap16(L * est->noiseBandsPerOctave);
        // The count is noise bands per octave times the log ratio of the outer borders, rounded by
        // adding 512 before the shift.
        count = shr16Sat(sat16(c + 512), 10);
    }
    if (count <= 0) count = 1;
    // A table cannot hold more noise bands than it has bands to split.
    if (count > kSbrMaxNoiseFloorBands || count > N) return 1;
    est->noiseBandCount = (int16_t)count;
    int i = 0;
    est->noiseBandBorders[0] = f[0];
    for (int k = 1; k <= count; ++k) {
        // Each step spreads the remaining table bands over the remaining noise bands, so the last
        // border is f[N]. N = 12 and count = 3 give borders f[0], f[4], f[8], f[12]; N = 10 gives
        // steps 3, 3, 4.
        i += divInt16(N - i, count + 1 - k);
        if (i > N) return 1;
        est->noiseBandBorders[k] = f[i];
    }
    return 0;
}

void SbrDeleteNoiseFloorEstimator(SbrNoiseFloorEstimator*) {}

void SbrEstimateNoiseFloor(SbrNoiseFloorEstimator* est, const SbrEnvLayout* grid, int32_t* levels,
                           int32_t** tonality, const int16_t* source, int missingHarmonics, int firstEstimate,
                           const int32_t* prevInvfLevels) {
    // One envelope averages the two estimates from firstEstimate, two envelopes take one estimate
    // each, and more than two still yield two.
    const int envs = grid->noiseEnvCount > 1 ? 2 : 1;
    for (int e = 0; e < envs; ++e) {
        const int t0 = envs == 1 ? firstEstimate : firstEstimate + e;
        const int t1 = envs == 1 ? firstEstimate + 2 : t0 + 1;
        const int32_t rt = divQ15(1, t1 - t0);
        int32_t* out = levels + e * est->noiseBandCount;
        for (int b = 0; b < est->noiseBandCount; ++b) {
            const int k0 = est->noiseBandBorders[b], k1 = est->noiseBandBorders[b + 1];
            const int32_t rb = divQ15(1, k1 - k0);
            int32_t mo = 0, ms = 0;
            for (int k = k0; k < k1; ++k) {
                int32_t o = 0, s = 0;
                for (int t = t0; t < t1; ++t) {
                    o = add(o, mult(tonality[t][k], rt));
                    if (source[k] != -1) s = add(s, mult(tonality[t][source[k]], rt));
                }
                // With missing harmonics the strongest band's tonality is used, otherwise the band
                // mean.
                if (missingHarmonics) {
                    mo = o > mo ? o : mo;
                    ms = s > ms ? s : ms;
                } else {
                    mo = add(mo, mult(o, rb));
                    ms = add(ms, mult(s, rb));
                }
            }
            // When both tonalities are near zero they are set equal so their ratio is 1; otherwise
            // each is floored at 2048.
            if (mo < 3 && ms < 3)
                mo = ms = 208064;
            else if (mo < 2048)
                mo = 2048;
            if (ms < 2048) ms = 2048;
            const int v = prevInvfLevels[b];
            int32_t x = upperDoubled(SbrMulDiv32(ms, 2048, mo), est->weight);
            int32_t o;
            // For v below 3 every path gives o = 512 / mo: x becomes 2048, then 512, and mo is at
            // least 2048. Only v of 3 or more, above invfThreshold, divides the quartered ratio by
            // mo.
            if (missingHarmonics || x < 2048) {
                o = divQ31(512, mo);
            } else {
                if (v < 3) x = 2048;
                if (v <= est->invfThreshold) {
                    o = divQ31(512, mo);
                } else {
                    x >>= 2;
                    o = x < mo ? divQ31(x, mo) : 0x7FFFFFFF;
                }
            }
            const int32_t level = upperDoubled(o, est->bandFactor[b]);
            out[b] = level < est->maxLevel ? level : est->maxLevel;
        }
        for (int b = 0; b < est->noiseBandCount; ++b) {
            // Each envelope pushes one row per band; the output is the four newest levels weighted
            // by smoothFilter.
            for (int r = 0; r < 3; ++r) est->history[r][b] = est->history[r + 1][b];
            est->history[3][b] = out[b];
            int32_t sum = 0;
            for (int r = 0; r < 4; ++r)
                sum = add(sum, upperDoubled(est->history[r][b], est->smoothFilter[r]));
            out[b] = sum;
        }
    }
}

}  // namespace aacenc
