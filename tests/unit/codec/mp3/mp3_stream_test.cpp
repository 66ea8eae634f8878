// Whole streams checked by decoders: Debian's ffmpeg/ffprobe and the stream
// walk of mp3_walk.py, over rates, channel counts and bit rates.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "mp3_oracle.h"

using namespace mp3test;

namespace {

// One encoder setting, and the channel mode its first header must carry.
struct StreamCase {
    uint32_t rate;
    int channels;
    int kbps;
    const char* mode;  // ffprobe's channel layout is not asked; the header mode is
};

// 32 and 128 kbit/s, the highest rate, and both sides of the joint-stereo switch.
const StreamCase kCases[] = {
    {44100, 2, 32, "joint"},   {44100, 2, 128, "joint"},  {44100, 2, 160, "joint"}, {44100, 2, 192, "stereo"},
    {44100, 2, 320, "stereo"}, {48000, 2, 32, "joint"},   {48000, 2, 128, "joint"}, {48000, 2, 192, "joint"},
    {48000, 2, 224, "stereo"}, {48000, 2, 320, "stereo"}, {32000, 2, 32, "joint"},  {32000, 2, 128, "joint"},
    {32000, 2, 160, "stereo"}, {32000, 2, 256, "stereo"}, {44100, 1, 32, "mono"},   {44100, 1, 128, "mono"},
    {44100, 1, 160, "mono"},   {44100, 1, 192, "mono"},   {44100, 1, 320, "mono"},  {48000, 1, 32, "mono"},
    {48000, 1, 128, "mono"},   {48000, 1, 192, "mono"},   {48000, 1, 224, "mono"},  {48000, 1, 320, "mono"},
    {32000, 1, 32, "mono"},    {32000, 1, 128, "mono"},   {32000, 1, 160, "mono"},  {32000, 1, 256, "mono"},
};

// The two top bits of the fourth header byte are the channel mode: 0 stereo, 1 joint stereo, 3
// single channel. The stream must have at least 4 bytes, which is asserted before the call.
int headerMode(const std::vector<uint8_t>& s) { return s[3] >> 6; }

// Runs ffprobe on the first audio stream. -count_frames makes nb_read_frames a real count, and -of
// default=nw=1 prints bare key=value lines, which the test searches for with a trailing newline.
std::string probe(const std::string& path, const std::string& entries) {
    return run("ffprobe -v error -count_frames -select_streams a:0 -show_entries stream=" + entries +
               " -of default=nw=1 " + path)
        .out;
}

}  // namespace

TEST(Mp3Stream, DecodersAcceptEveryRateChannelCountAndBitRate) {
    for (const StreamCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " +
                     std::to_string(c.kbps) + " kbit/s");
        // The bit rate doubles as the signal seed, so each case gets different audio.
        const Pcm pcm = makeSignal(Signal::Mix, (int)c.rate, 3.0, c.kbps);
        const Encoded e = encode(config(c.rate, c.channels, c.kbps * 1000), pcm);
        ASSERT_EQ(e.openResult, 0);
        // Only whole 1152-sample frames are counted: 3 s at 44100 Hz is 132300 samples, which
        // makes 114 frames.
        ASSERT_EQ(e.frames, (int)(pcm.size() / 1152));
        EXPECT_EQ(e.badReservoirFrames, 0);
        // No single call may return more than kMp3EncMinOutputBytes.
        EXPECT_LE(e.maxCallBytes, kMp3EncMinOutputBytes);
        ASSERT_GE(e.stream.size(), 4u);
        EXPECT_EQ(e.stream[0], 0xFF);
        // Together with the 0xFF byte, these bits make up the twelve sync bits 0xFFF.
        EXPECT_EQ(e.stream[1] & 0xF0, 0xF0);
        const int mode = headerMode(e.stream);
        // Maps the mode string to the header codes that headerMode reads.
        EXPECT_EQ(mode, std::string(c.mode) == "mono" ? 3 : (std::string(c.mode) == "joint" ? 1 : 0));

        // The walk reads the whole (uncut) stream.
        const std::string whole = scratchPath("whole.mp3");
        writeFile(whole, e.stream);
        const CmdResult walk = run("python3 " + walkScript() + " " + tableDir() + " " + whole);
        EXPECT_EQ(walk.exitCode, 0) << walk.err;
        EXPECT_EQ(walk.err, "");

        // ffmpeg and ffprobe read it cut at the last header.
        const std::vector<size_t> heads = headerOffsets(e.stream);
        // More than ten headers, so the cut stream holds at least ten frames.
        ASSERT_GT(heads.size(), 10u);
        std::vector<uint8_t> cut(e.stream.begin(), e.stream.begin() + (long)heads.back());
        // Each header except the last starts a kept frame.
        const size_t frames = heads.size() - 1;
        const Decoded d = decode(cut, c.channels);
        EXPECT_EQ(d.exitCode, 0);
        EXPECT_EQ(d.errors, "");
        // The decoded buffer holds all channels, so its size is frames * 1152 times the channel
        // count.
        EXPECT_EQ(d.pcm.size(), frames * 1152 * (size_t)c.channels);
        const std::string cutPath = scratchPath("cut.mp3");
        writeFile(cutPath, cut);
        const std::string info = probe(cutPath, "codec_name,sample_rate,channels,bit_rate,nb_read_frames");
        EXPECT_NE(info.find("codec_name=mp3\n"), std::string::npos) << info;
        EXPECT_NE(info.find("sample_rate=" + std::to_string(c.rate) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("channels=" + std::to_string(c.channels) + "\n"), std::string::npos) << info;
        // ffprobe must report the configured rate in bit/s, for example 128 kbit/s as
        // bit_rate=128000.
        EXPECT_NE(info.find("bit_rate=" + std::to_string(c.kbps * 1000) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << info;
        std::remove(whole.c_str());
        std::remove(cutPath.c_str());
    }
}
