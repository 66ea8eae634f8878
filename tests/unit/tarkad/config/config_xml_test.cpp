// The settings XML documents: escaping, element writers, element lists by
// condition, and well-formedness checked by xmllint on the framed documents.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config_test_support.h"
#include "config/config.h"
#include "config/config_xml.h"
#include "config/settings.h"
#include "config/xml.h"

namespace {

// Escaping runs in a single pass, so text that already holds an entity such as "&lt;" has its
// ampersand escaped again. A raw value must therefore be escaped exactly once. Bytes at or above
// 0x80 pass through whatever their encoding.
TEST(XmlEscape, EachCharacterOnce) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"<", "&lt;"},
        {"&lt;", "&amp;lt;"},
        {"&'", "&amp;&apos;"},
        {"a>\"b\"", "a&gt;&quot;b&quot;"},
        {"plain text 123", "plain text 123"},
        {"", ""},
        {"\xe6\x98\x9f\xe6\x9c\x9f", "\xe6\x98\x9f\xe6\x9c\x9f"},  // UTF-8 passes unchanged
        {"\xd0\xc7\xc6\xda", "\xd0\xc7\xc6\xda"},                  // and so do GBK bytes
    };
    // The input text is streamed after the check so that a failing row names itself in the output.
    for (const auto& r : rows) EXPECT_EQ(xml_escape(r.in), r.out) << r.in;
}

// Every writer ends its element with CRLF. The signed and unsigned writers are checked at
// INT32_MIN and UINT32_MAX, where a sign or width mix-up would change the digits.
TEST(XmlElements, OneLineEach) {
    std::ostringstream out;
    xml_element(out, "txt", "a<b");
    xml_element_int(out, "time_zone", -5);
    xml_element_int(out, "min", INT32_MIN);
    xml_element_uint(out, "color", 16777215u);
    xml_element_uint(out, "max", 4294967295u);
    // Only the value is escaped. The element name goes out raw, so callers must pass names that
    // are already valid XML names.
    xml_element(out, "a&b", "");  // names are written as they stand
    EXPECT_EQ(out.str(),
              "<txt>a&lt;b</txt>\r\n<time_zone>-5</time_zone>\r\n<min>-2147483648</min>\r\n"
              "<color>16777215</color>\r\n<max>4294967295</max>\r\n<a&b></a&b>\r\n");
}

// Each test starts with a fresh board directory, a default-built record in g_settings and
// config_set_defaults applied. The XML writers therefore read factory values unless a test changes
// fields first.
class ConfigXml : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fresh_board_root("config-xml");
        g_settings = device_settings();
        config_set_defaults();
    }
    // The document as the web API frames it.
    static std::string framed(const char* root, const std::string& inner) {
        // The declaration and a single root element wrap the inner list. A bare run of sibling
        // elements has no root, so it would not be a well-formed document on its own.
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<") + root + ">\r\n" + inner + "</" + root +
               ">\r\n";
    }
    // 0 when xmllint accepts the text as well-formed XML.
    int xmllint(const std::string& doc) {
        // The file is written in binary mode so CRLF line ends and raw bytes reach xmllint
        // unchanged. The path is single-quoted for the shell.
        std::string path = root_ + "/doc.xml";
        std::ofstream(path, std::ios::binary) << doc;
        std::string cmd = "xmllint --noout '" + path + "' 2>&1";
        // system returns the shell's wait status. Any nonzero value, including the one for a
        // command the shell cannot find, fails the callers' expectation of 0.
        return system(cmd.c_str());
    }
    std::string root_;
};

// compare clamps the length to what the text holds, so a text shorter than the prefix compares
// unequal instead of throwing.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The search resumes one byte after each hit, so overlapping hits count: "aaa" holds "aa" twice.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// With neither modem nor WiFi present, the list keeps both presence flags but leaves out g4_enable
// and every wifi block. Once both flags are 1, the modem fields follow its flag and one wifi block
// appears per profile.
TEST_F(ConfigXml, SysBlocksFollowPresentHardware) {
    std::ostringstream plain;
    config_sys_xml(plain);
    const std::string p = plain.str();
    EXPECT_TRUE(starts_with(p, "<ip>192.168.1.168</ip>\r\n"));
    EXPECT_NE(p.find("<g4_dev_exist>0</g4_dev_exist>\r\n<wifi_dev_exist>0</wifi_dev_exist>\r\n<dns0>"),
              std::string::npos);
    EXPECT_EQ(p.find("g4_enable"), std::string::npos);
    EXPECT_EQ(p.find("<wifi "), std::string::npos);
    EXPECT_NE(p.find("<html_password>trelk</html_password>\r\n<hostname>encoder</hostname>\r\n"
                     "<language>chinese</language>\r\n"),
              std::string::npos);
    // The last 30 bytes are exactly the language element and its CRLF, so language closes the
    // list.
    EXPECT_EQ(p.substr(p.size() - 30), "<language>chinese</language>\r\n");

    g_settings.g4_dev_exist = 1;
    g_settings.wifi_dev_exist = 1;
    g_settings.wifi_profiles[1].essid = "caf\xc3\xa9 & <bar>";
    std::ostringstream full;
    config_sys_xml(full);
    const std::string f = full.str();
    EXPECT_NE(f.find("<g4_dev_exist>1</g4_dev_exist>\r\n<g4_enable>"), std::string::npos);
    // One block per profile, with ids 0, 1 and 2.
    EXPECT_EQ(count(f, "<wifi id=\""), 3u);
    EXPECT_NE(f.find("<wifi id=\"0\">\r\n<wifi_essid></wifi_essid>\r\n"), std::string::npos);
    EXPECT_NE(f.find("<wifi id=\"2\">\r\n"), std::string::npos);
    // The UTF-8 bytes of the essid pass through, while the ampersand and angle brackets become
    // entities.
    EXPECT_NE(f.find("<wifi_essid>caf\xc3\xa9 &amp; &lt;bar&gt;</wifi_essid>"), std::string::npos);
    // Each wifi block ends with its DHCP element and its closing tag before the next block opens.
    EXPECT_NE(f.find("<wifi_dhcp_enable>1</wifi_dhcp_enable>\r\n</wifi>\r\n<wifi id="), std::string::npos);
    // Both the short list and the full list must parse once framed under a sys root.
    EXPECT_EQ(xmllint(framed("sys", p)), 0);
    EXPECT_EQ(xmllint(framed("sys", f)), 0);
}

// With field_to_frame set, interlaced_only_bottom is written as 2 whatever its stored value. With
// field_to_frame 0, the stored value (0 here) is written.
TEST_F(ConfigXml, AdvShowsFieldCombinationAsTwo) {
    g_settings.interlaced_only_bottom = 0;
    g_settings.field_to_frame = 1;
    g_settings.time_zone = -5;
    std::ostringstream a;
    config_adv_xml(a);
    EXPECT_TRUE(starts_with(a.str(), "<interlaced_only_bottom>2</interlaced_only_bottom>\r\n<")) << a.str().substr(0, 60);
    EXPECT_NE(a.str().find("<time_zone>-5</time_zone>"), std::string::npos);
    EXPECT_NE(a.str().find("<vo_intf_sync>-1</vo_intf_sync>"), std::string::npos);
    EXPECT_NE(a.str().find("<csc_satuature>50</csc_satuature>"), std::string::npos);
    g_settings.field_to_frame = 0;
    std::ostringstream b;
    config_adv_xml(b);
    EXPECT_TRUE(starts_with(b.str(), "<interlaced_only_bottom>0</interlaced_only_bottom>\r\n"));
    // Every element ends in CRLF, so 54 line ends pin the length of the adv list.
    EXPECT_EQ(count(b.str(), "\r\n"), 54u);
    EXPECT_EQ(xmllint(framed("adv", b.str())), 0);
}

TEST_F(ConfigXml, InputBeginsWithItsGroup) {
    std::ostringstream out;
    // The group index comes first, then that group's fields. The 21 line ends pin the length of
    // the list.
    config_input_xml(out, 2);
    EXPECT_TRUE(starts_with(out.str(), "<input>2</input>\r\n"));
    EXPECT_NE(out.str().find("<analog_vol>10</analog_vol>\r\n<digital_vol>0</digital_vol>\r\n<vi_cap_x>"),
              std::string::npos);
    EXPECT_EQ(count(out.str(), "\r\n"), 21u);
    EXPECT_EQ(xmllint(framed("input", out.str())), 0);
}

TEST_F(ConfigXml, OutputShowsEffectiveSizeAndKeyAfterItsFlag) {
    g_settings.groups[1].vi_cap_width = 1280;
    g_settings.groups[1].vi_cap_height = 720;
    // A zero preferred size makes config_validate give the stream the capture size of its group,
    // 1280x720, which the list then reports as venc_width and venc_height.
    g_settings.groups[1].streams[2].venc_prefer_width = 0;
    g_settings.groups[1].streams[2].venc_prefer_height = 0;
    g_settings.groups[1].streams[2].srt_key = "k<&>'\"";
    ::testing::internal::CaptureStdout();
    // The console output of config_validate is captured and discarded, keeping the test log
    // readable.
    config_validate();
    ::testing::internal::GetCapturedStdout();
    std::ostringstream out;
    config_output_xml(out, 1, 2);
    const std::string o = out.str();
    EXPECT_TRUE(starts_with(o, "<input>1</input>\r\n<output>2</output>\r\n"));
    EXPECT_NE(o.find("<venc_width>1280</venc_width>\r\n<venc_height>720</venc_height>"), std::string::npos);
    EXPECT_NE(o.find("<venc_codec_supported>H.265,H.264,MJPEG</venc_codec_supported>"), std::string::npos);
    EXPECT_NE(o.find("<ts_muxrate>0</ts_muxrate>"), std::string::npos);
    // Group 1, stream 2 is stream number 4 * 1 + 2 = 6, hence "/6.pte".
    EXPECT_NE(o.find("<http_private_uri>/6.pte</http_private_uri>"), std::string::npos);
    // The list ends with the key's flag and then the key, each of its five special characters
    // turned into an entity.
    const std::string tail = "<srt_key_enable>0</srt_key_enable>\r\n<srt_key>k&lt;&amp;&gt;&apos;&quot;</srt_key>\r\n";
    ASSERT_GE(o.size(), tail.size());
    EXPECT_EQ(o.substr(o.size() - tail.size()), tail);
    EXPECT_EQ(xmllint(framed("output", o)), 0);
}

// Indexes past the end or below zero fall back to 0. The output is then byte-identical to index 0,
// including the written input and output numbers.
TEST_F(ConfigXml, OutOfRangeIndexesShowTheFirst) {
    std::ostringstream a, b;
    config_output_xml(a, 7, -2);
    config_output_xml(b, 0, 0);
    EXPECT_EQ(a.str(), b.str());
    EXPECT_TRUE(starts_with(a.str(), "<input>0</input>\r\n<output>0</output>\r\n"));
    std::ostringstream c, d;
    // Groups run from 0 to 3, so 4 is out of range and falls back to group 0.
    config_input_xml(c, 4);
    config_input_xml(d, 0);
    EXPECT_EQ(c.str(), d.str());
}

TEST_F(ConfigXml, OsdEscapesItsTexts) {
    osd_settings& o = g_settings.groups[3].streams[1].osd[2];
    o.txt = "1 < 2 & 'x' &lt;";
    o.bmp = "logo.bmp";
    o.color = 16777215u;
    o.x = -5;
    std::ostringstream out;
    config_osd_xml(out, 3, 1, 2);
    // Item 2's y is the default 10 + 52 * 2 = 114. The "&lt;" already in the text is escaped again
    // to "&amp;lt;".
    EXPECT_EQ(out.str(),
              "<enable>0</enable>\r\n<type>0</type>\r\n<x>-5</x>\r\n<y>114</y>\r\n<alpha>100</alpha>\r\n"
              "<font_size>36</font_size>\r\n<color>16777215</color>\r\n<bcolor>16777215</bcolor>\r\n"
              "<txt>1 &lt; 2 &amp; &apos;x&apos; &amp;lt;</txt>\r\n<bmp>logo.bmp</bmp>\r\n");
    EXPECT_EQ(xmllint(framed("osd", out.str())), 0);
    // Every byte a user can type into a text, framed as served, stays well-formed.
    std::string all;
    // This covers all printable ASCII from 0x20 to 0x7e, which includes every XML special
    // character.
    for (int c = 0x20; c < 0x7f; ++c) all += static_cast<char>(c);
    o.txt = all;
    std::ostringstream again;
    config_osd_xml(again, 3, 1, 2);
    EXPECT_EQ(xmllint(framed("osd", again.str())), 0);
}

}  // namespace
