// Mounting the recording disk: node and file-system order, the flags the
// status document reads, space from statfs, the mount-point test and the
// read-only rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "disk_test_support.h"

using namespace disktest;

namespace {

using keys = std::vector<std::pair<std::string, std::string>>;

// Collects, in command order, the device node of each board command that starts with
// "/tmp/ntfs-3g": the node runs from offset 13, just past the helper path and its space, up to the
// next space, so "/tmp/ntfs-3g /dev/sda1 /tmp/disk/" yields "/dev/sda1". If no space follows, find
// gives npos and substr takes the rest of the command.
std::vector<std::string> ntfs_tries() {
    std::vector<std::string> out;
    for (auto& c : vboard::commands())
        if (c.compare(0, 12, "/tmp/ntfs-3g") == 0) out.push_back(c.substr(13, c.find(' ', 13) - 13));
    return out;
}

// Each row starts from fresh board disks and mounts once. The rows fix the order: the USB disk
// before the card, and the partition node before the whole disk ("/dev/sda1", then "/dev/sda").
// When nothing mounts, disk_unformat, disk_full and disk_is_usb all read 1.
TEST(Storage, MountOrderAndFlags) {
    struct row {
        const char* name;
        keys board;
        std::string table;            // "<root>/board/mounts" afterwards
        std::vector<std::string> ntfs;  // nodes the NTFS helper was tried on
        // Expected values of disk_exist, disk_unformat, disk_full, disk_mount and disk_is_usb, in
        // that order.
        uint32_t exist, unformat, full, mounted, is_usb;
    };
    const row rows[] = {
        {"usb and sd", {{"usb_disk", "vfat"}, {"sd_disk", "vfat"}}, "/dev/sda1 /tmp/disk vfat ro 0 0\n", {}, 1, 0, 0, 1, 1},
        {"unpartitioned exfat", {{"usb_disk", "exfat"}, {"usb_disk.nodes", "sda"}},
         "/dev/sda /tmp/disk exfat ro 0 0\n", {}, 1, 0, 0, 1, 1},
        {"ntfs usb", {{"usb_disk", "ntfs"}}, "/dev/sda1 /tmp/disk fuseblk ro 0 0\n", {"/dev/sda1"}, 1, 0, 0, 1, 1},
        {"unformatted usb, sd", {{"usb_disk", "none"}, {"sd_disk", "exfat"}},
         "/dev/mmcblk0p1 /tmp/disk exfat ro 0 0\n", {"/dev/sda1", "/dev/sda"}, 1, 0, 0, 1, 0},
        {"both unformatted", {{"usb_disk", "none"}, {"sd_disk", "none"}}, "",
         {"/dev/sda1", "/dev/sda", "/dev/mmcblk0p1", "/dev/mmcblk0"}, 1, 1, 1, 0, 1},
        {"unformatted sd alone", {{"sd_disk", "none"}, {"sd_disk.nodes", "mmcblk0"}}, "", {"/dev/mmcblk0"}, 0, 1, 1, 0, 1},
        {"no disk", {}, "", {}, 0, 1, 1, 0, 1},
        {"pulled usb", {{"usb_disk", "vfat"}, {"usb_disk.plugged", "0"}}, "", {}, 0, 1, 1, 0, 1},
        {"512 MiB card", {{"sd_disk", "vfat"}, {"sd_disk.size_mb", "512"}}, "/dev/mmcblk0p1 /tmp/disk vfat ro 0 0\n",
         {}, 1, 0, 1, 1, 0},
    };
    for (const row& r : rows) {
        fresh_disks("storage_test", r.board);
        storage_mount_if_needed();
        const device_settings& d = g_settings;
        EXPECT_EQ(mount_table(), r.table) << r.name;
        EXPECT_EQ(ntfs_tries(), r.ntfs) << r.name;
        EXPECT_EQ(d.disk_exist, r.exist) << r.name;
        EXPECT_EQ(d.disk_unformat, r.unformat) << r.name;
        EXPECT_EQ(d.disk_full, r.full) << r.name;
        EXPECT_EQ(d.disk_mount, r.mounted) << r.name;
        EXPECT_EQ(d.disk_is_usb, r.is_usb) << r.name;
        // The mount-point test must agree with disk_mount in every row, so a failed mount leaves
        // kDiskDir a plain folder.
        EXPECT_EQ(is_mount_point(kDiskDir), r.mounted == 1) << r.name;
    }
}

// The rows show the full rule: under 900 MiB total or under 300 MiB free sets disk_full, so
// 899/800 and 2000/299 are full and 900/300 is not. storage_check_free looks only at free space.
TEST(Storage, FullFlagAndSpace) {
    struct row {
        const char *size, *free;
        uint32_t total_mb, free_mb, full;
    };
    const row rows[] = {
        {"899", "800", 899, 800, 1},
        {"2000", "299", 2000, 299, 1},
        {"900", "300", 900, 300, 0},
        {"3145728", "1048576", 3145728, 1048576, 0},  // 3 TiB: a 64-bit product
    };
    for (const row& r : rows) {
        // Each row gets its own fresh disk, so no flag carries over from the row before.
        fresh_disks("storage_test", {{"usb_disk", "vfat"}, {"usb_disk.size_mb", r.size}, {"usb_disk.free_mb", r.free}});
        storage_mount_if_needed();
        EXPECT_EQ(storage_total(), r.total_mb) << r.size;
        EXPECT_EQ(storage_free(), r.free_mb) << r.size;
        EXPECT_EQ(g_settings.disk_full, r.full) << r.size;
        EXPECT_EQ(storage_check_free(), r.free_mb < 300 ? -1 : 0) << r.size;
    }
    // statfs of what is not there reports 0 MiB and says so.
    testing::internal::CaptureStdout();
    EXPECT_EQ(storage_total_mb("/tmp/disk/nothing"), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "statfs fail 0x2 /tmp/disk/nothing\n");
}

// Before any mount, the disk folder, a missing path and a plain file must all read as not mount
// points.
TEST(Storage, MountPointTest) {
    fresh_disks("storage_test", {{"usb_disk", "vfat"}});
    EXPECT_FALSE(is_mount_point(kDiskDir));
    EXPECT_FALSE(is_mount_point("/tmp/no-such-folder/"));
    int fd = plat_open("/tmp/plain-file", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    plat_close(fd);
    EXPECT_FALSE(is_mount_point("/tmp/plain-file"));
    storage_mount_if_needed();
    EXPECT_TRUE(is_mount_point(kDiskDir));
    // Already mounted: flags only, no second mount or remount.
    g_settings.disk_mount = g_settings.disk_exist = 0;
    vboard::clear_commands();
    storage_mount_if_needed();
    EXPECT_EQ(g_settings.disk_mount, 1u);
    EXPECT_EQ(g_settings.disk_exist, 1u);
    EXPECT_TRUE(vboard::commands().empty());
}

// The last two commands show the read-only remount syncs first. The unmount check leaves a disk
// that is still plugged alone, and after a pull it clears both disk_mount and disk_exist.
TEST(Storage, UnmountWhenGoneAndRemounts) {
    fresh_disks("storage_test", {{"usb_disk", "vfat"}});
    storage_mount_if_needed();
    disk_remount_rw();
    EXPECT_NE(mount_table().find(" rw "), std::string::npos);
    disk_remount_ro();
    EXPECT_NE(mount_table().find(" ro "), std::string::npos);
    auto cmds = vboard::commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 2, cmds.end()),
              (std::vector<std::string>{"sync", "mount -o remount,ro /tmp/disk/"}));
    storage_unmount_if_gone();  // still there
    EXPECT_EQ(g_settings.disk_mount, 1u);
    vboard::set_setting("usb_disk.plugged", "0");
    storage_unmount_if_gone();
    EXPECT_EQ(mount_table(), "");
    EXPECT_EQ(g_settings.disk_mount, 0u);
    EXPECT_EQ(g_settings.disk_exist, 0u);
}

}  // namespace
