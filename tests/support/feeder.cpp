/*
 * Builds the media that the delivery tests push, and pushes it. h264_aac generates H.264 and ADTS
 * AAC files with ffmpeg once per shape. cut_access_unit splits each video packet into frames typed
 * as the encoders hand them on. feeder::run replays those frames into the muxer manager from its
 * own thread, paced against a steady clock. reset_settings puts the shared settings into a known
 * state with all outputs off, before a test enables what it needs.
 */
#include "feeder.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "delivery/muxer_manager.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "mux_support.h"

namespace deltest {

std::string temp_dir() { return muxtest::work_dir(); }

int run_command(const std::string& command, std::string* out) {
    // timeout signals the command after 60 s and kills it 2 s later, so a hung command ends with a
    // nonzero status instead of blocking the test; standard error is folded into the output.
    std::string cmd = "timeout -k 2 60 " + command + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    std::string text;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int st = pclose(p);
    if (out) *out = text;
    // A command ended by a signal reports -1, as does a failed popen.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<frame> cut_access_unit(const uint8_t* d, size_t n) {
    // NAL starts (position of the start code) and types.
    std::vector<std::pair<size_t, int>> nals;
    // i + 3 < n keeps the type byte after the start code in range, so a start code within the last
    // three bytes is not seen.
    for (size_t i = 0; i + 3 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            // A zero before 00 00 01 makes this a 4-byte start code, and the NAL start is taken
            // from that zero.
            size_t start = i > 0 && d[i - 1] == 0 ? i - 1 : i;
            // The low five bits hold the H.264 NAL type: 5 is an IDR slice, 7 an SPS and 8 a PPS.
            nals.emplace_back(start, d[i + 3] & 0x1F);
            i += 2;
        }
    }
    bool key = false;
    size_t param_end = 0;
    for (size_t k = 0; k < nals.size(); ++k) {
        if (nals[k].second == 5) key = true;
        // param_end is the start of the NAL that follows the last SPS or PPS, or the end of the
        // unit; for example, SPS at 0, PPS at 20 and IDR at 28 give param_end = 28.
        if (nals[k].second == 7 || nals[k].second == 8)
            param_end = k + 1 < nals.size() ? nals[k + 1].first : n;
    }
    std::vector<frame> out;
    // Only a key unit that carries parameter sets yields a type-2 frame; the type-1 frame after it
    // still holds the whole unit, parameter sets included.
    if (key && param_end > 0) {
        frame ps;
        ps.type = 2;
        ps.bytes.assign(d, d + param_end);
        out.push_back(ps);
    }
    frame f;
    f.type = key ? 1 : 0;
    f.bytes.assign(d, d + n);
    out.push_back(f);
    return out;
}

const media& h264_aac(int width, int height, int fps, int gop, int seconds) {
    static std::mutex mutex;
    // The cache is keyed on all five arguments; std::map never moves its elements, so each
    // returned reference stays valid for the whole process.
    static std::map<std::tuple<int, int, int, int, int>, media> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto key = std::make_tuple(width, height, fps, gop, seconds);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    const std::string base = temp_dir() + "/feed_" + std::to_string(width) + "x" + std::to_string(height) + "_" +
                             std::to_string(fps) + "_" + std::to_string(gop) + "_" + std::to_string(seconds);
    char cmd[1024];
    snprintf(cmd, sizeof cmd,
             "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=%dx%d:rate=%d -t %d -c:v libx264 -preset "
             "ultrafast -tune zerolatency -bf 0 -g %d -keyint_min %d -sc_threshold 0 -pix_fmt yuv420p -b:v 4M %s.h264",
             width, height, fps, seconds, gop, gop, base.c_str());
    if (run_command(cmd) != 0) throw std::runtime_error("ffmpeg h264 fixture failed");
    snprintf(cmd, sizeof cmd,
             "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t %d -c:a aac "
             "-b:a 128k -f adts %s.aac",
             seconds, base.c_str());
    if (run_command(cmd) != 0) throw std::runtime_error("ffmpeg aac fixture failed");
    media m;
    m.width = width;
    m.height = height;
    m.fps = fps;
    // At most 100000 packets are read from each file.
    muxtest::elementary v = muxtest::read_elementary(base + ".h264", 100000);
    for (AVPacket* p : v.packets)
        for (frame& f : cut_access_unit(p->data, static_cast<size_t>(p->size))) m.video.push_back(std::move(f));
    muxtest::elementary a = muxtest::read_elementary(base + ".aac", 100000);
    for (AVPacket* p : a.packets) m.aac.emplace_back(p->data, p->data + p->size);
    return made.emplace(key, std::move(m)).first->second;
}

void reset_settings(int width, int height, int fps) {
    // The board root is set on the first call only; later resets reuse the same folder.
    static bool rooted = false;
    if (!rooted) {
        vboard::set_root(temp_dir() + "/board");
        rooted = true;
    }
    // The lock is held across the whole rewrite, so no other holder of it sees partly reset
    // settings.
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    config_set_defaults();
    for (auto& g : g_settings.groups) {
        for (auto& st : g.streams) {
            st.http_ts_enable = st.http_hls_enable = st.http_flv_enable = 0;
            st.rtsp_enable = st.rtmp_enable = st.rtmp_publish_enable = 0;
            st.multicast_enable = st.srt_enable = st.srt_publish_enable = 0;
        }
    }
    g_settings.rtsp_port = 8554;
    g_settings.ts_over_rtsp = 0;
    g_settings.rtp_multicast = 0;
    g_settings.audio_only = g_settings.video_only = 0;
    g_settings.httpts_password_enable = 0;
    g_settings.rtsp_udp_sock_buf_size = 4 << 20;
    group_settings& g = g_settings.groups[0];
    g.ai_samplerate = 48000;
    g.aenc_samplerate = 48000;
    g.aenc_codec = 0;
    g.aenc_bitrate = 128000;
    g.rtsp_g711 = 0;
    stream_settings& st = g.streams[0];
    // The same codec value that feeder::run passes with every video frame.
    st.venc_codec = 96;
    st.venc_width = static_cast<uint32_t>(width);
    st.venc_height = static_cast<uint32_t>(height);
    st.venc_framerate = static_cast<uint32_t>(fps);
    st.venc_bitrate = 4000;
    st.venc_ts_muxrate = 0;
    st.rtsp_uri = "/0";
}

void feeder::start() {
    running_ = true;
    // running_ is set before the thread starts, so the loop's first test already sees it as true.
    thread_ = std::thread([this] { run(); });
}

void feeder::stop() {
    running_ = false;
    // The join check makes a second stop, and the destructor's stop after an explicit one, do
    // nothing.
    if (thread_.joinable()) thread_.join();
}

void feeder::run() {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    const int64_t base_us = 1000000;  // the encoders' clock does not start at 0
    size_t vi = 0, ai = 0;
    uint64_t vframes = 0, aframes = 0;
    // Four streams per group: stream 5, for example, writes its audio to group 1.
    const int group = stream_ / 4;
    while (running_) {
        // At 25 fps, video frame 3 is due at 3 * 1000000 / 25 = 120000 us.
        const int64_t v_us = int64_t(vframes) * 1000000 / media_.fps;
        // Each AAC frame is 1024 samples at 48 kHz: audio frame 10 is due at 10 * 1024 * 1000000 /
        // 48000 = 213333 us.
        const int64_t a_us = int64_t(aframes) * 1024 * 1000000 / 48000;
        // Audio goes first only while it is strictly behind video, so at equal times video is
        // pushed first; with audio off or no AAC frames, only video is paced.
        const bool do_audio = audio_ && !media_.aac.empty() && a_us < v_us;
        const int64_t due = do_audio ? a_us : v_us;
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(due));
        if (do_audio) {
            const auto& f = media_.aac[ai];
            // Written at its due time a_us but stamped audio_delay_us_ earlier, so the muxers see
            // audio arriving late by that amount.
            mux_write_aac(group, f.data(), static_cast<uint32_t>(f.size()), base_us + a_us - audio_delay_us_);
            // The indexes wrap around the media, while timestamps come from the frame counters and
            // keep rising.
            ai = (ai + 1) % media_.aac.size();
            ++aframes;
            continue;
        }
        // A key frame arrives as its parameter sets and then the frame, same time.
        for (;;) {
            const frame& f = media_.video[vi];
            vi = (vi + 1) % media_.video.size();
            mux_write_video(stream_, 96, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), f.type, base_us + v_us);
            // A type-2 frame is followed at once by its key frame at the same timestamp, and the
            // pair counts as one video frame.
            if (f.type != 2) break;
        }
        ++vframes;
        // Published for video_frames() on other threads.
        video_count_ = vframes;
    }
}

}  // namespace deltest
