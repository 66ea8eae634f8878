// Parsing of one HTTP request as a connection has collected it. Stateless: the
// caller keeps the results between calls and bounds its own buffers.
#ifndef NET_HTTP_REQUEST_H
#define NET_HTTP_REQUEST_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// URL-decoded (name, value) pairs in request order; repeated names kept.
using http_param_list = std::vector<std::pair<std::string, std::string>>;

// True once the request (with its body, when it announces one) is in text.
// header_length and content_length are 0 before the first call for a request;
// a Content-Length beyond 32 bits reads as 4294967295, so a caller's limit
// refuses it. Sizes are compared in 64 bits.
bool http_request_complete(const std::string& text, uint32_t& header_length, uint32_t& content_length,
                           std::string& content_type, std::string& boundary, std::string& session_id);

// Method, path, the request line's URI and the parameters (query pairs for GET,
// form pairs or one "xml" pair for POST), appended to params.
bool http_parse_request(const std::string& text, std::string& method, std::string& path,
                        http_param_list& params, std::string& uri);
bool http_parse_request(const std::string& text, std::string& method, std::string& path,
                        http_param_list& params);

// Value of the first header line "name:" after the request line, at most one
// space after the colon skipped. Only the header block is looked at.
bool http_get_header(const std::string& text, const std::string& name, std::string& value);
bool http_content_length(const std::string& text, uint32_t& length);
bool http_content_type(const std::string& text, std::string& type, std::string& boundary);
// text := what follows the first empty line, up to a zero byte.
bool http_body_after_header(std::string& text);

bool http_get_param(const http_param_list& params, const std::string& name, std::string& value);
// Saturate at the 32-bit limits, as the device's strtol/strtoul do.
bool http_get_param_int(const http_param_list& params, const std::string& name, int32_t& value);
bool http_get_param_uint(const http_param_list& params, const std::string& name, uint32_t& value);

// The URI with the value of every "pass" pair, and of the passwords and
// passphrases of the setting pages, replaced by "***", for logs.
std::string http_mask_secrets(const std::string& uri);

#endif
