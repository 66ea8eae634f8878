/*
 * Builds test signals in code, drives the encoder one frame per call with a reservoir check after
 * each, and examines the stream it returns. encode() copies each frame into a freshly allocated
 * area, appends each call's bytes and stops at the first failure. headerOffsets() steps by frame
 * lengths taken from the header fields. decode() writes the stream to a scratch file, runs ffmpeg
 * through run() and reads back raw samples. bandEnergyDb() assumes the 2048-point blocks of
 * powerSpectrum().
 */
#include "mp3_oracle.h"

#include "mp3_internal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace mp3test {

namespace {

// Linear congruential step; the top 24 bits are returned because the low bits of such a generator
// repeat with short periods.
uint32_t nextRandom(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// Uniform noise in [-level, level].
int16_t noiseSample(uint32_t& s, int level) {
    // Taking the value modulo 2·level+1 and subtracting level spans [-level, level]: for 6000 that
    // is 12001 possible values.
    return (int16_t)((int32_t)(nextRandom(s) % (uint32_t)(2 * level + 1)) - level);
}

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Indexed by the header's 4-bit bit-rate field and 2-bit sample-rate field (MPEG-1 values); the
// walk rejects bit-rate index 0 and 15 and rate index 3.
const int kBitrates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const int kRates[3] = {44100, 48000, 32000};

}  // namespace

Pcm makeSignal(Signal s, int rate, double seconds, uint32_t seed) {
    const size_t n = (size_t)(seconds * rate);
    Pcm p;
    uint32_t r = seed;
    for (int c = 0; c < 2; ++c) p.ch[c].resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = (double)i / rate;
        for (int c = 0; c < 2; ++c) {
            double v = 0;
            switch (s) {
            case Signal::Tones:
                v = c == 0 ? 10000 * std::sin(2 * M_PI * 1000 * t) : 8000 * std::sin(2 * M_PI * 3000 * t);
                break;
            case Signal::Noise:
                // One generator state runs through both channels and all samples, so the two
                // channels get different noise.
                v = noiseSample(r, 6000);
                break;
            case Signal::Mix: {
                // Tones and noise, a silent stretch, clicks, a full-scale square and DC at -32768.
                const double ph = std::fmod(t, 3.0);
                if (ph < 1.4)
                    v = 6000 * std::sin(2 * M_PI * (c ? 440 : 660) * t) + 3000 * std::sin(2 * M_PI * 5200 * t) +
                        noiseSample(r, 2500);
                else if (ph < 1.8)
                    v = 0;
                else if (ph < 2.2)
                    v = (i % 4410 == 0) ? (c ? -30000 : 30000) : 0;
                else if (ph < 2.7)
                    v = std::fmod(t * (c ? 150 : 220), 1.0) < 0.5 ? 32767 : -32768;
                else
                    v = -32768;
                break;
            }
            case Signal::Silence:
                v = 0;
                break;
            case Signal::Square:
                v = std::fmod(t * 220, 1.0) < 0.5 ? 32767 : -32768;
                break;
            case Signal::DcMin:
                v = -32768;
                break;
            }
            p.ch[c][i] = (int16_t)std::lround(std::max(-32768.0, std::min(32767.0, v)));
        }
    }
    return p;
}

Mp3EncConfig config(uint32_t rate, int channels, int32_t bitRate) {
    Mp3EncConfig c;
    Mp3EncDefaultConfig(&c);
    c.sampleRate = rate;
    c.numChannels = (int16_t)channels;
    c.bitRate = bitRate;
    return c;
}

Encoded encode(Mp3EncConfig cfg, const Pcm& pcm, const OpenHook& onOpen, const FrameHook& onFrame) {
    Encoded e;
    Mp3EncHandle h = nullptr;
    e.openResult = Mp3EncOpen(&h, &cfg);
    if (e.openResult != 0) return e;
    if (onOpen) onOpen(h);
    uint8_t out[kMp3EncMinOutputBytes];
    // The junk generator restarts at the same seed on every call of encode(), so two runs of one
    // mono config are fed the same junk.
    uint32_t junk = 99;
    // Only whole frames are fed; a tail shorter than one frame is dropped.
    for (size_t at = 0; at + kMp3EncFrameSamples <= pcm.size(); at += kMp3EncFrameSamples) {
        std::unique_ptr<int16_t[]> area(new int16_t[kMp3EncPcmAreaSamples]);
        std::memcpy(area.get(), &pcm.ch[0][at], kMp3EncFrameSamples * sizeof(int16_t));
        if (cfg.numChannels == 2)
            std::memcpy(area.get() + kMp3EncFrameSamples, &pcm.ch[1][at], kMp3EncFrameSamples * sizeof(int16_t));
        else
            for (int i = 0; i < kMp3EncFrameSamples; ++i) area[kMp3EncFrameSamples + i] = noiseSample(junk, 32767);
        // Starting at the uint16_t maximum means a call that leaves the length unwritten is caught
        // by the size check, not read as a byte count.
        uint16_t len = 0xFFFF;
        const int r = Mp3EncEncodeFrame(h, area.get(), out, &len);
        // A failure is recorded as -1 and ends the loop; the bytes of earlier calls stay in the
        // stream.
        if (r != 0 || len > kMp3EncMinOutputBytes) {
            e.callBytes.push_back(-1);
            break;
        }
        e.stream.insert(e.stream.end(), out, out + len);
        e.callBytes.push_back(len);
        if (len > e.maxCallBytes) e.maxCallBytes = len;
        const mp3enc::Mp3EncState* st = h->state;
        // The reservoir must hold whole bytes (a multiple of 8 bits) within 0..reservoirMax;
        // breaks are counted, so each test chooses how to check them.
        if (st->reservoirSize % 8 != 0 || st->reservoirSize > st->reservoirMax || st->reservoirSize < 0)
            ++e.badReservoirFrames;
        if (onFrame) onFrame(h, e.frames);
        ++e.frames;
    }
    Mp3EncClose(h);
    return e;
}

Opened::Opened(uint32_t rate, int channels, int32_t bitRate, bool quantInit) {
    Mp3EncConfig cfg = config(rate, channels, bitRate);
    testing::internal::CaptureStdout();
    openResult = Mp3EncOpen(&h, &cfg);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(openResult, 0);
    if (h && quantInit) mp3enc::Mp3QuantizerInit(h);
}

Opened::~Opened() { Mp3EncClose(h); }

TableRows readTableFile(const std::string& name) {
    TableRows rows = codectest::readTableRows(tableDir() + "/" + name);
    EXPECT_FALSE(rows.empty()) << name;
    return rows;
}

std::vector<size_t> headerOffsets(const std::vector<uint8_t>& s) {
    std::vector<size_t> offs;
    size_t pos = 0;
    // Four header bytes are needed, but the last header's frame may still run past the end.
    // Worked: 128 kbit/s at 44100 Hz gives 144·128000/44100 = 417 bytes, or 418 with padding.
    while (pos + 4 <= s.size()) {
        if (s[pos] != 0xFF || (s[pos + 1] & 0xF0) != 0xF0) break;
        const int bri = s[pos + 2] >> 4, sri = (s[pos + 2] >> 2) & 3, pad = (s[pos + 2] >> 1) & 1;
        if (bri == 0 || bri == 15 || sri == 3) break;
        offs.push_back(pos);
        pos += (size_t)(144 * kBitrates[bri] * 1000 / kRates[sri] + pad);
    }
    return offs;
}

std::string scratchPath(const std::string& name) {
    const char* root = std::getenv("TARKA_BOARD_ROOT");
    // The directory is fixed by the first call, and the process id in each name keeps parallel
    // test processes apart.
    static const std::string dir = [root] {
        std::string d = root ? root : "/tmp";
        std::system(("mkdir -p '" + d + "'").c_str());
        return d;
    }();
    return dir + "/mp3test_" + std::to_string(getpid()) + "_" + name;
}

CmdResult run(const std::string& cmd) {
    CmdResult r;
    const std::string out = scratchPath("cmd.out"), err = scratchPath("cmd.err");
    const int rc = std::system((cmd + " >" + out + " 2>" + err).c_str());
    r.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = readAll(out);
    r.err = readAll(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)data.data(), (std::streamsize)data.size());
}

// The source tree: from the test runner, else from where this file was compiled.
static std::string sourceDir() {
    if (const char* src = std::getenv("TARKA_SOURCE_DIR")) return src;
    const std::string self = __FILE__;
    return self.substr(0, self.rfind("/tests/unit/codec/mp3/"));
}

std::string tableDir() { return sourceDir() + "/codec/tables"; }

std::string walkScript() { return sourceDir() + "/tests/unit/codec/mp3/mp3_walk.py"; }

Decoded decode(const std::vector<uint8_t>& stream, int channels) {
    (void)channels;
    Decoded d;
    const std::string in = scratchPath("dec.mp3"), out = scratchPath("dec.raw");
    writeFile(in, stream);
    // -xerror and err_detect explode make any decode error end ffmpeg with a failure code, and -v
    // error keeps stderr empty unless something goes wrong.
    CmdResult r = run("ffmpeg -nostdin -v error -xerror -err_detect crccheck+bitstream+buffer+explode -i " + in +
                " -f s16le -y " + out);
    d.exitCode = r.exitCode;
    d.errors = r.err;
    const std::string raw = readAll(out);
    d.pcm.resize(raw.size() / 2);
    std::memcpy(d.pcm.data(), raw.data(), d.pcm.size() * 2);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return d;
}

std::vector<double> toDouble(const std::vector<int16_t>& x) { return std::vector<double>(x.begin(), x.end()); }

int findDelay(const std::vector<double>& in, const std::vector<double>& out, int maxLag) {
    return codectest::findDelay(in, out, maxLag, 4096);
}

std::vector<double> powerSpectrum(const std::vector<double>& x, size_t from, size_t count) {
    const size_t n = 2048;
    std::vector<double> p(n / 2, 0.0);
    int blocks = 0;
    // Blocks overlap by half, and only blocks lying wholly in [from, from+count) are used: count
    // 88200 gives 85 blocks. x must hold from+count samples.
    for (size_t at = from; at + n <= from + count; at += n / 2, ++blocks) {
        std::vector<std::complex<double>> a(n);
        for (size_t i = 0; i < n; ++i) a[i] = x[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * (double)i / n));
        codectest::fft(a);
        for (size_t i = 0; i < n / 2; ++i) p[i] += std::norm(a[i]);
    }
    for (auto& v : p) v /= blocks > 0 ? blocks : 1;
    return p;
}

double bandEnergyDb(const std::vector<double>& power, int rate, double f0, double f1) {
    // Bins are rate/2048 wide to match powerSpectrum(). At 44100 Hz that is 21.53 Hz, so 500 to
    // 1500 Hz sums bins 24 to 69.
    const double binHz = (double)rate / 2048;
    double s = 0;
    for (size_t i = (size_t)std::ceil(f0 / binHz); i < power.size() && (double)i * binHz < f1; ++i) s += power[i];
    // The 1e-30 floor keeps an empty or silent band at -300 dB instead of taking log10(0).
    return 10 * std::log10(s + 1e-30);
}

}  // namespace mp3test
