// Board root and the file seams: every absolute device path lands under the root.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/platform.h"
#include "vboard/board.h"
#include "board_internal.h"

namespace vboard {
namespace {

// Never destroyed: detached board threads (the board-file watcher) may still
// map paths while the process exits.
std::mutex& root_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::string& root_storage() {
    static std::string* r = new std::string;
    return *r;
}

// Puts the root beside the running binary, so "/opt/x/bin/app" gives "/opt/x/bin/board-root". If
// the link cannot be read, a fixed /tmp path is used.
std::string default_root() {
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "/tmp/tarka-board";
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/board-root";
}

// Creates each prefix in turn and ignores errors, so existing directories are harmless. For "/a/b"
// the search starts past the leading slash: first "/a", then "/a/b" once find returns npos.
void make_dirs(const std::string& path) {
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (!cur.empty()) ::mkdir(cur.c_str(), 0755);
    }
}

void prepare_root(const std::string& r) {
    // The empty entry creates the root itself.
    for (const char* d : {"", "/tmp", "/tmp/web", "/tmp/disk", "/tarka", "/etc", "/board", "/dev", "/var/run"})
        make_dirs(r + d);
}

}  // namespace

// The root is chosen lazily: the environment variable first, else the directory beside the binary.
std::string root() {
    std::lock_guard<std::mutex> lk(root_mutex());
    std::string& r = root_storage();
    if (r.empty()) {
        const char* env = ::getenv("TARKA_BOARD_ROOT");
        r = (env && *env) ? std::string(env) : default_root();
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        prepare_root(r);
    }
    return r;  // a copy, taken under the lock: set_root may run on another thread
}

void set_root(const std::string& dir) {
    std::lock_guard<std::mutex> lk(root_mutex());
    std::string r = dir;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    // The tree is created before the new root is published, so no reader sees a root without its
    // directories.
    prepare_root(r);
    root_storage() = r;
}

// Works on text only: symlinks are not followed. Relative paths are taken from /tmp, so
// "a/../../x" becomes "/tmp/a/../../x", then "/x". A ".." above the top, as in "/..", fails.
bool normalise_path(const std::string& path, std::string& out) {
    std::string abs = path;
    // The program's working directory on the device is /tmp.
    if (abs.empty() || abs[0] != '/') abs = "/tmp/" + abs;
    std::vector<std::string> parts;
    size_t i = 0;
    // Using <= lets the last segment, with no slash after it, be read; j + 1 then passes the end.
    while (i <= abs.size()) {
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        std::string seg = abs.substr(i, j - i);
        if (seg == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    out.clear();
    for (auto& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    return true;
}

namespace {
// "/proc/<digits>/comm"
bool is_board_comm(const std::string& p) {
    const std::string head = "/proc/", tail = "/comm";
    // The size check needs at least one character between head and tail, so "/proc//comm" is
    // rejected.
    if (p.size() <= head.size() + tail.size() || p.compare(0, head.size(), head) != 0 ||
        p.compare(p.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < p.size() - tail.size(); ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}
}  // namespace

// Fails with errno set. /dev is refused because device nodes are served by open_device. Board-made
// /proc files are rebuilt before each read. Other /proc and /sys paths go read-only to the host's
// own files. Everything else lands under the root, so "/etc/TZ" becomes root + "/etc/TZ" and "/"
// becomes the root itself.
bool map_path(const std::string& device_path, std::string& host_path, bool for_write) {
    std::string norm;
    if (!normalise_path(device_path, norm)) {
        errno = ENOENT;
        return false;
    }
    auto under = [&](const char* top) {
        size_t n = strlen(top);
        // The boundary check keeps "/device" from counting as under "/dev".
        return norm.compare(0, n, top) == 0 && (norm.size() == n || norm[n] == '/');
    };
    if (under("/dev")) {
        errno = ENOENT;
        return false;
    }
    // The board's routes and its own processes, not the host's.
    if (norm == "/proc/net/route" || norm == "/proc/net/dev" || is_board_comm(norm)) {
        if (for_write) {
            errno = EACCES;
            return false;
        }
        if (norm == "/proc/net/route") sync_route_file();
        if (norm == "/proc/net/dev") sync_net_dev_file();
        host_path = root() + "/board" + norm;
        return true;
    }
    if (under("/proc") || under("/sys")) {
        if (for_write) {
            errno = EACCES;
            return false;
        }
        host_path = norm;
        return true;
    }
    host_path = root() + (norm == "/" ? "" : norm);
    return true;
}

}  // namespace vboard

using vboard::map_path;

namespace {
// "r+" counts as writing too.
bool mode_writes(const char* mode) { return strpbrk(mode, "wa+") != nullptr; }
bool flags_write(int flags) {
    // O_CREAT or O_TRUNC makes even a read-only open count as writing.
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}
}  // namespace

extern "C" {

int plat_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // open reads its third argument only with O_CREAT, so va_arg is called only then.
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    std::string norm;
    // Device paths must be routed before map_path, which refuses /dev. A bare "/dev" has no
    // trailing slash, so map_path fails it with ENOENT.
    if (vboard::normalise_path(path, norm) && norm.compare(0, 5, "/dev/") == 0)
        return vboard::open_device(norm, flags);
    std::string host;
    if (!map_path(path, host, flags_write(flags))) return -1;
    // O_CLOEXEC keeps host descriptors from leaking into programs this process executes.
    int fd = ::open(host.c_str(), flags | O_CLOEXEC, mode);
    // Only writable opens are noted, keyed by the device path rather than the host path.
    if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY) vboard::note_file_open(fd, norm);
    return fd;
}

int plat_stat(const char* path, struct stat* st) {
    std::string norm;
    if (path && vboard::normalise_path(path, norm) && norm.compare(0, 5, "/dev/") == 0) {
        // Devices are synced first, so a node added or removed by board settings shows at once.
        vboard::sync_board_devices();
        if (!vboard::device_registered(norm)) {
            errno = ENOENT;
            return -1;
        }
        memset(st, 0, sizeof *st);
        st->st_mode = S_IFCHR | 0666;
        return 0;
    }
    std::string host;
    if (!path || !map_path(path, host, false)) return -1;
    return ::stat(host.c_str(), st);
}

FILE* plat_fopen(const char* path, const char* mode) {
    std::string host;
    if (!path || !mode || !map_path(path, host, mode_writes(mode))) return nullptr;
    // The "e" mode letter is the glibc close-on-exec flag, matching O_CLOEXEC in plat_open.
    std::string m = std::string(mode) + "e";
    return ::fopen(host.c_str(), m.c_str());
}

int plat_unlink(const char* path) {
    std::string host;
    if (!path || !map_path(path, host, true)) return -1;
    return ::unlink(host.c_str());
}

int plat_rename(const char* from, const char* to) {
    std::string a, b;
    // Both ends must map as writable, so a rename out of /proc or /sys fails.
    if (!from || !to || !map_path(from, a, true) || !map_path(to, b, true)) return -1;
    return ::rename(a.c_str(), b.c_str());
}

int plat_mkdir(const char* path, mode_t mode) {
    std::string host;
    if (!path || !map_path(path, host, true)) return -1;
    return ::mkdir(host.c_str(), mode);
}

int plat_rmdir(const char* path) {
    std::string host;
    if (!path || !map_path(path, host, true)) return -1;
    return ::rmdir(host.c_str());
}

int plat_access(const char* path, int mode) {
    std::string norm;
    if (path && vboard::normalise_path(path, norm) && norm.compare(0, 5, "/dev/") == 0) {
        vboard::sync_board_devices();
        // The access mode is not checked for devices; any registered node passes.
        if (vboard::device_registered(norm)) return 0;
        errno = ENOENT;
        return -1;
    }
    std::string host;
    if (!path || !map_path(path, host, (mode & W_OK) != 0)) return -1;
    return ::access(host.c_str(), mode);
}

int plat_truncate(const char* path, off_t length) {
    std::string host;
    if (!path || !map_path(path, host, true)) return -1;
    return ::truncate(host.c_str(), length);
}

DIR* plat_opendir(const char* path) {
    std::string host;
    if (!path || !map_path(path, host, false)) return nullptr;
    return ::opendir(host.c_str());
}

ssize_t plat_readlink(const char* path, char* buf, size_t len) {
    if (!path || !buf) {
        errno = EFAULT;
        return -1;
    }
    // The program lives in /tmp on the device.
    if (strcmp(path, "/proc/self/exe") == 0) {
        // Reports where the program lives on the device, not the host binary.
        static const char exe[] = "/tmp/tarkad";
        // Truncates to len with no terminator, as readlink does.
        size_t n = sizeof exe - 1 < len ? sizeof exe - 1 : len;
        memcpy(buf, exe, n);
        return static_cast<ssize_t>(n);
    }
    std::string host;
    if (!map_path(path, host, false)) return -1;
    return ::readlink(host.c_str(), buf, len);
}

int plat_statfs(const char* path, struct statfs* st) {
    std::string host;
    if (!path || !map_path(path, host, false)) return -1;
    return ::statfs(host.c_str(), st);
}

int plat_is_mount_point(const char* path) {
    std::string norm;
    if (!path || !vboard::normalise_path(path, norm)) return 0;
    return vboard::is_mounted(norm) ? 1 : 0;
}

int plat_map_path(const char* path, char* buf, size_t len) {
    std::string host;
    if (!buf || len == 0) return -1;
    // Cleared first, so a caller that ignores the result still sees an empty string.
    buf[0] = 0;
    // Room for the terminator is required: a 20-character host path needs len of at least 21.
    if (!path || !map_path(path, host, false) || host.size() + 1 > len) return -1;
    memcpy(buf, host.c_str(), host.size() + 1);
    return 0;
}

}  // extern "C"
