/*
 * Sets up and runs temporal noise shaping for long blocks and for each short window. tnsInitLong
 * and tnsInitShort fill a config with filter order, coefficient bits, a parameter set chosen by
 * rate, a lag window, and start and stop bands and lines. For each window, tnsAnalyseWindow
 * weights the spectrum, runs the LPC analysis and marks the window active when the gain passes the
 * threshold. tnsMatchPair may then copy one channel's filter onto the other. tnsQuantiseAndFilter
 * quantises the coefficients into the TNS info and filters the spectrum in place. The window slot
 * is 0 for a long block and 1 + window for a short one.
 */
#include "tns.h"

#include <algorithm>
#include <cstring>

#include "aac_tables.h"
#include "common/fixpoint.h"

namespace aacenc {

namespace {

// One bit-rate range with four parameter sets; lookupParams picks the column from channel count
// and block type.
struct TnsRow {
    int32_t from, to;
    AacEncTnsParams set[4];  // mono long, mono short, stereo long, stereo short
};
const TnsRow kTnsInfoTab[4] = {
    {4000, 12000, {{120, 1800, 16000, 1288490189}, {120, 2500, 16000, 1288490189},
                   {120, 1800, 16000, 1288490189}, {120, 2500, 16000, 1288490189}}},
    {12001, 20000, {{120, 2000, 16000, 1288490189}, {120, 3750, 16000, 1288490189},
                    {141, 2500, 16000, 1288490189}, {141, 3750, 16000, 1288490189}}},
    {20001, 28000, {{141, 2500, 16000, 1073741824}, {141, 3750, 16000, 1073741824},
                    {141, 2500, 16000, 1073741824}, {141, 3750, 16000, 1073741824}}},
    {28001, 36000, {{141, 2500, 16000, 1717986918}, {141, 3750, 16000, 644245094},
                    {141, 2500, 16000, 1073741824}, {141, 3750, 16000, 644245094}}},
};
const int32_t kTnsMaxBandsTab[3][3] = {{24000, 46, 14}, {22050, 46, 14}, {16000, 42, 14}};

// A rate outside every row, or a block type other than 0 and 2, leaves *p as it was; the rows do
// not overlap, so at most one matches.
void lookupParams(AacEncTnsParams* p, int32_t rate, int channels, int blockType) {
    if (blockType != 0 && blockType != 2) return;
    for (const TnsRow& row : kTnsInfoTab) {
        if (rate >= row.from && rate <= row.to) {
            int col = (channels == 1 ? 0 : 2) + (blockType == 2 ? 1 : 0);
            *p = row.set[col];
        }
    }
}

// Lowers the incoming maxBands by one, then replaces it with the long or short limit when fs is
// 24000, 22050 or 16000. Any other rate keeps the lowered value.
void lookupBandLimit(int32_t fs, int blockType, int16_t* maxBands) {
    *maxBands = (int16_t)(*maxBands - 1);
    for (const auto& r : kTnsMaxBandsTab)
        if (r[0] == fs) *maxBands = (int16_t)(blockType == 2 ? r[2] : r[1]);
}

// Band border nearest to frequency f. line is f / (fs/2) times the last table line; e.g. fs 48000,
// f 12000 and a last line of 1024 give 512. Frequencies at or above fs/2 map to bandCount.
int bandOf(int32_t f, int32_t fs, const AacTnsBandTable& t) {
    const int last = t.bandOffsets[t.bandCount];
    int32_t r = divQ31(std::min(f, fs), fs);
    int line = wrap16(mulQ31(4 * last, r)) >> 1;
    if (line >= last) return t.bandCount;
    int b = 0;
    while (b < t.bandCount - 1 && t.bandOffsets[b + 1] <= line) ++b;
    return (2 * line - t.bandOffsets[b] - t.bandOffsets[b + 1] > 0) ? b + 1 : b;
}

// Block type 0 gets order 12, 4-bit coefficients and a 1275 start. Every other type gets the short
// values: order 5, 3 bits and 2750.
int init(int32_t bitRate, int32_t fs, int channels, AacEncTnsConfig* cfg, const AacTnsBandTable& t, int enable,
         int blockType) {
    const bool isLong = blockType == 0;
    cfg->maxOrder = isLong ? 12 : 5;
    cfg->startFrequency = isLong ? 1275 : 2750;
    cfg->coefBits = isLong ? 4 : 3;
    // A pair looks up its parameters at half the total rate. This lookup must come before
    // tnsLagWindow, which reads its time resolution.
    lookupParams(&cfg->params, channels == 2 ? bitRate >> 1 : bitRate, channels, blockType);
    tnsLagWindow(cfg->acfWindow, cfg->maxOrder + 1, fs, blockType, cfg->params.timeResolution);
    lookupBandLimit(fs, blockType, &cfg->maxBands);
    cfg->tnsEnabled = (int16_t)enable;
    // A rate without a band limit leaves maxBands at -1: an empty filter range,
    // never an offset read before the table.
    cfg->filterStopBand = (int16_t)std::max(0, std::min<int>(t.bandCount, cfg->maxBands));
    cfg->filterStopLine = t.bandOffsets[cfg->filterStopBand];
    cfg->filterStartBand = (int16_t)bandOf(cfg->startFrequency, fs, t);
    cfg->modifyFirstBand = (int16_t)bandOf(2600, fs, t);
    cfg->ratioPatchFirstBand = (int16_t)bandOf(380, fs, t);
    cfg->filterStartLine = t.bandOffsets[cfg->filterStartBand];
    cfg->analysisStopBand = (int16_t)std::min<int>(bandOf(cfg->params.analysisStopFrequency, fs, t), t.activeBands);
    cfg->analysisStopLine = t.bandOffsets[cfg->analysisStopBand];
    cfg->analysisStartBand = (int16_t)bandOf(cfg->params.analysisStartFrequency, fs, t);
    cfg->analysisStartLine = t.bandOffsets[cfg->analysisStartBand];
    cfg->gainThreshold = (int16_t)cfg->params.gainThreshold100;
    return 0;
}

}  // namespace

int tnsInitLong(int32_t bitRate, int32_t fs, int channels, AacEncTnsConfig* cfg, AacTnsBandTable t, int enable) {
    return init(bitRate, fs, channels, cfg, t, enable, 0);
}

int tnsInitShort(int32_t bitRate, int32_t fs, int channels, AacEncTnsConfig* cfg, AacTnsBandTable t, int enable) {
    return init(bitRate, fs, channels, cfg, t, enable, 2);
}

// Builds the lag window as a power of two whose exponent falls with the square of the lag: e is
// negative and r starts at 2^31 + e/4. After the additions, lag i reads r = 2^31 + e (i + 1/2)^2,
// less the wraps. Each time r drops below 0 it gains 2^31 back, and m counts one more halving.
void tnsLagWindow(int32_t* win, int length, int32_t fs, int blockType, int32_t timeResolution) {
    int32_t a = mulQ31(fs, timeResolution);
    int n = signBits32(a);
    int32_t a2 = shlReg(a, n);
    int32_t c = mulQ31(a2, 2074469114);
    int32_t c2 = mulQ31(c, c);
    int32_t e = sat32(-(int64_t)c2);
    e = shr32Sat(e, blockType == 2 ? 2 * n - 31 : 2 * n - 25);
    int64_t r = sat32((int64_t)(e / 4) + 2147483648LL);
    int m = 0;
    for (int i = 0; i < length; ++i) {
        // v starts at one half shifted right by m, and becomes 0 once m reaches 31.
        int32_t v = m >= 31 ? 0 : (1 << 30) >> m;
        int64_t rr = r;
        // Shift-and-add exponentiation: each table entry taken from the remainder multiplies v by
        // 1 + 2^-j.
        for (int j = 1; j < 32; ++j) {
            while (rr >= AacEnc_m_log2_table[j]) {
                rr -= AacEnc_m_log2_table[j];
                v = sat32((int64_t)v + (v >> j));
            }
        }
        win[i] = v;
        for (int k = 0; k <= i; ++k) {
            r += 2 * (int64_t)e;
            if (r < 0) {
                r += 2147483648LL;
                ++m;
            }
        }
    }
}

// Estimates reflection coefficients up to order p, capped at 12, from the autocorrelation of N
// samples, and returns a prediction gain. On a zero signal, or when a stage would need a
// coefficient above 1 in size, it returns 0. Stages already done keep their coefficients and the
// rest stay 0.
int16_t tnsLpcAnalysis(const int16_t* x, const int32_t* lagWindow, int N, int p, int32_t* refl) {
    for (int i = 0; i < p; ++i) refl[i] = 0;
    int32_t R[13] = {0};
    p = std::min(p, 12);
    for (int k = 0; k <= p; ++k) {
        int32_t acc = 0;
        // Each product is doubled and shifted right by 10 before the saturating sum, to leave
        // headroom over many lines.
        for (int j = 0; j < N - k; ++j) acc = sat32((int64_t)acc + (sat32((int64_t)2 * x[j] * x[j + k]) >> 10));
        R[k] = acc;
    }
    if (R[0] == 0) return 0;
    if (lagWindow)
        for (int k = 0; k <= p; ++k) R[k] = mulQ31(R[k], lagWindow[k]);
    int32_t A[12] = {0}, B[12] = {0};
    const int32_t num = R[0];
    for (int i = 0; i < p; ++i) {
        A[i] = R[i];
        B[i] = R[i + 1];
    }
    // Schur recursion: A holds the forward and B the backward error terms. Stage i sets k = -B[i]
    // / A[0] and updates both.
    for (int i = 0; i < p; ++i) {
        if (A[0] < abs32Sat(B[i])) return 0;
        int32_t q = divQ31(abs32Sat(B[i]), A[0]);
        int32_t k = B[i] < 0 ? q : sat32(-(int64_t)q);
        refl[i] = k;
        for (int j = i; j < p; ++j) {
            int32_t b2 = sat32((int64_t)B[j] + mulQ31(k, A[j - i]));
            int32_t a2 = sat32((int64_t)A[j - i] + mulQ31(k, B[j]));
            B[j] = b2;
            A[j - i] = a2;
        }
    }
    // The gain is formed from R[0] and the final A[0], the prediction error, so a smaller error
    // gives a larger gain. It is 0 when the scaled error is not positive.
    int32_t d = mulQ31(A[0], 21474836);
    if (d <= 0) return 0;
    return wrap16(mulQ31(num, divQ31(1, d)));
}

// Lattice FIR filter driven by reflection coefficients. s keeps one delayed backward value per
// stage across lines, and the input is halved and the output doubled for headroom. in and out may
// be the same array: in[n] is read before out[n] is written, and earlier inputs live on only in s.
void tnsLatticeFilter(const int32_t* in, int lines, const int32_t* k, int order, int32_t* out) {
    int32_t s[12] = {0};
    for (int n = 0; n < lines; ++n) {
        int32_t x = in[n] >> 1, t = x;
        for (int i = 0; i < order - 1; ++i) {
            int32_t x2 = sat32((int64_t)x + mulQ31(k[i], s[i]));
            int32_t t2 = sat32((int64_t)s[i] + mulQ31(k[i], x));
            s[i] = t;
            t = t2;
            x = x2;
        }
        // The last stage needs only the forward output. Order 0 passes the halved-then-doubled
        // input through.
        if (order > 0) {
            x = sat32((int64_t)x + mulQ31(s[order - 1], k[order - 1]));
            s[order - 1] = t;
        }
        out[n] = dbl(x);
    }
}

// Analyses one window. Band weights come from the band energies, are spread to lines and smoothed,
// and scale the spectrum between the analysis start and stop lines. The result is normalised to
// int16 and sent to the LPC analysis. scratch must hold at least analysisStopLine values.
int tnsAnalyseWindow(AacEncTnsData* data, const AacEncTnsConfig& cfg, int32_t* scratch, const int16_t* off,
                     const int32_t* spectrum, int window, int blockType, const int32_t* energy) {
    AacEncTnsWindow& w = data->window[blockType == 2 ? 1 + window : 0];
    w.active = 0;
    w.predictionGain = 0;
    if (!cfg.tnsEnabled || cfg.analysisStopLine <= cfg.analysisStartLine) return 0;
    int32_t weight[kMaxLongBands];
    for (int b = cfg.analysisStartBand; b < cfg.analysisStopBand; ++b)
        weight[b] = sat32((int64_t)energy[b] - 2) > 0 ? divQ31(65536, std::max(65536, sqrtQ31(energy[b]))) : kMax32;
    const int lo = cfg.analysisStartLine, hi = cfg.analysisStopLine;
    int band = cfg.analysisStartBand;
    for (int i = lo; i < hi; ++i) {
        while (band + 1 < cfg.analysisStopBand && i >= off[band + 1]) ++band;
        scratch[i] = weight[band];
    }
    // A backward and then a forward averaging pass smooth the steps between band weights.
    for (int i = hi - 2; i >= lo; --i) scratch[i] = (scratch[i] >> 1) + (scratch[i + 1] >> 1);
    for (int i = lo + 1; i < hi; ++i) scratch[i] = (scratch[i] >> 1) + (scratch[i - 1] >> 1);
    int32_t orAll = 0;
    for (int i = lo; i < hi; ++i) {
        scratch[i] = mulQ31(scratch[i], spectrum[i]);
        orAll |= abs32Sat(scratch[i]);
    }
    // n is the shared left shift that brings the largest magnitude to full range before the top 16
    // bits are kept.
    int n = signBits32(orAll);
    // The int16 values are packed into the start of the same scratch range. Each write lands at or
    // before the int32 just read, so no unread value is overwritten.
    int16_t* w16 = reinterpret_cast<int16_t*>(scratch + lo);
    for (int i = lo; i < hi; ++i) w16[i - lo] = (int16_t)(shl32Sat(scratch[i], n) >> 16);
    int16_t gain = tnsLpcAnalysis(w16, cfg.acfWindow, hi - lo, cfg.maxOrder, w.reflection);
    w.predictionGain = gain;
    // The window is active only when its gain is strictly above gainThreshold.
    w.active = cfg.gainThreshold < gain ? 1 : 0;
    return 0;
}

// For an active window, quantises the reflection coefficients into info and sets order, count,
// resolution and length, then filters the spectrum in place from filterStartLine. An inactive
// window only gets a count of 0. Runs after tnsAnalyseWindow for the same window.
int tnsQuantiseAndFilter(AacEncTnsInfo* info, AacEncTnsData* data, int bandCount, const AacEncTnsConfig& cfg,
                         int lowpassLine, int32_t* spectrum, int window, int blockType) {
    const bool isShort = blockType == 2;
    AacEncTnsWindow& w = data->window[isShort ? 1 + window : 0];
    const int wi = isShort ? window : 0;
    if (!w.active) {
        info->filterCount[wi] = 0;
        return 0;
    }
    const int c = cfg.coefBits, h = 1 << (c - 1);
    const int32_t* borders = c == 4 ? AacEnc_tnsCoeff4Borders : AacEnc_tnsCoeff3Borders;
    const int32_t* table = c == 4 ? AacEnc_tnsCoeff4 : AacEnc_tnsCoeff3;
    int order = 0;
    for (int k = 0; k < cfg.maxOrder; ++k) {
        int idx = 0;
        // The index counts the borders 1..2h-1 below the value, minus h, so it lies in -h..h-1:
        // -8..7 for 4 bits and -4..3 for 3 bits.
        for (int j = 1; j < 2 * h; ++j) idx += w.reflection[k] > borders[j];
        idx -= h;
        info->coefficients[(isShort ? 5 * window : 0) + k] = (int16_t)idx;
        // The filter then uses the table value that the stored index selects.
        w.reflection[k] = table[idx + h];
    }
    // The order is one past the last coefficient whose size exceeds 214748365; smaller trailing
    // ones are dropped, and if all are small the order is 0.
    for (int k = cfg.maxOrder - 1; k >= 0; --k) {
        if (w.reflection[k] > 214748365 || w.reflection[k] < -214748365) {
            order = k + 1;
            break;
        }
    }
    info->filterOrder[wi] = (int16_t)order;
    info->filterCount[wi] = 1;
    info->coefResolution[wi] = (int16_t)c;
    info->filterLength[wi] = (int16_t)(bandCount - cfg.filterStartBand);
    // A long block uses window 0 only, so the other seven counts are cleared.
    if (!isShort)
        for (int i = 1; i < 8; ++i) info->filterCount[i] = 0;
    // Long blocks stop at the lowpass line when it is lower; short windows lie 128 lines apart in
    // the spectrum.
    int stop = isShort ? cfg.filterStopLine : std::min<int>(cfg.filterStopLine, lowpassLine);
    int lines = stop - cfg.filterStartLine;
    if (lines > 0) {
        int32_t* s = spectrum + (isShort ? 128 * window : 0) + cfg.filterStartLine;
        tnsLatticeFilter(s, lines, w.reflection, order, s);
    }
    return 0;
}

// When the two prediction gains differ by less than 3% of dst's gain, dst takes src's active flag
// and coefficients. Example: gains 200 and 205 differ by 5, and 500 < 600, so dst copies. A dst
// gain of 0 or below never copies.
void tnsMatchPair(AacEncTnsData* dst, const AacEncTnsData* src, const AacEncTnsConfig& cfg, int window,
                  int blockType) {
    const int i = blockType == 2 ? 1 + window : 0;
    AacEncTnsWindow& d = dst->window[i];
    const AacEncTnsWindow& s = src->window[i];
    if (100 * std::abs(d.predictionGain - s.predictionGain) < 3 * d.predictionGain) {
        d.active = s.active;
        for (int k = 0; k < cfg.maxOrder; ++k) d.reflection[k] = s.reflection[k];
    }
}

// Divides the thresholds of bands first..end-1 by 4, by arithmetic shift, only when the window's
// filter is active.
void tnsScaleThresholds(int first, int end, const AacEncTnsWindow* win, int32_t* thr) {
    if (!win->active) return;
    for (int b = first; b < end; ++b) thr[b] >>= 2;
}

}  // namespace aacenc
