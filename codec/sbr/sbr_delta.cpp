/*
 * Turns SBR envelope and noise-floor values into the symbols the bitstream carries: each envelope
 * is priced both as frequency differences after an absolute first value and as time differences
 * against what the decoder last rebuilt, and the cheaper is kept. SbrInitDeltaCoder zeroes the
 * coder, so SbrSelectCodebooks has to follow it to load the ranges, start-bit widths and length
 * tables. SbrDeltaCode then runs per frame, reading and updating prev so each envelope's time
 * differences refer to the one before it, across frames too.
 */
#include "sbr_delta.h"

#include <cstring>

#include "common/fixpoint.h"
#include "sbr_tables.h"

namespace aacenc {

// offset = 2 x low - high: 8 and 14 give 2, 5 and 12 give -2; coveredBands uses its sign to map
// low-resolution bands onto high ones. Always returns 0.
int SbrInitDeltaCoder(SbrDeltaCoder* coder, const int16_t* bandCounts, int deltaAcrossFrames) {
    std::memset(coder, 0, sizeof *coder);
    coder->bandsLo = bandCounts[0];
    coder->bandsHi = bandCounts[1];
    coder->deltaAcrossFrames = (int16_t)deltaAcrossFrames;
    coder->offset = (int16_t)sat16(shl16Sat(bandCounts[0], 1) - bandCounts[1]);
    return 0;
}

// Nothing to release: the coder holds only pointers to tables assigned from outside it.
void SbrFreeDeltaCoder(SbrDeltaCoder*) {}

int SbrSelectCodebooks(SbrEnvData* d, SbrDeltaCoder* env, SbrDeltaCoder* noise, int ampRes) {
    if (d == nullptr || env == nullptr || noise == nullptr) return 1;
    d->ampRes = (int16_t)ampRes;
    if (ampRes != 0 && ampRes != 1) return 1;
    const bool fine = ampRes == 0;
    // ampRes 0 gets level range ±60 and balance ±24 with 7 and 6 start bits; ampRes 1 gets ±31,
    // ±12, 6 and 5.
    const int level = fine ? 60 : 31, balance = fine ? 24 : 12;
    env->lavTime = env->lavFreq = env->lavLevelTime = env->lavLevelFreq = (int16_t)level;
    env->lavBalanceTime = env->lavBalanceFreq = (int16_t)balance;
    env->startBits = (int16_t)(fine ? 7 : 6);
    env->startBitsBalance = (int16_t)(fine ? 6 : 5);
    d->levelLav = (int16_t)level;
    d->balanceLav = (int16_t)balance;
    d->envTimeCode = d->envLevelTimeCode =
        fine ? AacEnc_v_Huff_envelopeLevelC10T : AacEnc_v_Huff_envelopeLevelC11T;
    d->envTimeLen = d->envLevelTimeLen =
        fine ? AacEnc_v_Huff_envelopeLevelL10T : AacEnc_v_Huff_envelopeLevelL11T;
    d->envFreqCode = d->envLevelFreqCode =
        fine ? AacEnc_v_Huff_envelopeLevelC10F : AacEnc_v_Huff_envelopeLevelC11F;
    d->envFreqLen = d->envLevelFreqLen =
        fine ? AacEnc_v_Huff_envelopeLevelL10F : AacEnc_v_Huff_envelopeLevelL11F;
    d->envBalanceTimeCode = fine ? AacEnc_bookSbrEnvBalanceC10T : AacEnc_bookSbrEnvBalanceC11T;
    d->envBalanceTimeLen = fine ? AacEnc_bookSbrEnvBalanceL10T : AacEnc_bookSbrEnvBalanceL11T;
    d->envBalanceFreqCode = fine ? AacEnc_bookSbrEnvBalanceC10F : AacEnc_bookSbrEnvBalanceC11F;
    d->envBalanceFreqLen = fine ? AacEnc_bookSbrEnvBalanceL10F : AacEnc_bookSbrEnvBalanceL11F;
    env->timeLen = env->levelTimeLen = d->envTimeLen;
    env->freqLen = env->levelFreqLen = d->envFreqLen;
    env->balanceTimeLen = d->envBalanceTimeLen;
    env->balanceFreqLen = d->envBalanceFreqLen;

    // The noise floor uses the coarse ranges and books whatever ampRes is, with 5 start bits.
    noise->lavTime = noise->lavFreq = noise->lavLevelTime = noise->lavLevelFreq = 31;
    noise->lavBalanceTime = noise->lavBalanceFreq = 12;
    noise->startBits = noise->startBitsBalance = 5;
    d->noiseTimeCode = d->noiseLevelTimeCode = AacEnc_v_Huff_NoiseLevelC11T;
    d->noiseTimeLen = d->noiseLevelTimeLen = AacEnc_v_Huff_NoiseLevelL11T;
    d->noiseBalanceTimeCode = AacEnc_bookSbrNoiseBalanceC11T;
    d->noiseBalanceTimeLen = AacEnc_bookSbrNoiseBalanceL11T;
    d->noiseFreqCode = d->noiseLevelFreqCode = AacEnc_v_Huff_envelopeLevelC11F;
    d->noiseFreqLen = d->noiseLevelFreqLen = AacEnc_v_Huff_envelopeLevelL11F;
    d->noiseBalanceFreqCode = AacEnc_bookSbrEnvBalanceC11F;
    d->noiseBalanceFreqLen = AacEnc_bookSbrEnvBalanceL11F;
    noise->timeLen = noise->levelTimeLen = d->noiseTimeLen;
    noise->freqLen = noise->levelFreqLen = d->noiseFreqLen;
    noise->balanceTimeLen = d->noiseBalanceTimeLen;
    noise->balanceFreqLen = d->noiseBalanceFreqLen;

    d->startBitsEnvLevel = env->startBits;
    d->startBitsEnvBalance = env->startBitsBalance;
    d->startBitsNoiseLevel = noise->startBits;
    d->startBitsNoiseBalance = noise->startBitsBalance;
    // So the next envelope of either coder must go along frequency.
    env->timeAllowed = noise->timeAllowed = 0;
    return 0;
}

int SbrDeltaBits(int delta, int levelLav, int balanceLav, const uint8_t* levelLen, const uint8_t* balanceLen,
                 int coupling, int channel) {
    const bool balance = coupling == 1 && channel == 1;
    const int lav = balance ? balanceLav : levelLav;
    const uint8_t* len = balance ? balanceLen : levelLen;
    // 10000 makes an out-of-range difference lose any comparison of summed lengths.
    if (delta < -lav || delta > lav) return 10000;
    return len[delta + lav];
}

namespace {

// High-resolution bands that band j of the envelope's resolution covers.
int coveredBands(const SbrDeltaCoder* c, bool high, int j, int* first) {
    if (high) {
        *first = j;
        return 1;
    }
    const int off = c->offset;
    // Worked, offset 2 (8 low, 14 high bands): j = 0 and 1 cover bands 0 and 1; j = 2 covers 2 and
    // 3; j = 7 covers 12 and 13.
    if (off >= 0) {
        if (j < off) {
            *first = j;
            return 1;
        }
        *first = 2 * j - off;
        return 2;
    }
    // Negative offset, e.g. -2 with 5 low and 12 high bands: j = 0 and 1 cover 0..2 and 3..5; j =
    // 2..4 cover 6..7, 8..9 and 10..11.
    if (j < -off) {
        *first = 3 * j;
        return 3;
    }
    *first = 2 * j - off;
    return 2;
}

int clampTo(int v, int lav) {
    return v < -lav ? -lav : (v > lav ? lav : v);
}

}  // namespace

void SbrDeltaCode(int16_t* values, const int32_t* freqRes, SbrDeltaCoder* c, int16_t* directions,
                  int coupling, int envCount, int channel, int headerActive) {
    // The balance values of channel 1 under coupling are coded halved, with their own ranges and
    // books.
    const bool balance = coupling == 1 && channel == 1;
    const int shift = balance ? 1 : 0;
    const int lavT = coupling ? (balance ? c->lavBalanceTime : c->lavLevelTime) : c->lavTime;
    const int lavF = coupling ? (balance ? c->lavBalanceFreq : c->lavLevelFreq) : c->lavFreq;
    const uint8_t* lenT = coupling ? (balance ? c->balanceTimeLen : c->levelTimeLen) : c->timeLen;
    const uint8_t* lenF = coupling ? (balance ? c->balanceFreqLen : c->levelFreqLen) : c->freqLen;
    auto bits = [&](int delta, int lav, const uint8_t* len) {
        return (delta < -lav || delta > lav) ? 10000 : (int)len[delta + lav];
    };
    // Time coding is re-enabled after every envelope, so this only holds the frame's first
    // envelope to frequency.
    if (c->deltaAcrossFrames == 0 || headerActive) c->timeAllowed = 0;

    int16_t* v = values;
    for (int e = 0; e < envCount; ++e) {
        const bool high = freqRes[e] == 1;
        int n = high ? c->bandsHi : c->bandsLo;
        if (n > kSbrMaxHiBands) n = kSbrMaxHiBands;
        // The frequency price includes the absolute first value's start bits; the time price is
        // differences only.
        int64_t costF = c->startBits, costT = 0;
        if (balance) costF = c->startBitsBalance;
        for (int j = 0; j < n; ++j) {
            if (j > 0) costF += bits(wrap16(v[j] - v[j - 1]) >> shift, lavF, lenF);
            if (c->timeAllowed) {
                int m;
                // A low-resolution band is priced against the first high band it covers.
                coveredBands(c, high, j, &m);
                costT += bits(wrap16(v[j] - c->prev[m]) >> shift, lavT, lenT);
            }
        }
        const bool inTime = c->timeAllowed && costT < costF;
        directions[e] = inTime ? 1 : 0;
        // Each difference is taken against what the decoder rebuilds, and kept
        // within the book: a jump beyond it is then coded over several
        // envelopes instead of indexing past the table.
        int rebuilt = 0;
        for (int j = 0; j < n; ++j) {
            int first;
            const int cover = coveredBands(c, high, j, &first);
            int coded;
            if (inTime) {
                coded = clampTo(wrap16(v[j] - c->prev[first]) >> shift, lavT);
                // rebuilt is what the decoder gets: prev plus the coded step, doubled back for
                // balance values.
                rebuilt = c->prev[first] + coded * (1 << shift);
            } else if (j == 0) {
                // The first value goes out absolute in startBits bits.
                const int top = (1 << (balance ? c->startBitsBalance : c->startBits)) - 1;
                // Worked: startBits 7 gives top 127, so 150 goes out as 127; a balance value of 70
                // with 6 start bits is halved to 35, under top 63.
                coded = v[0] >> shift;
                coded = coded < 0 ? 0 : (coded > top ? top : coded);
                rebuilt = coded * (1 << shift);
            } else {
                // Worked with lavF 31: values 10, 80, 80 code as 10, 31, 31, rebuilding 10, 41,
                // 72, as each step is measured from the last rebuilt value.
                coded = clampTo(wrap16(v[j] - rebuilt) >> shift, lavF);
                rebuilt += coded * (1 << shift);
            }
            v[j] = (int16_t)coded;
            // Every covered high band gets the rebuilt value, so a later envelope at either
            // resolution finds its reference in prev.
            for (int k = 0; k < cover && first + k < kSbrMaxHiBands; ++k)
                c->prev[first + k] = (int16_t)rebuilt;
        }
        c->timeAllowed = 1;
        v += n;
    }
}

}  // namespace aacenc
