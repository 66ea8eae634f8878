// The board's removable disks: nodes while plugged, mounts that map "/tmp/disk/"
// into the disk's own folder, the remount and NTFS commands, statfs from the
// disk's keys, the write knobs and the uevents of a plug or a pull.
#include <filesystem>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "vboard/board.h"

namespace {

// Board roots live under TARKA_BUILD_DIR when it is set, otherwise under the working directory, or
// "." if that cannot be read.
std::string build_dir() {
    const char* b = getenv("TARKA_BUILD_DIR");
    if (b) return b;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

// Reads a whole host file; a missing file yields an empty string.
std::string slurp(const std::string& host) {
    std::ifstream f(host);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class BoardDisks : public ::testing::Test {
protected:
    // Each test gets its own board root and empty settings. It detaches any mount a failed run
    // left, deletes the root's .board tree that holds the disks' contents, and empties the
    // /tmp/disk folder, so files from earlier runs cannot appear.
    void SetUp() override {
        vboard::set_root(build_dir() + "/board-roots/vboard_disks_test");
        vboard::clear_settings();
        plat_umount2("/tmp/disk/", MNT_DETACH);
        std::string r = vboard::root();
        std::error_code ec;
        std::filesystem::remove_all(r + "/.board", ec);
        for (const auto& e : std::filesystem::directory_iterator(r + "/tmp/disk", ec))
            std::filesystem::remove_all(e.path(), ec);
    }
    void TearDown() override {
        plat_umount2("/tmp/disk/", MNT_DETACH);
        vboard::clear_settings();
    }
    static bool exists(const char* p) {
        struct stat st;
        return plat_stat(p, &st) == 0;
    }
    static std::string mounts() { return slurp(vboard::root() + "/board/mounts"); }
    // Returns the byte count written, or -1. err holds errno from a failed open or write, and 0
    // otherwise.
    static int write_file(const char* path, size_t bytes, int* err) {
        int fd = plat_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            *err = errno;
            return -1;
        }
        std::vector<char> buf(bytes, 'x');
        ssize_t n = plat_write(fd, buf.data(), buf.size());
        *err = n < 0 ? errno : 0;
        plat_close(fd);
        return static_cast<int>(n);
    }
};

TEST_F(BoardDisks, NodesFollowTheKeys) {
    using kv = std::vector<std::pair<const char*, const char*>>;
    struct row {
        kv keys;
        std::vector<const char*> present, absent;
    };
    // Each row sets only its keys after clearing. No keys gives no nodes. A typed disk gives the
    // disk and its first partition. Type "none" with nodes "sda" gives the bare disk alone.
    // plugged=0 removes both nodes.
    const row rows[] = {
        {{}, {}, {"/dev/sda", "/dev/sda1", "/dev/mmcblk0"}},
        {{{"usb_disk", "vfat"}}, {"/dev/sda", "/dev/sda1"}, {"/dev/mmcblk0", "/dev/mmcblk0p1", "/dev/sdb"}},
        {{{"sd_disk", "exfat"}}, {"/dev/mmcblk0", "/dev/mmcblk0p1"}, {"/dev/sda"}},
        {{{"usb_disk", "none"}, {"usb_disk.nodes", "sda"}}, {"/dev/sda"}, {"/dev/sda1"}},
        {{{"usb_disk", "vfat"}, {"usb_disk.plugged", "0"}}, {}, {"/dev/sda", "/dev/sda1"}},
    };
    for (const auto& r : rows) {
        vboard::clear_settings();
        std::string name;
        for (auto& k : r.keys) {
            vboard::set_setting(k.first, k.second);
            // Collects the row's keys so a failed expectation names the row.
            name += std::string(k.first) + "=" + k.second + " ";
        }
        for (auto p : r.present) EXPECT_TRUE(exists(p)) << name << p;
        for (auto p : r.absent) EXPECT_FALSE(exists(p)) << name << p;
    }
}

TEST_F(BoardDisks, MountTakesOnlyTheNodeAndTypeOfTheDisk) {
    vboard::set_setting("usb_disk", "exfat");
    struct row {
        const char *node, *type;
        int err;
    };
    // Rows run in order on one board: the last row gets EBUSY only because the row before it
    // mounted successfully. /dev/mmcblk0p1 gets ENOENT because no SD disk is configured.
    const row rows[] = {
        {"/dev/sda", "exfat", EINVAL},      // the partition holds the file system
        {"/dev/sda1", "vfat", EINVAL},      // not its type
        {"/dev/mmcblk0p1", "exfat", ENOENT},
        {"/dev/sda1", "exfat", 0},
        {"/dev/sda1", "exfat", EBUSY},      // already mounted
    };
    for (const auto& r : rows) {
        errno = 0;
        int rc = plat_mount(r.node, "/tmp/disk/", r.type, 0, nullptr);
        EXPECT_EQ(rc, r.err ? -1 : 0) << r.node << " " << r.type;
        EXPECT_EQ(r.err ? errno : 0, r.err) << r.node << " " << r.type;
    }
    // Only the successful mount is listed, with the mount point written without its trailing
    // slash.
    EXPECT_EQ(mounts(), "/dev/sda1 /tmp/disk exfat rw 0 0\n");
}

TEST_F(BoardDisks, MountedFolderIsTheDisksOwn) {
    vboard::set_setting("usb_disk", "vfat");
    struct stat a, b;
    // A mount shows as a device change: when nothing is mounted, the folder and its parent share
    // st_dev, and after mounting they differ.
    ASSERT_EQ(plat_lstat("/tmp/disk/", &a), 0);
    ASSERT_EQ(plat_stat("/tmp/disk//..", &b), 0);
    EXPECT_EQ(a.st_dev, b.st_dev);  // unmounted: a plain folder of the root
    int err;
    ASSERT_EQ(write_file("/tmp/disk/plain.txt", 3, &err), 3);

    ASSERT_EQ(plat_mount("/dev/sda1", "/tmp/disk/", "vfat", 0, nullptr), 0);
    // The file written before the mount is hidden by it and visible again after unmounting.
    EXPECT_FALSE(exists("/tmp/disk/plain.txt"));
    ASSERT_EQ(write_file("/tmp/disk/rec.ts", 5, &err), 5);
    ASSERT_EQ(plat_lstat("/tmp/disk/", &a), 0);
    ASSERT_EQ(plat_stat("/tmp/disk//..", &b), 0);
    EXPECT_NE(a.st_dev, b.st_dev);
    struct stat host;
    // The disk's data lands in the root's .board/disks/usb folder on the host and cannot be
    // reached from a board path.
    EXPECT_EQ(::stat((vboard::root() + "/.board/disks/usb/rec.ts").c_str(), &host), 0);
    EXPECT_FALSE(exists("/.board/disks/usb/rec.ts"));  // only through the mount

    ASSERT_EQ(plat_umount2("/tmp/disk/", 0), 0);
    EXPECT_TRUE(exists("/tmp/disk/plain.txt"));
    EXPECT_EQ(mounts(), "");
    errno = 0;
    // Unmounting a folder that is not a mount point fails with EINVAL.
    EXPECT_EQ(plat_umount2("/tmp/disk/", 0), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(BoardDisks, RemountAndBusyUnmount) {
    vboard::set_setting("sd_disk", "ntfs");
    // Remounting with nothing mounted fails. An NTFS disk refuses vfat, and ntfs-3g refuses the
    // whole-disk node and accepts only the partition.
    EXPECT_NE(vboard::run_command("mount -o remount,ro /tmp/disk/").exit_code, 0);  // nothing mounted
    EXPECT_NE(plat_mount("/dev/mmcblk0p1", "/tmp/disk/", "vfat", 0, nullptr), 0);
    EXPECT_NE(vboard::run_command("/tmp/ntfs-3g /dev/mmcblk0 /tmp/disk/").exit_code, 0);
    ASSERT_EQ(vboard::run_command("/tmp/ntfs-3g /dev/mmcblk0p1 /tmp/disk/").exit_code, 0);
    ASSERT_EQ(vboard::run_command("mount -o remount,ro /tmp/disk/").exit_code, 0);
    EXPECT_NE(mounts().find(" ro "), std::string::npos);
    int err;
    EXPECT_EQ(write_file("/tmp/disk/a.ts", 1, &err), -1);
    EXPECT_EQ(err, EROFS);
    ASSERT_EQ(vboard::run_command("mount -o remount,rw /tmp/disk/").exit_code, 0);
    EXPECT_NE(mounts().find(" rw "), std::string::npos);

    // An open writer makes a plain unmount fail with EBUSY. A reader does the same, while
    // MNT_DETACH succeeds even with the reader still open.
    int fd = plat_open("/tmp/disk/a.ts", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(plat_umount2("/tmp/disk/", 0), -1);
    EXPECT_EQ(errno, EBUSY);
    plat_close(fd);
    fd = plat_open("/tmp/disk/a.ts", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat_umount2("/tmp/disk/", 0), -1);  // a reader holds it too
    EXPECT_EQ(plat_umount2("/tmp/disk/", MNT_DETACH), 0);
    plat_close(fd);
}

TEST_F(BoardDisks, StatfsFromTheKeys) {
    vboard::set_setting("usb_disk", "vfat");
    // 3145728 MiB is past what 32 bits of bytes can hold, so the sizes are compared in uint64
    // after shifting down to MiB.
    vboard::set_setting("usb_disk.size_mb", "3145728");  // 3 TiB
    vboard::set_setting("usb_disk.free_mb", "500");
    ASSERT_EQ(plat_mount("/dev/sda1", "/tmp/disk/", "vfat", 0, nullptr), 0);
    int err;
    ASSERT_EQ(write_file("/tmp/disk/f.ts", 1 << 20, &err), 1 << 20);
    struct statfs st;
    ASSERT_EQ(plat_statfs("/tmp/disk/", &st), 0);
    EXPECT_EQ(st.f_bsize, 4096);
    EXPECT_EQ((uint64_t(st.f_blocks) * st.f_bsize) >> 20, 3145728u);
    // The 1 MiB written above lowers the 500 MiB free to 499.
    EXPECT_EQ((uint64_t(st.f_bavail) * st.f_bsize) >> 20, 499u);
    struct statfs other;
    ASSERT_EQ(plat_statfs("/tarka", &other), 0);
    // Another path reports its own figures, and a missing path under the mount fails.
    EXPECT_NE(other.f_blocks, st.f_blocks);
    EXPECT_EQ(plat_statfs("/tmp/disk/missing", &other), -1);
}

TEST_F(BoardDisks, WriteKnobs) {
    struct row {
        const char *key, *value;
        size_t bytes;
        int written, err;
    };
    // write_error_after is 4096 on every row. With write_error set, a 10000-byte write stops at
    // 4096 and the next write fails with EIO. file_limit cuts 4000 bytes to 1000, and the next
    // write fails with EFBIG. A disk pulled while mounted fails the very first write with EIO.
    const row rows[] = {
        {"usb_disk.write_error", "EIO", 10000, 4096, 0},  // cut at the mark
        {"usb_disk.file_limit", "1000", 4000, 1000, 0},
        {"usb_disk.plugged", "0", 10, -1, EIO},
    };
    for (const auto& r : rows) {
        vboard::clear_settings();
        vboard::set_setting("usb_disk", "vfat");
        vboard::set_setting("usb_disk.write_error_after", "4096");
        ASSERT_EQ(plat_mount("/dev/sda1", "/tmp/disk/", "vfat", 0, nullptr), 0);
        vboard::set_setting(r.key, r.value);
        int fd = plat_open("/tmp/disk/k.ts", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> buf(r.bytes, 'k');
        errno = 0;
        EXPECT_EQ(plat_write(fd, buf.data(), buf.size()), r.written) << r.key;
        EXPECT_EQ(r.written < 0 ? errno : 0, r.err) << r.key;
        if (r.written > 0) {
            errno = 0;
            EXPECT_EQ(plat_write(fd, buf.data(), 1), -1) << r.key;
            EXPECT_EQ(errno, std::string(r.key).find("file_limit") != std::string::npos ? EFBIG : EIO) << r.key;
        }
        plat_close(fd);
        // Unmounts so the next row's mount is not refused as busy.
        ASSERT_EQ(plat_umount2("/tmp/disk/", 0), 0);
    }
}

TEST_F(BoardDisks, PlugAndPullSendUevents) {
    vboard::set_setting("usb_disk", "vfat");
    vboard::set_setting("sd_disk", "vfat");
    vboard::set_setting("sd_disk.plugged", "0");
    int fd = plat_netlink_socket(15);
    ASSERT_GE(fd, 0);
    // The socket is non-blocking, so drain stops as soon as the queue is empty.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto drain = [&] {
        std::vector<std::string> got;
        char buf[4096];
        ssize_t n;
        while ((n = plat_netlink_recv(fd, buf, sizeof buf)) > 0) {
            std::string text(buf, static_cast<size_t>(n));
            // A message's head runs up to its first NUL as "action@path". The body must also carry
            // a NUL-terminated ACTION= field for the same action. Only the path from its last
            // "/block/" on is kept.
            std::string head(buf, strnlen(buf, static_cast<size_t>(n)));
            std::string action = head.substr(0, head.find('@'));
            EXPECT_NE(text.find("ACTION=" + action + std::string(1, '\0')), std::string::npos) << head;
            got.push_back(action + "@" + head.substr(head.rfind("/block/")));
        }
        return got;
    };
    // Reports are differences from the last report: the first flushes earlier state, and an
    // unchanged board then yields nothing.
    vboard::disks_report_changes();  // whatever earlier tests left, as of now
    drain();
    vboard::disks_report_changes();
    EXPECT_TRUE(drain().empty());
    vboard::set_setting("usb_disk.plugged", "0");
    vboard::set_setting("sd_disk.plugged", "1");
    vboard::disks_report_changes();
    const std::vector<std::string> got = drain();
    plat_close(fd);
    // A pull removes the partition before its disk, and a plug adds the disk before its partition.
    const std::vector<std::string> want = {"remove@/block/sda/sda1", "remove@/block/sda", "add@/block/mmcblk0",
                                           "add@/block/mmcblk0/mmcblk0p1"};
    EXPECT_EQ(got, want);
}

}  // namespace
