/*
 * Turns the header's start and stop indices into QMF band borders and builds the band tables on
 * them. FindSbrStartStopBands gives k0 and k2. BuildSbrMasterTable splits k0..k2 into bands,
 * linearly or on one or two geometric regions. BuildSbrHiResTable takes the master table from the
 * crossover band on, and BuildSbrLoResTable merges its bands in pairs; each table has count + 1
 * borders.
 */
#include "sbr_freq.h"

#include "common/fixpoint.h"
#include "sbr_util.h"

namespace aacenc {

namespace {

const int16_t kStartOffset32k[16] = {-6, -4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16};
const int16_t kStartOffset44k[16] = {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};
const int16_t kStartOffsetOther[16] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 24, 28, 33};
const int16_t kStop32k[14] = {32, 34, 36, 38, 40, 42, 44, 46, 49, 52, 55, 58, 61, 64};
const int16_t kStop44k[14] = {23, 25, 27, 29, 32, 34, 37, 40, 43, 47, 51, 55, 59, 64};
const int16_t kStop48k[14] = {21, 23, 25, 27, 30, 32, 35, 38, 42, 45, 49, 54, 59, 64};

// A rate base plus a table offset; 48 kHz shares the 44.1 kHz offsets with base 11. Example 44100,
// startFreq 3: 12 + 0 = 12.
int startBand(int startFreq, int sampleRate) {
    switch (sampleRate) {
        case 32000:
            return 16 + kStartOffset32k[startFreq];
        case 44100:
            return 12 + kStartOffset44k[startFreq];
        case 48000:
            return 11 + kStartOffset44k[startFreq];
        default:
            return 11 + kStartOffsetOther[startFreq];
    }
}

// Stop band for stopFreq 0..13 (only the three SBR rates have tables).
int stopBand(int stopFreq, int sampleRate) {
    // Rates other than 32000 and 44100 use the 48 kHz table.
    const int16_t* t = sampleRate == 32000 ? kStop32k : (sampleRate == 44100 ? kStop44k : kStop48k);
    int16_t diff[13];
    for (int i = 0; i < 13; ++i) diff[i] = (int16_t)(t[i + 1] - t[i]);
    // k2 grows from t[0] by the smallest steps first. Example 44100, stopFreq 2: the sorted steps
    // begin 2, 2, so k2 = 23 + 4 = 27.
    SbrShellSort16(diff, 13);
    int k2 = t[0];
    for (int i = 0; i < stopFreq; ++i) k2 += diff[i];
    return k2;
}

// Even band count of a region from a to b at bpo bands per octave.
int regionBands(int bpo, int a, int b, bool alter) {
    // The count grows with bpo times log2Ratio12(a, b); the last line rounds x / 2^25 and doubles
    // it, so it is even. alter scales x down by a fixed Q31 factor.
    int32_t x = sat32((int64_t)2 * (bpo * 2048) * log2Ratio12(a, b));
    if (alter) x = (int32_t)(((int64_t)x * 0x62700000) >> 31);
    return 2 * (int32_t)(((int64_t)x + (1 << 24)) >> 25);
}

// Widths of n bands from a to b on a geometric scale, sorted ascending.
void regionWidths(int16_t* width, int a, int b, int n) {
    // Bisection for rho: b scaled n times by rho is compared with a; rho goes down while the
    // result is at or above a and up otherwise, and the step halves on each turn, for at most 101
    // passes.
    int32_t rho = 1 << 30, step = 1 << 29;
    bool up = true;
    for (int pass = 0; pass <= 100 && step > 0; ++pass) {
        int32_t p = b << 24;
        for (int i = 0; i < n; ++i) p = wrap32((int64_t)hi32(p, rho) * 2);
        if (p >= (a << 24)) {
            if (up) step >>= 1;
            rho = sat32((int64_t)rho - step);
            up = false;
        } else {
            if (!up) step >>= 1;
            rho = sat32((int64_t)rho + step);
            up = true;
        }
    }
    // Walks down from b with the found rho, rounding each product to a band; widths are the
    // differences, sorted so narrow bands come first.
    int32_t p = shl32Sat(b, 24);
    int prev = b;
    for (int i = n - 1; i >= 0; --i) {
        p = wrap32((int64_t)hi32(p, rho) * 2);
        const int border = sat32((int64_t)p + 0x7F0000) >> 24;
        width[i] = (int16_t)sat16(prev - border);
        prev = border;
    }
    SbrShellSort16(width, n);
}

int buildLinear(int16_t* table, int16_t* count, int k0, int k2, int alterScale) {
    int dk, n;
    // Even count of width-1 bands, or of width-2 bands with alterScale; r spreads the leftover,
    // taking from the first widths or adding to the last. Example k0 10, k2 31, dk 1: n 20, r 1,
    // last width 2, table ends at 31.
    if (alterScale == 0) {
        dk = 1;
        n = 2 * ((k2 - k0) / 2);
    } else {
        dk = 2;
        n = 2 * (((k2 - k0) / 2 + 1) / 2);
    }
    if (n <= 0 || n > kSbrMaxMasterBands) return 1;
    int16_t width[kSbrMaxMasterBands];
    for (int i = 0; i < n; ++i) width[i] = (int16_t)dk;
    int r = k2 - (k0 + n * dk);
    for (int i = 0; r < 0 && i < n; ++i, ++r) width[i] = (int16_t)(width[i] - 1);
    for (int i = n - 1; r > 0 && i >= 0; --i, --r) width[i] = (int16_t)(width[i] + 1);
    table[0] = (int16_t)k0;
    for (int i = 0; i < n; ++i) table[i + 1] = (int16_t)(table[i] + width[i]);
    *count = (int16_t)n;
    return 0;
}

}  // namespace

int16_t GetSbrStartFreqHz(int startFreq, int qmfBands, int sampleRate) {
    if (startFreq > 15 || startFreq < 0) return -1;
    const int k0 = startBand(startFreq, sampleRate);
    // k0 * sampleRate / qmfBands, halved with rounding. Example 44100, k0 12, 64 bands: 8268 gives
    // 4134.
    return wrap16((divInt32(k0 * sampleRate, qmfBands) + 1) >> 1);
}

int16_t GetSbrStopFreqHz(int stopFreq, int qmfBands, int sampleRate) {
    if (stopFreq > 13 || stopFreq < 0) return -1;
    const int k2 = stopBand(stopFreq, sampleRate);
    return wrap16((divInt32(sampleRate * k2, qmfBands) + 1) >> 1);
}

int FindSbrStartStopBands(int sampleRate, int qmfBands, int startFreq, int stopFreq, int dualRate,
                          int16_t* k0, int16_t* k2) {
    // Out-of-table indices have no band: invalid rather than read past the tables.
    if (startFreq < 0 || startFreq > 15 || stopFreq < 0) return 1;
    const int lo = startBand(startFreq, sampleRate);
    *k0 = (int16_t)lo;
    if (dualRate == 1 && (int64_t)qmfBands * sampleRate < (int64_t)2 * lo * sampleRate) return 1;
    // stopFreq 14 gives 2 * k0, higher ones 3 * k0; k2 is clipped to qmfBands.
    int hi = stopFreq <= 13 ? stopBand(stopFreq, sampleRate) : (stopFreq == 14 ? 2 * lo : 3 * lo);
    if (hi > qmfBands) hi = qmfBands;
    *k2 = (int16_t)hi;
    return (hi - lo > 27 || hi - lo < 0) ? 1 : 0;
}

int BuildSbrMasterTable(int16_t* masterTable, int16_t* bandCount, int k0, int k2, int freqScale,
                        int alterScale) {
    *bandCount = 0;
    if (k0 <= 0 || k2 <= k0 || k2 > 64) return 1;
    if (freqScale <= 0) return buildLinear(masterTable, bandCount, k0, k2, alterScale);
    const int bpo = freqScale == 1 ? 12 : (freqScale == 2 ? 10 : (freqScale == 3 ? 8 : 0));
    // Two regions when k2 is at least 2.25 * k0, split at k1 = 2 * k0; only the upper one uses the
    // alternative scale.
    const bool twoRegions = 4 * k2 >= 9 * k0;
    const int k1 = twoRegions ? 2 * k0 : k2;
    const int nb0 = regionBands(bpo, k0, k1, false);
    const int nb1 = twoRegions ? regionBands(bpo, k1, k2, alterScale != 0) : 0;
    if (nb0 <= 0 || nb0 + nb1 > kSbrMaxMasterBands) return 1;
    int16_t w0[kSbrMaxMasterBands], w1[kSbrMaxMasterBands];
    regionWidths(w0, k0, k1, nb0);
    if (w0[0] == 0) return 1;
    masterTable[0] = (int16_t)k0;
    for (int i = 0; i < nb0; ++i) masterTable[i + 1] = (int16_t)(masterTable[i] + w0[i]);
    if (nb1 > 0) {
        regionWidths(w1, k1, k2, nb1);
        // When the upper region starts narrower than the lower ends, width moves from its widest
        // to its narrowest band, at most half their difference, and the widths are sorted again.
        if (w1[0] < w0[nb0 - 1]) {
            const int change = AacEncMin(w0[nb0 - 1] - w1[0], (w1[nb1 - 1] - w1[0]) >> 1);
            w1[0] = (int16_t)(w1[0] + change);
            w1[nb1 - 1] = (int16_t)(w1[nb1 - 1] - change);
            SbrShellSort16(w1, nb1);
        }
        masterTable[nb0] = (int16_t)k1;
        for (int i = 0; i < nb1; ++i) masterTable[nb0 + i + 1] = (int16_t)(masterTable[nb0 + i] + w1[i]);
    }
    *bandCount = (int16_t)(nb0 + nb1);
    return *bandCount <= 0 ? 1 : 0;
}

int BuildSbrHiResTable(int16_t* hiRes, int16_t* hiCount, const int16_t* masterTable, int numMaster,
                       int16_t* xoverBand, int dualRate, int qmfBands) {
    const int limit = dualRate == 1 ? qmfBands / 2 : qmfBands;
    // An out-of-range crossover, or one above the limit (half the bands at dual rate), moves to
    // the first band whose upper border reaches the limit, or to the last band.
    if (*xoverBand > numMaster || masterTable[*xoverBand] > limit) {
        int m = 0;
        while (m + 1 < numMaster && masterTable[m + 1] < limit) ++m;
        *xoverBand = (int16_t)m;
    }
    *hiCount = (int16_t)(numMaster - *xoverBand);
    // Copies hiCount + 1 borders.
    for (int i = *xoverBand; i <= numMaster; ++i) hiRes[i - *xoverBand] = masterTable[i];
    return 0;
}

void BuildSbrLoResTable(int16_t* loRes, int16_t* loCount, const int16_t* hiRes, int hiCount) {
    // Even counts take every second border; odd ones leave the first band alone and pair the rest.
    // Example hiCount 5: hiRes borders 0, 1, 3, 5, so 3 bands.
    if ((hiCount & 1) == 0) {
        *loCount = (int16_t)(hiCount / 2);
        for (int i = 0; i <= *loCount; ++i) loRes[i] = hiRes[2 * i];
    } else {
        *loCount = (int16_t)((hiCount + 1) / 2);
        loRes[0] = hiRes[0];
        for (int i = 1; i <= *loCount; ++i) loRes[i] = hiRes[2 * i - 1];
    }
}

}  // namespace aacenc
