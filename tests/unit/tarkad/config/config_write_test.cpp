// Writing the configuration files: the documented key order and value forms,
// the three files, the round trip through the reader, and the failure cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config_test_support.h"
#include "config/config.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "vboard/board.h"

namespace {

// The documented write order (kind: S text, U unsigned, I signed).
struct key_row {
    // Key text with one "%d" per index, filled in order by fill; the line checks only compare this
    // prefix.
    const char* pattern;
    // 'S', 'U' or 'I' as described above. The order tests compare keys only, not values.
    char kind;
};
// The network block always opens the file, so "ip:" is its first line.
const key_row kNetwork[] = {
    {"ip:", 'S'},
    {"netmask:", 'S'},
    {"gateway:", 'S'},
    {"dhcp_enable:", 'U'},
};
// Expected only when g4_dev_exist is set.
const key_row kG4[] = {
    {"g4_enable:", 'U'},
    {"g4_apn:", 'S'},
    {"g4_username:", 'S'},
    {"g4_password:", 'S'},
    {"g4_auth_type:", 'U'},
};
// Expected only when wifi_dev_exist is set, and then followed by three kProfile blocks numbered 0
// to 2.
const key_row kWifi[] = {
    {"wifi_enable:", 'U'},
    {"wifi_ap_mode:", 'U'},
    {"wifi_hostap_hw_mode:", 'S'},
    {"wifi_hostap_essid:", 'S'},
    {"wifi_hostap_psk:", 'S'},
    {"wifi_hostap_channel:", 'U'},
};
// Filled with one index, the profile number.
const key_row kProfile[] = {
    {"ap%d_essid:", 'S'},
    {"ap%d_psk:", 'S'},
    {"ap%d_ip:", 'S'},
    {"ap%d_netmask:", 'S'},
    {"ap%d_gateway:", 'S'},
    {"ap%d_dhcp_enable:", 'U'},
};
// Written once, after the network, 4G and Wi-Fi blocks.
const key_row kGlobals[] = {
    {"dns0:", 'S'},
    {"dns1:", 'S'},
    {"http_port:", 'U'},
    {"rtsp_port:", 'U'},
    {"ts_over_rtsp:", 'U'},
    {"rtp_multicast:", 'U'},
    {"udp_ttl:", 'U'},
    {"udp_sock_buf_size:", 'U'},
    {"rtsp_udp_sock_buf_size:", 'U'},
    {"srt_latency:", 'U'},
    {"audio_only:", 'U'},
    {"video_only:", 'U'},
    {"vo_intf_sync:", 'I'},
    {"edid_index:", 'U'},
    {"color_gamut:", 'U'},
    {"sdr_hdr:", 'U'},
    {"pc_tv:", 'U'},
    {"ite_audio_tick_max:", 'U'},
    {"hdmi_output_enable:", 'U'},
    {"analog_audio_output_enable:", 'U'},
    {"html_password:", 'S'},
    {"hostname:", 'S'},
    {"language:", 'S'},
    {"ts_muxer:", 'U'},
    {"ts_once:", 'U'},
    {"httpts_password_enable:", 'U'},
    {"g4_gw_as_dns:", 'U'},
    {"time_zone:", 'I'},
    {"ntp_enable:", 'U'},
    {"ntp_server:", 'S'},
    {"interlaced_only_bottom:", 'U'},
    {"field_to_frame:", 'U'},
    {"hls_buffer_number:", 'U'},
    {"hls_splitter_time:", 'U'},
    {"ts_transport_stream_id:", 'U'},
    {"ts_pmt_start_pid:", 'U'},
    {"ts_start_pid:", 'U'},
    {"ts_tables_version:", 'U'},
    {"ts_rc_mode:", 'U'},
    {"ts_service_name:", 'S'},
    {"ts_service_provider:", 'S'},
    {"vmix_compatible:", 'U'},
    {"sap_enable:", 'U'},
    {"sar_present:", 'U'},
    {"sar_width:", 'U'},
    {"sar_height:", 'U'},
    {"auto_super_frame_reencode:", 'U'},
    {"slice_split_enable:", 'U'},
    {"slice_split_size:", 'U'},
    {"file_split_time:", 'U'},
    {"min_qp:", 'U'},
    {"max_qp:", 'U'},
    {"i_qp:", 'U'},
    {"p_qp:", 'U'},
    {"schedule_restart_enable:", 'U'},
    {"schedule_restart_time:", 'U'},
    {"net_packet_drop_threshold:", 'U'},
    {"remserial_baudrate:", 'U'},
    {"remserial_tcp_port:", 'U'},
    {"udp_private_package_size:", 'U'},
    {"csc_enable:", 'U'},
    {"csc_luminance:", 'U'},
    {"csc_contrast:", 'U'},
    {"csc_hue:", 'U'},
    {"csc_satuature:", 'U'},
    {"vpss_contrast:", 'U'},
    {"vpss_ie_strength:", 'U'},
    {"vpss_sf_strength:", 'U'},
    {"vpss_tf_strength:", 'U'},
    {"vpss_cf_strength:", 'U'},
    {"vpss_ctf_strength:", 'U'},
    {"vpss_cvbs_strength:", 'U'},
};
// One block per group; each block is followed by that group's four stream blocks.
const key_row kGroup[] = {
    {"g%d_ai_samplerate:", 'U'},
    {"g%d_aenc_samplerate:", 'U'},
    {"g%d_aenc_bitrate:", 'U'},
    {"g%d_aenc_codec:", 'U'},
    {"g%d_aenc_input:", 'U'},
    {"g%d_analog_vol:", 'I'},
    {"g%d_digital_vol:", 'I'},
    {"g%d_rtsp_g711:", 'U'},
    {"g%d_rtsp_g711_8k:", 'U'},
    {"g%d_rtsp_g711_mu:", 'U'},
    {"g%d_audio_left_right:", 'U'},
    {"g%d_pte_g711:", 'U'},
    {"g%d_vi_cap_x:", 'U'},
    {"g%d_vi_cap_y:", 'U'},
    {"g%d_vi_cap_width:", 'U'},
    {"g%d_vi_cap_height:", 'U'},
    {"g%d_vi_cap_framerate:", 'U'},
    {"g%d_vi_cap_interlaced:", 'U'},
    {"g%d_vi_rotate:", 'U'},
    {"g%d_vi_flip_mirror:", 'U'},
    {"g%d_vi_crop_enable:", 'U'},
    {"g%d_vi_crop_x:", 'U'},
    {"g%d_vi_crop_y:", 'U'},
    {"g%d_vi_crop_width:", 'U'},
    {"g%d_vi_crop_height:", 'U'},
};
// One block per stream, filled with group and stream indices; each block is followed by the
// stream's four OSD blocks.
const key_row kStream[] = {
    {"g%d_s%d_venc_codec:", 'U'},
    {"g%d_s%d_venc_gop:", 'U'},
    {"g%d_s%d_venc_width_height_same_as_input:", 'U'},
    {"g%d_s%d_venc_prefer_width:", 'U'},
    {"g%d_s%d_venc_prefer_height:", 'U'},
    {"g%d_s%d_venc_prefer_framerate:", 'U'},
    {"g%d_s%d_venc_profile:", 'U'},
    {"g%d_s%d_venc_rc_mode:", 'U'},
    {"g%d_s%d_venc_bitrate:", 'U'},
    {"g%d_s%d_venc_ts_muxrate:", 'U'},
    {"g%d_s%d_http_private_enable:", 'U'},
    {"g%d_s%d_http_private_uri:", 'S'},
    {"g%d_s%d_http_ts_enable:", 'U'},
    {"g%d_s%d_http_ts_uri:", 'S'},
    {"g%d_s%d_http_jpg_enable:", 'U'},
    {"g%d_s%d_http_jpg_uri:", 'S'},
    {"g%d_s%d_http_mjpg_enable:", 'U'},
    {"g%d_s%d_http_mjpg_uri:", 'S'},
    {"g%d_s%d_http_hls_enable:", 'U'},
    {"g%d_s%d_http_hls_uri:", 'S'},
    {"g%d_s%d_http_flv_enable:", 'U'},
    {"g%d_s%d_http_flv_uri:", 'S'},
    {"g%d_s%d_rtsp_enable:", 'U'},
    {"g%d_s%d_rtsp_uri:", 'S'},
    {"g%d_s%d_rtmp_enable:", 'U'},
    {"g%d_s%d_rtmp_uri:", 'S'},
    {"g%d_s%d_rtmp_publish_enable:", 'U'},
    {"g%d_s%d_rtmp_publish_uri:", 'S'},
    {"g%d_s%d_multicast_enable:", 'U'},
    {"g%d_s%d_multicast_ip:", 'S'},
    {"g%d_s%d_multicast_port:", 'U'},
    {"g%d_s%d_unicast_enable:", 'U'},
    {"g%d_s%d_unicast_ip:", 'S'},
    {"g%d_s%d_unicast_port:", 'U'},
    {"g%d_s%d_srt_enable:", 'U'},
    {"g%d_s%d_srt_port:", 'U'},
    {"g%d_s%d_srt_publish_enable:", 'U'},
    {"g%d_s%d_srt_publish_uri:", 'S'},
    {"g%d_s%d_srt_key:", 'S'},
    {"g%d_s%d_srt_key_enable:", 'U'},
};
// Filled with group, stream and OSD indices.
const key_row kOsd[] = {
    {"g%d_s%d_osd%d_enable:", 'I'},
    {"g%d_s%d_osd%d_type:", 'I'},
    {"g%d_s%d_osd%d_x:", 'I'},
    {"g%d_s%d_osd%d_y:", 'I'},
    {"g%d_s%d_osd%d_alpha:", 'I'},
    {"g%d_s%d_osd%d_font_size:", 'I'},
    {"g%d_s%d_osd%d_color:", 'U'},
    {"g%d_s%d_osd%d_bcolor:", 'U'},
    {"g%d_s%d_osd%d_txt:", 'S'},
    {"g%d_s%d_osd%d_bmp:", 'S'},
};

// Replaces each "%d" with the next index in turn. idx.at throws std::out_of_range if the pattern
// has more placeholders than indices, which fails the test instead of reading past the vector. For
// example, fill("g%d_s%d_venc_codec:", {1, 2}) gives "g1_s2_venc_codec:".
std::string fill(const char* pattern, std::vector<int> idx) {
    std::string out;
    size_t used = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += std::to_string(idx.at(used++));
            // Steps over the 'd' so the loop resumes after the placeholder; a '%' not followed by
            // 'd' is copied as it is.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Taking the table by array reference lets N follow each table's length without a separate count.
template <size_t N>
void append(std::vector<std::string>& keys, const key_row (&rows)[N], std::vector<int> idx = {}) {
    for (const key_row& r : rows) keys.push_back(fill(r.pattern, idx));
}

// Builds the expected key prefixes in file order. Without 4G or Wi-Fi, and with mac, there are 4 +
// 72 + 4 × (25 + 4 × (40 + 4 × 10)) + 1 = 1457 keys. 4G adds 5 and Wi-Fi adds 6 + 3 × 6 = 24,
// giving 1462, 1481 and 1486.
std::vector<std::string> documented_keys(bool g4, bool wifi, bool mac) {
    std::vector<std::string> keys;
    append(keys, kNetwork);
    if (g4) append(keys, kG4);
    if (wifi) {
        append(keys, kWifi);
        for (int i = 0; i < 3; ++i) append(keys, kProfile, {i});
    }
    append(keys, kGlobals);
    for (int g = 0; g < 4; ++g) {
        append(keys, kGroup, {g});
        for (int s = 0; s < 4; ++s) {
            append(keys, kStream, {g, s});
            for (int k = 0; k < 4; ++k) append(keys, kOsd, {g, s, k});
        }
    }
    // "mac:" comes last and appears only in the main file, not in the two copies.
    if (mac) keys.push_back("mac:");
    return keys;
}

class ConfigWrite : public ::testing::Test {
protected:
    // Each test starts from an empty board root and defaulted settings.
    void SetUp() override {
        root_ = fresh_board_root("config-write");
        g_settings = device_settings();
        config_set_defaults();
    }
    // Disarms both write faults, so a test that fails midway cannot leave a fault armed for the
    // next test's saves. -1 is the value these tests use to clear a fault.
    void TearDown() override {
        vboard::set_write_fault("/tarka/tarka.ini.tmp", -1);
        vboard::set_write_fault("/tarka/tarka.ini", -1);
    }
    std::string root_;
};

TEST_F(ConfigWrite, KeyOrderAndLineCountByPresentHardware) {
    struct row {
        bool g4, wifi;
        size_t lines;
    } rows[] = {{false, false, 1457}, {true, false, 1462}, {false, true, 1481}, {true, true, 1486}};
    // Every row saves into the same root, so later rows also cover overwriting the file the
    // previous row wrote.
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.lines));
        g_settings.g4_dev_exist = r.g4;
        g_settings.wifi_dev_exist = r.wifi;
        ASSERT_EQ(config_save(), 0);
        const std::string main_text = read_board_file("/tarka/tarka.ini");
        const std::vector<std::string> lines = split_at_lf(main_text);
        const std::vector<std::string> keys = documented_keys(r.g4, r.wifi, true);
        ASSERT_EQ(lines.size(), r.lines);
        ASSERT_EQ(keys.size(), r.lines);
        for (size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(lines[i].compare(0, keys[i].size(), keys[i]), 0) << "line " << i + 1 << ": " << lines[i];
        // The file ends with LF, and no CR appears anywhere in it.
        ASSERT_EQ(main_text.back(), '\n');
        EXPECT_EQ(main_text.find('\r'), std::string::npos);

        // Both copies: the same text without the final "mac:" line.
        const std::string copy = read_board_file("/tmp/web/tarka.ini");
        EXPECT_EQ(copy, read_board_file("/tmp/web/tarka_persistent.ini"));
        // The copies lack only the final mac line, so each has one line fewer than the main file.
        EXPECT_EQ(copy + "mac:00:08:08:0a:1b:66\n", main_text);
        // The copies end with the last OSD key of group 3, stream 3.
        EXPECT_EQ(split_at_lf(copy).back(), "g3_s3_osd3_bmp:");
        // The temporary file is gone after a successful save.
        EXPECT_FALSE(board_file_exists("/tarka/tarka.ini.tmp"));
        EXPECT_FALSE(board_file_exists("/tarka/tarka_persistent.ini"));  // never written
    }
}

// Defaulted values in their written form, and after that the signed and unsigned extremes.
TEST_F(ConfigWrite, ValueForms) {
    ASSERT_EQ(config_save(), 0);
    std::vector<std::string> lines = split_at_lf(read_board_file("/tarka/tarka.ini"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "ip:192.168.1.168");
    EXPECT_EQ(lines[1], "netmask:255.255.255.0");
    EXPECT_EQ(lines[2], "gateway:192.168.1.1");
    EXPECT_EQ(lines[3], "dhcp_enable:0");
    EXPECT_EQ(lines[4], "dns0:8.8.8.8");
    // Captures lines by reference, so it searches whatever lines currently holds, including the
    // second save further down.
    auto has = [&](const std::string& line) {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    };
    EXPECT_TRUE(has("time_zone:8"));
    EXPECT_TRUE(has("vo_intf_sync:-1"));
    EXPECT_TRUE(has("g0_s0_osd0_bcolor:16777215"));
    // Empty text is written as a bare key with nothing after the colon.
    EXPECT_TRUE(has("g0_s0_unicast_ip:"));
    EXPECT_TRUE(has("csc_satuature:50"));
    // Derived outputs are written although validation recomputes them.
    EXPECT_TRUE(has("g0_s0_http_jpg_enable:1"));

    // A negative signed value is written with a minus sign, and the largest unsigned value is
    // written in full rather than as -1.
    g_settings.time_zone = -5;
    g_settings.groups[1].streams[2].osd[3].color = 4294967295u;
    g_settings.groups[1].streams[2].osd[3].x = -7;
    ASSERT_EQ(config_save(), 0);
    lines = split_at_lf(read_board_file("/tarka/tarka.ini"));
    EXPECT_TRUE(has("time_zone:-5"));
    EXPECT_TRUE(has("g1_s2_osd3_color:4294967295"));
    EXPECT_TRUE(has("g1_s2_osd3_x:-7"));
}

// Every key's value as text, for the keys a save with these presence flags writes.
std::vector<std::pair<std::string, std::string>> written_values(device_settings& d, bool g4, bool wifi) {
    // Builds key and value-text pairs in the writer's order, skipping the 4G and Wi-Fi blocks when
    // that hardware is absent. Comparing the lists from the saved and loaded records checks keys,
    // order and values together.
    std::vector<std::pair<std::string, std::string>> out;
    // Unsigned and signed values become decimal text; text fields are used as they are.
    auto text = [](const field_ref& f) {
        return f.kind == key_kind::u32 ? std::to_string(f.u32())
                                       : f.kind == key_kind::i32 ? std::to_string(f.i32()) : f.text();
    };
    for (size_t i = 0; i < kGlobalKeyCount; ++i) {
        key_block b = kGlobalKeys[i].block;
        if ((b == key_block::g4 && !g4) || (b == key_block::wifi && !wifi)) continue;
        // Global patterns carry no index, so the pattern itself is the key.
        out.emplace_back(kGlobalKeys[i].pattern, text(kGlobalKeys[i].field(d)));
    }
    if (wifi)
        for (int p = 0; p < 3; ++p)
            for (size_t i = 0; i < kProfileKeyCount; ++i)
                out.emplace_back(config_key(kProfileKeys[i].pattern, p), text(kProfileKeys[i].field(d.wifi_profiles[p])));
    for (int g = 0; g < 4; ++g) {
        for (size_t i = 0; i < kGroupKeyCount; ++i)
            out.emplace_back(config_key(kGroupKeys[i].pattern, g), text(kGroupKeys[i].field(d.groups[g])));
        for (int s = 0; s < 4; ++s) {
            stream_settings& st = d.groups[g].streams[s];
            for (size_t i = 0; i < kStreamKeyCount; ++i)
                out.emplace_back(config_key(kStreamKeys[i].pattern, g, s), text(kStreamKeys[i].field(st)));
            for (int k = 0; k < 4; ++k)
                for (size_t i = 0; i < kOsdKeyCount; ++i)
                    out.emplace_back(config_key(kOsdKeys[i].pattern, g, s, k), text(kOsdKeys[i].field(st.osd[k])));
        }
    }
    return out;
}

// Fills every field reachable through the key tables with random values. Run-time fields outside
// the tables keep their defaults, which the round trip checks.
void randomise(device_settings& d, std::mt19937& rng) {
    std::uniform_int_distribution<uint32_t> any;
    // Text bytes range from 0x20 to 0xff, so CR and LF, both below 0x20, never occur. Length is at
    // least 1, because an empty value leaves the loaded field untouched, as EmptyTextIsABareKey
    // shows.
    std::uniform_int_distribution<int> len(1, 40), byte(0x20, 0xff);
    auto set = [&](const field_ref& f) {
        switch (f.kind) {
        case key_kind::u32: f.u32() = any(rng); break;
        case key_kind::i32: f.i32() = static_cast<int32_t>(any(rng)); break;
        case key_kind::text: {
            std::string t;
            for (int n = len(rng); n > 0; --n) t += static_cast<char>(byte(rng));
            f.text() = t;  // non-empty, never CR or LF
            break;
        }
        }
    };
    for (size_t i = 0; i < kGlobalKeyCount; ++i) set(kGlobalKeys[i].field(d));
    for (auto& p : d.wifi_profiles)
        for (size_t i = 0; i < kProfileKeyCount; ++i) set(kProfileKeys[i].field(p));
    for (auto& gr : d.groups) {
        for (size_t i = 0; i < kGroupKeyCount; ++i) set(kGroupKeys[i].field(gr));
        for (auto& st : gr.streams) {
            for (size_t i = 0; i < kStreamKeyCount; ++i) set(kStreamKeys[i].field(st));
            for (auto& o : st.osd)
                for (size_t i = 0; i < kOsdKeyCount; ++i) set(kOsdKeys[i].field(o));
        }
    }
}

TEST_F(ConfigWrite, RoundTripThroughTheReader) {
    const device_settings defaults = g_settings;
    // A fixed seed makes every run use the same random records.
    std::mt19937 rng(20261212);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        g_settings = defaults;
        randomise(g_settings, rng);
        // Bit 0 of round selects 4G and bit 1 selects Wi-Fi, so the eight rounds cover each of the
        // four combinations twice.
        const bool g4 = round & 1, wifi = round & 2;
        g_settings.g4_dev_exist = g4;
        g_settings.wifi_dev_exist = wifi;
        ASSERT_EQ(config_save(), 0);
        // Loading into a copy of the defaults means any key the save left out shows up as its
        // default value.
        device_settings loaded = defaults;
        config_parse_file("/tarka//tarka.ini", loaded);
        const auto want = written_values(g_settings, g4, wifi);
        const auto got = written_values(loaded, g4, wifi);
        // Equal sizes first, so the element loop cannot index past the shorter list.
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]);
        // Keys of absent hardware were not written: the loaded record keeps its own.
        if (!g4) {
            EXPECT_EQ(loaded.g4_apn, defaults.g4_apn);
        }
        if (!wifi) {
            EXPECT_EQ(loaded.wifi_profiles[1].ip, defaults.wifi_profiles[1].ip);
        }
        // Run-time fields never travel.
        EXPECT_EQ(loaded.groups[0].streams[0].no_use, defaults.groups[0].streams[0].no_use);
        EXPECT_EQ(loaded.device_number, defaults.device_number);
    }
}

TEST_F(ConfigWrite, EmptyTextIsABareKeyAndKeepsTheLoadedValue) {
    g_settings.hostname = "";
    ASSERT_EQ(config_save(), 0);
    // The empty hostname is written as "hostname:" with nothing after the colon.
    EXPECT_NE(read_board_file("/tarka/tarka.ini").find("\nhostname:\n"), std::string::npos);
    device_settings loaded = device_settings();
    loaded.hostname = "before";
    config_parse_file("/tarka/tarka.ini", loaded);
    // The reader treats the bare key like an absent one and keeps "before".
    EXPECT_EQ(loaded.hostname, "before");
}

TEST_F(ConfigWrite, LineBreakInAValueCannotInjectAKey) {
    // config_text_ok accepts text without CR or LF, including the empty string, and rejects a CR
    // or LF anywhere in it.
    EXPECT_TRUE(config_text_ok("1.2.3.4"));
    EXPECT_TRUE(config_text_ok(""));
    EXPECT_FALSE(config_text_ok("1.2.3.4\nhtml_password:owned"));
    EXPECT_FALSE(config_text_ok("x\r"));
    EXPECT_FALSE(config_text_ok("\rx"));

    // "ip:" is the first line, so an injected line after it would win.
    g_settings.ip = "1.2.3.4\nhtml_password:owned";
    g_settings.hostname = "cam\r\nlanguage:owned";
    ASSERT_EQ(config_save(), 0);
    ::testing::internal::CaptureStdout();
    // config_load prints while loading; its output is captured and dropped.
    config_load();
    ::testing::internal::GetCapturedStdout();
    // The injected keys did not take effect: html_password and language hold the expected values
    // instead of "owned", and ip and hostname keep only the text before the break.
    EXPECT_EQ(g_settings.html_password, "trelk");
    EXPECT_EQ(g_settings.language, "chinese");
    EXPECT_EQ(g_settings.ip, "1.2.3.4");
    EXPECT_EQ(g_settings.hostname, "cam");
    // Still 1457 lines, so neither value added a line to the file.
    EXPECT_EQ(split_at_lf(read_board_file("/tarka/tarka.ini")).size(), 1457u);
}

TEST_F(ConfigWrite, FailedWriteLeavesTheOldFile) {
    g_settings.hostname = "old";
    ASSERT_EQ(config_save(), 0);
    const std::string old_text = read_board_file("/tarka/tarka.ini");
    g_settings.hostname = "new";
    // Each budget is armed on both files, since the save may write either one. Every budget,
    // including one less than the old file's size, must make the save fail.
    for (long budget : {0L, 1L, 4096L, static_cast<long>(old_text.size()) - 1}) {
        SCOPED_TRACE(budget);
        // The medium fails whichever file the save writes into.
        vboard::set_write_fault("/tarka/tarka.ini.tmp", budget);
        vboard::set_write_fault("/tarka/tarka.ini", budget);
        ::testing::internal::CaptureStdout();
        const int rc = config_save();
        // A failed save prints exactly this one line and returns -1.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "save config failed\n");
        EXPECT_EQ(rc, -1);
        // The old content survives intact, and no temporary file is left behind.
        EXPECT_EQ(read_board_file("/tarka/tarka.ini"), old_text);
        EXPECT_FALSE(board_file_exists("/tarka/tarka.ini.tmp"));
    }
    // The faults are cleared so the final save can succeed and prove the new value is written.
    vboard::set_write_fault("/tarka/tarka.ini.tmp", -1);
    vboard::set_write_fault("/tarka/tarka.ini", -1);
    ASSERT_EQ(config_save(), 0);
    EXPECT_NE(read_board_file("/tarka/tarka.ini").find("\nhostname:new\n"), std::string::npos);
}

TEST_F(ConfigWrite, SaveOfUnchangedSettingsLeavesTheFileAlone) {
    ASSERT_EQ(config_save(), 0);
    const std::string text = read_board_file("/tarka/tarka.ini");
    // Any write of the file would now fail, so a save that reports success wrote nothing.
    vboard::set_write_fault("/tarka/tarka.ini.tmp", 0);
    ::testing::internal::CaptureStdout();
    // The save reports success and prints nothing while any write of the temporary file would
    // fail, which proves it compared the file and skipped the write.
    EXPECT_EQ(config_save(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_board_file("/tarka/tarka.ini"), text);
    vboard::set_write_fault("/tarka/tarka.ini.tmp", -1);
    // A file that differs in any way is written again: a change, a short file, a longer one.
    g_settings.hostname = "changed";
    ASSERT_EQ(config_save(), 0);
    const std::string changed = read_board_file("/tarka/tarka.ini");
    EXPECT_NE(changed.find("\nhostname:changed\n"), std::string::npos);
    // A file one byte short, one byte longer, and empty: each differs from the new text and must
    // be replaced by it in full.
    for (const std::string& stale : {changed.substr(0, changed.size() - 1), changed + "x", std::string()}) {
        ASSERT_TRUE(write_board_file("/tarka/tarka.ini", stale));
        ASSERT_EQ(config_save(), 0);
        EXPECT_EQ(read_board_file("/tarka/tarka.ini"), changed);
    }
}

TEST_F(ConfigWrite, MissingWebFolderStillWritesTheMainFile) {
    std::string web;
    ASSERT_TRUE(vboard::map_path("/tmp/web", web, true));
    // Removes the folder that holds the two copies.
    std::filesystem::remove_all(web);
    ::testing::internal::CaptureStdout();
    const int rc = config_save();
    // A missing copy folder is neither reported nor a reason to fail the save.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(split_at_lf(read_board_file("/tarka/tarka.ini")).size(), 1457u);
}

TEST_F(ConfigWrite, UnwritableInstallFolderReportsAndKeepsTheCopies) {
    // "/tarka" as a plain file: every path below it fails with ENOTDIR.
    std::string dir;
    ASSERT_TRUE(vboard::map_path("/tarka", dir, true));
    std::filesystem::remove_all(dir);
    // A plain file now stands where the install folder was.
    ASSERT_TRUE(write_board_file("/tarka", "not a folder"));
    ::testing::internal::CaptureStdout();
    const int rc = config_save();
    // The main file cannot be written, so the failure line is printed and -1 returned.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "save config failed\n");
    EXPECT_EQ(rc, -1);
    // The copies are still written in full, 1456 lines each, even though the main file failed.
    EXPECT_EQ(split_at_lf(read_board_file("/tmp/web/tarka.ini")).size(), 1456u);
    EXPECT_EQ(split_at_lf(read_board_file("/tmp/web/tarka_persistent.ini")).size(), 1456u);
}

}  // namespace
