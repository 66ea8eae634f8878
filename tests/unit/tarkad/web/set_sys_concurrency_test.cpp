// "/set_sys" replaces the wired gateway while the five-second re-apply runs on
// another thread: every route installed names one of the gateways sent, never
// a torn text, and the last one sent is the one in force afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "web/http_service.h"
#include "network/net_setup.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

TEST(SetSysConcurrency, GatewayChangesWhileTheNetworkIsReapplied)
{
    fresh_board("set_sys_concurrency");
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.dhcp_enable = 0;
        g_settings.ip = "192.168.1.168";
        g_settings.netmask = "255.255.255.0";
    }
    const std::string gateways[] = {"192.168.1.1", "192.168.1.254"};
    std::atomic<bool> done{false};
    std::atomic<int> applies{0};
    std::thread reapplier([&] {
        // At least a few re-applies overlap the changes, however the threads are scheduled.
        while (!done || applies < 5) {
            net_force_reapply();
            net_apply_all();
            ++applies;
        }
    });
    for (int i = 0; i < 200; ++i) {
        http_reply reply;
        ASSERT_TRUE(http_service::set_sys("/set_sys", {{"gateway", gateways[i % 2]}}, reply, "admin", "trelk", 1, 80));
        ASSERT_EQ(reply.body, "succeed");
    }
    done = true;
    reapplier.join();
    net_force_reapply();
    net_apply_all();
    EXPECT_EQ(net_default_gateway(), gateways[1]);

    const std::set<std::string> allowed = {"route add default gw " + gateways[0] + " dev eth0",
                                           "route add default gw " + gateways[1] + " dev eth0"};
    size_t routes = 0;
    for (const std::string& line : vboard::commands()) {
        if (line.rfind("route add default", 0) != 0) continue;
        ++routes;
        EXPECT_TRUE(allowed.count(line)) << line;
    }
    EXPECT_GE(routes, size_t(applies.load()));
}

}  // namespace
