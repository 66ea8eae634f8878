/*
 * Builds and caches media for the alternative TS muxer and runs it through that muxer. make_media
 * renders H.264 or H.265 video with ffmpeg, cuts it into frames, and adds AAC from ffmpeg or MP3
 * from the mp3enc library. Each set is kept per codec, audio kind and length under a mutex, so it
 * is made once per process. params_for turns a set into muxer parameters, and mux_all opens an
 * alt_ts_muxer with them, writes the frames interleaved by timestamp and collects every output
 * chunk. ffmpeg_errors and write_file are helpers around this.
 */
#include "tsmux_media.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include <codec/mp3enc.h>

#include "mux_support.h"
#include "tsmux/alt_ts_muxer.h"

namespace tsmuxtest {

namespace {

// Access units of an Annex B stream cut into frame type 1 (key, parameter sets
// included) or 0; the parameter sets of the first key frame separately.
void cut_video(av_media& m, const muxtest::elementary& v) {
    for (AVPacket* p : v.packets) {
        const uint8_t* d = p->data;
        const size_t n = static_cast<size_t>(p->size);
        bool key = false;
        size_t ps_end = 0;
        // Finds each 00 00 01 start code. The unit type is bits 1 to 6 of the next byte for H.265,
        // or its low 5 bits for H.264, and i then jumps past the code.
        for (size_t i = 0; i + 3 < n; ++i) {
            if (!(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)) continue;
            const int type = m.hevc ? (d[i + 3] >> 1) & 0x3f : d[i + 3] & 0x1f;
            const bool ps = m.hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
            const bool idr = m.hevc ? (type >= 16 && type <= 21) : type == 5;
            if (idr) key = true;
            // ps_end becomes the offset of the first unit after offset 0 that is not a parameter
            // set, moved back one byte for a four-byte code; 0 means none found yet. For example,
            // an IDR whose code starts at 20 is matched at 21 and gives ps_end 20.
            if (!ps && ps_end == 0 && i > 0) ps_end = d[i - 1] == 0 ? i - 1 : i;
            i += 2;
        }
        // Only the first key frame's prefix is kept as the parameter sets; every frame keeps all
        // of its bytes.
        if (key && m.parameter_sets.empty()) m.parameter_sets.assign(d, d + ps_end);
        deltest::frame f;
        f.type = key ? frame_key : frame_p;
        f.bytes.assign(d, d + n);
        m.video.push_back(std::move(f));
    }
}

void encode_mp3(const std::string& path, int seconds) {
    Mp3EncConfig cfg;
    Mp3EncDefaultConfig(&cfg);
    cfg.sampleRate = 48000;
    cfg.numChannels = 2;
    cfg.bitRate = 128000;
    Mp3EncHandle h = nullptr;
    if (Mp3EncOpen(&h, &cfg) != 0) throw std::runtime_error("mp3 encoder");
    std::vector<uint8_t> stream;
    std::unique_ptr<int16_t[]> area(new int16_t[kMp3EncPcmAreaSamples]);
    uint8_t out[kMp3EncMinOutputBytes];
    int64_t t = 0;
    // Writes a ±8000 square wave that flips every 55 samples, the same on both channels, with the
    // right channel stored after the left's frame of samples. It encodes seconds * 48000 / frame
    // size frames, plus 4 more.
    for (int f = 0; f < seconds * 48000 / kMp3EncFrameSamples + 4; ++f) {
        for (int i = 0; i < kMp3EncFrameSamples; ++i, ++t) {
            int16_t s = static_cast<int16_t>(8000 * ((t / 55) % 2 ? 1 : -1));
            area[i] = s;
            area[kMp3EncFrameSamples + i] = s;
        }
        uint16_t len = 0;
        Mp3EncEncodeFrame(h, area.get(), out, &len);
        stream.insert(stream.end(), out, out + len);
    }
    Mp3EncClose(h);
    write_file(path, stream);
}

}  // namespace

std::string ffmpeg_errors(const std::string& args) {
    std::string out;
    int rc = deltest::run_command("ffmpeg -nostdin -v error " + args, &out);
    // Output is cut at 400 characters, and a non-zero exit appends its code, so an empty string
    // means ffmpeg exited 0 and printed nothing.
    if (out.size() > 400) out = out.substr(0, 400) + "...";
    if (rc != 0) out += "\n(exit " + std::to_string(rc) + ")";
    return out;
}

std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    // A name without a slash goes into the work directory; a name with a slash is used as given.
    std::string path = name.find('/') == std::string::npos ? muxtest::work_dir() + "/" + name : name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

const av_media& make_media(bool hevc, audio_kind audio, int seconds) {
    static std::mutex mutex;
    // Map nodes never move, so the reference returned for a key stays valid for later callers. The
    // lock is held while ffmpeg runs, so a second caller waits for the first.
    static std::map<std::tuple<bool, audio_kind, int>, av_media> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto key = std::make_tuple(hevc, audio, seconds);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    av_media m;
    m.hevc = hevc;
    m.audio = audio;
    const std::string base = muxtest::work_dir() + "/tsmux_" + (hevc ? "h265_" : "h264_") + std::to_string(seconds);
    const std::string video = base + (hevc ? ".h265" : ".h264");
    // 25 fps with a key frame every 25 frames and no B-frames. For H.265, repeat-headers puts
    // parameter sets in front of each key frame.
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t " +
                      std::to_string(seconds) + " -pix_fmt yuv420p -g 25 -bf 0 " +
                      (hevc ? "-c:v libx265 -preset ultrafast -x265-params keyint=25:min-keyint=25:scenecut=0:"
                              "open-gop=0:bframes=0:repeat-headers=1:log-level=error "
                            : "-c:v libx264 -preset ultrafast -tune zerolatency -sc_threshold 0 ") +
                      video;
    if (deltest::run_command(cmd) != 0) throw std::runtime_error("video fixture failed: " + cmd);
    cut_video(m, muxtest::read_elementary(video, 100000));
    if (audio == audio_kind::aac) {
        const std::string path = base + ".aac";
        // Audio is made one second longer than the video; mux_all skips whatever lies past the
        // last video frame.
        cmd = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t " +
              std::to_string(seconds + 1) + " -c:a aac -b:a 128k -f adts " + path;
        if (deltest::run_command(cmd) != 0) throw std::runtime_error("aac fixture failed");
        for (AVPacket* p : muxtest::read_elementary(path, 100000).packets)
            m.audio_frames.emplace_back(p->data, p->data + p->size);
        m.audio_frame_samples = 1024;
    } else if (audio == audio_kind::mp3) {
        const std::string path = base + ".mp3";
        encode_mp3(path, seconds + 1);
        for (AVPacket* p : muxtest::read_elementary(path, 100000).packets)
            m.audio_frames.emplace_back(p->data, p->data + p->size);
        m.audio_frame_samples = 1152;
    }
    return made.emplace(key, std::move(m)).first->second;
}

muxer_params params_for(const av_media& m) {
    muxer_params p;
    p.enable = 1;
    p.id = 0;
    p.type = muxer_type_ts;
    p.video_codec = m.hevc ? video_h265 : video_h264;
    // The audio codec falls back to AAC-LC when the audio kind is none, with audio_enable left at
    // 0.
    p.audio_codec = m.audio == audio_kind::mp3 ? audio_mp3 : audio_aac_lc;
    p.width = 320;
    p.height = 240;
    p.frame_rate = m.fps;
    p.bitrate = 1000000;
    p.audio_enable = m.audio != audio_kind::none;
    p.audio_sample_rate = 48000;
    p.audio_channels = 2;
    p.audio_bitrate = 128000;
    p.video_extradata = m.parameter_sets;
    if (m.audio == audio_kind::aac) p.audio_extradata = {0x11, 0x90};
    return p;
}

mux_result mux_all(const av_media& m, const muxer_params& params, bool with_audio) {
    mux_result r;
    tsmux::alt_ts_muxer mux;
    // The sink keeps each chunk as written and also the bytes joined into one buffer; it ignores
    // the first argument.
    mux.set_sink([&r](int, const uint8_t* d, uint32_t n) {
        r.chunks.emplace_back(d, d + n);
        r.bytes.insert(r.bytes.end(), d, d + n);
    });
    if (mux.open(params) != 0) throw std::runtime_error("open failed");
    const size_t audio_count = with_audio ? m.audio_frames.size() : 0;
    size_t i = 0, j = 0;
    while (i < m.video.size() || j < audio_count) {
        // Video goes first unless its timestamp is after the next audio one, so equal timestamps
        // favour video. Audio later than the last video frame is skipped in one step.
        const bool video_next = j >= audio_count || (i < m.video.size() && video_pts(m, i) <= audio_pts(m, j));
        if (video_next) {
            const auto& f = m.video[i];
            mux.write_video(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), f.type, video_pts(m, i));
            ++i;
            r.video_written++;
        } else {
            if (audio_pts(m, j) > video_pts(m, m.video.size() - 1)) {
                j = audio_count;  // audio beyond the video's end
                continue;
            }
            const auto& a = m.audio_frames[j];
            mux.write_audio(a.data(), static_cast<uint32_t>(a.size()), audio_pts(m, j));
            ++j;
            r.audio_written++;
        }
    }
    mux.flush();
    return r;
}

}  // namespace tsmuxtest
