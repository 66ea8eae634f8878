// HTTP request parsing: completeness, request line, parameters, headers, URL
// text, CRC, and hostile texts that must give bounded results without throwing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "net/http_request.h"
#include "net/http_url.h"
#include "vboard/board.h"

namespace {

// One row per input text: the expected completeness, the header and content lengths, and the
// session id.
struct completeness {
    const char* name;
    std::string text;
    bool complete;
    uint32_t header_length;
    uint32_t content_length;
    std::string session_id;
};

}  // namespace

// header_length counts up to and including the empty line. For example, "GET / HTTP/1.1\r\n\r\n"
// is 14 + 2 + 2 = 18. Content-Length is read only when spelled exactly that way, and a value above
// 4294967295 is held at that maximum.
TEST(http_request_complete, table) {
    const std::string get = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string post10 = "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    const completeness rows[] = {
        {"no empty line yet", "GET / HTTP/1.1\r\nHost: x\r\n", false, 0, 0, ""},
        {"GET complete at its empty line", get + "trailing", true, uint32_t(get.size()), 0, ""},
        {"no header line: still complete", "GET / HTTP/1.1\r\n\r\n", true, 18, 0, ""},
        {"POST body partly there", post10 + "abcd", false, uint32_t(post10.size()), 10, ""},
        {"POST body there", post10 + "0123456789", true, uint32_t(post10.size()), 10, ""},
        {"POST without Content-Length", "POST /p HTTP/1.1\r\nHost: x\r\n\r\n", true, 29, 0, ""},
        {"session id of a POST", "POST /x?id=5 HTTP/1.1\r\nHost: x\r\n\r\n", true, 34, 0, "5"},
        {"lower-case content-length is no Content-Length", "POST /p HTTP/1.1\r\ncontent-length: 10\r\n\r\n",
         true, 40, 0, ""},
        {"length beyond 32 bits saturates", "POST /p HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nab",
         false, 49, 4294967295u, ""},
        {"junk length reads 0", "POST /p HTTP/1.1\r\nContent-Length: abc\r\n\r\n", true, 41, 0, ""},
        {"leading blanks skipped", "POST /p HTTP/1.1\r\nContent-Length:    3\r\n\r\nxyz", true, 42, 3, ""},
    };
    for (const auto& row : rows) {
        uint32_t hl = 0, cl = 0;
        std::string type, boundary, session;
        // A session id is also printed, as "session id:" followed by the id and a newline, so
        // stdout is captured and compared.
        testing::internal::CaptureStdout();
        bool complete = http_request_complete(row.text, hl, cl, type, boundary, session);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(complete, row.complete) << row.name;
        EXPECT_EQ(hl, row.header_length) << row.name;
        EXPECT_EQ(cl, row.content_length) << row.name;
        EXPECT_EQ(session, row.session_id) << row.name;
        if (!row.session_id.empty()) {
            EXPECT_EQ(out, "session id:" + row.session_id + "\n") << row.name;
        }
    }
}

TEST(http_request_complete, later_calls_judge_by_sizes_in_64_bits) {
    std::string text = "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123";
    uint32_t hl = 0, cl = 0;
    std::string type, boundary, session;
    EXPECT_FALSE(http_request_complete(text, hl, cl, type, boundary, session));
    // The second call gets the lengths left by the first and succeeds once all 10 body bytes are
    // present.
    text += "456789";
    EXPECT_TRUE(http_request_complete(text, hl, cl, type, boundary, session));
    // header length + content length wraps to 9 in 32 bits: a wrapped sum
    // would call a 10-byte text complete.
    hl = 10;
    cl = 0xFFFFFFFFu;
    EXPECT_FALSE(http_request_complete(text, hl, cl, type, boundary, session));
}

// Type and boundary are split from Content-Type even though the 4-byte body has not arrived yet.
TEST(http_request_complete, multipart_boundary) {
    std::string text =
        "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=----abc\r\n"
        "Content-Length: 4\r\n\r\n";
    uint32_t hl = 0, cl = 0;
    std::string type, boundary, session;
    EXPECT_FALSE(http_request_complete(text, hl, cl, type, boundary, session));
    EXPECT_EQ(type, "multipart/form-data");
    EXPECT_EQ(boundary, "----abc");
}

namespace {

struct parse_row {
    const char* name;
    std::string text;
    bool ok;
    std::string method, path, uri;
    http_param_list params;
};

}  // namespace

// Rows cover the query, the version check, repeated names, form bodies stopped at a zero byte, and
// XML or SOAP Envelope bodies with any prefix or none, each kept whole as one "xml" pair. A
// request with no header line fails here, although http_request_complete accepts it.
TEST(http_parse_request, table) {
    const std::string h = " HTTP/1.1\r\nHost: x\r\n\r\n";
    const parse_row rows[] = {
        {"query pairs, empty value dropped",
         "GET /set_sys?a=1&b=&c=x%20y" + h,
         true,
         "GET",
         "/set_sys",
         "/set_sys?a=1&b=&c=x%20y",
         {{"a", "1"}, {"c", "x y"}}},
        {"no header line", "GET / HTTP/1.1\r\n\r\n", false, "", "", "", {}},
        {"HTTP/1.| accepted", "GET /v HTTP/1.|\r\nHost: x\r\n\r\n", true, "GET", "/v", "/v", {}},
        {"HTTP/1.2 refused", "GET /v HTTP/1.2\r\nHost: x\r\n\r\n", false, "", "", "", {}},
        {"'|' separates pairs", "GET /q?a=1|b=2" + h, true, "GET", "/q", "/q?a=1|b=2", {{"a", "1|b"}}},
        {"repeated names kept",
         "GET /q?a=1&a=2" + h,
         true,
         "GET",
         "/q",
         "/q?a=1&a=2",
         {{"a", "1"}, {"a", "2"}}},
        {"form body",
         "POST /f HTTP/1.1\r\nContent-Length: 7\r\n\r\nx=1&y=2",
         true,
         "POST",
         "/f",
         "/f",
         {{"x", "1"}, {"y", "2"}}},
        {"form body stops at a zero byte",
         std::string("POST /f HTTP/1.1\r\nHost: x\r\n\r\nx=1\0y=2", 37),
         true,
         "POST",
         "/f",
         "/f",
         {{"x", "1"}}},
        {"xml body is one pair",
         "POST /onvif HTTP/1.1\r\nHost: x\r\n\r\n<?xml a=1&b=2?>",
         true,
         "POST",
         "/onvif",
         "/onvif",
         {{"xml", "<?xml a=1&b=2?>"}}},
        {"soap envelope is one pair",
         "POST /o HTTP/1.1\r\nHost: x\r\n\r\n<s:Envelope x=\"1\"/>",
         true,
         "POST",
         "/o",
         "/o",
         {{"xml", "<s:Envelope x=\"1\"/>"}}},
        {"envelope under another prefix",
         "POST /o HTTP/1.1\r\nHost: x\r\n\r\n<SOAP-ENV:Envelope a=\"b&c=d\"/>",
         true,
         "POST",
         "/o",
         "/o",
         {{"xml", "<SOAP-ENV:Envelope a=\"b&c=d\"/>"}}},
        {"envelope without prefix",
         "POST /o HTTP/1.1\r\nHost: x\r\n\r\n<Envelope>a=1</Envelope>",
         true,
         "POST",
         "/o",
         "/o",
         {{"xml", "<Envelope>a=1</Envelope>"}}},
        {"only a name ending in Envelope is a form",
         "POST /o HTTP/1.1\r\nHost: x\r\n\r\n<MyEnvelope>a=1",
         true,
         "POST",
         "/o",
         "/o",
         {{"<MyEnvelope>a", "1"}}},
        {"other method", "PUT /x" + h, false, "PUT", "", "/x", {}},
        {"path is only a query", "GET ?a=1" + h, false, "GET", "", "?a=1", {}},
    };
    for (const auto& row : rows) {
        std::string method, path, uri;
        http_param_list params;
        testing::internal::CaptureStdout();
        bool ok = http_parse_request(row.text, method, path, params, uri);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, row.ok) << row.name;
        EXPECT_EQ(method, row.method) << row.name;
        // Method and uri are checked even on failure, since the failing rows still fill them; path
        // and parameters are compared only on success.
        if (row.ok) {
            EXPECT_EQ(path, row.path) << row.name;
            EXPECT_EQ(params, row.params) << row.name;
        }
        EXPECT_EQ(uri, row.uri) << row.name;
    }
}

TEST(http_parse_request, logs_never_show_a_password) {
    const char* texts[] = {
        "GET /get_sys?user=admin&pass=trelk HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /set_sys?user=admin&pass=trelk HTTP/1.1\r\nHost: x\r\n\r\na=1",
        "GET /x?a=1|pass=trelk&p%61ss=trelk HTTP/1.1\r\nHost: x\r\n\r\n",
    };
    for (const char* text : texts) {
        std::string method, path;
        http_param_list params;
        testing::internal::CaptureStdout();
        http_parse_request(text, method, path, params);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("trelk"), std::string::npos) << out;
        EXPECT_NE(out.find("pass=***"), std::string::npos) << out;
        std::string pass;
        // Only GET texts with "&pass" are checked. The parsed parameter keeps the real value;
        // masking applies to the logged text alone.
        if (method == "GET" && std::string(text).find("&pass") != std::string::npos) {
            ASSERT_TRUE(http_get_param(params, "pass", pass));
            EXPECT_EQ(pass, "trelk") << "the parameter itself is untouched";
        }
    }
    EXPECT_EQ(http_mask_secrets("/a?user=x&pass=y&z=1"), "/a?user=x&pass=***&z=1");
    EXPECT_EQ(http_mask_secrets("/a?pass=a|pass=b"), "/a?pass=***=***");
    // Several secret-carrying names are masked, including one with an escaped character, while an
    // ordinary pair such as x=1 is left as it is.
    EXPECT_EQ(http_mask_secrets("/set_sys?old_password=a&html_%70assword=b&wifi_psk=c&x=1"),
              "/set_sys?old_password=***&html_%70assword=***&wifi_psk=***&x=1");
}

TEST(http_get_header, lookups) {
    // Past the blank line, the body holds an Authorization line of its own, which the lookup must
    // not find.
    const std::string text =
        "GET / HTTP/1.1\r\nHost: h\r\nX-Empty:\r\nNext: n\r\nContent-Length:5\r\n\r\n"
        "\r\nAuthorization: Basic body-injected\r\n";
    std::string v;
    EXPECT_TRUE(http_get_header(text, "Host", v));
    EXPECT_EQ(v, "h");
    EXPECT_TRUE(http_get_header(text, "Content-Length", v));
    EXPECT_EQ(v, "5") << "the space after the colon is optional";
    EXPECT_TRUE(http_get_header(text, "X-Empty", v));
    EXPECT_EQ(v, "\r\nNext: n") << "an empty value yields the next line";
    // v is preset so the next line can show that a failed lookup leaves the output unchanged.
    v = "kept";
    EXPECT_FALSE(http_get_header(text, "host", v)) << "names are case-sensitive";
    EXPECT_EQ(v, "kept");
    EXPECT_FALSE(http_get_header(text, "Authorization", v)) << "the body supplies no header";
    EXPECT_FALSE(http_get_header("GET / HTTP/1.1\r\nHost: h\r\n", "Host", v)) << "needs text after the line";
}

// Values are parsed like strtol and then held within 32 bits. "-1" and "-4294967296" both become
// 4294967295 as unsigned, leading blanks are skipped, parsing stops at the first non-digit, and
// text with no digits reads 0.
TEST(http_params, conversions_saturate_like_32_bit_strtol) {
    const http_param_list params = {{"a", "42"},
                                    {"big", "4294967296"},
                                    {"neg", "-4294967296"},
                                    {"minus", "-1"},
                                    {"junk", "x1"},
                                    {"blank", "  7z"},
                                    {"huge", "99999999999999999999999"},
                                    {"a", "second"}};
    struct row {
        const char* name;
        int32_t as_int;
        uint32_t as_uint;
    } rows[] = {
        {"a", 42, 42},
        {"big", 2147483647, 4294967295u},
        {"neg", -2147483647 - 1, 4294967295u},
        {"minus", -1, 4294967295u},
        {"junk", 0, 0},
        {"blank", 7, 7},
        {"huge", 2147483647, 4294967295u},
    };
    for (const auto& r : rows) {
        int32_t i = 123;
        uint32_t u = 123;
        // Both lookups return true whenever the name exists, even when the text is not a number.
        EXPECT_TRUE(http_get_param_int(params, r.name, i));
        EXPECT_TRUE(http_get_param_uint(params, r.name, u));
        EXPECT_EQ(i, r.as_int) << r.name;
        EXPECT_EQ(u, r.as_uint) << r.name;
    }
    std::string s = "untouched";
    int32_t i = 5;
    EXPECT_FALSE(http_get_param(params, "none", s));
    EXPECT_FALSE(http_get_param_int(params, "none", i));
    EXPECT_EQ(s, "untouched");
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(http_get_param(params, "a", s));
    EXPECT_EQ(s, "42") << "the first of two pairs";
}

TEST(http_url, decode_encode_split) {
    struct {
        std::string in, out;
    } decode[] = {{"%2", "%2"}, {"%41+", "A "}, {"a%2fb%2Fc", "a/b/c"}, {"%zz%4", "%zz%4"}, {"100%", "100%"}};
    for (const auto& d : decode) EXPECT_EQ(url_decode(d.in), d.out) << d.in;
    // Both hex digits must lie inside the given length.
    char buf[] = "%41";
    // With a length of 2, the escape's second digit lies outside the given text, so nothing is
    // decoded. The 2 characters stay and a terminator is written after them.
    EXPECT_EQ(url_decode(buf, 2), 2);
    EXPECT_STREQ(buf, "%4");

    uint32_t n = 0;
    // A blank becomes '+'. '/', '~' and 0xff are written as upper-case %XX escapes, and n receives
    // the encoded length, 13. The result is freed with free.
    char* enc = url_encode(reinterpret_cast<const uint8_t*>("a b/c~\xff"), 7, &n);
    EXPECT_STREQ(enc, "a+b%2Fc%7E%FF");
    EXPECT_EQ(n, 13u);
    std::free(enc);

    std::string host, port, path;
    // Without a port, "80" is returned; without a path, "/". A scheme other than http is refused.
    EXPECT_TRUE(url_split("http://cam.local:8080", host, port, path));
    EXPECT_EQ(host + "|" + port + "|" + path, "cam.local|8080|/");
    EXPECT_TRUE(url_split("http://cam/x/y?z", host, port, path));
    EXPECT_EQ(host + "|" + port + "|" + path, "cam|80|/x/y?z");
    EXPECT_FALSE(url_split("rtsp://cam/x", host, port, path));
}

TEST(http_url, crc16_arc_of_files) {
    char dir[] = "/tmp/tarka_crc_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // File names are resolved under the board root, which here is the fresh temporary directory.
    vboard::set_root(dir);
    std::string text;
    EXPECT_FALSE(file_crc16("/none.bin", text));
    struct {
        const char* name;
        std::string bytes;
        const char* crc;
    } rows[] = {{"/abc", "abc", "38712"}, {"/check", "123456789", "47933"}, {"/empty", "", "0"}};
    for (const auto& r : rows) {
        std::ofstream(std::string(dir) + r.name, std::ios::binary) << r.bytes;
        ASSERT_TRUE(file_crc16(r.name, text)) << r.name;
        EXPECT_EQ(text, r.crc) << r.name;
    }
    // Removes the temporary directory and every file written into it.
    std::string cmd = std::string("rm -rf ") + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Hostile texts: each parser call returns false or a bounded result, never
// throws, and ends in bounded time.
TEST(http_hostile, bounded_results_without_exceptions) {
    std::string method, path, uri, value;
    http_param_list params;

    // "|" opens a query pair at every position and "[^=?&]+" then runs to the
    // end: quadratic backtracking, beyond the regex engine's limits.
    std::string bars = "GET /?" + std::string(64 * 1024, '|') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    testing::internal::CaptureStdout();
    bool ok = false;
    EXPECT_NO_THROW(ok = http_parse_request(bars, method, path, params, uri));
    testing::internal::GetCapturedStdout();
    // The parse may fail, but if it succeeds it must return fewer pairs than there are bars.
    EXPECT_TRUE(!ok || params.size() < 64 * 1024);

    std::string long_header =
        "GET / HTTP/1.1\r\nX-Long: " + std::string(64 * 1024, 'h') + "\r\nHost: x\r\n\r\n";
    // A header after a 64 KiB line is still found, and the request still reads as complete.
    EXPECT_NO_THROW(EXPECT_TRUE(http_get_header(long_header, "Host", value)));
    EXPECT_EQ(value, "x");
    uint32_t hl = 0, cl = 0;
    std::string type, boundary, session;
    EXPECT_NO_THROW(EXPECT_TRUE(http_request_complete(long_header, hl, cl, type, boundary, session)));

    std::string letters = "GET /" + std::string(64 * 1024, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    params.clear();
    testing::internal::CaptureStdout();
    // A 64 KiB path with no query parses and yields no parameters.
    EXPECT_NO_THROW(ok = http_parse_request(letters, method, path, params));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(params.empty());

    // The 1 MiB body has no '=', so it gives no pairs. The elapsed time is printed for information
    // only and is not asserted.
    std::string form = "POST /set HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'a');
    params.clear();
    hl = cl = 0;
    auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(EXPECT_TRUE(http_request_complete(form, hl, cl, type, boundary, session)));
    EXPECT_NO_THROW(http_parse_request(form, method, path, params));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(params.empty());
    std::printf("1 MiB form body without '=': %.0f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());

    // A header line of 64 KiB made of line breaks and colons.
    std::string breaks = "GET / HTTP/1.1\r\n";
    // Every Host line has an empty value, and an empty value yields the next line, so the lookup
    // meets thousands of such lines; only the absence of an exception is checked.
    for (int i = 0; i < 8192; ++i) breaks += "Host:\r\n";
    breaks += "\r\n";
    EXPECT_NO_THROW(http_get_header(breaks, "Host", value));
}
