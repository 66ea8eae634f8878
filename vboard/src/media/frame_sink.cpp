// The frame sink. The folder is looked at no more than once a second, so the
// sink costs a clock reading per frame while no test wants it. One lock for all
// files: encoder channels write from their own threads.
#include "frame_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "mkp_video.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace vboard {
namespace media {
namespace {

const char kDir[] = "/tmp/frame_sink";
// A runaway test must not fill the disk.
constexpr uint64_t kDefaultLimit = 256ull << 20;
constexpr auto kCheckPeriod = std::chrono::seconds(1);

struct sink_file {
    int fd = -1;
    uint64_t bytes = 0;
};

struct sink_state {
    std::mutex mutex;
    std::map<std::string, sink_file> open;
    // Names this process has written: the first open starts the file afresh, later
    // ones (a recreated channel, after a close) append. True once the file is full.
    std::map<std::string, bool> known;
    bool present = false;
    bool checked = false;
    std::chrono::steady_clock::time_point checked_at;
    uint64_t limit = kDefaultLimit;
};

sink_state& st() {
    static sink_state* s = new sink_state;  // encoder threads may write during exit
    return *s;
}

// Caller holds the lock.
void close_all(sink_state& s) {
    for (auto& kv : s.open) ::close(kv.second.fd);
    s.open.clear();
}

// Caller holds the lock.
bool folder_present(sink_state& s) {
    const auto now = std::chrono::steady_clock::now();
    if (s.checked && now - s.checked_at < kCheckPeriod) return s.present;
    s.checked = true;
    s.checked_at = now;
    std::string host;
    struct stat sb;
    s.present = map_path(kDir, host, false) && ::stat(host.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    if (!s.present) {  // a test removed the folder, files and all: a new one starts afresh
        close_all(s);
        s.known.clear();
    }
    return s.present;
}

// One plain file name: nothing that reaches another folder.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Caller holds the lock. Null when the file cannot be opened (the folder went).
sink_file* open_file(sink_state& s, const std::string& name) {
    auto it = s.open.find(name);
    if (it != s.open.end()) return &it->second;
    std::string host;
    if (!map_path(std::string(kDir) + "/" + name, host, true)) return nullptr;
    const bool fresh = s.known.find(name) == s.known.end();
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0644);
    if (fd < 0) return nullptr;
    struct stat sb;
    sink_file f;
    f.fd = fd;
    f.bytes = ::fstat(fd, &sb) == 0 ? static_cast<uint64_t>(sb.st_size) : 0;
    s.known.emplace(name, false);
    return &s.open.emplace(name, f).first->second;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

const char* extension(uint32_t payload) {
    switch (payload) {
        case PT_H264: return "h264";
        case PT_H265: return "h265";
        default: return "mjpeg";  // MJPEG and JPEG
    }
}

}  // namespace

void frame_sink_write(const std::string& name, const uint8_t* data, size_t size) {
    if (size == 0 || !data || !plain_name(name)) return;
    sink_state& s = st();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!folder_present(s)) return;
    auto known = s.known.find(name);
    if (known != s.known.end() && known->second) return;  // full
    sink_file* f = open_file(s, name);
    if (!f) return;
    // Whole frames only, and none after the first that does not fit: the file
    // ends cleanly instead of with a gap.
    if (f->bytes + size > s.limit) {
        s.known[name] = true;
        return;
    }
    if (write_all(f->fd, data, size))
        f->bytes += size;
    else
        s.known[name] = true;  // cut short (disk full): nothing readable would follow
}

void frame_sink_close() {
    sink_state& s = st();
    std::lock_guard<std::mutex> lk(s.mutex);
    close_all(s);
    s.checked = false;  // the next write looks at the folder again
}

void frame_sink_set_limit(uint64_t bytes) {
    sink_state& s = st();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.limit = bytes ? bytes : kDefaultLimit;
}

void frame_sink_venc(int chn, uint32_t payload, const uint8_t* data, size_t size) {
    frame_sink_write("venc" + std::to_string(chn) + "." + extension(payload), data, size);
}

}  // namespace media
}  // namespace vboard
