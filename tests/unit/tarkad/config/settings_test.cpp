// Factory defaults of the settings record, checked key by key against the
// documented tables, plus the presence-dependent and computed defaults.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "config_test_support.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "vboard/board.h"

namespace {

// Each test starts from a fresh board root and a default-built record. TearDown clears the board
// settings that the presence tests change through vboard::set_setting.
class SettingsDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_board_root("settings");
        g_settings = device_settings();
    }
    void TearDown() override { vboard::clear_settings(); }
};

// Numbers render in decimal through to_string and texts unchanged, matching how the table writes
// values. "?" is returned only for a kind outside the three cases.
std::string text_of(const field_ref& f) {
    switch (f.kind) {
    case key_kind::u32: return std::to_string(f.u32());
    case key_kind::i32: return std::to_string(f.i32());
    case key_kind::text: return f.text();
    }
    return "?";
}

// Expected default of one key pattern for indexes (g, s, k) or profile i = g.
// A leading "~" makes the rest a regular expression (for the example server of
// the publish URLs, whose address is the installer's to choose).
using expect_fn = std::function<std::string(int g, int s, int k)>;
struct row {
    const char* pattern;
    key_kind kind;
    expect_fn expect;
};

// Gives the same value for every index.
expect_fn is(const std::string& v) {
    return [v](int, int, int) { return v; };
}
// Stream 0 gets first and every other stream gets rest, so for example only stream 0 has the TS,
// FLV, private and RTSP outputs on.
expect_fn by_s(const std::string& first, const std::string& rest) {
    return [first, rest](int, int s, int) { return s == 0 ? first : rest; };
}
// Numbers streams across groups, four per group, so group 3 stream 3 is 15. URIs and ports are
// built from this number.
int n_of(int g, int s) { return 4 * g + s; }

const key_kind U = key_kind::u32, I = key_kind::i32, S = key_kind::text;

// The documented defaults, on a board with neither WiFi nor modem.
std::vector<row> documented_defaults() {
    // One row per key pattern, keyed by the exact pattern text including its "%d" placeholders and
    // trailing colon. Ports derive from the stream number: multicast 1234 + n and SRT 9000 + n.
    return {
        // group
        {"g%d_vi_cap_x:", U, is("0")}, {"g%d_vi_cap_y:", U, is("0")},
        {"g%d_vi_cap_width:", U, is("1920")}, {"g%d_vi_cap_height:", U, is("1080")},
        {"g%d_vi_cap_framerate:", U, is("30")}, {"g%d_vi_cap_interlaced:", U, is("0")},
        {"g%d_vi_rotate:", U, is("0")}, {"g%d_vi_flip_mirror:", U, is("0")},
        {"g%d_vi_crop_enable:", U, is("0")}, {"g%d_vi_crop_x:", U, is("0")},
        {"g%d_vi_crop_y:", U, is("0")}, {"g%d_vi_crop_width:", U, is("0")},
        {"g%d_vi_crop_height:", U, is("0")}, {"g%d_ai_samplerate:", U, is("48000")},
        {"g%d_aenc_samplerate:", U, is("44100")}, {"g%d_aenc_codec:", U, is("0")},
        {"g%d_aenc_bitrate:", U, is("128000")}, {"g%d_aenc_input:", U, is("0")},
        {"g%d_analog_vol:", I, is("10")}, {"g%d_digital_vol:", I, is("0")},
        {"g%d_rtsp_g711:", U, is("0")}, {"g%d_rtsp_g711_8k:", U, is("1")},
        {"g%d_rtsp_g711_mu:", U, is("0")}, {"g%d_audio_left_right:", U, is("0")},
        {"g%d_pte_g711:", U, is("1")},
        // stream
        {"g%d_s%d_venc_codec:", U, is("96")}, {"g%d_s%d_venc_gop:", U, is("30")},
        {"g%d_s%d_venc_width_height_same_as_input:", U, by_s("1", "0")},
        {"g%d_s%d_venc_prefer_width:", U,
         [](int, int s, int) { return s == 0 ? "1920" : s == 1 ? "1280" : "640"; }},
        {"g%d_s%d_venc_prefer_height:", U,
         [](int, int s, int) { return s == 0 ? "1080" : s == 1 ? "720" : "360"; }},
        {"g%d_s%d_venc_prefer_framerate:", U, is("30")}, {"g%d_s%d_venc_profile:", U, is("2")},
        {"g%d_s%d_venc_rc_mode:", U, is("1")}, {"g%d_s%d_venc_bitrate:", U, is("3200")},
        {"g%d_s%d_venc_ts_muxrate:", U, is("0")},
        {"g%d_s%d_http_ts_enable:", U, by_s("1", "0")},
        {"g%d_s%d_http_ts_uri:", S, [](int g, int s, int) { return "/" + std::to_string(n_of(g, s)) + ".ts"; }},
        {"g%d_s%d_http_jpg_enable:", U, is("1")},
        {"g%d_s%d_http_jpg_uri:", S, [](int g, int s, int) { return "/" + std::to_string(n_of(g, s)) + ".jpg"; }},
        {"g%d_s%d_http_mjpg_enable:", U, is("1")},
        {"g%d_s%d_http_mjpg_uri:", S, [](int g, int s, int) { return "/" + std::to_string(n_of(g, s)) + ".mjpg"; }},
        {"g%d_s%d_http_hls_enable:", U, is("0")},
        {"g%d_s%d_http_hls_uri:", S, [](int g, int s, int) { return "/" + std::to_string(n_of(g, s)) + ".m3u8"; }},
        {"g%d_s%d_http_flv_enable:", U, by_s("1", "0")},
        {"g%d_s%d_http_flv_uri:", S, [](int g, int s, int) { return "/" + std::to_string(n_of(g, s)) + ".flv"; }},
        {"g%d_s%d_http_private_enable:", U, by_s("1", "0")},
        {"g%d_s%d_http_private_uri:", S, [](int g, int s, int) { return "/" + std::to_string(n_of(g, s)) + ".pte"; }},
        {"g%d_s%d_rtsp_enable:", U, by_s("1", "0")},
        {"g%d_s%d_rtsp_uri:", S, [](int g, int s, int) { return "/" + std::to_string(n_of(g, s)); }},
        {"g%d_s%d_rtmp_enable:", U, is("0")},
        {"g%d_s%d_rtmp_uri:", S, [](int g, int s, int) { return "/" + std::to_string(n_of(g, s)); }},
        {"g%d_s%d_rtmp_publish_enable:", U, is("0")},
        {"g%d_s%d_rtmp_publish_uri:", S,
         [](int g, int s, int) { return "~rtmp://[0-9.]+/live/" + std::to_string(n_of(g, s)); }},
        {"g%d_s%d_multicast_enable:", U, is("0")}, {"g%d_s%d_multicast_ip:", S, is("238.0.0.1")},
        {"g%d_s%d_multicast_port:", U, [](int g, int s, int) { return std::to_string(1234 + n_of(g, s)); }},
        {"g%d_s%d_unicast_enable:", U, is("0")}, {"g%d_s%d_unicast_ip:", S, is("")},
        {"g%d_s%d_unicast_port:", U, is("1000")}, {"g%d_s%d_srt_enable:", U, is("0")},
        {"g%d_s%d_srt_port:", U, [](int g, int s, int) { return std::to_string(9000 + n_of(g, s)); }},
        {"g%d_s%d_srt_publish_enable:", U, is("0")},
        {"g%d_s%d_srt_publish_uri:", S, [](int, int s, int) { return "~srt://[0-9.]+:" + std::to_string(9000 + s); }},
        {"g%d_s%d_srt_key_enable:", U, is("0")}, {"g%d_s%d_srt_key:", S, is("7391046285")},
        // OSD item
        {"g%d_s%d_osd%d_enable:", I, is("0")}, {"g%d_s%d_osd%d_type:", I, is("0")},
        {"g%d_s%d_osd%d_x:", I, is("10")},
        {"g%d_s%d_osd%d_y:", I, [](int, int, int k) { return std::to_string(10 + 52 * k); }},
        {"g%d_s%d_osd%d_alpha:", I, is("100")}, {"g%d_s%d_osd%d_font_size:", I, is("36")},
        {"g%d_s%d_osd%d_color:", U, is("0")}, {"g%d_s%d_osd%d_bcolor:", U, is("16777215")},
        {"g%d_s%d_osd%d_txt:", S, is("")}, {"g%d_s%d_osd%d_bmp:", S, is("")},
        // WiFi profile
        {"ap%d_essid:", S, is("")}, {"ap%d_psk:", S, is("")}, {"ap%d_ip:", S, is("192.168.0.168")},
        {"ap%d_netmask:", S, is("255.255.255.0")}, {"ap%d_gateway:", S, is("192.168.0.1")},
        {"ap%d_dhcp_enable:", U, is("1")},
        // global
        {"csc_enable:", U, is("0")}, {"csc_luminance:", U, is("50")}, {"csc_contrast:", U, is("50")},
        {"csc_hue:", U, is("50")}, {"csc_satuature:", U, is("50")}, {"vpss_contrast:", U, is("8")},
        {"vpss_ie_strength:", U, is("0")}, {"vpss_sf_strength:", U, is("24")},
        {"vpss_tf_strength:", U, is("12")}, {"vpss_cf_strength:", U, is("12")},
        {"vpss_ctf_strength:", U, is("16")}, {"vpss_cvbs_strength:", U, is("24")},
        {"ip:", S, is("192.168.1.168")}, {"netmask:", S, is("255.255.255.0")},
        {"mac:", S, is("00:08:08:0a:1b:66")}, {"gateway:", S, is("192.168.1.1")},
        {"dhcp_enable:", U, is("0")}, {"wifi_enable:", U, is("0")}, {"wifi_ap_mode:", U, is("0")},
        {"wifi_hostap_hw_mode:", S, is("g")}, {"wifi_hostap_essid:", S, is("AP_Encoder")},
        {"wifi_hostap_psk:", S, is("58203147")}, {"wifi_hostap_channel:", U, is("6")},
        {"g4_enable:", U, is("0")}, {"g4_apn:", S, is("")}, {"g4_username:", S, is("")},
        {"g4_password:", S, is("")}, {"g4_auth_type:", U, is("0")}, {"dns0:", S, is("8.8.8.8")},
        {"dns1:", S, is("192.168.1.1")}, {"http_port:", U, is("8086")}, {"rtsp_port:", U, is("8554")},
        {"ts_over_rtsp:", U, is("0")}, {"rtp_multicast:", U, is("0")}, {"udp_ttl:", U, is("64")},
        {"udp_sock_buf_size:", U, is("20971520")}, {"rtsp_udp_sock_buf_size:", U, is("20971520")},
        {"srt_latency:", U, is("150")}, {"audio_only:", U, is("0")}, {"video_only:", U, is("0")},
        {"edid_index:", U, is("0")}, {"color_gamut:", U, is("2")}, {"sdr_hdr:", U, is("1")},
        {"pc_tv:", U, is("1")}, {"ite_audio_tick_max:", U, is("5")}, {"hdmi_output_enable:", U, is("1")},
        {"analog_audio_output_enable:", U, is("1")}, {"vo_intf_sync:", I, is("-1")},
        {"interlaced_only_bottom:", U, is("1")}, {"field_to_frame:", U, is("0")},
        {"hls_splitter_time:", U, is("10")}, {"hls_buffer_number:", U, is("5")}, {"ts_muxer:", U, is("1")},
        {"ts_once:", U, is("7")}, {"ts_transport_stream_id:", U, is("101")},
        {"ts_pmt_start_pid:", U, is("480")}, {"ts_start_pid:", U, is("481")},
        {"ts_tables_version:", U, is("6")}, {"ts_rc_mode:", U, is("0")},
        {"ts_service_name:", S, is("Live")}, {"ts_service_provider:", S, is("Encoder")},
        {"vmix_compatible:", U, is("0")}, {"sap_enable:", U, is("1")}, {"sar_present:", U, is("0")},
        {"sar_width:", U, is("1")}, {"sar_height:", U, is("1")},
        {"auto_super_frame_reencode:", U, is("1")}, {"slice_split_enable:", U, is("0")},
        {"slice_split_size:", U, is("1024")}, {"file_split_time:", U, is("1800")},
        {"min_qp:", U, is("5")}, {"max_qp:", U, is("38")}, {"i_qp:", U, is("5")}, {"p_qp:", U, is("40")},
        {"schedule_restart_enable:", U, is("0")}, {"schedule_restart_time:", U, is("180")},
        {"net_packet_drop_threshold:", U, is("5000")}, {"remserial_baudrate:", U, is("9600")},
        {"remserial_tcp_port:", U, is("5150")}, {"httpts_password_enable:", U, is("0")},
        {"g4_gw_as_dns:", U, is("1")}, {"time_zone:", I, is("8")}, {"ntp_enable:", U, is("0")},
        {"ntp_server:", S, is("~[a-z0-9.-]+\\.[a-z]+")}, {"html_password:", S, is("trelk")},
        {"hostname:", S, is("encoder")}, {"language:", S, is("chinese")},
        {"udp_private_package_size:", U, is("1400")},
    };
}

// The kind is checked before the value. A "~" prefix turns the rest into a regular expression that
// must match the whole text.
void check_value(const row& r, const field_ref& f, const std::string& key, int g, int s, int k) {
    EXPECT_EQ(static_cast<int>(f.kind), static_cast<int>(r.kind)) << key << ": wrong value kind";
    std::string want = r.expect(g, s, k);
    std::string got = text_of(f);
    // The emptiness test lets an expected empty text, such as unicast_ip, fall through to a plain
    // comparison.
    if (!want.empty() && want[0] == '~')
        EXPECT_TRUE(std::regex_match(got, std::regex(want.substr(1)))) << key << " = \"" << got << "\"";
    else
        EXPECT_EQ(got, want) << key;
}

// Every key table is expanded over its index ranges: profiles 0 to 2, groups 0 to 3, four streams
// per group and four OSD items per stream. config_key builds each concrete key, and the field it
// maps to in g_settings is checked against the row for its pattern.
TEST_F(SettingsDefaults, EveryKeyHoldsItsDocumentedDefault) {
    config_set_defaults();
    std::map<std::string, const row*> rows;
    const auto table = documented_defaults();
    // A map keeps one entry per pattern, so a pattern listed twice would leave fewer than 169.
    for (const row& r : table) rows[r.pattern] = &r;
    ASSERT_EQ(rows.size(), 169u) << "the documented tables name 169 key patterns";

    std::set<std::string> patterns, keys;
    auto lookup = [&](const char* pattern) -> const row* {
        patterns.insert(pattern);
        auto it = rows.find(pattern);
        // A table key with no documented row fails here, and its value goes unchecked.
        EXPECT_NE(it, rows.end()) << "key pattern not documented: " << pattern;
        return it == rows.end() ? nullptr : it->second;
    };
    device_settings& d = g_settings;
    for (size_t i = 0; i < kGlobalKeyCount; ++i) {
        const global_key& gk = kGlobalKeys[i];
        keys.insert(gk.pattern);
        if (const row* r = lookup(gk.pattern)) check_value(*r, gk.field(d), gk.pattern, 0, 0, 0);
    }
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < kProfileKeyCount; ++i) {
            std::string key = config_key(kProfileKeys[i].pattern, p);
            keys.insert(key);
            if (const row* r = lookup(kProfileKeys[i].pattern))
                check_value(*r, kProfileKeys[i].field(d.wifi_profiles[p]), key, p, 0, 0);
        }
    for (int g = 0; g < 4; ++g) {
        for (size_t i = 0; i < kGroupKeyCount; ++i) {
            std::string key = config_key(kGroupKeys[i].pattern, g);
            keys.insert(key);
            if (const row* r = lookup(kGroupKeys[i].pattern))
                check_value(*r, kGroupKeys[i].field(d.groups[g]), key, g, 0, 0);
        }
        for (int s = 0; s < 4; ++s) {
            stream_settings& st = d.groups[g].streams[s];
            for (size_t i = 0; i < kStreamKeyCount; ++i) {
                std::string key = config_key(kStreamKeys[i].pattern, g, s);
                keys.insert(key);
                if (const row* r = lookup(kStreamKeys[i].pattern)) check_value(*r, kStreamKeys[i].field(st), key, g, s, 0);
            }
            for (int k = 0; k < 4; ++k)
                for (size_t i = 0; i < kOsdKeyCount; ++i) {
                    std::string key = config_key(kOsdKeys[i].pattern, g, s, k);
                    keys.insert(key);
                    if (const row* r = lookup(kOsdKeys[i].pattern))
                        check_value(*r, kOsdKeys[i].field(st.osd[k]), key, g, s, k);
                }
        }
    }
    // Every documented pattern is used by some table. 88 + 3 * 6 + 4 * 25 + 16 * 40 + 64 * 10 =
    // 1486 concrete keys, so every expanded key is distinct.
    EXPECT_EQ(patterns.size(), 169u);
    EXPECT_EQ(keys.size(), 1486u);
    EXPECT_EQ(kGroupKeyCount, 25u);
    EXPECT_EQ(kStreamKeyCount, 40u);
    EXPECT_EQ(kOsdKeyCount, 10u);
    EXPECT_EQ(kProfileKeyCount, 6u);
    EXPECT_EQ(kGlobalKeyCount, 88u);
}

TEST_F(SettingsDefaults, RunTimeFieldsStartAtTheirDocumentedValues) {
    // Dirty every run-time word first: the defaults must set each of them.
    for (auto& gr : g_settings.groups) {
        gr.signal_present = 7;
        gr.nosig_pic_enabled = 7;
        // Each stream's venc_enable and no_use both get 7 through the chained assignment.
        for (auto& st : gr.streams) st.venc_enable = st.no_use = 7;
    }
    device_settings& d = g_settings;
    d.wifi_profile_index = d.debug_off_stream = d.flv_output_enabled = 7;
    d.disk_mount = d.record = d.recording = d.disk_exist = d.disk_unformat = 7;
    d.disk_full = d.disk_slow = d.disk_is_usb = d.net_packet_dropped = d.net_packet_sent = 7;
    config_set_defaults();
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(d.groups[g].signal_present, 1);
        EXPECT_EQ(d.groups[g].nosig_pic_enabled, 0u);
        for (int s = 0; s < 4; ++s) {
            const stream_settings& st = d.groups[g].streams[s];
            EXPECT_EQ(st.venc_enable, 1u);
            EXPECT_EQ(st.no_use, 0u);
            // Streams 2 and 3 both get 640x360. Sizes and frame rate are set by the defaults
            // alone, with no config_validate call.
            const uint32_t w[] = {1920, 1280, 640, 640}, h[] = {1080, 720, 360, 360};
            EXPECT_EQ(st.venc_width, w[s]);
            EXPECT_EQ(st.venc_height, h[s]);
            EXPECT_EQ(st.venc_framerate, 30u);
        }
    }
    EXPECT_EQ(d.wifi_ifname, "wlan0");
    EXPECT_EQ(d.g4_ifname, "usb0");
    EXPECT_EQ(d.wifi_profile_index, 0u);
    EXPECT_EQ(d.debug_off_stream, 0u);
    EXPECT_EQ(d.flv_output_enabled, 0u);
    // The flags are unsigned and small, so their sum is 0 only when every one of them is 0.
    EXPECT_EQ(d.disk_mount + d.record + d.recording + d.disk_exist + d.disk_unformat + d.disk_full + d.disk_slow, 0u);
    EXPECT_EQ(d.disk_is_usb, 1u);
    EXPECT_EQ(d.net_packet_dropped + d.net_packet_sent, 0u);
    EXPECT_EQ(default_mac_address(), "00:08:08:0a:1b:66");
}

TEST_F(SettingsDefaults, BoardWithoutWifiOrModemLeavesBothOff) {
    config_set_defaults();
    EXPECT_EQ(g_settings.wifi_dev_exist, 0u);
    EXPECT_EQ(g_settings.wifi_enable, 0u);
    EXPECT_EQ(g_settings.wifi_mac, "");
    EXPECT_EQ(g_settings.g4_dev_exist, 0u);
    EXPECT_EQ(g_settings.g4_enable, 0u);
}

// A wlan0.mac board setting marks WiFi present and is stored upper-cased. ttyUSB0 "1" marks the
// modem. Each device found switches its enable on by default.
TEST_F(SettingsDefaults, BoardWithWifiAndModemTurnsBothOn) {
    vboard::set_setting("wlan0.mac", "0a:1b:2c:3d:4e:5f");
    vboard::set_setting("ttyUSB0", "1");
    config_set_defaults();
    EXPECT_EQ(g_settings.wifi_dev_exist, 1u);
    EXPECT_EQ(g_settings.wifi_enable, 1u);
    EXPECT_EQ(g_settings.wifi_mac, "0A:1B:2C:3D:4E:5F");  // upper case, unlike `mac`
    EXPECT_EQ(g_settings.g4_dev_exist, 1u);
    EXPECT_EQ(g_settings.g4_enable, 1u);
    // Pulling the modem out of the board takes the port away again.
    vboard::set_setting("ttyUSB0", "0");
    // Presence is read again on each call, so a removed modem clears g4_dev_exist.
    config_set_defaults();
    EXPECT_EQ(g_settings.g4_dev_exist, 0u);
}

TEST_F(SettingsDefaults, BoardFileKeyPlugsTheModem) {
    // The same keys are read from "key = value" lines in /board.conf. This MAC holds no letters,
    // so upper-casing leaves it unchanged.
    ASSERT_TRUE(write_board_file("/board.conf", "ttyUSB0 = 1\nwlan0.mac = 00:11:22:33:44:55\n"));
    config_set_defaults();
    EXPECT_EQ(g_settings.g4_dev_exist, 1u);
    EXPECT_EQ(g_settings.wifi_mac, "00:11:22:33:44:55");
}

TEST_F(SettingsDefaults, AccessPointNameCarriesDeviceNumber) {
    config_set_defaults();
    EXPECT_EQ(g_settings.wifi_hostap_essid, "AP_Encoder");
    // A nonzero device number is appended to the access point name, so 12 gives "AP_Encoder_12".
    g_settings.device_number = 12;
    config_set_defaults();
    EXPECT_EQ(g_settings.wifi_hostap_essid, "AP_Encoder_12");
    EXPECT_EQ(g_settings.device_number, 12u);  // the defaults never write it
}

TEST_F(SettingsDefaults, LastStreamOfLastGroup) {
    config_set_defaults();
    const stream_settings& st = g_settings.groups[3].streams[3];
    EXPECT_EQ(st.http_ts_uri, "/15.ts");
    EXPECT_EQ(st.http_hls_uri, "/15.m3u8");
    EXPECT_EQ(st.http_private_uri, "/15.pte");
    EXPECT_EQ(st.rtsp_uri, "/15");
    EXPECT_EQ(st.rtmp_uri, "/15");
    EXPECT_TRUE(std::regex_match(st.rtmp_publish_uri, std::regex("rtmp://.*/live/15"))) << st.rtmp_publish_uri;
    // 1234 + 15 = 1249 and 9000 + 15 = 9015. The SRT publish port adds only the stream index: 9000
    // + 3 = 9003.
    EXPECT_EQ(st.multicast_port, 1249u);
    EXPECT_EQ(st.srt_port, 9015u);
    EXPECT_TRUE(std::regex_match(st.srt_publish_uri, std::regex("srt://.*:9003"))) << st.srt_publish_uri;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(st.osd[k].y, 10 + 52 * k);
    // 10 + 52 * 3 = 166 for the last item.
    EXPECT_EQ(st.osd[3].y, 166);
    EXPECT_EQ(st.osd[3].x, 10);
}

}  // namespace
