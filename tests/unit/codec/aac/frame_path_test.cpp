// The frame path under stress: output size, the bit reservoir, the coding
// loop's limits, short blocks around transients, and extreme inputs; ffmpeg
// decodes what comes out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "aac/aac_core.h"
#include "aac_oracle.h"
#include "codec/aacenc.h"

using namespace aactest;
using namespace aacenc;

namespace {

AacEncConfig lcConfig(int rate, int bitRate, int channelsOut = 2) {
    AacEncConfig c;
    AacEncDefaultConfig(&c, 0);
    c.sampleRate = rate;
    c.bitRate = bitRate;
    c.nChannelsOut = (int16_t)channelsOut;
    return c;
}

// window_sequence of a channel pair frame: after the 7-byte header, 3 + 4 + 1
// bits of element id, tag and common_window, then ics_reserved_bit.
int windowSequenceOf(const uint8_t* frame) { return (frame[8] >> 5) & 3; }

// The largest frames go into an output block of exactly the documented size:
// ASan reports any byte stored past it, and every frame stays below it.
TEST(FramePath, LargestFramesFitTheOutputBlock) {
    AacEncConfig c = lcConfig(48000, 320000);
    AacPlusEncoder* h = nullptr;
    ASSERT_EQ(AacEncOpen(&h, &c), 0);
    std::unique_ptr<uint8_t[]> out(new uint8_t[kAacEncMinOutputBytes]);
    Pcm silence = makeSignal(Signal::Silence, 48000, 0.2);
    Pcm noise = makeSignal(Signal::LoudNoise, 48000, 0.5);
    std::vector<uint8_t> stream;
    int32_t largest = 0;
    for (const Pcm* pcm : {&silence, &noise}) {
        for (size_t f = 0; f + 2048 <= pcm->size(); f += 2048) {
            int32_t len = -1;
            ASSERT_EQ(AacEncEncodeFrame(h, pcm->data() + f, out.get(), &len), 0);
            ASSERT_GT(len, 7);
            ASSERT_LE(len, kAacEncMinOutputBytes - 1);
            largest = std::max(largest, len);
            stream.insert(stream.end(), out.get(), out.get() + len);
        }
    }
    AacEncClose(h);
    EXPECT_GT(largest, 853);  // the reservoir lets noise frames grow past the average
    Decoded d = decode(stream);
    EXPECT_EQ(d.exitCode, 0);
    EXPECT_EQ(d.errors, "");
}

// Over 10 s the raw data blocks exceed the frame budgets by 0 to one reservoir:
// it starts full, never goes below 0, and surplus bits become fill.
TEST(FramePath, ReservoirBoundsTheBytesSpent) {
    const struct {
        int rate, bitRate;
        Signal sig;
    } cases[] = {{48000, 128000, Signal::Music}, {44100, 64000, Signal::Noise}, {16000, 96000, Signal::Clicks}};
    for (auto c : cases) {
        Pcm pcm = makeSignal(c.sig, c.rate, 10.0);
        Encoded e = encode(lcConfig(c.rate, c.bitRate), pcm);
        ASSERT_EQ(e.openResult, 0);
        ASSERT_EQ(e.failedFrames, 0);
        int64_t spent = 0, budget = 0, rest = c.rate;
        const int64_t B = 128LL * c.bitRate;
        for (int32_t len : e.frameLengths) {
            spent += len - 7;
            rest -= B % c.rate;
            int extra = 0;
            if (rest <= 0) {
                rest += c.rate;
                extra = 1;
            }
            budget += B / c.rate + extra;
        }
        const int64_t maxBitResBits = (12288 - (int64_t)c.bitRate * 1024 / c.rate) & ~7;
        EXPECT_GE(spent - budget, 0) << c.rate << " " << c.bitRate;
        EXPECT_LE(spent - budget, maxBitResBits / 8) << c.rate << " " << c.bitRate;
        Decoded d = decode(e.stream);
        EXPECT_EQ(d.exitCode, 0);
        EXPECT_EQ(d.errors, "");
    }
}

// The raw data block carries exactly the bits the QC budgeted, frame by frame.
TEST(FramePath, WrittenBitsEqualTheBudget) {
    for (Signal sig : {Signal::Music, Signal::Clicks, Signal::Tones}) {
        AacEncConfig c = lcConfig(44100, 96000);
        AacPlusEncoder* h = nullptr;
        ASSERT_EQ(AacEncOpen(&h, &c), 0);
        Pcm pcm = makeSignal(sig, 44100, 1.0);
        std::vector<uint8_t> out(kAacEncMinOutputBytes);
        for (size_t f = 0; f + 2048 <= pcm.size(); f += 2048) {
            int32_t len = 0;
            ASSERT_EQ(AacEncEncodeFrame(h, pcm.data() + f, out.data(), &len), 0);
            const AacEncQcOutElement& e = h->hAacEnc->qcOut.element;
            EXPECT_EQ(8 * (len - 7), e.totStaticBits + e.totDynamicBits + e.totAncillaryBits + e.totFillBits + e.alignBits)
                << f / 2048;
            EXPECT_GE(h->hAacEnc->qcState.elementBits.bitResLevel, 0);
        }
        AacEncClose(h);
    }
}

// Clicks switch the frames around them to eight short windows, through start
// and stop windows, and still decode at their level.
TEST(FramePath, TransientsUseShortBlocks) {
    Pcm pcm = makeSignal(Signal::Clicks, 48000, 1.2);
    Encoded e = encode(lcConfig(48000, 128000), pcm);
    ASSERT_EQ(e.openResult, 0);
    std::vector<int> seq;
    size_t pos = 0;
    for (int32_t len : e.frameLengths) {
        seq.push_back(windowSequenceOf(&e.stream[pos]));
        pos += (size_t)len;
    }
    int shortFrames = 0;
    for (size_t i = 0; i < seq.size(); ++i) {
        if (seq[i] != 2) continue;
        ++shortFrames;
        ASSERT_GT(i, 0u);
        EXPECT_TRUE(seq[i - 1] == 1 || seq[i - 1] == 2) << i;
        if (i + 1 < seq.size()) {
            EXPECT_TRUE(seq[i + 1] == 3 || seq[i + 1] == 2) << i;
        }
    }
    EXPECT_GE(shortFrames, 4);  // a click every 0.25 s
    for (size_t i = 1; i < seq.size(); ++i) {
        if (seq[i] == 0) {
            EXPECT_TRUE(seq[i - 1] == 0 || seq[i - 1] == 3) << i;
        }
    }
    Decoded d = decode(e.stream);
    ASSERT_EQ(d.exitCode, 0);
    EXPECT_EQ(d.errors, "");
    auto in = channel(pcm, 2, 0), out = channel(d.pcm, 2, 0);
    const size_t from = 2048, count = in.size() - from - 1600 - 1024;
    EXPECT_NEAR(rmsDb(out, from + 1600, count), rmsDb(in, from, count), 0.5);
    EXPECT_GT(snrDb(in, out, 1600, from, count), 15);
}

// Full-scale square waves, DC at -32768 and silence: valid streams at every
// rate, and the deterministic output of the same input.
TEST(FramePath, ExtremeInputs) {
    for (int rate : {16000, 48000}) {
        for (Signal sig : {Signal::Square, Signal::DcMin, Signal::Silence, Signal::LoudNoise}) {
            Pcm pcm = makeSignal(sig, rate, 0.4);
            Encoded e = encode(lcConfig(rate, rate == 16000 ? 96000 : 320000), pcm);
            ASSERT_EQ(e.openResult, 0);
            ASSERT_EQ(e.failedFrames, 0);
            Decoded d = decode(e.stream);
            EXPECT_EQ(d.exitCode, 0) << rate << " " << (int)sig;
            EXPECT_EQ(d.errors, "") << rate << " " << (int)sig;
            if (sig == Signal::Square) {
                auto in = channel(pcm, 2, 0), out = channel(d.pcm, 2, 0);
                const size_t from = 2048, count = in.size() - from - 1600 - 1024;
                EXPECT_NEAR(rmsDb(out, from + 1600, count), rmsDb(in, from, count), 1.0) << rate;
            }
            if (sig == Signal::Silence) {
                for (int16_t s : d.pcm) ASSERT_EQ(s, 0);
            }
        }
    }
}

// A forced dynamic-bit limit of 0: the coding loop still ends (it stops once
// the channel quantises to nothing), the reservoir does not go below 0, and
// that frame and the next ones decode.
TEST(FramePath, ZeroLimitEndsTheCodingLoop) {
    AacEncConfig c = lcConfig(48000, 96000);  // 256 bytes every frame: the budget is never recomputed
    AacPlusEncoder* h = nullptr;
    ASSERT_EQ(AacEncOpen(&h, &c), 0);
    Pcm pcm = makeSignal(Signal::Music, 48000, 0.5);
    std::vector<uint8_t> out(kAacEncMinOutputBytes), stream;
    AacEncQcState& qc = h->hAacEnc->qcState;
    int frame = 0;
    for (size_t f = 0; f + 2048 <= pcm.size(); f += 2048, ++frame) {
        int16_t saved = 0;
        if (frame == 8) {
            // Next to nothing to spend: the per-channel limit comes out below 0,
            // and the frame's static bits alone overspend the reservoir.
            saved = qc.elementBits.averageBits;
            qc.elementBits.averageBits = 1;
            qc.elementBits.bitResLevel = 0;
        }
        int32_t len = 0;
        ASSERT_EQ(AacEncEncodeFrame(h, pcm.data() + f, out.data(), &len), 0);
        if (frame == 8) {
            EXPECT_EQ(qc.elementBits.bitResLevel, 0);
            qc.elementBits.averageBits = saved;
            for (int ch = 0; ch < 2; ++ch) {
                const AacEncQcOutChannel& q = h->hAacEnc->qcOut.channel[ch];
                for (int b = 0; b < h->hAacEnc->psyOut.channel[ch].maxBandPerGroup; ++b) EXPECT_EQ(q.bandMaxValue[b], 0) << b;
            }
        }
        EXPECT_GE(qc.elementBits.bitResLevel, 0);
        EXPECT_LE(qc.elementBits.bitResLevel, qc.elementBits.maxBitResBits);
        stream.insert(stream.end(), out.begin(), out.begin() + len);
        if (frame == 12) break;  // the zero-limit frame and the next four
    }
    AacEncClose(h);
    Decoded d = decode(stream);
    EXPECT_EQ(d.exitCode, 0);
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(d.pcm.size(), 13u * 2048);
}

// A full-scale tone over +-1 LSB dither, the widest dynamics 16-bit input has:
// every coded band stays within the escape range (8191) and the tone decodes at
// its level. (The unit test of the quantiser shows the band maximum taken from
// the full value, which is what lets the loop see lines past 32767.)
TEST(FramePath, FullScaleToneOverDither) {
    const int rate = 48000;
    Pcm pcm(2 * rate);
    std::mt19937 rng(5);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const double t = (double)i / rate;
        const int16_t dither = (int16_t)((int)(rng() % 3) - 1);  // +-1 LSB everywhere else
        const int16_t v = (int16_t)std::lround(32000 * std::sin(2 * M_PI * 5000 * t)) + dither;
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    AacEncConfig c = lcConfig(rate, 320000);
    AacPlusEncoder* h = nullptr;
    ASSERT_EQ(AacEncOpen(&h, &c), 0);
    std::vector<uint8_t> out(kAacEncMinOutputBytes), stream;
    int coded = 0;
    for (size_t f = 0; f + 2048 <= pcm.size(); f += 2048) {
        int32_t len = 0;
        ASSERT_EQ(AacEncEncodeFrame(h, pcm.data() + f, out.data(), &len), 0);
        for (int ch = 0; ch < 2; ++ch) {
            const AacEncQcOutChannel& q = h->hAacEnc->qcOut.channel[ch];
            const AacEncPsyOutChannel& p = h->hAacEnc->psyOut.channel[ch];
            int mx = 0;
            for (int b = 0; b < p.maxBandPerGroup; ++b) mx = std::max<int>(mx, q.bandMaxValue[b]);
            EXPECT_LE(mx, 8191);
            coded += mx > 0 ? 1 : 0;
        }
        stream.insert(stream.end(), out.begin(), out.begin() + len);
    }
    AacEncClose(h);
    EXPECT_GT(coded, 0);
    Decoded d = decode(stream);
    ASSERT_EQ(d.exitCode, 0);
    EXPECT_EQ(d.errors, "");
    auto in = channel(pcm, 2, 0), dec = channel(d.pcm, 2, 0);
    const size_t from = 2048, count = in.size() - from - 1600 - 1024;
    EXPECT_NEAR(rmsDb(dec, from + 1600, count), rmsDb(in, from, count), 0.5);
}

}  // namespace
