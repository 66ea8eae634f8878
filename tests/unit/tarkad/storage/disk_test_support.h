// Shared by the storage and recording tests: a board root of their own with
// declared disks, the writer without its thread, and the disk flags cleared.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "storage/disk_writer.h"
#include "storage/record_control.h"
#include "storage/storage.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "vboard/board.h"

namespace disktest {

inline std::string build_dir() {
    const char* b = getenv("TARKA_BUILD_DIR");
    if (b) return b;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

inline std::string slurp(const std::string& host) {
    std::ifstream f(host, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Empties the board's disk state and the disk's files under the test's own root.
inline void clear_board_disks() {
    namespace fs = std::filesystem;
    const std::string r = vboard::root();
    std::error_code ec;
    fs::remove_all(r + "/.board", ec);
    std::vector<fs::path> files;
    for (fs::directory_iterator e(r + "/tmp/disk", ec), end; !ec && e != end; e.increment(ec)) files.push_back(e->path());
    for (const fs::path& f : files) fs::remove_all(f, ec);
}

// A fresh board: no disk mounted, the given keys set, flags and commands clear.
inline void fresh_disks(const std::string& name, const std::vector<std::pair<std::string, std::string>>& keys) {
    disk_writer::set_manual(true);
    vboard::set_root(build_dir() + "/board-roots/" + name);
    plat_umount2("/tmp/disk/", MNT_DETACH);
    vboard::clear_settings();
    clear_board_disks();
    for (auto& kv : keys) vboard::set_setting(kv.first, kv.second);
    vboard::disks_report_changes();
    device_settings& d = g_settings;
    d.disk_mount = d.record = d.recording = d.disk_exist = d.disk_unformat = d.disk_full = d.disk_slow = 0;
    d.disk_is_usb = 1;
    d.record_split_base = 0;
    d.groups[0].streams[0].http_ts_enable = 1;
    disk_writer::instance().reset();
    record_control::instance().reset();
    vboard::clear_commands();
}

inline std::string mount_table() { return slurp(vboard::root() + "/board/mounts"); }

// Files of the mounted disk's folder, by name (host side).
inline std::vector<std::string> disk_files(const char* disk = "usb") {
    std::string dir = vboard::root() + "/.board/disks/" + disk;
    std::vector<std::string> out;
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return out;
    while (struct dirent* e = ::readdir(dp))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
    ::closedir(dp);
    std::sort(out.begin(), out.end());
    return out;
}

// What stands in the mount point's own folder of the root (host side): it
// shows only while nothing is mounted, and nothing may be written there.
inline std::vector<std::string> bare_mount_point_files() {
    std::vector<std::string> out;
    DIR* dp = ::opendir((vboard::root() + "/tmp/disk").c_str());
    if (!dp) return out;
    while (struct dirent* e = ::readdir(dp))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    ::closedir(dp);
    return out;
}

inline std::string disk_file(const std::string& name, const char* disk = "usb") {
    return slurp(vboard::root() + "/.board/disks/" + disk + "/" + name);
}

}  // namespace disktest
