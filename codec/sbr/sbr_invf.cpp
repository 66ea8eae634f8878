/*
 * Decides an inverse-filtering level per noise band for each frame. SbrCalcInvfDetectorValues
 * averages the tonality of each input band and of the low band it is copied from over the frame's
 * estimates, then over the band. It pushes those means into three-frame histories and smooths
 * them. SbrDetectInvfLevels turns the smoothed means and the mean energy into log scores, places
 * each score in a threshold region with hysteresis against last frame's region, and looks the
 * level up in the parameter tables. Create must run first: it zeroes all state and picks the
 * parameter set, while Reset only replaces the borders and strongestCount.
 */
#include "sbr_invf.h"

#include <cstring>

#include "common/fixpoint.h"
#include "sbr_util.h"

namespace aacenc {

namespace {

const int32_t kSbrThresholds[4] = {1, 10, 14, 19};
const int32_t kInputThresholds[4] = {0, 3, 7, 10};
const int32_t kEnergyThresholds[4] = {25, 30, 35, 40};

int32_t mult(int32_t x, int32_t q) {
    return sat32(((int64_t)x * q) >> 15);
}
int32_t add(int32_t a, int32_t b) {
    return sat32((int64_t)a + b);
}

// Weighted mean of the history, h[0]/8 + 3*h[1]/8 + h[2]/2 with each term rounded down on its own,
// so the newest value counts most.
int32_t smooth(const int32_t* h) {
    return sat32((int64_t)2 * (h[0] >> 4) + 2 * ((3 * (int64_t)h[1]) >> 4) + 2 * (h[2] >> 2));
}

void push(int32_t* h, int32_t v) {
    h[0] = h[1];
    h[1] = h[2];
    h[2] = v;
}

// Counts how many thresholds v reaches, so the thresholds must rise: with {1, 10, 14, 19}, v = 12
// gives 2 and v = 19 gives 4.
int region(int32_t v, const int32_t* t, int n) {
    int r = 0;
    while (r < n && v >= t[r]) ++r;
    return r;
}

// Score of a tonality or energy value: 3/4 of its quarter-octave log.
int32_t score(int32_t value, int offset, int shift) {
    // The result is 3*p shifted right by shift, so the energy score with shift 3 is 3/8 of p;
    // sat16 bounds every step.
    const int32_t p = sat16(log4Int(value) + offset);
    return shr16Sat(sat16(p + sat16(2 * p)), shift);
}

}  // namespace

const SbrInvfParams sbrInvfParamsLowRate = {
    kSbrThresholds,
    4,
    kInputThresholds,
    4,
    kEnergyThresholds,
    4,
    {{2, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {3, 2, 2, 0, 0}, {3, 3, 2, 0, 0}, {3, 3, 2, 0, 0}},
    {{2, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {3, 2, 2, 0, 0}, {3, 3, 2, 0, 0}, {3, 3, 2, 0, 0}},
    {-4, -3, -2, -1, 0}};

const SbrInvfParams sbrInvfParams = {
    kSbrThresholds,
    4,
    kInputThresholds,
    4,
    kEnergyThresholds,
    4,
    {{2, 1, 0, 0, 0}, {2, 1, 0, 0, 0}, {3, 2, 1, 0, 0}, {3, 3, 2, 0, 0}, {3, 3, 2, 0, 0}},
    {{1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, {3, 2, 2, 0, 0}, {3, 3, 2, 0, 0}, {3, 3, 2, 0, 0}},
    {-4, -3, -2, -1, 0}};

int SbrCreateInvfDetector(SbrInvfDetector* det, const int16_t* noiseBorders, int noiseBandCount,
                          int lowBitRate) {
    // Zeroing leaves every history at 0 and every remembered region at 0 before the first frame.
    std::memset(det, 0, sizeof *det);
    det->params = lowBitRate ? &sbrInvfParamsLowRate : &sbrInvfParams;
    return SbrResetInvfDetector(det, noiseBorders, noiseBandCount);
}

int SbrResetInvfDetector(SbrInvfDetector* det, const int16_t* noiseBorders, int noiseBandCount) {
    // Counts above kSbrMaxInvfBands are cut, and noiseBorders must hold count + 1 entries.
    if (noiseBandCount > kSbrMaxInvfBands) noiseBandCount = kSbrMaxInvfBands;
    det->strongestCount = 1;
    std::memcpy(det->noiseBandBorders, noiseBorders, (noiseBandCount + 1) * sizeof(int16_t));
    det->noiseBandCount = (int16_t)noiseBandCount;
    return 0;
}

void SbrDeleteInvfDetector(SbrInvfDetector*) {}

void SbrCalcInvfDetectorValues(int32_t** tonality, const int16_t* source, const int32_t* energy,
                               SbrInvfBandDetector* band, int firstBand, int stopBand, int firstEstimate,
                               int stopEstimate, int strongestCount) {
    const int nb = stopBand - firstBand;
    // An empty or reversed band or estimate range, or a band wider than the 64 local slots, leaves
    // band unchanged.
    if (nb <= 0 || nb > 64 || stopEstimate <= firstEstimate) return;
    int32_t inp[64] = {}, sbr[64] = {};
    const int32_t rt = divQ15(1, stopEstimate - firstEstimate);
    int32_t en = 0;
    for (int t = firstEstimate; t < stopEstimate; ++t) {
        for (int k = firstBand; k < stopBand; ++k) {
            inp[k - firstBand] = add(inp[k - firstBand], mult(tonality[t][k], rt));
            // A band with no source keeps a transposed tonality of 0.
            if (source[k] != -1)
                sbr[k - firstBand] = add(sbr[k - firstBand], mult(tonality[t][source[k]], rt));
        }
        en = add(en, mult(energy[t], rt));
    }
    band->meanEnergy = en;
    const int32_t rb = divQ15(1, nb);
    int32_t meanInp = 0, meanSbr = 0;
    for (int i = 0; i < nb; ++i) {
        meanInp = add(meanInp, mult(inp[i], rb));
        meanSbr = add(meanSbr, mult(sbr[i], rb));
    }
    // After sorting, the code takes the top m entries as the strongest and the last entry as the
    // largest.
    SbrShellSort32(inp, nb);
    SbrShellSort32(sbr, nb);
    const int m = AacEncMin(nb, strongestCount);
    const int32_t rm = divQ15(1, m);
    int32_t strongInp = 0, strongSbr = 0;
    for (int i = nb - m; i < nb; ++i) {
        strongInp = add(strongInp, mult(inp[i], rm));
        strongSbr = add(strongSbr, mult(sbr[i], rm));
    }
    band->largestInput = inp[nb - 1];
    band->largestSbr = sbr[nb - 1];
    // Each push drops the oldest of three frames, so the smoothed values also depend on the two
    // previous calls for this band.
    push(band->meanInputHistory, meanInp);
    push(band->meanSbrHistory, meanSbr);
    push(band->strongInputHistory, strongInp);
    push(band->strongSbrHistory, strongSbr);
    band->meanInputSmooth = smooth(band->meanInputHistory);
    band->meanSbrSmooth = smooth(band->meanSbrHistory);
    band->strongInputSmooth = smooth(band->strongInputHistory);
    band->strongSbrSmooth = smooth(band->strongSbrHistory);
}

void SbrDetectInvfLevels(SbrInvfDetector* det, int32_t** tonality, const int32_t* energy,
                         const int16_t* source, int firstEstimate, int stopEstimate, int transient,
                         int32_t* levels) {
    const SbrInvfParams* p = det->params;
    for (int u = 0; u < det->noiseBandCount; ++u) {
        SbrInvfBandDetector* b = &det->bands[u];
        SbrCalcInvfDetectorValues(tonality, source, energy, b, det->noiseBandBorders[u],
                                  det->noiseBandBorders[u + 1], firstEstimate, stopEstimate,
                                  det->strongestCount);
        const int32_t O = score(b->meanInputSmooth, 80, 2);
        const int32_t S = score(b->meanSbrSmooth, 80, 2);
        const int32_t E = score(b->meanEnergy, 192, 3);
        // The region chosen last frame is widened by one on each side.
        int32_t ts[4], ti[4];
        // Hysteresis: threshold r is raised by one and threshold r - 1 lowered by one, where r is
        // last frame's region. With {1, 10, 14, 19} and r = 2, S must reach 15 to move up and fall
        // below 9 to move down.
        std::memcpy(ts, p->sbrThresholds, sizeof ts);
        std::memcpy(ti, p->inputThresholds, sizeof ti);
        const int ps = det->prevRegionSbr[u], pi = det->prevRegionInput[u];
        if (ps < p->sbrThresholdCount) ts[ps] = sat16(ts[ps] + 1);
        if (ps > 0) ts[ps - 1] = sat16(ts[ps - 1] - 1);
        if (pi < p->inputThresholdCount) ti[pi] = sat16(ti[pi] + 1);
        if (pi > 0) ti[pi - 1] = sat16(ti[pi - 1] - 1);
        const int rS = region(S, ts, p->sbrThresholdCount);
        const int rO = region(O, ti, p->inputThresholdCount);
        const int rE = region(E, p->energyThresholds, p->energyThresholdCount);
        // rS and rO range from 0 to 4 and index the 5 x 5 tables; when transient is 1 the
        // transient table is used.
        const int32_t base = transient == 1 ? p->regionSpaceTransient[rS][rO] : p->regionSpace[rS][rO];
        // Energy regions 0..4 add -4..0 in both parameter sets, so quiet bands get a lower level;
        // sums below 0 clamp to 0, and no table value exceeds 3.
        const int32_t level = add(base, p->energyCompensation[rE]);
        levels[u] = level > 0 ? level : 0;
        det->prevRegionSbr[u] = (int16_t)rS;
        det->prevRegionInput[u] = (int16_t)rO;
    }
}

}  // namespace aacenc
