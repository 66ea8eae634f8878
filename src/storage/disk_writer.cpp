#include "storage/disk_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "storage/record_control.h"
#include "storage/storage.h"
#include "config/settings.h"
#include "system/thread_registry.h"
#include "platform/platform.h"
#include "delivery/outlets.h"

// Stream 0's TS reaches the writer through delivery's outlets.
[[maybe_unused]] static const bool g_outlet_bound = (outlets().record_ts = disk_writer::push, true);

namespace {
bool g_manual = false;
}

std::string record_file_name(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

void disk_writer::set_manual(bool on) { g_manual = on; }

disk_writer& disk_writer::instance() {
    // Lives for the whole process, as its thread does.
    static disk_writer* w = new disk_writer;
    return *w;
}

disk_writer::disk_writer() : name_clock_([] { return plat_time(nullptr); }) {
    if (!g_manual) thread_ = std::thread([this] { run(); });
}

void disk_writer::push(int stream, const uint8_t* data, uint32_t size) {
    disk_writer& w = instance();
    if (stream != 0) return;
    w.enqueue(data, size);
}

void disk_writer::enqueue(const uint8_t* data, uint32_t size) {
    device_settings& d = g_settings;
    auto accepting = [&d] {
        return disk_flag(d.recording) && disk_flag(d.disk_exist) && !disk_flag(d.disk_slow);
    };
    if (!accepting()) return;
    entry e;
    e.end = data == nullptr || size == 0;
    // Copied outside the lock: the muxer's thread never waits on the writer.
    if (!e.end && !e.data.buffer->assign(data, size)) {
        std::printf("buffer::reserve malloc return 0\n");
        return;
    }
    std::lock_guard<std::mutex> lk(mutex_);
    // Asked again: a pull clears recording before it drops the queue, and a
    // piece copied meanwhile must not outlive that drop.
    if (!accepting()) return;
    if (bytes_ <= kQueueLimit) {
        bytes_ += e.end ? 0 : size;
        queue_.push_back(std::move(e));
        return;
    }
    disk_flag_set(d.recording, 0);
    disk_flag_set(d.disk_slow, 1);
    queue_.push_back(entry{true, dizu::shared_buffer()});
}

bool disk_writer::take(entry& e) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (queue_.empty()) return false;
    e = std::move(queue_.front());
    queue_.pop_front();
    if (!e.end) bytes_ -= e.data.buffer->size;
    return true;
}

bool disk_writer::pass() {
    entry e;
    bool wrote = take(e);
    if (wrote) write_block(e);
    record_control::instance().tick();
    return wrote;
}

void disk_writer::run() {
    set_thread_name("disk.writer");
    while (running_) {
        if (!pass()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

uint32_t disk_writer::queued_bytes() {
    std::lock_guard<std::mutex> lk(mutex_);
    return static_cast<uint32_t>(bytes_);
}

void disk_writer::set_name_clock(std::function<time_t()> clock) { name_clock_ = std::move(clock); }

void disk_writer::close_file() {
    if (fd_ >= 0) plat_close(fd_);
    fd_ = -1;
}

void disk_writer::close_and_drop() {
    close_file();
    new_file_ = true;
    failed_ = false;
    std::lock_guard<std::mutex> lk(mutex_);
    queue_.clear();
    bytes_ = 0;
}

void disk_writer::reset() { close_and_drop(); }

// Names come from the clock's second: a stop and a start within one second
// must not truncate the file just written, so a taken name gets "_1", "_2"...
std::string disk_writer::next_path() { return std::string(kDiskDir) + record_file_name(name_clock_()); }

bool disk_writer::open_file() {
    const std::string base = next_path();
    for (int n = 0; n < 1000; ++n) {
        std::string path = n ? base + "_" + std::to_string(n) + ".ts" : base + ".ts";
        fd_ = plat_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd_ >= 0) {
            std::printf("begin record %s\n", path.c_str());
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void disk_writer::write_block(const entry& e) {
    if (e.end) {
        close_file();
        new_file_ = true;
        failed_ = false;
        std::printf("close record file\n");
        // The slot ends the last file before it clears recording: the request
        // tells a stop from a cut.
        if (!disk_flag(g_settings.recording) || !disk_flag(g_settings.record)) disk_remount_ro();
        return;
    }
    if (new_file_) {
        // Unmounted, the mount point is a plain folder of the RAM root: a
        // piece queued as the disk went must not start a file there.
        if (!is_mount_point(kDiskDir)) {
            ++unmounted_drops_;
            return;
        }
        new_file_ = false;
        if (!open_file()) {
            // Nothing more of this recording can reach the disk: say so and
            // stop, as a failed write does, rather than drop it unseen. A piece
            // that straggled in behind a stop finds the disk read-only again
            // and ends nothing.
            if (disk_flag(g_settings.recording)) fail(errno);
            return;
        }
    }
    write_data(e.data.buffer->data, e.data.buffer->size);
}

void disk_writer::write_data(const uint8_t* p, uint32_t n) {
    while (n > 0 && fd_ >= 0 && !failed_) {
        ssize_t w = plat_write(fd_, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<uint32_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        const int err = w < 0 ? errno : EIO;
        close_file();
        // The file system's file size limit (vfat: 4 GiB): go on in a new file.
        if (err == EFBIG && open_file()) continue;
        fail(err == EFBIG ? errno : err);
        return;
    }
}

void disk_writer::fail(int err) {
    failed_ = true;
    std::printf("record write fail %d %s\n", err, strerror(err));
    if (err == ENOSPC) disk_flag_set(g_settings.disk_full, 1);
    // The file is already lost: stop now, not at the next picture.
    record_request(0);
    record_stop_now();
}
