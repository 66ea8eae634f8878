// HMAC-SHA1 and PBKDF2-HMAC-SHA1 against values from Python's hmac and
// hashlib.pbkdf2_hmac.
#include <gtest/gtest.h>

#include <string>

#include "net/pbkdf2.h"

namespace {

TEST(HmacSha1, MatchesPythonHmac) {
    struct row {
        std::string key, message;
        const char* hex;
    } rows[] = {
        {"key", "The quick brown fox jumps over the lazy dog", "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"},
        // A key longer than the 64-byte block is hashed first.
        {std::string(100, 'k'), "msg", "a3f6e90d792b6ca5ed3bfc556a4aa73d62d7cae4"},
        {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
    };
    for (const row& r : rows) EXPECT_EQ(hex_text(hmac_sha1(r.key, r.message)), r.hex) << r.key;
}

TEST(Pbkdf2HmacSha1, MatchesPythonHashlib) {
    struct row {
        std::string password, salt;
        unsigned iterations;
        size_t length;
        const char* hex;
    } rows[] = {
        {"password", "salt", 1, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
        // Two blocks, the second cut to 5 bytes.
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        // WiFi PSKs: 32 bytes from a passphrase and a network name.
        {"pass phrase \"}", "my\"net", 4096, 32,
         "94d97d412e868296fb03f11f0f3695d5296e862025f4fbde352734b4cdbe5d7c"},
        {"p\xc3\xa4ssw\xc3\xb6rd", "\xe3\x83\x8d\xe3\x83\x83\xe3\x83\x88", 4096, 32,
         "ddd5c074734acebb08da4ee55e22eedf90b7c2504d5c753d51dab27301ec1781"},
    };
    for (const row& r : rows)
        EXPECT_EQ(hex_text(pbkdf2_hmac_sha1(r.password, r.salt, r.iterations, r.length)), r.hex) << r.password;
}

}  // namespace
