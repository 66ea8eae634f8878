// Fuzz target: the modem's line assembly and report parsers on arbitrary bytes.
// Besides memory safety: a mode, once reported, never holds a line break or a
// comma (it is one field of one line).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "network/g4_modem.h"
#include "config/config.h"
#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        config_set_defaults();
        g_settings.g4_enable = 0;  // a reported link 0 must not dial
        g_settings.g4_ifname = "";  // nor start a DHCP client
        return freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    for (size_t i = 0; i < size; ++i) g4_modem::on_byte(data[i]);
    g4_modem::on_byte('\n');  // leave nothing held for the next input
    std::string mode;
    uint32_t signal, link, online, cme;
    g4_modem::get_status(mode, signal, link, online, cme);
    if (mode.find_first_of("\r\n,") != std::string::npos) abort();
    return 0;
}
