// Test helpers: PCM made in code, our encoder driven frame by frame, and
// Debian's ffmpeg as the decoding oracle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "codec/aacenc.h"
#include "codec_measure.h"

namespace aactest {

// Interleaved stereo PCM.
using Pcm = std::vector<int16_t>;

enum class Signal { Tones, Noise, Music, Clicks, Silence, Square, DcMin, LoudNoise };
// `seconds` of stereo PCM at `rate`; the right channel differs from the left
// unless `same` (L = R signals).
Pcm makeSignal(Signal s, int rate, double seconds, bool same = false, uint32_t seed = 1);

struct Encoded {
    int openResult = -1;
    AacEncConfig config{};
    std::vector<uint8_t> stream;
    std::vector<int32_t> frameLengths;
    int failedFrames = 0;
};
// Encodes whole frames of `pcm` (1024 stereo pairs each, 2048 in the SBR
// formats that open) with `cfg` (already filled by the caller).
Encoded encode(AacEncConfig cfg, const Pcm& pcm);

struct Decoded {
    int exitCode = -1;
    std::string errors;
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> pcm;  // interleaved, `channels` per frame
};
// ffmpeg with error detection set to explode.
Decoded decode(const std::vector<uint8_t>& adts);
// ffprobe's profile of the first audio stream ("LC", "HE-AAC", "HE-AACv2").
std::string probeProfile(const std::vector<uint8_t>& adts);
// An SBR stream as ffmpeg must see it: decoded cleanly, stereo at the input
// `rate` with 2048 samples per frame from the first, with ffprobe's `profile`.
void expectSbrStream(const Encoded& e, int rate, const std::string& profile);

// Channel c of an interleaved buffer as doubles.
std::vector<double> channel(const std::vector<int16_t>& pcm, int channels, int c);
// Lag of `out` behind `in` that maximises their correlation.
int findDelay(const std::vector<double>& in, const std::vector<double>& out, int maxLag);
using codectest::rmsDb;
using codectest::snrDb;
// Power per bin of 2048-point Hann-windowed blocks, averaged.
std::vector<double> powerSpectrum(const std::vector<double>& x, size_t from, size_t count);
// Energy (dB) of the bins in [f0, f1) Hz.
double bandEnergyDb(const std::vector<double>& power, int rate, double f0, double f1);

}  // namespace aactest
