// Fuzz target: one datagram for the LAN discovery record handler's
// address setting. Besides memory safety: an address is only ever stored when
// it is one the device may take, and only with a reboot behind it.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "onvif/broadcast.h"
#include "config/net_text.h"
#include "config/settings.h"
#include "vboard/board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        vboard::set_root("/tmp/fuzz-lan-board-" + std::to_string(getpid()));
        return freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)ready;
    if (size != sizeof(lan_discovery_record))
        return 0;
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.ip = "192.168.1.168";
        g_settings.netmask = "255.255.255.0";
        g_settings.gateway = "192.168.1.1";
        g_settings.mac = "02:1A:2B:3C:4D:5E";
        g_settings.device_number = 0;
    }
    // Most inputs would fail the identity check: let the first byte choose
    // to carry this device's identity, so the checks of the new triple are reached.
    uint8_t record[sizeof(lan_discovery_record)];
    memcpy(record, data, size);
    if (data[0] & 1) {
        const uint8_t identity[] = {102, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA8, 0x01, 0xA8, 0xC0, 0, 0xFF, 0xFF, 0xFF};
        memcpy(record, identity, sizeof identity);
        const uint8_t mac[] = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        memcpy(record + 44, mac, sizeof mac);
    }
    vboard::clear_commands();
    broadcast::set_address(record);
    std::string ip, mask, gw;
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        ip = g_settings.ip;
        mask = g_settings.netmask;
        gw = g_settings.gateway;
    }
    if (ip != "192.168.1.168" || mask != "255.255.255.0" || gw != "192.168.1.1") {
        uint32_t a = 0, m = 0, g = 0;
        if (!ipv4_parse(ip, a) || !ipv4_parse(mask, m) || !ipv4_parse(gw, g) || !lan_address_ok(a, m, g))
            __builtin_trap();
        bool rebooted = false;
        for (const std::string& c : vboard::commands())
            rebooted = rebooted || c.rfind("reboot", 0) == 0;
        if (!rebooted)
            __builtin_trap();
    }
    return 0;
}
