// Fuzz target: the byte-stream input report on arbitrary bytes. Besides memory
// safety it checks that whatever is applied to group 0 keeps the height capped.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "capture/input_monitor.h"
#include "config/config.h"
#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        config_set_defaults();
        return freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    for (size_t i = 0; i < size; ++i) input_status_byte(data[i]);
    input_status_byte('#');  // leave nothing held for the next input
    if (g_settings.groups[0].vi_cap_height > 2160) abort();
    return 0;
}
