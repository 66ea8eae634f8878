// Board file: optional hardware follows "<root>/board.conf", and a change of the
// file while the program runs is noticed.
#include <net/if.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "vboard/board.h"

namespace {

// Runs during static initialization, before any test, so every test in this binary works under its
// own board root. Without TARKA_BUILD_DIR the root is left as it is; the true value only gives the
// lambda something to initialize.
const bool kRoot = [] {
    const char* b = getenv("TARKA_BUILD_DIR");
    if (b) vboard::set_root(std::string(b) + "/board-roots/vboard_board_file_test");
    return true;
}();

// Rebuilt from root() on every call, so the path follows any later set_root().
std::string conf() { return vboard::root() + "/board.conf"; }

// The hardware-address query as the system makes it.
bool hwaddr(const char* ifname, unsigned char mac[6]) {
    // Goes through the platform seam rather than the host socket call, so the answer comes from
    // the board's interfaces.
    int s = plat_socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    // The memset before copying at most IFNAMSIZ - 1 bytes keeps the name NUL-ended whatever the
    // input.
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    bool ok = plat_socket_ioctl(s, SIOCGIFHWADDR, &ifr) == 0;
    if (ok) memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    close(s);
    return ok;
}

TEST(BoardFile, WlanAnswersOnlyWithItsMac) {
    ::unlink(conf().c_str());
    unsigned char mac[6];
    // With no board file, wlan0 is absent while eth0 answers by default.
    EXPECT_FALSE(hwaddr("wlan0", mac));
    EXPECT_TRUE(hwaddr("eth0", mac));
    // The value is read regardless of case, so "2B" gives 0x2b as in want below, and the trailing
    // "# comment" is ignored.
    std::ofstream(conf()) << "# a board with WiFi\nwlan0.mac = 02:1a:2B:3c:4d:5e  # comment\n";
    ASSERT_TRUE(hwaddr("wlan0", mac));
    const unsigned char want[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(memcmp(mac, want, 6), 0);
    // Only interfaces that the file names appear, and eth1 is not among them.
    EXPECT_FALSE(hwaddr("eth1", mac));
    ::unlink(conf().c_str());
    // Removing the file takes wlan0 away again without a restart.
    EXPECT_FALSE(hwaddr("wlan0", mac));
}

TEST(BoardFile, InterfaceChangeRequestsNeverReachTheHost) {
    int s = plat_socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // Set requests on a real host interface are refused with a negative result.
    EXPECT_LT(plat_socket_ioctl(s, SIOCSIFFLAGS, &ifr), 0);
    EXPECT_LT(plat_socket_ioctl(s, SIOCSIFADDR, &ifr), 0);
    close(s);
}

// Rewrites the file while the watcher runs; true when a listener heard of it.
// With `read_first` one of the program's own setting() calls re-reads the file
// before the watcher wakes: the listeners must hear of that change all the same.
bool change_heard(const char* content, bool read_first) {
    std::ofstream(conf()) << "signal.0 = 0\n";
    // Confirms the reset is visible before the listener exists, so the change from 0 to 1 below is
    // the one being watched.
    EXPECT_EQ(vboard::setting_int("signal.0", -1), 0);
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    int id = vboard::add_change_listener([&] {
        // The reset write may still reach the watcher after the listener is added. Those calls
        // read 0 and are ignored, so only the change to 1 counts.
        if (vboard::setting_int("signal.0", -1) != 1) return;  // the reset above
        std::lock_guard<std::mutex> lk(m);
        ++calls;
        cv.notify_all();
    });
    {
        // The scope closes the stream, which flushes the file before it is read or watched.
        std::ofstream(conf()) << content;
    }
    if (read_first) {
        EXPECT_EQ(vboard::setting_int("signal.0", -1), 1);
    }
    std::unique_lock<std::mutex> lk(m);
    // The predicate also covers a notification sent before the wait begins, and spurious wakeups.
    // After 5 s with no call, heard stays false.
    const bool heard = cv.wait_for(lk, std::chrono::seconds(5), [&] { return calls > 0; });
    // The listener captures m, cv and calls by reference, so it is removed before they go out of
    // scope. m is released first so that a listener call in progress can finish.
    lk.unlock();
    vboard::remove_change_listener(id);
    return heard;
}

TEST(BoardFile, ChangeIsNoticedWhileRunning) {
    // With false the watcher does the re-read. With true, setting_int reads the file first, and
    // that read must not swallow the notification.
    for (bool read_first : {false, true}) {
        SCOPED_TRACE(read_first ? "read first by a setting() call" : "read by the watcher");
        EXPECT_TRUE(change_heard("signal.0 = 1\nextra = x\n", read_first));
        EXPECT_EQ(vboard::setting_int("signal.0", -1), 1);
        EXPECT_EQ(vboard::setting("extra"), "x");
        ::unlink(conf().c_str());
    }
}

TEST(BoardFile, ProcessOverrideWins) {
    std::ofstream(conf()) << "k = file\n";
    EXPECT_EQ(vboard::setting("k"), "file");
    // An in-process value from set_setting hides the file's value until clear_settings drops it.
    vboard::set_setting("k", "test");
    EXPECT_EQ(vboard::setting("k"), "test");
    vboard::clear_settings();
    EXPECT_EQ(vboard::setting("k"), "file");
    ::unlink(conf().c_str());
}

TEST(Netlink, BoardMessagesReachOpenSocketsOfTheProtocol) {
    const int kUevent = 15, kOther = 31;
    int a = plat_netlink_socket(kUevent);
    int b = plat_netlink_socket(kUevent);
    int c = plat_netlink_socket(kOther);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    const char msg[] = "add@/block/sda1";
    // The result is the number of open sockets of that protocol that the message reached: two
    // here, one after b closes, none after all are closed.
    EXPECT_EQ(vboard::netlink_send(kUevent, msg, sizeof msg), 2);
    char buf[64];
    for (int fd : {a, b}) {
        // sizeof msg counts the NUL, so buf holds a whole C string for EXPECT_STREQ.
        ASSERT_EQ(recv(fd, buf, sizeof buf, MSG_DONTWAIT), static_cast<ssize_t>(sizeof msg));
        EXPECT_STREQ(buf, msg);
    }
    // Nothing was queued for the other protocol, so the non-blocking receive fails instead of
    // waiting.
    EXPECT_LT(recv(c, buf, sizeof buf, MSG_DONTWAIT), 0);  // another protocol
    close(b);
    EXPECT_EQ(vboard::netlink_send(kUevent, msg, sizeof msg), 1);  // closed sockets are dropped
    close(a);
    close(c);
    EXPECT_EQ(vboard::netlink_send(kUevent, msg, sizeof msg), 0);
}

}  // namespace
