/*
 * Counts the bits that one channel's coded data will cost. staticSideBits adds the fixed fields
 * that do not depend on quantised values: ICS info, TNS data through tnsBits, and, for a pair, the
 * common header and the M/S mask. noiselessCounter splits each window group's bands into runs that
 * share a Huffman codebook. It then merges neighbouring runs greedily while that lowers the total,
 * and stores the sections with their Huffman and section side bits in sd. Last, it calls
 * countScaleFactorBits on those sections. The side tables it reads are the ones
 * initSectionSideBits fills, and sd->bitTable and sd->mergeGain serve as scratch indexed by a
 * run's first band.
 */
#include "section.h"

#include <algorithm>
#include <cstdio>

#include "common/fixpoint.h"
#include "huffman.h"

namespace aacenc {

namespace {

// Bits of one channel's TNS data. The result is zero when no window has a filter. Otherwise each
// window costs its count field, and a window with a filter costs 14 bits (9 when short), plus 2
// bits and its coefficients when the order is nonzero. Example: one long window, order 8,
// resolution 4, all indices in -4..3 gives 14 + 2 + 8 * 3 = 40.
int tnsBits(const AacEncPsyOutChannel& p) {
    const AacEncTnsInfo& t = p.tnsInfo;
    const bool isShort = p.windowSequence == 2;
    const int W = isShort ? 8 : 1;
    bool any = false;
    for (int w = 0; w < W; ++w) any |= t.filterCount[w] != 0;
    if (!any) return 0;
    int bits = 0;
    for (int w = 0; w < W; ++w) {
        if (t.filterCount[w] == 0) {
            bits += isShort ? 1 : 2;
            continue;
        }
        bits += isShort ? 9 : 14;
        const int order = t.filterOrder[w];
        if (order == 0) continue;
        bits += 2;
        // Short windows keep their coefficients five apart, the same layout tnsQuantiseAndFilter
        // writes.
        const int16_t* coef = t.coefficients + (isShort ? 5 * w : 0);
        bool narrow = true;
        int b;
        // When every index fits the range one bit narrower, each coefficient costs one bit less:
        // resolution 4 uses 3 or 4 bits, resolution 3 uses 2 or 3.
        if (t.coefResolution[w] == 4) {
            for (int k = 0; k < order; ++k) narrow &= coef[k] >= -4 && coef[k] <= 3;
            b = narrow ? 3 : 4;
        } else {
            for (int k = 0; k < order; ++k) narrow &= coef[k] >= -2 && coef[k] <= 1;
            b = narrow ? 2 : 3;
        }
        bits += order * b;
    }
    return bits;
}

int icsInfoBits(int seq) { return seq == 2 ? 15 : 11; }

// Best codebook of a row: smallest count, ties to the lower book; entry 0 is
// taken as at most 8191.
int bestBook(const int16_t* row, int* bits) {
    int best = 0, bestBits = std::min<int>(row[0], 8191);
    for (int k = 1; k < 12; ++k) {
        if (row[k] < bestBits) {
            best = k;
            bestBits = row[k];
        }
    }
    *bits = bestBits;
    return best;
}

// Cost of coding two runs as one section with the cheapest book for both: the per-book sums of the
// two rows, minimised. As in bestBook, only entry 0's sum is capped at 8191.
int mergedMin(const int16_t* a, const int16_t* b) {
    int m = std::min(a[0] + b[0], 8191);
    for (int k = 1; k < 12; ++k) m = std::min(m, a[k] + b[k]);
    return m;
}

// Each entry is capped at 8191, so a sum of large entries stays within int16 and cannot wrap into
// looking cheap.
void addRows(int16_t* a, const int16_t* b) {
    for (int k = 0; k < 12; ++k) a[k] = (int16_t)std::min(a[k] + b[k], 8191);
}

}  // namespace

// Fixed side bits of a channel element. Mono costs 18 bits plus ICS info and TNS. A pair costs 32
// bits, one shared ICS info, both channels' TNS bits and, with msMode 1, maxBandPerGroup mask bits
// per group. Example: a long pair with msMode 1, one group, maxBandPerGroup 40 and no TNS gives 32
// + 40 + 11 = 83. Any other channel count gives 0.
int16_t staticSideBits(const AacEncPsyOutChannel* p, int16_t msMode, int channels) {
    if (channels == 1) return (int16_t)(18 + tnsBits(p[0]) + icsInfoBits(p[0].windowSequence));
    if (channels != 2) return 0;
    int bits = 32;
    if (msMode == 1)
        for (int g = 0; g < p[0].bandCount; g += p[0].bandsPerGroup) bits += p[0].maxBandPerGroup;
    bits += icsInfoBits(p[0].windowSequence);
    bits += tnsBits(p[0]) + tnsBits(p[1]);
    return (int16_t)bits;
}

// Section side bits indexed by a section's band count. Long sections cost 9 bits for 0..30 bands
// and 14 for 31..51; short sections cost 7 for 0..6 and 10 for 7..15.
void initSectionSideBits(int16_t* lng, int16_t* shrt) {
    for (int n = 0; n < 52; ++n) lng[n] = (int16_t)(4 + 5 * (n / 31 + 1));
    for (int n = 0; n < 16; ++n) shrt[n] = (int16_t)(4 + 3 * (n / 7 + 1));
}

// Sums the bits of the scale-factor deltas over the coded sections in band order; sections with
// codebook 0 are skipped. A band with lines sends its difference from the last sent value. A band
// without lines (maxv 0) sends 0 when the next band with lines lies within 59 of the last value;
// otherwise it sends its own value.
void countScaleFactorBits(AacEncSectionData* sd, const uint16_t* maxv, const int16_t* scf) {
    sd->scaleFactorBits = 0;
    sd->firstScfBand = 0;
    int first = -1;
    for (int s = 0; s < sd->sectionCount; ++s)
        if (sd->sections[s].codebook != 0) {
            first = s;
            break;
        }
    if (first < 0) return;
    sd->firstScfBand = sd->sections[first].firstBand;
    // Starting from the first coded band's own value makes that band's delta 0 here.
    int last = scf[sd->firstScfBand];
    int skip = 0;
    int bits = 0;
    for (int s = 0; s < sd->sectionCount; ++s) {
        const AacEncSection& sec = sd->sections[s];
        if (sec.codebook == 0) continue;
        for (int j = sec.firstBand; j < sec.firstBand + sec.bandCount; ++j) {
            int d;
            if (maxv[j] != 0) {
                d = last - scf[j];
                last = scf[j];
            } else if (skip > 0) {
                d = 0;
                --skip;
            } else {
                // Look ahead for the next band with lines, in this section, then later coded sections.
                int passed = 0, k = -1;
                for (int jj = j + 1; jj < sec.firstBand + sec.bandCount && k < 0; ++jj) {
                    if (maxv[jj] != 0) k = jj;
                    else ++passed;
                }
                for (int ss = s + 1; ss < sd->sectionCount && k < 0; ++ss) {
                    const AacEncSection& n = sd->sections[ss];
                    if (n.codebook == 0) continue;
                    for (int jj = n.firstBand; jj < n.firstBand + n.bandCount && k < 0; ++jj) {
                        if (maxv[jj] != 0) k = jj;
                        else ++passed;
                    }
                }
                if (k < 0) {
                    d = 0;
                } else if (std::abs(scf[k] - last) < 60) {
                    d = 0;
                    skip = passed;
                } else {
                    d = last - scf[j];
                    last = scf[j];
                }
            }
            d = std::min(std::max(d, -60), 60);
            bits += AacEncScfBitCount(d);
        }
    }
    sd->scaleFactorBits = (int16_t)bits;
}

// Lays out the sections of one channel and returns its dynamic bits: section side bits plus
// Huffman bits plus scale-factor bits, each also stored in sd. Bands are read group by group,
// maxBand bands from each group start, and band g+i spans off[g+i]..off[g+i+1].
int16_t noiselessCounter(const int16_t* q, const uint16_t* maxv, const int16_t* scf, int seq, int bandCount,
                         int maxBand, int bandsPerGroup, const int16_t* off, AacEncSectionData* sd,
                         const int16_t* sideLong, const int16_t* sideShort) {
    sd->windowSequence = (int16_t)seq;
    sd->bandCount = (int16_t)bandCount;
    sd->bandsPerGroup = (int16_t)bandsPerGroup;
    sd->groupCount = (int16_t)divInt16(bandCount, bandsPerGroup);
    sd->maxBandPerGroup = (int16_t)maxBand;
    const int16_t* side = seq == 2 ? sideShort : sideLong;
    const int limit = seq == 2 ? 15 : 51;
    // A larger maxBand is reported and cut to 15 (short) or 51 (long); the stored maxBandPerGroup
    // keeps the requested value.
    if (maxBand > limit) {
        std::printf("%s line[%d] maxSfbPerGroup(%d) \n", "noiselessCounter", seq == 2 ? 480 : 473, maxBand);
        maxBand = limit;  // the work tables hold this many bands
    }
    sd->sideInfoBits = 0;
    sd->sectionCount = 0;
    sd->huffmanBits = 0;
    // With maxBand 0 no sections are formed, and the scale-factor count then finds no coded
    // section and gives 0.
    if (maxBand > 0) {
        const int M = maxBand;
        for (int g = 0; g < bandCount; g += bandsPerGroup) {
            // Local sections indexed by first band (0..M-1); a run's data sits at its first band.
            AacEncSection loc[kMaxLongBands];
            for (int i = 0; i < M; ++i) {
                loc[i] = {-1, (int16_t)i, 1, 8191};
                int16_t* row = sd->bitTable[i];
                for (int k = 0; k < 12; ++k) row[k] = 8191;
                const int band = g + i;
                // The row gets this band's bit count for each of the 12 codebooks; entries the
                // counter leaves alone stay at 8191.
                AacEncBandBitCount(q + off[band], off[band + 1] - off[band], maxv[band], row);
                int bits;
                loc[i].codebook = (int16_t)bestBook(row, &bits);
                loc[i].bits = (int16_t)bits;
            }
            // Merge runs of equal codebooks.
            for (int i = 0; i < M;) {
                int j = i + 1;
                while (j < M && loc[j].codebook == loc[i].codebook) {
                    loc[i].bandCount++;
                    loc[i].bits = (int16_t)(loc[i].bits + loc[j].bits);
                    addRows(sd->bitTable[i], sd->bitTable[j]);
                    ++j;
                }
                // A run's bits include its section side bits, looked up by run length; e.g. 3 long
                // bands with 20 Huffman bits cost 20 + 9 = 29.
                loc[i].bits = (int16_t)(loc[i].bits + side[loc[i].bandCount]);
                loc[j - 1].firstBand = (int16_t)i;  // so the run before any position can be found
                i = j;
            }
            // Greedy merging by the largest gain.
            auto gain = [&](int s, int t) {
                int cnt = loc[s].bandCount + loc[t].bandCount;
                int merged = side[std::min(cnt, limit)] + mergedMin(sd->bitTable[s], sd->bitTable[t]);
                return loc[s].bits + loc[t].bits - merged;
            };
            for (int s = 0; s < M; s += loc[s].bandCount) {
                int t = s + loc[s].bandCount;
                sd->mergeGain[s] = (int16_t)(t < M ? gain(s, t) : 0);
            }
            // Each pass merges the pair with the largest positive gain, taking the first such pair
            // on ties. It then refreshes only the two gains that touch the new run, and stops when
            // no merge saves a bit.
            for (;;) {
                int best = -1, bestGain = 0;
                for (int s = 0; s < M; s += loc[s].bandCount) {
                    int t = s + loc[s].bandCount;
                    if (t < M && sd->mergeGain[s] > bestGain) {
                        bestGain = sd->mergeGain[s];
                        best = s;
                    }
                }
                if (best < 0) break;
                const int s = best, t = s + loc[s].bandCount;
                loc[s].bandCount = (int16_t)(loc[s].bandCount + loc[t].bandCount);
                loc[s].bits = (int16_t)(loc[s].bits + loc[t].bits - bestGain);
                addRows(sd->bitTable[s], sd->bitTable[t]);
                loc[s + loc[s].bandCount - 1].firstBand = (int16_t)s;
                if (s > 0) {
                    // loc[s - 1] is the last band of the preceding run, and its firstBand points
                    // back to that run's start.
                    int prev = loc[s - 1].firstBand;
                    sd->mergeGain[prev] = (int16_t)gain(prev, s);
                }
                int next = s + loc[s].bandCount;
                sd->mergeGain[s] = (int16_t)(next < M ? gain(s, next) : 0);
            }
            // Output.
            for (int s = 0; s < M; s += loc[s].bandCount) {
                int bits;
                AacEncSection out;
                out.codebook = (int16_t)bestBook(sd->bitTable[s], &bits);
                out.firstBand = (int16_t)(s + g);
                out.bandCount = loc[s].bandCount;
                out.bits = loc[s].bits;
                const int sb = side[std::min<int>(out.bandCount, limit)];
                sd->huffmanBits = (int16_t)(sd->huffmanBits + out.bits - sb);
                sd->sideInfoBits = (int16_t)(sd->sideInfoBits + sb);
                sd->sections[sd->sectionCount++] = out;
            }
        }
    }
    // Scale-factor bits depend on the final sections, so they are counted last.
    countScaleFactorBits(sd, maxv, scf);
    return (int16_t)(sd->sideInfoBits + sd->huffmanBits + sd->scaleFactorBits);
}

}  // namespace aacenc
