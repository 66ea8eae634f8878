// Credentials of HTTP and RTSP requests against the device's one account: the
// user "admin" with the web password html_password, by Basic or Digest (qop
// "auth", realm "kivra"). No password or hash is ever written to a log.
#ifndef NET_HTTP_AUTH_H
#define NET_HTTP_AUTH_H

#include <cstdint>
#include <string>

// The "Authorization" header value, or "" when there is none.
std::string http_get_authorization(const std::string& request);
// The value contains "Basic ".
bool http_is_basic_auth(const std::string& value);
// "Basic <base64 of user:password>" -> user and password (split at the first
// ':'). False, leaving both unchanged, for a value shorter than six characters,
// a base64 part over 16383 characters, an empty decoded text or no ':'.
bool http_decode_basic(const std::string& value, std::string& user, std::string& password);
// user is "admin" and password the current html_password.
bool http_check_basic(const std::string& user, const std::string& password);

// A field of a Digest Authorization value; a quoted value is taken whole,
// commas included. "" when absent.
std::string http_digest_field(const std::string& value, const std::string& name);
// Fills every field from the value; always true.
bool http_parse_digest(const std::string& value, std::string& username, std::string& uri, std::string& nc,
                       std::string& cnonce, std::string& qop, std::string& response, std::string& nonce);

// A fresh nonce for a Digest challenge: 16 random bytes as 32 hexadecimal
// characters. The last 64 issued are remembered for 10 minutes.
std::string http_digest_nonce();

enum http_digest_result {
    http_digest_ok,     // right response to a remembered nonce, user and uri as the request's
    http_digest_stale,  // right response, but the nonce is unknown or expired: challenge again
    http_digest_fail,
};

// method and request_uri come from the request line, the rest from the
// Authorization value. HA1 is computed from the current html_password at each
// check; HA2 uses "POST:" for POST and "GET:" for every other method.
http_digest_result http_check_digest(const std::string& method, const std::string& request_uri,
                                     const std::string& username, const std::string& nonce,
                                     const std::string& uri, const std::string& nc, const std::string& cnonce,
                                     const std::string& qop, const std::string& response);

// The User-Agent contains "Edge" (case-sensitive).
bool http_is_edge_browser(const std::string& request);

// Test seam: the clock of nonce expiry, in milliseconds of a monotonic clock;
// null restores the real one.
void http_digest_set_clock(int64_t (*now_ms)());

#endif
