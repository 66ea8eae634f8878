/*
 * Builds the benchmark media once. It encodes H.264 and ADTS AAC files with the ffmpeg command
 * line under a work directory, reads them back as packets, and turns each packet into a frame with
 * a computed timestamp and, for video, a key or P type. Frames of both streams are merged into one
 * list in timestamp order, and the muxer parameters are set to match the encode. Two clocks read
 * the CPU time of the calling thread and of the whole process.
 */
#include "tsmux_bench_media.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "config/settings.h"
#include "mux_support.h"
#include "vboard/board.h"

namespace tsbench {

namespace {

// Looks for a 00 00 01 start code whose next byte has NAL type 5, an H.264 IDR slice. A 4-byte
// start code also matches through its last three bytes. The i + 3 < n bound keeps d[i + 3] inside
// the buffer, so inputs under 4 bytes give false.
bool has_idr(const uint8_t* d, size_t n) {
    for (size_t i = 0; i + 3 < n; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1f) == 5) return true;
    return false;
}

}  // namespace

media make_media(int seconds, int bit_rate) {
    media m;
    const std::string dir = muxtest::work_dir();
    // Both muxers read the device settings; whatever the outputs write stays
    // under a board root of our own.
    vboard::set_root(dir + "/board");
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        config_set_defaults();
    }
    const std::string video = dir + "/bench.h264", audio = dir + "/bench.aac";
    const std::string rate = std::to_string(bit_rate);
    // -g 50 at 25 fps puts a key frame every 2 s, and -sc_threshold 0 stops extra scene-cut key
    // frames. -bf 0 rules out B-frames, so decode order equals display order and the linear pts
    // below hold.
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t " +
                      std::to_string(seconds) + " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 50 -bf 0 " +
                      "-sc_threshold 0 -b:v " + rate + " -maxrate " + rate + " -bufsize " + rate + " " + video;
    // A failed encode throws, with the command as the message.
    if (muxtest::run(cmd) != 0) throw std::runtime_error(cmd);
    cmd = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t " +
          std::to_string(seconds) + " -c:a aac -b:a 128k -f adts " + audio;
    if (muxtest::run(cmd) != 0) throw std::runtime_error(cmd);

    muxtest::elementary v = muxtest::read_elementary(video, 1000000);
    muxtest::elementary a = muxtest::read_elementary(audio, 1000000);
    for (size_t i = 0; i < v.packets.size(); ++i) {
        frame f;
        f.bytes.assign(v.packets[i]->data, v.packets[i]->data + v.packets[i]->size);
        f.type = has_idr(f.bytes.data(), f.bytes.size()) ? frame_key : frame_p;
        // 40000 µs per frame at 25 fps, starting at 10 s: frame 3 gets 10120000.
        f.pts = 10000000 + int64_t(i) * 40000;
        m.frames.push_back(std::move(f));
    }
    for (size_t j = 0; j < a.packets.size(); ++j) {
        frame f;
        f.video = false;
        f.bytes.assign(a.packets[j]->data, a.packets[j]->data + a.packets[j]->size);
        // Each AAC frame holds 1024 samples at 48 kHz. Multiplying before dividing keeps rounding
        // from accumulating: j = 3 gives 10000000 + 3072000000 / 48000 = 10064000.
        f.pts = 10000000 + int64_t(j) * 1024 * 1000000 / 48000;
        m.frames.push_back(std::move(f));
    }
    // Video frames were pushed first, so stable_sort keeps video ahead of audio at equal pts. Both
    // streams start at 10 s.
    std::stable_sort(m.frames.begin(), m.frames.end(), [](const frame& x, const frame& y) { return x.pts < y.pts; });
    // Taken from the video frames actually read, not from the seconds argument.
    m.seconds = double(v.packets.size()) / 25;

    muxer_params& p = m.params;
    p.enable = 1;
    p.type = muxer_type_ts;
    p.video_codec = video_h264;
    p.audio_codec = audio_aac_lc;
    p.width = 1280;
    p.height = 720;
    p.frame_rate = 25;
    p.bitrate = bit_rate;
    p.audio_enable = 1;
    p.audio_sample_rate = 48000;
    p.audio_channels = 2;
    p.audio_bitrate = 128000;
    p.video_extradata = muxtest::parameter_sets(v, false);
    p.audio_extradata = {0x11, 0x90};
    return m;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// User plus system time of all threads. Seconds and microseconds are summed apart, so 0.9 s worth
// of µs plus 0.3 s worth carries into 1.2.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace tsbench
