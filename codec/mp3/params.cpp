// Parameter set-up of an instance (header indexes, channel mode, low-pass
// cut-off, band table) and the per-frame padding and bit budget.
#include <cstring>

#include "mp3_internal.h"
#include "mp3_tables.h"

namespace mp3enc {

// Searches the rate table row by row. A rate in the first row gives version 1 and any other row
// gives 0; a rate that is not listed gives -1 and version 0. The version is written through the
// pointer, which mp3enc_init_params points at cfg->mpegVersion.
int Mp3SampleRateIndex(uint32_t sampleRate, int16_t* version) {
    static const uint32_t rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 3; ++i)
            if (rates[v][i] == sampleRate) {
                *version = v == 0 ? 1 : 0;
                return i;
            }
    *version = 0;
    return -1;
}

// Returns the position of kbps in the version's row of bitrate_table_mp3enc, or -1 when it is not
// listed.
int Mp3KbpsIndex(int kbps, int version) {
    for (int i = 0; i < 15; ++i)
        if (bitrate_table_mp3enc[version][i] == kbps) return i;
    return -1;
}

// Frame bytes are 72 x (1 + version) x bitRate / sampleRate, plus the padding byte. Example at
// 128000 bps, 44100 Hz, version 1: 18432000 / 44100 = 417 bytes, 3336 bits; in stereo meanBits =
// (3336 - 288) / 2 = 1524 per granule.
Mp3FrameBudget Mp3FrameBits(const Mp3EncInstance* inst) {
    const Mp3EncState* st = inst->state;
    uint32_t num = 72u * (1u + (uint32_t)inst->cfg->mpegVersion) * (uint32_t)inst->cfg->bitRate;
    int32_t bytes = (int32_t)(num / st->sampleRate) + st->padding;
    Mp3FrameBudget b;
    b.frameBits = (int16_t)(8 * bytes);
    b.meanBits = (int16_t)((b.frameBits - 8 * st->sideInfoBytes) / st->granules);
    return b;
}

// Floor of log2 of |x| by repeated shifting: 1000 gives 9, and both 0 and +-1 give 0.
int Mp3HighBit(int32_t x) {
    uint32_t m = x < 0 ? 0u - (uint32_t)x : (uint32_t)x;
    int e = 0;
    while (m > 1) {
        m >>= 1;
        ++e;
    }
    return e;
}

// Full 64-bit product shifted right by n; only the low 32 bits are kept.
int32_t Mp3MulShift(int32_t a, int32_t b, int n) {
    return (int32_t)(uint32_t)(uint64_t)(((int64_t)a * b) >> n);
}

void Mp3ResetTotalBits(Mp3EncInstance* inst) { inst->totalBits = 0; }

// Low-pass frequency in Hz from the bit rate left per channel after the side
// information, and the first polyphase subband at or above it.
static void setCutoff(Mp3EncInstance* inst) {
    Mp3EncState* st = inst->state;
    const uint32_t rate = st->sampleRate;
    const int h = st->channelMode == 0 ? 3 : (st->channelMode == 1 ? 2 : 1);
    uint32_t overhead = rate >= 32000 ? rate * (h == 1 ? 168u : 288u) / 1152u : rate * (h == 1 ? 104u : 168u) / 576u;
    int32_t f = inst->cfg->bitRate - (int32_t)overhead;
    if (h == 2) f = 4 * f / 7;
    else if (h == 3) f = f / 2;
    int32_t l = f / 2;
    int32_t m = Mp3MulShift(l, 74239, 24);
    int e = Mp3HighBit(m);
    int s = 0;
    if (e > 6) {
        s = e - 6;
        m >>= s;
    }
    int32_t logL = log10_tab[m & 127] + s * 2466;
    int32_t F = logL > 0 ? (int32_t)((int64_t)l * 8192 / logL) : 0;
    // Frequencies above 18400 Hz grow only a quarter as fast: 20000 becomes 18800.
    if (F > 18400) F = (F - 18400) / 4 + 18400;
    st->lowpassFreq = F;
    uint32_t c = 0;
    // c stays 0, leaving cutoffBand at 32, when F is not positive or not below half the sample
    // rate.
    if (F < (int32_t)(rate / 2) && F > 0) c = (uint32_t)F * 65536u / rate;
    // The loop runs upward, and once c fits under band i it fits under every later band, so
    // cutoffBand takes the smallest such i. The cut-off is only ever lowered.
    if (c > 0)
        for (int i = 0; i < 32; ++i)
            if (c <= (uint32_t)(i * 32768 / 31) && i < st->cutoffBand) st->cutoffBand = (int16_t)i;
}

// Returns -2 when config or state is missing, or when the rate or the whole-kbps rate is not in
// the tables. The frame size, version, indexes and channel mode must be set before setCutoff,
// which reads channelMode and sampleRate. Finally it clears the input and subband history.
int mp3enc_init_params(Mp3EncInstance* inst) {
    if (!inst->cfg || !inst->state) return -2;
    Mp3EncConfig* cfg = inst->cfg;
    Mp3EncState* st = inst->state;
    if (cfg->numChannels == 1) st->channelMode = 3;
    st->sampleRate = cfg->sampleRate;
    if (cfg->sampleRate <= 24000) {
        st->granules = 1;
        inst->frameSize = 576;
    } else {
        st->granules = 2;
        inst->frameSize = 1152;
    }
    int idx = Mp3SampleRateIndex(cfg->sampleRate, &cfg->mpegVersion);
    if (idx < 0) return -2;
    st->sampleRateIndex = (int16_t)idx;
    const int kbps = cfg->bitRate / 1000;
    int bri = Mp3KbpsIndex(kbps, cfg->mpegVersion);
    if (bri < 0) return -2;
    st->bitRateIndex = (int16_t)bri;
    if (st->channelMode == 4) {
        // Example in stereo at 44100 Hz: at 128 kbps r = 44100 x 32 / 128 = 11025, so mode 1; at
        // 192 kbps r = 7350, so mode 0.
        uint32_t r = cfg->sampleRate * 16u * (uint32_t)cfg->numChannels / (uint32_t)kbps;
        st->channelMode = r < 8000 ? 0 : 1;
    }
    setCutoff(inst);
    Mp3ResetTotalBits(inst);
    st->sfbLong = sfBandIndex[idx];
    if (cfg->mpegVersion == 1) st->sideInfoBytes = cfg->numChannels == 2 ? 36 : 21;
    else st->sideInfoBytes = cfg->numChannels == 2 ? 21 : 13;
    std::memset(inst->input, 0, sizeof(int16_t) * 2 * kInputStride);
    std::memset(inst->subbandHistory, 0, sizeof(int32_t) * 2 * kGranuleLines);
    return 0;
}

// Stores the remainder of the same numerator Mp3FrameBits divides, so the padding can spread the
// dropped fraction of a byte over the frames.
void Mp3PaddingInit(Mp3EncInstance* inst) {
    Mp3EncState* st = inst->state;
    uint32_t num = 72u * (uint32_t)inst->cfg->bitRate * (1u + (uint32_t)inst->cfg->mpegVersion);
    st->padRemainder = (int32_t)(num % st->sampleRate);
    st->padAccumulator = st->padRemainder;
}

// Subtracts the remainder each frame and pads whenever the total goes negative, then adds back one
// sample rate. At 128000 bps and 44100 Hz the remainder is 42300: frame 1 gives 0, no pad; frame 2
// gives -42300, pad, leaving 1800; frame 3 gives -40500, pad. The average is about 417.96 bytes
// per frame.
void Mp3DecidePadding(Mp3EncInstance* inst) {
    Mp3EncState* st = inst->state;
    st->padAccumulator -= st->padRemainder;
    if (st->padAccumulator < 0) {
        st->padAccumulator += (int32_t)st->sampleRate;
        st->padding = 1;
    } else {
        st->padding = 0;
    }
}

}  // namespace mp3enc
