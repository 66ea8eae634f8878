// A test source standing in for the capture pipeline: H.264 (libx264, no
// B-frames, parameter sets before every key frame) and ADTS AAC made at test
// time with Debian's ffmpeg, cut into the frame types the encoders deliver
// (2: parameter sets, 1: key frame with its parameter sets, 0: other frames),
// and pushed into the muxer manager at the media's own pace from one thread,
// as the main thread's stream loop does.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace deltest {

struct frame {
    int type = 0;
    std::vector<uint8_t> bytes;
};

struct media {
    int width = 0, height = 0, fps = 0;
    std::vector<frame> video;              // in push order (a key frame is a type-2 then a type-1 frame)
    std::vector<std::vector<uint8_t>> aac; // ADTS frames, 48 kHz stereo, 1024 samples each
};

// Made once per process and shape.
const media& h264_aac(int width, int height, int fps, int gop, int seconds);

// Splits one Annex B access unit into what the encoder would hand on.
std::vector<frame> cut_access_unit(const uint8_t* data, size_t size);

class feeder {
public:
    feeder(const media& m, int stream, bool audio) : media_(m), stream_(stream), audio_(audio) {}
    ~feeder() { stop(); }
    // Audio frames reach the muxers this long after their time stamp, as they
    // would behind a slower encoder, the audio capture having started that
    // much before the first picture (set before start()).
    void set_audio_delay_us(int64_t us) { audio_delay_us_ = us; }
    // Loops over the media until stop().
    void start();
    void stop();
    uint64_t video_frames() const { return video_count_.load(); }

private:
    void run();
    const media& media_;
    int stream_;
    bool audio_;
    int64_t audio_delay_us_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> video_count_{0};
    std::thread thread_;
};

// A fresh board root and factory settings with every network output of every
// stream off; stream 0 (group 0) set up as H.264 width x height at fps with
// AAC-LC 48 kHz stereo audio, nothing enabled yet.
void reset_settings(int width, int height, int fps);

// Runs a shell command with a time limit; returns the exit status, the output in *out.
int run_command(const std::string& command, std::string* out = nullptr);
std::string temp_dir();

}  // namespace deltest
