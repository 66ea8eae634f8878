// Analysis of a frame: 32-band polyphase filterbank, 18-line MDCT per subband
// with the normal long window, and the alias-reduction butterflies.
//
// Scales: subband samples are PCM units x 2^14 (the filterbank's largest gain is
// below 1.7, so they fit 31 bits); the MDCT sum is X / 9 x 2^10 and the rounded
// shift by 11 leaves half of X / 9, X the unscaled windowed MDCT sum. That is the
// scale at which a decoder (whose inverse transform has the gain 9) restores the
// input level through the quantiser's steps and the +4 gain offset.
#include <cstring>

#include "mp3_internal.h"
#include "mp3_tables.h"

namespace mp3enc {

namespace {

int16_t sat16(int64_t v) { return (int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }
int32_t sat32(int64_t v) { return (int32_t)(v > 2147483647 ? 2147483647 : (v < -2147483647 - 1 ? -2147483647 - 1 : v)); }

// The 18 spectral lines of one subband from its 36 windowed samples.
void mdctBand(const int32_t* z, int16_t* lines) {
    for (int k = 0; k < 18; ++k) {
        int64_t acc = 0;
        for (int n = 0; n < 36; ++n) acc += (int64_t)mdctCos[k][n] * z[n];
        lines[k] = sat16(((acc >> 35) + 1024) >> 11);
    }
}

void aliasReduce(int16_t* spectrum, int cutoffBand) {
    const int last = cutoffBand < 31 ? cutoffBand : 31;
    for (int b = 1; b <= last; ++b) {
        for (int i = 7; i >= 0; --i) {
            int16_t& u = spectrum[18 * b + i];
            int16_t& d = spectrum[18 * b - 1 - i];
            const int32_t cu = u, cd = d;
            d = sat16(sat32((int64_t)ca_mp3enc[i] * cu + (int64_t)cs_mp3enc[i] * cd) >> 15);
            u = sat16(sat32((int64_t)cs_mp3enc[i] * cu - (int64_t)ca_mp3enc[i] * cd) >> 15);
        }
    }
}

}  // namespace

void Mp3PolyphaseSlot(const int16_t* buf, int32_t* out) {
    int32_t y[64];
    for (int i = 0; i < 64; ++i) {
        int32_t s = 0;
        for (int j = 0; j < 8; ++j) {
            const int n = i + 64 * j;
            s += (int32_t)(((int64_t)polyphaseWindow[n] * buf[511 - n]) >> 16);
        }
        y[i] = s;
    }
    for (int k = 0; k < 32; ++k) {
        int64_t acc = 0;
        for (int i = 0; i < 64; ++i) acc += (int64_t)polyphaseCos[k][i] * y[i];
        out[k] = (int32_t)(acc >> 31);
    }
}

void Mp3Analysis(Mp3EncInstance* inst, const int16_t* ch0, const int16_t* ch1, int16_t* const work[4]) {
    const Mp3EncState* st = inst->state;
    const int channels = inst->cfg->numChannels;
    const int cutoff = st->cutoffBand;
    int32_t sub[18][32];  // kept off the caller's area: it does not fit there
    int32_t z[36];
    for (int ch = 0; ch < channels; ++ch) {
        const int16_t* in = ch == 0 ? ch0 : ch1;
        int32_t* hist = inst->subbandHistory + ch * kGranuleLines;
        for (int g = 0; g < 2; ++g) {
            for (int t = 0; t < 18; ++t) {
                Mp3PolyphaseSlot(in + 576 * g + 32 * t, sub[t]);
                if (t & 1)
                    for (int b = 1; b < 32; b += 2) sub[t][b] = -sub[t][b];
            }
            int16_t* spectrum = work[2 * g + ch];
            for (int b = 0; b < 32; ++b) {
                if (b >= cutoff) {
                    std::memset(spectrum + 18 * b, 0, 18 * sizeof(int16_t));
                    continue;
                }
                for (int n = 0; n < 18; ++n) {
                    z[n] = hist[32 * n + b];
                    z[18 + n] = sub[n][b];
                }
                mdctBand(z, spectrum + 18 * b);
            }
            aliasReduce(spectrum, cutoff);
            std::memcpy(hist, sub, sizeof(sub));
        }
    }
}

}  // namespace mp3enc
