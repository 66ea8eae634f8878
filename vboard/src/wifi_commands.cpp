// The WiFi programs as the board runs them, when the board has "wlan0" (key
// "wlan0.mac"). Visible networks come from keys "wifi.ap0" .. "wifi.ap9":
// "BSSID|frequency|level|flags|SSID|passphrase" (no passphrase: an open network).
// "./wpa_supplicant ... -c FILE -B" joins the first block of FILE that matches a
// visible network (name quoted or hex; passphrase quoted, or the 64-digit PSK);
// "./wpa_cli -iwlan0 status|bss B|scan|scan_r" answers from it: SCANNING for the
// first "wifi.scanning_polls" status queries (default 0), then COMPLETED when a
// block matched. "./hostapd -B FILE" keeps the values of its file; "udhcpd"
// runs. "killall" ends each of them.
#include <openssl/evp.h>
#include <stdio.h>

#include <mutex>
#include <string>
#include <vector>

#include "board_internal.h"

namespace vboard {
namespace {

// The six bar-separated parts of a "wifi.apN" key, kept as text without parsing; an empty
// passphrase marks an open network.
struct visible_net {
    std::string bssid, freq, level, flags, ssid, passphrase;
};

// Shared by the supplicant, wpa_cli and hostapd handlers and by hostapd_values, always under
// mutex. net is a copy taken at join time, so later key changes do not alter what status reports.
struct wifi_state {
    std::mutex mutex;
    int joined = -1;  // index into the visible list at the time of joining
    visible_net net;
    int status_polls = 0;
    std::map<std::string, std::string> hostapd;
};

// Created with new and never deleted, so the state outlives static destruction at exit.
wifi_state& ws() {
    static wifi_state* w = new wifi_state;
    return *w;
}

// Splits at every bar and keeps empty fields: "a||b" gives three parts. A string without a bar,
// the empty one included, gives one part, which visible() skips.
std::vector<std::string> split_bar(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at = s.find('|'); at != std::string::npos; at = s.find('|', start)) {
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(s.substr(start));
    return out;
}

// Reads the keys again on each call. Keys with fewer than five fields are skipped, so a list index
// counts valid keys, not the key number: with ap0 empty and ap1 valid, ap1 is index 0.
std::vector<visible_net> visible() {
    std::vector<visible_net> out;
    for (int i = 0; i < 10; ++i) {
        std::vector<std::string> f = split_bar(setting("wifi.ap" + std::to_string(i)));
        if (f.size() < 5) continue;
        out.push_back({f[0], f[1], f[2], f[3], f[4], f.size() > 5 ? f[5] : ""});
    }
    return out;
}

// A path that does not map, or a file that does not open, gives "", the same as an empty file, so
// callers see no blocks or values.
std::string read_device_file(const std::string& path) {
    std::string host, out;
    if (!map_path(path, host, false)) return out;
    FILE* f = ::fopen(host.c_str(), "re");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Two lowercase digits per byte, high nibble first, so 32 bytes give the 64 characters that
// psk_matches compares.
std::string hex_of(const unsigned char* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += d[p[i] >> 4];
        out += d[p[i] & 15];
    }
    return out;
}

// A quoted value, or hex digits standing for the bytes.
std::string value_text(const std::string& v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    std::string out;
    // Takes digit pairs; an odd last digit is dropped. "616263" gives "abc".
    for (size_t i = 0; i + 1 < v.size(); i += 2) out += static_cast<char>(std::stoi(v.substr(i, 2), nullptr, 16));
    return out;
}

// A quoted psk is compared with the passphrase as text. Otherwise the WPA key is derived
// (PBKDF2-HMAC-SHA1, SSID as salt, 4096 rounds, 32 bytes), and its lowercase hex must equal the
// value as written, so uppercase hex does not match.
bool psk_matches(const std::string& psk_value, const visible_net& n) {
    if (psk_value.size() >= 2 && psk_value.front() == '"') return value_text(psk_value) == n.passphrase;
    unsigned char key[32];
    PKCS5_PBKDF2_HMAC_SHA1(n.passphrase.data(), static_cast<int>(n.passphrase.size()),
                           reinterpret_cast<const unsigned char*>(n.ssid.data()), static_cast<int>(n.ssid.size()),
                           4096, sizeof key, key);
    return psk_value == hex_of(key, sizeof key);
}

// Exits 255 without wlan0. The config path is the argument after the last "-c". Each run clears
// the join and the poll count, so a restart reports SCANNING again. The process is marked running
// even when nothing matches.
command_result sim_wpa_supplicant(const std::vector<std::string>& a, const std::string&) {
    netif w;
    if (!find_netif("wlan0", w)) return {255, ""};
    std::string conf;
    for (size_t i = 1; i + 1 < a.size(); ++i)
        if (a[i] == "-c") conf = a[i + 1];
    const std::string text = read_device_file(conf);
    const std::vector<visible_net> nets = visible();
    std::lock_guard<std::mutex> lk(ws().mutex);
    ws().joined = -1;
    ws().status_polls = 0;
    // Blocks in file order: the first one a visible network matches is joined.
    size_t at = 0;
    // A block must begin with exactly "network={\n" and end with "\n}\n". An unclosed block stops
    // the search. Keys are taken as written, indentation included, so only unindented "ssid=" or
    // "psk=" lines count.
    while (ws().joined < 0 && (at = text.find("network={\n", at)) != std::string::npos) {
        size_t end = text.find("\n}\n", at);
        if (end == std::string::npos) break;
        std::map<std::string, std::string> kv;
        // Skips the 10 characters of "network={\n". The bound end + 1 takes in the line ending at
        // end and stops before the "}" line.
        size_t line = at + 10;
        while (line < end + 1) {
            size_t nl = text.find('\n', line);
            std::string l = text.substr(line, nl - line);
            size_t eq = l.find('=');
            if (eq != std::string::npos) kv[l.substr(0, eq)] = l.substr(eq + 1);
            line = nl + 1;
        }
        const std::string ssid = value_text(kv["ssid"]);
        for (size_t i = 0; i < nets.size(); ++i) {
            if (nets[i].ssid != ssid) continue;
            const bool open = kv["key_mgmt"] == "NONE";
            // key_mgmt=NONE joins only a network with no passphrase. Any other block needs a
            // passphrase and a matching psk; a missing psk line reads as "" and never matches.
            if (open ? nets[i].passphrase.empty() : (!nets[i].passphrase.empty() && psk_matches(kv["psk"], nets[i]))) {
                ws().joined = static_cast<int>(i);
                ws().net = nets[i];
                break;
            }
        }
        at = end;
    }
    process_start("wpa_supplicant");
    return {0, ""};
}

// Answers 255 unless the interface is -iwlan0 and wpa_supplicant runs. Scan results read the keys
// afresh and skip the lock, so they reflect the keys now, not the joined copy.
command_result sim_wpa_cli(const std::vector<std::string>& a, const std::string&) {
    if (a.size() < 3 || a[1] != "-iwlan0" || !process_running("wpa_supplicant"))
        return {255, ""};  // its complaint goes to standard error
    netif w;
    find_netif("wlan0", w);
    char mac[18];
    snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", w.mac[0], w.mac[1], w.mac[2], w.mac[3], w.mac[4],
             w.mac[5]);
    const std::string& cmd = a[2];
    if (cmd == "scan") return {0, "OK\n"};
    if (cmd == "scan_r" || cmd == "scan_results") {
        std::string out = "bssid / frequency / signal level / flags / ssid\n";
        for (const visible_net& n : visible())
            out += n.bssid + "\t" + n.freq + "\t" + n.level + "\t" + n.flags + "\t" + n.ssid + "\n";
        return {0, out};
    }
    const long scanning = setting_int("wifi.scanning_polls", 0);
    std::lock_guard<std::mutex> lk(ws().mutex);
    const visible_net& n = ws().net;
    if (cmd == "status") {
        // Post-increment: with wifi.scanning_polls 2, queries 0 and 1 give SCANNING and the third
        // gives COMPLETED if a block matched. Unjoined queries still count.
        if (ws().status_polls++ < scanning || ws().joined < 0)
            return {0, "wpa_state=SCANNING\naddress=" + std::string(mac) + "\n"};
        std::string out = "bssid=" + n.bssid + "\nfreq=" + n.freq + "\nssid=" + n.ssid +
                          "\nid=0\nmode=station\nkey_mgmt=" + (n.passphrase.empty() ? "NONE" : "WPA2-PSK") +
                          "\nwpa_state=COMPLETED\n";
        if (!w.ip.empty()) out += "ip_address=" + w.ip + "\n";
        return {0, out + "address=" + mac + "\n"};
    }
    // An unknown BSSID gives empty output with status 0. bss without an argument falls to UNKNOWN
    // COMMAND.
    if (cmd == "bss" && a.size() > 3) {
        for (const visible_net& v : visible())
            if (v.bssid == a[3])
                return {0, "id=0\nbssid=" + v.bssid + "\nfreq=" + v.freq + "\nbeacon_int=100\nlevel=" + v.level +
                               "\nflags=" + v.flags + "\nssid=" + v.ssid + "\n"};
        return {0, ""};
    }
    return {0, "UNKNOWN COMMAND\n"};
}

// The file is the last argument. Lines starting with '#' or lacking '=' are skipped, and a
// repeated key keeps its last value. The new map replaces the old one whole.
command_result sim_hostapd(const std::vector<std::string>& a, const std::string&) {
    if (a.size() < 2) return {1, ""};
    std::string file = a.back();
    if (file[0] != '/') file = "/tmp/" + file;  // the programs run from /tmp
    const std::string text = read_device_file(file);
    std::map<std::string, std::string> kv;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string l = text.substr(start, nl - start);
        size_t eq = l.find('=');
        if (eq != std::string::npos && l[0] != '#') kv[l.substr(0, eq)] = l.substr(eq + 1);
        start = nl + 1;
    }
    {
        std::lock_guard<std::mutex> lk(ws().mutex);
        ws().hostapd = kv;
    }
    process_start("hostapd");
    return {0, ""};
}

}  // namespace

// Returns a copy made under the lock.
std::map<std::string, std::string> hostapd_values() {
    std::lock_guard<std::mutex> lk(ws().mutex);
    return ws().hostapd;
}

void add_wifi_commands(std::map<std::string, command_handler>& h) {
    h["wpa_supplicant"] = sim_wpa_supplicant;
    h["wpa_cli"] = sim_wpa_cli;
    h["hostapd"] = sim_hostapd;
    // Marks the process as running and reads no arguments.
    h["udhcpd"] = [](const std::vector<std::string>&, const std::string&) {
        process_start("udhcpd");
        return command_result{0, ""};
    };
}

}  // namespace vboard
