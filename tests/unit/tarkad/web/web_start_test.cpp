// Starting the server while a port is taken: it retries a second apart and
// requests a reboot after each failure, until the port is free.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "web/web_manager.h"
#include "net/accept_service.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

int listening_socket(uint16_t port, uint16_t* bound = nullptr)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound)
        *bound = ntohs(a.sin_port);
    return fd;
}

std::vector<uint32_t> g_pauses;
int g_blocker = -1;

// Frees the taken port at the third pause.
void recording_sleeper(uint32_t ms)
{
    g_pauses.push_back(ms);
    if (g_pauses.size() == 3) {
        close(g_blocker);
        g_blocker = -1;
    }
}

TEST(WebStart, RetriesASecondApartRequestingARebootEachTime)
{
    fresh_board("web_start");
    uint16_t free_port = 0, taken = 0;
    int probe = listening_socket(0, &free_port);
    ASSERT_GE(probe, 0);
    close(probe);
    g_blocker = listening_socket(0, &taken);
    ASSERT_GE(g_blocker, 0);

    std::optional<accept_service> service;
    service.emplace();
    web_manager server(&*service);
    web_manager_set_sleeper(recording_sleeper);
    // The first port listens, the second is taken: nothing may stay half open,
    // or the next attempt would find its own first port in use.
    EXPECT_EQ(web_manager_start_retrying(server, free_port, taken), 0);
    web_manager_set_sleeper(nullptr);

    EXPECT_EQ(g_pauses, std::vector<uint32_t>({1000, 1000, 1000}));
    std::vector<std::string> cmds = vboard::commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "reboot -f -d 2 &"), 3);
    for (uint32_t p : {uint32_t(free_port), uint32_t(taken)}) {
        int fd = connect_local(p);
        EXPECT_GE(fd, 0) << p;
        if (fd >= 0) {
            ASSERT_TRUE(send_all(fd, get_request("/get_sys")));
            EXPECT_EQ(status_of(recv_n(fd, 12, 5000)), 401) << p;
            close(fd);
        }
    }
    service.reset();
}

} // namespace
