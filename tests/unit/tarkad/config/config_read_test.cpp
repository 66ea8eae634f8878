// Reading the configuration files: line splitting, number rules, lookup rules and
// the precedence of defaults, persistent file and main file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config_test_support.h"
#include "config/config.h"
#include "config/settings.h"

namespace {

// Each test gets its own board directory and the default record.
class ConfigRead : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_board_root("config-read");
        g_settings = device_settings();
        config_set_defaults();
    }
};

// config_parse_uint accepts one optional sign, decimal digits and any number of leading zeros,
// with no blanks, hex or exponent. A minus wraps to two's complement, so "-1" gives 4294967295,
// and "-0" gives 0.
TEST(ConfigNumbers, FileNumberRules) {
    struct row {
        const char* text;
        bool ok;
        uint32_t u;
    } rows[] = {
        {"0", true, 0},
        {"64", true, 64},
        {"+12", true, 12},
        {"-1", true, 4294967295u},
        {"-0", true, 0},
        {"4294967295", true, 4294967295u},
        {"00000000000000000000064", true, 64},
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"0x40", false, 0},
        {"64 ", false, 0},
        {" 64", false, 0},
        {"6 4", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"", false, 0},
        {"+-1", false, 0},
        {"1e3", false, 0},
    };
    for (const row& r : rows) {
        // The value 777 shows that a failed parse leaves the output untouched.
        uint32_t v = 777;
        EXPECT_EQ(config_parse_uint(r.text, v), r.ok) << "\"" << r.text << "\"";
        EXPECT_EQ(v, r.ok ? r.u : 777u) << "\"" << r.text << "\"";
    }
    // The signed parser keeps the 32-bit signed range, so "4294967295" fails here even though the
    // unsigned parser accepts it.
    struct irow {
        const char* text;
        bool ok;
        int32_t v;
    } irows[] = {
        {"-5", true, -5},         {"+12", true, 12},          {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"4294967295", false, 0}, {"- 5", false, 0},          {"5\t", false, 0},
    };
    for (const irow& r : irows) {
        int32_t v = 777;
        EXPECT_EQ(config_parse_int(r.text, v), r.ok) << "\"" << r.text << "\"";
        EXPECT_EQ(v, r.ok ? r.v : 777) << "\"" << r.text << "\"";
    }
}

// Only the LF is dropped, plus one CR right before it or at the end of the buffer. A CR anywhere
// else stays, nothing is trimmed, and a last line without LF still counts. "\r\n\n" therefore
// gives two empty lines.
TEST(ConfigLines, SplitKeepsEverythingButTheLineEnd) {
    struct row {
        std::string bytes;
        std::vector<std::string> lines;
    } rows[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},             // last line without LF
        {"a\nb\r", {"a", "b"}},           // CR at the very end
        {"a\rb\n", {"a\rb"}},             // CR elsewhere stays
        {"\r\n\n", {"", ""}},
        {" x : y \t\n", {" x : y \t"}},  // no trimming
        {"\r", {""}},
    };
    for (const row& r : rows) {
        std::vector<std::string> got;
        split_text_lines(r.bytes.data(), r.bytes.size(), got);
        EXPECT_EQ(got, r.lines);
    }
}

// A missing or empty file returns 0 and appends nothing. A file with text returns 1 and appends
// its lines after those already in the vector.
TEST_F(ConfigRead, ReadTextLinesAppendsAndReportsMissingOrEmpty) {
    std::vector<std::string> lines{"kept"};
    EXPECT_EQ(read_text_lines("/tarka/none.ini", lines), 0);
    ASSERT_TRUE(write_board_file("/tarka/empty.ini", ""));
    EXPECT_EQ(read_text_lines("/tarka/empty.ini", lines), 0);
    ASSERT_TRUE(write_board_file("/tarka/two.ini", "x:1\r\ny:2"));
    EXPECT_EQ(read_text_lines("/tarka//two.ini", lines), 1);  // doubled slash resolves
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "x:1", "y:2"}));
}

// One file's worth of lines and what it must leave in the record.
struct file_case {
    // Shown by SCOPED_TRACE so a failing check names its case.
    const char* name;
    std::string text;
    // Runs on g_settings after the case's file has been parsed.
    std::function<void(const device_settings&)> check;
};

TEST_F(ConfigRead, DocumentedFileCases) {
    const device_settings defaults = g_settings;
    const file_case cases[] = {
        {"blank after the colon is part of the value",
         "http_port: 8080\nhostname: x\n",
         [&](const device_settings& d) {
             EXPECT_EQ(d.http_port, defaults.http_port);
             // The blank after the colon stays in the value, and " 8080" fails to convert, so
             // http_port keeps its default.
             EXPECT_EQ(d.hostname, " x");
         }},
        {"signed, two's complement, explicit plus",
         "time_zone:-5\ng0_s0_venc_bitrate:-1\ng1_s2_osd3_x:+12\n",
         [&](const device_settings& d) {
             EXPECT_EQ(d.time_zone, -5);
             // "-1" wraps to 4294967295 in the unsigned bitrate field.
             EXPECT_EQ(d.groups[0].streams[0].venc_bitrate, 4294967295u);
             EXPECT_EQ(d.groups[1].streams[2].osd[3].x, 12);
         }},
        {"bad numbers leave the field",
         "udp_ttl:4294967296\n",
         [&](const device_settings& d) { EXPECT_EQ(d.udp_ttl, 64u); }},
        {"hex", "udp_ttl:0x40\n", [&](const device_settings& d) { EXPECT_EQ(d.udp_ttl, 64u); }},
        {"trailing blank", "udp_ttl:32 \n", [&](const device_settings& d) { EXPECT_EQ(d.udp_ttl, 64u); }},
        {"first line wins even when empty",
         "udp_ttl:\nudp_ttl:32\nhostname:one\nhostname:two\n",
         [&](const device_settings& d) {
             // The empty first udp_ttl line still claims the key, so the later 32 is ignored and
             // the field keeps 64. The same first-line rule gives hostname "one".
             EXPECT_EQ(d.udp_ttl, 64u);
             EXPECT_EQ(d.hostname, "one");
         }},
        {"first line wins even when it does not convert",
         "udp_ttl:x\nudp_ttl:32\n",
         [&](const device_settings& d) { EXPECT_EQ(d.udp_ttl, 64u); }},
        {"comments and leading blanks match nothing",
         "#ip:1.1.1.1\n;ip:2.2.2.2\n!ip:3.3.3.3\n ip:4.4.4.4\nnetmask:255.0.0.0\n",
         [&](const device_settings& d) {
             // Every ip line starts with a comment sign or a blank, so ip keeps its default.
             EXPECT_EQ(d.ip, "192.168.1.168");
             EXPECT_EQ(d.netmask, "255.0.0.0");
         }},
        {"OSD text keeps blanks and colons",
         "g3_s3_osd0_txt:Studio 1: live # on air\n",
         [&](const device_settings& d) { EXPECT_EQ(d.groups[3].streams[3].osd[0].txt, "Studio 1: live # on air"); }},
        {"CR LF line ends",
         "hostname:cam\r\nudp_ttl:9\r\n",
         [&](const device_settings& d) {
             EXPECT_EQ(d.hostname, "cam");
             EXPECT_EQ(d.udp_ttl, 9u);
         }},
        {"no final line feed",
         "udp_ttl:9\nhostname:last",
         [&](const device_settings& d) { EXPECT_EQ(d.hostname, "last"); }},
        {"case-sensitive keys, unknown keys ignored",
         "HOSTNAME:x\nhostnamex:y\nnot_a_key:1\n",
         [&](const device_settings& d) { EXPECT_EQ(d.hostname, "encoder"); }},
        {"a longer key never matches a shorter one",
         "g0_s0_srt_key_enable:1\n",
         [&](const device_settings& d) {
             // Keys must match in full, so "g0_s0_srt_key_enable" sets only srt_key_enable and
             // leaves srt_key at its default.
             EXPECT_EQ(d.groups[0].streams[0].srt_key, "7391046285");
             EXPECT_EQ(d.groups[0].streams[0].srt_key_enable, 1u);
         }},
        {"profiles, groups and mac",
         "ap2_essid:home\ng2_analog_vol:-20\nmac:00:11:22:33:44:55\ng3_s1_osd2_bcolor:4294967295\n",
         [&](const device_settings& d) {
             EXPECT_EQ(d.wifi_profiles[2].essid, "home");
             EXPECT_EQ(d.groups[2].analog_vol, -20);
             EXPECT_EQ(d.mac, "00:11:22:33:44:55");
             EXPECT_EQ(d.groups[3].streams[1].osd[2].bcolor, 4294967295u);
         }},
        {"run-time fields have no key",
         "no_use:1\ng0_s0_no_use:1\ng0_signal_present:0\ndevice_number:4\nwifi_dev_exist:1\n",
         [&](const device_settings& d) {
             // These fields are filled at run time and have no key, so the file lines leave their
             // default values.
             EXPECT_EQ(d.groups[0].streams[0].no_use, 0u);
             EXPECT_EQ(d.groups[0].signal_present, 1);
             EXPECT_EQ(d.device_number, 0u);
             EXPECT_EQ(d.wifi_dev_exist, 0u);
         }},
    };
    // Resetting to the defaults and rewriting the same case.ini keeps one case's values from
    // leaking into the next.
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        g_settings = defaults;
        ASSERT_TRUE(write_board_file("/tarka/case.ini", c.text));
        // The doubled slash has to resolve to the same file.
        config_parse_file("/tarka//case.ini");
        c.check(g_settings);
    }
}

// config_load reads the persistent file first and the main file after it, so keys in the main file
// win. An empty main value converts to nothing, so udp_ttl keeps the persistent 10.
TEST_F(ConfigRead, MainFileWinsOverPersistentFile) {
    ASSERT_TRUE(write_board_file("/tarka/tarka_persistent.ini", "hostname:persistent\nudp_ttl:10\nlanguage:english\n"));
    ASSERT_TRUE(write_board_file("/tarka/tarka.ini", "hostname:main\nudp_ttl:\n"));
    config_load();
    EXPECT_EQ(g_settings.hostname, "main");
    EXPECT_EQ(g_settings.udp_ttl, 10u);  // an empty main value keeps the persistent one
    EXPECT_EQ(g_settings.language, "english");
    // The persistent file is only ever read.
    EXPECT_EQ(read_board_file("/tarka/tarka_persistent.ini"), "hostname:persistent\nudp_ttl:10\nlanguage:english\n");
}

// Setting venc_enable to 0 first shows that config_load starts again from the defaults. With no
// files it still validates and writes a 1457-line tarka.ini.
TEST_F(ConfigRead, NoFilesGiveDefaultsAndStillValidateAndSave) {
    g_settings.groups[0].streams[0].venc_enable = 0;
    config_load();
    EXPECT_EQ(g_settings.hostname, "encoder");
    EXPECT_EQ(g_settings.groups[0].streams[0].venc_enable, 1u);
    // Validation ran: defaults make JPEG/MJPEG follow the codec (H.264: off).
    EXPECT_EQ(g_settings.groups[0].streams[0].http_jpg_enable, 0u);
    EXPECT_TRUE(board_file_exists("/tarka/tarka.ini"));
    EXPECT_EQ(split_at_lf(read_board_file("/tarka/tarka.ini")).size(), 1457u);
}

TEST_F(ConfigRead, CorruptFileFallsBackKeyByKey) {
    // Binary junk, a truncated line and one good key: the good key counts, the
    // rest keeps the defaults.
    std::string junk("\x00\xff\xfe:\x01\nudp_ttl:1\x00""2\ng0_s0_venc_gop:", 33);
    junk += "\nhostname:survivor\ng1_s1_venc_bitrate:12";
    ASSERT_TRUE(write_board_file("/tarka/tarka.ini", junk));
    config_load();
    EXPECT_EQ(g_settings.udp_ttl, 64u);
    EXPECT_EQ(g_settings.groups[0].streams[0].venc_gop, 30u);
    EXPECT_EQ(g_settings.hostname, "survivor");
    // The last line has no LF but still parses to 12.
    EXPECT_EQ(g_settings.groups[1].streams[1].venc_bitrate, 12u);
}

}  // namespace
