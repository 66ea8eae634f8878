/*
 * Basic credential checking: the Authorization header value is taken from the request, the base64
 * text after its six-character scheme word is decoded and split at the first colon, and the pair
 * is compared with the fixed user and the web password copied under the settings lock.
 */
#include "net/http_auth.h"

#include "net/base64.h"
#include "net/http_request.h"
#include "config/settings.h"

namespace {
const char k_user[] = "admin";
const uint32_t k_max_basic_text = 16383;
}  // namespace

std::string http_get_authorization(const std::string& request) {
    std::string value;
    if (!http_get_header(request, "Authorization", value)) return std::string();
    return value;
}

bool http_is_basic_auth(const std::string& value) {
    return value.find("Basic ") != std::string::npos;
}

bool http_decode_basic(const std::string& value, std::string& user, std::string& password) {
    if (value.size() < 6) return false;
    std::string rest = value.substr(6);  // the scheme word and its space
    // The cap is tested before decoding, so a 16384-character part is refused without allocating a
    // result.
    if (rest.size() > k_max_basic_text) return false;
    uint32_t length = 0;
    uint8_t* bytes = Base64Decode(rest.c_str(), length, true);
    // Exactly length bytes are copied because the decoded block is not zero-terminated.
    std::string text(reinterpret_cast<const char*>(bytes), length);
    delete[] bytes;
    size_t colon = text.find(':');
    if (text.empty() || colon == std::string::npos) return false;
    user = text.substr(0, colon);
    password = text.substr(colon + 1);
    return true;
}

bool http_check_basic(const std::string& user, const std::string& password) {
    if (user.empty() || user != k_user) return false;
    std::string current;
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        current = g_settings.html_password;
    }
    return password == current;
}

bool http_is_edge_browser(const std::string& request) {
    std::string agent;
    return http_get_header(request, "User-Agent", agent) && agent.find("Edge") != std::string::npos;
}
