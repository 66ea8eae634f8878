// Validation of the settings record: fall-backs for out-of-range values and the
// derived encoder fields. Every rule reads the values as the earlier rules left them.
#include <stdio.h>

#include <mutex>

#include "config/config.h"
#include "config/net_text.h"

namespace {

// Audio codec numbers (audio_codec_id).
enum : uint32_t { kAacLc = 0, kHeAac = 1, kHeAacV2 = 2, kMp3 = 4, kMp2 = 6, kAc3 = 7, kOpus = 10 };
// Video codec numbers (PAYLOAD_TYPE_E).
enum : uint32_t { kH264 = 96, kH265 = 265, kMjpeg = 1002 };

// The range /set_output accepts for a video bit rate, in kbit/s.
const int64_t kMinVideoKbps = 32;
const int64_t kMaxVideoKbps = 90000;

void global_rules(device_settings& d) {
    // 1. Access-point channel by radio mode.
    if (d.wifi_hostap_hw_mode == "a") {
        if (d.wifi_hostap_channel <= 35) d.wifi_hostap_channel = 36;
    } else if (d.wifi_hostap_channel > 14) {
        d.wifi_hostap_channel = 12;
    }
    // 2. Ports. The web server on 554 would take the RTSP port, and the RTSP start
    // would then reboot the device at every start: serve the web on port 80 only.
    if (d.http_port == 554) d.http_port = 0;
    if (d.rtsp_port == 80) d.rtsp_port = 0;
    if (d.http_port == d.rtsp_port) d.rtsp_port = 0;
    // 3.
    if (d.ts_once > 128) d.ts_once = 128;
    if (d.ts_once <= 2) d.ts_once = 3;
    // 4.
    if (d.field_to_frame != 0) d.interlaced_only_bottom = 1;
    // 5.
    if (d.auto_super_frame_reencode != 0) d.auto_super_frame_reencode = 1;
    // 6.
    if (d.slice_split_enable != 0) {
        if (d.slice_split_size < 128) d.slice_split_size = 128;
        if (d.slice_split_size >= 65536) d.slice_split_size = 65535;
    }
    // 7.
    if (d.ts_start_pid == d.ts_pmt_start_pid) d.ts_start_pid = d.ts_pmt_start_pid + 1;
    // 8, 9. Quantisers.
    if (d.min_qp == 0 || d.min_qp > 35) d.min_qp = 5;
    if (d.max_qp <= d.min_qp) d.max_qp = d.min_qp + 10;
    if (d.max_qp > 50) d.max_qp = 50;
    // 10.
    if (d.color_gamut > 2) d.color_gamut = 2;
    // 11. Colour-space conversion.
    uint32_t* csc[] = {&d.csc_luminance, &d.csc_contrast, &d.csc_hue, &d.csc_satuature};
    for (uint32_t* v : csc)
        if (*v > 100) *v = 50;
    if (d.csc_enable == 0)
        for (uint32_t* v : csc) *v = 50;
    // 12. Picture-process strengths.
    struct limit {
        uint32_t* field;
        uint32_t max;
        uint32_t fallback;
    };
    const limit limits[] = {
        {&d.vpss_contrast, 63, 8},      {&d.vpss_ie_strength, 16, 4},  {&d.vpss_sf_strength, 255, 24},
        {&d.vpss_tf_strength, 63, 12},  {&d.vpss_cf_strength, 255, 12}, {&d.vpss_ctf_strength, 32, 16},
        {&d.vpss_cvbs_strength, 32, 24},
    };
    for (const limit& l : limits)
        if (*l.field > l.max) *l.field = l.fallback;
}

void clamp_audio(group_settings& gr, uint32_t lo, uint32_t hi, uint32_t below, uint32_t above) {
    if (gr.aenc_bitrate < lo) gr.aenc_bitrate = below;
    else if (gr.aenc_bitrate > hi) gr.aenc_bitrate = above;
}

void group_rules(group_settings& gr, int g) {
    // 1.
    if (gr.rtsp_g711 == 0) gr.rtsp_g711_8k = 0;
    // 2. Audio bit rate by codec.
    switch (gr.aenc_codec) {
    case kAacLc: clamp_audio(gr, 48000, 320000, 48000, 320000); break;
    case kHeAac: clamp_audio(gr, 24000, 48000, 24000, 48000); break;
    case kHeAacV2: clamp_audio(gr, 12000, 32000, 12000, 32000); break;
    case kMp3:
    case kMp2: clamp_audio(gr, 32000, 320000, 128000, 128000); break;
    case kAc3:
        clamp_audio(gr, 40000, 640000, 128000, 128000);
        gr.rtsp_g711 = 1;
        break;
    case kOpus: gr.aenc_samplerate = 48000; break;
    default: break;
    }
    // 3.
    if (gr.aenc_input == 1) gr.ai_samplerate = 48000;
    // 4, 5. Volumes (signed).
    if (gr.analog_vol < -87 || gr.analog_vol > 86) gr.analog_vol = 10;
    if (gr.digital_vol < -50 || gr.digital_vol > 50) gr.digital_vol = 0;
    // 6. Origin against the size as stored, before the size caps.
    if (gr.vi_cap_x >= gr.vi_cap_width) gr.vi_cap_x = 0;
    if (gr.vi_cap_y >= gr.vi_cap_height) gr.vi_cap_y = 0;
    // 7.
    if (gr.vi_cap_width == 0) gr.vi_cap_width = 1920;
    if (gr.vi_cap_width > 3840) gr.vi_cap_width = 3840;
    if (gr.vi_cap_height == 0) gr.vi_cap_height = 1080;
    if (gr.vi_cap_height > 2160) gr.vi_cap_height = 2160;
    // 8. Groups 2 and 3 capture at most full HD.
    if (g >= 2) {
        if (gr.vi_cap_width > 1920) gr.vi_cap_width = 1920;
        if (gr.vi_cap_height > 1200) gr.vi_cap_height = 1080;
    }
    // 9, 10.
    if (gr.vi_cap_framerate == 0 || gr.vi_cap_framerate > 200) gr.vi_cap_framerate = 60;
    if (gr.vi_cap_interlaced != 0) gr.vi_cap_interlaced = 1;
}

void stream_rules(device_settings& d, group_settings& gr, stream_settings& st, int s) {
    // 1.
    st.venc_width = st.venc_prefer_width;
    st.venc_height = st.venc_prefer_height;
    st.venc_framerate = st.venc_prefer_framerate;
    // 2.
    st.http_jpg_enable = st.http_mjpg_enable = st.venc_codec == kMjpeg ? 1 : 0;
    // 3. Any output at all? The SRT outputs count too: they take their bytes from
    // the transport-stream muxer, which rule 4 switches on for them.
    st.no_use = 1;
    if (st.http_flv_enable || st.http_hls_enable || st.http_private_enable || st.http_ts_enable ||
        st.multicast_enable || st.rtmp_enable || st.rtmp_publish_enable || st.rtsp_enable || st.unicast_enable ||
        st.http_jpg_enable || st.http_mjpg_enable || st.srt_enable || st.srt_publish_enable)
        st.no_use = 0;
    // 4. Every transport-stream output is fed by the HTTP-TS muxer.
    if (st.multicast_enable || st.srt_enable || st.srt_publish_enable) st.http_ts_enable = 1;
    // 5.
    if (st.http_flv_enable || st.rtmp_enable || st.rtmp_publish_enable) d.flv_output_enabled = 1;
    // 6.
    if (st.venc_width == 0) st.venc_width = gr.vi_cap_width;
    if (st.venc_height == 0) st.venc_height = gr.vi_cap_height;
    // 7.
    if (s <= 1) {
        if (st.venc_width_height_same_as_input != 0) {
            st.venc_width = gr.vi_cap_width;
            st.venc_height = gr.vi_cap_height;
        }
    } else {
        st.venc_width_height_same_as_input = 0;
    }
    printf("width_height_same_as_input(%d):%d %d %d\n", s, static_cast<int>(st.venc_width_height_same_as_input),
           static_cast<int>(st.venc_width), static_cast<int>(st.venc_height));
    if (s == 0) {
        if (st.venc_framerate > 75) st.venc_framerate = 60;
    } else {
        if (st.venc_width > 1920) st.venc_width = 1920;
        if (st.venc_height > 1200) st.venc_height = 1080;
    }
    st.venc_enable = 1;
    // 8.
    if (gr.vi_cap_framerate < st.venc_framerate) st.venc_framerate = gr.vi_cap_framerate;
    if (st.venc_gop == 0) st.venc_gop = 1;
    printf("venc_fps:%d vi_fps:%d\n", static_cast<int>(st.venc_framerate), static_cast<int>(gr.vi_cap_framerate));
    // 9.
    if (st.venc_codec == kH264 && st.venc_profile > 2) st.venc_profile = 2;
    else if (st.venc_codec == kH265) st.venc_profile = 0;
    // 10.
    if (st.venc_rc_mode != 0) st.venc_rc_mode = 1;
    // 11. Fixed multiplex rate: the video gets the mux rate divided by the
    // overhead ratio (tenths), less the audio. Worked out in 64 bits and kept in
    // the range a user could set, so no mux rate wraps into a nonsense bit rate.
    if (st.venc_ts_muxrate != 0) {
        if (d.ts_rc_mode < 11 || d.ts_rc_mode > 30) d.ts_rc_mode = 13;
        st.venc_rc_mode = 0;
        int64_t bps = 10000 * static_cast<int64_t>(st.venc_ts_muxrate) / d.ts_rc_mode -
                      static_cast<int64_t>(gr.aenc_bitrate);
        int64_t kbps = bps / 1000;
        if (kbps < kMinVideoKbps) kbps = kMinVideoKbps;
        if (kbps > kMaxVideoKbps) kbps = kMaxVideoKbps;
        st.venc_bitrate = static_cast<uint32_t>(kbps);
    }
    // 12. Rotation after the caps: a rotated stream may be 1080 wide, 1920 high.
    if (gr.vi_rotate & 1) {
        uint32_t w = st.venc_width;
        st.venc_width = st.venc_height;
        st.venc_height = w;
    }
    // 13. Outputs by codec.
    if (st.venc_codec == kMjpeg) {
        st.http_ts_enable = st.http_hls_enable = st.http_flv_enable = 0;
        st.rtmp_enable = st.rtmp_publish_enable = 0;
        st.srt_enable = st.srt_publish_enable = 0;
        if (d.rtp_multicast != 1) st.multicast_enable = 0;
    } else if (st.venc_codec == kH265) {
        st.rtmp_enable = 0;
    }
    // 14.
    if (st.rtmp_publish_enable != 0) st.rtmp_enable = 0;
    // 15.
    if (st.srt_key_enable != 1) st.srt_key_enable = 0;
    // The senders would read a non-address as the broadcast address, and leading
    // zeros as octal: anything but a dotted IPv4 address falls back to the default.
    if (!ipv4_canonical(st.multicast_ip, st.multicast_ip)) st.multicast_ip = "238.0.0.1";
    // OSD items (signed).
    for (osd_settings& o : st.osd) {
        if (o.x < 0) o.x = 10;
        if (o.y < 0) o.y = 10;
        if (o.font_size < 8) o.font_size = 8;
        if (o.font_size > 72) o.font_size = 72;
        if (o.alpha < 0 || o.alpha > 128) o.alpha = 100;
    }
}

}  // namespace

int config_validate() {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    device_settings& d = g_settings;
    global_rules(d);
    for (int g = 0; g < 4; ++g) {
        group_settings& gr = d.groups[g];
        group_rules(gr, g);
        for (int s = 0; s < 4; ++s) stream_rules(d, gr, gr.streams[s], s);
    }
    return 0;
}
