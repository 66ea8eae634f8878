#include "net/http_request.h"

#include <boost/regex.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "net/http_url.h"

// Patterns use Perl syntax, where "." and "[^ ]" also match line breaks. Boost
// throws std::runtime_error when a match exceeds its complexity limits; every
// function catches it and treats it as no match, so hostile text never escapes
// as an exception.

namespace {

const boost::regex& request_line_pattern() {
    static const boost::regex re("([^ ]+) ([^ ]+) HTTP/1\\.[0|1]\r\n.+\r\n\r\n.*");
    return re;
}

const boost::regex& path_pattern() {
    static const boost::regex re("([^?]+).*");
    return re;
}

const boost::regex& query_pair_pattern() {
    static const boost::regex re("[?|&]([^=?&]+)=([^=?&]+)");
    return re;
}

const boost::regex& form_pair_pattern() {
    static const boost::regex re("([^=?&]+)=([^=?&]+)");
    return re;
}

bool match_request_line(const std::string& text, std::string& method, std::string& uri) {
    try {
        boost::smatch m;
        if (!boost::regex_match(text, m, request_line_pattern())) return false;
        method = m.str(1);
        uri = m.str(2);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Appends every decoded pair found; false when the search gave up.
bool search_pairs(const std::string& text, const boost::regex& re, http_param_list& params) {
    try {
        boost::sregex_iterator it(text.begin(), text.end(), re), end;
        for (; it != end; ++it) params.emplace_back(url_decode((*it).str(1)), url_decode((*it).str(2)));
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A SOAP body: the declaration, or an Envelope start tag under any prefix or
// none (some clients send no declaration).
bool is_xml_body(const std::string& body) {
    if (starts_with(body, "<?xml")) return true;
    if (body.empty() || body[0] != '<') return false;
    size_t end = body.find_first_of(" \t\r\n/>", 1);
    if (end == std::string::npos) return false;
    std::string name = body.substr(1, end - 1);
    size_t colon = name.find(':');
    std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    return local == "Envelope" && name.find(':', colon == std::string::npos ? 0 : colon + 1) == std::string::npos;
}

bool is_pair_char(char c) {
    return c != '=' && c != '?' && c != '&';
}

}  // namespace

namespace {

// Names whose values are secrets: the stream password and the passwords and
// passphrases of the setting pages.
const char* const kSecretNames[] = {"pass", "old_password", "html_password", "g4_password", "wifi_psk",
                                    "wifi_hostap_psk"};
// Longest secret name, every character percent-encoded, plus its separator.
constexpr size_t kSecretWindow = 3 * 15 + 1;

bool secret_name(const std::string& name) {
    for (const char* secret : kSecretNames)
        if (name == secret) return true;
    return false;
}

}  // namespace

std::string http_mask_secrets(const std::string& uri) {
    // Wider than the pair search on purpose: the value after every "pass" name
    // that follows any pair separator is hidden, whatever the search makes of it.
    std::vector<bool> hidden(uri.size(), false);
    size_t sep = 0;
    while (sep < uri.size()) {
        char c = uri[sep];
        if (c != '?' && c != '|' && c != '&') {
            ++sep;
            continue;
        }
        // Every separator inside one name run ends at the same place, so each
        // run is walked once; "pass" is at most 12 characters when encoded.
        size_t name_end = sep + 1;
        while (name_end < uri.size() && is_pair_char(uri[name_end])) ++name_end;
        if (name_end < uri.size() && uri[name_end] == '=') {
            size_t first = name_end - sep > kSecretWindow ? name_end - kSecretWindow : sep;
            bool is_pass = false;
            for (size_t s = first; s < name_end && !is_pass; ++s) {
                char sc = uri[s];
                if ((s == sep || sc == '|') && secret_name(url_decode(uri.substr(s + 1, name_end - s - 1))))
                    is_pass = true;
            }
            if (is_pass)
                for (size_t v = name_end + 1; v < uri.size() && is_pair_char(uri[v]); ++v) hidden[v] = true;
        }
        sep = name_end;
    }
    std::string out;
    out.reserve(uri.size());
    for (size_t i = 0; i < uri.size(); ++i) {
        if (!hidden[i])
            out.push_back(uri[i]);
        else if (i == 0 || !hidden[i - 1])
            out.append("***");
    }
    return out;
}

bool http_get_header(const std::string& text, const std::string& name, std::string& value) {
    // Only the header block: a body must not be able to supply header lines,
    // and a large body is not searched again and again.
    size_t end = text.find("\r\n\r\n");
    std::string block = end == std::string::npos ? text : text.substr(0, end + 4);
    try {
        boost::regex re(".+?\r\n" + name + ": ?(.+?)\r\n.+");
        boost::smatch m;
        if (!boost::regex_match(block, m, re)) return false;
        value = m.str(1);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool http_content_length(const std::string& text, uint32_t& length) {
    length = 0;
    std::string value;
    if (!http_get_header(text, "Content-Length", value)) return false;
    // Stream extraction: leading blanks skipped, junk gives 0, a number beyond
    // 32 bits gives 4294967295.
    std::istringstream in(value);
    uint32_t n = 0;
    in >> n;
    length = n;
    return true;
}

bool http_content_type(const std::string& text, std::string& type, std::string& boundary) {
    if (!http_get_header(text, "Content-Type", type)) return false;
    size_t at = type.find("; boundary=");
    if (at != std::string::npos) {
        std::string rest = type.substr(at + 11);
        boundary = rest.substr(0, rest.find('\0'));
        type.resize(at);
    }
    return true;
}

bool http_body_after_header(std::string& text) {
    size_t at = text.find("\r\n\r\n");
    if (at == std::string::npos) return false;
    std::string body = text.substr(at + 4);
    text = body.substr(0, body.find('\0'));
    return true;
}

bool http_request_complete(const std::string& text, uint32_t& header_length, uint32_t& content_length,
                           std::string& content_type, std::string& boundary, std::string& session_id) {
    if (header_length && content_length) return uint64_t(header_length) + content_length <= text.size();
    size_t at = text.find("\r\n\r\n");
    if (at == std::string::npos) return false;
    // A header block beyond 4 GiB cannot arrive: callers bound their buffers.
    header_length = uint32_t(at + 4);

    std::string method = "GET", uri;
    match_request_line(text, method, uri);
    if (!method.empty() && method[0] == 'G') return true;

    if (!uri.empty()) {
        http_param_list params;
        search_pairs(uri, query_pair_pattern(), params);
        std::string id;
        if (http_get_param(params, "id", id)) {
            session_id = id;
            std::printf("session id:%s\n", session_id.c_str());
        }
    }
    if (!http_content_length(text, content_length)) return true;
    http_content_type(text, content_type, boundary);
    return uint64_t(header_length) + content_length <= text.size();
}

bool http_parse_request(const std::string& text, std::string& method, std::string& path,
                        http_param_list& params, std::string& uri) {
    std::string m, u;
    if (!match_request_line(text, m, u)) return false;
    method = m;
    uri = u;
    if (u.empty()) return false;
    try {
        boost::smatch pm;
        if (!boost::regex_match(u, pm, path_pattern()) || pm.length(1) == 0) return false;
        path = pm.str(1);
    } catch (const std::runtime_error&) {
        return false;
    }

    if (m == "GET") {
        std::printf("get:%s\n", http_mask_secrets(u).c_str());
        return search_pairs(u, query_pair_pattern(), params);
    }
    if (m == "POST") {
        std::printf("post:%s\n", http_mask_secrets(u).c_str());
        std::string body(text);
        if (!http_body_after_header(body)) return false;
        if (is_xml_body(body)) {
            params.emplace_back("xml", body);
            return true;
        }
        return search_pairs(body, form_pair_pattern(), params);
    }
    return false;
}

bool http_parse_request(const std::string& text, std::string& method, std::string& path,
                        http_param_list& params) {
    std::string uri;
    return http_parse_request(text, method, path, params, uri);
}

bool http_get_param(const http_param_list& params, const std::string& name, std::string& value) {
    for (const auto& p : params) {
        if (p.first == name) {
            value = p.second;
            return true;
        }
    }
    return false;
}

namespace {

// Base-10 strtol/strtoul of a 32-bit long: leading blanks and one sign taken,
// digits accumulated until the first non-digit, saturating on overflow.
// magnitude is capped just above 2^32 so the caller can tell overflow.
void parse_decimal(const std::string& text, bool& negative, uint64_t& magnitude) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + uint64_t(text[i] - '0');
        if (magnitude > 0x100000000ull) magnitude = 0x100000001ull;
    }
}

}  // namespace

bool http_get_param_int(const http_param_list& params, const std::string& name, int32_t& value) {
    std::string text;
    if (!http_get_param(params, name, text)) return false;
    bool negative;
    uint64_t magnitude;
    parse_decimal(text, negative, magnitude);
    if (negative)
        value = magnitude > 0x80000000ull ? INT32_MIN : int32_t(-int64_t(magnitude));
    else
        value = magnitude > 0x7FFFFFFFull ? INT32_MAX : int32_t(magnitude);
    return true;
}

bool http_get_param_uint(const http_param_list& params, const std::string& name, uint32_t& value) {
    std::string text;
    if (!http_get_param(params, name, text)) return false;
    bool negative;
    uint64_t magnitude;
    parse_decimal(text, negative, magnitude);
    if (magnitude > 0xFFFFFFFFull)
        value = UINT32_MAX;
    else
        value = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
    return true;
}
