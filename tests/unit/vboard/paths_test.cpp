// The file-system seams: every device path lands under the board root, ".."
// cannot climb out, and "/dev/..." reaches only the board's device table. Built
// so that a faulty seam could only touch the build folder.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "vboard/board.h"

namespace {

std::string build_dir() {
    const char* b = getenv("TARKA_BUILD_DIR");
    if (b) return b;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

const std::string& board_root() {
    static const std::string r = [] {
        vboard::set_root(build_dir() + "/board-roots/vboard_paths_test");
        return vboard::root();
    }();
    return r;
}

bool host_exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

std::string mapped(const char* device_path) {
    char buf[4096];
    if (plat_map_path(device_path, buf, sizeof buf) != 0) return "<refused>";
    return buf;
}

TEST(Paths, MappingTable) {
    const std::string r = board_root();
    struct row {
        const char* device;
        std::string host;
    };
    const row rows[] = {
        {"/etc/hosts", r + "/etc/hosts"},
        {"/usr/x", r + "/usr/x"},
        {"/tarka/tarka.ini", r + "/tarka/tarka.ini"},
        {"/etc/TZ", r + "/etc/TZ"},
        {"/", r},
        {"//tmp///web/./x", r + "/tmp/web/x"},
        {"/tmp/../etc/resolv.conf", r + "/etc/resolv.conf"},
        {"nosig.yuv", r + "/tmp/nosig.yuv"},  // relative: the working folder is /tmp
        {"../etc/TZ", r + "/etc/TZ"},
        {"/proc/stat", "/proc/stat"},  // reads of /proc and /sys are the host's
        {"/sys/class/net", "/sys/class/net"},
        {"/procfoo", r + "/procfoo"},
        {"/..", "<refused>"},
        {"/../etc/passwd", "<refused>"},
        {"/tmp/../../etc/passwd", "<refused>"},
        {"../../x", "<refused>"},
        {"/tmp/web/../../../x", "<refused>"},
        {"/dev/null", "<refused>"},
        {"/dev", "<refused>"},
    };
    for (const row& x : rows) EXPECT_EQ(mapped(x.device), x.host) << x.device;
}

TEST(Paths, EveryFileSeamRefusesClimbingOut) {
    // A refused path must fail with ENOENT before anything touches the host.
    const char* escape = "/../vboard-escape-probe";
    using call = std::function<bool()>;
    const std::pair<const char*, call> calls[] = {
        {"fopen w", [&] { return plat_fopen(escape, "w") == nullptr; }},
        {"fopen r", [&] { return plat_fopen(escape, "r") == nullptr; }},
        {"open", [&] { return plat_open(escape, O_CREAT | O_WRONLY, 0644) < 0; }},
        {"mkdir", [&] { return plat_mkdir(escape, 0755) < 0; }},
        {"unlink", [&] { return plat_unlink(escape) < 0; }},
        {"rmdir", [&] { return plat_rmdir(escape) < 0; }},
        {"rename", [&] { return plat_rename("/tmp/x", escape) < 0; }},
        {"access", [&] { return plat_access(escape, F_OK) < 0; }},
        {"truncate", [&] { return plat_truncate(escape, 0) < 0; }},
        {"opendir", [&] { return plat_opendir("/..") == nullptr; }},
        {"stat", [&] {
             struct stat st;
             return plat_stat(escape, &st) < 0;
         }},
    };
    for (auto& c : calls) {
        errno = 0;
        EXPECT_TRUE(c.second()) << c.first;
        EXPECT_EQ(errno, ENOENT) << c.first;
    }
    // Where the climb would have landed (the build tree's parent) stays clean.
    EXPECT_FALSE(host_exists(board_root() + "/../vboard-escape-probe"));
}

TEST(Paths, LeakProbeLandsUnderTheRoot) {
    // The absolute host path of a fresh folder in the build tree: a seam that
    // passed paths through would create it there.
    const std::string probe_dir = build_dir() + "/leak-probe";
    const std::string probe = probe_dir + "/x";
    ASSERT_EQ(system(("rm -rf '" + probe_dir + "' '" + board_root() + probe_dir + "'").c_str()), 0);

    std::string partial;
    size_t pos = 0;
    while ((pos = probe_dir.find('/', pos + 1)) != std::string::npos) plat_mkdir(probe_dir.substr(0, pos).c_str(), 0755);
    ASSERT_EQ(plat_mkdir(probe_dir.c_str(), 0755), 0);
    FILE* f = plat_fopen(probe.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("probe", f);
    fclose(f);

    EXPECT_TRUE(host_exists(board_root() + probe));
    EXPECT_FALSE(host_exists(probe));
    EXPECT_FALSE(host_exists(probe_dir));
    EXPECT_EQ(plat_access(probe.c_str(), F_OK), 0);
    EXPECT_EQ(plat_unlink(probe.c_str()), 0);
    EXPECT_FALSE(host_exists(board_root() + probe));
}

TEST(Paths, HostDevicesAreNeverReached) {
    // "/dev/null" exists on the host and is harmless; the board does not have it.
    errno = 0;
    EXPECT_LT(plat_open("/dev/null", O_RDWR), 0);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_LT(plat_open("/tmp/../dev/null", O_RDONLY), 0);
    EXPECT_EQ(errno, ENOENT);
    struct stat st;
    errno = 0;
    EXPECT_LT(plat_stat("/dev/null", &st), 0);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_LT(plat_access("/dev/null", F_OK), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(plat_fopen("/dev/null", "w"), nullptr);
    EXPECT_EQ(plat_opendir("/dev"), nullptr);
}

TEST(Paths, HostProcIsReadOnly) {
    FILE* f = plat_fopen("/proc/self/stat", "r");
    ASSERT_NE(f, nullptr);
    fclose(f);
    errno = 0;
    EXPECT_EQ(plat_fopen("/proc/self/comm", "w"), nullptr);
    EXPECT_NE(errno, 0);
    EXPECT_LT(plat_open("/sys/kernel/x", O_WRONLY), 0);
}

TEST(Paths, ExecutableIsWhereTheDeviceKeepsIt) {
    char buf[64];
    ssize_t n = plat_readlink("/proc/self/exe", buf, sizeof buf);
    ASSERT_EQ(n, 11);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "/tmp/tarkad");
    // A short buffer is filled as readlink does, without a terminator.
    n = plat_readlink("/proc/self/exe", buf, 4);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(buf, 4), "/tmp");
}

}  // namespace
