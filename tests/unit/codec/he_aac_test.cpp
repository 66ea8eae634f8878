// HE-AAC (format 1): the SBR payload rides in the core's fill elements; Debian's
// ffmpeg (errors set to explode) decodes it at twice the core rate from the
// first frame, with the high band rebuilt above the crossover.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "aac_oracle.h"
#include "codec/aacenc.h"

using namespace aactest;

namespace {

// Starts from the format's defaults, then sets rate and bit rate. Format 2 gets one output
// channel; every other format gets two.
AacEncConfig heConfig(int rate, int bitRate, int format = 1) {
    AacEncConfig c;
    AacEncDefaultConfig(&c, format);
    c.sampleRate = rate;
    c.bitRate = bitRate;
    c.nChannelsOut = format == 2 ? 1 : 2;
    return c;
}

// ffprobe's profile of the first audio stream.
std::string probeProfile(const std::vector<uint8_t>& adts) {
    // mkstemp replaces the Xs to make a unique file. If it fails, the function returns an empty
    // profile.
    char path[] = "/tmp/heaacXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    FILE* f = fdopen(fd, "wb");
    std::fwrite(adts.data(), 1, adts.size(), f);
    std::fclose(f);
    // ffprobe prints only the profile value, with no key and no section wrapper.
    const std::string cmd = std::string("ffprobe -v error -select_streams a:0 -show_entries stream=profile "
                                        "-of default=nw=1:nk=1 ") +
                            path;
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[128];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    std::remove(path);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Each case encodes one second of music. The decoded stream must report the input rate and two
// channels. Each frame must yield 2048 samples per channel, with no decoder errors and an HE-AAC
// profile.
TEST(HeAacOracle, DecodesAsHeAacAtTwiceTheCoreRate) {
    struct Case {
        int rate, bitRate;
    };
    const Case cases[] = {{32000, 18000}, {32000, 23000}, {44100, 24000}, {44100, 28000}, {44100, 44000},
                          {44100, 51000}, {48000, 24000}, {48000, 28000}, {48000, 36000}, {48000, 44000},
                          {48000, 51000}};
    for (const Case& k : cases) {
        const Pcm pcm = makeSignal(Signal::Music, k.rate, 1.0);
        const Encoded e = encode(heConfig(k.rate, k.bitRate), pcm);
        ASSERT_EQ(e.openResult, 0) << k.rate << " " << k.bitRate;
        EXPECT_EQ(e.config.coderFormat, 1);
        EXPECT_EQ(e.config.nChannelsOut, 2);
        ASSERT_EQ(e.failedFrames, 0);
        const Decoded d = decode(e.stream);
        EXPECT_EQ(d.exitCode, 0) << k.rate << " " << k.bitRate;
        EXPECT_EQ(d.errors, "") << k.rate << " " << k.bitRate;
        EXPECT_EQ(d.rate, k.rate);
        EXPECT_EQ(d.channels, 2);
        // That is 2048 samples for each of the two channels in every encoded frame.
        EXPECT_EQ(d.pcm.size(), e.frameLengths.size() * 2048 * 2) << k.rate << " " << k.bitRate;
        EXPECT_EQ(probeProfile(e.stream), "HE-AAC") << k.rate << " " << k.bitRate;
    }
}

}  // namespace
