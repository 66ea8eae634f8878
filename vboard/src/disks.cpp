// The board's removable disks: a USB disk and an SD card, each a hidden folder of
// the root ("<root>/.board/disks/usb", ".../sd") that the system reaches only by
// mounting it at "/tmp/disk/". Their "/dev" nodes exist while they are plugged;
// plugging and pulling (board file key "<disk>.plugged") sends the kernel's block
// uevents on netlink protocol 15.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "board_disks.h"
#include "board_internal.h"

namespace vboard {
namespace {

// disk_mount, disk_umount and the mount command compare normalised targets against this exact
// string.
const char kMountDir[] = "/tmp/disk";

struct disk_kind {
    const char* key;        // board file key: its file system
    const char* folder;     // under "<root>/.board/disks/"
    const char* def_nodes;  // partition first, then the whole disk
    unsigned major;
    const char* devpath;    // uevent path up to the disk's name
};

const disk_kind kDisks[] = {
    {"usb_disk", "usb", "sda1,sda", 8,
     "/devices/platform/soc/10030000.usb/usb1/1-1/1-1:1.0/host0/target0:0:0/0:0:0:0/block/"},
    {"sd_disk", "sd", "mmcblk0p1,mmcblk0", 179, "/devices/platform/soc/10020000.sdhci/mmc_host/mmc0/mmc0:0001/block/"},
};
// This sizes the per-disk arrays in state and must equal the number of entries in kDisks. The disk
// index used throughout this file is the position in that table.
constexpr int kDiskCount = 2;

// One mutex guards every field. Only one disk can be mounted at a time, at kMountDir.
struct state {
    std::mutex mutex;
    int mounted = -1;  // disk index, -1 none
    std::string node;  // the node mounted
    std::string fstype;
    bool read_only = false;
    std::map<int, int> open_fds;  // descriptor -> disk, opened under the mount
    int64_t written[kDiskCount] = {0, 0};  // bytes since the mount, for the write-error knob
    // -1 means not sampled yet, so the first disks_report_changes only records the state and sends
    // no events.
    int last_plugged[kDiskCount] = {-1, -1};
    bool installed = false;
};

state& s() {
    static state* st = new state;
    return *st;
}

// For example, key(0, ".plugged") gives "usb_disk.plugged".
std::string key(int d, const char* sub) { return std::string(kDisks[d].key) + sub; }

std::string fs_of(int d) { return setting(kDisks[d].key, ""); }
bool declared(int d) { return !fs_of(d).empty(); }
// A disk exists only when its key names a file system. An unset ".plugged" counts as plugged.
bool plugged(int d) { return declared(d) && setting_int(key(d, ".plugged"), 1) != 0; }

// The list is split on commas, spaces are trimmed and empty pieces dropped. For example, " sdb1 ,
// ,sdb" gives {"sdb1", "sdb"}. The loop runs to i == size, so the last piece is kept, and an empty
// list yields no nodes. The first name holds the file system and the last is the whole disk.
std::vector<std::string> nodes_of(int d) {
    std::string list = setting(key(d, ".nodes"), kDisks[d].def_nodes);
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= list.size()) {
        size_t j = list.find(',', i);
        if (j == std::string::npos) j = list.size();
        std::string n = list.substr(i, j - i);
        while (!n.empty() && n.front() == ' ') n.erase(0, 1);
        while (!n.empty() && n.back() == ' ') n.pop_back();
        if (!n.empty()) out.push_back(n);
        i = j + 1;
    }
    return out;
}

// The disk whose node "/dev/NAME" is, or -1; `first` tells the node that holds
// the file system (the partition, or the whole disk when it has none).
int disk_of_node(const std::string& dev_path, bool* first) {
    if (dev_path.compare(0, 5, "/dev/") != 0) return -1;
    std::string name = dev_path.substr(5);
    // The first match in table order wins. Undeclared disks are skipped, so their nodes give -1.
    // With the default lists, "/dev/sda1" gives 0 with first true, and "/dev/sda" gives 0 with
    // first false.
    for (int d = 0; d < kDiskCount; ++d) {
        if (!declared(d)) continue;
        auto nodes = nodes_of(d);
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == name) {
                if (first) *first = i == 0;
                return d;
            }
    }
    return -1;
}

// The prefix must end at a path component. "/tmp/disk" gives rest "", "/tmp/disk/a" gives "/a",
// and "/tmp/diskx" is rejected.
bool under_mount(const std::string& norm, std::string* rest) {
    const size_t n = sizeof kMountDir - 1;
    if (norm.compare(0, n, kMountDir) != 0 || (norm.size() != n && norm[n] != '/')) return false;
    if (rest) *rest = norm.substr(n);
    return true;
}

std::string folder_of(int d) { return root() + "/.board/disks/" + kDisks[d].folder; }

// The caller holds the mutex. The table is written beside the real one and renamed over it, so a
// reader sees either the old table or the new one in full. With nothing mounted the file is empty.
// If the temporary file cannot be opened, the old table stays. A line reads, for example,
// "/dev/sda1 /tmp/disk vfat rw 0 0".
void write_mount_table_locked() {
    std::string path = root() + "/board/mounts";
    std::string tmp = path + ".tmp";
    FILE* f = ::fopen(tmp.c_str(), "we");
    if (!f) return;
    if (s().mounted >= 0)
        fprintf(f, "/dev/%s %s %s %s 0 0\n", s().node.c_str(), kMountDir, s().fstype.c_str(),
                s().read_only ? "ro" : "rw");
    fclose(f);
    ::rename(tmp.c_str(), path.c_str());
}

// The folder chain is created with mkdir errors ignored, so existing folders are fine. Each mount
// starts writable, with the disk's write-error byte count at zero.
int mount_locked(int d, const std::string& node, const std::string& fstype) {
    if (s().mounted >= 0) {
        errno = EBUSY;
        return -1;
    }
    std::string folder = folder_of(d);
    ::mkdir((root() + "/.board").c_str(), 0755);
    ::mkdir((root() + "/.board/disks").c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    s().mounted = d;
    s().node = node;
    s().fstype = fstype;
    s().read_only = false;
    s().written[d] = 0;
    write_mount_table_locked();
    return 0;
}

// The folder's bytes: the disk's used space.
int64_t used_bytes(const std::string& dir) {
    int64_t total = 0;
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return 0;
    while (struct dirent* e = ::readdir(dp)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) continue;
        total += S_ISDIR(st.st_mode) ? used_bytes(p) : static_cast<int64_t>(st.st_size);
    }
    ::closedir(dp);
    return total;
}

// The message is "ACTION@DEVPATH", a NUL, then KEY=VALUE fields each followed by a NUL. A
// partition's path puts the whole-disk name in between, so with defaults sda1 becomes devpath +
// "sda/sda1".
void send_uevent(int d, const std::string& name, bool add, bool partition) {
    std::string path = std::string(kDisks[d].devpath) + (partition ? nodes_of(d).back() + "/" : "") + name;
    std::string action = add ? "add" : "remove";
    std::string msg = action + "@" + path;
    msg.push_back('\0');
    for (std::string f : {"ACTION=" + action, "DEVPATH=" + path, std::string("SUBSYSTEM=block"), "DEVNAME=" + name,
                          std::string(partition ? "DEVTYPE=partition" : "DEVTYPE=disk")}) {
        msg += f;
        msg.push_back('\0');
    }
    netlink_send(kUeventProtocol, msg.data(), msg.size());
}

// The disk's uevents: the whole disk first, then its partitions; removal the
// other way round, as the kernel sends them.
void send_plug_events(int d, bool add) {
    auto nodes = nodes_of(d);
    if (nodes.empty()) return;
    // With a single node, parts is empty and only the whole-disk event is sent.
    const std::string disk = nodes.back();
    std::vector<std::string> parts(nodes.begin(), nodes.end() - 1);
    if (add) send_uevent(d, disk, true, false);
    for (auto& p : parts) send_uevent(d, p, add, true);
    if (!add) send_uevent(d, disk, false, false);
}

}  // namespace

// Changes are worked out under the lock and events are sent after it is released. In changes, -1
// means no event, 1 means plugged and 0 means pulled. For example, last 1 and now 0 gives the
// remove events.
void disks_report_changes() {
    int changes[kDiskCount];
    {
        std::lock_guard<std::mutex> lk(s().mutex);
        for (int d = 0; d < kDiskCount; ++d) {
            int now = plugged(d) ? 1 : 0;
            changes[d] = (s().last_plugged[d] >= 0 && s().last_plugged[d] != now) ? now : -1;
            s().last_plugged[d] = now;
        }
    }
    for (int d = 0; d < kDiskCount; ++d)
        if (changes[d] >= 0) send_plug_events(d, changes[d] == 1);
}

void disks_install() {
    {
        std::lock_guard<std::mutex> lk(s().mutex);
        if (s().installed) return;
        s().installed = true;
    }
    disks_report_changes();  // the state at start sends nothing
    // Each later board-file change is compared with the state primed by the call above.
    add_change_listener([] { disks_report_changes(); });
}

// Both the partition and the whole-disk node exist only while the disk is declared and plugged.
bool disk_node_exists(const std::string& dev_path) {
    bool first = false;
    int d = disk_of_node(dev_path, &first);
    return d >= 0 && plugged(d);
}

// "/tmp/disk/x" maps to "<root>/.board/disks/<folder>/x" for the mounted disk. When nothing is
// mounted the result is false and host is left untouched.
bool disk_map(const std::string& norm, std::string& host) {
    std::string rest;
    if (!under_mount(norm, &rest)) return false;
    std::lock_guard<std::mutex> lk(s().mutex);
    if (s().mounted < 0) return false;
    host = folder_of(s().mounted) + rest;
    return true;
}

// The result is -1 when the path is outside the mount or nothing is mounted, and -2 with EROFS for
// a write on a read-only mount. Otherwise it is the mounted disk's index. O_CREAT or O_TRUNC
// counts as a write even with O_RDONLY.
int disk_open_check(const std::string& norm, int flags) {
    if (!under_mount(norm, nullptr)) return -1;
    std::lock_guard<std::mutex> lk(s().mutex);
    if (s().mounted < 0) return -1;
    bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
    if (writes && s().read_only) {
        errno = EROFS;
        return -2;
    }
    return s().mounted;
}

// These records make umount busy and route writes through disk_write_fault.
void disk_note_open(int fd, int disk) {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().open_fds[fd] = disk;
}

void disk_note_close(int fd) {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().open_fds.erase(fd);
}

// The checks run in order: delay (outside the lock), unplugged gives EIO, ".file_limit" caps by
// file position, and the ".write_error" budget applies last. With file_limit 1000 at position 900,
// a write of 500 becomes 100, and at position 1000 it fails with EFBIG. The written count grows by
// the allowed len, not by what the host write later returns.
bool disk_write_fault(int fd, size_t& len) {
    int d;
    {
        std::lock_guard<std::mutex> lk(s().mutex);
        auto it = s().open_fds.find(fd);
        if (it == s().open_fds.end()) return false;
        d = it->second;
    }
    long delay = setting_int(key(d, ".write_delay_ms"), 0);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (!plugged(d)) {
        errno = EIO;
        return true;
    }
    long limit = setting_int(key(d, ".file_limit"), 0);
    if (limit > 0) {
        off_t pos = ::lseek(fd, 0, SEEK_CUR);
        if (pos >= limit) {
            errno = EFBIG;
            return true;
        }
        if (static_cast<int64_t>(pos) + static_cast<int64_t>(len) > limit) len = static_cast<size_t>(limit - pos);
    }
    std::string err = setting(key(d, ".write_error"), "");
    std::lock_guard<std::mutex> lk(s().mutex);
    if (!err.empty()) {
        int64_t after = setting_int(key(d, ".write_error_after"), 0);
        if (s().written[d] >= after) {
            errno = err == "ENOSPC" ? ENOSPC : EIO;
            return true;
        }
        // For example, write_error "ENOSPC" with write_error_after 4096, 4000 bytes already
        // written and len 200 gives len 96. The next write then fails with ENOSPC. Any other text
        // gives EIO.
        if (s().written[d] + static_cast<int64_t>(len) > after) len = static_cast<size_t>(after - s().written[d]);
    }
    s().written[d] += static_cast<int64_t>(len);
    return false;
}

bool disk_stat_fix(const std::string& norm, struct stat* st) {
    if (!under_mount(norm, nullptr)) return false;
    std::lock_guard<std::mutex> lk(s().mutex);
    if (s().mounted < 0) return false;
    // Every path under the mount then reports a device built from the disk's major number and
    // minor 1.
    st->st_dev = makedev(kDisks[s().mounted].major, 1);
    return true;
}

// The result is always true. Outside the mount, or with nothing mounted, fixed figures are used.
bool disk_statfs(const std::string& norm, struct statfs* st) {
    int d;
    {
        std::lock_guard<std::mutex> lk(s().mutex);
        d = under_mount(norm, nullptr) ? s().mounted : -1;
    }
    memset(st, 0, sizeof *st);
    st->f_type = 0x4d44;  // the board's own file system: a fixed size, as a flash partition
    st->f_bsize = 4096;
    st->f_namelen = 255;
    if (d < 0) {
        st->f_blocks = 65536;  // 256 MiB
        st->f_bfree = st->f_bavail = 32768;
        return true;
    }
    const int64_t mib = 1 << 20;
    int64_t size = static_cast<int64_t>(setting_int(key(d, ".size_mb"), 8192)) * mib;
    // The free space is ".free_mb" less the folder's bytes, clamped at 0. For example, free_mb 10
    // with 2 MiB used gives 8 MiB, or 2048 blocks. free_mb 1 with 1.5 MiB used gives 0.
    int64_t free_bytes = static_cast<int64_t>(setting_int(key(d, ".free_mb"), 4096)) * mib - used_bytes(folder_of(d));
    if (free_bytes < 0) free_bytes = 0;
    st->f_blocks = static_cast<fsblkcnt_t>(size / 4096);
    st->f_bfree = st->f_bavail = static_cast<fsblkcnt_t>(free_bytes / 4096);
    return true;
}

// For example, with sd_disk "vfat", mounting "/dev/mmcblk0p1" on "/tmp/disk" as "vfat" mounts disk
// 1 with node "mmcblk0p1". "/dev/mmcblk0" gives EINVAL, and so does any disk declared "none". An
// ntfs mount is recorded as "fuseblk".
int disk_mount(const std::string& source, const std::string& target, const std::string& fstype) {
    std::string src, dst;
    if (!normalise_path(source, src) || !normalise_path(target, dst) || dst != kMountDir) {
        errno = ENOENT;
        return -1;
    }
    bool first = false;
    int d = disk_of_node(src, &first);
    if (d < 0 || !plugged(d)) {
        errno = ENOENT;
        return -1;
    }
    // Only the node holding the file system mounts, and only as its own type.
    if (!first || fstype != fs_of(d) || fstype == "none") {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> lk(s().mutex);
    return mount_locked(d, src.substr(5), fstype == "ntfs" ? "fuseblk" : fstype);
}

int disk_umount(const std::string& target, int flags) {
    std::string dst;
    if (!normalise_path(target, dst) || dst != kMountDir) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> lk(s().mutex);
    if (s().mounted < 0) {
        errno = EINVAL;
        return -1;
    }
    bool busy = false;
    // The disk is busy while any noted descriptor belongs to it. MNT_DETACH unmounts anyway and
    // leaves those descriptors noted, so they still pass through disk_write_fault.
    for (auto& f : s().open_fds) busy = busy || f.second == s().mounted;
    if (busy && !(flags & MNT_DETACH)) {
        errno = EBUSY;
        return -1;
    }
    s().mounted = -1;
    s().node.clear();
    write_mount_table_locked();
    return 0;
}

// argv[0] of "mount" is not checked. A mount request gives 1 for unrecognised arguments and 32
// when nothing is mounted. ntfs-3g gives 127 unless invoked by the exact path "/tmp/ntfs-3g".
void add_disk_commands(std::map<std::string, command_handler>& h) {
    // mount -o remount,ro|rw /tmp/disk/
    h["mount"] = [](const std::vector<std::string>& argv, const std::string&) -> command_result {
        std::string dst;
        if (argv.size() != 4 || argv[1] != "-o" || !normalise_path(argv[3], dst) || dst != kMountDir)
            return {1, ""};
        bool ro;
        if (argv[2] == "remount,ro") ro = true;
        else if (argv[2] == "remount,rw") ro = false;
        else return {1, ""};
        std::lock_guard<std::mutex> lk(s().mutex);
        if (s().mounted < 0) return {32, ""};
        s().read_only = ro;
        write_mount_table_locked();
        return {0, ""};
    };
    // /tmp/ntfs-3g NODE /tmp/disk/
    h["ntfs-3g"] = [](const std::vector<std::string>& argv, const std::string&) -> command_result {
        if (argv.size() != 3 || argv[0] != "/tmp/ntfs-3g") return {127, ""};
        return {disk_mount(argv[1], argv[2], "ntfs") == 0 ? 0 : 1, ""};
    };
}

}  // namespace vboard
