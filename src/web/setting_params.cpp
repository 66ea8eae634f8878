/*
 * Helpers that read one HTTP parameter through the http_get_param family and, when it is present,
 * check it before writing it into a setting the caller passes in. The numeric helpers return false
 * only when the getter reports no value. A present value that fails its check still returns true
 * and leaves the setting as it was. Text passes config_text_ok before any accept callback.
 * store_text, copy_text and text_if hold the recursive settings_lock() around the string write or
 * read, so another thread copying the same setting under that lock never sees a half-written
 * string.
 */
#include "web/setting_params.h"

#include <mutex>

#include "config/config.h"
#include "config/net_text.h"
#include "config/settings.h"

namespace setting_params {

int32_t selector(const http_param_list& params, const char* name)
{
    int32_t v = 0;
    if (!http_get_param_int(params, name, v))
        return 0;
    // Clamps instead of refusing, so the result is always 0..3: -5 gives 0, 7 gives 3, and a value
    // the getter cannot supply gives 0.
    return v < 0 ? 0 : v > 3 ? 3 : v;
}

bool text(const http_param_list& params, const char* name, std::string& value)
{
    return http_get_param(params, name, value) && config_text_ok(value);
}

bool uint_if(const http_param_list& params, const char* name, uint32_t& setting,
             const std::function<bool(uint32_t)>& accept)
{
    uint32_t v = 0;
    if (!http_get_param_uint(params, name, v))
        return false;
    // A refused value is dropped silently, and the caller still gets true because the parameter
    // was present.
    if (accept(v))
        setting = v;
    return true;
}

bool int_if(const http_param_list& params, const char* name, int32_t& setting,
            const std::function<bool(int32_t)>& accept)
{
    int32_t v = 0;
    if (!http_get_param_int(params, name, v))
        return false;
    if (accept(v))
        setting = v;
    return true;
}

bool uint_in(const http_param_list& params, const char* name, uint32_t& setting, uint32_t lo, uint32_t hi)
{
    return uint_if(params, name, setting, [lo, hi](uint32_t v) { return v >= lo && v <= hi; });
}

bool int_in(const http_param_list& params, const char* name, int32_t& setting, int32_t lo, int32_t hi)
{
    return int_if(params, name, setting, [lo, hi](int32_t v) { return v >= lo && v <= hi; });
}

bool int_in(const http_param_list& params, const char* name, uint32_t& setting, int32_t lo, int32_t hi)
{
    int32_t v = 0;
    if (!http_get_param_int(params, name, v))
        return false;
    // The range test runs on the signed value, and the cast then stores it bit for bit: -1 lands
    // in the unsigned setting as 4294967295.
    if (v >= lo && v <= hi)
        setting = uint32_t(v);
    return true;
}

bool uint_any(const http_param_list& params, const char* name, uint32_t& setting)
{
    return http_get_param_uint(params, name, setting);
}

bool uint_flag(const http_param_list& params, const char* name, uint32_t& setting)
{
    uint32_t v = 0;
    if (!http_get_param_uint(params, name, v))
        return false;
    // Any nonzero value, such as 5, is stored as 1.
    setting = flag(v);
    return true;
}

void store_text(std::string& setting, const std::string& value)
{
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    setting = value;
}

std::string copy_text(const std::string& setting)
{
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    return setting;
}

bool text_if(const http_param_list& params, const char* name, std::string& setting,
             const std::function<bool(std::string&)>& accept)
{
    std::string v;
    if (!http_get_param(params, name, v))
        return false;
    // accept only sees text that already passed config_text_ok, and it may rewrite the value in
    // place before it is stored.
    if (config_text_ok(v) && accept(v))
        store_text(setting, v);
    return true;
}

bool ipv4(const http_param_list& params, const char* name, std::string& setting)
{
    // ipv4_canonical writes its result back into v, so the stored text is the canonical form, not
    // the text that was received.
    return text_if(params, name, setting, [](std::string& v) { return ipv4_canonical(v, v); });
}

} // namespace setting_params
