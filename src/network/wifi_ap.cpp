// The access point: its file from the installed template, then the daemons.
#include <stdio.h>

#include <mutex>

#include "network/wifi.h"
#include "network/net_lock.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "platform/platform.h"

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool has_control(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

bool hostapd_write_config() {
    std::string essid, psk, hw_mode;
    int channel;
    {
        std::lock_guard<std::recursive_mutex> lk(settings_lock());
        essid = g_settings.wifi_hostap_essid;
        psk = g_settings.wifi_hostap_psk;
        hw_mode = g_settings.wifi_hostap_hw_mode;
        channel = static_cast<int>(g_settings.wifi_hostap_channel);
    }
    // A line break would add lines of its own to the file; hostapd takes no
    // passphrase over 63 characters.
    if (has_control(essid) || has_control(psk) || has_control(hw_mode) || psk.size() > 63) {
        printf("hostapd: access point values refused\n");
        return false;
    }
    // The installed template keeps its placeholders, so every start takes the
    // current values; a device without it fills the file in place.
    std::string text = file_to_string("/tmp/hostapd.conf.in");
    if (text.empty()) text = file_to_string("/tmp/hostapd.conf");
    replace_all(text, "%%ssid%%", essid);
    replace_all(text, "%%password%%", psk);
    replace_all(text, "%%channel%%", std::to_string(channel));
    replace_all(text, "%%hw_mode%%", hw_mode);
    if (FILE* f = plat_fopen("/tmp/hostapd.conf", "w")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return true;
}

void hostapd_start() {
    std::lock_guard<std::recursive_mutex> net(net_mutex());
    if (!hostapd_write_config()) return;
    plat_system("./hostapd -B hostapd.conf");
    plat_system("ifconfig wlan0 192.168.8.8");
    plat_system("udhcpd -fS /tmp/udhcpd.conf &");
}
