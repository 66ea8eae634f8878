// Oracles for the voice codecs: Python's audioop (G.711, IMA ADPCM) and
// Debian's ffmpeg (IMA WAV, G.726), run on files in a private temp folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voicetest {

using bytes = std::vector<uint8_t>;

// A folder of its own, removed with the object.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

void write_file(const std::string& path, const bytes& data);
bytes read_file(const std::string& path);
// Runs a command line; returns its exit status (stdout and stderr to `log`).
int run(const std::string& cmd, const std::string& log);

// Runs `script` with /usr/bin/python3 on `input` (sys.argv[1]); the script writes
// its answer to sys.argv[2]. An interpreter without audioop fails the test.
bytes python(const std::string& script, const bytes& input);

bytes le16(const std::vector<int16_t>& s);
// audioop's decode of concatenated voice frames of type 1, 2 (G.711 A, u), 3 or
// 67 (ADPCM, the state carried from frame to frame in type 67).
std::vector<int16_t> audioop_decode_frames(int voice_type, const bytes& frames);
std::vector<int16_t> from_le16(const bytes& b);
// Signal to noise ratio of `test` against `ref`, in dB.
double snr_db(const std::vector<int16_t>& ref, const std::vector<int16_t>& test);
// Speech-like test signal: two tones, a sweep and noise, at most `peak`.
std::vector<int16_t> test_signal(size_t n, int peak, uint32_t seed);

}  // namespace voicetest
