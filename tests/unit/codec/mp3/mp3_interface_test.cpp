// The encoder's calls: configuration checks and results, the 32 kHz cap, the
// banner, argument errors, mono reading, determinism and memory release.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>

#include "mp3_internal.h"
#include "mp3_oracle.h"

using namespace mp3test;

namespace {

// One open row: a trace label, the config fields and the expected return. Here 0 means accepted,
// and -2 a rate, channel count, bit-rate bound or sample width refused before the banner. -4 means
// an in-bounds bit rate with no header index.
struct OpenCase {
    const char* what;
    uint32_t rate;
    int channels;
    int32_t bitRate;
    int16_t bits;
    int expect;
};

// 128500 passes because the part below 1000 bit/s is dropped, giving 128 kbit/s; 129000 keeps 129,
// which is no header rate, hence -4.
const OpenCase kOpenCases[] = {
    {"defaults", 44100, 2, 128000, 16, 0},
    {"22050 Hz", 22050, 2, 128000, 16, -2},
    {"8000 Hz", 8000, 1, 32000, 16, -2},
    {"0 channels", 44100, 0, 128000, 16, -2},
    {"3 channels", 44100, 3, 128000, 16, -2},
    {"31999 bit/s", 44100, 2, 31999, 16, -2},
    {"320001 bit/s", 44100, 2, 320001, 16, -2},
    {"negative bit rate", 44100, 2, -128000, 16, -2},
    {"32000 bit/s", 48000, 1, 32000, 16, 0},
    {"320000 bit/s", 48000, 2, 320000, 16, 0},
    {"8-bit samples", 44100, 2, 128000, 8, -2},
    {"100 kbit/s is no MPEG-1 rate", 44100, 2, 100000, 16, -4},
    {"129 kbit/s is no MPEG-1 rate", 44100, 2, 129000, 16, -4},
    {"128500 bit/s is 128 kbit/s", 44100, 2, 128500, 16, 0},
    {"32 kHz, 320 kbit/s capped", 32000, 2, 320000, 16, 0},
};

}  // namespace

TEST(Mp3Interface, OpenChecksTheConfiguration) {
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.what);
        // config() fills the defaults first, so only the row's fields differ from a default open;
        // the sample width is set after it.
        Mp3EncConfig cfg = config(c.rate, c.channels, c.bitRate);
        cfg.bitsPerSample = c.bits;
        Mp3EncHandle h = nullptr;
        testing::internal::CaptureStdout();
        const int r = Mp3EncOpen(&h, &cfg);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, c.expect);
        // The banner comes once per open that passed the argument checks.
        EXPECT_EQ(printed, c.expect == -2 ? "" : "VX_MP3ENC_VERSION=VxKit_MP3ENC_V2.0.0.0\n");
        // A handle is handed out only on success; on failure it stays null and is still passed to
        // Close below.
        EXPECT_EQ(h != nullptr, c.expect == 0);
        Mp3EncClose(h);
    }
}

TEST(Mp3Interface, ThirtyTwoKilohertzCapIsWrittenBackAndOtherFieldsStay) {
    struct {
        uint32_t rate;
        int32_t in, out;
    } cases[] = {{32000, 320000, 256000}, {32000, 256000, 256000}, {44100, 320000, 320000}, {32000, 128500, 128500}};
    for (auto& c : cases) {
        Mp3EncConfig cfg = config(c.rate, 2, c.in);
        // Starting from 0 lets the test tell the caller's struct from the instance's copy, which
        // the open sets to 1.
        cfg.mpegVersion = 0;
        Mp3EncHandle h = nullptr;
        testing::internal::CaptureStdout();
        ASSERT_EQ(Mp3EncOpen(&h, &cfg), 0);
        testing::internal::GetCapturedStdout();
        // Only the 32 kHz, 320000 bit/s case is changed, to 256000; 128500 at 32 kHz comes back as
        // given while the instance keeps whole kbit/s.
        EXPECT_EQ(cfg.bitRate, c.out);
        EXPECT_EQ(cfg.mpegVersion, 0);           // only the instance's copy gets the version
        EXPECT_EQ(h->cfg->mpegVersion, 1);
        EXPECT_EQ(h->cfg->bitRate % 1000, 0);    // whole kbit/s inside
        Mp3EncClose(h);
    }
}

TEST(Mp3Interface, NullArgumentsAndBrokenInstances) {
    Mp3EncConfig cfg = config(44100, 2, 128000);
    Mp3EncHandle h = nullptr;
    EXPECT_EQ(Mp3EncOpen(nullptr, &cfg), -4);
    EXPECT_EQ(Mp3EncOpen(&h, nullptr), -4);
    Mp3EncDefaultConfig(nullptr);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Mp3EncOpen(&h, &cfg), 0);
    testing::internal::GetCapturedStdout();
    std::vector<int16_t> pcm(kMp3EncPcmAreaSamples, 0);
    uint8_t out[kMp3EncMinOutputBytes];
    // 77 is a marker: each failing call below must leave the length unwritten.
    uint16_t len = 77;
    EXPECT_EQ(Mp3EncEncodeFrame(nullptr, pcm.data(), out, &len), -1);
    EXPECT_EQ(Mp3EncEncodeFrame(h, nullptr, out, &len), -1);
    EXPECT_EQ(Mp3EncEncodeFrame(h, pcm.data(), nullptr, &len), -1);
    EXPECT_EQ(Mp3EncEncodeFrame(h, pcm.data(), out, nullptr), -1);
    EXPECT_EQ(len, 77);
    // 528 is the buffered-sample count an open sets, so the refused calls consumed no input.
    EXPECT_EQ(h->state->bufferedSamples, 528);  // nothing changed
    mp3enc::Mp3EncState* st = h->state;
    // Detaching the state gives -3; the state is put back so the next call succeeds and Close can
    // release it.
    h->state = nullptr;
    EXPECT_EQ(Mp3EncEncodeFrame(h, pcm.data(), out, &len), -3);
    h->state = st;
    EXPECT_EQ(Mp3EncEncodeFrame(h, pcm.data(), out, &len), 0);
    Mp3EncClose(h);
    Mp3EncClose(nullptr);
}

TEST(Mp3Interface, DefaultsAreTheDocumentedOnes) {
    Mp3EncConfig cfg;
    // Filling with 0x5A first means every checked field must be written by Mp3EncDefaultConfig,
    // not left zero by chance.
    std::memset(&cfg, 0x5A, sizeof(cfg));
    Mp3EncDefaultConfig(&cfg);
    EXPECT_EQ(cfg.bitRate, 128000);
    EXPECT_EQ(cfg.numChannels, 2);
    EXPECT_EQ(cfg.sampleRate, 44100u);
    EXPECT_EQ(cfg.bitsPerSample, 16);
    EXPECT_EQ(cfg.quality, 3);
    EXPECT_EQ(cfg.mpegVersion, 0);
}

// A bit rate with a remainder below 1000 bit/s is coded as the whole kbit/s:
// frame sizes, padding and the low-pass must follow the header's rate, or
// decoders lose sync (128500 bit/s would give 419/420-byte frames under 417/418-byte headers).
TEST(Mp3Interface, FractionalKilobitRatesGiveTheWholeRateStream) {
    const Pcm pcm = makeSignal(Signal::Mix, 44100, 2.0);
    testing::internal::CaptureStdout();
    const Encoded ref = encode(config(44100, 2, 128000), pcm);
    for (int32_t br : {128500, 128999}) {
        SCOPED_TRACE(br);
        const Encoded e = encode(config(44100, 2, br), pcm);
        ASSERT_EQ(e.openResult, 0);
        EXPECT_TRUE(e.stream == ref.stream);
    }
    testing::internal::GetCapturedStdout();
    const Encoded odd = [&] {
        testing::internal::CaptureStdout();
        Encoded e = encode(config(44100, 2, 128500), pcm);
        testing::internal::GetCapturedStdout();
        return e;
    }();
    // The walk steps by each header's own frame length, so it reaches every header only if the
    // frames are sized from the header's rate.
    const std::vector<size_t> heads = headerOffsets(odd.stream);
    ASSERT_GT(heads.size(), 2u);
    // Cutting at the last header drops the final frame, and each remaining frame decodes to 1152
    // samples per channel: with 80 headers, 79 × 1152 × 2 = 182016 interleaved values.
    const Decoded d = decode(std::vector<uint8_t>(odd.stream.begin(), odd.stream.begin() + (long)heads.back()), 2);
    EXPECT_EQ(d.exitCode, 0);
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(d.pcm.size(), (heads.size() - 1) * 1152 * 2);
}

TEST(Mp3Interface, MonoReadsOnlyTheFirstHalfAndOutputIsDeterministic) {
    // 1.5 s at 48 kHz is 72000 samples per channel; encode() uses only the whole frames.
    const Pcm pcm = makeSignal(Signal::Mix, 48000, 1.5);
    testing::internal::CaptureStdout();
    // encode() fills the second half of every mono area with fresh junk.
    const Encoded a = encode(config(48000, 1, 96000), pcm);
    const Encoded b = encode(config(48000, 1, 96000), pcm);
    const Encoded s1 = encode(config(48000, 2, 192000), pcm);
    const Encoded s2 = encode(config(48000, 2, 192000), pcm);
    testing::internal::GetCapturedStdout();
    ASSERT_GT(a.stream.size(), 1000u);
    EXPECT_TRUE(a.stream == b.stream);
    EXPECT_TRUE(s1.stream == s2.stream);
    // Call sizes add up to the stream, and every call returns whole pieces.
    size_t sum = 0;
    // A failed call is stored as -1, which would make the sum miss the stream size.
    for (int n : s1.callBytes) sum += (size_t)n;
    EXPECT_EQ(sum, s1.stream.size());
}

TEST(Mp3Interface, OpenCloseCyclesDoNotGrowTheHeap) {
    Mp3EncConfig cfg = config(44100, 2, 128000);
    std::vector<int16_t> pcm(kMp3EncPcmAreaSamples, 1000);
    uint8_t out[kMp3EncMinOutputBytes];
    uint16_t len;
    testing::internal::CaptureStdout();
    auto cycle = [&] {
        Mp3EncHandle h = nullptr;
        ASSERT_EQ(Mp3EncOpen(&h, &cfg), 0);
        ASSERT_EQ(Mp3EncEncodeFrame(h, pcm.data(), out, &len), 0);
        Mp3EncClose(h);
    };
    for (int i = 0; i < 10; ++i) cycle();
    {
        // The counter must see the heap (sanitizer allocators keep their own books).
        const size_t base = mallinfo2().uordblks;
        // A live 65536-byte block must raise the in-use count by at least its size, or the count
        // does not track this heap.
        std::vector<char> probe(1 << 16, 1);
        if (mallinfo2().uordblks < base + probe.size()) {
            testing::internal::GetCapturedStdout();
            GTEST_SKIP() << "mallinfo2 does not count this allocator's blocks";
        }
    }
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 2001; ++i) cycle();
    const size_t after = mallinfo2().uordblks;
    testing::internal::GetCapturedStdout();
    // The 4096-byte slack over 2001 cycles means a steady leak of 3 bytes per cycle (6003 bytes)
    // already fails.
    EXPECT_LE(after, before + 4096) << "heap in use grew from " << before << " to " << after;
}
