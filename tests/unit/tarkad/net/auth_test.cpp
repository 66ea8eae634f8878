// Authentication building blocks (MD5, SHA-1, base64) against published vectors and
// Python's hashlib, and the Basic and Digest checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "net/base64.h"
#include "net/http_auth.h"
#include "net/md5.h"
#include "net/sha1.h"
#include "config/settings.h"

namespace {

// Replaces the password that the Basic and Digest checks compare against, holding settings_lock
// while g_settings is written. Tests that change it restore the usual test password before they
// end, so later tests start from the same value.
void set_password(const std::string& p) {
    std::lock_guard<std::recursive_mutex> l(settings_lock());
    g_settings.html_password = p;
}

// Python's hashlib as the oracle of a Digest response.
std::string python_digest(const std::string& user, const std::string& password, const std::string& method,
                          const std::string& uri, const std::string& nonce, const std::string& nc,
                          const std::string& cnonce) {
    // Arguments a[1] to a[7] are user, password, method, uri, nonce, nc and cnonce. The script
    // prints md5(HA1:nonce:nc:cnonce:auth:HA2), where HA1 is md5(user:kivra:password) and HA2 is
    // md5(method:uri). Only the uri is single-quoted, because '?' and '&' in it would otherwise
    // reach the shell, so the other arguments must contain no blanks or shell characters.
    std::string cmd =
        "/usr/bin/python3 -c \"import hashlib,sys; m=lambda s: hashlib.md5(s.encode()).hexdigest(); "
        "a=sys.argv; "
        "print(m(m(a[1]+':kivra:'+a[2])+':'+a[5]+':'+a[6]+':'+a[7]+':auth:'+m(a[3]+':'+a[4])))\" " +
        user + " " + password + " " + method + " '" + uri + "' " + nonce + " " + nc + " " + cnonce;
    // When the command cannot start, the result is empty, and the 32-character ASSERT in the
    // caller turns that into a test failure.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char line[128] = {};
    // A single read of at most 127 characters is enough, because the script prints 32 hex digits
    // and a newline. No output at all gives an empty string.
    std::string out = fgets(line, sizeof line, p) ? line : "";
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Milliseconds reported by fake_clock once it is installed with http_digest_set_clock; the tests
// move this value to step a nonce across its expiry.
int64_t g_fake_ms = 1000;
int64_t fake_clock() {
    return g_fake_ms;
}

}  // namespace

// Besides the RFC 1321 suite, the rows cover the 64-byte block edges. A 55-byte input plus the
// 0x80 pad byte and the 8-byte length fills exactly 64 bytes, so 56 is the first length that needs
// a second block; 63, 64 and 65 straddle a full block.
TEST(md5, rfc1321_suite_and_block_boundaries) {
    struct {
        std::string in;
        const char* hex;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Python hashlib at the padding boundaries.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
        {"admin:kivra:trelk", "72046072b4cd6ddf5bfda214a1ccace2"},
    };
    // The byte count is printed instead of the input, because some inputs run to 1000 characters.
    for (const auto& r : rows) EXPECT_EQ(md5_hex(r.in), r.hex) << r.in.size() << " bytes";
}

// 119 is 55 + 64, the longest input whose padding still fits in two blocks. The million-'a' row
// exercises many block updates in one call.
TEST(sha1, fips_vectors_and_block_boundaries) {
    struct {
        std::string in;
        const char* hex;
    } rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // Python hashlib at the padding boundaries.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& r : rows) EXPECT_EQ(sha1_hex(r.in), r.hex) << r.in.size() << " bytes";
    // sha1_bytes gives the raw 20-byte digest; its first byte matches the first hex pair of the
    // "abc" row.
    EXPECT_EQ(sha1_bytes("abc").size(), 20u);
    EXPECT_EQ(static_cast<unsigned char>(sha1_bytes("abc")[0]), 0xa9);
}

// The RFC 2617 worked example, composed by hand as HA1:nonce:nc:cnonce:qop:HA2, which is the same
// layout the python oracle above prints.
TEST(md5, rfc2617_digest_example) {
    std::string ha1 = md5_hex("Mufasa:testrealm@host.com:Circle Of Life");
    std::string ha2 = md5_hex("GET:/dir/index.html");
    EXPECT_EQ(md5_hex(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:" + ha2),
              "6629fae49393a05397450978507c4ef1");
}

// Each vector goes both ways. Encoded text is a new[] array freed with delete[]. n starts at 99,
// so a decode that never sets the length cannot match the expected string.
TEST(base64, rfc4648_vectors_both_ways) {
    const char* plain[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    const char* coded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    for (int i = 0; i < 7; ++i) {
        char* enc = Base64Encode(reinterpret_cast<const uint8_t*>(plain[i]), uint32_t(std::strlen(plain[i])));
        EXPECT_STREQ(enc, coded[i]);
        delete[] enc;
        uint32_t n = 99;
        uint8_t* dec = Base64Decode(coded[i], n, true);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), n), plain[i]);
        delete[] dec;
    }
    // A null buffer with a nonzero length yields nullptr instead of reading memory.
    EXPECT_EQ(Base64Encode(nullptr, 3), nullptr);
}

TEST(base64, lenient_decoding) {
    struct {
        const char* in;
        bool strip;
        std::string out;
    } rows[] = {
        {"Zm9vYg", true, "foo"},                          // incomplete last group ignored
        {"Zm9vYg==", false, std::string("foob\0\0", 6)},  // padding decodes to zeros without strip
        {"AAAA", true, ""},                               // genuine trailing zeros go too
        {"Z!9v", true, std::string("d\x0f\x6f", 3)},      // '!' counts as 0
    };
    // n is reset for every row so each decoded length stands on its own.
    for (const auto& r : rows) {
        uint32_t n = 0;
        uint8_t* dec = Base64Decode(r.in, n, r.strip);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), n), r.out) << r.in;
        delete[] dec;
    }
}

// decoded is what http_decode_basic returns; passes is whether the credentials also pass
// http_check_basic. The password is matched exactly, while the user name is checked for case.
TEST(http_basic, decode_and_check) {
    set_password("trelk");
    struct {
        const char* value;
        bool decoded;
        const char* user;
        const char* password;
        bool passes;
    } rows[] = {
        {"Basic YWRtaW46dHJlbGs=", true, "admin", "trelk", true},         // admin:trelk
        {"Basic QWRtaW46dHJlbGs=", true, "Admin", "trelk", false},        // user differs in case
        {"Basic OnRyZWxr", true, "", "trelk", false},                     // ":trelk", empty user
        {"Basic YWRtaW46dHJlbGs6eA==", true, "admin", "trelk:x", false},  // password keeps later ':'
        {"Basic YWRtaW4=", false, "", "", false},                         // no ':'
        {"Basic", false, "", "", false},                                  // too short
        {"Basic AAAA", false, "", "", false},                             // empty once zeros are stripped
    };
    for (const auto& r : rows) {
        // The outputs are seeded with sentinels, so a refused header that still writes to user or
        // password is caught.
        std::string user = "u0", password = "p0";
        EXPECT_EQ(http_decode_basic(r.value, user, password), r.decoded) << r.value;
        if (r.decoded) {
            EXPECT_EQ(user, r.user) << r.value;
            EXPECT_EQ(password, r.password) << r.value;
        } else {
            EXPECT_EQ(user + password, "u0p0") << "outputs untouched: " << r.value;
        }
        // Thanks to the &&, rows that fail to decode never reach http_check_basic and must expect
        // passes to be false.
        EXPECT_EQ(r.decoded && http_check_basic(user, password), r.passes) << r.value;
    }
    std::string user, password;
    // An encoded value of 16 KiB is refused at decode time.
    std::string huge = "Basic " + std::string(16384, 'Q');
    EXPECT_FALSE(http_decode_basic(huge, user, password));
    // Passwords are compared whole, so one extra trailing character fails.
    EXPECT_FALSE(http_check_basic("admin", "trelkx"));
    // A new password takes effect at the very next check, and the old one stops passing at once.
    set_password("new12");
    EXPECT_FALSE(http_check_basic("admin", "trelk"));
    EXPECT_TRUE(http_check_basic("admin", "new12"));
    set_password("trelk");
}

// The Authorization value comes back without the header name or the CRLF, and an absent header
// gives an empty string. The scheme test looks only at the start of the value, so "Basic" inside a
// quoted Digest field does not count.
TEST(http_auth, header_helpers) {
    std::string req =
        "GET / HTTP/1.1\r\nUser-Agent: Mozilla Edge/18\r\nAuthorization: Basic YWRtaW46dHJlbGs=\r\n\r\n";
    EXPECT_EQ(http_get_authorization(req), "Basic YWRtaW46dHJlbGs=");
    EXPECT_EQ(http_get_authorization("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), "");
    EXPECT_TRUE(http_is_basic_auth("Basic abc"));
    EXPECT_FALSE(http_is_basic_auth("Digest username=\"Basic\""));
    EXPECT_TRUE(http_is_edge_browser(req));
    // The browser check is case-sensitive: a lower-case token in User-Agent does not match.
    EXPECT_FALSE(http_is_edge_browser("GET / HTTP/1.1\r\nUser-Agent: edge\r\n\r\n"));
}

// Quoted values may hold commas, blanks and escaped quotes. Unquoted values such as nc and qop end
// at the next comma.
TEST(http_digest, fields_are_parsed_whole) {
    std::string v =
        "Digest username=\"admin\",realm=\"kivra\", nonce=\"abc\", uri=\"/a?x=1,2\", "
        "cnonce=\"c n\", nc=00000001, qop=auth, response=\"0123\", opaque=\"say \\\"hi\\\"\"";
    std::string user, uri, nc, cnonce, qop, response, nonce;
    EXPECT_TRUE(http_parse_digest(v, user, uri, nc, cnonce, qop, response, nonce));
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(uri, "/a?x=1,2") << "a comma inside quotes stays";
    EXPECT_EQ(nc, "00000001");
    EXPECT_EQ(cnonce, "c n");
    EXPECT_EQ(qop, "auth");
    EXPECT_EQ(response, "0123");
    EXPECT_EQ(nonce, "abc") << "not confused with cnonce";
    // The backslash escapes are removed from the returned value.
    EXPECT_EQ(http_digest_field(v, "opaque"), "say \"hi\"");
    EXPECT_EQ(http_digest_field(v, "missing"), "");
    // A field name inside another field's quoted value is not a field.
    EXPECT_EQ(http_digest_field("Digest username=\"x, uri=evil\", uri=\"/ok\"", "uri"), "/ok");
}

// nonce_response_user_and_uri_all_count: each input to the response (nonce, method, user, uri and
// password) is changed in turn, and the nonce's age is driven by the fake clock.
TEST(http_digest, nonce_response_user_and_uri_all_count) {
    set_password("trelk");
    http_digest_set_clock(fake_clock);
    g_fake_ms = 1000;
    std::string nonce = http_digest_nonce();
    // Each nonce is 32 lower-case hex characters. Two calls at the same fake time still give
    // different nonces.
    ASSERT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(http_digest_nonce(), nonce) << "a fresh nonce per challenge";

    const std::string uri = "/get_sys?a=1";
    // The responses below are built for: the issued nonce, a nonce that was never issued, the POST
    // method, and a previous password. upper is the correct response with its hex digits
    // upper-cased.
    std::string good = python_digest("admin", "trelk", "GET", uri, nonce, "00000001", "0a4f113b");
    ASSERT_EQ(good.size(), 32u) << "python3 oracle";
    std::string tick = python_digest("admin", "trelk", "GET", uri, "tick", "00000001", "0a4f113b");
    std::string post = python_digest("admin", "trelk", "POST", uri, nonce, "00000001", "0a4f113b");
    std::string old_password = python_digest("admin", "older", "GET", uri, nonce, "00000001", "0a4f113b");
    std::string upper = good;
    for (char& c : upper) c = char(std::toupper(c));

    // Fixes the digest uri, nc, cnonce and qop, so each call varies only the method, request uri,
    // user, nonce and response.
    auto check = [&](const char* method, const std::string& request_uri, const std::string& user,
                     const std::string& n, const std::string& response) {
        return http_check_digest(method, request_uri, user, n, uri, "00000001", "0a4f113b", "auth", response);
    };
    EXPECT_EQ(check("GET", uri, "admin", nonce, good), http_digest_ok);
    EXPECT_EQ(check("DESCRIBE", uri, "admin", nonce, good), http_digest_ok) << "other methods hash as GET";
    EXPECT_EQ(check("POST", uri, "admin", nonce, post), http_digest_ok);
    // A correct response built on a nonce the server never issued gives stale, not fail.
    EXPECT_EQ(check("GET", uri, "admin", "tick", tick), http_digest_stale) << "never issued";
    // The digest uri must equal the request's own uri.
    EXPECT_EQ(check("GET", "/other", "admin", nonce, good), http_digest_fail) << "uri not the request's";
    EXPECT_EQ(check("GET", uri, "root", nonce, good), http_digest_fail);
    EXPECT_EQ(check("GET", uri, "admin", nonce, upper), http_digest_fail);
    EXPECT_EQ(check("GET", uri, "admin", nonce, ""), http_digest_fail);
    // A GET response sent with POST fails, so the method is part of the hash.
    EXPECT_EQ(check("POST", uri, "admin", nonce, good), http_digest_fail);

    // The password is read at each check: the old one stops working at once.
    set_password("older");
    EXPECT_EQ(check("GET", uri, "admin", nonce, old_password), http_digest_ok);
    set_password("trelk");
    EXPECT_EQ(check("GET", uri, "admin", nonce, old_password), http_digest_fail);

    // The nonce was issued at 1000 ms. At 1000 + 600000 ms it still passes and one millisecond
    // later it is stale, so the 10-minute lifetime includes its last millisecond.
    g_fake_ms += 10 * 60 * 1000;
    EXPECT_EQ(check("GET", uri, "admin", nonce, good), http_digest_ok) << "10 minutes is still valid";
    g_fake_ms += 1;
    EXPECT_EQ(check("GET", uri, "admin", nonce, good), http_digest_stale) << "expired";

    // Only the last 64 nonces are remembered.
    g_fake_ms = 1000;
    std::string first = http_digest_nonce();
    for (int i = 0; i < 64; ++i) http_digest_nonce();
    std::string r = python_digest("admin", "trelk", "GET", uri, first, "00000001", "0a4f113b");
    EXPECT_EQ(check("GET", uri, "admin", first, r), http_digest_stale);
    http_digest_set_clock(nullptr);
}

// This runs on the real clock. The long hex string is the same MD5 as the admin:kivra row in the
// MD5 table, that is, the HA1 for the test password; neither it nor the password may appear on
// stdout during a failed check.
TEST(http_digest, composed_text_is_never_printed) {
    set_password("trelk");
    std::string nonce = http_digest_nonce();
    testing::internal::CaptureStdout();
    http_check_digest("GET", "/", "admin", nonce, "/", "00000001", "c", "auth", "0123");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("72046072b4cd6ddf5bfda214a1ccace2"), std::string::npos);
    EXPECT_EQ(out.find("trelk"), std::string::npos);
}
