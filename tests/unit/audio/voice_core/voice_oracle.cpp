/*
 * Lets the voice codec tests check the core against Python's audioop. A temp_dir gives each call
 * its own folder under TARKA_BOARD_ROOT, removed when the object goes. python writes the script
 * and input there, runs python3 through run, and reads back out.bin. audioop_decode_frames builds
 * on python. le16, from_le16, snr_db and test_signal prepare inputs and score outputs.
 */
#include "voice_oracle.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace voicetest {

// Under the board root the test runner gives each test, never elsewhere.
temp_dir::temp_dir() {
    // With the variable unset the test is marked failed, but the folder still goes under the
    // current directory so the rest of the test can run.
    const char* root = getenv("TARKA_BOARD_ROOT");
    EXPECT_NE(root, nullptr) << "TARKA_BOARD_ROOT is not set";
    std::error_code ec;
    std::filesystem::create_directories(root ? root : ".", ec);
    std::string tmpl = std::string(root ? root : ".") + "/voicetestXXXXXX";
    // mkdtemp replaces the XXXXXX inside tmpl's own buffer and creates the folder. If it fails,
    // dir_ stays empty and the destructor removes nothing.
    const char* d = mkdtemp(&tmpl[0]);
    EXPECT_NE(d, nullptr) << tmpl;
    if (d) dir_ = d;
}

temp_dir::~temp_dir() {
    // Removal goes through the shell with the path in single quotes, and its output is discarded.
    if (!dir_.empty()) run("rm -rf '" + dir_ + "'", "/dev/null");
}

void write_file(const std::string& path, const bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int run(const std::string& cmd, const std::string& log) {
    // Both stdout and stderr go into log. system gives -1 when no shell could be started;
    // otherwise WEXITSTATUS extracts the command's exit code.
    int r = system((cmd + " >'" + log + "' 2>&1").c_str());
    return r == -1 ? -1 : WEXITSTATUS(r);
}

bytes python(const std::string& script, const bytes& input) {
    temp_dir d;
    write_file(d.path("oracle.py"), bytes(script.begin(), script.end()));
    write_file(d.path("in.bin"), input);
    int r = run("/usr/bin/python3 -W ignore " + d.path("oracle.py") + " " + d.path("in.bin") + " " +
                    d.path("out.bin"),
                d.path("log"));
    bytes log = read_file(d.path("log"));
    // A failing script marks the test failed with its log as the message. Whatever out.bin holds
    // is still returned, and it is empty if the file was never written.
    EXPECT_EQ(r, 0) << std::string(log.begin(), log.end());
    return read_file(d.path("out.bin"));
}

std::vector<int16_t> audioop_decode_frames(int voice_type, const bytes& frames) {
    // The first input byte names the type; each frame's length word is in byte 2.
    static const char* const kDecode = R"(
import sys, struct, audioop
d = open(sys.argv[1], 'rb').read()
t, d = d[0], d[1:]
out, state, i = b'', None, 0
while i < len(d):
    n = (d[i + 2] + 2) * 2
    f, i = d[i + 4:i + n], i + n
    if t == 1: out += audioop.alaw2lin(f, 2)
    elif t == 2: out += audioop.ulaw2lin(f, 2)
    elif t == 67:
        pcm, state = audioop.adpcm2lin(f, 2, state)
        out += pcm
    elif t == 3:
        pred, index = struct.unpack('<hH', f[:4])
        out += audioop.adpcm2lin(f[4:], 2, (pred, index))[0]
open(sys.argv[2], 'wb').write(out)
)";
    // Each frame is (word + 2) x 2 bytes, with the word at byte 2. For example, a word of 80 gives
    // 164 bytes: 4 of header and 160 handed to audioop.
    bytes in(frames);
    // The type byte goes first because the script takes d[0] as the type before walking the
    // frames.
    in.insert(in.begin(), static_cast<uint8_t>(voice_type));
    return from_le16(python(kDecode, in));
}

bytes le16(const std::vector<int16_t>& s) {
    bytes b(2 * s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The low byte comes first. The cast to uint16_t before the shift keeps a negative sample
        // from sign-extending, so -2 becomes FE FF.
        b[2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(s[i]) >> 8) & 0xFF);
    }
    return b;
}

std::vector<int16_t> from_le16(const bytes& b) {
    std::vector<int16_t> s(b.size() / 2);
    // Halving the size drops an odd trailing byte. The int16_t cast restores the sign, so FE FF
    // gives -2.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return s;
}

double snr_db(const std::vector<int16_t>& ref, const std::vector<int16_t>& test) {
    double sig = 0, err = 0;
    // Only the overlap of the two signals is compared, so a shorter test loses no score for
    // missing samples.
    for (size_t i = 0; i < ref.size() && i < test.size(); ++i) {
        sig += double(ref[i]) * ref[i];
        double e = double(ref[i]) - test[i];
        err += e * e;
    }
    // Identical signals would divide by zero, so they get a fixed 200 dB.
    if (err == 0) return 200.0;
    return 10 * std::log10(sig / err);
}

std::vector<int16_t> test_signal(size_t n, int peak, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        // Time in seconds at 8000 samples a second.
        double t = double(i) / 8000;
        // Tones at 440 and 1230 Hz, a sweep whose frequency term climbs from 200 to 1700 Hz in
        // each second, and Gaussian noise of deviation 0.05.
        double v = 0.45 * std::sin(2 * M_PI * 440 * t) + 0.25 * std::sin(2 * M_PI * 1230 * t) +
                   0.2 * std::sin(2 * M_PI * (200 + 1500 * std::fmod(t, 1.0)) * t) + noise(rng);
        // Bursts and pauses, so the adaptive coders see attacks and silence.
        double env = std::fmod(t, 0.5) < 0.35 ? 1.0 : 0.02;
        // In each half second the first 0.35 s is at full level and the rest at 0.02. The sum is
        // clipped to [-1, 1] before scaling, so no sample exceeds peak in magnitude.
        s[i] = static_cast<int16_t>(std::lround(std::max(-1.0, std::min(1.0, v * env)) * peak));
    }
    return s;
}

}  // namespace voicetest
