// Test helpers of the MP3 encoder: PCM made in code, the encoder driven call by
// call with per-frame checks, and Debian's ffmpeg/ffprobe and the stream walk
// (mp3_walk.py) as oracles.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codec/mp3enc.h"
#include "codec_measure.h"
#include "mp3_types.h"

namespace mp3test {

// Planar PCM: one vector per channel.
struct Pcm {
    std::vector<int16_t> ch[2];
    size_t size() const { return ch[0].size(); }
};

enum class Signal { Tones, Noise, Mix, Silence, Square, DcMin };
// `seconds` of two-channel PCM at `rate`; channel 1 differs from channel 0.
Pcm makeSignal(Signal s, int rate, double seconds, uint32_t seed = 1);

struct Encoded {
    int openResult = -1;
    std::vector<uint8_t> stream;
    std::vector<int> callBytes;
    int maxCallBytes = 0;
    int frames = 0;
    int badReservoirFrames = 0;  // frames after which reservoirSize broke its bounds
};
// Hook run after every call with the instance, e.g. to read its state.
using FrameHook = std::function<void(Mp3EncInstance*, int frame)>;
// Hook run once after open, before the first call.
using OpenHook = std::function<void(Mp3EncInstance*)>;
// Encodes every whole frame of `pcm` with `cfg`, each call on a heap block of
// exactly kMp3EncPcmAreaSamples (so ASan sees any access past it); with one
// channel the area's second half holds junk the encoder must not read.
Encoded encode(Mp3EncConfig cfg, const Pcm& pcm, const OpenHook& onOpen = nullptr,
               const FrameHook& onFrame = nullptr);

// A config filled by Mp3EncDefaultConfig with the given fields.
Mp3EncConfig config(uint32_t rate, int channels, int32_t bitRate);

// An instance opened quietly (the banner swallowed), closed at scope end; with
// `quantInit` the quantiser's one-time set-up has run, as on a first frame.
struct Opened {
    Mp3EncHandle h = nullptr;
    int openResult = -1;
    Opened(uint32_t rate, int channels, int32_t bitRate, bool quantInit = false);
    ~Opened();
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
};

// Rows of a standard-table file (codec/tables), column name to text.
using codectest::TableRows;
TableRows readTableFile(const std::string& name);

// Byte offsets of the headers, walked by frame length from byte 0.
std::vector<size_t> headerOffsets(const std::vector<uint8_t>& stream);

struct CmdResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs a shell command line; stdout and stderr captured.
CmdResult run(const std::string& cmd);
// A file in the test's scratch folder (the board root the test runner assigns).
std::string scratchPath(const std::string& name);
void writeFile(const std::string& path, const std::vector<uint8_t>& data);
std::string tableDir();
std::string walkScript();

struct Decoded {
    int exitCode = -1;
    std::string errors;
    std::vector<int16_t> pcm;  // interleaved
};
// ffmpeg with error detection set to explode; raw 16-bit output.
Decoded decode(const std::vector<uint8_t>& stream, int channels);

// Lag of `out` behind `in` that maximises their correlation.
int findDelay(const std::vector<double>& in, const std::vector<double>& out, int maxLag);
using codectest::channelOf;
std::vector<double> toDouble(const std::vector<int16_t>& x);
using codectest::rmsDb;
using codectest::snrDb;
// Power per bin of 2048-point Hann-windowed blocks, averaged.
std::vector<double> powerSpectrum(const std::vector<double>& x, size_t from, size_t count);
double bandEnergyDb(const std::vector<double>& power, int rate, double f0, double f1);

}  // namespace mp3test
