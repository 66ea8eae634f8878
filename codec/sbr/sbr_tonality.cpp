/*
 * Estimates per QMF band how well a second-order linear predictor fits the signal, builds the
 * patch map from high bands to their sources, and feeds both to the inverse-filtering,
 * missing-harmonics and noise-floor detectors. Create or Reset builds the patches first and then
 * the detectors. Each frame, CalcSbrTonalityQuotas must run before ExtractSbrTonalityParams, which
 * reads the tonality rows, energies and sourceBand that it leaves. The four rows form a history:
 * two estimates kept from the last frame and two new ones.
 */
#include "sbr_tonality.h"

#include <cstring>

#include "common/fixpoint.h"
#include "sbr_util.h"

namespace aacenc {

namespace {

// Largest master entry <= limit, or the first entry when there is none.
int masterAtOrBelow(const int16_t* master, int numMaster, int limit) {
    // Scans all numMaster + 1 entries and keeps the last one, in table order, that is at or below
    // limit.
    int v = master[0];
    for (int i = 0; i <= numMaster; ++i)
        if (master[i] <= limit) v = master[i];
    return v;
}

// The shift by 5 gives headroom: each correlation sum adds 28 such terms, 14 samples with two
// products each.
int32_t prod(int16_t a, int16_t b) {
    return dbl((int32_t)a * b) >> 5;
}

}  // namespace

int BuildSbrPatches(SbrTonalityCorr* tc, int transposerControl, int highBandStart, const int16_t* master,
                    int numMaster, int sampleRate, int qmfChannels) {
    int lsb = master[0];
    const int usb = master[numMaster];
    int xoverOffset = sat16(highBandStart - lsb);
    // With transposerControl 1, lsb moves up to highBandStart and the crossover offset becomes 0.
    if (transposerControl == 1) {
        lsb += xoverOffset;
        xoverOffset = 0;
    }
    // wanted is half of qmfChannels * 64000 / sampleRate, rounded, then snapped up to a master
    // entry inside the master range. For example, 64 channels at 44100 Hz give 4096000 / 44100 =
    // 92, and (92 + 1) >> 1 = 46.
    int wanted = (divInt32(qmfChannels * 64000, sampleRate) + 1) >> 1;
    if (wanted <= master[0]) {
        wanted = master[0];
    } else if (wanted >= master[numMaster]) {
        wanted = master[numMaster];
    } else {
        int i = 0;
        while (master[i] < wanted) ++i;
        wanted = master[i];
    }
    int target = lsb + xoverOffset;
    int source = tc->shiftStartBand + xoverOffset;
    int p = 0;
    // guard bounds the passes, since a patch with no bands and zero guard bands leaves target
    // unchanged. More than six patches or 65 passes fail with 1.
    for (int guard = 0; target < usb; ++guard) {
        if (p >= 6 || guard > 64) return 1;
        SbrPatch& P = tc->patches[p];
        P.guardFirst = (int16_t)target;
        target += tc->guardBands;
        P.dstStart = (int16_t)target;
        int bands = wanted - target;
        // If there are not enough source bands below lsb, the patch is cut so that it ends on the
        // last master border at or below lsb plus the even source distance.
        if (bands >= lsb - source)
            bands = masterAtOrBelow(master, numMaster, lsb + ((target - source) & ~1)) - target;
        // Rounding bandShift up to even makes the source range end at lsb or one below it. For
        // example, target 30, lsb 20 and 10 bands give (10 + 30 - 20 + 1) & ~1 = 20, so the source
        // is bands 10 to 20.
        P.bandShift = (int16_t)((bands + target - lsb + 1) & ~1);
        // An empty patch is discarded; decrementing p lets the next pass reuse its slot.
        if (bands <= 0) {
            --p;
        } else {
            P.srcStart = (int16_t)(target - P.bandShift);
            P.srcStop = (int16_t)(P.srcStart + bands);
            P.bandCount = (int16_t)bands;
            target += bands;
        }
        // Only the first patch's source includes the crossover offset.
        source = tc->shiftStartBand;
        // Once target is within two bands of wanted, later patches aim at usb.
        if (target - wanted <= 2 && wanted - target <= 2) wanted = usb;
        ++p;
    }
    const int last = p - 1;
    // With more than one patch, a final patch of fewer than three bands is dropped.
    tc->patchCount =
        (int16_t)(last < 0 ? 0 : (last > 0 && tc->patches[last].bandCount < 3 ? last : last + 1));
    // Bands below the first patch map to themselves, guard bands map to -1, and patched bands map
    // to their sources. Bands 64 and above are skipped.
    if (tc->patchCount > 0)
        for (int k = 0; k < tc->patches[0].guardFirst && k < 64; ++k) tc->sourceBand[k] = (int16_t)k;
    for (int q = 0; q < tc->patchCount; ++q) {
        const SbrPatch& P = tc->patches[q];
        for (int k = P.guardFirst; k < P.dstStart && k < 64; ++k) tc->sourceBand[k] = -1;
        for (int i = 0; i < P.bandCount && P.dstStart + i < 64; ++i)
            tc->sourceBand[P.dstStart + i] = (int16_t)(P.srcStart + i);
    }
    return 0;
}

int CreateSbrTonalityCorr(int channel, SbrTonalityCorr* tc, int timeSlots, int columnsPerFrame,
                          int sampleRate, int qmfChannels, int transposerControl, int highBandStart,
                          const int16_t* masterTable, int numMaster, int noiseMaxLevel,
                          const int16_t* const* bandTables, const int16_t* bandCounts, int noiseBands,
                          int noiseFloorOffset, int speechMode, int32_t* quotaScratch) {
    (void)timeSlots;
    std::memset(tc, 0, sizeof *tc);
    tc->qmfChannels = (int16_t)qmfChannels;
    tc->columnsPerFrame = (int16_t)columnsPerFrame;
    // Two estimates per frame, each over a 14-slot block, 16 slots apart, starting at slot 2.
    tc->estimateStep = 16;
    tc->estimateCount = 4;
    tc->estimatesPerFrame = 2;
    tc->blockLength = 14;
    tc->firstSample = 2;
    tc->keepCount = 2;
    tc->noiseStartIdx = 0;
    tc->writeStartIdx = 2;
    tc->invfStartIdx = 0;
    tc->transientSlotOffset = 4;
    for (int t = 0; t < 4; ++t) {
        // Each channel owns 256 words of quotaScratch: four rows of 64 bands.
        tc->tonality[t] = quotaScratch + channel * 256 + t * 64;
        std::memset(tc->tonality[t], 0, 64 * sizeof(int32_t));
    }
    tc->guardBands = 0;
    tc->shiftStartBand = 1;
    if (BuildSbrPatches(tc, transposerControl, highBandStart, masterTable, numMaster, sampleRate,
                        qmfChannels))
        return 1;
    // The invf detector takes its band borders from the noise-floor estimator, so the estimator
    // must be created first. Any failure returns 1.
    if (SbrCreateNoiseFloorEstimator(&tc->noiseFloor, noiseMaxLevel, bandTables[0], bandCounts[0], noiseBands,
                                     noiseFloorOffset, speechMode))
        return 1;
    if (SbrCreateInvfDetector(&tc->invf, tc->noiseFloor.noiseBandBorders, tc->noiseFloor.noiseBandCount,
                              speechMode))
        return 1;
    return SbrCreateHarmonicsDetector(&tc->harmonics, bandCounts[1], tc->keepCount, tc->estimatesPerFrame);
}

// Rebuilds the patches and resets the detectors in creation order, while keeping the tonality
// history and energies.
int ResetSbrTonalityCorr(SbrTonalityCorr* tc, int transposerControl, int highBandStart,
                         const int16_t* masterTable, int numMaster, int sampleRate, int qmfChannels,
                         const int16_t* const* bandTables, const int16_t* bandCounts) {
    tc->guardBands = 0;
    tc->shiftStartBand = 1;
    if (BuildSbrPatches(tc, transposerControl, highBandStart, masterTable, numMaster, sampleRate,
                        qmfChannels))
        return 1;
    if (SbrResetNoiseFloorEstimator(&tc->noiseFloor, bandTables[0], bandCounts[0])) return 1;
    if (SbrResetInvfDetector(&tc->invf, tc->noiseFloor.noiseBandBorders, tc->noiseFloor.noiseBandCount))
        return 1;
    return SbrResetHarmonicsDetector(&tc->harmonics, bandCounts[1]);
}

void DeleteSbrTonalityCorr(SbrTonalityCorr* tc) {
    if (tc == nullptr) return;
    SbrDeleteHarmonicsDetector(&tc->harmonics);
    SbrDeleteInvfDetector(&tc->invf);
}

void CalcSbrTonalityQuotas(SbrTonalityCorr* tc, int16_t** re, int16_t** im, int usb, int qmfScale) {
    const int keep = tc->keepCount, step = tc->estimatesPerFrame;
    // With keep and step both 2, rows 2 and 3 are copied into rows 0 and 1; the row pointers
    // themselves stay fixed.
    for (int t = 0; t < keep; ++t) {
        std::memcpy(tc->tonality[t], tc->tonality[t + step], 64 * sizeof(int32_t));
        tc->energy[t] = tc->energy[t + step];
    }
    for (int t = tc->writeStartIdx; t < 4; ++t) tc->energy[t] = 0;
    if (usb > 64) usb = 64;
    for (int r = 0; r < usb; ++r) {
        int t = tc->writeStartIdx;
        // firstSample 2 keeps the lag-2 read at row 0 or above. With 32 columns the blocks start
        // at slots 2 and 18.
        for (int k = tc->firstSample; k <= tc->columnsPerFrame - tc->blockLength && t < 4;
             k += tc->estimateStep, ++t) {
            // Complex correlations of lags 0, 1 and 2; for example, r01 sums x[n] times the
            // conjugate of x[n-1].
            int32_t r00 = 0, r11 = 0, r22 = 0, r01r = 0, r01i = 0, r02r = 0, r02i = 0, r12r = 0, r12i = 0;
            for (int j = 0; j < tc->blockLength; ++j) {
                const int16_t a = re[k + j][r], ai = im[k + j][r];
                const int16_t b = re[k + j - 1][r], bi = im[k + j - 1][r];
                const int16_t c = re[k + j - 2][r], ci = im[k + j - 2][r];
                auto acc = [](int32_t& s, int32_t v) { s = sat32((int64_t)s + v); };
                acc(r00, prod(a, a));
                acc(r00, prod(ai, ai));
                acc(r11, prod(b, b));
                acc(r11, prod(bi, bi));
                acc(r22, prod(c, c));
                acc(r22, prod(ci, ci));
                acc(r01r, prod(a, b));
                acc(r01r, prod(ai, bi));
                acc(r01i, prod(ai, b));
                acc(r01i, -prod(a, bi));
                acc(r02r, prod(a, c));
                acc(r02r, prod(ai, ci));
                acc(r02i, prod(ai, c));
                acc(r02i, -prod(a, ci));
                acc(r12r, prod(b, c));
                acc(r12r, prod(bi, ci));
                acc(r12i, prod(bi, c));
                acc(r12i, -prod(b, ci));
            }
            int32_t* sums[9] = {&r00, &r11, &r22, &r01r, &r01i, &r02r, &r02i, &r12r, &r12i};
            // One shift s for all nine sums keeps their ratios before each sum is rounded to 16
            // bits.
            uint32_t orAbs = 0;
            for (int32_t* v : sums) orAbs |= (uint32_t)abs32Sat(*v);
            const int s = signBits32((int32_t)orAbs);
            int16_t R[9];
            for (int i = 0; i < 9; ++i)
                R[i] = (int16_t)upperHalf(sat32((int64_t)shl32Sat(*sums[i], s) + 0x8000));
            const int32_t q00 = R[0], q11 = R[1], q22 = R[2], q01r = R[3], q01i = R[4], q02r = R[5],
                          q02i = R[6], q12r = R[7], q12i = R[8];
            // det is the determinant of the lag-1/lag-2 covariance. When it is not positive, a
            // first-order predictor built from r01 and r00 r11 is used instead.
            const int32_t det =
                sat32((int64_t)dbl(q11 * q22) - sat32((int64_t)dbl(q12r * q12r) + dbl(q12i * q12i)));
            int32_t ar, ai, den, nr = 0, ni = 0;
            if (det <= 0) {
                ar = q01r * 65536;
                ai = q01i * 65536;
                den = dbl(q00 * q11);
            } else {
                nr = wrap32(2 * ((int64_t)q01r * q12r - (int64_t)q01i * q12i - (int64_t)q02r * q11));
                ni = wrap32(2 * ((int64_t)q01r * q12i + (int64_t)q01i * q12r - (int64_t)q02i * q11));
                ar = sat32(2 * ((int64_t)mulW(nr, q12r) + mulW(det, q01r) + mulW(ni, q12i)));
                ai = sat32(2 * ((int64_t)mulW(ni, q12r) + mulW(det, q01i) - mulW(nr, q12i)));
                den = dbl(mulW(dbl(mulW(det, q00)), q11));
            }
            int32_t measure = 0;
            // Nearly silent blocks (shift above 22) keep measure 0. P2 is capped at den so the
            // residual den - P2 is never negative, and the added 2048 keeps the divisor positive.
            if (den > 0 && s <= 22) {
                int32_t P = sat32((int64_t)mulW(ar, q01r) + mulW(ai, q01i));
                P = sat32((int64_t)P - mulW(dbl(mulW(nr, q02r)), q11));
                P = sat32((int64_t)P - mulW(dbl(mulW(ni, q02i)), q11));
                const int32_t P2 = AacEncMin(den, dbl(P));
                measure = SbrMulDiv32(P2, 2048, sat32((int64_t)den - P2 + 2048));
            }
            tc->tonality[t][r] = measure;
            // The shift undoes s and twice the QMF exponent, since energies are squares, and is
            // capped at 31.
            const int sh = 2 * qmfScale - 1 + s;
            tc->energy[t] = sat32((int64_t)tc->energy[t] + shr32Sat(q00 * 65536, sh > 31 ? 31 : sh));
        }
    }
}

void ExtractSbrTonalityParams(SbrTonalityCorr* tc, int32_t* invfLevels, int32_t* noiseLevels,
                              int16_t* harmonicsFlag, int16_t* harmonicsIndex, int16_t* envCompensation,
                              const SbrEnvLayout* layout, const int16_t* transientInfo,
                              const int16_t* bandTable, int bandCount, int transposerMode) {
    const int T = transientInfo[0], F = transientInfo[1];
    const int B = layout->envBorders[layout->envCount];
    // A transient is late when it is flagged and lies within transientSlotOffset slots of the last
    // envelope border: slot 13 with offset 4 against border 16 gives 17 >= 16.
    tc->lateTransient = (int16_t)(F && T + tc->transientSlotOffset >= B ? 1 : 0);
    if (tc->useInvfDetector)
        SbrDetectInvfLevels(&tc->invf, tc->tonality, tc->energy, tc->sourceBand, tc->invfStartIdx,
                            tc->invfStartIdx + tc->estimatesPerFrame, tc->lateTransient, invfLevels);
    // Outside transposerMode 2 the flag and indices are cleared, because the noise floor reads
    // harmonicsFlag.
    if (transposerMode == 2) {
        SbrDetectMissingHarmonics(&tc->harmonics, tc->tonality, tc->sourceBand, layout, transientInfo,
                                  harmonicsFlag, harmonicsIndex, bandTable, bandCount, envCompensation);
    } else {
        *harmonicsFlag = 0;
        for (int b = 0; b < bandCount; ++b) harmonicsIndex[b] = 0;
    }
    // The noise floor receives tc->invfLevels before they are overwritten below, so it sees the
    // previous frame's levels.
    SbrEstimateNoiseFloor(&tc->noiseFloor, layout, noiseLevels, tc->tonality, tc->sourceBand, *harmonicsFlag,
                          tc->noiseStartIdx, tc->invfLevels);
    for (int u = 0; u < tc->invf.noiseBandCount; ++u) tc->invfLevels[u] = invfLevels[u];
}

}  // namespace aacenc
