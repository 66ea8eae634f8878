/*
 * Defines the key tables that tie each configuration key pattern to the field of the settings
 * record it names, and config_key, which fills a pattern's "%d" slots. Each row pairs a pattern
 * with a captureless lambda that, given a record, returns a field_ref holding the field's address
 * and kind. The kind comes from whichever field_of overload the field's type selects. Global rows
 * also carry the block that decides where the key is written. Profile and group rows take one
 * index, stream rows two and OSD rows three, which config_key fills in pattern order.
 */
#include "config/settings_keys.h"

// One entry per key pattern. The field's type picks the value's kind (field_of
// overloads), so a table row cannot disagree with the record.
#define GK(key, block, field) {key, key_block::block, [](device_settings& d) { return field_of(d.field); }}
// Profile rows have no block: the lambda takes one WiFi profile, and the pattern's single "%d" is
// that profile's index, so profile 2 with "ap%d_psk:" gives "ap2_psk:".
#define PK(key, field) {key, [](wifi_profile& p) { return field_of(p.field); }}
// Group rows take one group_settings, and their one "%d" is the group index: group 1 with
// "g%d_vi_crop_x:" gives "g1_vi_crop_x:".
#define RK(key, field) {key, [](group_settings& g) { return field_of(g.field); }}
// Stream rows take one stream_settings, and their two "%d" are the group and then the stream
// index: group 0, stream 1 gives "g0_s1_rtsp_uri:".
#define SK(key, field) {key, [](stream_settings& s) { return field_of(s.field); }}
// OSD rows take one osd_settings, with three "%d" for group, stream and OSD item:
// config_key("g%d_s%d_osd%d_txt:", 1, 0, 3) gives "g1_s0_osd3_txt:".
#define OSDK(key, field) {key, [](osd_settings& o) { return field_of(o.field); }}

// Rows stay together by block: network, then 4G, then WiFi, then the globals, with "mac:" the only
// identity row and the last. No pattern here has a "%d", so config_key returns each unchanged.
// Because field_of takes a non-const reference, a field whose type is not uint32_t, int32_t or
// std::string matches no overload, and its row does not compile.
const global_key kGlobalKeys[] = {
    GK("ip:", network, ip),
    GK("netmask:", network, netmask),
    GK("gateway:", network, gateway),
    GK("dhcp_enable:", network, dhcp_enable),
    GK("g4_enable:", g4, g4_enable),
    GK("g4_apn:", g4, g4_apn),
    GK("g4_username:", g4, g4_username),
    GK("g4_password:", g4, g4_password),
    GK("g4_auth_type:", g4, g4_auth_type),
    GK("wifi_enable:", wifi, wifi_enable),
    GK("wifi_ap_mode:", wifi, wifi_ap_mode),
    GK("wifi_hostap_hw_mode:", wifi, wifi_hostap_hw_mode),
    GK("wifi_hostap_essid:", wifi, wifi_hostap_essid),
    GK("wifi_hostap_psk:", wifi, wifi_hostap_psk),
    GK("wifi_hostap_channel:", wifi, wifi_hostap_channel),
    GK("dns0:", globals, dns0),
    GK("dns1:", globals, dns1),
    GK("http_port:", globals, http_port),
    GK("rtsp_port:", globals, rtsp_port),
    GK("ts_over_rtsp:", globals, ts_over_rtsp),
    GK("rtp_multicast:", globals, rtp_multicast),
    GK("udp_ttl:", globals, udp_ttl),
    GK("udp_sock_buf_size:", globals, udp_sock_buf_size),
    GK("rtsp_udp_sock_buf_size:", globals, rtsp_udp_sock_buf_size),
    GK("srt_latency:", globals, srt_latency),
    GK("audio_only:", globals, audio_only),
    GK("video_only:", globals, video_only),
    GK("vo_intf_sync:", globals, vo_intf_sync),
    GK("edid_index:", globals, edid_index),
    GK("color_gamut:", globals, color_gamut),
    GK("sdr_hdr:", globals, sdr_hdr),
    GK("pc_tv:", globals, pc_tv),
    GK("ite_audio_tick_max:", globals, ite_audio_tick_max),
    GK("hdmi_output_enable:", globals, hdmi_output_enable),
    GK("analog_audio_output_enable:", globals, analog_audio_output_enable),
    GK("html_password:", globals, html_password),
    GK("hostname:", globals, hostname),
    GK("language:", globals, language),
    GK("ts_muxer:", globals, ts_muxer),
    GK("ts_once:", globals, ts_once),
    GK("httpts_password_enable:", globals, httpts_password_enable),
    GK("g4_gw_as_dns:", globals, g4_gw_as_dns),
    GK("time_zone:", globals, time_zone),
    GK("ntp_enable:", globals, ntp_enable),
    GK("ntp_server:", globals, ntp_server),
    GK("interlaced_only_bottom:", globals, interlaced_only_bottom),
    GK("field_to_frame:", globals, field_to_frame),
    GK("hls_buffer_number:", globals, hls_buffer_number),
    GK("hls_splitter_time:", globals, hls_splitter_time),
    GK("ts_transport_stream_id:", globals, ts_transport_stream_id),
    GK("ts_pmt_start_pid:", globals, ts_pmt_start_pid),
    GK("ts_start_pid:", globals, ts_start_pid),
    GK("ts_tables_version:", globals, ts_tables_version),
    GK("ts_rc_mode:", globals, ts_rc_mode),
    GK("ts_service_name:", globals, ts_service_name),
    GK("ts_service_provider:", globals, ts_service_provider),
    GK("vmix_compatible:", globals, vmix_compatible),
    GK("sap_enable:", globals, sap_enable),
    GK("sar_present:", globals, sar_present),
    GK("sar_width:", globals, sar_width),
    GK("sar_height:", globals, sar_height),
    GK("auto_super_frame_reencode:", globals, auto_super_frame_reencode),
    GK("slice_split_enable:", globals, slice_split_enable),
    GK("slice_split_size:", globals, slice_split_size),
    GK("file_split_time:", globals, file_split_time),
    GK("min_qp:", globals, min_qp),
    GK("max_qp:", globals, max_qp),
    GK("i_qp:", globals, i_qp),
    GK("p_qp:", globals, p_qp),
    GK("schedule_restart_enable:", globals, schedule_restart_enable),
    GK("schedule_restart_time:", globals, schedule_restart_time),
    GK("net_packet_drop_threshold:", globals, net_packet_drop_threshold),
    GK("remserial_baudrate:", globals, remserial_baudrate),
    GK("remserial_tcp_port:", globals, remserial_tcp_port),
    GK("udp_private_package_size:", globals, udp_private_package_size),
    GK("csc_enable:", globals, csc_enable),
    GK("csc_luminance:", globals, csc_luminance),
    GK("csc_contrast:", globals, csc_contrast),
    GK("csc_hue:", globals, csc_hue),
    GK("csc_satuature:", globals, csc_satuature),
    GK("vpss_contrast:", globals, vpss_contrast),
    GK("vpss_ie_strength:", globals, vpss_ie_strength),
    GK("vpss_sf_strength:", globals, vpss_sf_strength),
    GK("vpss_tf_strength:", globals, vpss_tf_strength),
    GK("vpss_cf_strength:", globals, vpss_cf_strength),
    GK("vpss_ctf_strength:", globals, vpss_ctf_strength),
    GK("vpss_cvbs_strength:", globals, vpss_cvbs_strength),
    GK("mac:", identity, mac),
};
// The count is computed here, where the array's size is known. Other translation units see only
// the extern declaration of an array with no bound and cannot apply sizeof, so they read this
// constant. Adding or removing a row updates it automatically.
const size_t kGlobalKeyCount = sizeof kGlobalKeys / sizeof kGlobalKeys[0];

// Every pattern carries exactly one "%d", the profile index. The lambdas return fields of the
// profile they are given, so a caller picks the profile before it reads or writes.
const profile_key kProfileKeys[] = {
    PK("ap%d_essid:", essid),
    PK("ap%d_psk:", psk),
    PK("ap%d_ip:", ip),
    PK("ap%d_netmask:", netmask),
    PK("ap%d_gateway:", gateway),
    PK("ap%d_dhcp_enable:", dhcp_enable),
};
const size_t kProfileKeyCount = sizeof kProfileKeys / sizeof kProfileKeys[0];

// All group keys start with "g%d_", so filling the group index alone yields the full key. Audio
// rows come first, then capture, rotation and crop.
const group_key kGroupKeys[] = {
    RK("g%d_ai_samplerate:", ai_samplerate),
    RK("g%d_aenc_samplerate:", aenc_samplerate),
    RK("g%d_aenc_bitrate:", aenc_bitrate),
    RK("g%d_aenc_codec:", aenc_codec),
    RK("g%d_aenc_input:", aenc_input),
    RK("g%d_analog_vol:", analog_vol),
    RK("g%d_digital_vol:", digital_vol),
    RK("g%d_rtsp_g711:", rtsp_g711),
    RK("g%d_rtsp_g711_8k:", rtsp_g711_8k),
    RK("g%d_rtsp_g711_mu:", rtsp_g711_mu),
    RK("g%d_audio_left_right:", audio_left_right),
    RK("g%d_pte_g711:", pte_g711),
    RK("g%d_vi_cap_x:", vi_cap_x),
    RK("g%d_vi_cap_y:", vi_cap_y),
    RK("g%d_vi_cap_width:", vi_cap_width),
    RK("g%d_vi_cap_height:", vi_cap_height),
    RK("g%d_vi_cap_framerate:", vi_cap_framerate),
    RK("g%d_vi_cap_interlaced:", vi_cap_interlaced),
    RK("g%d_vi_rotate:", vi_rotate),
    RK("g%d_vi_flip_mirror:", vi_flip_mirror),
    RK("g%d_vi_crop_enable:", vi_crop_enable),
    RK("g%d_vi_crop_x:", vi_crop_x),
    RK("g%d_vi_crop_y:", vi_crop_y),
    RK("g%d_vi_crop_width:", vi_crop_width),
    RK("g%d_vi_crop_height:", vi_crop_height),
};
const size_t kGroupKeyCount = sizeof kGroupKeys / sizeof kGroupKeys[0];

// The stream index is the second "%d". Swapping a and b in config_key would name another stream's
// field without any error.
const stream_key kStreamKeys[] = {
    SK("g%d_s%d_venc_codec:", venc_codec),
    SK("g%d_s%d_venc_gop:", venc_gop),
    SK("g%d_s%d_venc_width_height_same_as_input:", venc_width_height_same_as_input),
    SK("g%d_s%d_venc_prefer_width:", venc_prefer_width),
    SK("g%d_s%d_venc_prefer_height:", venc_prefer_height),
    SK("g%d_s%d_venc_prefer_framerate:", venc_prefer_framerate),
    SK("g%d_s%d_venc_profile:", venc_profile),
    SK("g%d_s%d_venc_rc_mode:", venc_rc_mode),
    SK("g%d_s%d_venc_bitrate:", venc_bitrate),
    SK("g%d_s%d_venc_ts_muxrate:", venc_ts_muxrate),
    SK("g%d_s%d_http_private_enable:", http_private_enable),
    SK("g%d_s%d_http_private_uri:", http_private_uri),
    SK("g%d_s%d_http_ts_enable:", http_ts_enable),
    SK("g%d_s%d_http_ts_uri:", http_ts_uri),
    SK("g%d_s%d_http_jpg_enable:", http_jpg_enable),
    SK("g%d_s%d_http_jpg_uri:", http_jpg_uri),
    SK("g%d_s%d_http_mjpg_enable:", http_mjpg_enable),
    SK("g%d_s%d_http_mjpg_uri:", http_mjpg_uri),
    SK("g%d_s%d_http_hls_enable:", http_hls_enable),
    SK("g%d_s%d_http_hls_uri:", http_hls_uri),
    SK("g%d_s%d_http_flv_enable:", http_flv_enable),
    SK("g%d_s%d_http_flv_uri:", http_flv_uri),
    SK("g%d_s%d_rtsp_enable:", rtsp_enable),
    SK("g%d_s%d_rtsp_uri:", rtsp_uri),
    SK("g%d_s%d_rtmp_enable:", rtmp_enable),
    SK("g%d_s%d_rtmp_uri:", rtmp_uri),
    SK("g%d_s%d_rtmp_publish_enable:", rtmp_publish_enable),
    SK("g%d_s%d_rtmp_publish_uri:", rtmp_publish_uri),
    SK("g%d_s%d_multicast_enable:", multicast_enable),
    SK("g%d_s%d_multicast_ip:", multicast_ip),
    SK("g%d_s%d_multicast_port:", multicast_port),
    SK("g%d_s%d_unicast_enable:", unicast_enable),
    SK("g%d_s%d_unicast_ip:", unicast_ip),
    SK("g%d_s%d_unicast_port:", unicast_port),
    SK("g%d_s%d_srt_enable:", srt_enable),
    SK("g%d_s%d_srt_port:", srt_port),
    SK("g%d_s%d_srt_publish_enable:", srt_publish_enable),
    SK("g%d_s%d_srt_publish_uri:", srt_publish_uri),
    SK("g%d_s%d_srt_key:", srt_key),
    SK("g%d_s%d_srt_key_enable:", srt_key_enable),
};
const size_t kStreamKeyCount = sizeof kStreamKeys / sizeof kStreamKeys[0];

// Three indexes in the order group, stream, OSD item. config_key has exactly three slots, so this
// is the deepest pattern it can fill.
const osd_key kOsdKeys[] = {
    OSDK("g%d_s%d_osd%d_enable:", enable),
    OSDK("g%d_s%d_osd%d_type:", type),
    OSDK("g%d_s%d_osd%d_x:", x),
    OSDK("g%d_s%d_osd%d_y:", y),
    OSDK("g%d_s%d_osd%d_alpha:", alpha),
    OSDK("g%d_s%d_osd%d_font_size:", font_size),
    OSDK("g%d_s%d_osd%d_color:", color),
    OSDK("g%d_s%d_osd%d_bcolor:", bcolor),
    OSDK("g%d_s%d_osd%d_txt:", txt),
    OSDK("g%d_s%d_osd%d_bmp:", bmp),
};
const size_t kOsdKeyCount = sizeof kOsdKeys / sizeof kOsdKeys[0];

// Walks the pattern once and replaces each "%d", in turn, with a, b, then c, written in decimal by
// std::to_string, so -1 becomes "-1". Every other character is copied, including a "%" not
// followed by "d". Indexes the pattern does not use are ignored. A fourth "%d" would be copied as
// text, since used stops at 3.
std::string config_key(const char* pattern, int a, int b, int c) {
    const int idx[3] = {a, b, c};
    int used = 0;
    std::string key;
    for (const char* p = pattern; *p; ++p) {
        // p[1] is read only when p[0] is '%'. A trailing '%' then has the terminator as p[1], so
        // the test never reads past the string.
        if (p[0] == '%' && p[1] == 'd' && used < 3) {
            key += std::to_string(idx[used++]);
            // Steps over the 'd'; the loop's own increment then moves past it.
            ++p;
        } else {
            key += *p;
        }
    }
    return key;
}
