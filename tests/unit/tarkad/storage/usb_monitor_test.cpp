// The hot-plug monitor: which uevents become disk events, a message that fills
// the whole buffer, and a plug seen end to end through the board's netlink.
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "storage/usb_monitor.h"
#include "disk_test_support.h"

using namespace disktest;

namespace {

// parse returns 1 only for add or remove of the whole disk sda (kind 1) or mmcblk0 (kind 0) under
// a platform device path. It returns 0 for a partition, another disk, a change action, a virtual
// device, a trailing space or empty text.
TEST(UsbMonitor, WhichUeventsCount) {
    struct row {
        const char* text;
        int result, added, kind;
    };
    const row rows[] = {
        {"add@/devices/platform/soc/10030000.usb/usb1/1-1/host0/block/sda", 1, 1, 1},
        {"remove@/devices/platform/soc/10030000.usb/usb1/1-1/host0/block/sda", 1, 0, 1},
        {"add@/devices/platform/soc/10020000.sdhci/mmc_host/mmc0/mmc0:0001/block/mmcblk0", 1, 1, 0},
        {"remove@/devices/platform/soc/10020000.sdhci/mmc0/block/mmcblk0", 1, 0, 0},
        {"add@/devices/platform/soc/10030000.usb/host0/block/sda/sda1", 0, -1, -1},  // a partition
        {"add@/devices/platform/soc/x/block/sdb", 0, -1, -1},
        {"change@/devices/platform/soc/x/block/sda", 0, -1, -1},
        {"add@/devices/virtual/block/sda", 0, -1, -1},
        {"add@/devices/platform/soc/x/block/sda ", 0, -1, -1},
        {"", 0, -1, -1},
    };
    for (const row& r : rows) {
        int added = -1, kind = -1;
        EXPECT_EQ(usb_monitor::parse(r.text, added, kind), r.result) << r.text;
        // On a 0 result the outputs are not compared, so they may hold anything.
        if (r.result) {
            EXPECT_EQ(added, r.added) << r.text;
            EXPECT_EQ(kind, r.kind) << r.text;
        }
    }
}

TEST(UsbMonitor, MessageFillingTheBufferStaysInside) {
    fresh_disks("usb_monitor_test", {});
    int fd = usb_monitor::open_socket();
    ASSERT_GE(fd, 0);
    // The message is 4096 bytes with no terminating zero, and it starts with an action so it looks
    // like a uevent.
    std::string full(4096, 'a');
    full.replace(0, 4, "add@");
    ASSERT_EQ(vboard::netlink_send_to(fd, full.data(), full.size()), 0);
    // Read to the last byte the buffer holds; the text must still end inside it.
    EXPECT_EQ(usb_monitor::receive_once(fd), 4095);
    plat_close(fd);
}

TEST(UsbMonitor, PlugReachesTheController) {
    fresh_disks("usb_monitor_test", {{"usb_disk", "vfat"}, {"usb_disk.plugged", "0"}});
    const size_t binds_before = vboard::netlink_binds().size();
    // With a bind set to fail, start() binds twice: once failing, which prints "bind usb socket
    // failed", then its retry. The loop below allows 1000 sleeps of 10 ms, about 10 s, for the
    // second bind.
    vboard::netlink_fail_binds(15, 1);
    testing::internal::CaptureStdout();
    usb_monitor::start();
    // The failed bind is retried a second later; wait for the good one.
    auto binds = vboard::netlink_binds();
    for (int i = 0; i < 1000 && binds.size() < binds_before + 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        binds = vboard::netlink_binds();
    }
    ASSERT_EQ(binds.size(), binds_before + 2);
    EXPECT_EQ(binds.back().protocol, 15);
    EXPECT_EQ(binds.back().groups, 1u);
    // Each field is checked on the retried bind, the last one recorded.
    EXPECT_EQ(binds.back().rcvbuf, 16 * 1024 * 1024);
    EXPECT_EQ(binds.back().pid, static_cast<uint32_t>(getpid()));
    // The monitor turns this plug into an insert event. The disk is mounted only by writer passes,
    // which this loop runs: up to 10000, sleeping 500 µs after each that finds no mount, about 5 s
    // besides the passes' own time.
    vboard::set_setting("usb_disk.plugged", "1");
    vboard::disks_report_changes();
    for (int i = 0; i < 10000 && g_settings.disk_mount == 0; ++i) {
        disk_writer::instance().pass();
        if (g_settings.disk_mount == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_settings.disk_mount, 1u);
    EXPECT_EQ(mount_table(), "/dev/sda1 /tmp/disk vfat ro 0 0\n");
    EXPECT_NE(out.find("bind usb socket failed\n"), std::string::npos);
    EXPECT_NE(out.find("insert 1\n"), std::string::npos);
}

}  // namespace
