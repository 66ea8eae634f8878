// Quantisation of a frame: per granule and channel one global gain searched
// against a bit target (no psychoacoustic model, scale factors all zero), and
// the bit reservoir that lends bits between frames.
#include <cstring>

#include "mp3_internal.h"
#include "mp3_tables.h"

namespace mp3enc {

namespace {

// Bit count reported when the peak line would overflow. It is above any target, since targets are
// capped at 4095, so the gain search moves upward.
constexpr int kTooMany = 32767;
constexpr int32_t kMaxQuant = 8206;  // largest value an escape table codes

struct Segment {
    int32_t f, e, d;
};
// x^(3/4) x 2^(15/4) above the table, one quadratic per octave.
const Segment kSegments[5] = {
    {20252474, -342951, 500}, {17029497, -144163, 840}, {14319733, -60607, 1414},
    {12041282, -25481, 2377}, {10125416, -10713, 3998},
};

// Mantissa (16384..32767) and exponent of 2^(3(210 - g)/16) for g outside 130..210.
void gainPair(int g, int32_t* m, int* e) {
    // Callers never pass gains 130..210. Below 130 the exponent sits in the high byte of the pre
    // table entry; above 210 the post tables are indexed from 211.
    if (g < 130) {
        *m = pre_ipow20_mnt[g];
        *e = pre_ipow20_pow20_exp[g] >> 8;
    } else {
        *m = post_ipow20_mnt[g - 211];
        *e = post_ipow20_exp[g - 211];
    }
}

}  // namespace

// Magnitudes below 1024 come from the table. Larger ones pick a segment per octave, capped at the
// fifth: 3000 passes 2048 but not 4096, so it uses segment 1. Then the segment's linear and
// quadratic terms are summed, scaled, and offset by d.
int32_t Mp3Pow34(int32_t mag) {
    if (mag < 1024) return pow34[mag];
    int seg = 0;
    for (int32_t top = 2048; mag >= top && seg < 4; top <<= 1) ++seg;
    const Segment& s = kSegments[seg];
    const int64_t x = mag;
    const int64_t sum = ((x * s.f) >> 24) + ((x * x * s.e) >> 32);
    return (int32_t)((sum * 28215802) >> 24) + s.d;
}

// Resets the coding record to gain 210 with 21 long bands, and zeroes the scale factors. It fills
// p34 from the magnitudes and stores in state the first index of the largest magnitude, because
// ties keep the earlier line. A return of 0 marks a silent granule.
int32_t Mp3PrepareGranule(Mp3EncInstance* inst, Mp3GranuleCoding* gi, int16_t* scalefac, const int16_t* spectrum,
                          int32_t* p34) {
    std::memset(gi, 0, sizeof(*gi));
    gi->global_gain = 210;
    gi->longBandsCoded = 21;
    std::memset(scalefac, 0, 22 * sizeof(int16_t));
    int32_t peak = 0;
    int16_t peakIndex = 0;
    for (int i = 0; i < kGranuleLines; ++i) {
        const int32_t mag = spectrum[i] < 0 ? -(int32_t)spectrum[i] : spectrum[i];
        p34[i] = Mp3Pow34(mag);
        if (mag > peak) {
            peak = mag;
            peakIndex = (int16_t)i;
        }
    }
    inst->state->peakIndex = peakIndex;
    return peak;
}

void Mp3QuantizePow(int gain, const int32_t* p34, int16_t* q) {
    // Inside 130..210 one table step multiplies every line directly.
    if (gain >= 130 && gain <= 210) {
        const int64_t step = ipow20[gain - 130] >> 1;
        for (int i = 0; i < kGranuleLines; ++i) q[i] = (int16_t)((step * p34[i]) >> 16);
        return;
    }
    int32_t m;
    int e;
    gainPair(gain, &m, &e);
    for (int i = 0; i < kGranuleLines; ++i) {
        const int32_t p = p34[i];
        // Larger inputs are first cut to at most 15 significant bits, and the cut is added back
        // through the shift: p = 100000 has high bit 16, so ep = 2 and mp = 25000.
        int ep = Mp3HighBit(p) - 14;
        if (ep < 0) ep = 0;
        const int64_t mp = p >> ep;
        int64_t prod = m * mp;
        const int sh = e + ep;
        prod = sh > 0 ? prod << sh : prod >> -sh;
        q[i] = (int16_t)((prod + 16384) >> 15);
    }
}

// Tests overflow only on the line at state->peakIndex, the largest magnitude, and returns kTooMany
// without touching q. Otherwise it quantizes and counts Huffman bits.
int Mp3GranuleBits(Mp3EncInstance* inst, Mp3GranuleCoding* gi, const int32_t* p34, int16_t* q) {
    const int g = gi->global_gain;
    const int64_t p = p34[inst->state->peakIndex];
    if (g >= 130 && g <= 210) {
        if (268894208 / ipow20[g - 130] < p) return kTooMany;
    } else {
        int32_t m;
        int e;
        gainPair(g, &m, &e);
        // p > 8206 x 2^15 / (m x 2^e), exactly; with e < 0 the limit exceeds
        // every p x m (both below 2^15)
        if (e >= 0 && ((p * m) << e) > ((int64_t)kMaxQuant << 15)) return kTooMany;
    }
    Mp3QuantizePow(g, p34, q);
    return Mp3HuffmanBits(inst, q, gi);
}

// Step search from startGain with st->gainStep: up while over target, down while under. The first
// reversal halves the step, and every later pass halves it again. Trace with step 4 from 180:
// over, go to 184; under, reversal, 182; over, 183; step 1, stop. The result may still exceed the
// target. Exact hits and gains leaving 0..255 also stop the search.
int Mp3SearchGain(Mp3EncInstance* inst, Mp3GranuleCoding* gi, int target, int startGain, const int32_t* p34,
                  int16_t* q) {
    Mp3EncState* st = inst->state;
    enum { kNone, kUp, kDown } dir = kNone;
    bool over = false;
    int s = st->gainStep;
    int g = startGain;
    int bits;
    for (;;) {
        gi->global_gain = (int16_t)g;
        bits = Mp3GranuleBits(inst, gi, p34, q);
        if (s == 1) break;
        if (over) s /= 2;
        if (bits > target) {
            if (dir == kDown && !over) {
                over = true;
                s /= 2;
            }
            g += s;
            if (g > 255) break;
            dir = kUp;
        } else if (bits == target) {
            break;
        } else {
            if (dir == kUp && !over) {
                over = true;
                s /= 2;
            }
            g -= s;
            if (g < 0) break;
            dir = kDown;
        }
    }
    const int moved = startGain - g;
    // Sets the next search's starting step: 2 when the gain moved by 3 or less, otherwise 4.
    st->gainStep = (moved >= -3 && moved <= 3) ? 2 : 4;
    return bits;
}

// Raises the gain one step at a time until the count fits; the caller has already added one step
// before the first count.
int Mp3RaiseGain(Mp3EncInstance* inst, Mp3GranuleCoding* gi, int target, const int32_t* p34, int16_t* q) {
    int bits = Mp3GranuleBits(inst, gi, p34, q);
    while (bits > target) {
        ++gi->global_gain;
        bits = Mp3GranuleBits(inst, gi, p34, q);
    }
    return bits;
}

// Example with reservoirMax 4088, so a = 3679 and lim = 2452: a reservoir of 4000 gives target
// meanBits + 321 and extra 2452 - 321 = 2131. A reservoir of 1000 gives 90% of meanBits, 1372 for
// 1524, and extra 1000.
Mp3Targets Mp3ReservoirTargets(const Mp3EncState* st, int meanBits) {
    const int R = st->reservoirSize, L = st->reservoirMax;
    const int a = 9 * L / 10;
    Mp3Targets t;
    int excess = 0;
    if (R > a) {
        t.target = meanBits + (R - a);
        excess = R - a;
    } else {
        t.target = meanBits - meanBits / 10;
    }
    const int lim = 6 * L / 10;
    const int x = (R < lim ? R : lim) - excess;
    t.extra = x > 0 ? x : 0;
    return t;
}

// The cap is 11520 - frameBits, at most 4088 and 0 for larger frames: frameBits 3336 gives 4088.
void Mp3ReservoirOpen(Mp3EncState* st, int frameBits) {
    if (frameBits > 11520) st->reservoirMax = 0;
    else st->reservoirMax = (int16_t)(11520 - frameBits < 4088 ? 11520 - frameBits : 4088);
}

void Mp3ReservoirClose(Mp3EncInstance* inst, int meanBits) {
    Mp3EncState* st = inst->state;
    Mp3SideInfo* si = inst->side;
    // In stereo with odd meanBits, one bit is added back, because each channel is credited
    // meanBits / 2 rounded down.
    if (inst->cfg->numChannels == 2 && (meanBits & 1)) ++st->reservoirSize;
    si->drainBits = 0;
    // Bits above the cap are drained to reach reservoirMax. Otherwise only the reservoir's
    // remainder mod 8 is drained, leaving a whole number of bytes. Example with cap 4088: 4100
    // drains 12 bits; 1003 drains 3 bits and leaves 1000.
    const int o = st->reservoirSize % 8;
    if (st->reservoirSize - o - st->reservoirMax > 0) {
        si->drainBits = (int16_t)(st->reservoirSize - st->reservoirMax);
        st->reservoirSize = st->reservoirMax;
    } else {
        si->drainBits = (int16_t)o;
        st->reservoirSize = (int16_t)(st->reservoirSize - o);
    }
}

void Mp3QuantizerInit(Mp3EncInstance* inst) {
    inst->state->quantInitDone = 1;
    inst->side->main_data_begin = 0;
    Mp3RegionTableInit(inst);
}

// Opens the reservoir cap from this frame's budget. Each granule's target is split evenly between
// channels and capped at 4095. Each channel's actual use then adjusts the reservoir before the
// next granule's target is computed.
void Mp3QuantizeFrame(Mp3EncInstance* inst, int16_t* const work[4], Mp3ScaleFactors* sf) {
    Mp3EncState* st = inst->state;
    const int channels = inst->cfg->numChannels;
    const Mp3FrameBudget fb = Mp3FrameBits(inst);
    Mp3ReservoirOpen(st, fb.frameBits);
    int32_t p34[kGranuleLines];
    int16_t q[kGranuleLines];
    for (int gr = 0; gr < 2; ++gr) {
        const Mp3Targets t = Mp3ReservoirTargets(st, fb.meanBits);
        int target = t.target / channels;
        if (target > 4095) target = 4095;
        for (int ch = 0; ch < channels; ++ch) {
            Mp3GranuleCoding* gi = &inst->side->gr[gr][ch];
            int16_t* spectrum = work[2 * gr + ch];
            const int32_t peak = Mp3PrepareGranule(inst, gi, sf->l[gr][ch], spectrum, p34);
            // A silent granule keeps part2_3_length at 0 from Mp3PrepareGranule's reset, and its
            // gain is not carried into prevGlobalGain.
            if (peak == 0) {
                std::memset(q, 0, sizeof(q));
            } else {
                int bits = Mp3SearchGain(inst, gi, target, st->prevGlobalGain[ch], p34, q);
                st->prevGlobalGain[ch] = gi->global_gain;
                // Leaves room for the scale-factor bits so that part2_3_length stays within the
                // channel target.
                const int t2 = target - gi->scalefacBits;
                if (t2 >= 0 && bits > t2) {
                    ++gi->global_gain;
                    bits = Mp3RaiseGain(inst, gi, t2, p34, q);
                }
                gi->part2_3_length = (int16_t)(bits + gi->scalefacBits);
            }
            Mp3StoreScalefactors(inst, gr, ch, sf);
            st->reservoirSize = (int16_t)(st->reservoirSize + fb.meanBits / channels - gi->part2_3_length);
            // The work spectrum becomes the quantized values with each line's original sign, ready
            // for the frame writer.
            for (int i = 0; i < kGranuleLines; ++i) spectrum[i] = spectrum[i] < 0 ? (int16_t)-q[i] : q[i];
        }
    }
    Mp3ReservoirClose(inst, fb.meanBits);
}

}  // namespace mp3enc
