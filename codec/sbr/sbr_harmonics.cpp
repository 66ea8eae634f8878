/*
 * Flags SBR bands whose input tonality stands well above that of the source bands they are patched
 * from, so a sinusoid can be added there, and proposes compensation for unflagged neighbours. The
 * detector keeps a window of estimate slots. Each call moves moveCount slots from the previous
 * call to the front, computes tonality difference and flatness for frameEstimates new slots, and
 * runs the threshold tests slot by slot, each slot passing guides to the next. Around transients,
 * flags and compensation are held to the previous frame's ones, and guides of flagged bands carry
 * into slot 0.
 */
#include "sbr_harmonics.h"

#include <cstring>
#include <type_traits>

#include "common/fixpoint.h"
#include "sbr_util.h"

namespace aacenc {

// Factors for the low two bits of a quarter-step count; flatness shifts by the remaining bits.
const int16_t sbrPow2QuarterTable[4] = {32767, 27554, 23170, 19484};

namespace {

constexpr int32_t kDiffMax = 0xA000;     // 20.0
constexpr int32_t kGuideFloor = 0xA14;   // 1.26
constexpr int32_t kToneMax = 0x7800;     // 15.0
constexpr int32_t kQuietDiff = 0x88;     // about 1/15
constexpr int32_t kPoint3 = 0x26666666;  // Q31
constexpr int32_t kPoint1 = 0x0CCCCCCD;  // Q31

int32_t mul31(int32_t x, int32_t y) {
    return wrap32((int64_t)hi32(x, y) * 2);
}
int32_t round16(int32_t x) {
    return sat32((int64_t)x + 0x8000) >> 16;
}

// Spectral flatness (Q31) of w >= 2 values; 1 (the smallest positive) else.
int32_t flatness(const int32_t* v, int w) {
    // r is about 1 / w, A the mean of v, L minus the sum of log4Int(v), m its mean. G comes from
    // the full scale shifted by m >> 2 times the factor for m & 3; the result is g / a in Q31.
    if (w < 2) return 1;
    const int n = norm16(w);
    const int32_t r = shr16Sat(divQ15(8192, w << n), 13 - n);
    int32_t A = 0, L = 0;
    for (int k = 0; k < w; ++k) {
        A = sat32((int64_t)A + sat32((((int64_t)v[k] * r) >> 16) * 2));
        L = wrap16(L - log4Int(v[k]));
    }
    const int32_t m = (L * r) >> 15;
    const int sh = m >> 2;
    const int32_t G =
        sh >= 31 ? 0 : sat32(((((int64_t)(0x7FFFFFFF >> sh)) * sbrPow2QuarterTable[m & 3]) >> 16) * 2);
    // A at or below G gives 1; a shift of 31 or more makes G zero.
    if (A <= G) return 1;
    const int s = signBits32(A);
    // Both get the same shift, keeping the ratio while A fills 16 bits.
    const int32_t a = round16(shl32Sat(A, s)), g = round16(shl32Sat(G, s));
    return divQ15(g, a) * 65536;
}

void computeInputs(SbrHarmonicsSlot& s, const int32_t* t, const int16_t* source, const int16_t* borders,
                   int n) {
    for (int b = 0; b < n; ++b) {
        // Per band: input peak over source peak scaled by 2048 when the source peak exceeds 2047,
        // else the input peak alone; lines without source count as 0.
        const int k0 = borders[b], k1 = borders[b + 1], w = k1 - k0;
        int32_t oMax = 0, sMax = 0;
        int32_t inp[64], src[64];
        for (int k = k0; k < k1; ++k) {
            inp[k - k0] = t[k];
            src[k - k0] = source[k] >= 0 ? t[source[k]] : 0;
            oMax = AacEncMax(oMax, AacEncMax(0, t[k]));
            if (source[k] >= 0) sMax = AacEncMax(sMax, AacEncMax(0, t[source[k]]));
        }
        s.tonalityDiff[b] = w <= 0 ? 0 : (sMax > 2047 ? SbrMulDiv32(oMax, 2048, sMax) : oMax);
        s.flatnessInput[b] = w > 0 && w <= 64 ? flatness(inp, w) : 1;
        s.flatnessSource[b] = w > 0 && w <= 64 ? flatness(src, w) : 1;
    }
}

// One estimate slot: reads the guides (prevD, prevT), writes new ones.
void detectEstimate(SbrHarmonicsSlot& s, const int32_t* t, int32_t* prevD, int32_t* prevT, int32_t* newD,
                    int32_t* newT, const int16_t* borders, int n) {
    for (int b = 0; b < n; ++b) s.detected[b] = 0;
    for (int b = 0; b < n; ++b) {
        const int32_t g = prevD[b];
        // Test 1: the threshold is half the guide clamped to kGuideFloor..kDiffMax, or kDiffMax
        // without guide; example guide 0x4000 gives 0x2000. A guided band that misses gets the
        // lowest tonality guide, so test 2 still checks it.
        const int32_t thr = g == 0 ? kDiffMax : AacEncMin(AacEncMax(2 * (g >> 2), kGuideFloor), kDiffMax);
        if (s.tonalityDiff[b] > thr) {
            s.detected[b] = 1;
            newD[b] = s.tonalityDiff[b];
        } else if (g != 0) {
            prevT[b] = kGuideFloor;
        }
    }
    for (int b = 0; b < n; ++b) {
        const int32_t h = prevT[b];
        if (h == 0) continue;
        // Test 2: any line above 0.3 times the tonality guide, clamped to kGuideFloor..kToneMax;
        // the new guide is the last such line.
        const int32_t thr = AacEncMin(AacEncMax(mul31(h, kPoint3), kGuideFloor), kToneMax);
        for (int k = borders[b]; k < borders[b + 1]; ++k)
            if (t[k] > thr) {
                s.detected[b] = 1;
                newT[b] = t[k];
            }
    }
    for (int b = 0; b < n; ++b) {
        const int k0 = borders[b], w = borders[b + 1] - k0;
        // Test 3: a one-line band, not the last, with a strong line beside a quiet band; or a
        // wider band whose source is flat (above 0.3) but input is not (below 0.1), with a line
        // above kToneMax.
        if (w == 1 && b < n - 1) {
            if (t[k0] > kToneMax &&
                (s.tonalityDiff[b + 1] <= kQuietDiff || (b > 0 && s.tonalityDiff[b - 1] <= kQuietDiff))) {
                s.detected[b] = 1;
                newT[b] = t[k0];
            }
        } else if (s.flatnessSource[b] > kPoint3 && s.flatnessInput[b] < kPoint1) {
            for (int k = k0; k < k0 + w; ++k)
                if (t[k] > kToneMax) {
                    s.detected[b] = 1;
                    newT[b] = t[k];
                }
        }
    }
}

// With v = |log4Int(diff) + 80|, gives (v + 2) >> 2 capped at 2; example v 5 gives 1.
int compensationOf(int32_t diff) {
    int v = log4Int(diff) + 80;
    if (v < 0) v = -v;
    return AacEncMin(2, (v + 2) >> 2);
}

}  // namespace

int SbrCreateHarmonicsDetector(SbrHarmonicsDetector* det, int bandCount, int moveCount, int frameEstimates) {
    std::memset(det, 0, sizeof *det);
    det->bandCount = (int16_t)AacEncMin(bandCount, kSbrHarmBands);
    det->estimateBuffers = kSbrHarmSlots;
    det->moveCount = (int16_t)moveCount;
    det->frameEstimates = (int16_t)frameEstimates;
    det->frameOffset = 4;
    det->timeSlots = 16;
    return 0;
}

int SbrResetHarmonicsDetector(SbrHarmonicsDetector* det, int bandCount) {
    bandCount = AacEncMin(bandCount, kSbrHarmBands);
    // Keeps per-band state aligned to the top band. Example 10 bands to 12: diff 2, new band 5
    // takes old band 3, new bands 0 and 1 start at zero.
    const int diff = bandCount - det->bandCount;  // > 0: old entries move up
    auto realign = [&](auto* v) {
        using T = typename std::remove_pointer<decltype(v)>::type;
        T tmp[kSbrHarmBands] = {};
        for (int b = 0; b < bandCount; ++b) {
            const int old = b - diff;
            if (old >= 0 && old < det->bandCount) tmp[b] = v[old];
        }
        std::memcpy(v, tmp, sizeof tmp);
    };
    realign(det->prevAddHarmonic);
    realign(det->prevCompensation);
    for (auto& s : det->slots) {
        realign(s.guideDiff);
        realign(s.guideTonality);
    }
    det->bandCount = (int16_t)bandCount;
    return 0;
}

void SbrDeleteHarmonicsDetector(SbrHarmonicsDetector*) {}

void SbrDetectMissingHarmonics(SbrHarmonicsDetector* det, int32_t** tonality, const int16_t* source,
                               const SbrEnvLayout* grid, const int16_t* transientInfo, int16_t* anyHarmonic,
                               int16_t* addHarmonic, const int16_t* borders, int bandCount,
                               int16_t* compensation) {
    const int n = AacEncMin(bandCount, kSbrHarmBands);
    const int T = transientInfo[1], P = transientInfo[0];
    const int G0 = grid->envBorders[0], GL = grid->envBorders[grid->envCount];
    bool inside, allowed;
    // Allowed with a transient before the grid end (P + frameOffset), and in the frame after a
    // transient that fell outside its grid; otherwise only when the previous transient was inside
    // and lies within 8 slots of this frame's start.
    if ((T && P + det->frameOffset < GL) || (!T && det->prevTransient && !det->prevTransientInside)) {
        inside = allowed = true;
    } else {
        inside = false;
        int d = G0 + det->timeSlots - det->prevTransientPos - det->frameOffset;
        allowed = det->prevTransientInside && (d < 0 ? -d : d) <= 8;
    }
    det->prevTransient = (int16_t)T;
    det->prevTransientInside = inside ? 1 : 0;
    det->prevTransientPos = (int16_t)P;

    const int M = det->moveCount, E = det->estimateBuffers;
    // Slots frameEstimates onward of the previous call become slots 0..moveCount - 1; only their
    // inputs move.
    for (int s = 0; s < M; ++s) {
        SbrHarmonicsSlot& to = det->slots[s];
        const SbrHarmonicsSlot& from = det->slots[det->frameEstimates + s];
        std::memcpy(to.tonalityDiff, from.tonalityDiff, sizeof to.tonalityDiff);
        std::memcpy(to.flatnessInput, from.flatnessInput, sizeof to.flatnessInput);
        std::memcpy(to.flatnessSource, from.flatnessSource, sizeof to.flatnessSource);
    }
    // tonality must hold a row for every slot.
    for (int s = M; s < M + det->frameEstimates && s < E; ++s)
        computeInputs(det->slots[s], tonality[s], source, borders, n);

    // When allowed only new slots are tested, from the guides carried in slot 0; otherwise old
    // slots are tested again from slot 0.
    const int first = allowed ? M : 0;
    if (allowed) {
        std::memcpy(det->slots[M].guideDiff, det->slots[0].guideDiff, sizeof det->slots[0].guideDiff);
        std::memcpy(det->slots[M].guideTonality, det->slots[0].guideTonality,
                    sizeof det->slots[0].guideTonality);
    }
    // Each slot writes fresh guides into the next one, cleared first; the last slot clears its
    // own, so only unguided thresholds apply there.
    for (int s = first; s < E; ++s) {
        SbrHarmonicsSlot& cur = det->slots[s];
        if (s < E - 1) {
            SbrHarmonicsSlot& next = det->slots[s + 1];
            std::memset(next.guideDiff, 0, sizeof next.guideDiff);
            std::memset(next.guideTonality, 0, sizeof next.guideTonality);
            detectEstimate(cur, tonality[s], cur.guideDiff, cur.guideTonality, next.guideDiff,
                           next.guideTonality, borders, n);
        } else {
            std::memset(cur.guideDiff, 0, sizeof cur.guideDiff);
            std::memset(cur.guideTonality, 0, sizeof cur.guideTonality);
            detectEstimate(cur, tonality[s], cur.guideDiff, cur.guideTonality, cur.guideDiff,
                           cur.guideTonality, borders, n);
        }
    }

    if (allowed) {
        // One sinusoid caught by two neighbouring bands keeps the stronger.
        for (int b = 0; b + 1 < n; ++b) {
            // When both bands are flagged in new slots and their strongest lines are at most one
            // line apart, the weaker band, the upper one on a tie, loses its flags and its guides
            // in slot moveCount, the ones carried on.
            bool lo = false, hi = false;
            for (int s = M; s < E; ++s) {
                lo = lo || det->slots[s].detected[b];
                hi = hi || det->slots[s].detected[b + 1];
            }
            if (!lo || !hi) continue;
            auto peak = [&](int band, int32_t* value) {
                int pos = borders[band];
                *value = kMin32;
                for (int s = M; s < E; ++s)
                    for (int k = borders[band]; k < borders[band + 1]; ++k)
                        if (tonality[s][k] > *value) {
                            *value = tonality[s][k];
                            pos = k;
                        }
                return pos;
            };
            int32_t mLo, mHi;
            const int pLo = peak(b, &mLo), pHi = peak(b + 1, &mHi);
            if (pHi - pLo > 1) continue;
            const int loser = mHi > mLo ? b : b + 1;
            for (int s = M; s < E; ++s) det->slots[s].detected[loser] = 0;
            det->slots[M].guideDiff[loser] = det->slots[M].guideTonality[loser] = 0;
        }
    }

    for (int b = 0; b < n; ++b) {
        int16_t flag = 0;
        for (int s = first; s < E; ++s) flag = (int16_t)(flag | det->slots[s].detected[b]);
        // Without permission a band keeps a flag only if it had one last frame.
        if (!allowed && !det->prevAddHarmonic[b]) flag = 0;
        addHarmonic[b] = flag;
        compensation[b] = 0;
    }

    for (int b = 0; b < n; ++b) {
        if (!addHarmonic[b]) continue;
        const int k0 = borders[b], k1 = borders[b + 1];
        int d = 0, c = k0;
        int32_t best = kMin32;
        // Strongest line of the band over all slots; on ties the first found stays.
        for (int s = 0; s < E; ++s)
            for (int k = k0; k < k1; ++k)
                if (tonality[s][k] > best) {
                    best = tonality[s][k];
                    d = s;
                    c = k;
                }
        const int32_t* td = tonality[d];
        const int32_t* diff = det->slots[d].tonalityDiff;
        // A peak on the band edge whose neighbour line exceeds 0.1 of it gives the unflagged
        // neighbour compensation, negative below, positive above.
        if (c == k0 && b > 0 && !addHarmonic[b - 1] && mul31(td[c], kPoint1) < td[c - 1])
            compensation[b - 1] = (int16_t)-compensationOf(diff[b - 1]);
        if (c == k1 - 1 && b + 1 < n && !addHarmonic[b + 1] && mul31(td[c], kPoint1) < td[c + 1])
            compensation[b + 1] = (int16_t)compensationOf(diff[b + 1]);
        // Inner bands also set a neighbour's compensation when the scaled product of both
        // differences is 2047 or less, overwriting the edge result.
        if (b > 0 && b < n - 1) {
            if (mul31(mul31(diff[b], 0x60000000), diff[b - 1]) <= 2047)
                compensation[b - 1] = (int16_t)-compensationOf(diff[b - 1]);
            if (mul31(mul31(diff[b], 0x60000000), diff[b + 1]) <= 2047)
                compensation[b + 1] = (int16_t)compensationOf(diff[b + 1]);
        }
    }
    int16_t any = 0;
    for (int b = 0; b < n; ++b) {
        // Without permission compensation stays only where last frame had some.
        if (!allowed && det->prevCompensation[b] == 0) compensation[b] = 0;
        any = (int16_t)(any | addHarmonic[b]);
        det->prevAddHarmonic[b] = addHarmonic[b];
        det->prevCompensation[b] = compensation[b];
    }
    *anyHarmonic = any;
    // Guides passed on come from slot moveCount, kept only for flagged bands.
    SbrHarmonicsSlot& carried = det->slots[0];
    std::memcpy(carried.guideDiff, det->slots[M].guideDiff, sizeof carried.guideDiff);
    std::memcpy(carried.guideTonality, det->slots[M].guideTonality, sizeof carried.guideTonality);
    for (int b = 0; b < n; ++b)
        if (!addHarmonic[b]) carried.guideDiff[b] = carried.guideTonality[b] = 0;
}

}  // namespace aacenc
