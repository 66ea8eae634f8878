// Authorization values and whole requests: Basic decoding, Digest field
// parsing and checks must neither crash nor accept without the password.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "net/base64.h"
#include "net/http_auth.h"
#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer runs once per process. It sets the configured password under the
    // settings lock and sends stdout to /dev/null.
    static bool ready = [] {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.html_password = "trelk";
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)ready;
    std::string value(reinterpret_cast<const char*>(data), size);

    std::string user = "u", password = "p";
    // Any pair that Basic decoding yields and the check accepts must be exactly admin with the
    // configured password; anything else traps.
    if (http_decode_basic(value, user, password) && http_check_basic(user, password) &&
        (user != "admin" || password != "trelk"))
        __builtin_trap();

    std::string name, uri, nc, cnonce, qop, response, nonce;
    // The Digest parse and check run only to catch crashes on arbitrary field values.
    http_parse_digest(value, name, uri, nc, cnonce, qop, response, nonce);
    http_check_digest("GET", uri, name, nonce, uri, nc, cnonce, qop, response);

    std::string request = "GET / HTTP/1.1\r\n" + value + "\r\n\r\n";
    http_get_authorization(request);
    http_is_edge_browser(request);

    uint32_t length = 0;
    // Base64Decode takes a C string, so the input is cut at its first NUL. The decoded length can
    // never exceed that text, and bit 0 of size picks the flag.
    std::string zero_terminated = value.substr(0, value.find('\0'));
    uint8_t* decoded = Base64Decode(zero_terminated.c_str(), length, (size & 1) != 0);
    if (length > zero_terminated.size()) __builtin_trap();
    char* again = Base64Encode(decoded, length);
    delete[] decoded;
    delete[] again;
    return 0;
}
