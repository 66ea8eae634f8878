// Muxer slots with the real FFmpeg muxer and the packaging buffers behind
// them, driven with synthetic timestamps: FLV pieces, HLS segments, the
// AudioSpecificConfig worked values, TS options per stream, timestamps of
// frames older than the first one, and the TS-over-RTP clock.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "delivery/muxer_manager.h"
#include "delivery/packaging.h"
#include "feeder.h"
#include "config/settings.h"
#include "mux_support.h"
#include "ts_support.h"
#include "capture/frame_dispatch.h"
#include "vboard/board.h"

namespace {

// One piece handed to the FLV recorder, with its bytes copied out of the callback: type 3 is the
// header piece; after that, a video tag is 1 when its frame-type nibble is 1 and 0 otherwise, and
// any other tag is 2, as the checks below expect.
struct piece {
    int type;
    std::vector<uint8_t> bytes;
};

// Each test starts from reset settings, with the per-stream FLV splitters and HLS segment buffers
// emptied, and records FLV pieces and HLS segments through delivery_recorder. TearDown puts
// default recorders back so no later caller reaches lambdas that captured this fixture.
class SlotPackaging : public ::testing::Test {
protected:
    void SetUp() override {
        deltest::reset_settings(320, 240, 30);
        media_ = &deltest::h264_aac(320, 240, 30, 10, 2);
        // The splitters and segment buffers are reached through static calls and instance(n), so
        // state left by an earlier test would otherwise leak into this one.
        flv_tag_splitter::reset_all();
        hls_segment_buffer::clear_all();
        delivery_recorder().flv = [this](int, const uint8_t* d, uint32_t n, int t) {
            pieces_.push_back({t, std::vector<uint8_t>(d, d + n)});
        };
        delivery_recorder().hls = [this](int, const dizu::shared_buffer& s) { segments_.push_back(s); };
    }
    void TearDown() override { delivery_recorder() = delivery_recorders(); }

    // A muxer_params whose video and audio (320x240 at 30 fps, 48 kHz stereo) match the synthetic
    // media from SetUp; ts_chunk_size of 7 * 188 = 1316 bytes is seven whole TS packets.
    muxer_params params(int type, int stream = 0) {
        muxer_params p;
        p.enable = 1;
        p.id = stream;
        p.type = type;
        p.video_codec = 96;
        p.audio_codec = 0;
        p.width = 320;
        p.height = 240;
        p.frame_rate = 30;
        p.bitrate = 1000000;
        p.audio_enable = 1;
        p.audio_sample_rate = 48000;
        p.audio_channels = 2;
        p.audio_bitrate = 128000;
        p.ts_chunk_size = 7 * 188;
        return p;
    }
    // Frames (and audio when asked) of `seconds` of media with synthetic timestamps.
    void feed(muxer_slot& slot, double seconds, bool audio) {
        // Interleaves by time: audio goes first while the next AAC frame's time is before the next
        // picture's. Worked: at vt 0 the picture goes first (0 < 0 fails); at vt 33333 audio
        // frames at 0 and 21333 go, then the picture; the frame at 42666 waits for vt 66666.
        size_t v = 0, a = 0;
        int64_t vframes = 0, aframes = 0;
        const int64_t base = 5000000;
        for (;;) {
            int64_t vt = vframes * 1000000 / 30, at = aframes * 1024 * 1000000 / 48000;
            // Pictures up to and including `seconds` are written, so 2.0 s gives vframes 0..60,
            // which is 61 pictures.
            if (vt > seconds * 1e6) break;
            if (audio && at < vt) {
                const auto& f = media_->aac[a++ % media_->aac.size()];
                slot.write_audio(f.data(), static_cast<uint32_t>(f.size()), base + at);
                ++aframes;
                continue;
            }
            // Frames of type 2 (parameter sets) take the time of the picture that follows them and
            // are not counted as pictures. The media list repeats by modulo, so feeds longer than
            // the media still work.
            for (;;) {
                const deltest::frame& f = media_->video[v++ % media_->video.size()];
                slot.write_video(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), f.type, base + vt);
                if (f.type != 2) break;
            }
            ++vframes;
        }
    }
    const deltest::media* media_ = nullptr;
    std::vector<piece> pieces_;
    std::vector<dizu::shared_buffer> segments_;
};

// A 24-bit big-endian read, the width of an FLV tag's data size and of the low part of its
// timestamp.
uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// Each row pins the two bytes written for one kind, rate and channel count; a failure prints the
// kind and rate of its row.
TEST(AudioSpecificConfig, WorkedValues) {
    const struct {
        int kind, rate, channels;
        uint8_t b0, b1;
    } cases[] = {{1, 44100, 2, 0x13, 0x90}, {0, 48000, 2, 0x11, 0x90}, {2, 48000, 2, 0x13, 0x08},
                 {0, 96000, 2, 0x10, 0x10}, {7, 8000, 1, 0x15, 0x88}};
    for (const auto& c : cases) {
        uint8_t out[2];
        aac_audio_specific_config(c.kind, c.rate, c.channels, out);
        EXPECT_EQ(out[0], c.b0) << c.kind << " " << c.rate;
        EXPECT_EQ(out[1], c.b1) << c.kind << " " << c.rate;
    }
}

TEST_F(SlotPackaging, FlvPiecesAreAHeaderThenWholeTagsWhateverTheSplit) {
    muxer_slot slot;
    slot.set_params(params(muxer_type_flv));
    // Key frames before the first parameter sets are refused.
    const deltest::frame* key = nullptr;
    for (const auto& f : media_->video)
        if (f.type == 1) key = &f;
    // A key frame that comes before any parameter set is refused with -1 and creates no muxer.
    EXPECT_EQ(slot.write_video(key->bytes.data(), static_cast<uint32_t>(key->bytes.size()), 1, 1000), -1);
    EXPECT_FALSE(slot.has_muxer());
    feed(slot, 2.0, true);
    slot.close();  // the trailer passes through the splitter too
    ASSERT_GT(pieces_.size(), 100u);
    EXPECT_EQ(pieces_[0].type, 3);
    std::vector<uint8_t> flv;
    for (const piece& p : pieces_) flv.insert(flv.end(), p.bytes.begin(), p.bytes.end());
    // The header piece: file header, then three whole tags (script, AVC and AAC sequence headers).
    const std::vector<uint8_t>& h = pieces_[0].bytes;
    ASSERT_GE(h.size(), 13u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 3), "FLV");
    // Tags start at 13, the 9-byte FLV file header plus the first 4-byte previous-tag-size. Each
    // tag takes 11 header bytes, its data size and a 4-byte previous-tag-size, hence the + 15.
    size_t at = 13;
    std::vector<int> header_tags;
    while (at + 11 <= h.size()) {
        header_tags.push_back(h[at]);
        at += be24(&h[at + 1]) + 15;
    }
    // Landing exactly on the end shows that the header piece holds whole tags and nothing else.
    EXPECT_EQ(at, h.size());
    EXPECT_EQ(header_tags, (std::vector<int>{18, 9, 8}));
    int keys = 0;
    for (size_t i = 1; i < pieces_.size(); ++i) {
        const piece& p = pieces_[i];
        ASSERT_GE(p.bytes.size(), 15u);
        EXPECT_EQ(be24(&p.bytes[1]) + 15, p.bytes.size()) << i;
        // The frame-type nibble is the high four bits of the first body byte, at offset 11 after
        // the 11-byte tag header.
        const int expect = p.bytes[0] == 9 ? ((p.bytes[11] >> 4) == 1 ? 1 : 0) : 2;
        EXPECT_EQ(p.type, expect) << i;
        keys += p.type == 1;
    }
    EXPECT_GE(keys, 6);  // a key frame every 10 frames for 2 s
    muxtest::write_file(deltest::temp_dir() + "/pieces.flv", flv);
    std::string out;
    deltest::run_command("ffmpeg -nostdin -hide_banner -i " + deltest::temp_dir() + "/pieces.flv -f null -", &out);
    EXPECT_NE(out.find("Video: h264"), std::string::npos) << out;
    EXPECT_NE(out.find("Audio: aac"), std::string::npos) << out;
    // "rror" matches both "Error" and "error" in ffmpeg's output.
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;

    // The same bytes in other callback sizes give the same pieces.
    for (size_t split : {13u, 14u, 100u, 4097u, 8192u}) {
        std::vector<piece> first;
        first.swap(pieces_);
        // Instance 0 is the one on_write reaches through the opaque pointer 0; resetting it keeps
        // the previous pass's state out of this one.
        flv_tag_splitter::instance(0).reset();
        for (size_t i = 0; i < flv.size(); i += split)
            flv_tag_splitter::on_write(reinterpret_cast<void*>(intptr_t(0)), flv.data() + i,
                                       static_cast<int>(std::min(split, flv.size() - i)));
        ASSERT_EQ(pieces_.size(), first.size()) << split;
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(pieces_[i].type, first[i].type);
            EXPECT_TRUE(pieces_[i].bytes == first[i].bytes) << split << " piece " << i;
        }
    }
}

// One FLV tag with its previous-tag-size: type, milliseconds, body.
std::vector<uint8_t> flv_tag(uint8_t type, uint32_t ms, std::vector<uint8_t> body) {
    // The previous-tag-size counts the 11-byte header plus the body. The timestamp is written as
    // its low 24 bits followed by an extension byte for bits 24-31, and the three bytes after it
    // stay zero.
    const uint32_t n = static_cast<uint32_t>(body.size()), all = n + 11;
    const uint8_t head[11] = {type, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), uint8_t(ms >> 16), uint8_t(ms >> 8),
                              uint8_t(ms), uint8_t(ms >> 24), 0, 0, 0};
    const uint8_t size[4] = {uint8_t(all >> 24), uint8_t(all >> 16), uint8_t(all >> 8), uint8_t(all)};
    std::vector<uint8_t> t(head, head + 11);
    for (uint8_t b : body) t.push_back(b);
    for (uint8_t b : size) t.push_back(b);
    return t;
}

TEST_F(SlotPackaging, TheFlvHeaderEndsAtTheFirstMediaTag) {
    const std::vector<uint8_t> script = flv_tag(18, 0, {2, 0, 1, 'x'});
    const std::vector<uint8_t> avc_seq = flv_tag(9, 0, {0x17, 0, 0, 0, 0, 1});
    const std::vector<uint8_t> aac_seq = flv_tag(8, 0, {0xAF, 0, 0x12, 0x10});
    const std::vector<uint8_t> key = flv_tag(9, 40, {0x17, 1, 0, 0, 0, 9, 9});
    const std::vector<uint8_t> mp3 = flv_tag(8, 41, {0x2F, 0xFF, 0xFB, 0x90});
    const std::vector<uint8_t> aac = flv_tag(8, 42, {0xAF, 1, 7});
    const std::vector<uint8_t> file = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
    struct row {
        const char* what;
        std::vector<std::vector<uint8_t>> tags;
        size_t header_tags;  // of the tags, from the first
    };
    const row rows[] = {
        {"AAC", {script, avc_seq, aac_seq, key, aac}, 3},
        // With no audio sequence header the key frame must reach clients live.
        {"MP3", {script, avc_seq, key, mp3, key}, 2},
        {"AAC after a key frame", {script, avc_seq, key, aac_seq, aac}, 2},
    };
    for (const row& r : rows) {
        pieces_.clear();
        flv_tag_splitter::instance(0).reset();
        std::vector<uint8_t> bytes = file;
        for (const auto& t : r.tags) bytes.insert(bytes.end(), t.begin(), t.end());
        flv_tag_splitter::on_write(reinterpret_cast<void*>(intptr_t(0)), bytes.data(), static_cast<int>(bytes.size()));
        // One header piece, then one piece for each tag after the header tags.
        ASSERT_EQ(pieces_.size(), 1 + r.tags.size() - r.header_tags) << r.what;
        std::vector<uint8_t> header = file;
        for (size_t i = 0; i < r.header_tags; ++i) header.insert(header.end(), r.tags[i].begin(), r.tags[i].end());
        EXPECT_EQ(pieces_[0].type, 3) << r.what;
        EXPECT_TRUE(pieces_[0].bytes == header) << r.what;
        for (size_t i = r.header_tags; i < r.tags.size(); ++i) {
            const piece& p = pieces_[1 + i - r.header_tags];
            EXPECT_TRUE(p.bytes == r.tags[i]) << r.what << " tag " << i;
            // Tags are compared by content, so both key tags in the MP3 row are expected as type
            // 1, and every other media tag as 2.
            EXPECT_EQ(p.type, r.tags[i] == key ? 1 : 2) << r.what << " tag " << i;
        }
    }
}

TEST_F(SlotPackaging, AudioOlderThanTheFirstFrameDoesNotStallItsStream) {
    muxer_slot slot;
    slot.set_params(params(muxer_type_flv));
    const deltest::frame* ps = nullptr;
    const deltest::frame* key = nullptr;
    for (const auto& f : media_->video) {
        // The first parameter set and the first key frame are taken, and both are written at the
        // same time t.
        if (f.type == 2 && !ps) ps = &f;
        if (f.type == 1 && !key) key = &f;
    }
    const int64_t t = 10000000;
    ASSERT_EQ(slot.write_video(ps->bytes.data(), static_cast<uint32_t>(ps->bytes.size()), 2, t), 0);
    ASSERT_EQ(slot.write_video(key->bytes.data(), static_cast<uint32_t>(key->bytes.size()), 1, t), 0);
    // Audio arrives 20 ms before the first picture, then 1 ms and 22 ms after it.
    for (int64_t dt : {-20000, 1000, 22000}) {
        const auto& f = media_->aac[0];
        ASSERT_EQ(slot.write_audio(f.data(), static_cast<uint32_t>(f.size()), t + dt), 0);
    }
    slot.close();
    std::vector<uint32_t> audio_ms;
    for (const piece& p : pieces_)
        if (p.type == 2 && p.bytes[0] == 8) audio_ms.push_back(be24(&p.bytes[4]) | uint32_t(p.bytes[7]) << 24);
    // FLV keeps milliseconds: 1 (not below the first), 2 (1 ms, forced past 1), 22.
    ASSERT_EQ(audio_ms.size(), 3u);
    // Differences from the first audio tag are checked, so the result does not depend on the
    // absolute millisecond offset the muxer uses.
    EXPECT_EQ(audio_ms[1] - audio_ms[0], 1u);
    EXPECT_EQ(audio_ms[2] - audio_ms[0], 21u);
}

TEST_F(SlotPackaging, HlsSegmentsAreCutAtKeyFramesAndDecode) {
    // With a 1 s split time and 3.5 s of media, at least two segments have to be handed on.
    g_settings.hls_splitter_time = 1;
    muxer_slot slot;
    slot.set_params(params(muxer_type_hls, 3));
    feed(slot, 3.5, true);
    slot.close();
    ASSERT_GE(segments_.size(), 2u);
    for (size_t i = 0; i < segments_.size(); ++i) {
        const dizu::shared_buffer& s = segments_[i];
        // index carries the stream id given to params, and pts the segment number, which goes up
        // by one per segment.
        EXPECT_EQ(s.index, 3);
        if (i > 0) {
            EXPECT_EQ(s.pts, segments_[i - 1].pts + 1);
        }
        // Parameter sets come every 10 frames (333 ms): the first at or after 1 s.
        EXPECT_GE(s.spare, 1000);
        // spare is checked as a length in milliseconds: a cut at the first parameter set at or
        // after 1 s, with one every 333 ms, stays under 1400.
        EXPECT_LE(s.spare, 1400);
        std::vector<uint8_t> bytes(s.buffer->data, s.buffer->data + s.buffer->size);
        ASSERT_GT(bytes.size(), 188u);
        // 0x47 is the TS sync byte, so each segment starts on a packet boundary.
        EXPECT_EQ(bytes[0], 0x47);
        muxtest::write_file(deltest::temp_dir() + "/seg.ts", bytes);
        std::string out;
        deltest::run_command("ffmpeg -nostdin -hide_banner -i " + deltest::temp_dir() + "/seg.ts -f null -", &out);
        EXPECT_NE(out.find("Video: h264"), std::string::npos) << out;
        EXPECT_NE(out.find("Audio: aac"), std::string::npos) << out;
    }
    // A pipeline restart drops what was collected, not the numbering; an end
    // with nothing collected still hands on a segment with its number.
    hls_segment_buffer::clear_all();
    // The number is read after clear_all, so the write below has to continue from the last real
    // segment and not start again.
    const uint64_t next = hls_segment_buffer::instance(3).segment_number();
    hls_segment_buffer::write(3, nullptr, 777);
    EXPECT_EQ(segments_.back().buffer->size, 0u);
    EXPECT_EQ(segments_.back().spare, 777);
    EXPECT_EQ(uint64_t(segments_.back().pts), next);
    EXPECT_EQ(next, uint64_t(segments_[segments_.size() - 2].pts) + 1);
}

TEST_F(SlotPackaging, TsOptionsFollowTheStreamNumber) {
    std::vector<uint8_t> ts;
    delivery_recorder().ts = [&](int, const uint8_t* d, uint32_t n) {
        if (d) ts.insert(ts.end(), d, d + n);
    };
    muxer_slot slot;
    slot.set_params(params(muxer_type_ts, 5));
    feed(slot, 1.0, true);
    slot.close();
    ASSERT_GT(ts.size(), 188u * 10);
    // PAT: transport stream id.
    int tsid = -1;
    // Looks for PID 0 with payload_unit_start set (0x40), which is the PAT. p[4] is the pointer
    // field, so the section begins at 5 + p[4] and the transport stream id is at its bytes 3 and
    // 4; this assumes the packet has no adaptation field.
    for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
        const uint8_t* p = &ts[i];
        if (((p[1] & 0x1F) << 8 | p[2]) == 0 && (p[1] & 0x40)) {
            tsid = p[5 + p[4] + 3] << 8 | p[5 + p[4] + 4];
            break;
        }
    }
    EXPECT_EQ(tsid, 151);
    muxtest::write_file(deltest::temp_dir() + "/s5.ts", ts);
    std::string out;
    deltest::run_command("ffprobe -v error -show_programs -show_entries stream=id -of flat " + deltest::temp_dir() +
                             "/s5.ts",
                         &out);
    EXPECT_NE(out.find("pmt_pid=530"), std::string::npos) << out;
    EXPECT_NE(out.find("\"0x213\""), std::string::npos) << out;  // 531
    EXPECT_NE(out.find("service_name=\"Live5\""), std::string::npos) << out;
}

// The payload of every PES on one stream id (0xe0 video, 0xc0 audio), in order.
std::vector<uint8_t> es_of(const std::vector<uint8_t>& ts, int stream_id) {
    // Takes the PID of the first packet whose payload opens with 00 00 01 and the given stream id,
    // then joins every PES payload on that PID. The result is empty when no such packet has been
    // written yet.
    int pid = -1;
    for (const muxtest::ts_packet& p : muxtest::packets_of(ts)) {
        const uint8_t* b = p.payload();
        if (p.start() && p.has_payload() && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == stream_id) {
            pid = p.pid();
            break;
        }
    }
    std::vector<uint8_t> es;
    if (pid < 0) return es;
    for (const muxtest::pes& e : muxtest::pes_of(ts, pid)) es.insert(es.end(), e.payload(), e.payload() + e.payload_size());
    return es;
}

bool ends_with(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& tail) {
    return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
}

// Audio reaches the muxers some 45 ms after the pictures of the same time, as
// the board's does. A variable-rate TS slot hands each frame on whole when it
// takes it, without waiting for the other stream's next frame; what players
// read keeps every frame's time.
TEST_F(SlotPackaging, TsFramesLeaveTheMuxerAsTheyAreHandedOver) {
    // Only calls that carry data are recorded, since the recorder can also be called with a null
    // pointer.
    std::vector<uint8_t> ts;
    delivery_recorder().ts = [&](int, const uint8_t* d, uint32_t n) {
        if (d) ts.insert(ts.end(), d, d + n);
    };
    muxer_slot slot;
    slot.set_params(params(muxer_type_ts));
    const int64_t base = 5000000, lag = 45000;
    size_t v = 0, a = 0, pictures = 0, audio_frames = 0;
    std::vector<int64_t> video_times, audio_times;
    for (int64_t vframes = 0; vframes <= 60; ++vframes) {
        const int64_t vt = vframes * 1000000 / 30;
        for (;;) {
            const deltest::frame& f = media_->video[v++ % media_->video.size()];
            ASSERT_GE(slot.write_video(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), f.type, base + vt), 0);
            // A parameter set is written and the loop goes on, so each picture is checked together
            // with the sets written before it.
            if (f.type == 2) continue;
            // Pictures written before the muxer exists are neither checked nor counted as handed
            // over.
            if (slot.has_muxer()) {
                // The video output collected so far must already end with this picture's bytes,
                // which shows write_video wrote it out before returning.
                EXPECT_TRUE(ends_with(es_of(ts, 0xe0), f.bytes)) << "picture " << vframes << " still in the muxer";
                video_times.push_back(vt);
                ++pictures;
            }
            break;
        }
        // Audio whose time plus 45 ms is at or before this picture's time is written after the
        // picture. Worked: at vt 66666, frames at 0 and 21333 (66333 with the lag) go; the frame
        // at 42666 (87666) waits for vt 100000. a still advances when there is no muxer, so those
        // frames are skipped, not kept back.
        for (int64_t at; (at = int64_t(a) * 1024 * 1000000 / 48000) + lag <= vt; ++a) {
            if (!slot.has_muxer()) continue;
            const std::vector<uint8_t>& f = media_->aac[a % media_->aac.size()];
            ASSERT_EQ(slot.write_audio(f.data(), static_cast<uint32_t>(f.size()), base + at), 0);
            EXPECT_TRUE(ends_with(es_of(ts, 0xc0), f)) << "audio frame " << a << " still in the muxer";
            audio_times.push_back(at);
            ++audio_frames;
        }
    }
    slot.close();
    ASSERT_GE(pictures, 55u);
    // Pictures at 0..2 s give 61; audio with at + 45000 at or below 2000000 gives frames 0..91,
    // which is 92.
    ASSERT_GE(audio_frames, 80u);

    // Every frame once, at its own time, and nothing a decoder complains of.
    const std::string path = deltest::temp_dir() + "/handed.ts";
    muxtest::write_file(path, ts);
    std::string complaints;
    // With -v error any output at all is a complaint.
    deltest::run_command("ffmpeg -nostdin -v error -i " + path + " -f null -", &complaints);
    EXPECT_EQ(complaints, "");
    std::map<std::string, std::string> probe = muxtest::ffprobe_flat(path, "-show_packets");
    std::map<std::string, std::vector<int64_t>> pts;
    // ffprobe's flat keys are read by packet index until an index has no pts.
    for (int i = 0; probe.count("packets.packet." + std::to_string(i) + ".pts"); ++i) {
        const std::string k = "packets.packet." + std::to_string(i) + ".";
        pts[probe[k + "codec_type"]].push_back(std::atoll(probe[k + "pts"].c_str()));
    }
    // Times in 90 kHz ticks from the last frame of each kind; the very first
    // frame of the muxer may sit one tick late.
    const auto to_90k = [](int64_t us) { return (us * 9 + 50) / 100; };
    const struct {
        const char* kind;
        std::vector<int64_t>& handed;
    } kinds[] = {{"video", video_times}, {"audio", audio_times}};
    for (const auto& k : kinds) {
        std::vector<int64_t>& got = pts[k.kind];
        // Sorted to presentation order, since packets are probed in file order. Each time is
        // measured from the last one, so any constant offset the muxer adds cancels out.
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got.size(), k.handed.size()) << k.kind;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i] - got.back(), to_90k(k.handed[i]) - to_90k(k.handed.back()), 1) << k.kind << " " << i;
    }
    // Audio and pictures keep their distance in time.
    EXPECT_NEAR(pts["audio"].back() - pts["video"].back(),
                to_90k(audio_times.back()) - to_90k(video_times.back()), 1);
}

TEST_F(SlotPackaging, TsOverRtpKeepsItsClockWhenTheWallClockSteps) {
    std::vector<uint32_t> stamps;
    delivery_recorder().rtp = [&](int, const uint8_t* d, uint32_t n) {
        // Packets shorter than a 12-byte RTP header are skipped, as is a second byte of 200, the
        // RTCP sender report type. The timestamp is bytes 4-7, big-endian.
        if (n >= 12 && d[1] != 200) stamps.push_back(uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | d[6] << 8 | d[7]);
    };
    muxer_slot slot;
    slot.set_params(params(muxer_type_ts_rtp));
    std::vector<uint8_t> chunk(7 * 188, 0xFF);
    // Seven 188-byte packets, each with the 0x47 sync byte and 0xFF filler.
    for (size_t i = 0; i < chunk.size(); i += 188) chunk[i] = 0x47;
    std::vector<int> results;
    // The stamps must follow the time that really passed, which a loaded
    // machine stretches beyond the pauses: measured on the same monotonic clock.
    const auto first_write = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i) {
        results.push_back(slot.write_raw(chunk.data(), static_cast<uint32_t>(chunk.size())));
        // A simulated "date -s" one hour back, halfway.
        if (i == 2) vboard::set_clock_offset_us(vboard::clock_offset_us() - 3600LL * 1000000);
        // No pause after the last write, so only the five pauses count toward elapsed time.
        if (i < 5) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    slot.close();
    // The steady-clock time from the first write to after close, in 90 kHz ticks, as the upper
    // bound for the stamps.
    const int64_t elapsed_90k =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - first_write).count() *
        9 / 100;
    for (int r : results) EXPECT_EQ(r, 0);
    ASSERT_GE(stamps.size(), 6u);
    for (size_t i = 1; i < stamps.size(); ++i) {
        // A signed difference, so a stamp stepping backwards shows as negative and is not hidden
        // as a large unsigned gap.
        const int32_t d = static_cast<int32_t>(stamps[i] - stamps[i - 1]);
        EXPECT_GT(d, 0) << i;
        EXPECT_LE(d, elapsed_90k + 90) << i;  // an hour back would be 324000000 ticks
    }
    // Five pauses of 100 ms (9000 ticks each), and no more than the time that passed.
    const int32_t total = static_cast<int32_t>(stamps.back() - stamps.front());
    // 80% of the 45000 ticks of the five pauses, so the stamps must really advance with the
    // pauses.
    EXPECT_GT(total, 5 * 9000 * 8 / 10);
    EXPECT_LE(total, elapsed_90k + 90) << "1 ms of rounding";
}

}  // namespace
