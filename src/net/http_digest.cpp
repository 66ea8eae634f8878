// Digest authentication (RFC 2617, qop "auth") with server-issued nonces.
#include <sys/random.h>

#include <atomic>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <chrono>

#include "net/http_auth.h"
#include "net/md5.h"
#include "config/settings.h"

namespace {

// User and realm enter HA1 as "admin:kivra:<password>"; the username in the header must also equal
// k_user.
const char k_user[] = "admin";
const char k_realm[] = "kivra";
// Ring of 64 nonces; one counts as fresh for 600000 ms after issue, the boundary included.
const size_t k_nonces_kept = 64;
const int64_t k_nonce_life_ms = 10 * 60 * 1000;

int64_t steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Null selects the steady clock; atomic so the seam may be swapped while other threads check
// nonces.
std::atomic<int64_t (*)()> g_clock{nullptr};

int64_t now_ms() {
    int64_t (*fn)() = g_clock.load();
    return fn ? fn() : steady_now_ms();
}

// The last nonces issued, oldest overwritten first.
struct nonce_store {
    struct entry {
        std::string nonce;
        int64_t issued_ms = 0;
    };
    boost::recursive_mutex mutex;
    entry entries[k_nonces_kept];
    size_t next = 0;

    // Overwrites slot next and advances it modulo 64, so the 65th nonce issued replaces the first.
    void remember(const std::string& nonce, int64_t at) {
        boost::lock_guard<boost::recursive_mutex> l(mutex);
        entries[next].nonce = nonce;
        entries[next].issued_ms = at;
        next = (next + 1) % k_nonces_kept;
    }

    // Unfilled slots hold an empty nonce, so an empty one is refused before the scan; the first
    // slot with the same text decides, and one issued at 1000 ms is valid at 601000 but not at
    // 601001.
    bool valid(const std::string& nonce, int64_t at) {
        if (nonce.empty()) return false;
        boost::lock_guard<boost::recursive_mutex> l(mutex);
        for (const entry& e : entries)
            if (e.nonce == nonce) return at - e.issued_ms <= k_nonce_life_ms;
        return false;
    }
};

// Built on first call; C++11 makes that construction happen once across threads.
nonce_store& nonces() {
    static nonce_store store;
    return store;
}

// getrandom may deliver fewer bytes than asked, so reads repeat until n are in; any error,
// interruption included, fails the whole request.
bool random_bytes(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0) return false;
        got += size_t(r);
    }
    return true;
}

// Same time whatever the position of the first difference.
bool equal_constant_time(const std::string& a, const std::string& b) {
    // Only the length can end the comparison early; every byte pair is XORed into diff.
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= unsigned(uint8_t(a[i]) ^ uint8_t(b[i]));
    return diff == 0;
}

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

void http_digest_set_clock(int64_t (*fn)()) {
    g_clock.store(fn);
}

// Each byte gives two hexadecimal digits, high half first: 0xa5 becomes "a5". The nonce is
// remembered with its issue time before it is returned.
std::string http_digest_nonce() {
    uint8_t bytes[16];
    if (!random_bytes(bytes, sizeof bytes)) {
        // Without randomness no nonce can be trusted: issue one that is never
        // remembered, so every answer to it is stale.
        return "0";
    }
    static const char hex[] = "0123456789abcdef";
    std::string nonce;
    for (uint8_t b : bytes) {
        nonce.push_back(hex[b >> 4]);
        nonce.push_back(hex[b & 15]);
    }
    nonces().remember(nonce, now_ms());
    return nonce;
}

// Walks comma-separated name=value items; a bare word such as the scheme "Digest" has no '=' and
// is skipped. Quoted values keep commas and spaces and take a backslashed character literally;
// unquoted ones drop blanks. The first case-sensitive name match wins: in username="a b", nc=01
// the field nc is "01".
std::string http_digest_field(const std::string& value, const std::string& name) {
    // auth-param list: [scheme] name=value, name="quoted, value", ...
    size_t i = 0, n = value.size();
    while (i < n) {
        while (i < n && (is_space(value[i]) || value[i] == ',')) ++i;
        size_t key_start = i;
        while (i < n && value[i] != '=' && value[i] != ',' && !is_space(value[i])) ++i;
        std::string key = value.substr(key_start, i - key_start);
        size_t j = i;
        while (j < n && is_space(value[j])) ++j;
        if (j >= n || value[j] != '=') {
            // The scheme word, or a token without a value: move on.
            while (i < n && value[i] != ',' && is_space(value[i]) == false) ++i;
            continue;
        }
        i = j + 1;
        while (i < n && is_space(value[i])) ++i;
        std::string field;
        if (i < n && value[i] == '"') {
            for (++i; i < n && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < n) ++i;
                field.push_back(value[i]);
            }
            if (i < n) ++i;  // closing quote
        } else {
            for (; i < n && value[i] != ','; ++i)
                if (!is_space(value[i])) field.push_back(value[i]);
        }
        if (key == name) return field;
    }
    return std::string();
}

bool http_parse_digest(const std::string& value, std::string& username, std::string& uri, std::string& nc,
                       std::string& cnonce, std::string& qop, std::string& response, std::string& nonce) {
    // Each field is a separate scan of value; a missing one becomes "".
    username = http_digest_field(value, "username");
    uri = http_digest_field(value, "uri");
    nc = http_digest_field(value, "nc");
    cnonce = http_digest_field(value, "cnonce");
    qop = http_digest_field(value, "qop");
    response = http_digest_field(value, "response");
    nonce = http_digest_field(value, "nonce");
    return true;
}

http_digest_result http_check_digest(const std::string& method, const std::string& request_uri,
                                     const std::string& username, const std::string& nonce,
                                     const std::string& uri, const std::string& nc, const std::string& cnonce,
                                     const std::string& qop, const std::string& response) {
    // An empty response fails before the settings lock is taken.
    if (response.empty()) return http_digest_fail;
    std::string password;
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        password = g_settings.html_password;
    }
    // From the current password, so a changed password takes effect at once.
    std::string ha1 = md5_hex(std::string(k_user) + ":" + k_realm + ":" + password);
    std::string ha2 = md5_hex((method == "POST" ? "POST:" : "GET:") + uri);
    // Response for qop "auth": the MD5 of HA1:nonce:nc:cnonce:qop:HA2, every part taken as sent.
    std::string expected = md5_hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
    // Every failing case is decided before the nonce is looked up, so stale is returned only for a
    // response that was correct for the current password.
    if (!equal_constant_time(expected, response) || username != k_user || uri != request_uri)
        return http_digest_fail;
    if (!nonces().valid(nonce, now_ms())) return http_digest_stale;
    return http_digest_ok;
}
