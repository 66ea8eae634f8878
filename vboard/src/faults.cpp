// Fault knobs of the file seam. CI runs as root, where a read-only folder still
// accepts writes, so a failing medium is simulated here: writes to a chosen file
// stop after a byte budget, as on a full disk.
#include <errno.h>

#include <map>
#include <mutex>

#include "vboard/board.h"
#include "board_internal.h"

namespace vboard {
namespace {

struct state {
    std::mutex mutex;
    std::map<std::string, long> budgets;   // normalised device path -> bytes left
    std::map<int, std::string> open_files;  // descriptor -> its path, while a knob is armed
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

void note_file_open(int fd, const std::string& norm) {
    std::lock_guard<std::mutex> lk(s().mutex);
    if (s().budgets.count(norm)) s().open_files[fd] = norm;
    else s().open_files.erase(fd);
}

void note_file_close(int fd) {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().open_files.erase(fd);
}

bool write_fault(int fd, size_t& len) {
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
