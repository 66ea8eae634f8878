// Device table: board devices answer with real, pollable descriptors; optional
// devices follow the board file.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "vboard/board.h"

namespace {

// Also removes the board file so that optional devices start absent.
const bool kRoot = [] {
    const char* b = getenv("TARKA_BUILD_DIR");
    if (b) vboard::set_root(std::string(b) + "/board-roots/vboard_devices_test");
    ::unlink((vboard::root() + "/board.conf").c_str());
    return true;
}();

// Counts opens and closes and keeps the last request. It answers every ioctl with 42 and then
// marks its file ready.
struct probe_driver : vboard::device_driver {
    int opens = 0, closes = 0;
    unsigned long last_request = 0;
    int ioctl(vboard::device_file& f, unsigned long request, void* arg) override {
        last_request = request;
        *static_cast<int*>(arg) = 42;
        f.signal_ready();
        return 0;
    }
    // The comma operator counts the open, then returns 0.
    int open(vboard::device_file&) override { return ++opens, 0; }
    void close(vboard::device_file&) override { ++closes; }
};

bool readable(int fd, int timeout_ms) {
    struct pollfd p = {fd, POLLIN, 0};
    // A timeout of 0 checks once without waiting.
    return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN);
}

TEST(Devices, DriverGetsOpenIoctlCloseAndDescriptorPolls) {
    auto drv = std::make_shared<probe_driver>();
    vboard::register_device("/dev/probe", drv);
    int fd = plat_open("/dev/probe", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(drv->opens, 1);
    // A freshly opened descriptor is not ready until the driver says so.
    EXPECT_FALSE(readable(fd, 0));
    int out = 0;
    EXPECT_EQ(plat_ioctl(fd, 0x1234, &out), 0);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(drv->last_request, 0x1234u);
    EXPECT_TRUE(readable(fd, 0));  // the driver signalled readiness
    // clear_ready undoes signal_ready, so poll reports nothing again.
    vboard::find_device_file(fd)->clear_ready();
    EXPECT_FALSE(readable(fd, 0));
    EXPECT_EQ(plat_close(fd), 0);
    EXPECT_EQ(drv->closes, 1);
    // Closing makes the board forget the descriptor.
    EXPECT_EQ(vboard::find_device_file(fd), nullptr);
    vboard::unregister_device("/dev/probe");
    errno = 0;
    EXPECT_LT(plat_open("/dev/probe", O_RDWR), 0);
    // After unregister_device the path is gone, and open fails with ENOENT.
    EXPECT_EQ(errno, ENOENT);
}

TEST(Devices, IoctlOnOtherDescriptorsNeverReachesTheHost) {
    int fd = plat_open("/tmp/plain-file", O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    int arg = 0;
    errno = 0;
    EXPECT_LT(plat_ioctl(fd, 0x5401 /* TCGETS */, &arg), 0);
    // ENOTTY, the same answer a plain file gives, instead of passing the request to the host.
    EXPECT_EQ(errno, ENOTTY);
    plat_close(fd);
}

TEST(Devices, ModemPortFollowsTheBoardFile) {
    const std::string conf = vboard::root() + "/board.conf";
    ::unlink(conf.c_str());
    // With no board file, the optional modem port does not exist.
    EXPECT_LT(plat_open("/dev/ttyUSB0", O_RDWR), 0);  // absent by default
    std::ofstream(conf) << "ttyUSB0 = 1\n";
    int fd = plat_open("/dev/ttyUSB0", O_RDWR);
    EXPECT_GE(fd, 0);
    if (fd >= 0) plat_close(fd);
    ::unlink(conf.c_str());
}

}  // namespace
