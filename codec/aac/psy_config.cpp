/*
 * Builds the psychoacoustic configuration for one block length from a sample-rate band table, and
 * supplies the per-frame helpers that regroup short windows, fill a channel's output, cap
 * pre-echo, pick mid/side per band and estimate perceptual entropy. setup walks the table into
 * band offsets, derives a Bark value per band, and from those fills thresholds in quiet, spreading
 * factors and minimum SNRs in one AacEncPsyConfig; the long and short entry points differ only in
 * block length and table. The per-frame routines work in place on caller-owned arrays. AacPeSetup
 * must run before AacPeCompute, which reads the log energies, line counts and bias that setup
 * copied in.
 */
#include "psy_config.h"

#include <algorithm>
#include <cstdio>

#include "aac_tables.h"
#include "common/fixpoint.h"

namespace aacenc {

namespace {

// One level per 100 Bark units, indexed 0..24 by quietThresholds, which clamps the index into that
// range.
const int16_t kQuietLevels[25] = {15, 10, 7, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 10, 20, 30};

// Checks only the first six table entries; nullptr here makes setup return 1.
const AacSfbTable* findTable(const AacSfbTable* tables, int32_t sampleRate) {
    for (int i = 0; i < 6; ++i)
        if (tables[i].sampleRate == sampleRate) return &tables[i];
    return nullptr;
}

int32_t arcTan1000(int32_t x) {  // 1000 * atan(x / 1000)
    // Below 1000 this is 1000x / (x²/3560 + 1000); above it, 1571 minus 1000x / (x²/1000 + 281),
    // so the result climbs toward 1571 as x grows.
    if (x < 1000) return divInt32Exact(1000 * x, divInt32Exact(x * x, 3560) + 1000);
    return 1571 - divInt32Exact(1000 * x, divInt32Exact(x * x, 1000) + 281);
}

// Adds half of 2^16 before the 16-bit shift so the result rounds to nearest, and saturates so
// large inputs cannot wrap.
int16_t roundQ15(int32_t x) { return (int16_t)(sat32((int64_t)x + 0x8000) >> 16); }

void quietThresholds(int n, const int16_t* off, const int16_t* bark, int32_t* out) {
    for (int i = 0; i < n; ++i) {
        // b1 and b2 estimate the band's lower and upper Bark edges as midpoints between
        // neighbouring band values; the first band's lower edge is half its value and the last
        // band's upper edge is its own value.
        int b1 = i == 0 ? bark[0] >> 1 : (int16_t)(bark[i] + bark[i - 1]) >> 1;
        int b2 = i == n - 1 ? bark[i] : (int16_t)(bark[i] + bark[i + 1]) >> 1;
        int i1 = std::min(b1 / 100, 24), i2 = std::min(b2 / 100, 24);
        if (i1 < 0) i1 = 0;
        if (i2 < 0) i2 = 0;
        // The lower of the two edge levels sets the whole band's level.
        int T = std::min(kQuietLevels[i1], kQuietLevels[i2]);
        // The per-line level from pow2Frac is multiplied by the band width in lines, so each entry
        // is a band total.
        out[i] = wrap32((int64_t)pow2Frac((T - 20) * 100 - 4816, 301) * (off[i + 1] - off[i]));
    }
}

// h and l are the upward and downward slopes used only for the spread-energy factors: short blocks
// use 15/20, long blocks above 22000 bps 20/30, otherwise 15/30.
void spreadingSlopes(int n, const int16_t* bark, AacEncPsyConfig* cfg, int32_t bitRate, int blockType) {
    int h, l;
    if (blockType == 2) {
        h = 15;
        l = 20;
    } else if (bitRate > 22000) {
        h = 20;
        l = 30;
    } else {
        h = 15;
        l = 30;
    }
    for (int i = 0; i < n; ++i) {
        // Zeroing first leaves the first band's high factors and the last band's low factors at 0,
        // since neither has a neighbour on that side.
        cfg->maskLowFactor[i] = cfg->maskHighFactor[i] = 0;
        cfg->maskLowFactorSpread[i] = cfg->maskHighFactorSpread[i] = 0;
    }
    for (int i = 1; i < n; ++i) {
        // d is the Bark distance between adjacent bands; high factors are stored on the upper band
        // of each pair and low factors on the lower one, all rounded to Q15.
        int32_t d = (int16_t)(bark[i] - bark[i - 1]);
        cfg->maskHighFactor[i] = roundQ15(pow2Frac(-15 * d, 301));
        cfg->maskLowFactor[i - 1] = roundQ15(pow2Frac(-30 * d, 301));
        cfg->maskHighFactorSpread[i] = roundQ15(pow2Frac(-h * d, 301));
        cfg->maskLowFactorSpread[i - 1] = roundQ15(pow2Frac(-l * d, 301));
    }
}

void bandMinSnr(int32_t bitRate, int32_t fs, int N, const int16_t* off, const int16_t* bark, int active,
                int16_t* out) {
    // With no active bands minSnr stays all zero, as setup cleared it.
    if (active <= 0) return;
    // Bits per block before scaling, e.g. 64000 bps at 48000 Hz with N = 1024 gives about 1365.
    int32_t p = scaleBy118(divInt32Exact(bitRate * N, fs));
    int32_t b0 = 0;
    const int32_t barkLast = bark[active - 1];
    for (int s = 0; s < active; ++s) {
        // b1 mirrors the previous edge b0 about the band's Bark value to estimate its upper edge,
        // so w is the band's Bark width and b1 becomes the next band's lower edge.
        int32_t b1 = sat16(2 * bark[s] - b0);
        int32_t w = sat16(b1 - b0);
        // Shares the block's bits over bands by Bark width relative to the last active band's Bark
        // value, divided by the band's line count; the product is formed in 64 bits, then
        // saturated.
        int64_t num = (int64_t)(24 * p) * (24 * w);
        int32_t den = barkLast * (off[s + 1] - off[s]);
        int32_t q = divInt32Exact(sat32(num), den);
        // The share is clamped to 1400..8400 before the exponential, and the reciprocal below is
        // clamped again before rounding to a 16-bit value.
        q = std::min(std::max(q, 1400), 8400);
        int32_t r = sat32((int64_t)pow2Frac(q - 16000, 1000) - 0xC000);
        int32_t m = divQ31(0x8000, r);
        m = std::min(std::max(m, 6442451), 1717986918);
        out[s] = (int16_t)sat16(((int64_t)m + 0x8000) >> 16);
        b0 = b1;
    }
}

int setup(int32_t bitRate, int32_t fs, int32_t bandwidth, AacEncPsyConfig* cfg, int N, const AacSfbTable* tables) {
    const AacSfbTable* t = findTable(tables, fs);
    if (t == nullptr) return 1;
    int sum = 0, k = 0;
    // Offsets start at 0 and accumulate table widths until the block is covered or the table runs
    // out.
    while (sum < N && k < t->bandCount) {
        cfg->bandOffsets[k] = (int16_t)sum;
        // An odd offset is only printed; setup continues.
        if (sum & 1) std::printf("%s line[%d] sfbOffset[%d]=0x%x eroor\n", "initSfbTable", 95, k, sum);
        sum += t->width[k];
        ++k;
    }
    cfg->bandCount = (int16_t)k;
    // The closing offset is forced to N, so the last band ends at the block end whatever the table
    // widths summed to.
    cfg->bandOffsets[k] = (int16_t)N;
    int16_t bark[kMaxLongBands];
    int32_t prev = 0;
    for (int i = 0; i < k; ++i) {
        int32_t next = AacBarkOfLine(N, cfg->bandOffsets[i + 1], fs);
        bark[i] = (int16_t)((int16_t)(prev + next) >> 1);
        prev = next;
    }
    quietThresholds(k, cfg->bandOffsets, bark, cfg->quietThreshold);
    // 1024-line blocks use the long slopes, any other length the short ones.
    spreadingSlopes(k, bark, cfg, bitRate, N == 1024 ? 0 : 2);
    cfg->maxIncreaseFactor = 2;
    cfg->minRemainingFactor = 328;
    cfg->ratio = 41;
    // The clip level for long blocks is 64 times the short one.
    cfg->clipEnergy = N == 1024 ? 2000000000 : 31250000;
    // Bandwidth as a line index: 16000 Hz at 48000 Hz with N = 1024 gives about 682.
    cfg->lowpassLine = (int16_t)divInt32Exact(2 * bandwidth * N, fs);
    int active = 0;
    // active counts bands up to the first whose upper edge reaches lowpassLine, or all k if none
    // does; a non-positive lowpassLine leaves 0.
    if (cfg->lowpassLine > 0) {
        active = k;
        for (int i = 1; i <= k; ++i) {
            if (cfg->bandOffsets[i] >= cfg->lowpassLine) {
                active = i;
                break;
            }
        }
    }
    cfg->activeBands = (int16_t)active;
    // Clears the whole array so bands beyond the active ones keep an SNR of 0.
    for (int i = 0; i < kMaxLongBands; ++i) cfg->minSnr[i] = 0;
    bandMinSnr(bitRate, fs, N, cfg->bandOffsets, bark, active, cfg->minSnr);
    return 0;
}

}  // namespace

int16_t AacBarkOfLine(int N, int line, int32_t fs) {
    // f is the line's frequency in Hz, line·fs/(2N).
    int32_t f = divInt32Exact(line * fs, 2 * N);
    if (line == 0) return 0;
    int32_t a1 = arcTan1000(divInt32Exact(4 * f, 30));
    int32_t a2 = arcTan1000(divInt32Exact(76 * f, 100));
    // Hundredths of a Bark: 1.33·a2 + 0.00035·a1², where a1 and a2 are thousandths of atan(f/7500)
    // and atan(0.00076·f).
    return (int16_t)divInt32Exact(26600 * a2 + 7 * a1 * a1, 20000);
}

// Long blocks use 1024 lines and the long table; the short entry uses 128 lines and the short
// table.
int AacPsyLongSetup(int32_t bitRate, int32_t fs, int32_t bandwidth, AacEncPsyConfig* cfg) {
    return setup(bitRate, fs, bandwidth, cfg, 1024, aacSfbOffsetsLong);
}

int AacPsyShortSetup(int32_t bitRate, int32_t fs, int32_t bandwidth, AacEncPsyConfig* cfg) {
    return setup(bitRate, fs, bandwidth, cfg, 128, aacSfbOffsetsShort);
}

void AacCopyInt32(int32_t* dst, int count, const int32_t* src) {
    for (int i = 0; i < count; ++i) dst[i] = src[i];
}

void AacPsyGroupWindows(int32_t* spectrum, int32_t* scratch, int32_t* thr, int32_t* en, int32_t* enMs,
                        int32_t* spread, int nb, const int16_t* off, const int16_t* minSnr, int16_t* gOff,
                        int16_t* bandsUsed, int16_t* gMinSnr, int groupCount, const int16_t* groupLengths) {
    // m becomes the highest band holding a nonzero line in any of the eight windows; later windows
    // only search above the current m. An all-zero spectrum still reports one band used.
    int m = 0;
    for (int w = 0; w < 8; ++w) {
        for (int b = nb - 1; b >= m; --b) {
            bool nonZero = false;
            for (int i = off[b]; i < off[b + 1] && !nonZero; ++i) nonZero = spectrum[128 * w + i] != 0;
            if (nonZero) {
                m = b;
                break;
            }
        }
    }
    *bandsUsed = (int16_t)(m + 1);
    // Group g's band b starts at 128·w0 + L·off[b], so a band's lines from all L windows sit
    // together; e.g. a 3-window group after a 2-window group, band offset 4, starts at 256 + 12 =
    // 268.
    int idx = 0, w0 = 0;
    for (int g = 0; g < groupCount; ++g) {
        const int L = groupLengths[g];
        for (int b = 0; b < nb; ++b) {
            gOff[idx] = (int16_t)(128 * w0 + L * off[b]);
            gMinSnr[idx] = minSnr[b];
            ++idx;
        }
        w0 += L;
    }
    // The terminator sits at groupCount·nb.
    gOff[idx] = 1024;
    // Per-window values stored from kMaxBands with a stride of 15 per window are summed over each
    // group's windows and packed from index 0 as g·nb + b; a null array, such as enMs for a single
    // channel, is skipped.
    int32_t* arrays[4] = {thr, en, enMs, spread};
    for (int32_t* a : arrays) {
        if (a == nullptr) continue;
        w0 = 0;
        for (int g = 0; g < groupCount; ++g) {
            for (int b = 0; b < nb; ++b) {
                int32_t s = 0;
                for (int w = w0; w < w0 + groupLengths[g]; ++w) s = wrap32((int64_t)s + a[kMaxBands + 15 * w + b]);
                a[g * nb + b] = s;
            }
            w0 += groupLengths[g];
        }
    }
    // Reorders lines to match the grouped offsets, band by band and window by window within each
    // group, through scratch because the move cannot be done in place.
    int k = 0;
    w0 = 0;
    for (int g = 0; g < groupCount; ++g) {
        for (int b = 0; b < nb; ++b)
            for (int w = w0; w < w0 + groupLengths[g]; ++w)
                for (int i = off[b]; i < off[b + 1]; ++i) scratch[k++] = spectrum[128 * w + i];
        w0 += groupLengths[g];
    }
    for (int i = 0; i < 1024; ++i) spectrum[i] = scratch[i];
}

void AacPsyFillOutput(int32_t* spectrum, int16_t mdctScale, int32_t* thr, int32_t* en, int32_t* spread,
                      const int32_t* energySum, const int32_t* energySumMs, int windowSequence, int windowShape,
                      int bandCount, const int16_t* bandOffsets, int maxBandPerGroup, const int16_t* minSnr,
                      int groupCount, const int16_t* groupLengths, AacEncPsyOutChannel* out) {
    out->bandCount = (int16_t)bandCount;
    // Bands per group is the total divided by the group count; a long block passes one group.
    out->bandsPerGroup = (int16_t)divInt16(bandCount, groupCount);
    out->maxBandPerGroup = (int16_t)maxBandPerGroup;
    out->windowSequence = (int16_t)windowSequence;
    out->windowShape = (int16_t)windowShape;
    out->mdctScale = mdctScale;
    // The output keeps pointers to the caller's arrays, so they must stay valid while it is used.
    out->spectrum = spectrum;
    out->bandThreshold = thr;
    out->bandEnergy = en;
    out->spreadEnergy = spread;
    for (int i = 0; i <= bandCount; ++i) out->bandOffsets[i] = bandOffsets[i];
    for (int i = 0; i < bandCount; ++i) out->minSnr[i] = minSnr[i];
    int bits = 0;
    // One bit per window, 0 where a group starts and 1 where a window continues one; the mask
    // drops the first window's bit. Groups {3,5} give 0,1,1,0,1,1,1,1, i.e. 0x6F.
    for (int g = 0; g < groupCount; ++g)
        for (int w = 0; w < groupLengths[g]; ++w) bits = (bits << 1) | (w == 0 ? 0 : 1);
    out->groupingBits = (int16_t)(bits & 0x7F);
    // Short blocks sum the eight per-window totals at indices 1..8 with saturation; otherwise
    // index 0 holds the block total.
    if (windowSequence == 2) {
        int32_t s = 0, sm = 0;
        for (int w = 1; w <= 8; ++w) {
            s = sat32((int64_t)s + energySum[w]);
            sm = sat32((int64_t)sm + energySumMs[w]);
        }
        out->energySum = s;
        out->energySumMs = sm;
    } else {
        out->energySum = energySum[0];
        out->energySumMs = energySumMs[0];
    }
}

void AacLimitPreEcho(int32_t* prev, int bandCount, int /*unusedFactor*/, int r, int32_t* thr, int scale,
                     int prevScale) {
    // s is twice the exponent change from the previous frame and sets the shift that aligns the
    // old threshold with the new one.
    const int s = (int16_t)(2 * (scale - prevScale));
    for (int b = 0; b < bandCount; ++b) {
        int32_t t = thr[b];
        // The floor is 2·t·r/65536 of the current threshold, about 1% of it for r = 328.
        int32_t floorV = sat32((int64_t)2 * (((int64_t)t * r) >> 16));
        if (s > 0) {
            // When the exponent grew, the previous threshold is shifted right by s − 1, which
            // aligns it and doubles it; the new value is capped there but not below the floor.
            int32_t limit = shr32Sat(prev[b], s - 1);
            // The uncapped threshold is stored for the next frame.
            prev[b] = t;
            thr[b] = std::max(std::min(t, limit), floorV);
        } else {
            int32_t limit = shl32Sat(prev[b], 1);
            prev[b] = t;
            int32_t v = t;
            // When the exponent stayed or fell, the comparison is made at the previous frame's
            // scale against twice its threshold, and a value above that is replaced by the limit
            // shifted back.
            if (shr32Sat(v, -s) > limit) v = shl32Sat(limit, -s);
            thr[b] = std::max(v, floorV);
        }
    }
}

int16_t AacMsAngle(int32_t x) {
    // The input is clamped to ±10000 and y approximates 100·atan(|x|/100); e.g. x = 100 gives y =
    // 79 and a result of 147.
    x = std::min(std::max(x, -10000), 10000);
    int32_t ax = x < 0 ? -x : x, y;
    if (ax <= 99)
        y = (100 * ax) / ((ax * ax) / 356 + 100);
    else
        y = 157 - (100 * ax) / ((ax * ax) / 100 + 28);
    return (int16_t)(x >= 0 ? 125 + (28 * y) / 100 : 125 - (28 * y) / 100);
}

void AacMidSideDecide(int32_t* enL, int32_t* enR, const int32_t* enM, const int32_t* enS, int32_t* specL,
                      int32_t* specR, int32_t* thrL, int32_t* thrR, int32_t* spreadL, int32_t* spreadR,
                      int16_t* msMode, int16_t* flags, int bandCount, int bandsPerGroup, int bandsUsed,
                      const int16_t* off, int16_t* msPeWeight) {
    int64_t S = 0;
    int n = 0, on = 0;
    *msMode = 0;
    for (int g = 0; g < bandCount; g += bandsPerGroup) {
        for (int b = 0; b < bandsUsed; ++b) {
            const int i = g + b;
            // t, the lower of the two thresholds, serves both mid and side.
            int32_t tL = thrL[i], tR = thrR[i], t = std::min(tL, tR);
            // Each channel adds threshold / max(threshold, energy + 1), so a band at or below its
            // threshold scores near one; hi32 combines the two channels' ratios.
            int32_t pLR = hi32(divQ31(tL, sat32((int64_t)std::max(tL, enL[i]) + 1)),
                               divQ31(tR, sat32((int64_t)std::max(tR, enR[i]) + 1)));
            int32_t pMS = hi32(divQ31(t, sat32((int64_t)std::max(t, enM[i]) + 1)),
                               divQ31(t, sat32((int64_t)std::max(t, enS[i]) + 1)));
            // S sums 2·pLR / (pMS/128) per band and n counts bands, for the average taken after
            // each group.
            S += divInt32Exact(sat32((int64_t)2 * pLR + 1), (pMS >> 7) + 1);
            ++n;
            // A band switches to mid/side only when its mid/side score is strictly higher.
            if ((int64_t)pMS - pLR > 0) {
                flags[i] = 1;
                ++on;
                for (int k = off[i]; k < off[i + 1]; ++k) {
                    // Halving each side first keeps sum and difference in int32 range, giving
                    // (L+R)/2 and (L−R)/2.
                    int32_t L = specL[k] >> 1, R = specR[k] >> 1;
                    specL[k] = L + R;
                    specR[k] = L - R;
                }
                // Switched bands take the lower threshold for both channels, the mid and side
                // energies, and half the lower spread energy.
                thrL[i] = thrR[i] = t;
                enL[i] = enM[i];
                enR[i] = enS[i];
                int32_t sp = std::min(spreadL[i], spreadR[i]) >> 1;
                spreadL[i] = spreadR[i] = sp;
            } else {
                flags[i] = 0;
            }
        }
        *msMode = on == 0 ? 0 : (on == n ? 2 : 1);
        // The average ratio is scaled by 37/256, shifted down by 241 and clamped before AacMsAngle
        // maps it to the weight.
        int64_t x = (37 * S) / (256 * (int64_t)std::max(n, 1)) - 241;
        *msPeWeight = AacMsAngle((int32_t)std::min<int64_t>(std::max<int64_t>(x, -10000), 10000));
    }
}

void AacPeSetup(AacEncPeData* pe, const AacEncPsyOutChannel* out, const int16_t (*logBandEnergy)[kMaxBands],
                int16_t (*relevantLines)[kMaxBands], int channels, int16_t peBias) {
    for (int c = 0; c < channels; ++c) {
        const AacEncPsyOutChannel& o = out[c];
        for (int g = 0; g < o.bandCount; g += o.bandsPerGroup) {
            // Only bands below maxBandPerGroup in each group are copied.
            for (int b = 0; b < o.maxBandPerGroup; ++b) {
                pe->channel[c].bandLogEnergy[g + b] = logBandEnergy[c][g + b];
                pe->channel[c].bandLines4[g + b] = relevantLines[c][g + b];
                // The caller's line count is quartered in place while bandLines4 keeps the
                // undivided value.
                relevantLines[c][g + b] = (int16_t)(relevantLines[c][g + b] >> 2);
            }
        }
    }
    pe->peBias = peBias;
}

void AacPeCompute(AacEncPeData* pe, const AacEncPsyOutChannel* out, int channels) {
    // The total starts from the bias that AacPeSetup stored.
    pe->pe = pe->peBias;
    pe->constPart = 0;
    pe->activeLines = 0;
    for (int c = 0; c < channels; ++c) {
        const AacEncPsyOutChannel& o = out[c];
        AacEncPeChannel& p = pe->channel[c];
        int16_t cp = 0, cc = 0, ca = 0;
        for (int g = 0; g < o.bandCount; g += o.bandsPerGroup) {
            for (int b = 0; b < o.maxBandPerGroup; ++b) {
                const int i = g + b;
                // A band at or below its threshold contributes nothing.
                if (o.bandEnergy[i] > o.bandThreshold[i]) {
                    int32_t E = p.bandLogEnergy[i];
                    // ld is the band's log energy less the log of its threshold, wrapped to 16
                    // bits.
                    int32_t ld = wrap16(E - log4Int(o.bandThreshold[i]));
                    int32_t L4 = p.bandLines4[i];
                    if (ld > 11) {
                        // Above 11 the entropy is L4·ld/16 rounded, the constant part L4·E/16, and
                        // active lines L4/4.
                        p.bandPe[i] = wrap16((uint32_t)wrap32((int64_t)L4 * ld * 4096 + 32768) >> 16);
                        p.bandConstPart[i] = wrap16(wrap32((int64_t)L4 * E * 131072) >> 21);
                        p.bandActiveLines[i] = (int16_t)(L4 >> 2);
                    } else {
                        p.bandPe[i] = wrap16(wrap32((int64_t)mulW(wrap32(18336 * ld + 173280), L4) * 8192 + 32768) >> 16);
                        p.bandConstPart[i] =
                            wrap16(wrap32((int64_t)mulW(wrap32((int64_t)18336 * E + 173280), L4) * 8192 + 32768) >> 16);
                        // Otherwise the active lines use about 0.56 of the count: L4 = 64 gives 37
                        // before the shift and 9 after, versus 16 above.
                        p.bandActiveLines[i] = (int16_t)(((36672 * L4 + 131072) >> 16) >> 2);
                    }
                } else {
                    p.bandPe[i] = p.bandConstPart[i] = p.bandActiveLines[i] = 0;
                }
                // Channel sums wrap at 16 bits and are added to the element totals below.
                cp = wrap16(cp + p.bandPe[i]);
                cc = wrap16(cc + p.bandConstPart[i]);
                ca = wrap16(ca + p.bandActiveLines[i]);
            }
        }
        p.pe = cp;
        p.constPart = cc;
        p.activeLines = ca;
        pe->pe = wrap16(pe->pe + cp);
        pe->constPart = wrap16(pe->constPart + cc);
        pe->activeLines = wrap16(pe->activeLines + ca);
    }
}

}  // namespace aacenc
