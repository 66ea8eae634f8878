// Fuzz target: the configuration reader on arbitrary file bytes. Besides memory
// safety it checks that whatever the reader stores, the writer emits exactly one
// line per key (no value can inject a line) and reads back to the same text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "config/config.h"
#include "config/settings.h"

namespace {

const device_settings& defaults() {
    static const device_settings d = [] {
        config_set_defaults();
        device_settings r = g_settings;
        r.g4_dev_exist = 1;  // write every block
        r.wifi_dev_exist = 1;
        return r;
    }();
    return d;
}

size_t lines_of(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static device_settings d;
    static device_settings again;
    d = defaults();
    config_parse_bytes(reinterpret_cast<const char*>(data), size, d);
    const std::string text = config_text(d, true);
    if (lines_of(text) != 1486 || text.back() != '\n') abort();

    again = d;
    config_parse_bytes(text.data(), text.size(), again);
    if (config_text(again, true) != text) abort();
    return 0;
}
