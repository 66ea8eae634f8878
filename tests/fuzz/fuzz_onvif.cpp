// Fuzz target: one SOAP body through the three ONVIF dispatchers, with their
// token, tag and UsernameToken readers. Besides memory safety: every reply
// starts with the declaration, a 401 adds nothing to it, and the clock or a
// reboot is touched only by a request that carries a token.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "onvif/onvif.h"
#include "onvif/onvif_auth.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {
const char k_declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        vboard::set_root("/tmp/fuzz-onvif-board-" + std::to_string(getpid()));
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        config_set_defaults();
        g_settings.html_password = "trelk";
        return freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)ready;
    std::string request(reinterpret_cast<const char*>(data), size);
    onvif_token_cache_clear();
    vboard::clear_commands();
    int32_t (*const dispatchers[])(std::string&, const std::string&, bool) = {
        onvif_device_dispatch, onvif_media_dispatch, onvif_other_dispatch};
    for (auto dispatch : dispatchers) {
        std::string reply = k_declaration;
        int32_t status = dispatch(reply, request, false);
        if (reply.compare(0, sizeof k_declaration - 1, k_declaration) != 0)
            __builtin_trap();
        if (status == 401 && reply != k_declaration)
            __builtin_trap();
        if (status != 200 && status != 400 && status != 401)
            __builtin_trap();
    }
    // Without HTTP credentials only a token can let a command through.
    if (!vboard::commands().empty() && request.find("UsernameToken") == std::string::npos)
        __builtin_trap();
    return 0;
}
