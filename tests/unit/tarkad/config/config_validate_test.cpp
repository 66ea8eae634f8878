// Validation: the documented worked cases, one row each, applied to a defaulted
// record; plus the passes settling after two runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config_test_support.h"
#include "config/config.h"
#include "config/settings.h"

namespace {

// Each test starts from one defaulted record kept in defaults_, so a case edits only the fields it
// names and sees every other field at its default.
class ConfigValidate : public ::testing::Test {
protected:
    // Order matters: the board root is emptied first, and g_settings is value-initialised before
    // the defaults are applied, so no field left by an earlier test reaches defaults_.
    void SetUp() override {
        fresh_board_root("config-validate");
        g_settings = device_settings();
        config_set_defaults();
        // Snapshot that DocumentedCases restores before every row, so no row sees another row's
        // corrections.
        defaults_ = g_settings;
    }
    device_settings defaults_;
};

// One table row. name is shown through SCOPED_TRACE when a check fails, set edits the record
// before the pass, and check asserts on the record after it.
struct rule_case {
    const char* name;
    std::function<void(device_settings&)> set;
    std::function<void(const device_settings&)> check;
};

// One pass, its two diagnostic lines per stream kept out of the test log.
std::string validate() {
    ::testing::internal::CaptureStdout();
    // config_validate prints two lines per stream. Capturing stdout keeps them out of the test log
    // and lets PrintsTwoLinesPerStream count them from the returned text.
    config_validate();
    return ::testing::internal::GetCapturedStdout();
}

// Shorthand for d.groups[g].streams[s]. The const overload serves the check lambdas, which receive
// the record as const.
stream_settings& st(device_settings& d, int g, int s) { return d.groups[g].streams[s]; }
const stream_settings& st(const device_settings& d, int g, int s) { return d.groups[g].streams[s]; }

// Clears all thirteen output flags, then sets the one the member pointer names. A null pointer
// leaves the stream with no output at all, which is what the "no output at all" row needs.
void only_output(stream_settings& s, uint32_t stream_settings::*flag) {
    s.http_ts_enable = s.http_jpg_enable = s.http_mjpg_enable = s.http_hls_enable = 0;
    s.http_flv_enable = s.http_private_enable = s.rtsp_enable = s.rtmp_enable = 0;
    s.rtmp_publish_enable = s.multicast_enable = s.unicast_enable = s.srt_enable = s.srt_publish_enable = 0;
    // Only one flag is set, so a row can test a rule that depends on a stream having exactly that
    // one output.
    if (flag) s.*flag = 1;
}

// Every row runs exactly one validation pass on its own copy of the defaults. Rules that need a
// second pass to settle are tested separately below.
TEST_F(ConfigValidate, DocumentedCases) {
    // Some expectations are only visible across rows. Both qp rows end with max_qp ten above
    // min_qp: 40/4 becomes 5/15, and 35/30 becomes 35/45. Of the hw_mode values, only "a" lifts
    // channel 6 to 36, while "A" is treated like "g" and caps 36 to 12.
    const rule_case cases[] = {
        // global rules
        {"mode a lifts channel 6 to 36", [](device_settings& d) { d.wifi_hostap_hw_mode = "a"; d.wifi_hostap_channel = 6; },
         [](const device_settings& d) { EXPECT_EQ(d.wifi_hostap_channel, 36u); }},
        {"mode g caps channel 36 to 12", [](device_settings& d) { d.wifi_hostap_hw_mode = "g"; d.wifi_hostap_channel = 36; },
         [](const device_settings& d) { EXPECT_EQ(d.wifi_hostap_channel, 12u); }},
        {"mode A is not a", [](device_settings& d) { d.wifi_hostap_hw_mode = "A"; d.wifi_hostap_channel = 36; },
         [](const device_settings& d) { EXPECT_EQ(d.wifi_hostap_channel, 12u); }},
        {"rtsp 80 is refused", [](device_settings& d) { d.rtsp_port = 80; d.http_port = 8086; },
         [](const device_settings& d) { EXPECT_EQ(d.rtsp_port, 0u); EXPECT_EQ(d.http_port, 8086u); }},
        {"rtsp on the http port is refused", [](device_settings& d) { d.rtsp_port = 8086; d.http_port = 8086; },
         [](const device_settings& d) { EXPECT_EQ(d.rtsp_port, 0u); }},
        {"http 554 would take the rtsp port", [](device_settings& d) { d.http_port = 554; d.rtsp_port = 8554; },
         [](const device_settings& d) { EXPECT_EQ(d.http_port, 0u); EXPECT_EQ(d.rtsp_port, 8554u); }},
        {"http 554 and rtsp 554", [](device_settings& d) { d.http_port = 554; d.rtsp_port = 554; },
         [](const device_settings& d) { EXPECT_EQ(d.http_port, 0u); EXPECT_EQ(d.rtsp_port, 554u); }},
        {"ts_once above 128", [](device_settings& d) { d.ts_once = 129; },
         [](const device_settings& d) { EXPECT_EQ(d.ts_once, 128u); }},
        {"ts_once 2", [](device_settings& d) { d.ts_once = 2; }, [](const device_settings& d) { EXPECT_EQ(d.ts_once, 3u); }},
        {"field_to_frame forces bottom field", [](device_settings& d) { d.field_to_frame = 1; d.interlaced_only_bottom = 0; },
         [](const device_settings& d) { EXPECT_EQ(d.interlaced_only_bottom, 1u); }},
        {"slice size only with splitting", [](device_settings& d) { d.slice_split_enable = 0; d.slice_split_size = 5; },
         [](const device_settings& d) { EXPECT_EQ(d.slice_split_size, 5u); }},
        {"slice size limits", [](device_settings& d) { d.slice_split_enable = 1; d.slice_split_size = 65536; },
         [](const device_settings& d) { EXPECT_EQ(d.slice_split_size, 65535u); }},
        {"slice size floor", [](device_settings& d) { d.slice_split_enable = 1; d.slice_split_size = 127; },
         [](const device_settings& d) { EXPECT_EQ(d.slice_split_size, 128u); }},
        {"es pid collides with pmt pid", [](device_settings& d) { d.ts_pmt_start_pid = 300; d.ts_start_pid = 300; },
         [](const device_settings& d) { EXPECT_EQ(d.ts_start_pid, 301u); }},
        {"min_qp 40, max_qp 4", [](device_settings& d) { d.min_qp = 40; d.max_qp = 4; },
         [](const device_settings& d) { EXPECT_EQ(d.min_qp, 5u); EXPECT_EQ(d.max_qp, 15u); }},
        {"min_qp 35, max_qp 30", [](device_settings& d) { d.min_qp = 35; d.max_qp = 30; },
         [](const device_settings& d) { EXPECT_EQ(d.min_qp, 35u); EXPECT_EQ(d.max_qp, 45u); }},
        {"max_qp 60", [](device_settings& d) { d.max_qp = 60; }, [](const device_settings& d) { EXPECT_EQ(d.max_qp, 50u); }},
        {"colour gamut", [](device_settings& d) { d.color_gamut = 3; }, [](const device_settings& d) { EXPECT_EQ(d.color_gamut, 2u); }},
        {"csc off resets hue", [](device_settings& d) { d.csc_enable = 0; d.csc_hue = 80; },
         [](const device_settings& d) { EXPECT_EQ(d.csc_hue, 50u); }},
        {"csc on keeps hue, caps luminance", [](device_settings& d) { d.csc_enable = 1; d.csc_hue = 80; d.csc_luminance = 101; },
         [](const device_settings& d) { EXPECT_EQ(d.csc_hue, 80u); EXPECT_EQ(d.csc_luminance, 50u); }},
        {"vpss limits", [](device_settings& d) { d.vpss_ie_strength = 17; d.vpss_ctf_strength = 32; d.vpss_cvbs_strength = 33; },
         [](const device_settings& d) { EXPECT_EQ(d.vpss_ie_strength, 4u); EXPECT_EQ(d.vpss_ctf_strength, 32u); EXPECT_EQ(d.vpss_cvbs_strength, 24u); }},
        // group rules
        {"AAC-LC 20000", [](device_settings& d) { d.groups[1].aenc_codec = 0; d.groups[1].aenc_bitrate = 20000; },
         [](const device_settings& d) { EXPECT_EQ(d.groups[1].aenc_bitrate, 48000u); }},
        {"MP3 400000", [](device_settings& d) { d.groups[1].aenc_codec = 4; d.groups[1].aenc_bitrate = 400000; },
         [](const device_settings& d) { EXPECT_EQ(d.groups[1].aenc_bitrate, 128000u); }},
        {"AC-3 64000 switches G.711 on, 8k off",
         [](device_settings& d) { d.groups[1].aenc_codec = 7; d.groups[1].aenc_bitrate = 64000; d.groups[1].rtsp_g711 = 0; d.groups[1].rtsp_g711_8k = 1; },
         [](const device_settings& d) {
             // With AC-3 at 64000 the bit rate is kept, but the G.711 pair is rewritten: rtsp_g711
             // goes from 0 to 1 and rtsp_g711_8k from 1 to 0.
             EXPECT_EQ(d.groups[1].aenc_bitrate, 64000u);
             EXPECT_EQ(d.groups[1].rtsp_g711, 1u);
             EXPECT_EQ(d.groups[1].rtsp_g711_8k, 0u);
         }},
        {"Opus forces 48 kHz", [](device_settings& d) { d.groups[1].aenc_codec = 10; d.groups[1].aenc_bitrate = 7; d.groups[1].aenc_samplerate = 8000; },
         [](const device_settings& d) { EXPECT_EQ(d.groups[1].aenc_samplerate, 48000u); EXPECT_EQ(d.groups[1].aenc_bitrate, 7u); }},
        {"HE-AAC v2 above", [](device_settings& d) { d.groups[1].aenc_codec = 2; d.groups[1].aenc_bitrate = 32001; },
         [](const device_settings& d) { EXPECT_EQ(d.groups[1].aenc_bitrate, 32000u); }},
        {"volumes", [](device_settings& d) { d.groups[0].analog_vol = -88; d.groups[0].digital_vol = 51; d.groups[1].analog_vol = -87; },
         [](const device_settings& d) { EXPECT_EQ(d.groups[0].analog_vol, 10); EXPECT_EQ(d.groups[0].digital_vol, 0); EXPECT_EQ(d.groups[1].analog_vol, -87); }},
        {"group 0 at 3840x2160",
         [](device_settings& d) { d.groups[0].vi_cap_width = 3840; d.groups[0].vi_cap_height = 2160; d.groups[0].vi_cap_framerate = 30;
             // Stream 1's preferred size is zeroed so its size comes from the rules alone. The
             // check expects 1920x1080 for it, while stream 0 keeps the full 3840x2160.
             st(d, 0, 1).venc_prefer_width = 0; st(d, 0, 1).venc_prefer_height = 0; },
         [](const device_settings& d) {
             EXPECT_EQ(st(d, 0, 0).venc_width, 3840u);
             EXPECT_EQ(st(d, 0, 0).venc_height, 2160u);
             EXPECT_EQ(st(d, 0, 1).venc_width, 1920u);
             EXPECT_EQ(st(d, 0, 1).venc_height, 1080u);
         }},
        {"group 2 at 3840x2160 captures full HD",
         [](device_settings& d) { d.groups[2].vi_cap_width = 3840; d.groups[2].vi_cap_height = 2160; },
         [](const device_settings& d) { EXPECT_EQ(d.groups[2].vi_cap_width, 1920u); EXPECT_EQ(d.groups[2].vi_cap_height, 1080u); }},
        {"capture size caps and zeros",
         [](device_settings& d) { d.groups[0].vi_cap_width = 4000; d.groups[0].vi_cap_height = 0; d.groups[1].vi_cap_framerate = 201; },
         [](const device_settings& d) {
             // Group 0's width 4000 is capped to 3840 and its zero height becomes 1080. In the
             // same pass, group 1's framerate 201 drops to 60.
             EXPECT_EQ(d.groups[0].vi_cap_width, 3840u);
             EXPECT_EQ(d.groups[0].vi_cap_height, 1080u);
             EXPECT_EQ(d.groups[1].vi_cap_framerate, 60u);
         }},
        {"origin checked against the stored size",
         [](device_settings& d) { d.groups[0].vi_cap_x = 100; d.groups[0].vi_cap_width = 0; d.groups[0].vi_cap_y = 5; },
         [](const device_settings& d) { EXPECT_EQ(d.groups[0].vi_cap_x, 0u); EXPECT_EQ(d.groups[0].vi_cap_y, 5u); }},
        // stream rules
        {"height 1200 stays, 1201 becomes 1080",
         [](device_settings& d) { d.groups[0].vi_cap_height = 2160; st(d, 0, 1).venc_prefer_height = 1200; st(d, 0, 2).venc_prefer_height = 1201; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 1).venc_height, 1200u); EXPECT_EQ(st(d, 0, 2).venc_height, 1080u); }},
        {"stream 0 at 120 on a 60 fps input", [](device_settings& d) { d.groups[0].vi_cap_framerate = 60; st(d, 0, 0).venc_prefer_framerate = 120; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).venc_framerate, 60u); }},
        {"stream 0 at 90 on a 100 fps input", [](device_settings& d) { d.groups[0].vi_cap_framerate = 100; st(d, 0, 0).venc_prefer_framerate = 90; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).venc_framerate, 60u); }},
        {"stream 0 at 75 stays", [](device_settings& d) { d.groups[0].vi_cap_framerate = 100; st(d, 0, 0).venc_prefer_framerate = 75; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).venc_framerate, 75u); }},
        {"rotation after the caps",
         [](device_settings& d) { d.groups[0].vi_rotate = 1; st(d, 0, 1).venc_prefer_width = 1920; st(d, 0, 1).venc_prefer_height = 1080; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 1).venc_width, 1080u); EXPECT_EQ(st(d, 0, 1).venc_height, 1920u); }},
        {"streams 2 and 3 never follow the input",
         [](device_settings& d) { st(d, 1, 2).venc_width_height_same_as_input = 1; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 1, 2).venc_width_height_same_as_input, 0u); EXPECT_EQ(st(d, 1, 2).venc_width, 640u); }},
        {"MJPEG keeps only its own outputs",
         [](device_settings& d) {
             // 1002 is the codec value this row's name calls MJPEG. Every output the check expects
             // to vanish is switched on first.
             stream_settings& s = st(d, 0, 1);
             s.venc_codec = 1002;
             s.http_ts_enable = s.http_hls_enable = s.http_flv_enable = s.rtmp_enable = s.rtmp_publish_enable = 1;
             s.srt_enable = s.srt_publish_enable = s.multicast_enable = 1;
             // Stream 2 receives the same settings, so the rule acts on two streams of the group,
             // though only stream 1 is checked.
             st(d, 0, 2) = s;
             // With RTP multicast off, multicast_enable is expected to drop too. The next row
             // keeps multicast_enable when rtp_multicast is 1.
             d.rtp_multicast = 0;
         },
         [](const device_settings& d) {
             const stream_settings& s = st(d, 0, 1);
             // The eight flags are summed, so a single expectation proves that every one of them
             // is zero.
             EXPECT_EQ(s.http_ts_enable + s.http_hls_enable + s.http_flv_enable + s.rtmp_enable + s.rtmp_publish_enable +
                           s.srt_enable + s.srt_publish_enable + s.multicast_enable,
                       0u);
             // The jpg and mjpg outputs stay on, so the stream still has outputs and no_use stays
             // 0.
             EXPECT_EQ(s.http_jpg_enable, 1u);
             EXPECT_EQ(s.http_mjpg_enable, 1u);
             EXPECT_EQ(s.no_use, 0u);
         }},
        {"MJPEG multicast stays with RTP multicast",
         [](device_settings& d) { st(d, 0, 1).venc_codec = 1002; st(d, 0, 1).multicast_enable = 1; d.rtp_multicast = 1; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 1).multicast_enable, 1u); }},
        {"H.265 loses RTMP and its profile",
         [](device_settings& d) { st(d, 0, 0).venc_codec = 265; st(d, 0, 0).rtmp_enable = 1; st(d, 0, 0).venc_profile = 2; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).rtmp_enable, 0u); EXPECT_EQ(st(d, 0, 0).venc_profile, 0u); }},
        {"H.264 profile cap", [](device_settings& d) { st(d, 0, 0).venc_profile = 3; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).venc_profile, 2u); }},
        {"both RTMP outputs keep only publishing",
         [](device_settings& d) { st(d, 1, 0).rtmp_enable = 1; st(d, 1, 0).rtmp_publish_enable = 1; },
         [](const device_settings& d) {
             // With both RTMP flags set, only publishing survives. The global flv_output_enabled
             // is expected to be on afterwards.
             EXPECT_EQ(st(d, 1, 0).rtmp_enable, 0u);
             EXPECT_EQ(st(d, 1, 0).rtmp_publish_enable, 1u);
             EXPECT_EQ(d.flv_output_enabled, 1u);
         }},
        {"mux rate 5000 gives 3718",
         [](device_settings& d) { d.ts_rc_mode = 0; st(d, 0, 0).venc_ts_muxrate = 5000; },
         [](const device_settings& d) {
             // ts_rc_mode 0 is corrected to 13, and stream 0's mux rate 5000 yields rc mode 0 and
             // bit rate 3718. The "corrected ts_rc_mode is global" row shows group 3 stream 3
             // reaching the same 3718 once ts_rc_mode has been corrected.
             EXPECT_EQ(d.ts_rc_mode, 13u);
             EXPECT_EQ(st(d, 0, 0).venc_rc_mode, 0u);
             EXPECT_EQ(st(d, 0, 0).venc_bitrate, 3718u);
         }},
        {"mux rate 1 stays a usable bit rate",
         [](device_settings& d) { st(d, 0, 0).venc_ts_muxrate = 1; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).venc_bitrate, 32u); }},
        {"mux rate 500000 is capped",
         [](device_settings& d) { st(d, 0, 0).venc_ts_muxrate = 500000; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).venc_bitrate, 90000u); }},
        {"mux rate near 2^32 does not wrap",
         [](device_settings& d) { d.ts_rc_mode = 11; st(d, 0, 0).venc_ts_muxrate = 4294967295u; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).venc_bitrate, 90000u); }},
        {"corrected ts_rc_mode is global",
         [](device_settings& d) { d.ts_rc_mode = 31; st(d, 0, 0).venc_ts_muxrate = 5000; st(d, 3, 3).venc_ts_muxrate = 5000; },
         [](const device_settings& d) { EXPECT_EQ(d.ts_rc_mode, 13u); EXPECT_EQ(st(d, 3, 3).venc_bitrate, 3718u); }},
        {"multicast address not IPv4 falls back", [](device_settings& d) { st(d, 1, 2).multicast_ip = "x"; st(d, 0, 0).multicast_ip = "239.1.1"; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 1, 2).multicast_ip, "238.0.0.1"); EXPECT_EQ(st(d, 0, 0).multicast_ip, "238.0.0.1"); }},
        {"multicast address canonical", [](device_settings& d) { st(d, 0, 3).multicast_ip = "239.001.010.1"; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 3).multicast_ip, "239.1.10.1"); }},
        {"srt key enable", [](device_settings& d) { st(d, 0, 0).srt_key_enable = 2; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).srt_key_enable, 0u); }},
        {"no output at all", [](device_settings& d) { only_output(st(d, 2, 0), nullptr); },
         [](const device_settings& d) { EXPECT_EQ(st(d, 2, 0).no_use, 1u); EXPECT_EQ(st(d, 2, 0).venc_enable, 1u); }},
        {"SRT listener only: on in the first pass",
         [](device_settings& d) { only_output(st(d, 2, 0), &stream_settings::srt_enable); },
         [](const device_settings& d) { EXPECT_EQ(st(d, 2, 0).http_ts_enable, 1u); EXPECT_EQ(st(d, 2, 0).no_use, 0u); }},
        {"SRT caller only: on in the first pass",
         [](device_settings& d) { only_output(st(d, 2, 1), &stream_settings::srt_publish_enable); },
         [](const device_settings& d) { EXPECT_EQ(st(d, 2, 1).http_ts_enable, 1u); EXPECT_EQ(st(d, 2, 1).no_use, 0u); }},
        {"H.265 with only RTMP: first pass still counts it",
         [](device_settings& d) { st(d, 2, 2).venc_codec = 265; only_output(st(d, 2, 2), &stream_settings::rtmp_enable); },
         [](const device_settings& d) { EXPECT_EQ(st(d, 2, 2).rtmp_enable, 0u); EXPECT_EQ(st(d, 2, 2).no_use, 0u); }},
        // OSD rules
        {"OSD 100 / -1 / -5",
         [](device_settings& d) { osd_settings& o = st(d, 0, 0).osd[1]; o.font_size = 100; o.alpha = -1; o.x = -5; o.y = -1; },
         [](const device_settings& d) {
             // Out-of-range OSD values: font size 100 is capped at 72, alpha -1 becomes 100, and
             // negative x and y both become 10. The next row raises font size 7 to 8 and caps
             // alpha 129 at 100.
             const osd_settings& o = st(d, 0, 0).osd[1];
             EXPECT_EQ(o.font_size, 72);
             EXPECT_EQ(o.alpha, 100);
             EXPECT_EQ(o.x, 10);
             EXPECT_EQ(o.y, 10);
         }},
        {"OSD floor and alpha ceiling",
         [](device_settings& d) { osd_settings& o = st(d, 0, 0).osd[2]; o.font_size = 7; o.alpha = 129; },
         [](const device_settings& d) { EXPECT_EQ(st(d, 0, 0).osd[2].font_size, 8); EXPECT_EQ(st(d, 0, 0).osd[2].alpha, 100); }},
    };
    // Each row restores the snapshot, applies its edit, runs one pass and checks. Skipping the
    // restore would let one row's corrections leak into the next.
    for (const rule_case& c : cases) {
        // Failures raised inside c.check carry the row's name.
        SCOPED_TRACE(c.name);
        g_settings = defaults_;
        c.set(g_settings);
        // The printed output is dropped here; these rows only look at the record.
        validate();
        c.check(g_settings);
    }
}

// The H.265 rule clears RTMP in the same pass that counts a stream's outputs, so the count still
// sees RTMP on the first pass.
TEST_F(ConfigValidate, StreamCountingOutputsSwitchedOffLaterSettlesOnTheSecondPass) {
    stream_settings& s = st(g_settings, 2, 2);
    s.venc_codec = 265;
    only_output(s, &stream_settings::rtmp_enable);
    validate();
    // After the first pass, RTMP was still counted, so the stream is still marked in use.
    EXPECT_EQ(s.no_use, 0u);
    validate();
    // The second pass starts with no outputs left on the stream, so no_use becomes 1.
    EXPECT_EQ(s.no_use, 1u);
}

// Two passes are expected to settle any record. A third pass must then leave both the written text
// and the run-time stream fields unchanged.
TEST_F(ConfigValidate, ThirdPassChangesNothing) {
    // A record with many rules in play at once.
    device_settings& d = g_settings;
    d.wifi_hostap_hw_mode = "a";
    d.wifi_hostap_channel = 3;
    d.http_port = 554;
    d.min_qp = 0;
    d.max_qp = 0;
    d.groups[2].vi_cap_width = 5000;
    d.groups[2].vi_cap_x = 4000;
    d.groups[1].aenc_codec = 7;
    d.groups[0].vi_rotate = 3;
    st(d, 0, 1).venc_ts_muxrate = 8000;
    st(d, 1, 1).venc_codec = 1002;
    st(d, 1, 1).srt_enable = 1;
    st(d, 3, 0).venc_codec = 265;
    // This stream needs the second pass to settle, as StreamCountingOutputsSwitchedOffLater shows,
    // which is why two passes run before the snapshot.
    only_output(st(d, 3, 0), &stream_settings::rtmp_enable);
    only_output(st(d, 3, 1), &stream_settings::srt_enable);
    st(d, 3, 2).osd[0].alpha = 500;
    validate();
    validate();
    // Text of the settled record, taken after the second pass and compared after the third.
    const std::string settled = config_text(d, true);
    device_settings before = d;
    validate();
    EXPECT_EQ(config_text(d, true), settled);
    // venc_width, venc_height, venc_framerate and no_use are not among the documented written
    // keys, so they are compared field by field for all sixteen streams.
    for (int g = 0; g < 4; ++g)
        for (int s = 0; s < 4; ++s) {
            const stream_settings& a = before.groups[g].streams[s];
            const stream_settings& b = d.groups[g].streams[s];
            EXPECT_EQ(a.no_use, b.no_use);
            EXPECT_EQ(a.venc_width, b.venc_width);
            EXPECT_EQ(a.venc_height, b.venc_height);
            EXPECT_EQ(a.venc_framerate, b.venc_framerate);
        }
}

// A defaulted record gives 32 lines: four groups of four streams, two lines each.
TEST_F(ConfigValidate, PrintsTwoLinesPerStream) {
    const std::string out = validate();
    EXPECT_EQ(split_at_lf(out).size(), 32u);
    // Compares the first 37 characters, the full length of the expected prefix. On a mismatch, the
    // first 80 characters of the output are printed.
    EXPECT_EQ(out.compare(0, 37, "width_height_same_as_input(0):1 1920 "), 0) << out.substr(0, 80);
    // The defaults give a 30 fps stream on a 30 fps input for at least one stream.
    EXPECT_NE(out.find("venc_fps:30 vi_fps:30\n"), std::string::npos);
}

}  // namespace
