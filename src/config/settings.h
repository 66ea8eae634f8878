// The settings record: every configured value of the appliance and a few run-time
// status words, in one statically allocated instance that every subsystem reads
// and writes by field name. The configuration store fills it at start-up
// (defaults, files, validation) and writes it back.
//
// Locking: 32-bit numeric fields are naturally aligned words, read and written
// whole without a lock. A std::string cannot be read while another thread
// replaces it, so every writer of a text field and every reader that copies one
// holds settings_lock(). It is a leaf lock: hold it only while copying or writing
// text, validating, loading, saving or writing the XML documents, never across a
// call into another subsystem.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// One overlay item of a stream (k = 0..3).
struct osd_settings {
    int32_t enable = 0;
    int32_t type = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t alpha = 0;
    int32_t font_size = 0;
    uint32_t color = 0;
    uint32_t bcolor = 0;
    std::string txt;
    std::string bmp;
};

// One encoder stream of an input group (s = 0..3, n = 4g + s).
struct stream_settings {
    uint32_t venc_enable = 0;  // run-time
    uint32_t no_use = 0;       // run-time: no network output enabled
    uint32_t venc_codec = 0;   // PAYLOAD_TYPE_E: 96 H.264, 265 H.265, 1002 MJPEG
    uint32_t venc_gop = 0;
    uint32_t venc_width_height_same_as_input = 0;
    uint32_t venc_width = 0;      // derived by validation
    uint32_t venc_height = 0;     // derived by validation
    uint32_t venc_framerate = 0;  // derived by validation
    uint32_t venc_prefer_width = 0;
    uint32_t venc_prefer_height = 0;
    uint32_t venc_prefer_framerate = 0;
    uint32_t venc_profile = 0;
    uint32_t venc_rc_mode = 0;
    uint32_t venc_bitrate = 0;     // kbit/s
    uint32_t venc_ts_muxrate = 0;  // kbit/s, 0: none
    osd_settings osd[4];
    uint32_t http_ts_enable = 0;
    std::string http_ts_uri;
    uint32_t http_jpg_enable = 0;
    std::string http_jpg_uri;
    uint32_t http_mjpg_enable = 0;
    std::string http_mjpg_uri;
    uint32_t http_hls_enable = 0;
    std::string http_hls_uri;
    uint32_t http_flv_enable = 0;
    std::string http_flv_uri;
    uint32_t http_private_enable = 0;
    std::string http_private_uri;
    uint32_t rtsp_enable = 0;
    std::string rtsp_uri;
    uint32_t rtmp_enable = 0;
    std::string rtmp_uri;
    uint32_t rtmp_publish_enable = 0;
    std::string rtmp_publish_uri;
    uint32_t multicast_enable = 0;
    std::string multicast_ip;
    uint32_t multicast_port = 0;
    uint32_t unicast_enable = 0;
    std::string unicast_ip;
    uint32_t unicast_port = 0;
    uint32_t srt_enable = 0;
    uint32_t srt_port = 0;
    uint32_t srt_publish_enable = 0;
    std::string srt_publish_uri;
    uint32_t srt_key_enable = 0;
    std::string srt_key;
};

// One input group (g = 0..3).
struct group_settings {
    int32_t signal_present = 0;  // run-time: written by the input monitors
    uint32_t vi_cap_x = 0;
    uint32_t vi_cap_y = 0;
    uint32_t vi_cap_width = 0;
    uint32_t vi_cap_height = 0;
    uint32_t vi_cap_framerate = 0;
    uint32_t vi_cap_interlaced = 0;
    uint32_t nosig_pic_enabled = 0;  // run-time: written by the timer
    uint32_t vi_rotate = 0;
    uint32_t vi_flip_mirror = 0;
    uint32_t vi_crop_enable = 0;
    uint32_t vi_crop_x = 0;
    uint32_t vi_crop_y = 0;
    uint32_t vi_crop_width = 0;
    uint32_t vi_crop_height = 0;
    uint32_t ai_samplerate = 0;
    uint32_t aenc_samplerate = 0;
    uint32_t aenc_codec = 0;
    uint32_t aenc_bitrate = 0;  // bit/s
    uint32_t aenc_input = 0;
    int32_t analog_vol = 0;
    int32_t digital_vol = 0;
    uint32_t rtsp_g711 = 0;
    uint32_t rtsp_g711_8k = 0;
    uint32_t rtsp_g711_mu = 0;
    uint32_t audio_left_right = 0;
    uint32_t pte_g711 = 0;
    stream_settings streams[4];
};

// One WiFi client profile (i = 0..2).
struct wifi_profile {
    std::string essid;
    std::string psk;
    std::string ip;
    std::string netmask;
    std::string gateway;
    uint32_t dhcp_enable = 0;
};

struct device_settings {
    group_settings groups[4];
    uint32_t csc_enable = 0;
    uint32_t csc_luminance = 0;
    uint32_t csc_contrast = 0;
    uint32_t csc_hue = 0;
    uint32_t csc_satuature = 0;  // the key is spelt this way in every file in the field
    uint32_t vpss_contrast = 0;
    uint32_t vpss_ie_strength = 0;
    uint32_t vpss_sf_strength = 0;
    uint32_t vpss_tf_strength = 0;
    uint32_t vpss_cf_strength = 0;
    uint32_t vpss_ctf_strength = 0;
    uint32_t vpss_cvbs_strength = 0;
    std::string ip;
    std::string netmask;
    std::string mac;
    std::string gateway;
    uint32_t dhcp_enable = 0;
    uint32_t wifi_enable = 0;
    uint32_t wifi_dev_exist = 0;  // run-time
    uint32_t wifi_ap_mode = 0;
    std::string wifi_ifname;  // run-time
    std::string wifi_mac;     // run-time
    std::string wifi_hostap_hw_mode;
    std::string wifi_hostap_essid;
    std::string wifi_hostap_psk;
    uint32_t wifi_hostap_channel = 0;
    uint32_t wifi_profile_index = 0;  // run-time
    wifi_profile wifi_profiles[3];
    uint32_t g4_enable = 0;
    uint32_t g4_dev_exist = 0;  // run-time
    std::string g4_ifname;      // run-time
    std::string g4_apn;
    std::string g4_username;
    std::string g4_password;
    uint32_t g4_auth_type = 0;
    std::string dns0;
    std::string dns1;
    uint32_t device_number = 0;  // run-time
    uint32_t http_port = 0;
    uint32_t rtsp_port = 0;
    uint32_t ts_over_rtsp = 0;
    uint32_t rtp_multicast = 0;
    uint32_t udp_ttl = 0;
    uint32_t udp_sock_buf_size = 0;
    uint32_t rtsp_udp_sock_buf_size = 0;
    uint32_t srt_latency = 0;
    uint32_t audio_only = 0;
    uint32_t video_only = 0;
    uint32_t edid_index = 0;
    uint32_t color_gamut = 0;
    uint32_t sdr_hdr = 0;
    uint32_t pc_tv = 0;
    uint32_t ite_audio_tick_max = 0;
    uint32_t hdmi_output_enable = 0;
    uint32_t analog_audio_output_enable = 0;
    int32_t vo_intf_sync = 0;
    uint32_t debug_off_stream = 0;    // run-time
    uint32_t flv_output_enabled = 0;  // run-time
    uint32_t interlaced_only_bottom = 0;
    uint32_t field_to_frame = 0;
    uint32_t hls_splitter_time = 0;
    uint32_t hls_buffer_number = 0;
    uint32_t ts_muxer = 0;
    uint32_t ts_once = 0;
    uint32_t ts_transport_stream_id = 0;
    uint32_t ts_pmt_start_pid = 0;
    uint32_t ts_start_pid = 0;
    uint32_t ts_tables_version = 0;
    uint32_t ts_rc_mode = 0;
    std::string ts_service_name;
    std::string ts_service_provider;
    uint32_t vmix_compatible = 0;
    uint32_t sap_enable = 0;
    uint32_t sar_present = 0;
    uint32_t sar_width = 0;
    uint32_t sar_height = 0;
    uint32_t auto_super_frame_reencode = 0;
    uint32_t slice_split_enable = 0;
    uint32_t slice_split_size = 0;
    uint32_t disk_mount = 0;  // run-time, storage monitor
    uint32_t record = 0;      // run-time
    uint32_t recording = 0;   // run-time
    uint32_t file_split_time = 0;
    int64_t record_split_base = 0;     // run-time: last recording cut, microseconds, 0: none yet
    uint32_t disk_exist = 0;           // run-time
    uint32_t disk_unformat = 0;        // run-time
    uint32_t disk_full = 0;            // run-time
    uint32_t disk_slow = 0;            // run-time
    uint32_t disk_is_usb = 0;          // run-time
    uint32_t min_qp = 0;
    uint32_t max_qp = 0;
    uint32_t i_qp = 0;
    uint32_t p_qp = 0;
    uint32_t schedule_restart_enable = 0;
    uint32_t schedule_restart_time = 0;  // minute of the day
    uint32_t net_packet_drop_threshold = 0;
    uint32_t net_packet_dropped = 0;  // run-time, TCP server framework
    uint32_t net_packet_sent = 0;     // run-time, TCP server framework
    uint32_t remserial_baudrate = 0;
    uint32_t remserial_tcp_port = 0;
    uint32_t httpts_password_enable = 0;
    uint32_t g4_gw_as_dns = 0;
    int32_t time_zone = 0;  // hours east of UTC
    uint32_t ntp_enable = 0;
    std::string ntp_server;
    std::string html_password;
    std::string hostname;
    std::string language;
    uint32_t udp_private_package_size = 0;
};

// The one settings record of the process.
extern device_settings g_settings;

// The settings lock (recursive, leaf): see the note at the top.
std::recursive_mutex& settings_lock();

// Fills the record with the factory defaults. Run once at start-up, before any
// configuration file is read; probes "wlan0" and "/dev/ttyUSB0" for presence.
void config_set_defaults();

// The wired hardware address the defaults put into `mac`.
std::string default_mac_address();
