/*
 * Renders parts of the settings record as flat XML element sequences for the web API's get
 * documents, one function per document. Each function holds the recursive settings lock for its
 * whole run, so every number and text of one document comes from one state of g_settings. Elements
 * go straight to the caller's stream through the XU, XI and XT shorthands. Group, stream and
 * overlay indices arrive from requests and pass through index_or_0 before any array is indexed.
 */
#include "config/config_xml.h"

#include <mutex>

#include "config/settings.h"
#include "config/xml.h"

namespace {

// Maps anything outside 0..3 to 0, matching the four-entry groups, streams and osd arrays: -1 and
// 4 both give 0, while 2 stays 2. An out-of-range request therefore answers with the first entry
// instead of failing.
int32_t index_or_0(int32_t i) { return i < 0 || i > 3 ? 0 : i; }

}  // namespace

// Each shorthand writes to a variable named `out`, so it only works inside functions whose stream
// parameter has that name. XU is for unsigned fields, XI for signed ones and XT for text.
#define XU(name, v) xml_element_uint(out, name, v)
#define XI(name, v) xml_element_int(out, name, v)
#define XT(name, v) xml_element(out, name, v)

// Network, WiFi, 4G, port and display settings of the system page. The 4G and WiFi element groups
// appear only when the device was detected, so a page must read their absence as no device rather
// than as empty values.
void config_sys_xml(std::ostream& out) {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    const device_settings& d = g_settings;
    XT("ip", d.ip);
    XT("netmask", d.netmask);
    XT("gateway", d.gateway);
    XT("mac", d.mac);
    XU("dhcp_enable", d.dhcp_enable);
    XU("g4_dev_exist", d.g4_dev_exist);
    if (d.g4_dev_exist) {
        XU("g4_enable", d.g4_enable);
        XT("g4_apn", d.g4_apn);
        XT("g4_username", d.g4_username);
        XT("g4_password", d.g4_password);
        XU("g4_auth_type", d.g4_auth_type);
    }
    XU("wifi_dev_exist", d.wifi_dev_exist);
    if (d.wifi_dev_exist) {
        XU("wifi_enable", d.wifi_enable);
        XU("wifi_ap_mode", d.wifi_ap_mode);
        XT("wifi_hostap_hw_mode", d.wifi_hostap_hw_mode);
        XT("wifi_hostap_essid", d.wifi_hostap_essid);
        XT("wifi_hostap_psk", d.wifi_hostap_psk);
        XU("wifi_hostap_channel", d.wifi_hostap_channel);
        // Each of the three client profiles is wrapped in a <wifi> element whose id attribute is
        // the profile index 0..2. The wrapper's CRLF line ends are written directly rather than
        // through the element helpers.
        for (int i = 0; i < 3; ++i) {
            const wifi_profile& p = d.wifi_profiles[i];
            out << "<wifi id=\"" << i << "\">\r\n";
            XT("wifi_essid", p.essid);
            XT("wifi_psk", p.psk);
            XT("wifi_ip", p.ip);
            XT("wifi_netmask", p.netmask);
            XT("wifi_gateway", p.gateway);
            XU("wifi_dhcp_enable", p.dhcp_enable);
            out << "</wifi>\r\n";
        }
    }
    XT("dns0", d.dns0);
    XT("dns1", d.dns1);
    XU("http_port", d.http_port);
    XU("rtsp_port", d.rtsp_port);
    // The audio options here are group 0's; the other groups' copies appear in config_output_xml.
    const group_settings& g0 = d.groups[0];
    XU("rtsp_g711", g0.rtsp_g711);
    XU("rtsp_g711_8k", g0.rtsp_g711_8k);
    XU("rtsp_g711_mu", g0.rtsp_g711_mu);
    XU("audio_left_right", g0.audio_left_right);
    XU("pte_g711", g0.pte_g711);
    XU("ts_over_rtsp", d.ts_over_rtsp);
    XU("rtp_multicast", d.rtp_multicast);
    XU("udp_ttl", d.udp_ttl);
    XU("udp_sock_buf_size", d.udp_sock_buf_size);
    XU("rtsp_udp_sock_buf_size", d.rtsp_udp_sock_buf_size);
    XU("srt_latency", d.srt_latency);
    XU("edid_index", d.edid_index);
    XU("color_gamut", d.color_gamut);
    XU("sdr_hdr", d.sdr_hdr);
    XU("pc_tv", d.pc_tv);
    XT("html_password", d.html_password);
    XT("hostname", d.hostname);
    XT("language", d.language);
}

// Encoder, transport-stream, time, recording, serial and picture-processing settings of the
// advanced page, all taken from the device-wide part of the record.
void config_adv_xml(std::ostream& out) {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    const device_settings& d = g_settings;
    // Combining fields overrides the field choice; the page shows that as 2.
    XU("interlaced_only_bottom", d.field_to_frame ? 2u : d.interlaced_only_bottom);
    XU("field_to_frame", d.field_to_frame);
    XU("ts_muxer", d.ts_muxer);
    XU("ts_once", d.ts_once);
    XU("httpts_password_enable", d.httpts_password_enable);
    XU("g4_gw_as_dns", d.g4_gw_as_dns);
    XT("ntp_server", d.ntp_server);
    XU("ntp_enable", d.ntp_enable);
    XI("time_zone", d.time_zone);
    XU("hls_buffer_number", d.hls_buffer_number);
    XU("hls_splitter_time", d.hls_splitter_time);
    XU("ts_transport_stream_id", d.ts_transport_stream_id);
    XU("ts_pmt_start_pid", d.ts_pmt_start_pid);
    XU("ts_start_pid", d.ts_start_pid);
    XU("ts_tables_version", d.ts_tables_version);
    XU("ts_rc_mode", d.ts_rc_mode);
    XT("ts_service_name", d.ts_service_name);
    XT("ts_service_provider", d.ts_service_provider);
    XU("vmix_compatible", d.vmix_compatible);
    XU("audio_only", d.audio_only);
    XU("video_only", d.video_only);
    // Signed, so it goes through XI: the default -1 is written as -1, where XU would have written
    // 4294967295.
    XI("vo_intf_sync", d.vo_intf_sync);
    XU("hdmi_output_enable", d.hdmi_output_enable);
    XU("analog_audio_output_enable", d.analog_audio_output_enable);
    XU("sap_enable", d.sap_enable);
    XU("sar_present", d.sar_present);
    XU("sar_width", d.sar_width);
    XU("sar_height", d.sar_height);
    XU("auto_super_frame_reencode", d.auto_super_frame_reencode);
    XU("slice_split_enable", d.slice_split_enable);
    XU("slice_split_size", d.slice_split_size);
    XU("file_split_time", d.file_split_time);
    XU("min_qp", d.min_qp);
    XU("max_qp", d.max_qp);
    XU("i_qp", d.i_qp);
    XU("p_qp", d.p_qp);
    XU("schedule_restart_enable", d.schedule_restart_enable);
    XU("schedule_restart_time", d.schedule_restart_time);
    XU("net_packet_drop_threshold", d.net_packet_drop_threshold);
    XU("remserial_baudrate", d.remserial_baudrate);
    XU("remserial_tcp_port", d.remserial_tcp_port);
    XU("udp_private_package_size", d.udp_private_package_size);
    XU("csc_enable", d.csc_enable);
    XU("csc_luminance", d.csc_luminance);
    XU("csc_contrast", d.csc_contrast);
    XU("csc_hue", d.csc_hue);
    XU("csc_satuature", d.csc_satuature);
    XU("vpss_contrast", d.vpss_contrast);
    XU("vpss_ie_strength", d.vpss_ie_strength);
    XU("vpss_sf_strength", d.vpss_sf_strength);
    XU("vpss_tf_strength", d.vpss_tf_strength);
    XU("vpss_cf_strength", d.vpss_cf_strength);
    XU("vpss_ctf_strength", d.vpss_ctf_strength);
    XU("vpss_cvbs_strength", d.vpss_cvbs_strength);
}

// Audio input and capture settings of one input group. The input element reports the clamped
// index, so a request for group 7 shows input 0 together with group 0's values.
void config_input_xml(std::ostream& out, int32_t g) {
    g = index_or_0(g);
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    const group_settings& gr = g_settings.groups[g];
    XI("input", g);
    XU("ai_samplerate", gr.ai_samplerate);
    XU("aenc_samplerate", gr.aenc_samplerate);
    XU("aenc_bitrate", gr.aenc_bitrate);
    XU("aenc_codec", gr.aenc_codec);
    XU("aenc_input", gr.aenc_input);
    XI("analog_vol", gr.analog_vol);
    XI("digital_vol", gr.digital_vol);
    XU("vi_cap_x", gr.vi_cap_x);
    XU("vi_cap_y", gr.vi_cap_y);
    XU("vi_cap_width", gr.vi_cap_width);
    XU("vi_cap_height", gr.vi_cap_height);
    XU("vi_cap_framerate", gr.vi_cap_framerate);
    XU("vi_cap_interlaced", gr.vi_cap_interlaced);
    XU("vi_rotate", gr.vi_rotate);
    XU("vi_flip_mirror", gr.vi_flip_mirror);
    XU("vi_crop_enable", gr.vi_crop_enable);
    XU("vi_crop_x", gr.vi_crop_x);
    XU("vi_crop_y", gr.vi_crop_y);
    XU("vi_crop_width", gr.vi_crop_width);
    XU("vi_crop_height", gr.vi_crop_height);
}

// One stream's encoder and output settings, together with the group-level audio settings and
// capture size it depends on. Both indices are clamped first: g=5, s=2 reports input 0, output 2.
void config_output_xml(std::ostream& out, int32_t g, int32_t s) {
    g = index_or_0(g);
    s = index_or_0(s);
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    const group_settings& gr = g_settings.groups[g];
    const stream_settings& st = gr.streams[s];
    XI("input", g);
    XI("output", s);
    XU("aenc_codec", gr.aenc_codec);
    XU("aenc_bitrate", gr.aenc_bitrate);
    XU("rtsp_g711", gr.rtsp_g711);
    XU("rtsp_g711_8k", gr.rtsp_g711_8k);
    XU("rtsp_g711_mu", gr.rtsp_g711_mu);
    XU("audio_left_right", gr.audio_left_right);
    XU("pte_g711", gr.pte_g711);
    XU("venc_enable", st.venc_enable);
    XU("venc_codec", st.venc_codec);
    // A constant list, not a setting: the page is offered these codec names whatever venc_codec
    // holds.
    XT("venc_codec_supported", "H.265,H.264,MJPEG");
    XU("venc_gop", st.venc_gop);
    XU("vi_cap_width", gr.vi_cap_width);
    XU("vi_cap_height", gr.vi_cap_height);
    XU("venc_width_height_same_as_input", st.venc_width_height_same_as_input);
    XU("venc_width", st.venc_width);
    XU("venc_height", st.venc_height);
    XU("venc_framerate", st.venc_framerate);
    XU("venc_profile", st.venc_profile);
    XU("venc_rc_mode", st.venc_rc_mode);
    XU("venc_bitrate", st.venc_bitrate);
    // The element name drops the field's venc_ prefix.
    XU("ts_muxrate", st.venc_ts_muxrate);
    XU("http_private_enable", st.http_private_enable);
    XT("http_private_uri", st.http_private_uri);
    XU("http_ts_enable", st.http_ts_enable);
    XT("http_ts_uri", st.http_ts_uri);
    XU("http_jpg_enable", st.http_jpg_enable);
    XT("http_jpg_uri", st.http_jpg_uri);
    XU("http_mjpg_enable", st.http_mjpg_enable);
    XT("http_mjpg_uri", st.http_mjpg_uri);
    XU("http_hls_enable", st.http_hls_enable);
    XT("http_hls_uri", st.http_hls_uri);
    XU("http_flv_enable", st.http_flv_enable);
    XT("http_flv_uri", st.http_flv_uri);
    XU("rtsp_enable", st.rtsp_enable);
    XT("rtsp_uri", st.rtsp_uri);
    XU("rtmp_enable", st.rtmp_enable);
    XT("rtmp_uri", st.rtmp_uri);
    XU("rtmp_publish_enable", st.rtmp_publish_enable);
    XT("rtmp_publish_uri", st.rtmp_publish_uri);
    XU("multicast_enable", st.multicast_enable);
    XT("multicast_ip", st.multicast_ip);
    XU("multicast_port", st.multicast_port);
    XU("unicast_enable", st.unicast_enable);
    XT("unicast_ip", st.unicast_ip);
    XU("unicast_port", st.unicast_port);
    XU("srt_enable", st.srt_enable);
    XU("srt_port", st.srt_port);
    XU("srt_publish_enable", st.srt_publish_enable);
    XT("srt_publish_uri", st.srt_publish_uri);
    XU("srt_key_enable", st.srt_key_enable);
    XT("srt_key", st.srt_key);
}

// Clamps each of the three indices inline, so g=-1, s=1, k=9 reads groups[0].streams[1].osd[0].
// Unlike the other documents it echoes no index back, so the reply does not show that a clamp
// happened.
void config_osd_xml(std::ostream& out, int32_t g, int32_t s, int32_t k) {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    const osd_settings& o = g_settings.groups[index_or_0(g)].streams[index_or_0(s)].osd[index_or_0(k)];
    XI("enable", o.enable);
    XI("type", o.type);
    XI("x", o.x);
    XI("y", o.y);
    XI("alpha", o.alpha);
    XI("font_size", o.font_size);
    // The colours are unsigned words and use XU; every other numeric overlay field is signed and
    // uses XI.
    XU("color", o.color);
    XU("bcolor", o.bcolor);
    XT("txt", o.txt);
    XT("bmp", o.bmp);
}
