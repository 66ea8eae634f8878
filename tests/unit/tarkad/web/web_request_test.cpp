// Request handling of the web server without sockets: access rules, credentials,
// refusals, static files and routing, checked on the exact bytes it queues.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "web/long_progress.h"
#include "web/web_manager.h"
#include "config/settings.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// mask_nonce replaces the nonce with N, so the reply can be compared byte for byte.
const char k_401_masked[] = "HTTP/1.1 401 UNAUTHORIZED\r\nServer: tarka\r\nWWW-Authenticate: Digest qop=\"auth\", "
                            "realm=\"kivra\", nonce=\"N\"\r\nContent-Type: text/html\r\nContent-Length: 0\r\n"
                            "Connection: keep-alive\r\n\r\n";
const char k_404[] = "HTTP/1.1 404 Not Found\r\nAccept-Ranges: bytes\r\nContent-Length: 0\r\nContent-Type: */*\r\n\r\n";

// Stream n lives in group n / 4 at slot n % 4: n = 6 gives group 1, slot 2. field picks which URI
// is set.
void set_stream_uri(int n, std::string stream_settings::*field, const std::string& uri)
{
    std::lock_guard<std::recursive_mutex> l(settings_lock());
    g_settings.groups[n / 4].streams[n % 4].*field = uri;
}

class WebRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_board("web_request");
        server.reset(new web_manager(&service));
    }

    // Every call on the same conn continues the same connection record.
    std::string ask(const std::string& bytes, uint32_t conn = 100) { return exchange(*server, service, conn, bytes); }
    std::string ask_basic(const std::string& target, uint32_t conn = 100)
    {
        return ask(get_request(target, "Authorization: " + basic_authorization("admin:trelk") + "\r\n"), conn);
    }

    fake_service service;
    std::unique_ptr<web_manager> server;
};

// Each route gets its own connection id: 200, 202 and so on. Stream routes and ONVIF paths count
// as open. Every other route must give the exact masked 401.
TEST_F(WebRequest, EveryApiRouteNeedsCredentialsAndOpenRoutesDoNot)
{
    const char* api[] = {"/reboot", "/reset",    "/get_version", "/get_sys",    "/set_sys",     "/get_adv",
                         "/set_adv", "/get_input", "/set_input",  "/get_output", "/set_output",  "/get_osd",
                         "/set_osd", "/get_status", "/get_wifi",  "/set_time",   "/set_misc",    "/up_progress",
                         "/threads", "/"};
    size_t api_routes = 0;
    for (const auto& r : server->exact_routes()) {
        std::string reply = ask(get_request(r.first), 200 + uint32_t(api_routes++) * 2);
        bool open = r.second.stream >= 0 || r.first.find("onvif") != std::string::npos;
        if (open) {
            EXPECT_NE(status_of(reply), 401) << r.first;
        } else {
            EXPECT_EQ(mask_nonce(reply), k_401_masked) << r.first;
        }
    }
    // The table holds exactly the API pages, the six ONVIF paths and 6 URIs of
    // 16 streams, and every API page refuses.
    EXPECT_EQ(server->exact_routes().size(), sizeof api / sizeof api[0] + 6 + 96);
    for (const char* p : api) {
        ASSERT_TRUE(server->exact_routes().count(p)) << p;
        // All these requests reuse connection 900, and each one must still be refused.
        EXPECT_EQ(status_of(ask(get_request(p), 900)), 401) << p;
    }
    // Exactly one route matches by containment rather than by exact path.
    EXPECT_EQ(server->contained_routes().size(), 1u);
}

TEST_F(WebRequest, StreamUriEqualToAnApiPathStillNeedsCredentials)
{
    // Set before the server is rebuilt, so the new server sees the clashing URI when it builds its
    // routes.
    set_stream_uri(0, &stream_settings::http_ts_uri, "/get_sys");
    server.reset(new web_manager(&service));
    // The API route was registered first and keeps the path.
    EXPECT_EQ(server->exact_routes().at("/get_sys").stream, -1);
    EXPECT_EQ(mask_nonce(ask(get_request("/get_sys"))), k_401_masked);
    std::string reply = ask_basic("/get_sys");
    EXPECT_EQ(status_of(reply), 200);
    EXPECT_NE(reply.find("<sys>\r\n"), std::string::npos);
}

TEST_F(WebRequest, StreamUriChangedAfterStartDoesNotOpenTheConfigurationCopy)
{
    // No route exists for the new URI: without the rule this served the copy
    // of the configuration, password and all.
    set_stream_uri(0, &stream_settings::http_ts_uri, "/tarka.ini");
    // The URI was changed after the server was built, so the path stays a protected file and needs
    // credentials.
    EXPECT_EQ(mask_nonce(ask(get_request("/tarka.ini"))), k_401_masked);
    std::string reply = ask_basic("/tarka.ini");
    EXPECT_EQ(status_of(reply), 200);
    EXPECT_EQ(body_of(reply), "html_password:trelk\n");
}

TEST_F(WebRequest, StreamUriThatIsAFileNameAtStartIsItsOwnStream)
{
    // This time the URI is set before the rebuild, so the path becomes a stream route. The reply
    // is an open, empty stream reply instead of the file.
    set_stream_uri(0, &stream_settings::http_private_uri, "/tarka.ini");
    server.reset(new web_manager(&service));
    std::string reply = ask(get_request("/tarka.ini"));
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 0\r\nContent-Type: \r\n"
                     "Access-Control-Allow-Origin: *\r\n\r\n");
}

TEST_F(WebRequest, CredentialsAcceptedAndRefused)
{
    struct row {
        const char* what;
        std::string request;
        int status;
    } rows[] = {
        {"query", get_request("/get_version?user=admin&pass=trelk"), 200},
        {"query wrong pass", get_request("/get_version?user=admin&pass=nope"), 401},
        {"basic", get_request("/get_version", "Authorization: " + basic_authorization("admin:trelk") + "\r\n"), 200},
        {"basic wrong", get_request("/get_version", "Authorization: " + basic_authorization("admin:x") + "\r\n"), 401},
        {"basic other user", get_request("/get_version", "Authorization: " + basic_authorization("root:trelk") + "\r\n"),
         401},
        {"digest with nonce tick",
         get_request("/get_version", "Authorization: " + digest_authorization("GET", "/get_version", "tick", "trelk") +
                                         "\r\n"),
         401},
        {"none", get_request("/get_version"), 401},
    };
    // conn += 2 gives each row its own connection, starting at 302.
    uint32_t conn = 300;
    for (const row& r : rows) {
        std::string reply = ask(r.request, conn += 2);
        EXPECT_EQ(status_of(reply), r.status) << r.what;
        if (r.status == 401) {
            // The first 40 bytes cover the status line and the Server header, not the headers
            // after them.
            EXPECT_EQ(mask_nonce(reply).substr(0, 40), std::string(k_401_masked).substr(0, 40)) << r.what;
        }
    }
}

TEST_F(WebRequest, DigestNonceIsFreshAndBoundToItsPathAndPassword)
{
    std::string challenge = ask(get_request("/get_sys"));
    std::string nonce = challenge_nonce(challenge);
    // The nonce is 32 characters, and a second challenge brings a different one.
    ASSERT_EQ(nonce.size(), 32u);
    EXPECT_NE(challenge_nonce(ask(get_request("/get_sys"))), nonce);

    std::string good = "Authorization: " + digest_authorization("GET", "/get_sys", nonce, "trelk") + "\r\n";
    EXPECT_EQ(status_of(ask(get_request("/get_sys", good))), 200);
    // The same header replayed on another path fails.
    EXPECT_EQ(status_of(ask(get_request("/get_adv", good))), 401);
    // A stale nonce (unknown to the server) is challenged again with stale=TRUE.
    std::string old = "Authorization: " +
                      digest_authorization("GET", "/get_sys", "0123456789abcdef0123456789abcdef", "trelk") + "\r\n";
    // A nonce the server never issued is answered with stale=TRUE instead of a plain refusal.
    std::string stale = ask(get_request("/get_sys", old));
    EXPECT_EQ(status_of(stale), 401);
    EXPECT_NE(stale.find("\", stale=TRUE\r\n"), std::string::npos);

    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        // After the password changes, a new nonce works only with the new password.
        g_settings.html_password = "newpass";
    }
    std::string n2 = challenge_nonce(ask(get_request("/get_sys")));
    EXPECT_EQ(status_of(ask(get_request(
                  "/get_sys", "Authorization: " + digest_authorization("GET", "/get_sys", n2, "newpass") + "\r\n"))),
              200);
    EXPECT_EQ(status_of(ask(get_request(
                  "/get_sys", "Authorization: " + digest_authorization("GET", "/get_sys", n2, "trelk") + "\r\n"))),
              401);
}

TEST_F(WebRequest, UndecodableBasicDoesNotReuseEarlierCredentials)
{
    // A good Basic login first fills the connection's record. The undecodable header must then
    // fail instead of falling back on that record.
    EXPECT_EQ(status_of(ask_basic("/get_version")), 200);
    // Same keep-alive connection: the record still holds admin/trelk.
    EXPECT_EQ(status_of(ask(get_request("/get_version", "Authorization: Basic !!!!\r\n"))), 401);
}

TEST_F(WebRequest, BadRequestsGetAClearErrorAndTheConnectionCloses)
{
    // 20 KiB with no header end and a 17000-byte header line both give 431. 4294967295 is the
    // largest 32-bit length, and 1048577 is one byte over 1 MiB.
    struct row {
        const char* what;
        std::string bytes;
        const char* status_line;
    } rows[] = {
        {"header without end", std::string(20 * 1024, 'a'), "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"header too long", "GET / HTTP/1.1\r\nX: " + std::string(17000, 'b') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"body too long", "POST /set_sys HTTP/1.1\r\nHost: x\r\nContent-Length: 4294967295\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\n"},
        {"body one over", "POST /set_sys HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\n"},
        {"garbage", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"unknown method", "PUT /x HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
    };
    uint32_t conn = 400;
    for (const row& r : rows) {
        conn += 2;
        std::string reply = ask(r.bytes, conn);
        // Every refusal has the same form: an empty body and Connection: close.
        EXPECT_EQ(reply, std::string(r.status_line) +
                             "Content-Type: text/html\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            << r.what;
        EXPECT_TRUE(service.closed.count(conn)) << r.what;
        // Later bytes of the closing connection are not answered.
        EXPECT_EQ(ask(get_request("/index.html"), conn), "") << r.what;
    }
    // A body at the limit is waited for, not refused.
    std::string reply = ask("POST /set_sys HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n", 500);
    // 1048576 is exactly 1 MiB. Such a body is awaited, so nothing is queued and the connection
    // stays open.
    EXPECT_EQ(reply, "");
    EXPECT_FALSE(service.closed.count(500));
}

TEST_F(WebRequest, PathsThatClimbOutOfTheWebFolderAreNotFound)
{
    // Open by ".ts" and unmatched by the segment route: without the check the
    // file name "/tmp//web///../disk/x.ts" reaches the recording.
    EXPECT_EQ(ask(get_request("/../disk/x.ts")), k_404);
    // Climbing paths are refused even with credentials, because the path check comes before the
    // file lookup.
    EXPECT_EQ(ask_basic("/../../tarka/tarka.ini"), k_404);
    EXPECT_EQ(ask_basic("/a/../../tarka/tarka.ini"), k_404);
    EXPECT_TRUE(web_path_climbs("/.."));
    // Only ".." as a whole segment counts. "..x", "a..b", "..." and "c.." do not.
    EXPECT_FALSE(web_path_climbs("/..x/a..b/.../c.."));
}

TEST_F(WebRequest, StaticFilesAndTheirTypes)
{
    struct row {
        const char* target;
        const char* type; // null: 404
        const char* body;
    } rows[] = {
        {"/index.html", "text/html; charset=utf-8", "<html>index</html>"},
        {"/app.js", "application/x-javascript; charset=utf-8", "var a = 1;"},
        {"/style.css", "text/css; charset=utf-8", "body {}"},
        {"/up.rar", "application/octet-stream", "RAR-IMAGE"},
        {"/tarka.ini", "application/octet-stream", "html_password:trelk\n"},
        {"/folder.htm", nullptr, nullptr}, // a folder
        {"/get_sys.js", nullptr, nullptr}, // open, but no such file
        {"/missing.html", nullptr, nullptr},
    };
    for (const row& r : rows) {
        std::string reply = ask_basic(r.target);
        // A row with no type expects the exact 404.
        if (!r.type) {
            EXPECT_EQ(reply, k_404) << r.target;
            continue;
        }
        EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                             std::to_string(std::string(r.body).size()) + "\r\nContent-Type: " + r.type +
                             "\r\nAccess-Control-Allow-Origin: *\r\n\r\n" + r.body)
            << r.target;
    }
    // Files that are pages or scripts are open; "/get_sys.js" is open too but
    // no route: 404, where "/get_sys" itself needs credentials.
    EXPECT_EQ(status_of(ask(get_request("/app.js"))), 200);
    EXPECT_EQ(ask(get_request("/get_sys.js")), k_404);
}

TEST_F(WebRequest, StartPageByLanguageAndTheEdgeException)
{
    struct row {
        const char* language;
        const char* body;
    } rows[] = {{"english", "<html>english index</html>"},
                {"English", "<html>index</html>"},
                {"chinese", "<html>index</html>"}};
    for (const row& r : rows) {
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            g_settings.language = r.language;
        }
        EXPECT_EQ(body_of(ask_basic("/")), r.body) << r.language;
    }
    EXPECT_EQ(status_of(ask(get_request("/"))), 401);
    // With that user agent, "/" is served without credentials.
    EXPECT_EQ(status_of(ask(get_request("/", "User-Agent: Mozilla/5.0 Edge/18.1\r\n"))), 200);
}

TEST_F(WebRequest, TsPasswordCoversOnlyTheTsUri)
{
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.httpts_password_enable = 1;
    }
    // Separate connections keep one reply's refusal from affecting the next.
    EXPECT_EQ(status_of(ask(get_request("/0.ts"), 100)), 401);
    EXPECT_EQ(status_of(ask(get_request("/0.flv"), 102)), 200);
    EXPECT_EQ(status_of(ask(get_request("/0.pte"), 104)), 200);
    EXPECT_EQ(status_of(ask(get_request("/0.jpg"), 106)), 200);
    // A segment name is open (and unknown here: 404).
    EXPECT_EQ(status_of(ask(get_request("/0_3.ts"), 108)), 404);
    // With credentials, the TS stream reply, which carries "Server: Tarka", is served.
    EXPECT_NE(ask_basic("/0.ts", 110).find("Server: Tarka"), std::string::npos);
}

TEST_F(WebRequest, SettingPagesTakeCredentialsFromTheQuery)
{
    // The fuzz target's seeds reach the setting pages this way.
    const char* targets[] = {
        "/set_sys?user=admin&pass=trelk&ip=010.1.2.3&gateway=1.2.3.4&dns0=8.8.8.8&mac=00-11-22-33-44-55&udp_ttl=300",
        "/set_adv?user=admin&pass=trelk&ntp_server=a;reboot&ts_service_name=x%0Ab&time_zone=-3",
        "/set_output?user=admin&pass=trelk&input=2&output=1&http_ts_uri=cam&multicast_ip=239.001.1.1",
        "/set_osd?user=admin&pass=trelk&txt=hi&alpha=200",
        "/set_input?user=admin&pass=trelk&input=7&rotate=1",
        "/set_misc?user=admin&pass=trelk&file_record=1",
    };
    for (const char* target : targets) {
        std::string reply = ask(get_request(target));
        EXPECT_EQ(status_of(reply), 200) << target << "\n" << reply;
        EXPECT_EQ(body_of(reply), "succeed") << target;
    }
    std::lock_guard<std::recursive_mutex> l(settings_lock());
    EXPECT_EQ(g_settings.ip, "10.1.2.3");
    EXPECT_EQ(g_settings.groups[2].streams[1].http_ts_uri, "/cam");
}

// The fuzz target's seeds as it feeds them (the first byte picks where the
// rest is cut into two receives): every request of a seed is answered, none
// refused as unparsable, so the mutations start from pages that are reached.
// A request line needs a header line after it; a seed whose later requests
// had none had them refused with 400, and the connection closed behind them.
TEST_F(WebRequest, FuzzSeedsReachEveryPageTheyName)
{
    const char* source = std::getenv("TARKA_SOURCE_DIR");
    // The seeds are read from the source tree, so the test needs TARKA_SOURCE_DIR.
    ASSERT_NE(source, nullptr);
    struct row {
        const char* seed;
        size_t succeed;  // setting pages among its requests
    } rows[] = {{"settings", 6}, {"record", 3}, {"pipelined", 0}};
    // succeed counts the "succeed" bodies expected per seed, and all three seeds share one
    // numbering of connections.
    uint32_t conn = 300;
    for (const row& r : rows) {
        SCOPED_TRACE(r.seed);
        std::ifstream in(std::string(source) + "/tests/fuzz/seeds/web/" + r.seed, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(data.size(), 1u);
        size_t requests = 0;
        // Requests are counted from offset 1, so the cut byte is not part of any request.
        for (size_t at = 1; (at = data.find("GET /", at)) != std::string::npos; ++at)
            ++requests;
        // With data[0] = 0 the first receive is empty, and with 255 it takes everything. For 101
        // bytes and a first byte of 128, cut = 1 + 12800 / 255 = 51, so the first receive holds
        // bytes 1 to 50.
        size_t cut = 1 + (size_t(uint8_t(data[0])) * (data.size() - 1)) / 255;
        std::string replies = ask(data.substr(1, cut - 1), conn);
        replies += ask(data.substr(cut), conn);
        // Waits for long_progress work started by the requests before the replies are counted and
        // the next seed runs.
        long_progress::join();
        conn += 2;
        size_t answers = 0, succeeded = 0;
        // Each "HTTP/1.1 " marks the start of one reply.
        for (size_t at = 0; (at = replies.find("HTTP/1.1 ", at)) != std::string::npos; ++at) {
            ++answers;
            EXPECT_NE(status_of(replies.substr(at)), 400) << replies;
        }
        for (size_t at = 0; (at = replies.find("\r\n\r\nsucceed", at)) != std::string::npos; ++at)
            ++succeeded;
        EXPECT_EQ(answers, requests) << replies;
        EXPECT_EQ(succeeded, r.succeed) << replies;
    }
}

TEST_F(WebRequest, PipelinedRequestsAreAnsweredInOrder)
{
    std::string auth = "Authorization: " + basic_authorization("admin:trelk") + "\r\n";
    std::string two = get_request("/get_version", auth) + get_request("/app.js");
    std::string reply = ask(two);
    // The reply to the first request must come before the reply to the second, though both arrived
    // in one receive.
    size_t first = reply.find("<version>");
    size_t second = reply.find("var a = 1;");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    // A request split across segments is answered once it is whole.
    EXPECT_EQ(ask("GET /app.js HTTP/1.1\r\nHo"), "");
    // The first fragment queued nothing. This second fragment completes the request, which is then
    // answered.
    EXPECT_EQ(status_of(ask("st: x\r\n\r\n")), 200);
}

TEST_F(WebRequest, UploadsNeedCredentialsBeforeAnyByteIsTaken)
{
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"upgrade\"; filename=\"logo1.bmp\"\r\n\r\nBM\r\n"
                       "--XyZ--\r\n";
    auto upload = [&](const std::string& extra) {
        return "POST /upload?id=7 HTTP/1.1\r\nHost: x\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
               "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n\r\n" + body;
    };
    // Without credentials, the upload gets a 401 with Connection: close, and the connection is
    // closed.
    std::string reply = ask(upload(""), 600);
    EXPECT_EQ(mask_nonce(reply), "HTTP/1.1 401 UNAUTHORIZED\r\nServer: tarka\r\nWWW-Authenticate: Digest qop=\"auth\", "
                                 "realm=\"kivra\", nonce=\"N\"\r\nContent-Type: text/html\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n");
    EXPECT_TRUE(service.closed.count(600));
    // Progress for id 7 stays 0, so the upload handler never ran.
    EXPECT_EQ(long_progress::get("7"), 0); // never reached the upload

    // With credentials the upload is taken: the reply is the upload's, and the
    // two-byte "logo" fails the logo check.
    reply = ask(upload("Authorization: " + basic_authorization("admin:trelk") + "\r\n"), 602);
    // The upload's reply is a 200 whose body is exactly 10240 bytes. Progress -1 records the
    // failed logo check, and the connection stays open.
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.size() - reply.find("\r\n\r\n") - 4, 10240u);
    EXPECT_EQ(long_progress::get("7"), -1);
    EXPECT_FALSE(service.closed.count(602));
    EXPECT_FALSE(board_file_exists("/tmp/logo1.bmp"));
}

TEST_F(WebRequest, OnvifPathsAreOpenAndAnswerTheDeclaration)
{
    // The ONVIF path needs no credentials, and its body is the 40-byte XML declaration.
    std::string reply = ask("POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 40\r\n"
                     "Content-Type: application/soap+xml; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
}

TEST_F(WebRequest, ClosedConnectionsAreForgottenAndTheirBytesDropped)
{
    // Two connections leave two records on the server.
    ask_basic("/get_version", 100);
    ask_basic("/get_version", 102);
    EXPECT_EQ(server->connection_count(), 2u);
    server->on_tcp_close(100);
    EXPECT_EQ(server->connection_count(), 1u);
    dizu::shared_buffer data;
    std::string req = get_request("/app.js");
    data.buffer->assign(reinterpret_cast<const uint8_t*>(req.data()), uint32_t(req.size()));
    // Data for the closed connection 100 is dropped, so nothing is queued for it.
    server->on_tcp_data(100, data);
    EXPECT_EQ(service.sent(100), "");
}

} // namespace
