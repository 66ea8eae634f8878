// WS-Security UsernameToken checks of the ONVIF actions that change the device.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

enum class onvif_token { absent, verified, refused };

// Reads the UsernameToken of the request, if any, and verifies it for "admin"
// with password: PasswordDigest = Base64(SHA-1(nonce bytes + Created + password))
// with Created within five minutes of now_utc, or PasswordText. A verified
// digest's (Nonce, Created) pair is remembered five minutes of now_ms (a
// monotonic clock) and refused when it comes again.
onvif_token onvif_check_token(const std::string& request, const std::string& password, time_t now_utc,
                              uint64_t now_ms);

// Seconds since 1970 of an xs:dateTime with "Z" or a +hh:mm / -hh:mm offset,
// fractions of a second allowed; false for anything else.
bool onvif_parse_datetime(const std::string& text, int64_t& seconds);

// Exact Base64: padding only at the end, no stray characters; false otherwise.
bool onvif_base64_decode(const std::string& text, std::string& bytes);

// Forgets every remembered token (tests).
void onvif_token_cache_clear();
