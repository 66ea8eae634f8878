// A small HTTP server on the TCP framework, checked with curl as the client:
// Basic and Digest credentials, the 401 challenge, pipelined requests, and no
// password in the logs.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>

#include "net/accept_service.h"
#include "net/http_auth.h"
#include "net/http_request.h"
#include "config/settings.h"

namespace {

// Answers every request with 200 and "path|name=value;..." once the
// credentials pass (query user/pass, Basic, or Digest), else with the 401
// challenge carrying a fresh nonce.
class auth_server : public tcp_handle {
public:
    // svc_ is not owned here; the fixture owns both the service and this handler.
    explicit auth_server(accept_service* svc) : svc_(svc) {}

    // Every connection has its own buffer and parsed lengths, created on accept and dropped on
    // close.
    void on_tcp_accept(uint32_t conn, uint32_t) override { pending_[conn] = request_state(); }
    void on_tcp_close(uint32_t conn) override { pending_.erase(conn); }
    // Bytes are appended to the connection's buffer, and every complete request in it is handled
    // in arrival order. For example, two pipelined GETs arriving in one read give two handle calls
    // and leave the buffer empty, while a partial request stays buffered for the next read.
    void on_tcp_data(uint32_t conn, dizu::shared_buffer& data) override {
        request_state& s = pending_[conn];
        s.text.append(reinterpret_cast<const char*>(data.buffer->data), data.buffer->size);
        std::string type, boundary, session;
        while (!s.text.empty() &&
               http_request_complete(s.text, s.header_length, s.content_length, type, boundary, session)) {
            // The sum is taken in 64 bits, so the 32-bit wrap shown in http_test cannot make used
            // too small. The min keeps substr and erase within the text.
            uint64_t used = std::min<uint64_t>(uint64_t(s.header_length) + s.content_length, s.text.size());
            handle(conn, s.text.substr(0, size_t(used)));
            s.text.erase(0, size_t(used));
            // The lengths must go back to zero, because http_request_complete uses lengths that
            // are already set. Without the reset, the next request would be measured with the
            // previous request's sizes.
            s.header_length = s.content_length = 0;
        }
    }

    // Counts 401 replies caused by a stale nonce, not by bad credentials.
    int stale_replies = 0;

private:
    struct request_state {
        std::string text;
        uint32_t header_length = 0;
        uint32_t content_length = 0;
    };

    // Credentials are tried in order: user and pass query parameters, then a Basic header, then
    // anything else treated as Digest. A Digest header that fails to parse leaves its fields
    // empty, so the check then fails.
    void handle(uint32_t conn, const std::string& request) {
        std::string method, path, uri;
        http_param_list params;
        if (!http_parse_request(request, method, path, params, uri)) return;
        bool passed = false, stale = false;
        std::string user, password;
        if (http_get_param(params, "user", user) && http_get_param(params, "pass", password))
            passed = http_check_basic(user, password);
        std::string auth = http_get_authorization(request);
        if (!passed && !auth.empty()) {
            if (http_is_basic_auth(auth)) {
                passed = http_decode_basic(auth, user, password) && http_check_basic(user, password);
            } else {
                std::string name, duri, nc, cnonce, qop, response, nonce;
                http_parse_digest(auth, name, duri, nc, cnonce, qop, response, nonce);
                // The method and uri from the request line are checked against the digest fields,
                // so a response made for another path or method is refused.
                http_digest_result r =
                    http_check_digest(method, uri, name, nonce, duri, nc, cnonce, qop, response);
                passed = r == http_digest_ok;
                stale = r == http_digest_stale;
            }
        }
        std::string head, body;
        if (passed) {
            // The body echoes the path and every parameter except pass. The tests can then see the
            // parsed values without the password coming back.
            body = path + "|";
            for (const auto& p : params)
                if (p.first != "pass") body += p.first + "=" + p.second + ";";
            head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n";
        } else {
            // The bool adds 1 only for a stale nonce.
            stale_replies += stale;
            // Every 401 carries a fresh nonce, plus stale=true when the old nonce was stale, so a
            // client can retry with the new nonce. k_challenge matches this exact layout.
            head =
                "HTTP/1.1 401 UNAUTHORIZED\r\nServer: tarka\r\nWWW-Authenticate: Digest qop=\"auth\", "
                "realm=\"kivra\", nonce=\"" +
                http_digest_nonce() + "\"" + (stale ? ", stale=true" : "") +
                "\r\nContent-Type: text/html\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n";
        }
        // Only the head and body parts are used; the other two part slots are empty.
        svc_->send_parts(conn, reinterpret_cast<const uint8_t*>(head.data()), uint32_t(head.size()),
                         reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()), nullptr, 0,
                         nullptr, 0);
    }

    accept_service* svc_;
    std::map<uint32_t, request_state> pending_;
};

struct curl_result {
    int status = 0;
    std::string headers;
    std::string body;
};

// SetUp sets the password and the packet threshold, then creates and starts the service. Tests
// call curl only after start has succeeded, and read the port back from svc->port().
struct server_fixture : testing::Test {
    void SetUp() override {
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            g_settings.html_password = "trelk";
        }
        g_settings.net_packet_drop_threshold = 5000;
        svc.reset(accept_service_create());
        server.reset(new auth_server(svc.get()));
        svc->set_handler(server.get());
        ASSERT_TRUE(svc->start(0, 0));
    }
    // Resetting svc here stops the service while its handler still exists; member destruction
    // alone would destroy server first. Anything printed during shutdown is captured and dropped.
    void TearDown() override {
        testing::internal::CaptureStdout();
        svc.reset();
        testing::internal::GetCapturedStdout();
    }

    // curl against the server on 127.0.0.1; the last request's status, headers and body.
    curl_result curl(const std::string& options, const std::string& target) {
        std::string cmd = "curl -s -i --noproxy '*' --max-time 10 " + options +
                          " 'http://127.0.0.1:" + std::to_string(svc->port()) + target + "' 2>&1";
        curl_result r;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return r;
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        // With a challenge first, curl prints both replies: keep the last.
        size_t last = out.rfind("HTTP/1.1 ");
        if (last == std::string::npos) return r;
        out = out.substr(last);
        // The status code starts after the 9 characters of "HTTP/1.1 ".
        r.status = std::atoi(out.c_str() + 9);
        size_t end = out.find("\r\n\r\n");
        r.headers = out.substr(0, end);
        // Without a blank line the body is empty and the headers run to the end of the output.
        r.body = end == std::string::npos ? "" : out.substr(end + 4);
        return r;
    }

    std::unique_ptr<accept_service> svc;
    std::unique_ptr<auth_server> server;
};

const std::regex k_challenge(
    "WWW-Authenticate: Digest qop=\"auth\", realm=\"kivra\", nonce=\"[0-9a-f]{32}\"");

}  // namespace

// The %20 in the query comes back as a blank in the echoed body. A user name that differs only in
// case is refused.
TEST_F(server_fixture, curl_basic) {
    curl_result ok = curl("--basic -u admin:trelk", "/get_sys?a=1&b=x%20y");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "/get_sys|a=1;b=x y;");
    curl_result bad = curl("--basic -u admin:wrong", "/get_sys");
    EXPECT_EQ(bad.status, 401);
    EXPECT_TRUE(std::regex_search(bad.headers, k_challenge)) << bad.headers;
    EXPECT_EQ(curl("--basic -u Admin:trelk", "/get_sys").status, 401);
    EXPECT_EQ(curl("", "/get_sys").status, 401) << "no credentials";
}

// curl answers the 401 challenge itself, then resends with a Digest header. -d makes the second
// request a POST whose form body shows up as parameters.
TEST_F(server_fixture, curl_digest_get_and_post) {
    curl_result ok = curl("--digest -u admin:trelk", "/get_input?input=2");
    EXPECT_EQ(ok.status, 200) << ok.headers;
    EXPECT_EQ(ok.body, "/get_input|input=2;");
    curl_result post = curl("--digest -u admin:trelk -d 'x=1&y=2'", "/set_sys");
    EXPECT_EQ(post.status, 200) << post.headers;
    EXPECT_EQ(post.body, "/set_sys|x=1;y=2;");
    curl_result bad = curl("--digest -u admin:wrong", "/get_input");
    EXPECT_EQ(bad.status, 401);
    EXPECT_TRUE(std::regex_search(bad.headers, k_challenge)) << bad.headers;
    EXPECT_EQ(curl("--digest -u root:trelk", "/get_input").status, 401);
}

TEST_F(server_fixture, digest_after_password_change_uses_the_new_one) {
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        // The change is made after SetUp, so the next Digest exchange must use the new password.
        g_settings.html_password = "new12";
    }
    EXPECT_EQ(curl("--digest -u admin:trelk", "/get_sys").status, 401);
    EXPECT_EQ(curl("--digest -u admin:new12", "/get_sys").status, 200);
}

// The service runs in the test process, so its log lines land in the captured stdout. The get: and
// post: lines must show pass masked, and neither the password nor its HA1 may appear.
TEST_F(server_fixture, query_credentials_never_reach_the_log) {
    testing::internal::CaptureStdout();
    curl_result get = curl("", "/get_sys?user=admin&pass=trelk");
    curl_result post = curl("-d 'user=admin&pass=trelk'", "/set_sys?user=admin&pass=trelk");
    curl_result digest = curl("--digest -u admin:trelk", "/get_sys");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(digest.status, 200);
    EXPECT_NE(log.find("get:/get_sys?user=admin&pass=***"), std::string::npos) << log;
    EXPECT_NE(log.find("post:/set_sys?user=admin&pass=***"), std::string::npos) << log;
    EXPECT_EQ(log.find("trelk"), std::string::npos) << log;
    EXPECT_EQ(log.find("72046072b4cd6ddf5bfda214a1ccace2"), std::string::npos) << "HA1 of admin:kivra:trelk";
}
