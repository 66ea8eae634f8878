// The bit reservoir and the header ring over long runs: headers keep their
// places across the total-bit counter's rebase, the ring wraps, the reservoir
// is used and stays in bounds, and no call's output exceeds 2048 bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "mp3_internal.h"
#include "mp3_oracle.h"

using namespace mp3test;

namespace {

// Results of both checks on one stream. An exit code stays -1 when its step never ran, so a stream
// without any header leaves decodeExit at -1.
struct Checked {
    int walkExit = -1;
    std::string walkOut, walkErr;
    int decodeExit = -1;
    std::string decodeErr;
    size_t decodedSamples = 0, headers = 0;
};

// Writes the stream to a scratch file for the walk script, deletes it, then decodes only the bytes
// before the last header. decodedSamples counts per channel, so callers expect (headers - 1) *
// 1152; for example 126 headers give 125 * 1152 = 144000.
Checked check(const std::vector<uint8_t>& stream, int channels) {
    Checked c;
    const std::string path = scratchPath("res.mp3");
    writeFile(path, stream);
    const CmdResult w = run("python3 " + walkScript() + " " + tableDir() + " " + path);
    c.walkExit = w.exitCode;
    c.walkOut = w.out;
    c.walkErr = w.err;
    std::remove(path.c_str());
    const std::vector<size_t> heads = headerOffsets(stream);
    c.headers = heads.size();
    if (heads.empty()) return c;
    // The frame that starts at the last header is cut off, so the decoder sees only the frames
    // before it.
    const Decoded d = decode(std::vector<uint8_t>(stream.begin(), stream.begin() + (long)heads.back()), channels);
    c.decodeExit = d.exitCode;
    c.decodeErr = d.errors;
    c.decodedSamples = d.pcm.size() / (size_t)channels;
    return c;
}

// Returns the number after the first "key=" in the walk output, or -1 when the key is absent,
// which fails the callers' greater-than-zero checks. The key is built into a regex, so it must
// hold no regex metacharacters.
int walkField(const std::string& out, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(key + "=(\\d+)"))) return -1;
    return std::stoi(m[1]);
}

}  // namespace

// The counter is rebased to 0 when it passes 10^9 bits (about 52 minutes at
// 320 kbit/s); the header distance must be taken before the rebase, or the copy
// length turns hugely negative.
TEST(Mp3Reservoir, HeadersKeepTheirPlacesAcrossTheTotalBitRebase) {
    const Pcm pcm = makeSignal(Signal::Mix, 48000, 3.0, 11);
    // Encoder output to stdout is captured here and thrown away at the matching GetCapturedStdout.
    testing::internal::CaptureStdout();
    const Encoded plain = encode(config(48000, 2, 320000), pcm);
    int rebasedAt = -1;
    // 300000 bits below the rebase point. At 320 kbit/s and 48 kHz a frame is 1152 / 48000 *
    // 320000 = 7680 bits, so the counter should pass 10^9 after about 39 of the roughly 125 frames
    // in 3 s.
    const int32_t preset = 1000000000 - 300000;
    const Encoded shifted = encode(
        config(48000, 2, 320000), pcm,
        [&](Mp3EncInstance* h) { mp3enc::Mp3PresetTotalBits(h, preset); },
        [&](Mp3EncInstance* h, int frame) {
            // Before the rebase the counter only grows from the preset, so the first frame where
            // it reads below the preset is the first one after the rebase.
            if (rebasedAt < 0 && h->totalBits < preset) rebasedAt = frame;
        });
    testing::internal::GetCapturedStdout();
    ASSERT_GT(rebasedAt, 0) << "the run never crossed the rebase";
    EXPECT_LT(rebasedAt, shifted.frames - 20);
    // Presetting the counter must leave every output byte unchanged.
    EXPECT_TRUE(shifted.stream == plain.stream);
    const Checked c = check(shifted.stream, 2);
    EXPECT_EQ(c.walkExit, 0) << c.walkErr;
    EXPECT_EQ(c.decodeExit, 0);
    EXPECT_EQ(c.decodeErr, "");
    EXPECT_EQ(c.decodedSamples, (c.headers - 1) * 1152);
}

TEST(Mp3Reservoir, SixHundredFramesWrapTheRingAndUseTheReservoir) {
    const struct {
        uint32_t rate;
        int channels;
        int32_t br;
    } cases[] = {{44100, 2, 128000}, {32000, 1, 32000}, {48000, 2, 320000}};
    int largest = 0;
    for (auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.rate) + "/" + std::to_string(k.channels) + "/" + std::to_string(k.br));
        // Slightly more than 600 frames of audio (600 * 1152 / rate seconds plus 0.01 s), so
        // exactly 600 whole frames are encoded.
        const Pcm pcm = makeSignal(Signal::Mix, (int)k.rate, 600 * 1152.0 / k.rate + 0.01, 3);
        int maxRead = 0;
        testing::internal::CaptureStdout();
        const Encoded e = encode(config(k.rate, k.channels, k.br), pcm, nullptr, [&](Mp3EncInstance* h, int) {
            // Keeps the largest header read index seen after any frame.
            maxRead = std::max<int>(maxRead, h->state->headerReadIndex);
        });
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(e.frames, 600);
        EXPECT_EQ(e.badReservoirFrames, 0);
        EXPECT_EQ(maxRead, 255);  // the ring went round
        // Each call's output must fit in 2048 bytes; the largest over all cases is reported at the
        // end.
        EXPECT_LE(e.maxCallBytes, 2048);
        largest = std::max(largest, e.maxCallBytes);
        const Checked c = check(e.stream, k.channels);
        EXPECT_EQ(c.walkExit, 0) << c.walkErr;
        EXPECT_EQ(c.decodeExit, 0);
        EXPECT_EQ(c.decodeErr, "");
        EXPECT_EQ(c.decodedSamples, (c.headers - 1) * 1152);
        EXPECT_GT(walkField(c.walkOut, "maxMainDataBegin"), 0) << c.walkOut;  // the reservoir lends bits
        EXPECT_GT(walkField(c.walkOut, "fillFrames"), 0) << c.walkOut;        // and drains with the signature
        std::printf("%s", c.walkOut.c_str());
    }
    RecordProperty("largest_call_bytes", largest);
    std::printf("largest call output: %d bytes\n", largest);
}

TEST(Mp3Reservoir, OutputOfACallMayBeEmptyAndStartsWithTheFirstHeader) {
    // A silent start leaves the first frame without main data: its header waits.
    Pcm pcm = makeSignal(Signal::Silence, 44100, 0.5);
    const Pcm loud = makeSignal(Signal::Noise, 44100, 0.5);
    // Appends 0.5 s of noise to 0.5 s of silence in both channels.
    for (int c = 0; c < 2; ++c) pcm.ch[c].insert(pcm.ch[c].end(), loud.ch[c].begin(), loud.ch[c].end());
    testing::internal::CaptureStdout();
    const Encoded e = encode(config(44100, 2, 128000), pcm);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(e.callBytes.empty());
    // The first call returns no bytes, because that frame's header is held back.
    EXPECT_EQ(e.callBytes[0], 0);
    size_t firstNonEmpty = 0;
    while (firstNonEmpty < e.callBytes.size() && e.callBytes[firstNonEmpty] == 0) ++firstNonEmpty;
    ASSERT_LT(firstNonEmpty, e.callBytes.size());
    // The stream still begins with the 0xFF sync byte of a header, not with main data.
    EXPECT_EQ(e.stream[0], 0xFF);
    const Checked c = check(e.stream, 2);
    EXPECT_EQ(c.walkExit, 0) << c.walkErr;
    EXPECT_EQ(c.decodeExit, 0);
}
