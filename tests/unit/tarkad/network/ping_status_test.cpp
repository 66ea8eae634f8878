// The reachability probe on the board's ping: which level answers first, and one
// probe at a time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "network/net_setup.h"
#include "network/ping_status.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// The board's ping, with a gate a test can close to hold a probe mid-way.
struct ping_gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    int entered = 0;
};
ping_gate& gate() {
    static ping_gate* g = new ping_gate;
    return *g;
}

void install_gated_ping() {
    vboard::register_command("ping", [](const std::vector<std::string>& a, const std::string&) {
        ping_gate& g = gate();
        std::unique_lock<std::mutex> lk(g.m);
        ++g.entered;
        g.cv.notify_all();
        g.cv.wait(lk, [&] { return g.open; });
        return vboard::command_result{static_cast<int>(vboard::setting_int("ping." + a.at(1), 1)), ""};
    });
}

std::vector<std::string> ping_targets() {
    std::vector<std::string> out;
    for (const std::string& c : vboard::commands())
        if (c.rfind("ping ", 0) == 0) out.push_back(c.substr(5, c.find(' ', 5) - 5));
    return out;
}

TEST(Pinger, FirstLevelThatAnswersAndOneProbeAtATime) {
    fresh_board("ping_status");
    install_gated_ping();
    ping_status& p = ping_status::instance();
    EXPECT_EQ(ping_status_value(), -1);  // before any probe

    struct row {
        const char* answers;  // the target that answers, or ""
        bool gateway;         // a default route is installed first
        int result;
        size_t pings;  // targets tried
    } rows[] = {
        {"", false, 4, 10},                  // no gateway known: not pinged
        {"www.cloudflare.com", false, 1, 2},
        {"9.9.9.9", false, 2, 9},
        {"", true, 4, 11},
        {"GATEWAY", true, 3, 11},
    };
    for (const row& r : rows) {
        vboard::clear_settings();
        if (r.gateway && net_default_gateway().empty()) eth0_apply();
        std::string target = r.answers;
        if (target == "GATEWAY") target = net_default_gateway();
        if (!target.empty()) vboard::set_setting("ping." + target, "0");
        vboard::clear_commands();
        const uint32_t before = p.launches();
        ping_status::start();
        EXPECT_EQ(p.launches(), before + 1);
        ASSERT_TRUE(p.wait_idle(60000));
        EXPECT_EQ(ping_status_value(), r.result) << r.answers;
        std::vector<std::string> tried = ping_targets();
        EXPECT_EQ(tried.size(), r.pings) << r.answers;
        if (!tried.empty() && !target.empty()) {
            EXPECT_EQ(tried.back(), target);
        }
        for (const std::string& c : vboard::commands()) {
            if (c.rfind("ping ", 0) == 0) {
                EXPECT_EQ(c.substr(c.find(' ', 5)), " -4 -c 2 -W 2");
            }
        }
    }

    // A probe held in its first ping: a second start waits a second and leaves it.
    vboard::clear_settings();
    vboard::set_setting("ping.www.google.com", "0");
    {
        std::lock_guard<std::mutex> lk(gate().m);
        gate().open = false;
        gate().entered = 0;
    }
    const uint32_t before = p.launches();
    ping_status::start();
    {
        std::unique_lock<std::mutex> lk(gate().m);
        gate().cv.wait(lk, [] { return gate().entered == 1; });
    }
    ping_status::start();
    EXPECT_EQ(p.launches(), before + 1);
    {
        std::lock_guard<std::mutex> lk(gate().m);
        EXPECT_EQ(gate().entered, 1);
        gate().open = true;
        gate().cv.notify_all();
    }
    ASSERT_TRUE(p.wait_idle(60000));
    EXPECT_EQ(ping_status_value(), 1);
    // Once it ended, the next start runs a new probe.
    ping_status::start();
    EXPECT_EQ(p.launches(), before + 2);
    ASSERT_TRUE(p.wait_idle(60000));
}

}  // namespace
