// The status document with the capture and encoder queries scripted on the
// board: which elements appear, the no-signal and interlace rules, the stream
// frame rate and the delivery addresses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <vector>

#include "web/status_page.h"
#include "config/settings.h"
#include "config/xml.h"
#include "mkp_venc.h"
#include "mkp_vi.h"
#include "vboard/media.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// Copies the record's raw bytes, padding included, so a scripted driver reply carries exactly what
// the page's query reads back into the same struct type.
template <typename T>
std::vector<uint8_t> bytes_of(const T& record)
{
    std::vector<uint8_t> b(sizeof record);
    memcpy(b.data(), &record, sizeof record);
    return b;
}

// The text between `open` and the first `close` after it ("" when absent).
std::string section(const std::string& text, const std::string& open, const std::string& close)
{
    // Only the first occurrence of `open` is used, so callers narrow the text first (vi_of, then
    // venc_of) when the same tag repeats per group or stream.
    size_t a = text.find(open);
    if (a == std::string::npos)
        return "";
    a += open.size();
    // The search for `close` starts after `open`, so section("<a>x</a>", "<a>", "</a>") gives "x";
    // a missing close also yields "".
    size_t b = text.find(close, a);
    return b == std::string::npos ? "" : text.substr(a, b - a);
}

// The first element's text; "<absent>" when there is none.
std::string element(const std::string& text, const std::string& name)
{
    std::string open = "<" + name + ">";
    // A distinct "<absent>" lets a test tell a missing element from one printed with empty text,
    // as the DHCP lease checks need.
    if (text.find(open) == std::string::npos)
        return "<absent>";
    return section(text, open, "</" + name + ">");
}

// Collects, in order, the names of elements that start a line; closing tags and lines not starting
// with '<' are skipped, so "<exist>0</exist>" gives "exist" and "</disk>" gives nothing.
std::vector<std::string> element_names(const std::string& text)
{
    std::vector<std::string> names;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.size() > 1 && line[0] == '<' && line[1] != '/')
            names.push_back(line.substr(1, line.find('>') - 1));
    return names;
}

// The group's tag is matched with a single-quoted id as the page writes it; the text ends at the
// first "</vi>", so the stream sections inside a group stay in it.
std::string vi_of(const std::string& doc, int g) { return section(doc, "<vi id='" + std::to_string(g) + "'>", "</vi>"); }
std::string venc_of(const std::string& vi, int s)
{
    return section(vi, "<venc id='" + std::to_string(s) + "'>", "</venc>");
}

// Each test starts from a fresh board and a reset media script, so scripted driver replies from
// one test never reach another.
class StatusPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_board("status_page");
        vboard::media::reset();
    }
    std::string document()
    {
        std::ostringstream out;
        // Each call builds the whole document anew and queries the drivers again, so a reply
        // scripted with script_next serves one call only.
        status_page(out);
        return out.str();
    }
    // The next capture query (group 0's, asked first) reports these figures.
    void script_capture(uint32_t interrupts, uint32_t rate, uint32_t lost, uint32_t width, uint32_t height)
    {
        VI_CHN_STAT_S st;
        // Zeroing first leaves every figure not set below reading 0.
        memset(&st, 0, sizeof st);
        st.u32IntCnt = interrupts;
        st.u32FrmRate = rate;
        st.u32LostInt = lost;
        st.u32PicWidth = width;
        st.u32PicHeight = height;
        // Queued for the next query on "/dev/vi" with this request pair; group 0 asks first, so
        // its section gets these figures.
        vboard::media::script_next("/dev/vi", 'I', 33, bytes_of(st));
    }
};

TEST_F(StatusPage, DiskAndDhcpGroupsShowOnlyWhatExists)
{
    std::string doc = document();
    // Opening after "<disk>\r\n" makes the first line the first child, so element_names sees just
    // the group's own elements.
    EXPECT_EQ(element_names(section(doc, "<disk>\r\n", "</disk>")), (std::vector<std::string>{"exist", "unformat"}));
    EXPECT_EQ(element_names(section(doc, "<lan_dhcp>\r\n", "</lan_dhcp>")), (std::vector<std::string>{"enable"}));
    EXPECT_EQ(element(doc, "version"), "1.49");
    EXPECT_EQ(element(doc, "net_status"), "-1");

    // With a disk present and DHCP on, the groups show their full lists instead of only the
    // presence and enable flags.
    g_settings.disk_exist = 1;
    g_settings.dhcp_enable = 1;
    std::string with = document();
    EXPECT_EQ(element_names(section(with, "<disk>\r\n", "</disk>")),
              (std::vector<std::string>{"exist", "unformat", "full", "slow", "totalspace", "freespace", "disk_mount",
                                        "is_usb", "record", "recording"}));
    // DHCP on, no lease yet: the three values are empty.
    std::string dhcp = section(with, "<lan_dhcp>\r\n", "</lan_dhcp>");
    EXPECT_EQ(element(dhcp, "ip"), "");
    EXPECT_EQ(element(dhcp, "mask"), "");
    EXPECT_EQ(element(dhcp, "route"), "");
}

TEST_F(StatusPage, AddressesUseTheLeaseWhileDhcpIsOn)
{
    // The lease files are written with a trailing newline, which the page keeps in the lan_dhcp ip
    // but not in the addresses built from it.
    ASSERT_TRUE(write_board_file("/tmp/eth0_dhcp_ip", "10.0.0.5\n"));
    ASSERT_TRUE(write_board_file("/tmp/eth0_dhcp_mask", "255.255.255.0\n"));
    stream_settings& st = g_settings.groups[0].streams[0];
    st.rtmp_enable = 1;
    st.multicast_enable = 1;
    st.srt_enable = 1;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        g_settings.ip = "192.168.1.2";
    }
    EXPECT_EQ(element(venc_of(vi_of(document(), 0), 0), "srt_url0"), "srt://192.168.1.2:9000");

    g_settings.dhcp_enable = 1;
    std::string doc = document();
    EXPECT_EQ(element(section(doc, "<lan_dhcp>\r\n", "</lan_dhcp>"), "ip"), "10.0.0.5\n");  // line end kept
    std::string venc = venc_of(vi_of(doc, 0), 0);
    EXPECT_EQ(element(venc, "ts_url0"), "http://10.0.0.5/0.ts");
    EXPECT_EQ(element(venc, "rtsp_url0"), "rtsp://10.0.0.5/0");
    EXPECT_EQ(element(venc, "rtmp_url0"), "rtmp://10.0.0.5/live/0");
    EXPECT_EQ(element(venc, "multicast_url0"), "udp://@238.0.0.1:1234");
    EXPECT_EQ(element(venc, "srt_url0"), "srt://10.0.0.5:9000");

    g_settings.rtp_multicast = 2;
    // rtp_multicast set to 2 changes only the scheme of the multicast address, from udp to ptl.
    EXPECT_EQ(element(venc_of(vi_of(document(), 0), 0), "multicast_url0"), "ptl://@238.0.0.1:1234");
}

TEST_F(StatusPage, CaptureFiguresFollowSignalAndInterlace)
{
    group_settings& g0 = g_settings.groups[0];
    g0.streams[0].venc_framerate = 30;
    // Each row gives the inputs (signal, interlace flags, measured rate and height) and the
    // expected texts; stream 0 is configured at 30 frames.
    struct row {
        const char* what;
        int32_t signal;
        uint32_t interlaced, only_bottom, field_to_frame;
        uint32_t rate_in, height_in;
        std::string rate, int_cnt, lost, height, stream_rate;
    } rows[] = {
        {"measured 25 below 30", 1, 0, 0, 0, 25, 1080, "25", "500", "3", "1080", "25"},
        {"measured 10: configured", 1, 0, 0, 0, 10, 1080, "10", "500", "3", "1080", "30"},
        {"measured 30: configured", 1, 0, 0, 0, 30, 1080, "30", "500", "3", "1080", "30"},
        {"no signal while the driver counts", 0, 0, 0, 0, 25, 1080, "0", "0", "0", "1080", "30"},
        {"1080i: field rate, doubled height", 1, 1, 1, 0, 25, 540, "50", "500", "3", "1080", "30"},
        {"1080i combined to frames", 1, 1, 0, 1, 25, 540, "25", "500", "3", "540", "25"},
    };
    // Read from the rows: a measured 25 becomes the stream rate, while 10 and 30 leave the
    // configured 30; with no signal the counts read 0 but the height stays 1080; bottom-field
    // interlace doubles 25 to 50 and 540 to 1080 with the stream at 30; combining fields keeps 25
    // and 540 and the stream takes 25.
    for (const row& r : rows) {
        g0.signal_present = r.signal;
        g0.vi_cap_interlaced = r.interlaced;
        g_settings.interlaced_only_bottom = r.only_bottom;
        g_settings.field_to_frame = r.field_to_frame;
        // One reply is scripted per row because each document() makes one capture query for group
        // 0.
        script_capture(500, r.rate_in, 3, 1920, r.height_in);
        std::string vi = vi_of(document(), 0);
        EXPECT_EQ(element(vi, "framerate"), r.rate) << r.what;
        EXPECT_EQ(element(vi, "int_cnt"), r.int_cnt) << r.what;
        EXPECT_EQ(element(vi, "lost_int"), r.lost) << r.what;
        EXPECT_EQ(element(vi, "width"), "1920") << r.what;
        EXPECT_EQ(element(vi, "height"), r.height) << r.what;
        EXPECT_EQ(element(venc_of(vi, 0), "framerate"), r.stream_rate) << r.what;
    }
    // A failed query reports zeros.
    g0.signal_present = 1;
    // The next capture query fails with -1, and the page then reports zeros even with the signal
    // flag set.
    vboard::media::fail_next("/dev/vi", 'I', 33, -1);
    std::string vi = vi_of(document(), 0);
    EXPECT_EQ(element(vi, "int_cnt"), "0");
    EXPECT_EQ(element(vi, "width"), "0");
}

TEST_F(StatusPage, EncoderFiguresAndFixedElements)
{
    stream_settings& st = g_settings.groups[0].streams[0];
    // With the mux rate at 0 the bitrate element shows venc_bitrate, 4000; stream 3 below sets a
    // mux rate of 6000 and reports that instead.
    st.venc_ts_muxrate = 0;
    st.venc_bitrate = 4000;
    VencChnStatus venc;
    memset(&venc, 0, sizeof venc);
    venc.u32LeftPics = 2;
    venc.u32LeftStreamBytes = 7000;
    venc.u32LeftStreamFrames = 3;
    venc.u32CurPacks = 4;
    // The encoder status is scripted only once, so only the first stream queried gets these
    // figures.
    vboard::media::script_next("/dev/venc", 'E', 10, bytes_of(venc));
    std::string doc = document();
    std::string s0 = venc_of(vi_of(doc, 0), 0);
    EXPECT_EQ(element(s0, "left_pics"), "2");
    EXPECT_EQ(element(s0, "left_stream_bytes"), "7000");
    EXPECT_EQ(element(s0, "left_stream_frames"), "3");
    EXPECT_EQ(element(s0, "packs"), "4");
    EXPECT_EQ(element(s0, "bitrate"), "4000");

    // Not running: zeros, but the configured codec, size and bitrate; with every
    // output off only the fixed elements.
    stream_settings& s3 = g_settings.groups[3].streams[3];
    // Every output of the last stream is off, so none of its address elements appear and only the
    // fixed list remains.
    s3.http_ts_enable = s3.http_jpg_enable = s3.http_mjpg_enable = s3.http_hls_enable = s3.http_flv_enable = 0;
    s3.rtsp_enable = s3.rtmp_enable = s3.rtmp_publish_enable = s3.multicast_enable = 0;
    s3.srt_enable = s3.srt_publish_enable = 0;
    s3.venc_ts_muxrate = 6000;
    std::string last = venc_of(vi_of(document(), 3), 3);
    EXPECT_EQ(element_names(last),
              (std::vector<std::string>{"left_pics", "left_stream_bytes", "left_stream_frames", "packs", "enable",
                                        "no_use", "codec", "width", "height", "framerate", "bitrate"}));
    EXPECT_EQ(element(last, "left_pics"), "0");
    EXPECT_EQ(element(last, "codec"), std::to_string(s3.venc_codec));
    EXPECT_EQ(element(last, "width"), std::to_string(s3.venc_width));
    EXPECT_EQ(element(last, "bitrate"), "6000");
}

TEST(XmlElement, DoubleIgnoresTheStreamsFormat)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(9);
    // The element uses its own formatting, not the stream's fixed, nine-digit setting: 1.49 stays
    // "1.49" and 1234567.0 prints with six significant digits as "1.23457e+06".
    xml_element_double(out, "version", 1.49);
    xml_element_double(out, "v", 1234567.0);
    EXPECT_EQ(out.str(), "<version>1.49</version>\r\n<v>1.23457e+06</v>\r\n");
}

} // namespace
