/*
 * Fits an element's perceptual entropy (PE) to the bits the reservoir allows by raising band
 * thresholds. AacEncAdjThrInit fills the element's PE window, bias, hole start bands and
 * correction state, and the two reservoir curves. Once per frame, AacEncAdjustThresholds computes
 * the PE with unchanged thresholds, derives a bit factor from the curves, moves the PE window and
 * sets a desired PE. If the frame is over that PE, it raises thresholds through reduce, then
 * either AacEncCorrectThresholds or minimum-SNR relief and holes, and finally writes per-channel
 * bit shares. The hole array links these steps: 1 marks an adjustable band, 2 a band held at its
 * minimum-SNR bound, and 0 a band that is excluded or already made a hole.
 */
#include "adj_thr.h"

#include <algorithm>
#include <cstring>

#include "common/fixpoint.h"
#include "psy_config.h"

namespace aacenc {

namespace {

// Adds 32768 before keeping the upper 16 bits, so the value rounds instead of truncating: 0x18000
// gives 2, not 1.
inline int32_t rnd16(int32_t x) { return sat32((int64_t)x + 32768) >> 16; }

// Calls fn(channel, band) for every band below maxBandPerGroup of each group.
template <typename F>
void forBands(const AacEncPsyOutChannel* p, int channels, F fn) {
    // With bandCount 16, bandsPerGroup 8 and maxBandPerGroup 5, this visits bands 0 to 4 and 8 to
    // 12; the bands above maxBandPerGroup in each group are never passed to fn.
    for (int c = 0; c < channels; ++c)
        for (int g = 0; g < p[c].bandCount; g += p[c].bandsPerGroup)
            for (int b = 0; b < p[c].maxBandPerGroup; ++b) fn(c, g + b);
}

// Applies the common offset v to each band's stored fourth root and turns the result back into a
// threshold by applying hi32(t, t) and a one-bit shift twice. It always starts from root, so v is
// the total offset, not an increment on the last call.
void reduce(AacEncPsyOutChannel* p, int channels, const int32_t (*root)[kMaxBands], int16_t (*hole)[kMaxBands],
            int32_t v) {
    forBands(p, channels, [&](int c, int i) {
        // A band whose energy is already at or below its threshold needs no coverage and keeps its
        // threshold.
        if (p[c].bandEnergy[i] <= p[c].bandThreshold[i]) return;
        int32_t t = wrap32((int64_t)root[c][i] + v);
        t = shlPlain(hi32(t, t), 1);
        t = shlPlain(hi32(t, t), 1);
        int32_t m = dbl(mulW(p[c].bandEnergy[i], p[c].minSnr[i]));
        // Once the raised threshold passes the minimum-SNR bound m, the band is set to 2 and held
        // at max(m, old threshold). Later passes skip it when summing (hole > 1), and
        // AacEncCorrectThresholds leaves it alone when deltaPe <= 0.
        if (t > m && hole[c][i] != 0) {
            hole[c][i] = 2;
            t = std::max(m, p[c].bandThreshold[i]);
        }
        p[c].bandThreshold[i] = t;
    });
}

// Used only to keep peCorrection within 85..115.
int32_t clampI(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// meanPe is truncated to int16 and the window is set to 80% and 120% of it. For example, meanPe
// 1000 gives peLow 800 and peHigh 1200.
void AacEncAdjThrInit(AacEncAdjThrState* st, int32_t meanPe, int32_t r) {
    st->longCurve = {20, 95, -5, 30, 20, 95, -10, 40};
    st->shortCurve = {20, 75, 0, 20, 20, 75, -5, 50};
    AacEncAdjThrElement& e = st->element;
    int32_t M = (int16_t)meanPe;
    e.peLow = (int16_t)divInt32(80 * M, 100);
    e.peHigh = (int16_t)divInt32(120 * M, 100);
    // peBias is 0 only at exactly 32000. Otherwise it is 100 - 100*r/32000, but never below 50.
    // For example, 8000 gives 75, while 16000 and 48000 both give 50.
    if (r == 32000) {
        e.peBias = 0;
    } else {
        int32_t d = divInt32(100 * r, 32000);
        int32_t b = sat16(100 - d);
        e.peBias = (int16_t)(b > 49 ? b : 50);
    }
    // Any rate above 20000 turns on the minimum-SNR tuning pass and moves the first band that may
    // become a hole to 15 for long blocks and 3 for short ones; lower rates allow holes from band
    // 0.
    const bool tune = r == 32000 || r > 20000;
    e.minSnrTuning = tune ? 1 : 0;
    e.holeStartBandLong = tune ? 15 : 0;
    e.holeStartBandShort = tune ? 3 : 0;
    e.minSnrStartRatio = 214748365;
    // With prevDynBits at 0, the correction test in AacEncAdjustThresholds fails, so peCorrection
    // stays 100 until a positive value is stored there.
    e.prevGrantedPe = 0;
    e.prevDynBits = 0;
    e.peCorrection = 100;
}

// Spreads deltaPe over the visited bands with weights n/r, where n is the band's active lines and
// r its reduced fourth root (root + v). The first pass collects every weight into norm, starting
// from 1, and the second scales each threshold by pow2Frac of its share. The two passes cannot
// merge, because each share needs the final norm.
void AacEncCorrectThresholds(AacEncPsyOutChannel* p, int16_t (*hole)[kMaxBands], AacEncPeData* pe,
                             const int32_t (*root)[kMaxBands], int32_t v, int channels, int32_t deltaPe) {
    int32_t delta[kMaxChannels][kMaxBands] = {};
    int32_t norm = 1;
    forBands(p, channels, [&](int c, int i) {
        int32_t r = sat32((int64_t)root[c][i] + v);
        const int32_t n = pe->channel[c].bandActiveLines[i];
        // Bands at their minimum-SNR bound get no share when the PE may not grow. A non-positive
        // root is also skipped, so the divisor of kMax32 stays positive.
        if ((hole[c][i] == 2 && deltaPe <= 0) || r <= 0) {
            delta[c][i] = 0;
            return;
        }
        int32_t f = divInt32(kMax32, r);
        norm = sat32((int64_t)norm + (int64_t)f * n);
        delta[c][i] = wrap32((int64_t)deltaPe * f * n);
    });
    forBands(p, channels, [&](int c, int i) {
        const int32_t n = pe->channel[c].bandActiveLines[i];
        // A band with no active lines keeps its threshold.
        if (n <= 0) return;
        const int32_t thr = p[c].bandThreshold[i];
        const int32_t nn = sat32((int64_t)n * norm);
        int32_t t;
        // A negative share divides the threshold by x, giving kMax32 when the threshold is not
        // below x. Otherwise the threshold is multiplied by the rounded x. kMin32 is replaced by
        // kMax32 because its negation does not fit in int32_t.
        if (delta[c][i] < 0) {
            int32_t x = pow2Frac(delta[c][i], nn);
            t = thr < x ? divQ31(thr, x) : kMax32;
        } else {
            int32_t x = pow2Frac(delta[c][i] == kMin32 ? kMax32 : -delta[c][i], nn);
            t = dbl(mulW(thr, rnd16(x)));
        }
        int32_t m = dbl(mulW(p[c].bandEnergy[i], p[c].minSnr[i]));
        // Only bands still at 1 can be newly capped at the minimum-SNR bound here; a band already
        // at 2 keeps the raw result t.
        if (m < t && hole[c][i] == 1) {
            hole[c][i] = 2;
            t = std::max(m, thr);
        }
        p[c].bandThreshold[i] = t;
    });
}

// Runs once per frame per element. el carries the PE window and correction between frames. share
// receives per-mille bit shares, one per channel, and qcOut->pe receives the unreduced PE.
void AacEncAdjustThresholds(AacEncAdjThrState* st, AacEncAdjThrElement* el, AacEncPsyOutChannel* p,
                            const AacEncPsyOutElement* pe_el, int16_t* share, const int16_t (*logEn)[kMaxBands],
                            int16_t (*relLines)[kMaxBands], int channels, AacEncQcOutElement* qcOut,
                            int32_t averageBits, int32_t bitResLevel, int32_t maxBits, int32_t maxBitFactor,
                            int32_t sideBits) {
    AacEncPeData pe;
    std::memset(&pe, 0, sizeof pe);
    // 1. PE with the unchanged thresholds.
    AacPeSetup(&pe, p, logEn, relLines, channels, el->peBias);
    AacPeCompute(&pe, p, channels);
    // Kept for the bit factor, the fit test, the later PE estimates and qcOut->pe.
    const int32_t noRedPe = pe.pe;
    // 2. Block kind.
    int kind = channels == 2 ? ((p[0].windowSequence == 2 || p[1].windowSequence == 2) ? 2 : 0)
                             : p[0].windowSequence;
    // A stereo element uses the short curve if either channel has sequence 2; a mono element uses
    // its own sequence.
    const AacEncBitResCurve& cv = kind == 2 ? st->shortCurve : st->longCurve;
    // 3. Bit factor.
    const int32_t P = wrap16(noRedPe + 5 * sideBits);
    // fill is the reservoir level as a percentage of maxBits: bitResLevel 3000 with maxBits 6000
    // gives 50.
    const int32_t fill = divInt32(100 * bitResLevel, maxBits);
    // x is P clamped into [peLow, peHigh].
    const int32_t x = std::min<int32_t>(el->peHigh, std::max<int32_t>(P, el->peLow));
    // save falls linearly from saveMax to saveMin as fill goes from saveFillLow to saveFillHigh,
    // while spend rises from spendMin to spendMax; a fill halfway between the two points gives the
    // mean of the ends.
    const int32_t save =
        cv.saveMax - divInt32((cv.saveMax - cv.saveMin) *
                                  (std::min<int32_t>(cv.saveFillHigh, std::max<int32_t>(cv.saveFillLow, fill)) -
                                   cv.saveFillLow),
                              cv.saveFillHigh - cv.saveFillLow);
    const int32_t spend =
        cv.spendMin + divInt32((cv.spendMax - cv.spendMin) *
                                   (std::min<int32_t>(cv.spendFillHigh, std::max<int32_t>(cv.spendFillLow, fill)) -
                                    cv.spendFillLow),
                               cv.spendFillHigh - cv.spendFillLow);
    // factor runs from 100 - save at peLow to 100 + spend at peHigh. With save 10 and spend 20,
    // that is 90 at peLow, 105 at the midpoint and 120 at peHigh.
    int32_t factor = (100 - save) + divInt32((save + spend) * (x - el->peLow), el->peHigh - el->peLow);
    // factor is also capped by 70 plus the reservoir level as a percentage of averageBits: 600 of
    // 2000 caps it at 100.
    factor = std::min(factor, 70 + divInt32(100 * bitResLevel, averageBits));
    // 4. PE range update.
    {
        // The window must stay at least P/6 wide.
        const int32_t minDiff = divInt32(P, 6);
        int32_t d;
        // With peLow 800 and peHigh 1200: P 1300 moves them to 830 and 1300. P 700 lowers them by
        // 14 and 7 to 786 and 1193. A P of 1000 inside the window moves them to 860 and 1186.
        if ((d = P - el->peHigh) > 0) {
            el->peLow = wrap16(el->peLow + divInt32Exact(30 * d, 100));
            el->peHigh = wrap16(el->peHigh + divInt32Exact(100 * d, 100));
        } else if ((d = el->peLow - P) > 0) {
            el->peLow = wrap16(el->peLow - divInt32Exact(14 * d, 100));
            el->peHigh = wrap16(el->peHigh - divInt32Exact(7 * d, 100));
        } else {
            el->peLow = wrap16(el->peLow + divInt32Exact(30 * sat16(P - el->peLow), 100));
            el->peHigh = wrap16(el->peHigh - divInt32Exact(7 * sat16(el->peHigh - P), 100));
        }
        // A window narrower than minDiff is rebuilt around P with width minDiff, split in
        // proportion to P's distances from the old edges, and peLow is kept at or above 0.
        if (minDiff > sat16(el->peHigh - el->peLow)) {
            int32_t dn = std::max(0, sat16(P - el->peLow)), up = std::max(0, sat16(el->peHigh - P));
            int32_t s = sat16(dn + up);
            el->peHigh = (int16_t)sat16(P + divInt32Exact(up * minDiff, s));
            el->peLow = (int16_t)std::max(0, sat16(P - divInt32Exact(dn * minDiff, s)));
        }
    }
    // 5. Granted PE.
    const int32_t avg118 = scaleBy118(averageBits);
    // grantedPe is min(factor, maxBitFactor) percent of the scaled average bits: factor 105 on
    // 2000 gives 2100.
    const int32_t grantedPe = divInt32Exact(std::min(factor, maxBitFactor) * avg118, 100);
    // 6. Correction by how far past estimates missed.
    {
        // The correction adapts only when last frame's granted PE L lies between 0.65 and 1.2
        // times its scaled dynamic bits B, and this frame's min(granted, unreduced) lies between
        // 70% and 150% of L. Otherwise it resets to 100.
        const int32_t a = std::min(grantedPe, noRedPe), L = el->prevGrantedPe, B = scaleBy118(el->prevDynBits);
        if (el->prevDynBits > 0 && 100 * a < 150 * L && 100 * a > 70 * L && 120 * B > 100 * L &&
            65 * B < 100 * L) {
            // The ratio f = 100L/B is pulled 10% toward 100 and clamped, to 85..100 below and to
            // 100..115 above. For example, L 900 and B 1000 give f 90, then 99.
            int32_t f = divInt32(100 * L, B);
            if (f < 100)
                f = std::max(std::min(divInt32(110 * f, 100), 100), 85);
            else
                f = std::min(std::max(divInt32(90 * f, 100), 100), 115);
            int32_t pc = el->peCorrection;
            // If f and the stored correction are on opposite sides of 100, the correction restarts
            // at 100 before blending.
            if ((f > 100 && pc < 100) || (f < 100 && pc > 100)) pc = 100;
            // A target further from 100 than pc on the same side is approached more slowly (15% of
            // the way) than one nearer 100 (30%). For example, pc 95 and f 90 give about 94.
            if ((pc < 100 && f < pc) || (pc > 100 && f > pc))
                pc = divInt32(85 * pc + 15 * f, 100);
            else
                pc = divInt32(70 * pc + 30 * f, 100);
            el->peCorrection = (int16_t)clampI(pc, 85, 115);
        } else {
            el->peCorrection = 100;
        }
    }
    const int32_t desiredPe = divInt32Exact(grantedPe * el->peCorrection, 100);
    // 7. Adapt the thresholds when the PE does not fit.
    if (noRedPe > desiredPe && noRedPe > el->peBias) {
        // Zero-initialised, so bands forBands never visits keep root 0 and hole 0.
        int32_t root[kMaxChannels][kMaxBands] = {};
        int16_t hole[kMaxChannels][kMaxBands] = {};
        // 8.
        forBands(p, channels, [&](int c, int i) { root[c][i] = rootFour(p[c].bandThreshold[i]); });
        // 9. Minimum-SNR adaptation.
        int32_t la = 0, limit = 0;
        // Per channel, la is the log of the mean band energy and limit is minSnrStartRatio times
        // that mean. Only bands below limit get a new minimum SNR, from red = max(110 - 9r/4, 20)
        // where r = la - the band's log energy: r 20 gives red 65. The result is capped at 26214.
        for (int c = 0; c < channels; ++c) {
            int32_t E = 0, n = 0;
            forBands(p + c, 1, [&](int, int i) {
                E = sat32((int64_t)E + p[c].bandEnergy[i]);
                ++n;
            });
            // A channel with no visited bands skips the mean, avoiding a division by a zero count.
            if (n > 0) {
                int32_t avg = shlPlain(hi32(E, divQ31(1, n)), 1);
                la = log4Int(avg);
                limit = shlPlain(hi32(el->minSnrStartRatio, avg), 1);
            }
            forBands(p + c, 1, [&](int, int i) {
                if (p[c].bandEnergy[i] >= limit) return;
                int32_t r = sat16(la - pe.channel[c].bandLogEnergy[i]);
                int32_t r3 = sat16(r + shl16Sat(r, 1));
                int32_t r9 = sat16(r3 + shl16Sat(r3, 1));
                int32_t red = std::max(sat16(110 - (r9 >> 2)), 20);
                int32_t l = log4Int(p[c].minSnr[i] * 65536);
                p[c].minSnr[i] = (int16_t)std::min(rnd16(pow2Div320(sat32((int64_t)red * l))), 26214);
            });
        }
        // 10. Hole preparation.
        for (int c = 0; c < channels; ++c) {
            // Spread energy is halved for long blocks and cut to 5/8 for short ones, so 800
            // becomes 400 or 500. This eases the spreadEnergy > bandEnergy test that blocks holes.
            const bool isShort = p[c].windowSequence == 2;
            forBands(p + c, 1, [&](int, int i) {
                int32_t s = p[c].spreadEnergy[i];
                p[c].spreadEnergy[i] = isShort ? sat32((int64_t)(s >> 1) + (s >> 3)) : s >> 1;
            });
        }
        // Compares each band with the mean of its in-group neighbours. A peak (mean < energy) has
        // its minimum SNR lowered toward a value derived from the ratio mean/energy, kept at or
        // above lim. A deep valley (energy < mean/2) gets a value from the product of the mean and
        // the old SNR.
        if (el->minSnrTuning) {
            for (int c = 0; c < channels; ++c) {
                const int32_t lim = p[c].windowSequence == 2 ? 16384 : 10355;
                for (int g = 0; g < p[c].bandCount; g += p[c].bandsPerGroup) {
                    const int last = p[c].maxBandPerGroup - 1;
                    for (int b = 0; b <= last; ++b) {
                        const int i = g + b;
                        const int32_t e = p[c].bandEnergy[i];
                        // A group edge uses the band's own energy for the missing neighbour; a
                        // group of one band gets m = e, so neither branch fires.
                        const int32_t eL = b == 0 ? e : p[c].bandEnergy[i - 1];
                        const int32_t eR = b == last ? e : p[c].bandEnergy[i + 1];
                        const int32_t m = (int32_t)(((int64_t)eL + eR) >> 1);
                        int32_t snr = p[c].minSnr[i];
                        if (0 < m && m < e) {
                            snr = std::min(snr, std::max(rnd16(divQ31(shlPlain(mulW(m, 26214), 1), e)), lim));
                        } else if (0 < e && e < (m >> 1)) {
                            int32_t ms = mulW(m, snr);
                            int32_t q = ms < e ? std::min(rnd16(divQ31(ms, e)), 26214) >> 2 : 6553;
                            snr = wrap16(4 * std::min(q, mulW(2 * snr, 25887)));
                        }
                        p[c].minSnr[i] = (int16_t)snr;
                    }
                }
            }
        }
        // For each mid/side band, both channels share a limit t from the larger energy and channel
        // 0's minimum SNR. A channel whose energy is at or below t gets 32767, which bars it from
        // becoming a hole. Otherwise it gets at least t/energy, capped at 26214.
        if (channels == 2) {
            for (int b = 0; b < p[0].bandCount; ++b) {
                if (!pe_el->msBandFlags[b]) continue;
                const int32_t e0 = p[0].bandEnergy[b], e1 = p[1].bandEnergy[b];
                const int32_t t = mulW(std::max(e0, e1), p[0].minSnr[b]) >> 1;
                for (int c = 0; c < 2; ++c) {
                    const int32_t en = p[c].bandEnergy[b];
                    p[c].minSnr[b] = en <= t ? 32767
                                             : (int16_t)std::min(std::max<int32_t>(p[c].minSnr[b],
                                                                                     rnd16(divQ31(t, en))),
                                                                 26214);
                }
                // These run in order: the second test reads p[1].spreadEnergy after the first line
                // may have rewritten it.
                if (p[0].spreadEnergy[b] < e0) p[1].spreadEnergy[b] = shlPlain(mulW(e1, 29491), 1);
                if (p[1].spreadEnergy[b] < e1) p[0].spreadEnergy[b] = shlPlain(mulW(e0, 29491), 1);
            }
        }
        // A visited band becomes a hole candidate only if its spread energy does not exceed its
        // energy, its energy is above its threshold, and its minimum SNR is not 32767. Bands above
        // maxBandPerGroup in each group are cleared.
        for (int c = 0; c < channels; ++c) {
            for (int g = 0; g < p[c].bandCount; g += p[c].bandsPerGroup) {
                for (int b = 0; b < p[c].bandsPerGroup; ++b) {
                    const int i = g + b;
                    if (b >= p[c].maxBandPerGroup) {
                        hole[c][i] = 0;
                        continue;
                    }
                    hole[c][i] = (p[c].spreadEnergy[i] > p[c].bandEnergy[i] ||
                                  p[c].bandEnergy[i] <= p[c].bandThreshold[i] || p[c].minSnr[i] == 32767)
                                     ? 0
                                     : 1;
                }
            }
        }
        // 12. First estimate with one common reduction.
        const int32_t K = pe.constPart, N4 = shl16Sat(pe.activeLines, 2);
        // The common offset is pow2Frac of (constPart - PE) over four times the active lines,
        // taken at the desired PE minus the same at the unreduced PE.
        int32_t v = sat32((int64_t)pow2Frac(sat16(K - desiredPe), N4) - pow2Frac(sat16(K - noRedPe), N4));
        reduce(p, channels, root, hole, v);
        AacPeCompute(&pe, p, channels);
        int32_t redPe = pe.pe;
        // 13. Up to two further passes over the bands without protection.
        for (int pass = 0; pass < 2; ++pass) {
            // Sums PE, constant part and lines over the bands still adjustable (hole at most 1). d
            // is the PE those bands may still carry, after taking off what the capped bands
            // already hold, and is never negative. v is then refined from these sums.
            int32_t sp = 0, sc = 0, sn = 0;
            forBands(p, channels, [&](int c, int i) {
                if (hole[c][i] > 1) return;
                sp = wrap16(sp + pe.channel[c].bandPe[i]);
                sc = wrap16(sc + pe.channel[c].bandConstPart[i]);
                sn = wrap16(sn + pe.channel[c].bandActiveLines[i]);
            });
            const int32_t d = std::max(0, sat16(desiredPe - sat16(redPe - sp)));
            // With no adjustable lines left, thresholds stay as they are and only the PE is
            // recomputed.
            if (sn > 0) {
                const int32_t n4 = shl16Sat(sn, 2);
                v = sat32((int64_t)sat32((int64_t)v + pow2Frac(sat16(sc - d), n4)) - pow2Frac(sat16(sc - sp), n4));
                reduce(p, channels, root, hole, v);
            }
            AacPeCompute(&pe, p, channels);
            redPe = pe.pe;
            // Stops once the PE is within 5% of the target: a desired PE of 2000 stops for any
            // redPe from 1900 to 2100.
            if (!(20 * abs16Sat(sat16(redPe - desiredPe)) > desiredPe)) break;
        }
        // Results under 115% of the desired PE get the fine per-band correction; anything higher
        // falls to the coarser relief below.
        if (100 * redPe < 115 * desiredPe) {
            // 14. Per-band correction towards the desired PE.
            AacEncCorrectThresholds(p, hole, &pe, root, v, channels, desiredPe - redPe);
        } else {
            // 15. Minimum-SNR relief, then holes.
            const int32_t target = divInt32(105 * desiredPe, 100);
            // Works from the highest band index down, across every group and channel using channel
            // 0's grouping. Each candidate band with minimum SNR below 26214 is set to 26214 and
            // its PE is replaced by an estimate of 3/8 of bandLines4: 80 gives 30. It stops once
            // the PE reaches 105% of the desired PE.
            for (int k = p[0].maxBandPerGroup; pe.pe > target && k > 0;) {
                --k;
                for (int b = k; b < p[0].bandCount; b += p[0].bandsPerGroup) {
                    for (int c = 0; c < channels; ++c) {
                        if (hole[c][b] == 0 || p[c].minSnr[b] > 26213) continue;
                        p[c].minSnr[b] = 26214;
                        p[c].bandThreshold[b] = shlPlain(mulW(p[c].bandEnergy[b], 26214), 1);
                        const int32_t L4 = pe.channel[c].bandLines4[b];
                        const int32_t d = ((L4 + (L4 >> 1)) >> 2) - pe.channel[c].bandPe[b];
                        pe.pe = wrap16(pe.pe + d);
                        pe.channel[c].pe = wrap16(pe.channel[c].pe + d);
                    }
                    if (pe.pe <= target) break;
                }
            }
            // a is a running PE estimate: each band made a hole below subtracts its PE.
            int32_t a = pe.pe;
            bool done = false;
            // Mid/side holes are tried only when both channels use the same window sequence. The
            // weaker channel of a flagged band is dropped if its energy is small against the other
            // channel's energy scaled by that channel's minimum SNR. A threshold of twice the
            // energy leaves the band below threshold.
            if (channels == 2 && p[0].windowSequence == p[1].windowSequence) {
                for (int b = 0; b < p[0].bandCount && !done; ++b) {
                    if (!pe_el->msBandFlags[b]) continue;
                    const int32_t e0 = p[0].bandEnergy[b], e1 = p[1].bandEnergy[b];
                    if (hole[1][b] != 0 && shlPlain(mulW(e0, (13107 * p[0].minSnr[b]) >> 15), 1) > e1) {
                        hole[1][b] = 0;
                        p[1].bandThreshold[b] = shl32Sat(e1, 1);
                        a = sat16(a - pe.channel[1].bandPe[b]);
                    } else if (hole[0][b] != 0 && e0 < shlPlain(mulW(e1, (13107 * p[1].minSnr[b]) >> 15), 1)) {
                        hole[0][b] = 0;
                        p[0].bandThreshold[b] = shl32Sat(e0, 1);
                        a = sat16(a - pe.channel[0].bandPe[b]);
                    }
                    if (a < target) done = true;
                }
            }
            // The remaining candidates from each channel's hole start band give an average energy
            // and a log spread from the weakest band. Four rising energy borders are derived from
            // these. For each border in turn, bands are scanned from the top down, channels
            // interleaved, and any candidate below the border becomes a hole, until a drops below
            // target.
            if (!done && a > target) {
                int start[kMaxChannels];
                int32_t minEn = kMax32, sum = 0, cnt = 0;
                for (int c = 0; c < channels; ++c) {
                    start[c] = p[c].windowSequence == 2 ? el->holeStartBandShort : el->holeStartBandLong;
                    for (int b = start[c]; b < p[c].bandCount; ++b) {
                        if (hole[c][b] == 0 || p[c].bandEnergy[b] <= p[c].bandThreshold[b]) continue;
                        minEn = std::min(minEn, p[c].bandEnergy[b]);
                        sum = sat32((int64_t)sum + p[c].bandEnergy[b]);
                        ++cnt;
                    }
                }
                // With no candidates the average is 0.
                int32_t avg = cnt > 0 ? shlPlain(hi32(sum, divQ31(1, cnt)), 1) : 0;
                const int32_t diff = sat16(log4Int(avg) - log4Int(minEn));
                int32_t en[4];
                for (int i = 0; i < 4; ++i)
                    en[i] = shlPlain(hi32(avg, pow2Frac(sat32(-(int64_t)(6 - 2 * i) * diff), 28)), 1);
                // minBand starts at 60 and is lowered to the smallest start band.
                int maxBand = 0, minBand = 60;
                for (int c = 0; c < channels; ++c) {
                    maxBand = std::max(maxBand, p[c].bandCount - 1);
                    minBand = std::min(minBand, start[c]);
                }
                for (int border = 0; border < 4 && !done; ++border) {
                    for (int b = maxBand; b >= minBand && !done; --b) {
                        for (int c = 0; c < channels && !done; ++c) {
                            if (b < start[c] || b > p[c].bandCount - 1) continue;
                            if (hole[c][b] != 0 && p[c].bandEnergy[b] < en[border]) {
                                hole[c][b] = 0;
                                p[c].bandThreshold[b] = sat32((int64_t)2 * p[c].bandEnergy[b]);
                                a = sat16(a - pe.channel[c].bandPe[b]);
                                if (a < target) done = true;
                            }
                        }
                    }
                }
            }
        }
    }
    // 16. Channel bit shares (per mille).
    const int32_t d = sat16(pe.pe - el->peBias);
    // Each channel gets 200 per mille, plus a share of the rest in proportion to its PE over (PE -
    // peBias). In stereo with channel PEs 1200 and 800, total 2000 and bias 0, the 600 left gives
    // 560 and 440. With no PE above the bias, each channel gets 200.
    for (int c = 0; c < channels; ++c) {
        int32_t s = 200;
        if (d > 0) s += divInt32Exact((1000 - 200 * channels) * pe.channel[c].pe, d);
        share[c] = (int16_t)s;
    }
    // 17.
    qcOut->pe = (int16_t)noRedPe;
    // Read back by next frame's correction test.
    el->prevGrantedPe = (int16_t)grantedPe;
}

}  // namespace aacenc
