// The WiFi station, access point and scans on the board's WiFi programs: the
// supplicant file (hostile names and passphrases included), what the board's
// supplicant joins from it, the access point's file and the scan documents
// (xmllint the oracle for their form).
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "network/wifi.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

const std::string kHeader = "ctrl_interface=/var/run/wpa_supplicant\n";
// kDefault stands in the slot of the first profile whose name is empty; later empty slots add
// nothing. A profile dropped for a bad passphrase gets no default block in its place.
const std::string kDefault = "network={\nssid=\"88888888\"\nkey_mgmt=NONE\n}\n";
const std::string kWpaMid = "key_mgmt=WPA-PSK\nproto=WPA RSN\npairwise=CCMP TKIP\ngroup=CCMP TKIP WEP104 WEP40\n";

std::string open_block(const std::string& ssid_line) { return "network={\n" + ssid_line + "\nkey_mgmt=NONE\n}\n"; }
std::string wpa_block(const std::string& ssid_line, const std::string& psk_line) {
    return "network={\n" + ssid_line + "\n" + kWpaMid + psk_line + "\n}\n";
}

// The rows set out these rules. A passphrase under 8 characters gives an open block, and 8 to 63
// plain characters give a quoted psk. A quote, backslash or non-ASCII byte in it gives a derived
// 64-digit psk, and exactly 64 hex digits are used as given. Anything else drops the profile. A
// name with a quote, newline or non-ASCII byte is written as hex digits.
TEST(Supplicant, ProfilesGiveOneBlockEach) {
    const std::string hex64 = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
    struct row {
        const char* what;
        std::string essid[3], psk[3];
        std::string text;
    } rows[] = {
        {"three empty profiles", {"", "", ""}, {"", "", ""}, kHeader + kDefault},
        {"7 characters: open", {"net", "", ""}, {"1234567", "", ""}, kHeader + open_block("ssid=\"net\"") + kDefault},
        {"8 characters: WPA",
         {"net", "", ""},
         {"12345678", "", ""},
         kHeader + wpa_block("ssid=\"net\"", "psk=\"12345678\"") + kDefault},
        {"one default block only",
         {"", "a", ""},
         {"", "", ""},
         kHeader + kDefault + open_block("ssid=\"a\"")},
        // A quote in both: the name in hex, the PSK derived (Python's hashlib.pbkdf2_hmac).
        {"quotes",
         {"my\"net", "", "x"},
         {"pass phrase \"}", "", ""},
         kHeader + wpa_block("ssid=6d79226e6574", "psk=94d97d412e868296fb03f11f0f3695d5296e862025f4fbde352734b4cdbe5d7c") +
             kDefault + open_block("ssid=\"x\"")},
        {"a block break in the name",
         {"}\nnetwork={", "", ""},
         {"12345678", "", ""},
         kHeader + wpa_block("ssid=7d0a6e6574776f726b3d7b", "psk=\"12345678\"") + kDefault},
        {"UTF-8",
         {"\xe3\x83\x8d\xe3\x83\x83\xe3\x83\x88", "", ""},
         {"p\xc3\xa4ssw\xc3\xb6rd", "", ""},
         kHeader + wpa_block("ssid=e3838de38383e38388",
                             "psk=ddd5c074734acebb08da4ee55e22eedf90b7c2504d5c753d51dab27301ec1781") +
             kDefault},
        {"backslash in the passphrase",
         {"net", "", ""},
         {"abc\\defgh", "", ""},
         kHeader + wpa_block("ssid=\"net\"", "psk=031a5b43ee3433ce94ba762ade11039a912677bdeee569067eb6b1917793fd54") +
             kDefault},
        {"64 hex digits: the PSK itself",
         {"net", "", ""},
         {hex64, "", ""},
         kHeader + wpa_block("ssid=\"net\"", "psk=" + hex64) + kDefault},
        {"65 characters: left out",
         {"net", "lab", ""},
         {hex64 + "0", "12345678", ""},
         kHeader + wpa_block("ssid=\"lab\"", "psk=\"12345678\"") + kDefault},
        {"64 characters that are not hex: left out",
         {"net", "", ""},
         {std::string(64, 'g'), "", ""},
         kHeader + kDefault},
    };
    // wpa_supplicant_text takes the three names and the three passphrases and returns the whole
    // file text.
    for (const row& r : rows) EXPECT_EQ(wpa_supplicant_text(r.essid, r.psk), r.text) << r.what;
}

class Wifi : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_board("wifi");
        // wlan0 is given a MAC on the board. Every profile is then emptied, so each test sets only
        // the ones it uses.
        vboard::set_setting("wlan0.mac", "00:11:22:33:44:66");
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        g_settings.wifi_enable = 1;
        g_settings.wifi_dev_exist = 1;
        g_settings.wifi_ifname = "wlan0";
        for (auto& p : g_settings.wifi_profiles) p = {};
    }
    void TearDown() override {
        // The board's daemons are stopped so none is still running when the next test starts.
        for (const char* p : {"wpa_supplicant", "hostapd", "udhcpd"}) vboard::run_command(std::string("killall ") + p);
    }
    static void profile(int i, const std::string& essid, const std::string& psk) {
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        g_settings.wifi_profiles[i].essid = essid;
        g_settings.wifi_profiles[i].psk = psk;
    }
};

TEST_F(Wifi, BoardSupplicantJoinsWhatTheFileNames) {
    // The board derives the PSK with OpenSSL: a hex PSK joins only if ours agrees.
    vboard::set_setting("wifi.ap0", "aa:bb:cc:dd:ee:01|2412|-70|[ESS]|other|");
    vboard::set_setting("wifi.ap1", "aa:bb:cc:dd:ee:02|2437|-40|[WPA2-PSK-CCMP][ESS]|my\"net|pass \\phrase");
    // Profile 0 names a network the board does not offer, and profile 2 has no passphrase. The
    // join below lands on profile 1, whose quote makes its PSK a derived one.
    profile(0, "absent", "12345678");
    profile(1, "my\"net", "pass \\phrase");
    profile(2, "other", "");
    // With one scanning poll set, the first wifi_connected call sees SCANNING, prints it and
    // returns false, leaving ssid as it was. The second call sees the join and writes the name.
    vboard::set_setting("wifi.scanning_polls", "1");
    wifi_client_connect();
    // Connecting brings the interface up and starts the supplicant in the background on the
    // written file, and runs nothing else.
    const std::vector<std::string> want = {"ifconfig wlan0 up",
                                           "./wpa_supplicant -Dwext -iwlan0 -c /tmp/wpa_supplicant.conf -d -B"};
    EXPECT_EQ(vboard::commands(), want);

    std::string ssid = "kept";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(wifi_connected(ssid));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("wifi state=SCANNING\n"), std::string::npos);
    EXPECT_EQ(ssid, "kept");
    EXPECT_TRUE(wifi_connected(ssid));
    EXPECT_EQ(ssid, "my\"net");

    // wifi_status writes only the values it gets. ip starts as "none", so an address that was
    // never written shows as kept.
    std::string state, name, ip = "none", freq, level;
    wifi_status(state, name, ip, freq, level);
    EXPECT_EQ(state, "COMPLETED");
    EXPECT_EQ(name, "my\"net");
    EXPECT_EQ(ip, "none");  // no address yet: kept
    // The frequency and level are those of the ap1 entry set above.
    EXPECT_EQ(freq, "2437");
    EXPECT_EQ(level, "-40");

    // The daemons stopped: nothing answers, every value stays.
    vboard::run_command("killall wpa_supplicant");
    EXPECT_FALSE(wifi_connected(ssid));
    // state is preset, so the check shows wifi_status wrote nothing once the supplicant is gone.
    state = "s";
    wifi_status(state, name, ip, freq, level);
    EXPECT_EQ(state, "s");

    // WiFi off: no command at all.
    {
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        g_settings.wifi_enable = 0;
    }
    vboard::clear_commands();
    wifi_client_connect();
    EXPECT_FALSE(wifi_connected(ssid));
    wifi_status(state, name, ip, freq, level);
    wifi_scan();
    wifi_scan_parse();
    EXPECT_TRUE(vboard::commands().empty());
}

TEST_F(Wifi, AccessPointTakesTheCurrentValuesOnEveryStart) {
    // The template's %%name%% markers are filled from the current settings each time hostapd_start
    // runs, and the result is written to /tmp/hostapd.conf.
    write_board_file("/tmp/hostapd.conf.in",
                     "ssid=%%ssid%%\nwpa_passphrase=%%password%%\nchannel=%%channel%%\nhw_mode=%%hw_mode%%\n");
    auto set_ap = [](const std::string& essid, const std::string& psk) {
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        g_settings.wifi_hostap_essid = essid;
        g_settings.wifi_hostap_psk = psk;
        g_settings.wifi_hostap_channel = 6;
        g_settings.wifi_hostap_hw_mode = "g";
    };
    set_ap("tarka-ap", "first-pass");
    hostapd_start();
    EXPECT_EQ(read_board_file("/tmp/hostapd.conf"), "ssid=tarka-ap\nwpa_passphrase=first-pass\nchannel=6\nhw_mode=g\n");
    EXPECT_EQ(vboard::hostapd_values()["wpa_passphrase"], "first-pass");
    // A start runs hostapd, gives wlan0 its address and starts udhcpd, in this order.
    const std::vector<std::string> want = {"./hostapd -B hostapd.conf", "ifconfig wlan0 192.168.8.8",
                                           "udhcpd -fS /tmp/udhcpd.conf &"};
    EXPECT_EQ(vboard::commands(), want);
    EXPECT_TRUE(vboard::process_running("udhcpd"));

    // A second start with a changed passphrase must reach the running hostapd.
    set_ap("tarka-ap", "second-pass");
    hostapd_start();
    EXPECT_EQ(vboard::hostapd_values()["wpa_passphrase"], "second-pass");

    // A value that would add lines to the file, or a passphrase hostapd refuses:
    // nothing written, nothing started.
    for (auto bad : {std::make_pair(std::string("ap\nwpa=0"), std::string("12345678")),
                     std::make_pair(std::string("ap"), std::string(64, 'a'))}) {
        set_ap(bad.first, bad.second);
        vboard::clear_commands();
        hostapd_start();
        EXPECT_TRUE(vboard::commands().empty());
        // The passphrase the board's hostapd holds stays that of the last good start.
        EXPECT_EQ(vboard::hostapd_values()["wpa_passphrase"], "second-pass");
    }
}

TEST_F(Wifi, AccessPointWithoutTemplateLeavesAnEmptyFile) {
    // Without a template an empty configuration file is still created on the board, and the same
    // three commands run.
    hostapd_start();
    EXPECT_EQ(read_board_file("/tmp/hostapd.conf"), "");
    std::string host;
    ASSERT_TRUE(vboard::map_path("/tmp/hostapd.conf", host, false));
    EXPECT_EQ(access(host.c_str(), F_OK), 0);
    EXPECT_EQ(vboard::commands().size(), 3u);
}

// Writes the document to a fresh temporary file, runs xmllint on it and removes the file. Returns
// true only if every byte was written and xmllint exits 0.
bool xmllint_ok(const std::string& doc) {
    char path[] = "/tmp/wifi_scan_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    bool wrote = write(fd, doc.data(), doc.size()) == static_cast<ssize_t>(doc.size());
    close(fd);
    int rc = system((std::string("xmllint --noout ") + path + " 2>/dev/null").c_str());
    unlink(path);
    return wrote && rc == 0;
}

TEST_F(Wifi, ScanDocuments) {
    const std::string empty = "<wifi>\r\n</wifi>\r\n";
    const std::string b1 = "aa:bb:cc:dd:ee:01", b2 = "aa:bb:cc:dd:ee:02";
    struct row {
        const char* what;
        std::vector<std::string> lines;
        std::string doc;
    } rows[] = {
        {"header only", {""}, empty},
        {"skipped lines keep the numbering",
         {b1 + "\t2412\t-70\t[ESS]\t", "aa:bb:cc:dd:ee:1\t2412\t-70\t[ESS]\tbadmac", b1 + "\t2412\t-70\t[ESS]\tta\tb",
          b2 + "\t5180\t-50\t[WPA2]\tR&D <5G>", b1 + "\t2437\t-40\t[ESS]\tlab", ""},
         "<wifi>\r\n<ap id=\"0\">\r\n<mac>" + b2 + "</mac>\r\n<frequency>5180</frequency>\r\n<level>-50</level>\r\n"
         "<ssid>R&amp;D &lt;5G&gt;</ssid>\r\n</ap>\r\n<ap id=\"1\">\r\n<mac>" + b1 +
             "</mac>\r\n<frequency>2437</frequency>\r\n<level>-40</level>\r\n<ssid>lab</ssid>\r\n</ap>\r\n</wifi>\r\n"},
        {"a short line ends the list", {"short", b1 + "\t2437\t-40\t[ESS]\tlab"}, empty},
    };
    EXPECT_EQ(wifi_scan_xml(), empty);  // before the first scan
    // wifi_scan_results builds and publishes a document from raw lines. In the second row three
    // lines are left out: the entry with an empty name, the one with a five-character MAC group
    // and the one with an extra field. The kept entries are numbered from 0, and &, < and > become
    // entities.
    for (const row& r : rows) {
        wifi_scan_results(r.lines);
        EXPECT_EQ(wifi_scan_xml(), r.doc) << r.what;
        EXPECT_TRUE(xmllint_ok(wifi_scan_xml())) << r.what;
    }
    // After seven publishes wifi_scan_count reports 6, while wifi_scan_xml returns the last
    // document published.
    for (int i = 0; i < 7; ++i) wifi_scan_publish("<wifi>\r\n<!-- " + std::to_string(i) + " -->\r\n</wifi>\r\n");
    EXPECT_EQ(wifi_scan_count(), 6u);
    EXPECT_EQ(wifi_scan_xml(), "<wifi>\r\n<!-- 6 -->\r\n</wifi>\r\n");
}

TEST_F(Wifi, ScanThroughTheBoardSupplicant) {
    // ap0's name carries a quote, ampersand and apostrophe, which must come out as entities. ap1
    // has an empty name, so the scan document must leave it out.
    vboard::set_setting("wifi.ap0", "aa:bb:cc:dd:ee:01|2412|-70|[ESS]|caf\xc3\xa9 \"&'|");
    vboard::set_setting("wifi.ap1", "aa:bb:cc:dd:ee:02|2437|-40|[WPA2-PSK-CCMP][ESS]||x");  // hidden
    // No supplicant yet: the scan answer has no line end, nothing is published.
    const std::string before = wifi_scan_xml();
    // Before the supplicant runs, parsing publishes nothing and the document stays as it was.
    wifi_scan_parse();
    EXPECT_EQ(wifi_scan_xml(), before);
    wifi_client_connect();
    wifi_scan();
    wifi_scan_parse();
    const std::string doc = wifi_scan_xml();
    EXPECT_NE(doc.find("<ssid>caf\xc3\xa9 &quot;&amp;&apos;</ssid>"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("ee:02"), std::string::npos);
    EXPECT_TRUE(xmllint_ok(doc));
    // Reading the scan results is the last board command, after the scan request.
    EXPECT_EQ(vboard::commands().back(), "./wpa_cli -iwlan0 scan_r");
}

}  // namespace
