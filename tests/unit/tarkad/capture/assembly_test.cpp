// Frame assembly and distribution on synthetic packs: what reaches the outputs
// (the private packager's recorded calls, the OSD stand-ins, the frame test sink).
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "audio/audio_frame_path.h"
#include "audio/audio_pair_cache.h"
#include "support/audio_test_sink.h"
#include "capture/frame_dispatch.h"
#include "osd/osd_regions.h"
#include "capture/stream_loop.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "support/call_record.h"
#include "support/video_frame_recorder.h"
#include "pipeline_fixture.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

// One pack to synthesise: its data type, the payload the encoder would hand out, and the PTS
// copied into the pack.
struct pack_spec {
    uint32_t type;
    std::vector<uint8_t> bytes;  // payload after the offset
    uint64_t pts;
};

// Packs as the library hands them out: each payload behind an offset of junk.
struct synthetic_frame {
    // storage owns each pack's raw bytes, which are three 0xEE bytes and then the payload. packs
    // hold pointers into these vectors, and stream points into packs. A copy of a synthetic_frame
    // would keep pointing at the original's vectors.
    std::vector<std::vector<uint8_t>> storage;
    std::vector<VENC_PACK_S> packs;
    VENC_STREAM_S stream{};

    explicit synthetic_frame(const std::vector<pack_spec>& specs) {
        for (const pack_spec& p : specs) {
            std::vector<uint8_t> raw(3, 0xEE);  // bytes before the payload
            raw.insert(raw.end(), p.bytes.begin(), p.bytes.end());
            storage.push_back(raw);
        }
        // This loop only starts once every storage vector is in place. A push_back in the first
        // loop may reallocate storage and move the inner vectors, which would leave earlier
        // pu8Addr pointers stale.
        for (size_t i = 0; i < specs.size(); ++i) {
            VENC_PACK_S pk{};
            pk.pu8Addr = storage[i].data();
            // u32Len counts the three junk bytes as well. For example, a 14-byte payload gives
            // u32Len 17 with u32Offset 3, so the reader has to skip the offset to get back the
            // payload.
            pk.u32Len = static_cast<uint32_t>(storage[i].size());
            pk.u32Offset = 3;
            pk.u32DataType = specs[i].type;
            pk.u64PTS = specs[i].pts;
            packs.push_back(pk);
        }
        // This is taken after every push_back to packs, so it stays valid for the life of the
        // object.
        stream.pstPack = packs.data();
        stream.u32PackCount = static_cast<uint32_t>(packs.size());
    }
};

// Builds a 4-byte start code, one header byte and n fill bytes. For example, nal(0x67, 1, 9) is 14
// bytes.
std::vector<uint8_t> nal(uint8_t head, uint8_t fill, size_t n) {
    std::vector<uint8_t> v = {0, 0, 0, 1, head};
    v.insert(v.end(), n, fill);
    return v;
}

// Concatenates the parts in order. Expected outputs are built this way from the same vectors the
// packs were made from.
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class assembly : public ::testing::Test {
protected:
    // Each test starts with an empty call record, recording on and both fan-out switches cleared,
    // because some tests set debug_off_stream or video_only.
    void SetUp() override {
        standin_clear();
        standin_record_enable(true, true);
        g_settings.debug_off_stream = 0;
        g_settings.video_only = 0;
    }
    // Stream 0's settings are put back before recording is switched off and the record cleared, so
    // the next test sees neither the scroll text nor its calls.
    void TearDown() override {
        restore_stream_0();
        standin_record_enable(false);
        standin_clear();
        g_settings.debug_off_stream = 0;
        g_settings.video_only = 0;
    }
    // Reduces each recorded pte_write_video call to "video" plus its b field. For example, a
    // type-2 call becomes "video2", so a test can compare the order of frame types as one vector.
    static std::vector<std::string> video_calls() {
        std::vector<std::string> out;
        for (const standin_call& c : standin_calls("pte_write_video")) out.push_back("video" + std::to_string(c.b));
        return out;
    }
    // A scrolling text on stream 0, so that an upload and a refresh both show
    // as region requests. `shown`: rendered and uploaded already, so the next
    // refresh of stream 0 hands the text's region a window.
    void scroll_on_stream_0(bool shown) {
        install_board_font();
        stream_settings& st = g_settings.groups[0].streams[0];
        // The settings are saved before any change. restore_ tells restore_stream_0, and so
        // TearDown, that there is something to put back.
        saved_ = st;
        st.venc_width = 320;
        st.venc_height = 240;
        st.osd[0].enable = 1;
        st.osd[0].type = 10;
        st.osd[0].txt = "news";
        st.osd[0].font_size = 16;
        restore_ = true;
        osd_destroy_all();
        if (shown) {
            testing::internal::CaptureStdout();  // the upload's complaints about missing regions
            osd_upload_canvases();
            testing::internal::GetCapturedStdout();
        }
        // Requests from the setup upload are dropped, so later checks of /dev/rgn see only what
        // the assembly calls cause.
        vboard::media::clear_requests();
    }
    void restore_stream_0() {
        if (!restore_) return;
        osd_destroy_all();
        g_settings.groups[0].streams[0] = saved_;
        restore_ = false;
    }
    stream_settings saved_;
    bool restore_ = false;
};

TEST_F(assembly, key_frame_gives_parameter_sets_then_whole_access_unit) {
    struct codec_case {
        const char* name;
        int chn;  // channel 13: stream 1; channel 12: stream 0
        uint32_t payload;
        std::vector<pack_spec> packs;
        size_t params_end;  // packs in the type-2 piece
    };
    const std::vector<uint8_t> sps = nal(0x67, 1, 9), pps = nal(0x68, 2, 4), sei = nal(0x06, 3, 7);
    const std::vector<uint8_t> s1 = nal(0x65, 4, 300), s2 = nal(0x65, 5, 200), s3 = nal(0x65, 6, 100);
    const std::vector<uint8_t> vps = nal(0x40, 7, 20), hsps = nal(0x42, 8, 30), hpps = nal(0x44, 9, 6);
    const std::vector<uint8_t> hsei = nal(0x4E, 10, 8), idr = nal(0x26, 11, 400);
    const codec_case cases[] = {
        {"h264", 13, 96, {{7, sps, 100}, {8, pps, 101}, {6, sei, 102}, {5, s1, 103}, {5, s2, 104}, {5, s3, 105}}, 2},
        {"h265", 13, 265, {{32, vps, 200}, {33, hsps, 201}, {34, hpps, 202}, {39, hsei, 203}, {19, idr, 204}}, 3},
    };
    for (const codec_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Clearing the record per case leaves only that codec's calls in the record.
        standin_clear();
        synthetic_frame f(tc.packs);
        ASSERT_EQ(assemble_by_payload(tc.chn, tc.payload, f.stream), 0);
        auto calls = standin_calls("pte_write_video");
        // A key frame gives exactly two calls: first a type-2 piece holding just the first
        // params_end packs, then a type-1 call with every pack. For h264, params_end is 2, so the
        // SEI goes only into the whole unit.
        ASSERT_EQ(calls.size(), 2u);
        std::vector<uint8_t> params, whole;
        for (size_t i = 0; i < tc.packs.size(); ++i) {
            if (i < tc.params_end) params.insert(params.end(), tc.packs[i].bytes.begin(), tc.packs[i].bytes.end());
            whole.insert(whole.end(), tc.packs[i].bytes.begin(), tc.packs[i].bytes.end());
        }
        EXPECT_EQ(calls[0].a, 1);  // stream of channel 13
        EXPECT_EQ(calls[0].b, 2);
        // The parameter piece carries the PTS of its last pack (101 for h264, 202 for h265). The
        // whole unit carries the last pack's PTS (105 and 204).
        EXPECT_EQ(calls[0].c, static_cast<int64_t>(tc.packs[tc.params_end - 1].pts));
        EXPECT_EQ(calls[0].bytes, params);
        EXPECT_EQ(calls[1].b, 1);
        EXPECT_EQ(calls[1].c, static_cast<int64_t>(tc.packs.back().pts));
        EXPECT_EQ(calls[1].bytes, whole);
    }
}

TEST_F(assembly, p_frame_and_empty_frame_give_one_type_0_call) {
    const std::vector<uint8_t> a = nal(0x41, 1, 50), b = nal(0x41, 2, 60);
    synthetic_frame p({{1, a, 500}, {1, b, 533}});
    ASSERT_EQ(assemble_by_payload(0, 96, p.stream), 0);
    // A frame with zero packs must still succeed and produce a call.
    synthetic_frame empty({});
    ASSERT_EQ(assemble_by_payload(0, 96, empty.stream), 0);
    auto calls = standin_calls("pte_write_video");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a, 12);  // channel 0 is stream 12
    EXPECT_EQ(calls[0].b, 0);
    EXPECT_EQ(calls[0].c, 533);
    EXPECT_EQ(calls[0].bytes, join({a, b}));
    EXPECT_EQ(calls[1].b, 0);
    // For the empty frame, the call has type 0, PTS 0 and no bytes.
    EXPECT_EQ(calls[1].c, 0);
    EXPECT_TRUE(calls[1].bytes.empty());
}

TEST_F(assembly, unknown_payload_fails_and_nothing_is_passed_on) {
    synthetic_frame p({{1, nal(0x41, 1, 10), 1}});
    // Payload 7 matches no codec, so the call returns -1 before anything is written.
    EXPECT_EQ(assemble_by_payload(12, 7, p.stream), -1);
    EXPECT_TRUE(standin_calls("pte_write_video").empty());
}

TEST_F(assembly, stream_numbering_of_channels) {
    // Channel c maps to 12 - 4*(c/4) + c%4. For example, channel 5 gives 8 + 1 = 9, and channel 12
    // gives 0.
    const int want[16] = {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};
    for (int c = 0; c < 16; ++c) EXPECT_EQ(stream_of_channel(c), want[c]) << c;
}

TEST_F(assembly, jpeg_pictures_of_payload_26_and_1002_reach_only_the_jpeg_outputs_as_type_10) {
    video_frame_recorder_clear();
    video_frame_recorder_enable(true);
    scroll_on_stream_0(true);
    const std::vector<uint8_t> part1 = {0xFF, 0xD8, 1, 2, 3}, part2 = {4, 5, 0xFF, 0xD9};
    // The same two-pack frame is assembled twice, once per payload, so both outputs should carry
    // the same bytes.
    synthetic_frame j({{0, part1, 10}, {0, part2, 11}});
    ASSERT_EQ(assemble_by_payload(12, 26, j.stream), 0);   // stream 0, created as JPEG
    ASSERT_EQ(assemble_by_payload(13, 1002, j.stream), 0);  // stream 1
    video_frame_recorder_enable(false);
    const std::vector<video_frame_call> frames = video_frame_calls();
    // One recorder call per assembled picture, in call order, so frames[0] is stream 0 and
    // frames[1] is stream 1.
    ASSERT_EQ(frames.size(), 2u);
    for (int stream : {0, 1}) {
        EXPECT_EQ(frames[stream].stream, stream);
        EXPECT_EQ(frames[stream].frame_type, 10) << stream;
        EXPECT_EQ(frames[stream].bytes, join({part1, part2})) << stream;
    }
    // Neither the private packager nor the overlays see JPEG pictures, even on stream 0.
    EXPECT_TRUE(video_calls().empty());
    // Because scroll_on_stream_0(true) left a shown text waiting for a refresh on stream 0, an
    // empty /dev/rgn log shows that the JPEG path did no overlay refresh.
    EXPECT_TRUE(vboard::media::requests("/dev/rgn").empty());
    video_frame_recorder_clear();
}

TEST_F(assembly, stream_0_key_frame_uploads_canvases_before_the_refresh) {
    synthetic_frame key({{7, nal(0x67, 1, 4), 1}, {8, nal(0x68, 1, 4), 2}, {5, nal(0x65, 1, 40), 3}});
    synthetic_frame p({{1, nal(0x41, 1, 10), 4}});
    scroll_on_stream_0(false);
    testing::internal::CaptureStdout();
    ASSERT_EQ(assemble_by_payload(12, 96, key.stream), 0);
    testing::internal::GetCapturedStdout();
    // The parameter sets upload every stream's canvas (handles 15-18, 10-13,
    // 5-8, 0-3), then the refresh creates the text's region 19 and fills it;
    // the key frame and the P frame refresh it once more each.
    const std::vector<uint32_t> upload = {15, 16, 17, 18, 10, 11, 12, 13, 5, 6, 7, 8, 0, 1, 2, 3};
    // The expected log is the sixteen upload handles followed by 19 twice, once for the refresh
    // after the parameter sets and once for the key frame.
    std::vector<uint32_t> want = upload;
    want.insert(want.end(), {19, 19});
    EXPECT_EQ(rgn_handles_of(5), want);
    EXPECT_EQ(rgn_handles_of(0), std::vector<uint32_t>{19});
    ASSERT_EQ(assemble_by_payload(12, 96, p.stream), 0);
    want.push_back(19);
    EXPECT_EQ(rgn_handles_of(5), want);
    // A key frame on stream 1 adds no region request, so want stays as it was after the P frame.
    ASSERT_EQ(assemble_by_payload(13, 96, key.stream), 0);  // stream 1: no overlay work
    EXPECT_EQ(rgn_handles_of(5), want);
    // Stream 0's key frame gives types 2 then 1, its P frame gives 0, and stream 1's key frame
    // gives 2 then 1 again.
    const std::vector<std::string> video = {"video2", "video1", "video0", "video2", "video1"};
    EXPECT_EQ(video_calls(), video);
}

TEST_F(assembly, debug_off_stream_stops_all_fan_out) {
    g_settings.debug_off_stream = 1;
    synthetic_frame key({{7, nal(0x67, 1, 4), 1}, {8, nal(0x68, 1, 4), 2}, {5, nal(0x65, 1, 40), 3}});
    ASSERT_EQ(assemble_by_payload(12, 96, key.stream), 0);
    dizu::shared_buffer audio;
    audio.index = 3;
    audio.buffer->assign(reinterpret_cast<const uint8_t*>("abcd"), 4);
    dispatch_audio_frame(audio);
    // The unnamed query covers every recorded call, so neither the video frame nor the audio frame
    // left any trace.
    EXPECT_TRUE(standin_calls().empty());
}

TEST_F(assembly, audio_frames_gain_then_g711_on_the_right_channel_then_pair_cache) {
    // The right frame passes through G.711, so the tables are set up before any dispatch.
    g711_tables_init();
    audio_set_group_rates(2, 48000, 48000);
    dizu::shared_buffer left, right;
    left.index = 4;
    right.index = 5;
    // Both frames share PTS 900, and the cache pairs the left frame with the right one that
    // follows.
    left.pts = right.pts = 900;
    const int16_t l[2] = {100, -100}, r[2] = {1000, -1000};
    left.buffer->assign(reinterpret_cast<const uint8_t*>(l), 4);
    right.buffer->assign(reinterpret_cast<const uint8_t*>(r), 4);
    g_settings.groups[2].digital_vol = 7;
    audio_test_sink_enable(true);
    audio_test_sink_clear();
    dispatch_audio_frame(left);
    // A lone left frame reaches no sink. It waits in group 2's cache slot 0 until its partner
    // arrives.
    EXPECT_TRUE(audio_test_sink_calls().empty());
    EXPECT_EQ(audio_pair_cache_size(2, 0), 1u);
    dispatch_audio_frame(right);
    // The right frame went through G.711 and met its left partner.
    const auto g711 = audio_test_sink_calls();
    ASSERT_EQ(g711.size(), 1u);
    EXPECT_EQ(g711[0].group, 2);
    EXPECT_EQ(g711[0].id, 110);
    EXPECT_EQ(audio_pair_cache_size(2, 0), 0u);
    EXPECT_EQ(audio_pair_cache_size(2, 1), 0u);
    int16_t gained[2];
    memcpy(gained, left.buffer->data, 4);
    // The gain is applied in place to the left frame's own buffer. At digital_vol 7, the samples
    // 100 and -100 came back as 170 and -170.
    EXPECT_EQ(gained[0], 170);
    EXPECT_EQ(gained[1], -170);

    standin_clear();
    audio_test_sink_clear();
    g_settings.video_only = 1;
    // With video_only set, the same right frame produces no call and no sink output, and cache
    // slot 1 stays empty.
    dispatch_audio_frame(right);
    EXPECT_TRUE(standin_calls().empty());
    EXPECT_TRUE(audio_test_sink_calls().empty());
    audio_test_sink_enable(false);
    EXPECT_EQ(audio_pair_cache_size(2, 1), 0u);
}

}  // namespace
