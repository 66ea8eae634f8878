/*
 * Derives per-band scale factors for each channel from the psychoacoustic band energies,
 * thresholds and spectra. computeBandFormFactors first produces each band's log form factor, log
 * energy and relevant-line count, which the estimators read. quickScaleFactors keeps the initial
 * estimate of each band. searchScaleFactors refines each estimate with the quantiser's distortion,
 * then lowers values band by band and region by region while the estimated extra bits stay small
 * and distortion falls. Both paths end in finishScaleFactors, which limits the spread, picks the
 * global gain, stores values relative to it and clears bands left without an estimate.
 */
#include "scf_estimate.h"

#include <algorithm>

#include "aac_tables.h"
#include "common/fixpoint.h"
#include "huffman.h"
#include "quantize.h"

namespace aacenc {

namespace {

// Indexed by (width - 4) >> 2 clamped to 0..23, so widths 4 to 7 take entry 0 and widths of 96 or
// more take the last entry.
const int32_t kSfbWidthSqrtTab[24] = {1073735962, 759250084, 619924966, 536867970, 480190612, 438352882,
                                      405836250,  379625025, 357913776, 339546696, 323745109, 309962477,
                                      297802381,  286969564, 277238935, 268433961, 268433961, 268433961,
                                      268433961,  268433961, 268433961, 268433961, 268433961, 219176422};

inline int32_t mag(int32_t x) { return x == kMin32 ? kMax32 : (x < 0 ? -x : x); }

int32_t formFactorLine(int32_t ax) {
    if (ax == 0) return 0;
    int n = lz(ax);
    // The input is shifted by the even count 2 * s chosen from n, so y - 32 lands in the table.
    // The table result is then shifted by s + 8.
    int s = (n - 25) >> 1;
    int32_t y = s >= 0 ? shlPlain(ax, 2 * s) : ax >> (-2 * s);
    int32_t v = AacEnc_formfac_sqrttable[y - 32];
    int sh = s + 8;
    // A negative sh becomes a saturating left shift.
    return sh >= 0 ? v >> std::min(sh, 31) : shl32Sat(v, -sh);
}

// Initial estimate of band i; returns kNoScf when the band gets none. *minScf
// receives the lowest scale factor the quantiser range allows.
int16_t initialEstimate(const AacEncPsyOutChannel& p, int i, int16_t formFactor, int16_t* minScf) {
    int32_t M = 0;
    // ORing the magnitudes gives a value that is nonzero exactly when some line is, and whose top
    // set bit matches that of the largest magnitude.
    for (int k = p.bandOffsets[i]; k < p.bandOffsets[i + 1]; ++k) M |= mag(p.spectrum[k]);
    *minScf = kNoScf;
    // A band gets an estimate only if it has a nonzero line and energy above its threshold;
    // otherwise minScf also stays kNoScf.
    if (M > 0 && p.bandThreshold[i] < p.bandEnergy[i]) {
        int32_t s = ((int32_t)wrap16(log4Int(p.bandThreshold[i]) - formFactor - 20) * 21845) >> 15;
        int32_t m = log4Int(M) - 68;
        *minScf = (int16_t)m;
        return (int16_t)std::max(s, m);
    }
    return kNoScf;
}

}  // namespace

void computeBandFormFactors(int16_t (*logFF)[kMaxBands], int16_t (*relevant)[kMaxBands],
                            int16_t (*logEn)[kMaxBands], const AacEncPsyOutChannel* psyOut, int channels) {
    for (int c = 0; c < channels; ++c) {
        const AacEncPsyOutChannel& p = psyOut[c];
        for (int g = 0; g < p.bandCount; g += p.bandsPerGroup) {
            for (int b = 0; b < p.maxBandPerGroup; ++b) {
                const int i = g + b;
                const int32_t E = p.bandEnergy[i];
                // Bands at or below threshold get zero relevant lines; their log form factor and
                // log energy are left as they were.
                if (E <= p.bandThreshold[i]) {
                    relevant[c][i] = 0;
                    continue;
                }
                int32_t F = 0;
                for (int k = p.bandOffsets[i]; k < p.bandOffsets[i + 1]; ++k)
                    F = sat32((int64_t)F + formFactorLine(mag(p.spectrum[k])));
                logFF[c][i] = (int16_t)log4IntPos(F);
                logEn[c][i] = (int16_t)log4IntPos(E);
                const int w = p.bandOffsets[i + 1] - p.bandOffsets[i];
                // The divisor a is built from E through sqrtQ31Small twice, with the band-width
                // factor applied between the two; relevant lines are then F / a.
                int32_t a = sqrtQ31Small(E);
                a = mulQ31(a, kSfbWidthSqrtTab[std::min(std::max((w - 4) >> 2, 0), 23)]);
                a = sqrtQ31Small(a) >> 10;
                relevant[c][i] = (int16_t)divInt32Exact(F, a);
            }
        }
    }
}

void finishScaleFactors(const AacEncPsyOutChannel& p, int16_t* scf, int16_t* globalGain) {
    int32_t smin = 32767, smax = -32768;
    for (int i = 0; i < p.bandCount; ++i) {
        if (scf[i] == kNoScf) continue;
        smin = std::min<int32_t>(smin, scf[i]);
        smax = std::max<int32_t>(smax, scf[i]);
    }
    // Values more than 60 above the smallest are pulled down to smin + 60, which keeps every coded
    // difference within the ±60 range writeScaleFactorData accepts.
    const int32_t limit = sat16(smin + 60);
    for (int i = 0; i < p.bandCount; ++i)
        if (scf[i] != kNoScf && scf[i] > limit) scf[i] = (int16_t)limit;
    smax = std::min(smax, limit);
    auto clearBand = [&](int i) {
        for (int k = p.bandOffsets[i]; k < p.bandOffsets[i + 1]; ++k) p.spectrum[k] = 0;
    };
    // With smax equal to kNoScf, the gain and every scale factor become 0 and all lines are
    // cleared.
    if (smax == kNoScf) {
        *globalGain = 0;
        for (int i = 0; i < p.bandCount; ++i) {
            scf[i] = 0;
            clearBand(i);
        }
        return;
    }
    *globalGain = (int16_t)smax;
    int16_t last = 0;
    for (int i = 0; i < p.bandCount; ++i) {
        if (scf[i] == kNoScf) {
            // A band with no estimate repeats the previous stored value (0 before the first), so
            // its difference codes as zero; its lines are cleared.
            scf[i] = last;
            clearBand(i);
        } else {
            scf[i] = (int16_t)sat16(smax - scf[i]);
            last = scf[i];
        }
    }
}

// Uses only the initial estimate; the energy and relevant-line tables are ignored.
void quickScaleFactors(AacEncPsyOutChannel* psyOut, AacEncQcOutChannel* qcOut, const int16_t (*)[kMaxBands],
                       const int16_t (*logFF)[kMaxBands], const int16_t (*)[kMaxBands], int channels) {
    for (int c = 0; c < channels; ++c) {
        const AacEncPsyOutChannel& p = psyOut[c];
        int16_t* scf = qcOut[c].scaleFactors;
        for (int i = 0; i < p.bandCount; ++i) {
            int16_t minScf;
            scf[i] = initialEstimate(p, i, logFF[c][i], &minScf);
        }
        finishScaleFactors(p, scf, &qcOut[c].globalGain);
    }
}

namespace {

// Bits for a scale-factor difference, clamped to ±60.
inline int bitsOf(int d) { return AacEncScfBitCount(std::min(std::max(d, -60), 60)); }

struct SearchState {
    // Lowest value the quantiser range allows, from initialEstimate.
    int16_t minScf[kMaxBands];
    // Distortion at the band's current value.
    int32_t dist[kMaxBands];
    // Lowest value already evaluated; the passes only test values below it.
    int16_t lowestTried[kMaxBands];
    // Per-band constant for the bit estimate, kNoScf until the first pass that needs it computes
    // and caches it.
    int16_t K[kMaxBands];
    // Neighbours and delta at the last single-band attempt; an attempt with the same neighbours
    // and no smaller delta is skipped.
    int16_t prevL[kMaxBands], prevR[kMaxBands], prevDelta[kMaxBands];
};

int32_t bandDist(const AacEncPsyOutChannel& p, int i, int s) {
    return AacEncBandDistortion(p.spectrum + p.bandOffsets[i], p.bandOffsets[i + 1] - p.bandOffsets[i], s);
}

int32_t ldOf(int K, int s) {
    // ld falls by 3 per scale-factor step, and values under 24 are compressed: K 5 and s 10 give
    // 40 - 30 = 10, then (10 + 21) >> 1 = 15.
    int32_t ld = wrap16(8 * K - 3 * s);
    if (ld < 24) ld = (ld + 21) >> 1;
    return ld;
}

// Example: n 8 with ld 15 gives 120 * 1434 >> 14 = 10.
int32_t peOf(int K, int n, int s) { return ((int32_t)wrap16(n * ldOf(K, s)) * 1434) >> 14; }

void refineBand(const AacEncPsyOutChannel& p, int i, int16_t s0, SearchState& st, int16_t* scf) {
    const int32_t T = p.bandThreshold[i];
    // T125 is the threshold plus a quarter of it.
    const int32_t T125 = sat32((int64_t)T + (T >> 2));
    const int32_t D0 = bandDist(p, i, s0);
    st.lowestTried[i] = s0;
    int best = s0;
    int32_t bestD = D0;
    // With distortion above T125, up to three higher values are tried, keeping the lowest
    // distortion and stopping at the first within T125. If none gets within T125 and minScf
    // allows, one step below s0 is tried as well.
    if (D0 > T125) {
        for (int k = 1; k <= 3; ++k) {
            int32_t Dk = bandDist(p, i, s0 + k);
            if (Dk < bestD) {
                best = s0 + k;
                bestD = Dk;
            }
            if (Dk <= T125) break;
        }
        if (bestD > T125 && st.minScf[i] < s0) {
            int32_t D = bandDist(p, i, s0 - 1);
            st.lowestTried[i] = (int16_t)(s0 - 1);
            if (D < bestD) {
                best = s0 - 1;
                bestD = D;
            }
        }
    } else {
        // Within T125, each higher value is taken whenever its Q31-scaled distortion stays under
        // allowed, the smaller of D0 and a Q31 product of T.
        const int32_t allowed = std::min(D0, mulQ31(T, 1717986918));
        for (int k = 1; k <= 3; ++k) {
            int32_t Dk = bandDist(p, i, s0 + k);
            if (mulQ31(Dk, 1717986918) < allowed) {
                st.lowestTried[i] = (int16_t)(best + 1);
                best = s0 + k;
                bestD = Dk;
            }
        }
    }
    scf[i] = (int16_t)best;
    st.dist[i] = bestD;
}

// Walks the coded bands as triples (last, act, next), skipping bands without an estimate, and
// tries lowering act toward a floor set by its neighbours. A lower value is kept when the running
// estimated bit growth delta stays under 10 and the band's distortion falls. After any success the
// walk restarts from the first band, with delta carried over.
void singleBandPass(const AacEncPsyOutChannel& p, int16_t* scf, SearchState& st, const int16_t* logEn,
                    const int16_t* logFF, const int16_t* rel) {
    const int N = p.bandCount;
    int last = -1, act = -1, next = -1;
    int32_t delta = 0, L = 0, R = 0, lower = 32767;
    for (;;) {
        ++next;
        while (next < N && scf[next] == kNoScf) ++next;
        // An inner band floors at the lower neighbour. The first coded band uses its own value as
        // L and floors at R, and the last uses its own value as R and floors at L.
        if (last >= 0 && act >= 0 && next < N) {
            L = scf[last];
            R = scf[next];
            lower = std::min(L, R);
        } else if (last == -1 && act >= 0 && next < N) {
            L = scf[act];
            R = scf[next];
            lower = R;
        } else if (last >= 0 && act >= 0 && next == N) {
            L = scf[last];
            R = scf[act];
            lower = L;
        }
        if (act >= 0) lower = std::max<int32_t>(lower, st.minScf[act]);
        bool success = false;
        // Skipped when act is the only coded band, already sits at the floor, or has seen these
        // neighbours with no smaller delta before.
        if (act >= 0 && (last >= 0 || next < N) && scf[act] > lower &&
            !(L == st.prevL[act] && R == st.prevR[act] && delta >= st.prevDelta[act])) {
            if (st.K[act] == kNoScf) {
                int32_t c = sat16(logEn[act] - logFF[act] - 21);
                if (c < 0) c += 3;
                st.K[act] = (int16_t)(c >> 2);
            }
            const int K = st.K[act], n = rel[act];
            // Estimated bits for act's current value plus its two difference codes.
            const int32_t peOld = sat16(sat16(peOf(K, n, scf[act]) + bitsOf(L - scf[act])) + bitsOf(scf[act] - R));
            int32_t deltaNew = delta;
            bool keepMarking = true;
            int t = scf[act];
            do {
                --t;
                // Only values below lowestTried are evaluated. lowestTried follows the candidates
                // down until the first one whose growth reaches 10.
                if (t < st.lowestTried[act]) {
                    int32_t peNew = sat16(sat16(peOf(K, n, t) + bitsOf(L - t)) + bitsOf(t - R));
                    int32_t d = sat16(sat16(delta + peNew) - peOld);
                    if (d < 10) {
                        int32_t Dn = bandDist(p, act, t);
                        if (Dn < st.dist[act]) {
                            scf[act] = (int16_t)t;
                            st.dist[act] = Dn;
                            deltaNew = d;
                            success = true;
                        }
                        if (keepMarking) st.lowestTried[act] = (int16_t)t;
                    } else {
                        keepMarking = false;
                    }
                }
            } while (t > lower);
            delta = deltaNew;
            st.prevL[act] = (int16_t)L;
            st.prevR[act] = (int16_t)R;
            st.prevDelta[act] = (int16_t)sat16(delta);
        }
        if (success) {
            last = act = next = -1;
            lower = 32767;
        } else {
            last = act;
            act = next;
        }
        if (next >= N) break;
    }
}

// For each level a from smax - 1 down to smin, finds runs that start at a coded band above a and
// extend up to the next coded band at or below a, then tries setting the run to a. Example: {20,
// 18, 15} at a = 17 gives the run of bands 0 and 1. A run is kept when delta plus its bit change
// stays under 10, no new distortion exceeds its band threshold and the total distortion falls.
void regionPass(const AacEncPsyOutChannel& p, int16_t* scf, SearchState& st, const int16_t* logEn,
                const int16_t* logFF, const int16_t* rel) {
    const int N = p.bandCount;
    int smin = 32767, smax = -32768;
    for (int i = 0; i < N; ++i)
        if (scf[i] != kNoScf) {
            smin = std::min<int>(smin, scf[i]);
            smax = std::max<int>(smax, scf[i]);
        }
    if (smax == -32768) return;
    int32_t delta = 0;
    int16_t copy[kMaxBands];
    for (int a = smax - 1;; --a) {
        for (int i = 0; i < N; ++i) copy[i] = scf[i];
        int stop = 0;
        for (;;) {
            int start = stop;
            while (start < N && !(scf[start] != kNoScf && scf[start] > a)) ++start;
            if (start >= N) break;
            stop = start + 1;
            while (stop < N && !(scf[stop] != kNoScf && scf[stop] <= a)) ++stop;
            bool possible = true;
            for (int b = start; b < stop; ++b)
                if (scf[b] != kNoScf && st.minScf[b] > a) possible = false;
            // A run is skipped if any coded band in it has a minScf above a.
            if (!possible) continue;
            for (int b = start; b < stop; ++b)
                if (scf[b] != kNoScf) copy[b] = (int16_t)a;
            // dB is the change in difference bits at the run's left edge, inside the run and at
            // its right edge.
            int32_t dB = 0;
            int prev = start - 1;
            while (prev >= 0 && scf[prev] == kNoScf) --prev;
            if (prev >= 0) dB += bitsOf(copy[prev] - copy[start]) - bitsOf(scf[prev] - scf[start]);
            int lastRel = start;
            for (int b = start + 1; b < stop; ++b) {
                if (scf[b] == kNoScf) continue;
                dB += bitsOf(copy[lastRel] - copy[b]) - bitsOf(scf[lastRel] - scf[b]);
                lastRel = b;
            }
            int nxt = stop;
            while (nxt < N && scf[nxt] == kNoScf) ++nxt;
            if (nxt < N) dB += bitsOf(copy[lastRel] - copy[nxt]) - bitsOf(scf[lastRel] - scf[nxt]);
            // S sums the change in estimated bits over the run's coded bands.
            int32_t S = 0;
            for (int b = start; b < stop; ++b) {
                if (scf[b] == kNoScf) continue;
                if (st.K[b] == kNoScf) st.K[b] = (int16_t)((logEn[b] - logFF[b] - 18) >> 2);
                S = sat16(S + wrap16(2 * rel[b] * (ldOf(st.K[b], a) - ldOf(st.K[b], scf[b]))));
            }
            const int32_t dS = (S * 1434) >> 15;
            const int32_t deltaNew = delta + dB + dS;
            bool accepted = false;
            if (deltaNew < 10) {
                int32_t Dold = 0, Dnew = 0, Dn[kMaxBands];
                bool reject = false;
                for (int b = start; b < stop && !reject; ++b) {
                    if (scf[b] == kNoScf) continue;
                    Dold = sat32((int64_t)Dold + st.dist[b]);
                    Dn[b] = bandDist(p, b, a);
                    if (Dn[b] > p.bandThreshold[b]) reject = true;
                    Dnew = sat32((int64_t)Dnew + Dn[b]);
                }
                if (!reject && Dnew < Dold) {
                    accepted = true;
                    delta = deltaNew;
                    for (int b = start; b < stop; ++b) {
                        if (scf[b] == kNoScf) continue;
                        scf[b] = (int16_t)a;
                        st.dist[b] = Dn[b];
                    }
                }
            }
            // A rejected run restores copy so the next run compares against the current values.
            if (!accepted)
                for (int b = start; b < stop; ++b) copy[b] = scf[b];
            if (stop >= N) break;
        }
        if (a <= smin) break;
    }
}

}  // namespace

// For each channel: an initial estimate and refineBand for every band, then the single-band pass,
// the region pass and finishScaleFactors, sharing one SearchState.
void searchScaleFactors(AacEncPsyOutChannel* psyOut, AacEncQcOutChannel* qcOut, const int16_t (*logEn)[kMaxBands],
                        const int16_t (*logFF)[kMaxBands], const int16_t (*rel)[kMaxBands], int channels) {
    for (int c = 0; c < channels; ++c) {
        const AacEncPsyOutChannel& p = psyOut[c];
        int16_t* scf = qcOut[c].scaleFactors;
        SearchState st;
        for (int i = 0; i < kMaxBands; ++i) {
            st.K[i] = kNoScf;
            // The prev fields start at 32767 so a band's first attempt is compared against values
            // no real attempt has stored.
            st.prevL[i] = st.prevR[i] = st.prevDelta[i] = 32767;
            st.dist[i] = 0;
            st.lowestTried[i] = 32767;
        }
        for (int i = 0; i < p.bandCount; ++i) {
            int16_t m;
            int16_t s0 = initialEstimate(p, i, logFF[c][i], &m);
            st.minScf[i] = m;
            scf[i] = s0;
            if (s0 != kNoScf) refineBand(p, i, s0, st, scf);
        }
        singleBandPass(p, scf, st, logEn[c], logFF[c], rel[c]);
        regionPass(p, scf, st, logEn[c], logFF[c], rel[c]);
        finishScaleFactors(p, scf, &qcOut[c].globalGain);
    }
}

}  // namespace aacenc
