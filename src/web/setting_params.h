// What the setting pages share: reading a parameter of one kind and storing it
// into a setting when it passes its check. Every helper returns true when the
// parameter was present; an absent one leaves the setting alone. Text settings
// are written under settings_lock(), since other threads copy them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/http_request.h"

namespace setting_params {

inline uint32_t flag(uint32_t v) { return v != 0 ? 1 : 0; }

// A group, stream or item selector: int clamped to 0..3, 0 when absent.
int32_t selector(const http_param_list& params, const char* name);

// Text parameter that may be stored at all: one line, no CR or LF.
bool text(const http_param_list& params, const char* name, std::string& value);

// The setting becomes the value when accept(value) holds.
bool uint_if(const http_param_list& params, const char* name, uint32_t& setting,
             const std::function<bool(uint32_t)>& accept);
bool int_if(const http_param_list& params, const char* name, int32_t& setting,
            const std::function<bool(int32_t)>& accept);
bool uint_in(const http_param_list& params, const char* name, uint32_t& setting, uint32_t lo, uint32_t hi);
bool int_in(const http_param_list& params, const char* name, int32_t& setting, int32_t lo, int32_t hi);
// A signed parameter into an unsigned setting that holds it as is.
bool int_in(const http_param_list& params, const char* name, uint32_t& setting, int32_t lo, int32_t hi);
bool uint_any(const http_param_list& params, const char* name, uint32_t& setting);
bool uint_flag(const http_param_list& params, const char* name, uint32_t& setting);

// Writes a text setting under the settings lock.
void store_text(std::string& setting, const std::string& value);
// Text parameter stored when accept(value) holds; accept may rewrite the value.
bool text_if(const http_param_list& params, const char* name, std::string& setting,
             const std::function<bool(std::string&)>& accept);
// Dotted IPv4 stored in its canonical form.
bool ipv4(const http_param_list& params, const char* name, std::string& setting);
// Copies a text setting under the settings lock.
std::string copy_text(const std::string& setting);

} // namespace setting_params
