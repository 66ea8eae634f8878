// The reading pages and device actions through the server: exact replies,
// well-formed XML (xmllint), and what the actions do to the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "web/http_service.h"
#include "web/long_progress.h"
#include "network/route_check.h"
#include "web/web_manager.h"
#include "config/config_xml.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

class WebPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_board("web_pages");
        server.reset(new web_manager(&service));
    }
    // Sends a GET with Basic credentials on conn, 100 by default, and returns the bytes the server
    // queued for it.
    std::string page(const std::string& target, uint32_t conn = 100)
    {
        return exchange(*server, service, conn,
                        get_request(target, "Authorization: " + basic_authorization("admin:trelk") + "\r\n"));
    }
    // The XML goes to a file named with the process id, xmllint checks it, and the file is
    // removed. The result is true only when xmllint exits with 0.
    bool xmllint_ok(const std::string& xml)
    {
        std::string path = std::string(getenv("TARKA_BUILD_DIR") ? getenv("TARKA_BUILD_DIR") : "/tmp") +
                           "/web_pages_" + std::to_string(getpid()) + ".xml";
        std::ofstream(path, std::ios::binary) << xml;
        int rc = run_oracle("xmllint --noout " + path + " 2>&1");
        std::remove(path.c_str());
        return rc == 0;
    }
    fake_service service;
    std::unique_ptr<web_manager> server;
};

// Every XML page must begin with this declaration and its CRLF. sizeof - 1 leaves out the
// terminating null.
const char k_decl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

TEST_F(WebPages, EveryXmlPageIsWellFormed)
{
    const char* pages[] = {"/get_sys",    "/get_adv",          "/get_input?input=2",         "/get_output?input=1&output=3",
                           "/get_osd?input=3&enc_chn=1&osd_chn=2", "/get_version", "/get_status", "/get_wifi",
                           "/threads"};
    for (const char* p : pages) {
        std::string reply = page(p);
        ASSERT_EQ(status_of(reply), 200) << p;
        EXPECT_NE(reply.find("Content-Type: text/xml\r\n"), std::string::npos) << p;
        std::string body = body_of(reply);
        // compare from 0 over the declaration's length is a starts-with test.
        EXPECT_EQ(body.compare(0, sizeof k_decl - 1, k_decl), 0) << p;
        EXPECT_TRUE(xmllint_ok(body)) << p << "\n" << body;
    }
}

TEST_F(WebPages, WorkedValues)
{
    EXPECT_EQ(body_of(page("/get_version")), std::string(k_decl) + "<version>\r\n1.49</version>\r\n");
    EXPECT_EQ(body_of(page("/get_wifi")), std::string(k_decl) + "<wifi>\r\n</wifi>\r\n");

    auto input_page = [](int g) {
        std::ostringstream out;
        out << k_decl << "<input>\r\n";
        config_input_xml(out, g);
        out << "</input>\r\n";
        return out.str();
    };
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        // The change makes group 3's XML differ from group 0's, which the range checks below need
        // in order to mean anything.
        g_settings.groups[3].ai_samplerate = 44100; // tell group 3 from group 0
    }
    ASSERT_NE(input_page(3), input_page(0));
    // input=9 gives group 3's page, while -2 or a missing input gives group 0's, so out-of-range
    // values land on the nearest end.
    EXPECT_EQ(body_of(page("/get_input?input=9")), input_page(3));
    EXPECT_EQ(body_of(page("/get_input?input=-2")), input_page(0));
    EXPECT_EQ(body_of(page("/get_input")), input_page(0));
}

TEST_F(WebPages, GetWifiRestartsTheShortScanCycle)
{
    route_check_set_cycle(5);
    ASSERT_EQ(route_check_cycle(), 5u);
    // Only the request matters here. The reply is not checked.
    page("/get_wifi");
    EXPECT_EQ(route_check_cycle(), 0u);
}

TEST_F(WebPages, UploadProgressAsAFraction)
{
    // "none" is never set and reads 0. Other values show as hundredths with two decimals, except
    // that 100 shows as "1" and -1 stays "-1".
    struct row {
        const char* id;
        int32_t value;
        const char* text;
    } rows[] = {{"none", 0, "0"}, {"s7", 7, "0.07"}, {"s50", 50, "0.50"}, {"s100", 100, "1"}, {"sneg", -1, "-1"}};
    for (const row& r : rows) {
        if (std::string(r.id) != "none")
            long_progress::set_progress(r.id, r.value);
        std::string reply = page(std::string("/up_progress?id=") + r.id);
        EXPECT_EQ(body_of(reply), r.text) << r.id;
        EXPECT_NE(reply.find("Content-Type: text/html\r\n"), std::string::npos);
    }
}

TEST_F(WebPages, StatusCountsClientsAndConnections)
{
    // Four stream requests come from four connections. The status page on 208 is the fifth, so web
    // reads 5. /1.pte belongs to channel 1, so pri0 stays 0.
    exchange(*server, service, 200, get_request("/0.ts"));
    exchange(*server, service, 202, get_request("/0.ts"));
    exchange(*server, service, 204, get_request("/0.flv"));
    exchange(*server, service, 206, get_request("/1.pte"));
    std::string body = body_of(page("/get_status", 208));
    EXPECT_NE(body.find("<user>\r\n<ts0>2</ts0>\r\n<flv0>1</flv0>\r\n<pri0>0</pri0>\r\n<web>5</web>\r\n<rtsp>0</rtsp>\r\n"
                        "</user>\r\n</status>\r\n"),
              std::string::npos)
        << body;
}

TEST_F(WebPages, RebootRepliesBeforeTheRebootIsRequested)
{
    // 99 is a marker. on_send records the board's command count at the moment "succeed" is sent,
    // and 0 shows that no command had been issued before the reply.
    size_t commands_at_reply = 99;
    service.on_send = [&](uint32_t, const std::string& bytes) {
        if (bytes.find("succeed") != std::string::npos)
            commands_at_reply = vboard::commands().size();
    };
    std::string reply = page("/reboot");
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 7\r\nContent-Type: text/html\r\n"
                     "Access-Control-Allow-Origin: *\r\n\r\nsucceed");
    EXPECT_EQ(commands_at_reply, 0u);
    std::vector<std::string> cmds = vboard::commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back(), "reboot -f -d 6 &");
}

TEST_F(WebPages, ResetRestoresTheKeptFileAndRemovesLogos)
{
    // The kept copy in /tmp is what the reset restores as the main file.
    write_board_file("/tmp/tarka.ini", "kept:1\n");
    write_board_file("/tarka/logo1.bmp", "BM");
    write_board_file("/tarka/logo2.bmp", "BM");
    write_board_file("/tarka/tarka_persistent.ini", "persistent:1\n");
    EXPECT_EQ(body_of(page("/reset")), "succeed");
    EXPECT_EQ(read_board_file("/tarka/tarka.ini"), "kept:1\n");
    EXPECT_FALSE(board_file_exists("/tarka/logo1.bmp"));
    EXPECT_FALSE(board_file_exists("/tarka/logo2.bmp"));
    EXPECT_EQ(read_board_file("/tarka/tarka_persistent.ini"), "persistent:1\n");
    std::vector<std::string> cmds = vboard::commands();
    auto at = [&](const std::string& c) { return std::find(cmds.begin(), cmds.end(), c) - cmds.begin(); };
    // The restore must come before the logo removal, and the removal before the reboot.
    EXPECT_LT(at("cp /tmp/tarka.ini /tarka/tarka.ini"), at("rm /tarka/logo*.*"));
    EXPECT_LT(at("rm /tarka/logo*.*"), at("reboot -f -d 6 &"));
    // find returns end when a command is missing, which gives cmds.size(). Being below that shows
    // the reboot command is present.
    EXPECT_LT(at("reboot -f -d 6 &"), ptrdiff_t(cmds.size()));

    // Without a kept file the main file is simply gone.
    std::remove((vboard::root() + "/tmp/tarka.ini").c_str());
    page("/reset");
    EXPECT_FALSE(board_file_exists("/tarka/tarka.ini"));
}

TEST_F(WebPages, StartPageMissingFallsThroughToNotFound)
{
    // Without the start page file, "/" falls through to 404.
    std::remove((vboard::root() + "/tmp/web/index.html").c_str());
    EXPECT_EQ(status_of(page("/")), 404);
}

} // namespace
