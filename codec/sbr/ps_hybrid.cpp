// Hybrid filter bank of the PS encoder: QMF bands 0..2 split into 8, 4 and 4
// complex sub-bands for a finer frequency resolution at low frequencies.
#include "common/fft.h"
#include "common/fixpoint.h"
#include "ps_encoder.h"

namespace aacenc {

// Taps signed so that the taps of one phase group share one rotation.
const int32_t AacEnc_p8_13_enc[13] = {-16022009, -48756919, -97643202, -156038608, -212281090,
                                      253268006, 268435456, 253268006, 212281090,  156038608,
                                      97643202,  48756919,  16022009};
// Symmetric about tap 6 like the table above; it drives bands 1 and 2, whose resolution is 4.
const int32_t AacEnc_p4_13[13] = {-6553088,  17069538,  0,        -92748188, -269347024, 455863685, 536870912,
                                  455863685, 269347024, -92748188, 0,        17069538,   6553088};

namespace {

// Sub-bands per QMF band; 8 + 4 + 4 fills the kPsHybridBands outputs of a row.
const int kResolution[3] = {8, 4, 4};
const int kFirstSubBand[3] = {0, 8, 12};
// cos(k pi / 8), k = 0..8.
const int32_t kCos8[9] = {kMax32, 0x7641AF3D, 0x5A82799A, 0x30FBC54D, 0, -0x30FBC54D, -0x5A82799A, -0x7641AF3D,
                          kMin32};

// Q31 multiply built on hi32: its result doubled, with sat32 bounding the doubling.
int32_t mul31(int32_t a, int32_t b) { return sat32((int64_t)hi32(a, b) * 2); }

// v * exp(i * idx * pi / 8) for idx in -8..8.
void rotate(int32_t& re, int32_t& im, int idx) {
    // Skipped rather than multiplied, since kCos8[0] is kMax32, just short of one.
    if (idx == 0) return;
    const int a = idx < 0 ? -idx : idx;
    const int32_t c = kCos8[a];
    const int32_t s = idx < 0 ? -kCos8[a > 4 ? a - 4 : 4 - a] : kCos8[a > 4 ? a - 4 : 4 - a];
    // sin(a pi/8) = cos((4 - a) pi/8) for a <= 4; for a > 4, sin = cos((a - 4) pi/8).
    const int32_t r = sat32((int64_t)mul31(re, c) - mul31(im, s));
    const int32_t i = sat32((int64_t)mul31(re, s) + mul31(im, c));
    re = r;
    im = i;
}

}  // namespace

void PsHybridAnalysis(int16_t** re, int16_t** im, int32_t (*outRe)[kPsHybridBands],
                      int32_t (*outIm)[kPsHybridBands], int16_t (*historyRe)[kQmfBands],
                      int16_t (*historyIm)[kQmfBands]) {
    for (int b = 0; b < 3; ++b) {
        const int Q = kResolution[b];
        const int32_t* g = Q == 8 ? AacEnc_p8_13_enc : AacEnc_p4_13;
        int32_t zr[kPsHistorySlots + kQmfSlots], zi[kPsHistorySlots + kQmfSlots];
        // history is only read here; the caller has to replace it with this frame's last 12 slots
        // before the next call.
        for (int i = 0; i < kPsHistorySlots; ++i) {
            // Moved into the top 16 bits, so the filter sums keep 16 more fractional bits;
            // PsHybridSynthesis rounds them off again.
            zr[i] = (int32_t)historyRe[i][b] * 65536;
            zi[i] = (int32_t)historyIm[i][b] * 65536;
        }
        for (int i = 0; i < kQmfSlots; ++i) {
            zr[kPsHistorySlots + i] = (int32_t)re[i][b] * 65536;
            zi[kPsHistorySlots + i] = (int32_t)im[i][b] * 65536;
        }
        // Output slot n uses z[n..n+12], centred on z[n+6], which is input slot n - 6: the
        // kPsDelaySlots delay, bridged by the history.
        for (int n = 0; n < kQmfSlots; ++n) {
            // Group r (-1 .. Q - 2) gathers the taps k with k - 6 = r mod Q.
            int64_t sr[8] = {0, 0, 0, 0, 0, 0, 0, 0}, si[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            for (int k = 0; k < 13; ++k) {
                // For Q = 4: taps 1, 5 and 9 land in r = -1, and taps 2, 6 and 10 in r = 0.
                const int r = ((k - 6 + 1) % Q + Q) % Q - 1;
                // 64-bit sums let the 13 products add without wrapping; each group is saturated
                // once.
                sr[r + 1] += mul31(g[k], zr[n + k]);
                si[r + 1] += mul31(g[k], zi[n + k]);
            }
            int32_t x[16];
            for (int r = -1; r <= Q - 2; ++r) {
                int32_t vr = sat32(sr[r + 1]), vi = sat32(si[r + 1]);
                rotate(vr, vi, -r * (8 / Q));  // exp(-i pi r / Q)
                // m = -r mod Q places each group at one DFT input; for Q = 4, r = -1..2 fill slots
                // 1, 0, 3, 2, so every input is written.
                const int m = ((-r) % Q + Q) % Q;
                x[2 * m] = vr;
                x[2 * m + 1] = vi;
            }
            // x is read back as the result, sub-band q at x[2q] and x[2q + 1].
            if (Q == 8)
                Dft8(x, 0);
            else
                Dft4(x, 0);
            for (int q = 0; q < Q; ++q) {
                outRe[n][kFirstSubBand[b] + q] = x[2 * q];
                outIm[n][kFirstSubBand[b] + q] = x[2 * q + 1];
            }
        }
    }
}

// Only columns 0..2 of each row are written; the rows' other bands are left as they are.
void PsHybridSynthesis(int32_t (*re)[kPsHybridBands], int32_t (*im)[kPsHybridBands], int32_t** outRe32,
                       int32_t** outIm32, int16_t** outRe16, int16_t** outIm16) {
    for (int n = 0; n < kQmfSlots; ++n)
        for (int b = 0; b < 3; ++b) {
            int64_t sr = 0, si = 0;
            for (int q = 0; q < kResolution[b]; ++q) {
                sr += re[n][kFirstSubBand[b] + q];
                si += im[n][kFirstSubBand[b] + q];
            }
            const int32_t vr = sat32(sr), vi = sat32(si);
            outRe32[n][b] = vr;
            outIm32[n][b] = vi;
            // Rounds off the 16 fractional bits the analysis added: 0x18000 becomes (0x18000 +
            // 0x8000) >> 16 = 2.
            outRe16[n][b] = (int16_t)sat16(((int64_t)vr + 0x8000) >> 16);
            outIm16[n][b] = (int16_t)sat16(((int64_t)vi + 0x8000) >> 16);
        }
}

}  // namespace aacenc
