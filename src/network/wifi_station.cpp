// The station: supplicant configuration, start and the state it reports.
#include <stdio.h>

#include <mutex>

#include "network/wifi.h"
#include "network/net_lock.h"
#include "net/pbkdf2.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "platform/platform.h"

namespace {

// A snapshot of the WiFi settings, so supplicant commands run without the settings lock held.
struct wifi_copy {
    bool on = false;
    std::string ifname;
    std::string essid[3], psk[3];
};

wifi_copy copy_settings() {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    wifi_copy c;
    c.on = g_settings.wifi_enable && g_settings.wifi_dev_exist;
    c.ifname = g_settings.wifi_ifname.empty() ? "wlan0" : g_settings.wifi_ifname;
    for (int i = 0; i < 3; ++i) {
        c.essid[i] = g_settings.wifi_profiles[i].essid;
        c.psk[i] = g_settings.wifi_profiles[i].psk;
    }
    return c;
}

// A value the file can carry between double quotes: printable, no '"' or '\\'
// (which would end the value or the block early).
bool quotable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
    return true;
}

// A raw key: exactly 64 hex digits.
bool hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// Example: names "home", "" and "" with a 10-character printable passphrase give a WPA block with
// a quoted psk for home, then one open block.
std::string wpa_supplicant_text(const std::string essid[3], const std::string psk[3]) {
    std::string text = "ctrl_interface=/var/run/wpa_supplicant\n";
    bool open_default = false;
    // Blocks follow profile order; the empty name slots together add a single shared open block,
    // written once.
    for (int i = 0; i < 3; ++i) {
        if (essid[i].empty()) {
            if (!open_default)
                text += "network={\nssid=\"88888888\"\nkey_mgmt=NONE\n}\n";
            open_default = true;
            continue;
        }
        const std::string ssid_line =
            quotable(essid[i]) ? "ssid=\"" + essid[i] + "\"\n" : "ssid=" + hex_text(essid[i]) + "\n";
        // A passphrase shorter than 8 characters makes the profile an open network with no key.
        if (psk[i].size() < 8) {
            text += "network={\n" + ssid_line + "key_mgmt=NONE\n}\n";
            continue;
        }
        std::string psk_line;
        // More than 63 characters is accepted only as a 64-digit raw key, written without quotes.
        if (psk[i].size() > 63) {
            // Only a raw 64-digit key is longer than a passphrase may be.
            if (!hex64(psk[i])) {
                printf("wifi profile %d: passphrase over 63 characters, left out\n", i);
                continue;
            }
            psk_line = "psk=" + psk[i] + "\n";
        } else if (quotable(psk[i])) {
            psk_line = "psk=\"" + psk[i] + "\"\n";
        } else {
            // A passphrase the file cannot quote is replaced by the key derived from it, as WPA
            // defines it: PBKDF2-HMAC-SHA1 with the name as salt, 4096 rounds, 32 bytes.
            psk_line = "psk=" + hex_text(pbkdf2_hmac_sha1(psk[i], essid[i], 4096, 32)) + "\n";
        }
        text += "network={\n" + ssid_line +
                "key_mgmt=WPA-PSK\nproto=WPA RSN\npairwise=CCMP TKIP\ngroup=CCMP TKIP WEP104 WEP40\n" + psk_line +
                "}\n";
    }
    return text;
}

void wifi_client_connect() {
    const wifi_copy c = copy_settings();
    if (!c.on) return;
    // The settings are copied before the network lock is taken; the lock then covers bringing the
    // interface up, writing the file and starting the supplicant.
    std::lock_guard<std::recursive_mutex> net(net_mutex());
    plat_system(("ifconfig " + c.ifname + " up").c_str());
    const std::string text = wpa_supplicant_text(c.essid, c.psk);
    // The file is written before the supplicant starts, since the supplicant reads it through -c.
    if (FILE* f = plat_fopen("/tmp/wpa_supplicant.conf", "w")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    plat_system(("./wpa_supplicant -Dwext -i" + c.ifname + " -c /tmp/wpa_supplicant.conf -d -B").c_str());
}

bool wifi_connected(std::string& ssid) {
    const wifi_copy c = copy_settings();
    if (!c.on) return false;
    std::string out, state;
    popen_capture("./wpa_cli -i" + c.ifname + " status", out);
    value_after(out, "wpa_state=", state);
    // The leading newline keeps this from matching the bssid line.
    value_after(out, "\nssid=", ssid);
    printf("wifi state=%s\n", state.c_str());
    return state == "COMPLETED";
}

void wifi_status(std::string& state, std::string& ssid, std::string& ip, std::string& freq, std::string& level) {
    const wifi_copy c = copy_settings();
    if (!c.on) return;
    std::string out, bssid;
    popen_capture("./wpa_cli -i" + c.ifname + " status", out);
    value_after(out, "wpa_state=", state);
    value_after(out, "\nssid=", ssid);
    value_after(out, "\nip_address=", ip);
    value_after(out, "bssid=", bssid);
    // Example: six two-digit groups joined by colons make 17 characters; any other length ends the
    // lookup with freq and level unset.
    if (bssid.size() != 17) return;
    // The BSSID goes on a command line: only its own characters.
    for (char ch : bssid)
        if (!isxdigit(static_cast<unsigned char>(ch)) && ch != ':') return;
    // out is reused for the bss answer, from which the frequency and signal level are read.
    popen_capture("./wpa_cli -i" + c.ifname + " bss " + bssid, out);
    value_after(out, "\nfreq=", freq);
    value_after(out, "\nlevel=", level);
}
