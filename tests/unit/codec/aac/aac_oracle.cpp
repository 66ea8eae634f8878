/*
 * Generates deterministic stereo test PCM, runs it through the encoder one whole frame at a time,
 * and hands the resulting ADTS bytes to the ffmpeg and ffprobe command-line tools through
 * temporary files under /tmp, then parses the WAV that comes back. encode's Encoded result feeds
 * decode and probeProfile, and expectSbrStream checks the two against the encoder's frame count.
 * channel, powerSpectrum and bandEnergyDb turn input and decoded PCM into averaged spectra and
 * band energies, so tests can compare levels band by band. Each helper creates and removes its own
 * files, so the calls need no particular order.
 */
#include "aac_oracle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace aactest {

Pcm makeSignal(Signal s, int rate, double seconds, bool same, uint32_t seed) {
    // n counts stereo pairs, truncated toward zero: 0.35 s at 22050 Hz gives 7717 pairs, and the
    // buffer holds 2n interleaved samples with the left one first.
    const size_t n = (size_t)(rate * seconds);
    Pcm pcm(2 * n);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    // Per-channel state of the one-pole low-pass used by Music; it carries from sample to sample,
    // so that noise is coloured rather than white.
    double lp[2] = {0, 0};
    for (size_t i = 0; i < n; ++i) {
        const double t = (double)i / rate;
        double v[2] = {0, 0};
        for (int c = 0; c < 2; ++c) {
            switch (s) {
                case Signal::Tones:
                    // Left is 1000 Hz plus 3100 Hz and right is 660 Hz plus 2500 Hz, so the
                    // channels share no frequency; the peak of 11000 never reaches the clamp.
                    v[c] = 8000 * std::sin(2 * M_PI * (c ? 660.0 : 1000.0) * t) +
                           3000 * std::sin(2 * M_PI * (c ? 2500.0 : 3100.0) * t);
                    break;
                case Signal::Noise: v[c] = 3000 * gauss(rng); break;
                case Signal::LoudNoise: v[c] = (double)((int32_t)(rng() % 65536) - 32768); break;
                case Signal::Music: {
                    // Chords with vibrato, decaying notes and low-passed noise.
                    double note = std::fmod(t, 0.5);
                    // The envelope restarts every half second and decays by e^-4 over it; the
                    // fundamental wobbles by 0.3% at 5 Hz, and its eight harmonics fall off as
                    // 1/h.
                    double env = std::exp(-4 * note);
                    double f = (c ? 220.0 : 196.0) * (1 + 0.003 * std::sin(2 * M_PI * 5 * t));
                    double x = 0;
                    for (int h = 1; h <= 8; ++h) x += env * 4000 / h * std::sin(2 * M_PI * f * h * t);
                    x += 2500 * std::sin(2 * M_PI * (c ? 523.25 : 659.25) * t);
                    // gauss draws from the one shared generator once per channel per sample, so
                    // the sequence depends on the seed alone and left and right get different
                    // noise.
                    lp[c] = 0.9 * lp[c] + 0.1 * gauss(rng) * 6000;
                    v[c] = x + lp[c];
                    break;
                }
                // An 8-sample burst of 28000 every rate/4 samples (every 12000 at 48000 Hz), over
                // a quiet 300 Hz sine.
                case Signal::Clicks: v[c] = (i % (size_t)(rate / 4) < 8 ? 28000 : 0) + 200 * std::sin(2 * M_PI * 300 * t); break;
                case Signal::Silence: v[c] = 0; break;
                case Signal::Square: v[c] = std::fmod(t * 441.0, 1.0) < 0.5 ? 32767 : -32768; break;
                case Signal::DcMin: v[c] = -32768; break;
            }
        }
        // Copies left to right only after both were computed, so the generator advances the same
        // way whether or not same is set.
        if (same) v[1] = v[0];
        // Clamped to the int16 range before rounding, so loud Music sums saturate instead of
        // wrapping.
        for (int c = 0; c < 2; ++c) pcm[2 * i + c] = (int16_t)std::lround(std::max(-32768.0, std::min(32767.0, v[c])));
    }
    return pcm;
}

Encoded encode(AacEncConfig cfg, const Pcm& pcm) {
    Encoded e;
    AacPlusEncoder* h = nullptr;
    // cfg is a local copy that open may rewrite (format, channel count); config is taken after the
    // open, so callers see the settings in force.
    e.openResult = AacEncOpen(&h, &cfg);
    e.config = cfg;
    if (e.openResult != 0) return e;
    std::vector<uint8_t> out(kAacEncMinOutputBytes);
    // The SBR formats take 2048 pairs a call, AAC-LC 1024.
    const size_t step = cfg.coderFormat == 0 ? 2048 : 4096;
    for (size_t f = 0; f + step <= pcm.size(); f += step) {
        int32_t len = 0;
        // A failing frame is counted and left out, so stream and frameLengths describe only the
        // frames that encoded.
        if (AacEncEncodeFrame(h, pcm.data() + f, out.data(), &len) != 0) {
            ++e.failedFrames;
            continue;
        }
        e.frameLengths.push_back(len);
        e.stream.insert(e.stream.end(), out.begin(), out.begin() + len);
    }
    AacEncClose(h);
    return e;
}

namespace {
std::string tempPath(const char* tag) {
    // mkstemp creates and keeps an empty file named by the template; the returned path adds the
    // tag, so it names a second file that does not exist yet.
    char buf[] = "/tmp/aactestXXXXXX";
    int fd = mkstemp(buf);
    if (fd >= 0) close(fd);
    return std::string(buf) + tag;
}
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

Decoded decode(const std::vector<uint8_t>& adts) {
    Decoded d;
    const std::string in = tempPath(".aac"), out = tempPath(".wav"), err = tempPath(".err");
    {
        std::ofstream f(in, std::ios::binary);
        f.write((const char*)adts.data(), (std::streamsize)adts.size());
    }
    const std::string cmd = "ffmpeg -nostdin -v error -xerror -err_detect crccheck+bitstream+buffer+explode -i " + in +
                            " -map_metadata -1 -fflags +bitexact -f wav -y " + out + " 2>" + err;
    int rc = std::system(cmd.c_str());
    // -1 when the shell did not exit normally, for example when it was killed by a signal.
    d.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    {
        std::ifstream f(err);
        std::stringstream ss;
        ss << f.rdbuf();
        d.errors = ss.str();
    }
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> wav((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Walks the RIFF chunks after the 12-byte RIFF/WAVE header. Each chunk has an 8-byte id and
    // size, and an odd size is padded by one byte. If ffmpeg wrote nothing, the loop never runs
    // and rate, channels and pcm keep their defaults.
    for (size_t p = 12; p + 8 <= wav.size();) {
        uint32_t size = le32(&wav[p + 4]);
        if (std::memcmp(&wav[p], "fmt ", 4) == 0 && p + 16 <= wav.size()) {
            d.channels = wav[p + 10] | wav[p + 11] << 8;
            d.rate = (int)le32(&wav[p + 12]);
        } else if (std::memcmp(&wav[p], "data", 4) == 0) {
            // The data size is clamped to the bytes actually read, and an odd last byte is dropped
            // when halving.
            size_t bytes = std::min<size_t>(size, wav.size() - p - 8);
            d.pcm.resize(bytes / 2);
            std::memcpy(d.pcm.data(), &wav[p + 8], d.pcm.size() * 2);
            break;
        }
        p += 8 + size + (size & 1);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
    // Removes the tagless files that mkstemp made; every tag is four characters long, so cutting
    // four gives the template's name.
    std::remove(in.substr(0, in.size() - 4).c_str());
    std::remove(out.substr(0, out.size() - 4).c_str());
    std::remove(err.substr(0, err.size() - 4).c_str());
    return d;
}

std::vector<double> channel(const std::vector<int16_t>& pcm, int channels, int c) {
    return codectest::channelOf(pcm, channels, c);
}

int findDelay(const std::vector<double>& in, const std::vector<double>& out, int maxLag) {
    return codectest::findDelay(in, out, maxLag, 3072);
}

// Blocks do not overlap, and only whole 2048-sample blocks inside [from, from + count) are used.
// With count below 2048, none qualify and every bin stays 0 instead of dividing by zero. Bin k
// sits at k * rate / 2048 Hz.
std::vector<double> powerSpectrum(const std::vector<double>& x, size_t from, size_t count) {
    const int N = 2048;
    std::vector<double> p(N / 2, 0.0);
    int blocks = 0;
    std::vector<std::complex<double>> a(N);
    std::vector<double> window(N);
    for (int n = 0; n < N; ++n) window[n] = 0.5 - 0.5 * std::cos(2 * M_PI * n / N);
    for (size_t b = from; b + N <= from + count; b += N, ++blocks) {
        for (int n = 0; n < N; ++n) a[n] = x[b + n] * window[n];
        codectest::fft(a);
        for (int k = 0; k < N / 2; ++k) p[k] += std::norm(a[k]);
    }
    for (double& v : p) v /= std::max(blocks, 1);
    return p;
}

double bandEnergyDb(const std::vector<double>& power, int rate, double f0, double f1) {
    const int N = 2 * (int)power.size();
    double total = 0;
    // Sums bins from ceil(f0*N/rate) up to, but not including, ceil(f1*N/rate), capped at N/2; at
    // 48000 Hz, 8000 to 14000 Hz gives bins 342 to 597.
    for (int k = (int)std::ceil(f0 * N / rate); k < (int)std::ceil(f1 * N / rate) && k < N / 2; ++k) total += power[k];
    // The tiny offset turns an empty or silent band into about -300 dB instead of minus infinity.
    return 10 * std::log10(total + 1e-30);
}

// ffprobe's profile of the first audio stream.
std::string probeProfile(const std::vector<uint8_t>& adts) {
    char path[] = "/tmp/heaacXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    FILE* f = fdopen(fd, "wb");
    std::fwrite(adts.data(), 1, adts.size(), f);
    std::fclose(f);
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

void expectSbrStream(const Encoded& e, int rate, const std::string& profile) {
    const std::string what = std::to_string(rate) + " " + std::to_string(e.config.bitRate);
    // ASSERT returns only from this helper; the caller's test carries on.
    ASSERT_EQ(e.failedFrames, 0) << what;
    const Decoded d = decode(e.stream);
    EXPECT_EQ(d.exitCode, 0) << what;
    EXPECT_EQ(d.errors, "") << what;
    EXPECT_EQ(d.rate, rate) << what;
    EXPECT_EQ(d.channels, 2) << what;
    // Each frame must decode to 2048 samples in each of the two channels, so no frame may go
    // missing at the start or the end.
    EXPECT_EQ(d.pcm.size(), e.frameLengths.size() * 2048 * 2) << what;
    EXPECT_EQ(probeProfile(e.stream), profile) << what;
}

}  // namespace aactest
