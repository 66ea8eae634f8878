/*
 * Quantises fixed-point spectral lines with a gain g counted in quarter steps of a power of two: g
 * >> 2 sets a shift and g & 3 picks a column of the border and reconstruction tables. Lines whose
 * scaled value stays below the fourth border are decided by comparisons alone. Larger lines go
 * through a table-based 3/4-power path. The same split measures a band's squared quantisation
 * error for the searching scale-factor estimation.
 */
#include "quantize.h"

#include "aac_tables.h"
#include "common/fixpoint.h"

namespace aacenc {

namespace {

// Note the index order at use: kQuantBorders is read as [level][g & 3], while kQuantRecon is read
// as [g & 3][level].
const int32_t kQuantBorders[4][4] = {
    {1024, 1218, 1448, 1722}, {3815, 4537, 5396, 6417}, {7302, 8683, 10326, 12280}, {11277, 13411, 15948, 18966}};
const int32_t kQuantRecon[4][3] = {
    {2048, 5161, 8861}, {2435, 6137, 10538}, {2896, 7298, 12532}, {3444, 8679, 14903}};

// Magnitude with the most negative value counted as the largest positive.
inline int32_t mag(int32_t x) { return x == kMin32 ? kMax32 : (x < 0 ? -x : x); }

// Scaled magnitude for the fast path: a shifted by -(e + 4), rounded to 16 bits.
inline int32_t fastScaled(int32_t a, int e) {
    int32_t s = shr32Sat(a, e + 4);
    return sat32((int64_t)s + 0x8000) >> 16;
}

int32_t fullQuant(int32_t a, int g, bool saturateRounding) {
    // Bits 21..29 of the shifted value index the 512-entry power table. E combines the shift s
    // with g: its low 4 bits pick a power-of-two factor, and E >> 4 gives the final right shift.
    int s = lz(a) - 1;
    int i = (shlPlain(a, s) >> 21) & 511;
    int E = 3 * (4 * s + g) + 496;
    int eh = E >> 4;
    int64_t y;
    // Rounding is added while the shift count 32 - eh stays positive, or always when
    // saturateRounding is set. saturateRounding also makes the sum saturate instead of wrap.
    if (eh <= 31 || saturateRounding) {
        int64_t p = ((int64_t)AacEnc_mTab_3_4[i] * AacEnc_pow2tominusNover16[E & 15]) >> 16;
        int32_t round = shrReg(0x33E425AF, 32 - eh);
        y = saturateRounding ? sat32(p + round) : wrap32(p + round);
    } else {
        y = AacEnc_mTab_3_4[i];
    }
    return shrReg((int32_t)y, eh - 1);
}

}  // namespace

int32_t AacEncQuantizeLine(int32_t x, int g) {
    // Zero lines return 0 without normalisation.
    if (x == 0) return 0;
    int32_t a = mag(x);
    int32_t r = fastScaled(a, g >> 2);
    const int m = g & 3;
    int32_t q;
    // Example for m = 0: r up to 1024 gives 0, r below 1218 gives 1, below 1448 gives 2, below
    // 1722 gives 3, and anything larger goes to fullQuant.
    if (r <= kQuantBorders[0][m])
        q = 0;
    else if (r < kQuantBorders[1][m])
        q = 1;
    else if (r < kQuantBorders[2][m])
        q = 2;
    else if (r < kQuantBorders[3][m])
        q = 3;
    else
        q = fullQuant(a, g, false);
    return x < 0 ? -q : q;
}

void AacEncQuantizeSpectrum(int bandCount, int maxBandPerGroup, int bandsPerGroup, const int16_t* off,
                            const int32_t* spectrum, int globalGain, const int16_t* scf, int16_t* quant,
                            int32_t* bandMax) {
    for (int g = 0; g < bandCount; g += bandsPerGroup) {
        for (int b = 0; b < maxBandPerGroup; ++b) {
            const int band = g + b;
            // Each band's gain is the global gain minus its scale factor. Bands at or past
            // maxBandPerGroup in a group are left untouched in both quant and bandMax.
            const int gain = globalGain - scf[band];
            int32_t mx = 0;
            for (int i = off[band]; i < off[band + 1]; ++i) {
                int32_t q = AacEncQuantizeLine(spectrum[i], gain);
                int32_t aq = q < 0 ? -q : q;
                if (aq > mx) mx = aq;
                quant[i] = wrap16(q);
            }
            if (bandMax) bandMax[band] = mx;
        }
    }
}

int32_t AacEncBandDistortion(const int32_t* lines, int count, int g) {
    const int m = g & 3, e = g >> 2;
    int32_t dist = 0;
    for (int k = 0; k < count; ++k) {
        // Zero lines add no error.
        if (lines[k] == 0) continue;
        int32_t a = mag(lines[k]);
        int32_t t = fastScaled(a, e);
        int32_t err;
        bool fast = true;
        if (t < kQuantBorders[0][m])
            err = t;
        else if (t < kQuantBorders[1][m])
            err = t - kQuantRecon[m][0];
        else if (t < kQuantBorders[2][m])
            err = t - kQuantRecon[m][1];
        else if (t < kQuantBorders[3][m])
            err = t - kQuantRecon[m][2];
        else
            fast = false;
        if (fast) {
            int32_t sq = err * err;
            // The error is measured on the 16-bit scaled value, so its square is shifted back up
            // by 2e + 9, saturating.
            dist = sat32((int64_t)dist + shl32Sat(sq, 2 * e + 9));
            continue;
        }
        // Above the fourth border the line is quantised, then rebuilt from the 4/3-power table.
        // The mantissa and exponent come from column g & 3 and q's bit length, capped at 13. The
        // squared difference is taken with a Q31 product.
        int32_t q = fullQuant(a, g, true);
        int sp = signBits32(q);
        int kk = 31 - sp;
        if (kk > 13) kk = 13;
        int idx = (shlPlain(q, sp) >> 21) & ~512;
        if (idx < 0 || idx > 511) idx = 511;
        int32_t rec = mulQ31(AacEnc_mTab_4_3[idx], AacEnc_specExpMantTableComb_enc[m][kk]);
        rec = shl32Sat(rec, AacEnc_specExpTableComb_enc[m][kk] + e);
        int32_t diff = sat32((int64_t)a - rec);
        dist = sat32((int64_t)dist + dbl(hi32(diff, diff)));
    }
    // The sum saturates at the 32-bit maximum rather than wrapping.
    return dist;
}

}  // namespace aacenc
