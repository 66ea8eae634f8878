/*
 * Runs the per-frame psychoacoustic analysis for one element of one or two channels and prepares
 * its state. AacEncPsyAssignBuffers and AacEncPsyInit must both run before AacEncPsyAnalyse: the
 * first points each channel at caller-owned overlap and spectrum memory, the second fills the long
 * and short configurations, TNS settings and per-channel block switching. Analysis runs in order:
 * window decision, transform, common exponent, per-channel energies, TNS and thresholds,
 * short-window grouping, mid/side for pairs, then output assembly. prevThreshold and prevMdctScale
 * carry from frame to frame for the pre-echo cap.
 */
#include "psy_model.h"

#include <algorithm>
#include <cstring>

#include "block_switch.h"
#include "common/fixpoint.h"
#include "psy_config.h"
#include "stereo_pre.h"
#include "tns.h"
#include "transform.h"

namespace aacenc {

int AacEncPsyAssignBuffers(AacEncPsyKernel* k, int channels, int16_t* overlap, int32_t* spectrum,
                           int32_t* scratch) {
    for (int c = 0; c < channels; ++c) {
        // Channel c's overlap starts kOverlapSamples·c in and its spectrum kFrameLen·c in; only
        // pointers are stored.
        k->data[c].mdctOverlap = overlap + kOverlapSamples * c;
        k->data[c].spectrum = spectrum + kFrameLen * c;
    }
    k->tnsScratch = scratch;
    return 0;
}

int AacEncPsyOutReset(AacEncPsyOut* out) {
    std::memset(out, 0, sizeof *out);
    return 0;
}

int AacEncPsyInit(AacEncPsyKernel* k, int32_t fs, int32_t bitRate, int channels, int tnsMask, int32_t bandwidth) {
    // Band configurations use the per-channel rate, while TNS and block switching get the total
    // rate.
    const int32_t perChannel = bitRate / channels;
    int r = AacPsyLongSetup(perChannel, fs, bandwidth, &k->longCfg);
    if (r) return r;
    AacTnsBandTable lt = {k->longCfg.bandCount, k->longCfg.activeBands, k->longCfg.bandOffsets};
    // Bit 1 of tnsMask enables TNS for long blocks and bit 0 for short; the first nonzero code is
    // returned and later steps are skipped.
    if ((r = tnsInitLong(bitRate, fs, channels, &k->longCfg.tnsConfig, lt, (tnsMask >> 1) & 1))) return r;
    if ((r = AacPsyShortSetup(perChannel, fs, bandwidth, &k->shortCfg))) return r;
    AacTnsBandTable st = {k->shortCfg.bandCount, k->shortCfg.activeBands, k->shortCfg.bandOffsets};
    if ((r = tnsInitShort(bitRate, fs, channels, &k->shortCfg.tnsConfig, st, tnsMask & 1))) return r;
    for (int c = 0; c < channels; ++c) {
        AacEncBlockSwitchInit(&k->data[c].blockSwitching, bitRate, channels);
        // Thresholds in quiet seed the previous thresholds, so the first frame's cap is relative
        // to them.
        AacCopyInt32(k->data[c].prevThreshold, k->longCfg.bandCount, k->longCfg.quietThreshold);
        k->data[c].prevMdctScale = 0;
    }
    return 0;
}

namespace {

// Returns the count of bands up to the highest one with a nonzero line, or 0 when all are zero.
int highestBand(const int32_t* v, const int16_t* off, int bandCount) {
    for (int b = bandCount - 1; b >= 0; --b)
        for (int i = off[b]; i < off[b + 1]; ++i)
            if (v[i] != 0) return b + 1;
    return 0;
}

// Thresholds of one block (long, or one short window at `slot`) from its energies.
void blockThresholds(AacEncPsyData* d, const AacEncPsyConfig& cfg, int slot, int n, int prevScale) {
    int32_t* thr = d->bandThreshold + slot;
    const int32_t* en = d->bandEnergy + slot;
    // The clip level and the thresholds in quiet are both shifted right by n; the start is
    // energy·ratio/32768, about 0.00125 of the energy for ratio 41.
    const int32_t clip = shr32Sat(cfg.clipEnergy, n);
    for (int b = 0; b < cfg.bandCount; ++b)
        thr[b] = std::min(sat32(((int64_t)en[b] * cfg.ratio) >> 15), clip);
    spreadBandThresholds(cfg.bandCount, cfg.maskLowFactor, cfg.maskHighFactor, thr);
    for (int b = 0; b < cfg.bandCount; ++b) thr[b] = std::max(thr[b], shr32Sat(cfg.quietThreshold[b], n));
    (void)prevScale;
}

void spreadEnergies(AacEncPsyData* d, const AacEncPsyConfig& cfg, int slot) {
    for (int b = 0; b < cfg.bandCount; ++b) d->spreadEnergy[slot + b] = d->bandEnergy[slot + b];
    // Spread energies start from band energies and spread with the spread-specific slopes.
    spreadBandThresholds(cfg.bandCount, cfg.maskLowFactorSpread, cfg.maskHighFactorSpread, d->spreadEnergy + slot);
}

void resetPrev(AacEncPsyData* d) {
    // The maximum value lifts the cap in the next AacLimitPreEcho, since shifting a saturated
    // value keeps it large.
    for (int b = 0; b < kMaxLongBands; ++b) d->prevThreshold[b] = kMax32;
    d->prevMdctScale = 0;
}

}  // namespace

int AacEncPsyAnalyse(int stride, const AacEncElementInfo* element, const int16_t* samples, AacEncPsyKernel* k,
                     AacEncPsyOut* out) {
    const int channels = element->channelCount;
    AacEncPsyData* data = k->data;
    // 1. Block switching (the energy pass always covers two records).
    AacEncBlockSwitchEnergies(&data[0].blockSwitching, &data[1].blockSwitching, samples);
    for (int c = 0; c < channels; ++c) AacEncBlockSwitchDecide(&data[c].blockSwitching);
    AacEncBlockSwitchSync(&data[0].blockSwitching, &data[1].blockSwitching, channels);
    // 2. Transforms; 3. one exponent for the element.
    int16_t scale[kMaxChannels] = {0, 0};
    // Each channel reads interleaved input from its own channelIndex offset with the shared
    // stride.
    for (int c = 0; c < channels; ++c)
        AacEncTransform(data[c].mdctOverlap, samples + element->channelIndex[c], stride, data[c].spectrum, &scale[c],
                        data[c].blockSwitching.windowSequence);
    int16_t S = 0;
    // Both channels are brought to the larger exponent, e.g. scales 3 and 5 shift channel 0 right
    // by 2, so mid/side sums and energies compare like with like.
    for (int c = 0; c < channels; ++c) S = std::max(S, scale[c]);
    for (int c = 0; c < channels; ++c) {
        if (scale[c] < S) {
            const int sh = std::min(S - scale[c], 31);
            for (int i = 0; i < kFrameLen; ++i) data[c].spectrum[i] >>= sh;
        }
        data[c].mdctScale = S;
    }
    const AacEncPsyConfig& lc = k->longCfg;
    const AacEncPsyConfig& sc = k->shortCfg;
    for (int c = 0; c < channels; ++c) {
        AacEncPsyData* d = &data[c];
        std::memset(&out->channel[c].tnsInfo, 0, sizeof out->channel[c].tnsInfo);
        const int seq = d->blockSwitching.windowSequence;
        // n depends on the common exponent and sets the threshold shifts in blockThresholds.
        const int n = 2 * (d->mdctScale + 1);
        if (seq != kShortWindows) {
            // Lines at and above the low-pass line are zeroed before energies are measured.
            for (int i = std::max<int>(lc.lowpassLine, 0); i < kFrameLen; ++i) d->spectrum[i] = 0;
            for (int b = 0; b < kMaxBands; ++b) d->bandEnergy[b] = 0;
            AacEncBandEnergy(d->spectrum, lc.bandOffsets, lc.activeBands, d->bandEnergy, &d->energySum[0]);
            tnsAnalyseWindow(&k->tnsData[c], lc.tnsConfig, k->tnsScratch, lc.bandOffsets, d->spectrum, 0, 0,
                             d->bandEnergy);
            // Channel 1's TNS is matched against channel 0's, which must already be analysed.
            if (c == 1) tnsMatchPair(&k->tnsData[1], &k->tnsData[0], lc.tnsConfig, 0, 0);
            tnsQuantiseAndFilter(&out->channel[c].tnsInfo, &k->tnsData[c], lc.bandCount, lc.tnsConfig,
                                 lc.lowpassLine, d->spectrum, 0, 0);
            blockThresholds(d, lc, 0, n, d->prevMdctScale);
            // A stop window clears the history before the cap, so it does not limit this frame; a
            // start window clears it afterwards, so it does not limit the next frame.
            if (seq == kStopWindow) resetPrev(d);
            AacLimitPreEcho(d->prevThreshold, lc.bandCount, lc.maxIncreaseFactor, lc.minRemainingFactor,
                            d->bandThreshold, d->mdctScale, d->prevMdctScale);
            d->prevMdctScale = d->mdctScale;
            if (seq == kStartWindow) resetPrev(d);
            tnsScaleThresholds(lc.tnsConfig.ratioPatchFirstBand, lc.tnsConfig.filterStartBand,
                               &k->tnsData[c].window[0], d->bandThreshold);
            spreadEnergies(d, lc, 0);
            d->maxBand = (int16_t)highestBand(d->spectrum, lc.bandOffsets, lc.bandCount);
            // Mid/side energies wait for channel 1, when both spectra have passed through TNS.
            if (c == 1) {
                for (int b = 0; b < kMaxBands; ++b) data[0].bandEnergyMs[b] = data[1].bandEnergyMs[b] = 0;
                AacEncBandEnergyMs(data[0].spectrum, data[1].spectrum, lc.bandOffsets, lc.activeBands,
                                   data[0].bandEnergyMs, &data[0].energySumMs[0], data[1].bandEnergyMs,
                                   &data[1].energySumMs[0]);
            }
        } else {
            for (int w = 0; w < 8; ++w) {
                int32_t* v = d->spectrum + 128 * w;
                // Window w's band values sit at kMaxBands + kMaxShortBands·w, after the long-block
                // area.
                const int slot = kMaxBands + kMaxShortBands * w;
                for (int i = std::max<int>(sc.lowpassLine, 0); i < 128; ++i) v[i] = 0;
                for (int b = 0; b < kMaxShortBands; ++b) d->bandEnergy[slot + b] = 0;
                AacEncBandEnergy(v, sc.bandOffsets, sc.activeBands, d->bandEnergy + slot, &d->energySum[w + 1]);
                tnsAnalyseWindow(&k->tnsData[c], sc.tnsConfig, k->tnsScratch, sc.bandOffsets, v, w, 2,
                                 d->bandEnergy + slot);
                if (c == 1) tnsMatchPair(&k->tnsData[1], &k->tnsData[0], sc.tnsConfig, w, 2);
                tnsQuantiseAndFilter(&out->channel[c].tnsInfo, &k->tnsData[c], sc.bandCount, sc.tnsConfig,
                                     sc.lowpassLine, d->spectrum, w, 2);
                blockThresholds(d, sc, slot, n, 0);
                AacLimitPreEcho(d->prevThreshold, sc.bandCount, sc.maxIncreaseFactor, sc.minRemainingFactor,
                                d->bandThreshold + slot, d->mdctScale, w == 0 ? d->prevMdctScale : d->mdctScale);
                tnsScaleThresholds(lc.tnsConfig.ratioPatchFirstBand, lc.tnsConfig.filterStartBand,
                                   &k->tnsData[c].window[1 + w], d->bandThreshold + slot);
                spreadEnergies(d, sc, slot);
            }
            d->prevMdctScale = d->mdctScale;
            if (c == 1) {
                for (int w = 0; w < 8; ++w) {
                    const int slot = kMaxBands + kMaxShortBands * w;
                    for (int b = 0; b < kMaxShortBands; ++b)
                        data[0].bandEnergyMs[slot + b] = data[1].bandEnergyMs[slot + b] = 0;
                    AacEncBandEnergyMs(data[0].spectrum + 128 * w, data[1].spectrum + 128 * w, sc.bandOffsets,
                                       sc.activeBands, data[0].bandEnergyMs + slot, &data[0].energySumMs[w + 1],
                                       data[1].bandEnergyMs + slot, &data[1].energySumMs[w + 1]);
                }
            }
        }
    }
    // 6. Grouping of short blocks.
    for (int c = 0; c < channels; ++c) {
        AacEncPsyData* d = &data[c];
        const AacEncBlockSwitching& bs = d->blockSwitching;
        if (bs.windowSequence != kShortWindows) continue;
        int16_t used = 0;
        // Mid/side energies are grouped only for a pair; maxBand becomes the band count used
        // across all windows.
        AacPsyGroupWindows(d->spectrum, k->tnsScratch, d->bandThreshold, d->bandEnergy,
                           channels == 2 ? d->bandEnergyMs : nullptr, d->spreadEnergy, sc.bandCount,
                           sc.bandOffsets, sc.minSnr, out->element.groupedOffsets[c], &used,
                           out->element.groupedMinSnr[c], bs.windowGroupCount, bs.windowGroupLength);
        d->maxBand = used;
    }
    // 7. Mid/side for a pair.
    out->element.msMode = 0;
    out->element.msPeWeight = 0;
    for (int b = 0; b < kMaxBands; ++b) out->element.msBandFlags[b] = 0;
    if (channels == 2) {
        // Both channels share the larger maxBand so the mid/side decision covers the same bands.
        const int16_t maxBand = std::max(data[0].maxBand, data[1].maxBand);
        data[0].maxBand = data[1].maxBand = maxBand;
        const bool isShort = data[0].blockSwitching.windowSequence == kShortWindows;
        // Short pairs use grouped bands and channel 0's grouped offsets; long pairs the long
        // table.
        const int bandCount = isShort ? data[0].blockSwitching.windowGroupCount * sc.bandCount : lc.bandCount;
        const int perGroup = isShort ? sc.bandCount : lc.bandCount;
        const int16_t* off = isShort ? out->element.groupedOffsets[0] : lc.bandOffsets;
        AacMidSideDecide(data[0].bandEnergy, data[1].bandEnergy, data[0].bandEnergyMs, data[1].bandEnergyMs,
                         data[0].spectrum, data[1].spectrum, data[0].bandThreshold, data[1].bandThreshold,
                         data[0].spreadEnergy, data[1].spreadEnergy, &out->element.msMode, out->element.msBandFlags,
                         bandCount, perGroup, maxBand, off, &out->element.msPeWeight);
    }
    // 8. Output assembly.
    for (int c = 0; c < channels; ++c) {
        AacEncPsyData* d = &data[c];
        const AacEncBlockSwitching& bs = d->blockSwitching;
        const int seq = bs.windowSequence;
        // Window shape is 1 for long and stop sequences and 0 otherwise.
        const int shape = (seq == kLongWindow || seq == kStopWindow) ? 1 : 0;
        if (seq != kShortWindows) {
            // A long block is passed as one group of one window, giving grouping bits of 0.
            const int16_t one[1] = {1};
            AacPsyFillOutput(d->spectrum, d->mdctScale, d->bandThreshold, d->bandEnergy, d->spreadEnergy,
                             d->energySum, d->energySumMs, seq, shape, lc.bandCount, lc.bandOffsets, d->maxBand,
                             lc.minSnr, 1, one, &out->channel[c]);
        } else {
            AacPsyFillOutput(d->spectrum, d->mdctScale, d->bandThreshold, d->bandEnergy, d->spreadEnergy,
                             d->energySum, d->energySumMs, seq, shape, bs.windowGroupCount * sc.bandCount,
                             out->element.groupedOffsets[c], d->maxBand, out->element.groupedMinSnr[c],
                             bs.windowGroupCount, bs.windowGroupLength, &out->channel[c]);
        }
    }
    return 0;
}

}  // namespace aacenc
