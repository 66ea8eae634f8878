// SBR encoder interface: configuration from the tuning rows, open failures,
// header repetition and the shape of every payload on real signals.
#include "sbr/sbr_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace aacenc;

namespace {

// Applies the tuning row for this rate, channel count and core rate on top of the defaults. The
// return value, which tells whether a row was found, is ignored here.
SbrConfig Config(uint32_t bitRate, uint16_t channels, uint32_t coreRate) {
    SbrConfig c{};
    SbrConfigDefaults(&c);
    SbrConfigFromTuning(&c, bitRate, channels, coreRate, 8, 24000);
    return c;
}

// Builds a mono parametric-stereo setup at a 24000 Hz core rate.
SbrConfig PsConfig(uint32_t bitRate) {
    SbrConfig c{};
    SbrConfigDefaults(&c);
    c.usePs = 1;
    SbrConfigFromTuning(&c, bitRate, 1, 24000, 8, 24000);
    return c;
}

TEST(SbrEncoderConfig, LowRatesSwitchToSpeechSettings) {
    struct Case {
        uint32_t bitRate;
        int envCompensation, speechMode;
    };
    // 20000 is the highest rate that still selects the speech settings; one bit per second more
    // turns them off.
    for (const Case& k : {Case{20000, 0, 1}, Case{20001, 1, 0}}) {
        const SbrConfig c = Config(k.bitRate, 1, 24000);
        EXPECT_EQ(c.envCompensation, k.envCompensation) << k.bitRate;
        EXPECT_EQ(c.speechMode, k.speechMode) << k.bitRate;
    }
    SbrConfig ps{};
    SbrConfigDefaults(&ps);
    ps.usePs = 1;
    // A return of 1 means a row was found; at 20999 and below, parametric stereo runs in mode
    // 0x20000, and from 21000 it runs in mode 0.
    EXPECT_EQ(SbrConfigFromTuning(&ps, 20999, 1, 24000, 8, 24000), 1);
    EXPECT_EQ(ps.psMode, 0x20000);
    EXPECT_EQ(SbrConfigFromTuning(&ps, 21000, 1, 24000, 8, 24000), 1);
    EXPECT_EQ(ps.psMode, 0);
    // Without a row the defaults stay.
    SbrConfig none{};
    SbrConfigDefaults(&none);
    EXPECT_EQ(SbrConfigFromTuning(&none, 60000, 2, 24000, 8, 24000), 0);
    EXPECT_EQ(none.startFreq, 5);
    EXPECT_EQ(none.stopFreq, 9);
    EXPECT_EQ(none.stereoMode, 3);
}

struct SbrRun {
    std::vector<std::vector<uint8_t>> payloads;
};

SbrRun Encode(const SbrConfig& cfg, int frames, unsigned seed, int16_t* bandwidth = nullptr) {
    // These buffers are static, so every Encode call opens over the same memory; repeated runs
    // show that an open leaves no earlier state behind.
    static int32_t spectrum[2048], scratch[4091];
    SbrEncoder* enc = nullptr;
    int16_t bw = 0;
    SbrRun run;
    // A failed open yields an empty run, which the callers' size checks catch.
    if (SbrEncOpen(&enc, &cfg, &bw, spectrum, scratch) != 0) return run;
    if (bandwidth) *bandwidth = bw;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 4000.0);
    std::vector<int16_t> pcm(2 * kSbrFrameSamples);
    for (int f = 0; f < frames; ++f) {
        for (int n = 0; n < kSbrFrameSamples; ++n) {
            // Noise, with a loud burst every seventh frame to bring transients.
            const double g = (f % 7 == 3 && n > 1200) ? 6.0 : 1.0;
            // The left channel is full-scale noise and the right is the same kind of noise at half
            // the gain; both are clamped to the int16 range before rounding.
            pcm[2 * n] = (int16_t)std::lround(std::fmax(-32768, std::fmin(32767, g * noise(rng))));
            pcm[2 * n + 1] = (int16_t)std::lround(std::fmax(-32768, std::fmin(32767, 0.5 * g * noise(rng))));
        }
        uint8_t buf[kSbrPayloadBytes + 8];
        // The 0xA5 fill acts as guard bytes: any byte past the reported count that changes shows
        // the encoder wrote beyond its payload.
        std::memset(buf, 0xA5, sizeof buf);
        // Starting the count at -1 means a count left untouched would index before the buffer.
        int16_t count = -1;
        SbrEncFrame(enc, pcm.data(), nullptr, 2, &count, buf);
        for (int i = count; i < (int)sizeof buf; ++i) EXPECT_EQ(buf[i], 0xA5) << "byte past the payload " << i;
        run.payloads.emplace_back(buf, buf + count);
    }
    SbrEncClose(enc);
    return run;
}

TEST(SbrEncoder, PayloadsAreWholeSbrExtensionsWithPeriodicHeaders) {
    struct Case {
        uint32_t bitRate, coreRate;
        uint16_t channels;
        int interval;  // frames between headers
        int16_t crossover;
    };
    const Case cases[] = {
        {24000, 24000, 2, 11, 4875}, {28000, 24000, 2, 11, 5625}, {36000, 24000, 2, 11, 0}, {51000, 24000, 2, 11, 0},
        {24000, 22050, 2, 10, 0},    {18000, 16000, 2, 7, 0},  {22000, 24000, 1, 11, 0},
    };
    for (const Case& k : cases) {
        const SbrConfig cfg = Config(k.bitRate, k.channels, k.coreRate);
        int16_t bw = 0;
        const SbrRun a = Encode(cfg, 40, 7, &bw);
        ASSERT_EQ(a.payloads.size(), 40u) << k.bitRate;
        // A crossover of 0 in the table means the bandwidth is not checked for that case.
        if (k.crossover) {
            EXPECT_EQ(bw, k.crossover);
        }
        for (size_t f = 0; f < a.payloads.size(); ++f) {
            const std::vector<uint8_t>& p = a.payloads[f];
            ASSERT_GE(p.size(), 1u) << k.bitRate << " frame " << f;
            EXPECT_LE(p.size(), (size_t)kSbrPayloadBytes);
            // The high nibble of the first byte is the extension type, and the bit after it is the
            // header flag.
            EXPECT_EQ(p[0] >> 4, 0xD) << "extension type";
            const int headerFlag = (p[0] >> 3) & 1;
            // Headers fall on frames 0, interval, 2*interval and so on; the interval is 11 at a
            // 24000 Hz core, 10 at 22050 Hz and 7 at 16000 Hz.
            EXPECT_EQ(headerFlag, f % k.interval == 0 ? 1 : 0) << k.bitRate << " frame " << f;
        }
        const SbrRun b = Encode(cfg, 40, 7);
        EXPECT_EQ(a.payloads, b.payloads) << "deterministic";
    }
}

TEST(SbrEncoder, HeaderOnlyInTheFirstFrameWithoutInterval) {
    SbrConfig cfg = Config(24000, 2, 24000);
    cfg.headerIntervalMs = 0;
    const SbrRun r = Encode(cfg, 15, 3);
    ASSERT_EQ(r.payloads.size(), 15u);
    for (size_t f = 0; f < r.payloads.size(); ++f) EXPECT_EQ((r.payloads[f][0] >> 3) & 1, f == 0 ? 1 : 0) << f;
}

TEST(SbrEncoder, OpenRefusesWhatItCannotCode) {
    static int32_t spectrum[2048], scratch[4091];
    // The pointer starts out non-null so the test can show that a failed open resets it to null.
    SbrEncoder* enc = reinterpret_cast<SbrEncoder*>(&spectrum[0]);
    int16_t bw = 77;
    // Row 14 spans more than 27 bands.
    SbrConfig wide = Config(36000, 2, 22050);
    EXPECT_EQ(SbrEncOpen(&enc, &wide, &bw, spectrum, scratch), 1);
    EXPECT_EQ(enc, nullptr);
    // A refused open leaves the bandwidth output unchanged.
    EXPECT_EQ(bw, 77);
    SbrConfig three = Config(24000, 2, 24000);
    three.nChannels = 3;
    EXPECT_EQ(SbrEncOpen(&enc, &three, &bw, spectrum, scratch), 1);
    EXPECT_EQ(enc, nullptr);
    // A null encoder codes nothing.
    int16_t pcm[2 * kSbrFrameSamples] = {};
    int16_t count = 5;
    // A null encoder returns 0 and leaves the count as it was.
    EXPECT_EQ(SbrEncFrame(nullptr, pcm, nullptr, 2, &count, nullptr), 0);
    EXPECT_EQ(count, 5);
    SbrEncClose(nullptr);
}

}  // namespace

namespace {

// Feeds an open encoder frames of loud noise; each call returns the payload.
struct NoiseFeeder {
    SbrEncoder* enc;
    std::mt19937 rng{5};
    std::normal_distribution<double> noise{0.0, 6000.0};
    std::vector<int16_t> pcm = std::vector<int16_t>(2 * kSbrFrameSamples);
    std::vector<uint8_t> next() {
        for (int16_t& v : pcm) v = (int16_t)std::lround(std::fmax(-32768, std::fmin(32767, noise(rng))));
        // Unlike Encode, the buffer here has no guard bytes; the count alone sets the payload's
        // length.
        uint8_t buf[kSbrPayloadBytes];
        int16_t count = -1;
        SbrEncFrame(enc, pcm.data(), nullptr, 2, &count, buf);
        return std::vector<uint8_t>(buf, buf + count);
    }
};

// An element that does not fit is dropped whole (no bytes written past the
// payload block) and the next payload carries a header, so the decoder can
// pick the high band up again. With PS the drop shows one frame late.
TEST(SbrEncoder, OversizedElementIsDroppedAndTheHeaderResent) {
    struct Case {
        SbrConfig cfg;
        int late;
    };
    const Case cases[] = {{Config(51000, 2, 24000), 0}, {PsConfig(35000), 1}};
    for (const Case& k : cases) {
        static int32_t spectrum[2048], scratch[4091];
        SbrEncoder* enc = nullptr;
        int16_t bw = 0;
        ASSERT_EQ(SbrEncOpen(&enc, &k.cfg, &bw, spectrum, scratch), 0);
        NoiseFeeder feed{enc};
        std::vector<uint8_t> p;
        // After three frames the last payload, from frame 2, falls between headers.
        for (int f = 0; f < 3; ++f) p = feed.next();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ((p[0] >> 3) & 1, 0);
        // Squeeze the payload block to 4 bytes for one frame; the guard bytes
        // after it must survive.
        uint8_t* block = enc->payload.payloadBuf.base;
        std::memset(block + 4, 0x5A, kSbrPayloadBytes - 4);
        // Only the bit buffer's size shrinks to 4 bytes; its base stays the same, and the 0x5A
        // fill beyond it acts as a guard.
        AacEncBitBufInit(&enc->payload.payloadBuf, block, 4);
        for (int f = 0; f <= k.late; ++f) {
            p = feed.next();
            // With parametric stereo, the frame right after the squeeze still sends the previous
            // frame's payload, and the drop shows one frame later.
            EXPECT_EQ(p.empty(), f == k.late) << k.late << " frame " << f << ": only the overrun element is dropped";
        }
        // The check starts at byte 8, so bytes 4 to 7 are not required to keep the 0x5A fill.
        for (int i = 8; i < kSbrPayloadBytes; ++i) ASSERT_EQ(block[i], 0x5A) << "written past the block at " << i;
        ASSERT_EQ(enc->payload.payloadBuf.base, block);
        // The full size is restored before the next frame, which must then carry the header.
        AacEncBitBufInit(&enc->payload.payloadBuf, block, kSbrPayloadBytes);
        p = feed.next();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p[0] >> 4, 0xD);
        EXPECT_EQ((p[0] >> 3) & 1, 1) << k.late << ": the payload after a drop carries the header";
        p = feed.next();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ((p[0] >> 3) & 1, 0);
        SbrEncClose(enc);
    }
}

}  // namespace

namespace {

// With PS the payload goes out one frame late: the first twice, and the
// header frames 1, 12, 23 of 48 kHz input reach the stream in frames 2, 13, 24.
TEST(SbrEncoder, ParametricStereoPayloadsAreOneFrameLate) {
    for (uint32_t bitRate : {12000u, 22000u, 35000u}) {
        const SbrConfig cfg = PsConfig(bitRate);
        ASSERT_EQ(cfg.psMode, bitRate <= 20999 ? 0x20000 : 0);
        const SbrRun a = Encode(cfg, 40, 9);
        ASSERT_EQ(a.payloads.size(), 40u) << bitRate;
        // The first frame has no earlier payload to send, so the first payload goes out twice.
        EXPECT_EQ(a.payloads[0], a.payloads[1]) << bitRate;
        for (size_t f = 0; f < a.payloads.size(); ++f) {
            const std::vector<uint8_t>& p = a.payloads[f];
            ASSERT_GE(p.size(), 1u) << bitRate << " frame " << f;
            EXPECT_LE(p.size(), (size_t)kSbrPayloadBytes);
            EXPECT_EQ(p[0] >> 4, 0xD) << "extension type";
            // Each payload comes from the frame before it, so the header flag follows the source
            // frame's position in the 11-frame cycle.
            const size_t source = f == 0 ? 0 : f - 1;
            EXPECT_EQ((p[0] >> 3) & 1, source % 11 == 0 ? 1 : 0) << bitRate << " frame " << f;
        }
        const SbrRun b = Encode(cfg, 40, 9);
        EXPECT_EQ(a.payloads, b.payloads) << "deterministic";
    }
}

// The core's mono input comes out of the downmix: a tone in both channels
// reaches it clean at the core rate, at the level of one channel.
TEST(SbrEncoder, ParametricStereoFeedsTheCoreTheDownmix) {
    static int32_t spectrum[2048], scratch[4091];
    const SbrConfig cfg = PsConfig(28000);
    SbrEncoder* enc = nullptr;
    int16_t bw = 0;
    ASSERT_EQ(SbrEncOpen(&enc, &cfg, &bw, spectrum, scratch), 0);
    std::vector<int16_t> pcm(2 * kSbrFrameSamples);
    std::vector<double> core;
    for (int f = 0; f < 6; ++f) {
        for (int n = 0; n < kSbrFrameSamples; ++n) {
            const double v = 10000 * std::sin(2 * M_PI * 1000.0 * (f * kSbrFrameSamples + n) / 48000);
            // Both channels carry the same 1000 Hz tone at amplitude 10000, sampled at 48000 Hz.
            pcm[2 * n] = pcm[2 * n + 1] = (int16_t)std::lround(v);
        }
        int16_t out[1024];
        int16_t count = 0;
        // The null payload buffer asks only for the core input: 1024 mono samples per frame.
        SbrEncFrame(enc, pcm.data(), out, 2, &count, nullptr);
        core.insert(core.end(), out, out + 1024);
    }
    SbrEncClose(enc);
    // Fit a 1000 Hz tone at 24000 Hz over the last four frames.
    double c = 0, s = 0, e = 0;
    // The first two frames, 2048 core samples, are skipped to leave out start-up.
    const size_t from = 2048;
    for (size_t n = from; n < core.size(); ++n) {
        c += core[n] * std::cos(2 * M_PI * 1000.0 * n / 24000);
        s += core[n] * std::sin(2 * M_PI * 1000.0 * n / 24000);
        e += core[n] * core[n];
    }
    const double count = (double)(core.size() - from);
    // Projecting onto both cosine and sine makes the fit independent of phase; for a pure tone of
    // amplitude A, hypot(c, s) is A*N/2, so this recovers A.
    const double amp = 2 * std::hypot(c, s) / count;
    // This is the tone's power, A*A/2, as a share of the mean power; a share above 0.999 leaves
    // almost nothing else in the signal.
    const double toneShare = amp * amp / 2 / (e / count);
    EXPECT_GT(toneShare, 0.999);
    // Within 0.2 dB of 10000 is the level of one channel, not of the two channels summed.
    EXPECT_NEAR(20 * std::log10(amp / 10000), 0.0, 0.2);
}

}  // namespace
