/*
 * Starts WiFi from the settings and, in station mode, runs one detached thread that scans and then
 * checks which network the station joined. It applies that network's client profile when the name
 * changes or a reapply was asked. The thread's state lives in a never-destroyed struct: last_essid
 * and the test sleeper sit under its mutex, and the cycle counter and reapply flag are atomics.
 * cycle picks the scan interval: three passes 5 s apart after a start or reset, then 120 s.
 */
#include "network/route_check.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "board/board_registers.h"
#include "network/net_setup.h"
#include "network/net_shell.h"
#include "network/net_lock.h"
#include "config/settings.h"
#include "system/thread_registry.h"
#include "network/wifi.h"

namespace {

struct route_check_state {
    std::mutex mutex;  // last_essid, sleeper
    std::string last_essid;
    std::function<void(int)> sleeper;
    // Written by the web server and start-up, read by the thread.
    std::atomic<uint32_t> cycle{0};
    std::atomic<int> reapply{1};
    std::atomic<bool> started{false};
};

route_check_state& state() {
    static route_check_state* s = new route_check_state;  // the thread never ends
    return *s;
}

// The sleeper is copied under the lock and called outside it, so a long sleep never holds the
// mutex that set_sleeper and the station check need.
void nap(int ms) {
    std::function<void(int)> sleeper;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        sleeper = state().sleeper;
    }
    if (sleeper) sleeper(ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct wifi_mode {
    bool on = false, ap = false;
};

wifi_mode wifi_now() {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    return {g_settings.wifi_enable && g_settings.wifi_dev_exist, g_settings.wifi_ap_mode != 0};
}

void forget_network() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().last_essid.clear();
}

void wifi_station_check() {
    std::string essid;
    if (!wifi_connected(essid)) return;
    board_hook_net_state(1);
    if (essid.empty()) return;
    route_check_state& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A reapply request forces the profile even for the same network; otherwise an unchanged
        // name is skipped.
        if (essid == s.last_essid && !s.reapply) return;
    }
    // Applied without the state mutex held, since applying runs shell commands under the settings
    // and network locks.
    wifi_apply_profile(essid);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.last_essid = essid;
    s.reapply = 0;
}

void route_check_run() {
    set_thread_name("route_check");
    route_check_state& s = state();
    for (;;) {
        nap(1000);
        // In access point mode no scan runs; clearing the name makes the profile apply again once
        // the station returns.
        if (wifi_now().ap) {
            forget_network();
            s.cycle = 0;
            continue;
        }
        wifi_scan();
        nap(8000);
        wifi_scan_parse();
        wifi_station_check();
        // Example after a reset: passes 1 to 3 wait 5 s, and pass 4 and later wait 24 naps of 5 s,
        // 120 s in all.
        if (++s.cycle > 3) {
            for (int i = 0; i < 24; ++i) nap(5000);
        } else {
            nap(5000);
        }
    }
}

}  // namespace

void route_check_start() {
    wifi_mode m = wifi_now();
    if (!m.on) return;
    if (m.ap) {
        hostapd_start();
        forget_network();
        return;
    }
    state().reapply = 1;
    wifi_client_connect();
    // exchange makes only the first station start create the thread; later starts only reconnect
    // and request a reapply.
    if (state().started.exchange(true)) return;
    std::thread(route_check_run).detach();
}

void route_check_reset_cycle() { state().cycle = 0; }

uint32_t route_check_cycle() { return state().cycle.load(); }

void route_check_set_cycle(uint32_t cycle) { state().cycle = cycle; }

void route_check_set_sleeper(std::function<void(int)> sleeper) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sleeper = std::move(sleeper);
}

void wifi_apply_profile(const std::string& essid) {
    std::string ifname, ip, netmask;
    bool dhcp = false;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        if (!g_settings.wifi_enable || !g_settings.wifi_dev_exist) return;
        int found = -1;
        // The first match among the three profiles wins; an essid in none of them leaves the
        // interface as it is.
        for (int i = 0; i < 3 && found < 0; ++i)
            if (g_settings.wifi_profiles[i].essid == essid) found = i;
        if (found < 0) return;
        g_settings.wifi_profile_index = static_cast<uint32_t>(found);
        const wifi_profile& p = g_settings.wifi_profiles[found];
        ifname = g_settings.wifi_ifname.empty() ? "wlan0" : g_settings.wifi_ifname;
        ip = p.ip;
        netmask = p.netmask;
        dhcp = p.dhcp_enable != 0;
    }
    // The settings were copied and their lock released before the network lock is taken.
    std::lock_guard<std::recursive_mutex> lock(net_mutex());
    // The profile's address is set in both modes; with DHCP the client is then restarted so it
    // leases anew on the interface.
    iface_set_addr(ifname, ip, netmask);
    if (dhcp) {
        stop_dhcp_client(ifname);
        start_dhcp_client(ifname);
    } else {
        net_force_reapply();
    }
}
