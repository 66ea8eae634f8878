// Request texts as a connection collects them: completeness, parsing, header
// and parameter look-ups must neither crash nor throw, and stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/http_request.h"
#include "net/http_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Redirects stdout once per process, so messages from the code under test do not flood the
    // run.
    static bool quiet = [] { return std::freopen("/dev/null", "w", stdout) != nullptr; }();
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);

    uint32_t header_length = 0, content_length = 0;
    std::string type, boundary, session;
    // The measured header must fit inside the text. When the request is complete with both lengths
    // set, their 64-bit sum must also fit.
    bool complete = http_request_complete(text, header_length, content_length, type, boundary, session);
    if (header_length > text.size()) __builtin_trap();
    if (complete && header_length && content_length && uint64_t(header_length) + content_length > text.size())
        __builtin_trap();

    std::string method, path, uri, value;
    http_param_list params;
    // A successful parse must give a non-empty path and uri. Each parameter needs a non-empty
    // name, and no name or value may be longer than the input.
    if (http_parse_request(text, method, path, params, uri)) {
        if (path.empty() || uri.empty()) __builtin_trap();
        int32_t i;
        uint32_t u;
        for (const auto& p : params) {
            if (p.first.empty() || p.first.size() > text.size() || p.second.size() > text.size())
                __builtin_trap();
            // The int and uint look-ups run on each name found.
            http_get_param_int(params, p.first, i);
            http_get_param_uint(params, p.first, u);
        }
    }
    // These look-ups and the URL helpers run on the raw text only to catch crashes. Decoding must
    // never lengthen the text.
    http_get_header(text, "Content-Length", value);
    http_content_type(text, type, boundary);
    http_mask_secrets(text);

    std::string decoded = url_decode(text);
    if (decoded.size() > text.size()) __builtin_trap();
    char* encoded = url_encode(data, uint32_t(size));
    std::free(encoded);
    std::string host, port, p;
    url_split(text, host, port, p);
    return 0;
}
