// Network texts: the address and MAC checks against Python's re with the
// patterns the web pages document, the canonical form, and the checks of texts
// that end up on command lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/net_text.h"

namespace {

// The pattern has no anchors, because the helper applies fullmatch. Each octet allows at most
// three digits, so "010" passes but "0000" does not.
const char k_ipv4_pattern[] =
    R"((?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?))";
// Six hex pairs with one separator between each pair: '/', ':', '-' or any whitespace. The
// separators may differ from pair to pair.
const char k_mac_pattern[] = R"(^([0-9a-fA-F]{2})(([/\s:-][0-9a-fA-F]{2}){5})$)";

// One line per string, "1" when the whole string matches the pattern. The
// strings go through a file as hex, so blanks and line ends survive.
std::vector<bool> python_fullmatch(const char* pattern, const std::vector<std::string>& texts)
{
    // The process id in the file names keeps concurrent runs apart. TARKA_BUILD_DIR is used when
    // set, otherwise /tmp.
    std::string base = std::string(getenv("TARKA_BUILD_DIR") ? getenv("TARKA_BUILD_DIR") : "/tmp") + "/net_text_" +
                       std::to_string(getpid());
    {
        std::ofstream in(base + ".in");
        in << pattern << "\n";
        // Each byte becomes two lowercase hex digits, so "a b" is written as "612062" and an empty
        // text as an empty line.
        for (const std::string& t : texts) {
            for (unsigned char c : t) {
                char hex[3];
                snprintf(hex, sizeof hex, "%02x", c);
                in << hex;
            }
            in << "\n";
        }
    }
    // The split leaves an empty element after the final newline, hence lines[1:-1]. bytes.fromhex
    // of an empty line is empty bytes, so the empty text still gets its answer.
    std::ofstream(base + ".py") << "import re, sys\n"
                                   "lines = open(sys.argv[1]).read().split('\\n')\n"
                                   "rx = re.compile(lines[0].encode())\n"
                                   "for h in lines[1:-1]:\n"
                                   "    print(1 if rx.fullmatch(bytes.fromhex(h)) else 0)\n";
    std::vector<bool> result;
    // If the interpreter or the script fails, fewer lines come back than texts were sent, which
    // the callers' size assertion catches.
    FILE* p = popen(("/usr/bin/python3 " + base + ".py " + base + ".in").c_str(), "r");
    if (!p)
        return result;
    char line[16];
    while (fgets(line, sizeof line, p))
        result.push_back(line[0] == '1');
    pclose(p);
    std::remove((base + ".in").c_str());
    std::remove((base + ".py").c_str());
    return result;
}

TEST(NetText, Ipv4AgreesWithThePattern)
{
    std::vector<std::string> texts = {
        "0.0.0.0",      "255.255.255.255", "256.1.1.1",    "1.2.3",        "1.2.3.4.",      "1.2.3.4.5",
        "010.001.002.003", "0000.1.1.1",   "1.2.3.04",     "1.2.3.4x",     " 1.2.3.4",      "1.2.3.4 ",
        "1.2.3.4\n",    "-1.2.3.4",        "+1.2.3.4",     "1..2.3",       "",              "...",
        "192.168.1.300", "249.250.199.99", "1.2.3.260",    "0x1.2.3.4",    "1.2.3.4;reboot", "１.2.3.4",
    };
    std::vector<bool> oracle = python_fullmatch(k_ipv4_pattern, texts);
    ASSERT_EQ(oracle.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        uint32_t v = 0;
        EXPECT_EQ(ipv4_parse(texts[i], v), oracle[i]) << "'" << texts[i] << "'";
    }
}

// mac_text_ok must agree with the pattern row by row. This includes mixed separators and the row
// using vertical tab, form feed, CR and LF, which whitespace matching admits.
TEST(NetText, MacAgreesWithThePattern)
{
    std::vector<std::string> texts = {
        "00:08:08:0a:1b:66", "00-08-08-0A-1B-66", "00 08 08 0a 1b 66", "00/08/08/0a/1b/66", "00:08-08 0a/1b\t66",
        "0008080a1b66",      "00:08:08:0a:1b",    "00:08:08:0a:1b:66:77", "0g:08:08:0a:1b:66", "00::8:08:0a:1b:66",
        "00:08:08:0a:1b:6",  "00:08:08:0a:1b:66\n", "00\v08\f08\r0a\n1b 66", "00.08.08.0a.1b.66", "",
    };
    std::vector<bool> oracle = python_fullmatch(k_mac_pattern, texts);
    ASSERT_EQ(oracle.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(mac_text_ok(texts[i]), oracle[i]) << "'" << texts[i] << "'";
}

TEST(NetText, AddressesAreMostSignificantByteFirstAndCanonical)
{
    uint32_t v = 0;
    ASSERT_TRUE(ipv4_parse("10.1.2.1", v));
    EXPECT_EQ(v, 0x0A010201u);
    EXPECT_EQ(ipv4_format(0xC0A80164u), "192.168.1.100");
    std::string c;
    ASSERT_TRUE(ipv4_canonical("010.001.002.003", c));
    EXPECT_EQ(c, "10.1.2.3");  // decimal, not octal as inet_aton reads it
    // On failure the output string keeps its earlier value.
    c = "kept";
    EXPECT_FALSE(ipv4_canonical("1.2.3", c));
    EXPECT_EQ(c, "kept");
}

// ntp_server_ok wants a host name of dot-separated labels, each non-empty, not starting with '-'
// and at most 63 characters, with 253 characters in all. g4_text_ok refuses the double quote and
// the control byte here, but lets through the ';', '$', blanks and empty labels that the NTP check
// rejects.
TEST(NetText, CommandLineTexts)
{
    struct row {
        std::string text;
        bool ntp, g4;
    } rows[] = {
        {"pool.ntp.org", true, true},
        {"10.0.0.1", true, true},
        {"a;reboot", false, true},
        {"a b", false, true},
        {"a\"b", false, false},
        {"a\x01" "b", false, false},
        {"-lead.example", false, true},
        {"ok-.example", true, true},
        {"a..b", false, true},
        {"a.", false, true},
        {std::string(63, 'a') + ".b", true, true},
        {std::string(64, 'a') + ".b", false, true},
        {std::string(253, 'a').replace(60, 1, ".").replace(120, 1, ".").replace(180, 1, ".").replace(240, 1, "."),
         true, true},
        {std::string(254, 'a').replace(60, 1, ".").replace(120, 1, ".").replace(180, 1, ".").replace(240, 1, "."),
         false, true},
        {"$(reboot)", false, true},
        {"", false, true},
    };
    for (const row& r : rows) {
        EXPECT_EQ(ntp_server_ok(r.text), r.ntp) << r.text;
        EXPECT_EQ(g4_text_ok(r.text), r.g4) << r.text;
    }
}

} // namespace
