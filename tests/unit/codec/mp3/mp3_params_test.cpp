// Parameter set-up worked values: header indexes, channel mode, low-pass cut-off
// band, side-information size, frame bits and the padding sequence.
#include <gtest/gtest.h>

#include "mp3_internal.h"
#include "mp3_oracle.h"
#include "mp3_tables.h"

using namespace mp3test;
using namespace mp3enc;

namespace {

// Expected state after opening with the given rate, channels and bit rate; a cutoffBand of -1
// leaves the band checked only against the bound of 32.
struct SetupCase {
    uint32_t rate;
    int channels;
    int32_t bitRate;
    int rateIndex, bitRateIndex, mode, cutoffBand, sideInfoBytes, frameBits;
};

// frameBits is 8 × floor(144 × bit rate / rate), unpadded: 144 × 128000 / 44100 = 417 bytes = 3336
// bits; the capped row gives 144 × 256000 / 32000 = 1152 bytes = 9216. In these rows mode 1 runs
// up to 160 kbit/s at 44.1 kHz, 192 at 48 kHz and 128 at 32 kHz, with mode 0 above and mode 3 for
// mono.
const SetupCase kSetup[] = {
    {44100, 2, 128000, 0, 9, 1, 22, 36, 3336},
    {44100, 2, 160000, 0, 10, 1, -1, 36, 4176},
    {44100, 2, 192000, 0, 11, 0, -1, 36, 5008},
    {48000, 2, 192000, 1, 11, 1, -1, 36, 4608},
    {48000, 2, 224000, 1, 12, 0, -1, 36, 5376},
    {48000, 2, 320000, 1, 14, 0, 28, 36, 7680},
    {32000, 2, 320000, 2, 13, 0, 32, 36, 9216},  // capped to 256 kbit/s at open
    {32000, 2, 128000, 2, 9, 1, -1, 36, 4608},
    {32000, 2, 160000, 2, 10, 0, -1, 36, 5760},
    {44100, 2, 96000, 0, 7, 1, 17, 36, 2504},
    {44100, 2, 64000, 0, 5, 1, 12, 36, 1664},
    {44100, 1, 128000, 0, 9, 3, -1, 21, 3336},
    {48000, 1, 32000, 1, 1, 3, -1, 21, 768},
};

}  // namespace

TEST(Mp3Params, WorkedValuesOfTheSetUp) {
    for (const SetupCase& c : kSetup) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" + std::to_string(c.bitRate));
        Opened o(c.rate, c.channels, c.bitRate);
        ASSERT_NE(o.h, nullptr);
        const Mp3EncState* st = o.h->state;
        EXPECT_EQ(st->sampleRateIndex, c.rateIndex);
        EXPECT_EQ(st->bitRateIndex, c.bitRateIndex);
        EXPECT_EQ(st->channelMode, c.mode);
        if (c.cutoffBand >= 0) {
            EXPECT_EQ(st->cutoffBand, c.cutoffBand);
        }
        EXPECT_LE(st->cutoffBand, 32);
        EXPECT_EQ(st->sideInfoBytes, c.sideInfoBytes);
        // These start values are the same for every configuration in the table.
        EXPECT_EQ(st->granules, 2);
        EXPECT_EQ(o.h->frameSize, 1152);
        EXPECT_EQ(st->bufferedSamples, 528);
        EXPECT_EQ(st->prevGlobalGain[0], 180);
        EXPECT_EQ(st->prevGlobalGain[1], 180);
        EXPECT_EQ(st->gainStep, 4);
        EXPECT_EQ(st->sfbLong, sfBandIndex[c.rateIndex]);
        EXPECT_EQ(Mp3FrameBits(o.h).frameBits, c.frameBits);
    }
}

TEST(Mp3Params, LowPassOfNinetySixKilobits) {
    Opened o(44100, 2, 96000);
    EXPECT_EQ(o.h->state->lowpassFreq, 11963);
    EXPECT_EQ(o.h->state->cutoffBand, 17);
}

TEST(Mp3Params, BudgetAndPaddingAt128Kilobits) {
    Opened o(44100, 2, 128000);
    Mp3EncState* st = o.h->state;
    Mp3PaddingInit(o.h);
    // 144 × 128000 = 18432000 leaves 42300 over 417 × 44100, so 42300 of every 44100 frames need
    // the padding byte, as the count below confirms.
    EXPECT_EQ(st->padRemainder, 42300);
    int padded = 0;
    std::vector<int> first;
    for (int f = 0; f < 44100; ++f) {
        Mp3DecidePadding(o.h);
        padded += st->padding;
        if (f < 2) {
            const Mp3FrameBudget b = Mp3FrameBits(o.h);
            first.push_back(b.frameBits);
            first.push_back(b.meanBits);
        }
    }
    // The first frame is unpadded and the second padded by 8 bits; the mean values fit (frameBits
    // − 288) / 2 per granule, e.g. (3336 − 288) / 2 = 1524.
    EXPECT_EQ(first, (std::vector<int>{3336, 1524, 3344, 1528}));
    EXPECT_EQ(padded, 42300);
}

TEST(Mp3Params, SmallRoutines) {
    EXPECT_EQ(log10_tab[0], 0);
    EXPECT_EQ(log10_tab[1], 0);
    // The checked entries match floor(8192 × log10 i): 0.30103 × 8192 gives 2466, and 10 gives
    // 8192; entries 0 and 1 are both 0.
    EXPECT_EQ(log10_tab[2], 2466);
    EXPECT_EQ(log10_tab[3], 3908);
    EXPECT_EQ(log10_tab[10], 8192);
    EXPECT_EQ(log10_tab[100], 16384);
    EXPECT_EQ(log10_tab[127], 17234);
    const struct {
        int32_t x;
        int hb;
    } hb[] = {{0, 0}, {1, 0}, {2, 1}, {-2, 1}, {147, 7}, {-2147483647 - 1, 31}, {2147483647, 30}};
    for (auto& c : hb) EXPECT_EQ(Mp3HighBit(c.x), c.hb) << c.x;
    // 33421 × 74239 = 2481141619, and 2481141619 / 2^24 = 147.9, so the result is 147.
    EXPECT_EQ(Mp3MulShift(33421, 74239, 24), 147);
    EXPECT_EQ(Mp3MulShift(-33421, 74239, 24), -148);  // arithmetic shift rounds down
    int16_t v = 5;
    EXPECT_EQ(Mp3SampleRateIndex(48000, &v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Mp3SampleRateIndex(16000, &v), 2);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Mp3SampleRateIndex(44000, &v), -1);
    EXPECT_EQ(Mp3KbpsIndex(320, 1), 14);
    EXPECT_EQ(Mp3KbpsIndex(-1, 1), -1);  // the end mark is never matched
    EXPECT_EQ(Mp3KbpsIndex(144, 0), 13);
    EXPECT_EQ(Mp3KbpsIndex(100, 1), -1);
}
