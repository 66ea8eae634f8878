/*
 * Holds the single settings record and its lock, and fills the record with factory values.
 * config_set_defaults runs the board probes first. Then, under the lock, it assigns the
 * device-wide constants, the wired and WiFi identity and the 4G state. Finally it hands each of
 * the four groups to group_defaults and each of their four streams to stream_defaults, with the
 * stream number n = 4g + s. Fields it never touches, such as the WiFi profiles' essid and psk,
 * keep the values the record already had.
 */
#include "config/settings.h"

#include <cstdio>

#include "system/g4_presence.h"
#include "system/netif_query.h"

device_settings g_settings;

std::recursive_mutex& settings_lock() {
    // Function-local, so it exists before any static initialiser could need it.
    static std::recursive_mutex m;
    return m;
}

std::string default_mac_address() { return "00:08:08:0a:1b:66"; }

namespace {

// Example LAN address of the publish URLs: the user replaces it with the server's.
const char kExampleServer[] = "192.168.1.100";

// Formats one integer into a path. 32 bytes are ample for the patterns used here, the longest
// being "/15.m3u8" at n = 15.
std::string path_of(const char* fmt, int n) {
    char buf[32];
    snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

// s is the position inside the group and picks the size and which outputs start on. n numbers the
// stream across the whole device and picks its paths and ports. For g = 1, s = 2 (n = 6): 640x360,
// "/6.ts", multicast port 1240, SRT listen port 9006.
void stream_defaults(stream_settings& st, int s, int n) {
    st.venc_enable = 1;
    st.no_use = 0;
    st.venc_codec = 96;
    st.venc_gop = 30;
    st.venc_framerate = 30;
    st.venc_profile = 2;
    st.venc_rc_mode = 1;
    st.venc_bitrate = 3200;
    st.venc_ts_muxrate = 0;
    if (s == 0) {
        st.venc_width = 1920;
        st.venc_height = 1080;
        st.venc_width_height_same_as_input = 1;
    } else if (s == 1) {
        st.venc_width = 1280;
        st.venc_height = 720;
        st.venc_width_height_same_as_input = 0;
    } else {
        st.venc_width = 640;
        st.venc_height = 360;
        st.venc_width_height_same_as_input = 0;
    }
    st.venc_prefer_width = st.venc_width;
    st.venc_prefer_height = st.venc_height;
    st.venc_prefer_framerate = st.venc_framerate;

    // Only stream 0 of each group starts with TS, FLV, private HTTP and RTSP on; still-image and
    // MJPEG outputs are on for every stream.
    const uint32_t first = s == 0 ? 1 : 0;
    st.http_ts_enable = first;
    st.http_flv_enable = first;
    st.http_private_enable = first;
    st.rtsp_enable = first;
    st.http_jpg_enable = 1;
    st.http_mjpg_enable = 1;
    st.http_hls_enable = 0;
    st.rtmp_enable = 0;
    st.rtmp_publish_enable = 0;
    st.multicast_enable = 0;
    st.unicast_enable = 0;
    st.srt_enable = 0;
    st.srt_publish_enable = 0;

    st.http_ts_uri = path_of("/%d.ts", n);
    st.http_jpg_uri = path_of("/%d.jpg", n);
    st.http_mjpg_uri = path_of("/%d.mjpg", n);
    st.http_hls_uri = path_of("/%d.m3u8", n);
    st.http_flv_uri = path_of("/%d.flv", n);
    st.http_private_uri = path_of("/%d.pte", n);
    st.rtsp_uri = path_of("/%d", n);
    st.rtmp_uri = path_of("/%d", n);
    st.rtmp_publish_uri = std::string("rtmp://") + kExampleServer + "/live/" + std::to_string(n);

    st.multicast_ip = "238.0.0.1";
    st.multicast_port = 1234 + n;
    st.unicast_port = 1000;
    st.srt_port = 9000 + n;
    // The caller's port follows the stream index alone, so every group's
    // stream s publishes to the same port.
    st.srt_publish_uri = std::string("srt://") + kExampleServer + ":" + std::to_string(9000 + s);
    st.srt_key = "7391046285";
    st.srt_key_enable = 0;

    for (int k = 0; k < 4; ++k) {
        osd_settings& o = st.osd[k];
        o.enable = 0;
        o.type = 0;
        o.x = 10;
        // Overlay items are stacked 52 apart from y = 10, so k = 3 starts at y = 166.
        o.y = 10 + 52 * k;
        o.alpha = 100;
        o.font_size = 36;
        o.color = 0;
        o.bcolor = 16777215;
    }
}

// Capture defaults describe a 1920x1080, 30 frame/s progressive input at the top-left origin. Crop
// is off with zero size, and vi_crop_x and vi_crop_y are left as the record holds them.
void group_defaults(group_settings& gr) {
    gr.signal_present = 1;
    gr.vi_cap_x = 0;
    gr.vi_cap_y = 0;
    gr.vi_cap_width = 1920;
    gr.vi_cap_height = 1080;
    gr.vi_cap_framerate = 30;
    gr.vi_cap_interlaced = 0;
    gr.nosig_pic_enabled = 0;
    gr.vi_rotate = 0;
    gr.vi_flip_mirror = 0;
    gr.vi_crop_enable = 0;
    gr.vi_crop_width = 0;
    gr.vi_crop_height = 0;
    gr.ai_samplerate = 48000;
    gr.aenc_samplerate = 44100;
    gr.aenc_codec = 0;  // AAC-LC
    // Bit/s, unlike the kbit/s of venc_bitrate: 128000 here is 128 kbit/s.
    gr.aenc_bitrate = 128000;
    gr.aenc_input = 0;
    gr.analog_vol = 10;
    gr.digital_vol = 0;
    gr.rtsp_g711 = 0;
    gr.rtsp_g711_8k = 1;
    gr.rtsp_g711_mu = 0;
    gr.audio_left_right = 0;
    gr.pte_g711 = 1;
}

}  // namespace

void config_set_defaults() {
    // The presence probes talk to the board; run them before taking the lock so
    // the lock never spans a call outside the settings.
    std::string wifi_mac;
    const bool wifi_found = iface_mac_text("wlan0", wifi_mac);
    const int g4_found = g4_device_present();

    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    device_settings& d = g_settings;

    // 1. Texts of the web interface, then the constant numbers.
    d.html_password = "trelk";
    d.hostname = "encoder";
    d.language = "chinese";
    d.http_port = 8086;
    d.rtsp_port = 8554;
    d.ts_over_rtsp = 0;
    d.rtp_multicast = 0;
    d.udp_ttl = 64;
    d.udp_sock_buf_size = 20971520;
    d.rtsp_udp_sock_buf_size = 20971520;
    d.srt_latency = 150;
    d.audio_only = 0;
    d.video_only = 0;
    d.edid_index = 0;
    d.color_gamut = 2;
    d.sdr_hdr = 1;
    d.pc_tv = 1;
    d.ite_audio_tick_max = 5;
    d.hdmi_output_enable = 1;
    d.analog_audio_output_enable = 1;
    d.vo_intf_sync = -1;
    d.interlaced_only_bottom = 1;
    d.field_to_frame = 0;
    d.ts_muxer = 1;
    d.ts_once = 7;
    d.ts_transport_stream_id = 101;
    d.ts_pmt_start_pid = 480;
    d.ts_start_pid = 481;
    d.ts_tables_version = 6;
    d.ts_rc_mode = 0;
    d.hls_splitter_time = 10;
    d.hls_buffer_number = 5;
    d.vmix_compatible = 0;
    d.sap_enable = 1;
    d.sar_present = 0;
    d.sar_width = 1;
    d.sar_height = 1;
    d.auto_super_frame_reencode = 1;
    d.slice_split_enable = 0;
    d.slice_split_size = 1024;
    d.min_qp = 5;
    d.max_qp = 38;
    d.i_qp = 5;
    d.p_qp = 40;
    d.schedule_restart_enable = 0;
    d.schedule_restart_time = 180;
    d.net_packet_drop_threshold = 5000;
    d.remserial_baudrate = 9600;
    d.remserial_tcp_port = 5150;
    d.httpts_password_enable = 0;
    d.g4_gw_as_dns = 1;
    d.time_zone = 8;
    d.ntp_enable = 0;
    d.udp_private_package_size = 1400;
    d.file_split_time = 1800;
    d.debug_off_stream = 0;
    d.flv_output_enabled = 0;
    d.disk_mount = 0;
    d.record = 0;
    d.recording = 0;
    d.disk_exist = 0;
    d.disk_unformat = 0;
    d.disk_full = 0;
    d.disk_slow = 0;
    d.disk_is_usb = 1;
    d.net_packet_dropped = 0;
    d.net_packet_sent = 0;
    d.vpss_contrast = 8;
    d.vpss_ie_strength = 0;
    d.vpss_sf_strength = 24;
    d.vpss_tf_strength = 12;
    d.vpss_cf_strength = 12;
    d.vpss_ctf_strength = 16;
    d.vpss_cvbs_strength = 24;
    d.dns0 = "8.8.8.8";
    d.dns1 = "192.168.1.1";
    d.ts_service_name = "Live";
    d.ts_service_provider = "Encoder";
    d.ntp_server = "pool.ntp.org";
    d.ip = "192.168.1.168";
    d.netmask = "255.255.255.0";
    d.gateway = "192.168.1.1";

    // 2. Wired identity.
    d.mac = default_mac_address();
    d.dhcp_enable = 0;

    // 3. Access-point name: composed before the WiFi probe, so it never depends on it.
    std::string essid = "AP_Encoder";
    // device_number is not set in this function, so the suffix uses whatever the record already
    // holds: 0 leaves "AP_Encoder", 3 gives "AP_Encoder_3".
    if (d.device_number != 0) essid += "_" + std::to_string(d.device_number);

    // 4. WiFi presence.
    d.wifi_ifname = "wlan0";
    // Without a WiFi interface, wifi_mac keeps its previous value. wifi_enable follows presence,
    // so a missing adapter is also disabled.
    if (wifi_found) d.wifi_mac = wifi_mac;
    d.wifi_dev_exist = wifi_found ? 1 : 0;
    d.wifi_enable = d.wifi_dev_exist != 0 ? 1 : 0;

    // 5. WiFi profiles and access point.
    for (wifi_profile& p : d.wifi_profiles) {
        // All three profiles start on DHCP; the static address is what wifi_current_ip reports
        // when a profile's dhcp_enable is cleared.
        p.ip = "192.168.0.168";
        p.netmask = "255.255.255.0";
        p.gateway = "192.168.0.1";
        p.dhcp_enable = 1;
    }
    d.wifi_ap_mode = 0;
    d.wifi_hostap_hw_mode = "g";
    d.wifi_hostap_channel = 6;
    d.wifi_hostap_essid = essid;
    d.wifi_hostap_psk = "58203147";
    // The index is reduced modulo 3 where it is read, so 0 selects the first profile.
    d.wifi_profile_index = 0;

    // 6. 4G presence, colour-space conversion.
    d.g4_ifname = "usb0";
    // g4_found is an int from the probe; any nonzero result counts as a present modem and also
    // enables it.
    d.g4_dev_exist = g4_found ? 1 : 0;
    d.g4_enable = d.g4_dev_exist != 0 ? 1 : 0;
    d.g4_auth_type = 0;
    d.csc_enable = 0;
    d.csc_luminance = 50;
    d.csc_contrast = 50;
    d.csc_hue = 50;
    d.csc_satuature = 50;

    // 7. Groups, streams and overlay items.
    for (int g = 0; g < 4; ++g) {
        group_defaults(d.groups[g]);
        // n = 4g + s gives each of the sixteen streams a distinct number from 0 to 15; for
        // example, g = 2, s = 1 gives 9.
        for (int s = 0; s < 4; ++s) stream_defaults(d.groups[g].streams[s], s, 4 * g + s);
    }
}
