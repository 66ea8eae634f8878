/*
 * Splits each frame's time slots into envelopes, codes that split as a grid, and keeps borders
 * that reach into the next frame as a carry for the following call. GenerateSbrFrameInfo picks the
 * class from the previous class and the transient flag. It builds the borders around the transient
 * in the work vectors, fills the gaps before and behind them, and moves the part past the frame
 * end into the carry vectors. One grid* helper codes the borders and layoutFromGrid decodes them
 * again, so the returned layout is exactly what the coded grid says.
 */
#include "sbr_frame_gen.h"

#include <cstring>

#include "common/fixpoint.h"
#include "sbr_util.h"

namespace aacenc {

namespace {

// Marks that no work border lies at or after the transient slot; being negative, it gives pointer
// 0 in gridVarFix.
constexpr int kNone = -99;
// Put into both carry indices after a VARVAR frame without transient: the next VARFIX frame then
// codes pointer 0, and joinCarried, seeing a fill index below 1, keeps the whole carry.
constexpr int kSpread = -4711;
constexpr int kWorkCap = 11;
constexpr int kCarryCap = 5;

// FIXFIX layouts over 16 slots for 1, 2 and 4 envelopes, in that order; the 4-envelope row still
// has only two noise envelopes, split at slot 8.
const SbrEnvLayout kFixFixRows[3] = {
    {1, {0, 16}, {1}, 0, 1, {0, 16}},
    {2, {0, 8, 16}, {1, 1}, 0, 2, {0, 8, 16}},
    {4, {0, 4, 8, 12, 16}, {1, 1, 1, 1}, 0, 2, {0, 8, 16}},
};

// The vectors hold at most kWorkCap values; the constants of the generator
// never fill them, and a value beyond is dropped rather than written past.
void append(int16_t* v, int16_t* n, int value) {
    if (*n < kWorkCap) SbrAppendValue(v, n, (int16_t)value);
}
void prepend(int16_t* v, int16_t* n, int value) {
    if (*n < kWorkCap) SbrPrependValue(v, n, (int16_t)value);
}
void prependVector(int16_t* v, int16_t* n, const int16_t* values, int k) {
    if (k > kWorkCap - *n) k = kWorkCap - *n;
    SbrPrependValues(v, n, values, k);
}
void dropLast(int16_t* n) {
    if (*n > 0) --*n;
}
void dropFirst(int16_t* v, int16_t* n) {
    if (*n <= 0) return;
    std::memmove(v, v + 1, (*n - 1) * sizeof(int16_t));
    --*n;
}

// Splits a gap into pieces no longer than maxSegment; step is capped at maxStep.
void splitGap(int gap, int maxSegment, int maxStep, int* pieces, int* step, int* remaining) {
    *pieces = 1;
    *step = 0;
    *remaining = gap;
    // Each round adds a piece and takes an even step near gap / pieces, capped at maxStep, until
    // the leftover fits. Example gap 20, maxSegment 12, maxStep 8: pieces 2, gap / 2 = 10 gives
    // step min(8, 10) = 8, and remaining 12 ends the loop.
    while (*remaining > maxSegment) {
        ++*pieces;
        const int segLen = divInt16(gap, *pieces);
        *step = AacEncMin(maxStep, 2 * ((segLen - 2) / 2) + 2);
        *remaining = gap - (*pieces - 1) * *step;
    }
}

// Scratch for one call: firstBorder and lastBorder are the outermost transient borders, tailMax
// caps the steps behind them, pieces and tail are left by fillBehind, and the two indices are
// found by shortTailAndLookAhead.
struct Work {
    int firstBorder = 0, lastBorder = 0, tailMax = 8, tranSlot = 0;
    int pieces = 1, tail = 0, nextFrameIdx = 0, transientIdx = kNone;
};

// Puts pieces - 1 borders in front of firstBorder, step slots apart going backwards, each with
// resolution 1; the gap's own start gets no border here.
void fillFront(SbrFrameGen* g, Work& w, int gap) {
    int pieces, step, remaining;
    splitGap(gap, g->maxSegment, 8, &pieces, &step, &remaining);
    for (int i = 1; i < pieces; ++i) {
        prepend(g->workBorders, &g->workBorderCount, w.firstBorder - i * step);
        prepend(g->workFreqRes, &g->workFreqResCount, 1);
    }
}

// Fills from lastBorder to bufferStart + 2 * slotsPerFrame, the end of the next frame. At or past
// that end the last border is dropped; beyond maxSegment, borders at most tailMax apart are
// appended and tail keeps the leftover; otherwise tail is the whole distance.
void fillBehind(SbrFrameGen* g, Work& w) {
    const int remaining = g->grid.bufferStart + 2 * g->grid.slotsPerFrame - w.lastBorder;
    w.tail = remaining;
    w.pieces = 1;
    if (remaining <= 0) {
        dropLast(&g->workBorderCount);
        dropLast(&g->workFreqResCount);
    } else if (remaining > g->maxSegment) {
        int step, rest;
        splitGap(remaining, g->maxSegment, w.tailMax, &w.pieces, &step, &rest);
        w.tail = rest;
        for (int i = 1; i < w.pieces; ++i) {
            append(g->workBorders, &g->workBorderCount, w.lastBorder + i * step);
            append(g->workFreqRes, &g->workFreqResCount, 1);
        }
    }
}

// A single tail shorter than minSegment gets, when spreading is allowed, one more border 8 slots
// on and turns spreading on. Otherwise a one-slot tail loses the last border, and a longer one
// pulls the last border 2 slots back with low resolution if the segment before stays longer than
// 2.
void shortTailAndLookAhead(SbrFrameGen* g, Work& w) {
    int16_t* B = g->workBorders;
    if (w.pieces == 1 && w.tail < g->minSegment && g->workBorderCount > 0) {
        if (g->spreadAllowed) {
            g->spreading = 1;
            append(B, &g->workBorderCount, B[g->workBorderCount - 1] + 8);
            append(g->workFreqRes, &g->workFreqResCount, 1);
            ++w.pieces;
        } else if (w.tail == 1) {
            dropLast(&g->workBorderCount);
            dropLast(&g->workFreqResCount);
        } else if (g->workBorderCount > 1 && B[g->workBorderCount - 1] - B[g->workBorderCount - 2] > 2) {
            B[g->workBorderCount - 1] = (int16_t)(B[g->workBorderCount - 1] - 2);
            if (g->workFreqResCount > 0) g->workFreqRes[g->workFreqResCount - 1] = 0;
        }
    }
    // Both searches stop at the first match; with no border in the next frame nextFrameIdx stays
    // 0, so the whole vector is carried.
    const int n = g->workBorderCount;
    w.nextFrameIdx = 0;
    for (int i = 0; i < n; ++i)
        if (B[i] >= g->grid.bufferStart + g->grid.slotsPerFrame) {
            w.nextFrameIdx = i;
            break;
        }
    w.transientIdx = kNone;
    for (int i = 0; i < n; ++i)
        if (B[i] >= w.tranSlot) {
            w.transientIdx = i;
            break;
        }
    // Borders from nextFrameIdx on move to the carry, shifted back one frame so the next call sees
    // them relative to its own start; beyond kCarryCap they are cut off.
    int carry = n - w.nextFrameIdx;
    if (carry < 0) carry = 0;
    if (carry > kCarryCap) carry = kCarryCap;
    for (int i = 0; i < carry; ++i) {
        g->carryBorders[i] = (int16_t)(B[w.nextFrameIdx + i] - g->grid.slotsPerFrame);
        g->carryFreqRes[i] = g->workFreqRes[w.nextFrameIdx + i];
    }
    g->carryBorderCount = g->carryFreqResCount = (int16_t)carry;
    g->carryTransientIdx = (int16_t)(w.transientIdx == kNone ? kNone : w.transientIdx - w.nextFrameIdx);
    // Number of carried borders before the pieces - 1 fill borders added behind; joinCarried cuts
    // the carry back to this count.
    g->carryFillIdx = (int16_t)(n - (w.pieces - 1) - w.nextFrameIdx);
}

// Pointer counted back from border c: 1 when the transient is at c, 0 when there is none or it
// lies after c.
int pointerFrom(int c, int t) {
    return (t != kNone && c >= t) ? c - t + 1 : 0;
}

// Codes B[0..c] as FIXVAR: absolute end B[c], up to 3 lengths from the end backwards, resolutions
// reversed to match, plus a final 1. Example B = {6, 10, 18}, c = 2: absBorder 18, relBorders {8,
// 4}.
void gridFixVar(SbrGridCode& G, const int16_t* B, const int16_t* R, int c, int t) {
    if (c > 3) c = 3;
    G.gridClass = kFixVar;
    G.absBorder = B[c];
    G.relCount = (int16_t)c;
    for (int k = 0, i = c; i >= 1; --i, ++k) G.relBorders[k] = (int16_t)(B[i] - B[i - 1]);
    for (int i = 0; i < c; ++i) G.freqResVec[i] = R[c - 1 - i];
    G.freqResVec[c] = 1;
    G.pointer = (int16_t)pointerFrom(c, t);
}

// Codes the first L carried borders (at most 4) as VARFIX: absolute start, lengths forward,
// resolutions in order; a negative carried index, kNone or kSpread, gives pointer 0.
void gridVarFix(SbrGridCode& G, const int16_t* B, const int16_t* R, int L, int t) {
    if (L > 4) L = 4;
    G.gridClass = kVarFix;
    G.absBorder = B[0];
    G.relCount = (int16_t)(L > 0 ? L - 1 : 0);
    for (int i = 1; i < L; ++i) G.relBorders[i - 1] = (int16_t)(B[i] - B[i - 1]);
    for (int i = 0; i < L; ++i) G.freqResVec[i] = R[i];
    G.pointer = (int16_t)(t >= 0 ? t + 1 : 0);
}

// VARVAR over B[0 .. L): lead relative borders from the start, the rest from the end.
void gridVarVar(SbrGridCode& G, const int16_t* B, const int16_t* R, int L, int lead, int pointer) {
    // Inner borders are split: lead lengths counted from B[0], the rest counted back from B[L -
    // 1], each run holding at most 3 lengths.
    int trail = L - 2 - lead;
    if (lead > 3) lead = 3;
    if (trail < 0) trail = 0;
    if (trail > 3) trail = 3;
    G.gridClass = kVarVar;
    G.absBorderLead = B[0];
    G.absBorderTrail = B[L - 1];
    G.relCountLead = (int16_t)lead;
    G.relCountTrail = (int16_t)trail;
    for (int i = 1; i <= lead; ++i) G.relBordersLead[i - 1] = (int16_t)(B[i] - B[i - 1]);
    for (int k = 0, i = L - 1; k < trail; --i, ++k) G.relBordersTrail[k] = (int16_t)(B[i] - B[i - 1]);
    for (int i = 0; i < L - 1 && i < 5; ++i) G.freqResLR[i] = R[i];
    G.pointer = (int16_t)pointer;
}

// One noise envelope for one envelope, else two. The middle noise border is the first inner border
// for VARFIX without pointer, the last inner border when p is 0 or 1, and otherwise the border
// that starts the short envelope.
void noiseFromEnvelopes(SbrEnvLayout& F, int p, bool varFixNoPointer) {
    const int E = F.envCount;
    F.noiseEnvCount = (int16_t)(E == 1 ? 1 : 2);
    F.noiseBorders[0] = F.envBorders[0];
    if (E == 1) {
        F.noiseBorders[1] = F.envBorders[1];
        return;
    }
    F.noiseBorders[2] = F.envBorders[E];
    if (varFixNoPointer)
        F.noiseBorders[1] = F.envBorders[1];
    else if (p <= 1)
        F.noiseBorders[1] = F.envBorders[E - 1];
    else
        F.noiseBorders[1] = F.envBorders[F.shortEnvIdx];
}

// Rebuilds borders, resolutions, short envelope index and noise borders from the coded grid,
// undoing the grid* coders; the caller handles FIXFIX.
void layoutFromGrid(const SbrGridCode& G, SbrEnvLayout& F) {
    const int p = G.pointer;
    switch (G.gridClass) {
        case kFixVar: {
            // Example absBorder 18, relBorders {8, 4}: E 3, borders 0, 6, 10, 18, the first being
            // bufferStart.
            const int E = G.relCount + 1;
            F.envCount = (int16_t)E;
            F.envBorders[0] = G.bufferStart;
            F.envBorders[E] = G.absBorder;
            for (int k = 0; k < G.relCount; ++k)
                F.envBorders[E - 1 - k] = (int16_t)(F.envBorders[E - k] - G.relBorders[k]);
            // p counts from the end; example E = 3, p = 2 gives shortEnvIdx 2.
            F.shortEnvIdx = (int16_t)(p != 0 ? E + 1 - p : 0);
            for (int k = 0; k < E; ++k) F.envFreqRes[E - 1 - k] = G.freqResVec[k];
            noiseFromEnvelopes(F, p, false);
            break;
        }
        case kVarFix: {
            const int E = G.relCount + 1;
            F.envCount = (int16_t)E;
            F.envBorders[0] = G.absBorder;
            for (int k = 0; k < G.relCount; ++k)
                F.envBorders[k + 1] = (int16_t)(F.envBorders[k] + G.relBorders[k]);
            F.envBorders[E] = (int16_t)(G.bufferStart + G.slotsPerFrame);
            F.shortEnvIdx = (int16_t)(p >= 2 ? p - 1 : 0);
            for (int k = 0; k < E; ++k) F.envFreqRes[k] = G.freqResVec[k];
            noiseFromEnvelopes(F, p, p == 0);
            break;
        }
        case kVarVar: {
            // VARVAR has both ends absolute: lead lengths are added from the start, trail lengths
            // subtracted from the end.
            const int E = G.relCountLead + G.relCountTrail + 1;
            F.envCount = (int16_t)E;
            F.envBorders[0] = G.absBorderLead;
            for (int k = 0; k < G.relCountLead; ++k)
                F.envBorders[k + 1] = (int16_t)(F.envBorders[k] + G.relBordersLead[k]);
            F.envBorders[E] = G.absBorderTrail;
            for (int k = 0; k < G.relCountTrail; ++k)
                F.envBorders[E - 1 - k] = (int16_t)(F.envBorders[E - k] - G.relBordersTrail[k]);
            F.shortEnvIdx = (int16_t)(p != 0 ? E + 1 - p : 0);
            for (int k = 0; k < E; ++k) F.envFreqRes[k] = G.freqResLR[k];
            F.noiseEnvCount = (int16_t)(E == 1 ? 1 : 2);
            F.noiseBorders[0] = G.absBorderLead;
            if (E == 1) {
                F.noiseBorders[1] = G.absBorderTrail;
            } else {
                F.noiseBorders[1] = p <= 1 ? F.envBorders[E - 1] : F.envBorders[F.shortEnvIdx];
                F.noiseBorders[2] = G.absBorderTrail;
            }
            break;
        }
        default:
            break;
    }
}

// Borders and resolutions around the transient, from scratch.
void bordersAroundTransient(SbrFrameGen* g, Work& w, const int16_t* tuning) {
    // Each optional border is added only for a nonzero tuning length, and resolutions are appended
    // so their count equals the border count. Example tranSlot 6, tuning lengths {2, 4, 0}:
    // borders 4, 6, 10.
    g->workBorderCount = g->workFreqResCount = 0;
    if (tuning[0] != 0) {
        append(g->workBorders, &g->workBorderCount, w.tranSlot - tuning[0]);
        append(g->workFreqRes, &g->workFreqResCount, tuning[3]);
    }
    append(g->workBorders, &g->workBorderCount, w.tranSlot);
    if (tuning[1] != 0) {
        append(g->workBorders, &g->workBorderCount, w.tranSlot + tuning[1]);
        append(g->workFreqRes, &g->workFreqResCount, tuning[4]);
    }
    if (tuning[2] != 0) {
        append(g->workBorders, &g->workBorderCount, g->workBorders[g->workBorderCount - 1] + tuning[2]);
        append(g->workFreqRes, &g->workFreqResCount, tuning[5]);
    }
    append(g->workFreqRes, &g->workFreqResCount, 1);
    // Min and max over all borders, since the tuning values decide their order.
    w.firstBorder = w.lastBorder = g->workBorders[0];
    for (int i = 0; i < g->workBorderCount; ++i) {
        if (g->workBorders[i] < w.firstBorder) w.firstBorder = g->workBorders[i];
        if (g->workBorders[i] > w.lastBorder) w.lastBorder = g->workBorders[i];
    }
}

// VARVAR with a transient: the carried borders lead into this frame's ones.
int joinCarried(SbrFrameGen* g, Work& w, const int16_t* tuning) {
    // A positive fill index first cuts the fill borders from the carry.
    if (g->carryFillIdx >= 1) g->carryBorderCount = g->carryFreqResCount = g->carryFillIdx;
    if (g->carryBorderCount < 1) {  // nothing carried: the frame start stands in
        g->carryBorders[0] = g->grid.bufferStart;
        g->carryFreqRes[0] = 1;
        g->carryBorderCount = g->carryFreqResCount = 1;
    }
    // Carried borders after firstBorder are dropped, at least one is kept; gap lies between the
    // last kept one and firstBorder, and lead counts the kept borders after the first.
    int k = g->carryBorderCount;
    while (k > 1 && w.firstBorder - g->carryBorders[k - 1] < 0) --k;
    const int gap = w.firstBorder - g->carryBorders[k - 1];
    g->carryBorderCount = g->carryFreqResCount = (int16_t)k;
    int lead = k - 1;
    int16_t* B = g->workBorders;
    int16_t* R = g->workFreqRes;
    // A long gap gets fill borders before the carry is prepended; a medium one joins as it is.
    if (gap > g->maxSegment) {
        fillFront(g, w, gap);
        prependVector(B, &g->workBorderCount, g->carryBorders, k);
        prependVector(R, &g->workFreqResCount, g->carryFreqRes, k);
    } else if (gap >= g->minSegment) {
        prependVector(B, &g->workBorderCount, g->carryBorders, k);
        prependVector(R, &g->workFreqResCount, g->carryFreqRes, k);
    } else if (tuning[0] != 0) {
        dropLast(&g->workBorderCount);
        dropLast(&g->workFreqResCount);
        prependVector(B, &g->workBorderCount, g->carryBorders, k);
        int16_t rest[kWorkCap];
        int16_t restCount = 0;
        for (int i = 1; i < g->workFreqResCount; ++i) rest[restCount++] = R[i];
        g->workFreqResCount = (int16_t)(g->workFreqResCount > 0 ? 1 : 0);
        for (int i = 0; i < k; ++i) append(R, &g->workFreqResCount, g->carryFreqRes[i]);
        for (int i = 0; i < restCount; ++i) append(R, &g->workFreqResCount, rest[i]);
    } else if (k > 1) {
        prependVector(B, &g->workBorderCount, g->carryBorders, k - 1);
        prependVector(R, &g->workFreqResCount, g->carryFreqRes, k - 1);
        --lead;
    } else {
        dropFirst(B, &g->workBorderCount);
        dropFirst(R, &g->workFreqResCount);
        prependVector(B, &g->workBorderCount, g->carryBorders, k);
        prependVector(R, &g->workFreqResCount, g->carryFreqRes, k);
    }
    return lead;
}

}  // namespace

void InitSbrFrameGenerator(SbrFrameGen* gen, int spreadAllowed, int staticEnvCount, int isStaticGrid,
                           int slotsPerFrame, int fixGridFreqRes) {
    gen->spreadAllowed = (int16_t)spreadAllowed;
    gen->staticEnvCount = (int16_t)staticEnvCount;
    gen->isStaticGrid = (int16_t)isStaticGrid;
    gen->grid.slotsPerFrame = (int16_t)slotsPerFrame;
    gen->fixGridFreqRes = (int16_t)fixGridFreqRes;
    // Fixed limits: the transient slot is offset by 4, segments run from 4 to 12 slots.
    gen->midSlot = 4;
    gen->minSegment = 4;
    gen->maxSegment = 12;
    gen->grid.bufferStart = 0;
}

// Returns its argument and releases nothing.
SbrFrameGen* FreeSbrFrameGenerator(SbrFrameGen* gen) {
    return gen;
}

const SbrEnvLayout* GenerateSbrFrameInfo(SbrFrameGen* g, const int16_t* transientInfo,
                                         const int16_t* tuning) {
    SbrGridCode& G = g->grid;
    const int T = transientInfo[0];
    const bool F = transientInfo[1] != 0;
    Work w;
    // Example bufferStart 0, position T = 2: tranSlot 6.
    w.tranSlot = g->midSlot + G.bufferStart + T;

    if (g->isStaticGrid) {
        G.gridClass = g->prevClass = kFixFix;
        G.envCount = g->staticEnvCount;
    } else {
        int cls;
        // FIXFIX and VARFIX end on the frame boundary, so the next frame starts fixed; after
        // FIXVAR or VARVAR it starts from the carry, staying VARVAR while spreading.
        if (g->prevClass == kFixFix || g->prevClass == kVarFix) {
            cls = F ? kFixVar : kFixFix;
        } else if (F) {
            cls = kVarVar;
            g->spreading = 0;
        } else {
            cls = g->spreading ? kVarVar : kVarFix;
        }
        g->prevClass = cls;
        if (F) {
            // Early transients get shorter steps behind: T up to 3 gives 6, 4 and 5 give 4, others
            // 8.
            w.tailMax = T <= 3 ? 6 : (T <= 5 ? 4 : 8);
            bordersAroundTransient(g, w, tuning);
        }
        if (cls == kFixVar) {
            fillFront(g, w, w.firstBorder - G.bufferStart);
            fillBehind(g, w);
            shortTailAndLookAhead(g, w);
            gridFixVar(G, g->workBorders, g->workFreqRes, w.nextFrameIdx, w.transientIdx);
        } else if (cls == kVarFix) {
            // VARFIX codes only what the previous frame carried.
            gridVarFix(G, g->carryBorders, g->carryFreqRes, g->carryBorderCount, g->carryTransientIdx);
        } else if (cls == kVarVar && !F) {
            const int L = g->carryBorderCount;
            const int t = g->carryTransientIdx;
            // Spreading frame: codes the carried borders with at most 2 lead lengths and the
            // pointer counted back from the end.
            if (L >= 2)
                gridVarVar(G, g->carryBorders, g->carryFreqRes, L, AacEncMin(2, L - 2), t > 0 ? L - t : 0);
            g->spreading = 0;
            // The carry becomes one border at the grid's end moved back one frame.
            g->carryBorders[0] = (int16_t)sat16(G.absBorderTrail - G.slotsPerFrame);
            g->carryFreqRes[0] = 1;
            g->carryBorderCount = g->carryFreqResCount = 1;
            g->carryTransientIdx = g->carryFillIdx = kSpread;
        } else if (cls == kVarVar) {
            const int lead = joinCarried(g, w, tuning);
            fillBehind(g, w);
            shortTailAndLookAhead(g, w);
            const int c = w.nextFrameIdx;
            gridVarVar(G, g->workBorders, g->workFreqRes, c + 1, lead, pointerFrom(c, w.transientIdx));
        } else {
            G.gridClass = kFixFix;
            // One envelope when T is 0, two otherwise.
            G.envCount = (int16_t)(T != 0 ? 2 : 1);
        }
    }

    SbrEnvLayout& L = g->layout;
    if (G.gridClass == kFixFix) {
        // Only 1, 2 or 4 envelopes have a row; other counts leave the previous layout.
        const int row = G.envCount == 1 ? 0 : (G.envCount == 2 ? 1 : (G.envCount == 4 ? 2 : -1));
        if (row >= 0) {
            L = kFixFixRows[row];
            if (g->fixGridFreqRes == 0)
                for (int i = 0; i < L.envCount; ++i) L.envFreqRes[i] = 0;
        }
    } else {
        layoutFromGrid(G, L);
    }
    // Points into the generator, valid until the next call.
    return &L;
}

}  // namespace aacenc
