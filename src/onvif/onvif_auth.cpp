/*
 * Verifies WS-Security UsernameToken credentials carried in a SOAP request. onvif_check_token
 * finds the token, accepts only the user admin, and then either compares a plain password or
 * checks a digest. For a digest, the nonce is Base64-decoded and Created is turned into Unix
 * seconds by onvif_parse_datetime through days_from_civil, then held to a window around now_utc.
 * Base64(SHA-1(nonce + Created + password)) must then equal the given text. A digest that passes
 * is recorded in g_seen under g_mutex, so the same (Nonce, Created) pair is refused again for five
 * minutes; onvif_token_cache_clear empties that store.
 */
#include "onvif/onvif_auth.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "onvif/onvif_text.h"
#include "net/base64.h"
#include "net/sha1.h"

namespace {

// Created may be at most 300 seconds ahead of or behind now_utc.
const int64_t k_clock_window_s = 300;
// Five minutes in milliseconds, measured on now_ms.
const uint64_t k_remember_ms = 300 * 1000;
// Once 1024 live pairs are stored, every further digest is refused until entries expire.
const size_t k_remember_max = 1024;

std::mutex g_mutex;
// (Nonce, Created) -> when it may be forgotten.
std::map<std::pair<std::string, std::string>, uint64_t> g_seen;

// Empty or all-whitespace text gives an empty string.
std::string trimmed(const std::string& text)
{
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// Fails when the n characters would run past the end or when any of them is not a digit; value may
// hold a partial number after a failure.
bool digits(const std::string& t, size_t at, size_t n, int& value)
{
    if (at + n > t.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        value = value * 10 + (t[i] - '0');
    }
    return true;
}

// Counts days since the Unix epoch for a Gregorian date. January and February count as months of
// the previous year, an era is 400 years of 146097 days, and 719468 moves the origin. For the
// epoch itself: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 -
// 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Remembers the pair unless it is known or the store is full.
bool remember_once(const std::string& nonce, const std::string& created, uint64_t now_ms)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Expired entries are purged on every call, before the duplicate and size checks run.
    for (auto it = g_seen.begin(); it != g_seen.end();)
        it = it->second <= now_ms ? g_seen.erase(it) : std::next(it);
    auto key = std::make_pair(nonce, created);
    // A repeated pair and a full store are both refused.
    if (g_seen.count(key) || g_seen.size() >= k_remember_max)
        return false;
    g_seen[key] = now_ms + k_remember_ms;
    return true;
}

std::string element_text(const std::string& text, size_t from, const char* local, std::string* attributes = nullptr)
{
    onvif_element e;
    if (!onvif_find_element(text, from, local, e))
        return std::string();
    if (attributes)
        *attributes = e.attributes;
    return onvif_element_text(text, e);
}

} // namespace

bool onvif_parse_datetime(const std::string& t, int64_t& seconds)
{
    int y, mo, d, h, mi, s;
    // The first 19 characters must read exactly YYYY-MM-DDThh:mm:ss. digits checks its own bounds,
    // so the size test can come after the first call.
    if (!digits(t, 0, 4, y) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
        !digits(t, 8, 2, d) || t[10] != 'T' || !digits(t, 11, 2, h) || t[13] != ':' || !digits(t, 14, 2, mi) ||
        t[16] != ':' || !digits(t, 17, 2, s))
        return false;
    size_t at = 19;
    // Fraction digits are skipped without being used; a dot with no digit after it fails.
    if (at < t.size() && t[at] == '.') {
        size_t begin = ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9')
            ++at;
        if (at == begin)
            return false;
    }
    int64_t offset = 0;
    // After the seconds and any fraction, only "Z" or a six-character offset may remain.
    if (at + 1 == t.size() && t[at] == 'Z') {
        offset = 0;
    } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
        int oh, om;
        if (!digits(t, at + 1, 2, oh) || !digits(t, at + 4, 2, om) || oh > 14 || om > 59)
            return false;
        // The offset is subtracted to reach UTC: "+05:30" takes off 19800 seconds, and "-03:00"
        // adds 10800.
        offset = (oh * 60 + om) * 60 * (t[at] == '+' ? 1 : -1);
    } else {
        return false;
    }
    // Each field is range-checked on its own, so day 31 passes for any month and second 60 is
    // allowed.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return false;
    seconds = days_from_civil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s - offset;
    return true;
}

bool onvif_base64_decode(const std::string& text, std::string& bytes)
{
    static const char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The length must be a nonzero multiple of four.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    size_t pad = 0;
    // Only the last one or two '=' count as padding; an '=' anywhere else is not in k_alphabet and
    // fails.
    if (text[text.size() - 1] == '=')
        pad = text[text.size() - 2] == '=' ? 2 : 1;
    bytes.clear();
    uint32_t acc = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t v = 0;
        if (i >= text.size() - pad) {
            v = 0;
        } else {
            const char* p = std::strchr(k_alphabet, text[i]);
            // For a NUL byte, strchr finds the alphabet's terminator, so that case is rejected
            // separately.
            if (!p || text[i] == '\0')
                return false;
            v = uint32_t(p - k_alphabet);
        }
        // Each character adds 6 bits, and every fourth character emits 3 bytes. "TWE=" gives 19,
        // 22, 4, 0, so acc = 5071104 and the bytes are 'M', 'a', 0. Dropping the one pad byte
        // leaves "Ma".
        acc = (acc << 6) | v;
        if (i % 4 == 3) {
            bytes.push_back(char(acc >> 16));
            bytes.push_back(char(acc >> 8));
            bytes.push_back(char(acc));
            acc = 0;
        }
    }
    bytes.resize(bytes.size() - pad);
    return true;
}

onvif_token onvif_check_token(const std::string& request, const std::string& password, time_t now_utc,
                              uint64_t now_ms)
{
    onvif_element token;
    // A request with no UsernameToken reports absent, which is distinct from refused.
    if (!onvif_find_element(request, 0, "UsernameToken", token))
        return onvif_token::absent;
    // Child elements are searched from the token's content onward.
    size_t from = token.content;
    std::string user = onvif_xml_unescape(trimmed(element_text(request, from, "Username")));
    std::string type;
    std::string given = trimmed(element_text(request, from, "Password", &type));
    if (user != "admin")
        return onvif_token::refused;
    // A Password whose attributes lack PasswordDigest, including one with no Type, is compared as
    // plain text after unescaping.
    if (type.find("PasswordDigest") == std::string::npos)
        return onvif_xml_unescape(given) == password ? onvif_token::verified : onvif_token::refused;

    std::string nonce_text = trimmed(element_text(request, from, "Nonce"));
    std::string created = trimmed(element_text(request, from, "Created"));
    std::string nonce;
    int64_t when = 0;
    // A bad nonce encoding or a malformed Created refuses the token.
    if (!onvif_base64_decode(nonce_text, nonce) || !onvif_parse_datetime(created, when))
        return onvif_token::refused;
    if (when > int64_t(now_utc) + k_clock_window_s || when < int64_t(now_utc) - k_clock_window_s)
        return onvif_token::refused;
    // Hashes the decoded nonce bytes, the Created text as trimmed and the password. The given
    // value is compared as sent, without unescaping.
    std::string hash = sha1_bytes(nonce + created + password);
    char* expected = Base64Encode(reinterpret_cast<const uint8_t*>(hash.data()), uint32_t(hash.size()));
    // A null from Base64Encode counts as no match, and delete[] on null does nothing.
    bool match = expected && given == expected;
    delete[] expected;
    if (!match)
        return onvif_token::refused;
    // Only a matching digest is remembered, so failed attempts never fill the store.
    return remember_once(nonce, created, now_ms) ? onvif_token::verified : onvif_token::refused;
}

void onvif_token_cache_clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.clear();
}
