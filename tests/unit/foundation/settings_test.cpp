// Factory defaults of the settings record.
#include <gtest/gtest.h>

#include <string>

#include "foundation/settings.h"
#include "vboard/board.h"

namespace {

// Before each test, board settings are cleared and g_settings is reset to a value-initialised
// record, so config_set_defaults sees no leftover entries. Board settings are cleared again
// afterwards.
class SettingsDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        vboard::clear_settings();
        g_settings = device_settings();
    }
    void TearDown() override { vboard::clear_settings(); }
};

TEST_F(SettingsDefaults, BoardWithoutWifiOrModemLeavesBothOff) {
    config_set_defaults();
    EXPECT_EQ(g_settings.wifi_dev_exist, 0u);
    EXPECT_EQ(g_settings.wifi_enable, 0u);
    EXPECT_EQ(g_settings.wifi_mac, "");
    EXPECT_EQ(g_settings.wifi_ifname, "wlan0");
    EXPECT_EQ(g_settings.g4_dev_exist, 0u);
    EXPECT_EQ(g_settings.g4_enable, 0u);
    EXPECT_EQ(g_settings.g4_ifname, "usb0");
}

TEST_F(SettingsDefaults, BoardWithWifiAndModemTurnsBothOn) {
    // The board entries config_set_defaults reads to detect the WiFi adapter (a wlan0 MAC) and the
    // modem (ttyUSB0).
    vboard::set_setting("wlan0.mac", "0a:1b:2c:3d:4e:5f");
    vboard::set_setting("ttyUSB0", "1");
    config_set_defaults();
    EXPECT_EQ(g_settings.wifi_dev_exist, 1u);
    EXPECT_EQ(g_settings.wifi_enable, 1u);
    EXPECT_EQ(g_settings.wifi_mac, "0A:1B:2C:3D:4E:5F");  // upper case, unlike `mac`
    EXPECT_EQ(g_settings.g4_dev_exist, 1u);
    EXPECT_EQ(g_settings.g4_enable, 1u);
}

TEST_F(SettingsDefaults, AccessPointNameCarriesDeviceNumber) {
    config_set_defaults();
    EXPECT_EQ(g_settings.wifi_hostap_essid, "AP_Encoder");
    // device_number is set between two calls: the first gives the plain essid and the second adds
    // "_12".
    g_settings.device_number = 12;
    config_set_defaults();
    EXPECT_EQ(g_settings.wifi_hostap_essid, "AP_Encoder_12");
    EXPECT_EQ(g_settings.device_number, 12u);  // the defaults never write it
}

TEST_F(SettingsDefaults, LastStreamOfLastGroup) {
    config_set_defaults();
    // The last stream of the last group, whose URIs and ports are all derived from the number 15.
    const stream_settings& st = g_settings.groups[3].streams[3];
    EXPECT_EQ(st.http_ts_uri, "/15.ts");
    EXPECT_EQ(st.http_hls_uri, "/15.m3u8");
    EXPECT_EQ(st.http_private_uri, "/15.pte");
    EXPECT_EQ(st.rtsp_uri, "/15");
    EXPECT_EQ(st.rtmp_uri, "/15");
    const std::string tail = "/live/15";
    // The size is asserted first, because substr on a shorter string would throw out_of_range
    // instead of failing cleanly.
    ASSERT_GE(st.rtmp_publish_uri.size(), tail.size());
    EXPECT_EQ(st.rtmp_publish_uri.substr(st.rtmp_publish_uri.size() - tail.size()), tail);
    EXPECT_EQ(st.rtmp_publish_uri.compare(0, 7, "rtmp://"), 0);
    EXPECT_EQ(st.multicast_port, 1249u);
    EXPECT_EQ(st.srt_port, 9015u);
    ASSERT_GE(st.srt_publish_uri.size(), 5u);
    // The publish URI must end in the port ":9003", which is not the 9015 in srt_port.
    EXPECT_EQ(st.srt_publish_uri.substr(st.srt_publish_uri.size() - 5), ":9003");
    EXPECT_EQ(st.srt_publish_uri.compare(0, 6, "srt://"), 0);
}

}  // namespace
