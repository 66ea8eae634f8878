// Fault knobs of the file seam. CI runs as root, where a read-only folder still
// accepts writes, so a failing medium is simulated here: writes to a chosen file
// stop after a byte budget, as on a full disk, or each wait first, as on a slow one.
#include <errno.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "vboard/board.h"
#include "board_internal.h"

namespace vboard {
namespace {

struct state {
    std::mutex mutex;
    std::map<std::string, long> budgets;   // normalised device path -> bytes left
    std::map<std::string, long> delays;    // normalised device path -> ms before each write
    std::map<int, std::string> open_files;  // descriptor -> its path, for every file open for writing
};

state& s() {
    static state* st = new state;
    return *st;
}

}  // namespace

void set_write_fault(const std::string& device_path, long bytes) {
    std::string norm;
    if (!normalise_path(device_path, norm)) return;
    std::lock_guard<std::mutex> lk(s().mutex);
    if (bytes < 0) s().budgets.erase(norm);
    else s().budgets[norm] = bytes;
}

void set_write_delay(const std::string& device_path, long ms) {
    std::string norm;
    if (!normalise_path(device_path, norm)) return;
    std::lock_guard<std::mutex> lk(s().mutex);
    if (ms <= 0) s().delays.erase(norm);
    else s().delays[norm] = ms;
}

// Every file, not only armed ones: the board file's delay may be set while the
// file is already being written.
void note_file_open(int fd, const std::string& norm) {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().open_files[fd] = norm;
}

void note_file_close(int fd) {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().open_files.erase(fd);
}

bool write_fault(int fd, size_t& len) {
    std::string path;
    long delay = 0;
    {
        std::lock_guard<std::mutex> lk(s().mutex);
        auto f = s().open_files.find(fd);
        if (f == s().open_files.end()) return false;
        path = f->second;
        auto d = s().delays.find(path);
        if (d != s().delays.end()) delay = d->second;
    }
    // Read at each write, so a test can slow a job down and let it go again.
    if (delay <= 0) delay = setting_int(path + ".write_delay_ms", 0);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard<std::mutex> lk(s().mutex);
    auto f = s().open_files.find(fd);
    if (f == s().open_files.end()) return false;
    auto b = s().budgets.find(f->second);
    if (b == s().budgets.end()) return false;
    if (b->second <= 0) {
        errno = ENOSPC;
        return true;
    }
    if (static_cast<long>(len) > b->second) len = static_cast<size_t>(b->second);
    b->second -= static_cast<long>(len);
    return false;
}

}  // namespace vboard
