// The setting pages called directly: what they hand to the pipeline, the clock,
// the recorder and the WiFi daemons (recorded by the stand-ins and the board),
// and what a device without WiFi or 4G ignores. Replies, saved lines and pages
// of the edge cases are checked end to end (tests/e2e/settings_api_test.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "capture/pipeline.h"
#include "network/clock_ntp.h"
#include "web/http_service.h"
#include "storage/record_control.h"
#include "config/config.h"
#include "capture/media_loop.h"
#include "config/settings.h"
#include "support/call_record.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

using handler = bool (*)(const std::string&, http_param_list, http_reply&, const std::string&, const std::string&,
                         uint64_t, int32_t);

// Runs one handler as user "admin" with password "trelk" on the path "/x" and fixed remaining
// arguments. It expects the handler to report success with an HTML reply, and returns only the
// reply body so the tests can compare it with "succeed".
std::string call(handler h, const http_param_list& params)
{
    http_reply reply;
    EXPECT_TRUE(h("/x", params, reply, "admin", "trelk", 1, 80));
    EXPECT_EQ(reply.content_type, "text/html");
    return reply.body;
}


// WiFi started as a station or as an access point: its daemon's command.
size_t wifi_starts()
{
    // Counts the logged board commands that start with either daemon's launch prefix.
    // rfind(prefix, 0) == 0 is a prefix test, and each match adds the bool's 1.
    size_t n = 0;
    for (const std::string& c : vboard::commands())
        n += c.rfind("./wpa_supplicant ", 0) == 0 || c.rfind("./hostapd ", 0) == 0;
    return n;
}

// Counts only exact matches of the whole command line, so the same command with extra arguments is
// not counted.
size_t board_commands(const std::string& line)
{
    auto all = vboard::commands();
    return size_t(std::count(all.begin(), all.end(), line));
}

class WebSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_board("web_settings");
        standin_clear();
        standin_record_enable(true);
        // Reads and discards the restart count of all four groups, so the first row of
        // OutputRestartsTheGroupOnlyForFieldsThatNeedIt sees only restarts caused by its own
        // request.
        for (int g = 0; g < 4; ++g)
            take_group_restart(g);
    }
    void TearDown() override
    {
        standin_record_enable(false);
        standin_clear();
    }
};

TEST_F(WebSettings, SetTimeHandsOnClockRecordingAndDisk)
{
    struct row {
        http_param_list params;
        // Pending values as the recording controller reports them, with -1 meaning nothing was
        // requested. "file_record" 7 expects 1, so any nonzero value arrives as 1.
        int64_t clock, record, disk;  // -1: not called
    } rows[] = {
        {{{"sync_time", "1200000000"}}, -1, -1, -1},
        {{{"sync_time", "1200000001"}}, 1200000001, -1, -1},  // 2008: the hardware clock only
        {{{"sync_time", "1700000000"}}, 1700000000, -1, -1},
        {{{"sync_time", "-5"}}, 4294967291, -1, -1},  // strtoul wraps a minus sign
        {{{"file_record", "7"}, {"mount_disk", "0"}}, -1, 1, 0},
        {{{"file_record", "0"}, {"mount_disk", "2"}}, -1, 0, 1},
        {{}, -1, -1, -1},
    };
    for (const row& r : rows) {
        standin_clear();
        record_control::instance().reset();
        vboard::clear_commands();
        const rtc_time sentinel = {2030, 1, 1, 0, 0, 0, 0};
        ASSERT_EQ(rtc_write(sentinel), 0);
        EXPECT_EQ(call(http_service::set_time, r.params), "succeed");
        std::string date_cmd;
        // Keeps the last "date -s" command, or an empty string if the row issued none.
        for (const std::string& c : vboard::commands())
            if (c.rfind("date -s ", 0) == 0) date_cmd = c;
        rtc_time hw = {};
        ASSERT_EQ(rtc_read(hw), 0);
        if (r.clock < 0) {
            EXPECT_EQ(hw.year, 2030);
            EXPECT_EQ(date_cmd, "");
        } else {
            // The expected clock fields come from local time, as the handler is expected to store
            // them. For 1700000000 (in 2023) both the hardware clock and a "date -s
            // YYYY.MM.DD-HH:MM:SS" command are expected. For 1200000001 (in 2008) want stays
            // empty, because no date command is expected before 2018.
            const time_t t = time_t(r.clock);
            struct tm lt;
            localtime_r(&t, &lt);
            EXPECT_EQ(hw.year, lt.tm_year + 1900);
            EXPECT_EQ(hw.month, lt.tm_mon + 1);
            EXPECT_EQ(hw.day, lt.tm_mday);
            char want[64] = "";
            if (lt.tm_year + 1900 >= 2018)
                strftime(want, sizeof want, "date -s %Y.%m.%d-%H:%M:%S", &lt);
            EXPECT_EQ(date_cmd, want);
        }
        // Taken by the recording controller on its next passes.
        EXPECT_EQ(record_control::instance().pending_record(), r.record);
        EXPECT_EQ(record_control::instance().pending_disk(), r.disk);
    }
    // The configuration is not saved.
    EXPECT_EQ(read_board_file("/tarka/tarka.ini"), "html_password:trelk\nmac:00:11:22:33:44:55\n");
}

TEST_F(WebSettings, TimeZoneAndNtpAreAppliedAtOnce)
{
    // Saves TZ because set_adv may change the process time zone; it is restored at the end of the
    // test.
    const std::string tz = getenv("TZ") ? getenv("TZ") : "";
    // Zone 13 is refused and leaves /etc/TZ empty, while -12 is accepted, written out and kept in
    // g_settings.
    call(http_service::set_adv, {{"time_zone", "13"}});
    EXPECT_EQ(read_board_file("/etc/TZ"), "");
    call(http_service::set_adv, {{"time_zone", "-12"}});
    EXPECT_EQ(read_board_file("/etc/TZ"), "ABC12\n");
    EXPECT_EQ(g_settings.time_zone, -12);

    // Server "0" is refused, and then enabling is refused as well: ntp_enable stays 0 and no ntpd
    // runs.
    call(http_service::set_adv, {{"ntp_server", "0"}, {"ntp_enable", "1"}});
    EXPECT_EQ(g_settings.ntp_enable, 0u);
    EXPECT_FALSE(vboard::process_running("ntpd"));
    call(http_service::set_adv, {{"ntp_server", "10.0.0.9"}, {"ntp_enable", "1"}});
    EXPECT_EQ(g_settings.ntp_enable, 1u);
    EXPECT_EQ(board_commands("ntpd -p 10.0.0.9"), 1u);
    // A value of 2 stores 0 and launches nothing new, so the count for the same command line stays
    // at 1.
    call(http_service::set_adv, {{"ntp_enable", "2"}});
    EXPECT_EQ(board_commands("ntpd -p 10.0.0.9"), 1u);
    EXPECT_EQ(g_settings.ntp_enable, 0u);
    // Stops the ntpd started above so no process outlives this test.
    vboard::run_command("killall ntpd");
    setenv("TZ", tz.c_str(), 1);
    tzset();
}

TEST_F(WebSettings, WithoutWifiOrModemTheirParametersAreIgnored)
{
    // With both device flags cleared, only udp_ttl from this request is taken. No WiFi profile,
    // hostap key or 4G field changes, and no WiFi daemon is killed or started.
    g_settings.wifi_dev_exist = 0;
    g_settings.g4_dev_exist = 0;
    std::string essid = g_settings.wifi_profiles[0].essid;
    call(http_service::set_sys, {{"wifi_enable", "1"},
                                 {"wifi_essid", "net"},
                                 {"wifi_hostap_psk", "12345678"},
                                 {"g4_enable", "1"},
                                 {"g4_apn", "cmnet"},
                                 {"udp_ttl", "5"}});
    EXPECT_EQ(g_settings.udp_ttl, 5u);
    EXPECT_EQ(g_settings.wifi_enable, 0u);
    EXPECT_EQ(g_settings.wifi_profiles[0].essid, essid);
    EXPECT_NE(g_settings.wifi_hostap_psk, "12345678");
    EXPECT_EQ(g_settings.g4_enable, 0u);
    EXPECT_EQ(g_settings.g4_apn, "");
    EXPECT_EQ(wifi_starts(), 0u);
    EXPECT_EQ(board_commands("killall hostapd"), 0u);
}

TEST_F(WebSettings, WifiChangeRestartsTheDaemonsThenTheRouteCheck)
{
    g_settings.wifi_dev_exist = 1;
    g_settings.wifi_enable = 0;
    // A nonzero 3 is stored as 1. The change kills hostapd once and starts exactly one WiFi
    // daemon.
    call(http_service::set_sys, {{"wifi_enable", "3"}});
    EXPECT_EQ(g_settings.wifi_enable, 1u);
    EXPECT_EQ(board_commands("killall hostapd"), 1u);
    EXPECT_EQ(wifi_starts(), 1u);
    // The same value again is no change.
    call(http_service::set_sys, {{"wifi_enable", "1"}, {"wifi_hostap_channel", "162"}});
    EXPECT_EQ(wifi_starts(), 1u);
}

TEST_F(WebSettings, InputRequestRebuildsThePipelineEvenWhenNothingIsAccepted)
{
    uint32_t generation = stream_generation();
    // The width of 2000 is not taken and group 2 keeps 1920, yet the stream generation still moves
    // and the ini is written.
    call(http_service::set_input, {{"input", "2"}, {"vi_cap_width", "2000"}});
    EXPECT_NE(stream_generation(), generation);
    EXPECT_EQ(g_settings.groups[2].vi_cap_width, 1920u);
    // Saved although nothing changed.
    EXPECT_NE(read_board_file("/tarka/tarka.ini").find("g2_vi_cap_width:1920\n"), std::string::npos);
}

TEST_F(WebSettings, OutputRestartsTheGroupOnlyForFieldsThatNeedIt)
{
    struct row {
        const char* what;
        http_param_list params;
        // The only group whose restart counter may read 1 after the row, with -1 meaning every
        // group must read 0.
        int group;  // restarted group, -1: none
    } rows[] = {
        {"rate and bitrate go live", {{"input", "1"}, {"venc_bitrate", "3000"}, {"venc_framerate", "10"}}, -1},
        {"refused codec that differs", {{"input", "1"}, {"venc_codec", "97"}}, 1},
        {"refused audio pair that differs", {{"input", "2"}, {"aenc_codec", "1"}, {"aenc_bitrate", "64000"}}, 2},
        {"codec alone is no pair", {{"input", "2"}, {"aenc_codec", "1"}}, -1},
        {"same gop", {{"input", "3"}, {"venc_gop", "30"}}, -1},
        {"accepted width that differs", {{"input", "3"}, {"venc_width", "1280"}}, 3},
        {"refused width", {{"input", "3"}, {"venc_width", "100"}}, -1},
        {"refused multicast address", {{"multicast_ip", "x"}}, 0},
        {"refused SRT key", {{"srt_key", "short"}}, -1},
        {"unicast never restarts", {{"unicast_enable", "1"}, {"unicast_ip", "10.0.0.1"}}, -1},
    };
    // Rows run in order against the same settings, so each row's outcome depends on what earlier
    // rows stored. Rows without "input" act on group 0, as the multicast row's restart and the
    // final unicast check show.
    for (const row& r : rows) {
        call(http_service::set_output, r.params);
        // take_group_restart reads and clears a group's count, so each row is checked on its own.
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(take_group_restart(g), g == r.group ? 1 : 0) << r.what << " group " << g;
    }
    // Accepted values persist: the bitrate of 3000 is kept, the refused codec 97 leaves 96, and
    // the refused multicast address leaves 238.0.0.1.
    EXPECT_EQ(g_settings.groups[1].streams[0].venc_bitrate, 3000u);
    EXPECT_EQ(g_settings.groups[1].streams[0].venc_codec, 96u);
    EXPECT_EQ(g_settings.groups[0].streams[0].multicast_ip, "238.0.0.1");
    EXPECT_EQ(g_settings.groups[0].streams[0].unicast_ip, "10.0.0.1");
}

} // namespace
