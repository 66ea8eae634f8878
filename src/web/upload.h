// Multipart uploads (form field "upgrade"): the file part is picked out of the
// collected request, given its target by a fixed table and handed to the
// background writer (web/long_progress.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct web_connection;

// Uploads announcing more are refused with 413 before any byte is kept.
const uint32_t k_upload_max_bytes = 64u * 1024 * 1024;
// A logo, as uploaded or as converted from PNG, has at most this many pixels.
const int64_t k_upload_max_logo_pixels = 480000;
// The reply: this header, then exactly this many "." bytes.
const int32_t k_upload_reply_dots = 10240;
extern const char* const k_upload_reply_header;

// Where the file part of a request lies.
struct upload_part {
    std::string name;  // as sent
    size_t begin = 0;  // first data byte in the request
    size_t end = 0;    // one past the last
};

// Finds the "upgrade" file part in request, whose parts are separated by
// boundary. False without the part, its quoted name, the data start or a
// boundary after it, when the data would end before it begins, and for a
// name holding a control character or '"'.
bool upload_pick(const std::string& request, const std::string& boundary, upload_part& part);
// The name after the last '\\', then after the last '/'.
std::string upload_short_name(const std::string& name);
// The target file of an uploaded name holding data (size and logo checks);
// false when the upload is refused. An empty target is a logo name of no
// known kind: its writer fails to open it.
bool upload_target(const std::string& name, const uint8_t* data, size_t len, std::string& target);

// Sends one "." and counts it; final sends as many more as make 10240 in all.
void http_reply_padding(web_connection& rec, bool final);
