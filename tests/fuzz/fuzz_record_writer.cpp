// Fuzz target: the recording path's disk writer on arbitrary sequences of TS
// pieces and segment ends, with a per-file size limit on the disk (vfat's
// 4 GiB, scaled down), driven one writer pass at a time. Besides memory
// safety it checks that the record files, joined in the order they were
// made, equal the bytes pushed: no piece lost, cut or written twice when a
// file is full or a segment ends.
// Input: byte 0 picks the file limit; then per step one byte, 0xff ending
// the segment, anything else a piece of (byte x 37 + 1) bytes.
#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/disk_writer.h"
#include "storage/record_control.h"
#include "storage/storage.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

std::string disk_dir() { return vboard::root() + "/.board/disks/usb"; }

std::vector<std::string> record_files()
{
    std::vector<std::string> out;
    if (DIR* dp = ::opendir(disk_dir().c_str())) {
        while (struct dirent* e = ::readdir(dp))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        ::closedir(dp);
    }
    // Names come from a clock that moves one second per file.
    std::sort(out.begin(), out.end());
    return out;
}

void drain()
{
    while (disk_writer::instance().pass() || disk_writer::instance().queued_bytes() > 0) {
    }
}

bool set_up()
{
    static const std::string root = "/tmp/fuzz-record-board-" + std::to_string(getpid());
    vboard::set_root(root);
    atexit([] { std::filesystem::remove_all(root); });
    if (!freopen("/dev/null", "w", stdout))
        abort();
    vboard::set_setting("usb_disk", "vfat");
    vboard::disks_report_changes();
    disk_writer::set_manual(true);
    g_settings.disk_is_usb = 1;
    g_settings.groups[0].streams[0].http_ts_enable = 1;
    storage_mount_if_needed();
    record_request(1);
    for (int i = 0; i < 50 && !disk_flag(g_settings.recording); ++i)
        disk_writer::instance().pass();
    if (!disk_flag(g_settings.recording))
        abort();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = set_up();
    (void)ready;
    if (size == 0)
        return 0;
    static const long limits[] = {0, 1316, 4096, 10000, 65536};
    vboard::set_setting("usb_disk.file_limit", std::to_string(limits[data[0] % 5]));
    static time_t clock;
    clock = 1700000000;
    disk_writer::instance().set_name_clock([] { return clock++; });

    std::string input;
    std::string piece;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xff) {
            disk_writer::push(0, nullptr, 0);
        } else {
            piece.resize(size_t(data[i]) * 37 + 1);
            for (size_t k = 0; k < piece.size(); ++k)
                piece[k] = char(input.size() + k);
            input += piece;
            disk_writer::push(0, reinterpret_cast<const uint8_t*>(piece.data()), uint32_t(piece.size()));
        }
        // Now and then several pieces wait in the queue together.
        if (i % 3 == 0)
            drain();
    }
    disk_writer::push(0, nullptr, 0);
    drain();
    if (!disk_flag(g_settings.recording))
        abort();

    std::string joined;
    for (const std::string& name : record_files()) {
        std::ifstream f(disk_dir() + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        joined += ss.str();
        std::filesystem::remove(disk_dir() + "/" + name);
    }
    if (joined != input)
        abort();
    return 0;
}
