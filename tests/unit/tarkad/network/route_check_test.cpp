// The route-check thread with its sleeps handed to the test: scan cycles at the
// short interval three times, then the long one; the connected network's
// profile applied once, again only after a restart of WiFi.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "network/route_check.h"
#include "config/settings.h"
#include "support/call_record.h"
#include "network/wifi.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// Lets the thread take a given number of sleeps, then holds it.
struct gate {
    std::mutex m;
    std::condition_variable cv;
    int allowed = 0;
    std::vector<int> taken;
};

gate& g()
{
    static gate* x = new gate;  // the thread outlives the test's statics
    return *x;
}

void sleeper(int ms)
{
    std::unique_lock<std::mutex> l(g().m);
    g().cv.wait(l, [] { return int(g().taken.size()) < g().allowed; });
    g().taken.push_back(ms);
    g().cv.notify_all();
}

// Allows n more sleeps and waits until the thread has taken them and blocks on the next.
std::vector<int> run_sleeps(int n)
{
    std::unique_lock<std::mutex> l(g().m);
    size_t from = g().taken.size();
    g().allowed += n;
    g().cv.notify_all();
    bool done = g().cv.wait_for(l, std::chrono::seconds(15), [] { return int(g().taken.size()) == g().allowed; });
    EXPECT_TRUE(done);
    return std::vector<int>(g().taken.begin() + long(from), g().taken.end());
}

// The supplicant's status as the test sets it: connected to `essid`.
std::mutex g_ssid_mutex;
std::string g_ssid;
void supplicant_connected_to(const std::string& essid)
{
    {
        std::lock_guard<std::mutex> l(g_ssid_mutex);
        g_ssid = essid;
    }
    vboard::register_command("wpa_cli", [](const std::vector<std::string>& a, const std::string&) {
        if (a.size() < 3 || a[2] != "status")
            return vboard::command_result{0, "OK\n"};
        std::lock_guard<std::mutex> l(g_ssid_mutex);
        return vboard::command_result{0, "bssid=aa:bb:cc:dd:ee:01\nssid=" + g_ssid + "\nwpa_state=COMPLETED\n"};
    });
}

size_t count_commands(const std::string& head)
{
    auto all = vboard::commands();
    return size_t(std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; }));
}

TEST(RouteCheck, CyclesApplyTheConnectedNetworksProfile)
{
    fresh_board("route_check");
    standin_record_enable(true);
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.wifi_enable = 1;
        g_settings.wifi_dev_exist = 1;
        g_settings.wifi_ap_mode = 0;
        g_settings.wifi_ifname = "wlan0";
        g_settings.wifi_profiles[0].essid = "home";
        g_settings.wifi_profiles[1] = {"lab", "", "10.4.0.20", "255.255.0.0", "10.4.0.1", 0};
        g_settings.wifi_profiles[2] = {"lab", "", "10.5.0.20", "255.255.0.0", "10.5.0.1", 1};
    }
    supplicant_connected_to("lab");
    route_check_set_sleeper(sleeper);
    route_check_start();
    EXPECT_EQ(count_commands("./wpa_supplicant -Dwext -iwlan0"), 1u);

    // Scan, wait for results, check, short pause: the lower of two equal names wins.
    EXPECT_EQ(run_sleeps(3), (std::vector<int>{1000, 8000, 5000}));
    EXPECT_EQ(route_check_cycle(), 1u);
    EXPECT_EQ(count_commands("ifconfig wlan0 10.4.0.20 netmask 255.255.0.0"), 1u);
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        EXPECT_EQ(g_settings.wifi_profile_index, 1u);
    }
    // Same network: not applied again, until WiFi restarts.
    EXPECT_EQ(run_sleeps(6), (std::vector<int>{1000, 8000, 5000, 1000, 8000, 5000}));
    EXPECT_EQ(count_commands("ifconfig wlan0 10."), 1u);
    route_check_start();  // the thread is not started twice
    std::vector<int> fourth = run_sleeps(2 + 24);
    EXPECT_EQ(std::count(fourth.begin(), fourth.end(), 5000), 24) << "long pause after the third cycle";
    EXPECT_EQ(route_check_cycle(), 4u);
    EXPECT_EQ(count_commands("ifconfig wlan0 10.4.0.20"), 2u);

    route_check_reset_cycle();
    EXPECT_EQ(run_sleeps(3), (std::vector<int>{1000, 8000, 5000}));
    EXPECT_EQ(route_check_cycle(), 1u);

    // A network no profile names changes nothing.
    supplicant_connected_to("elsewhere");
    run_sleeps(3);
    EXPECT_EQ(count_commands("ifconfig wlan0 10."), 2u);
    standin_record_enable(false);
}

} // namespace
