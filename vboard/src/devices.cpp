// Device-node table. Each open node gets a real descriptor (an eventfd) so that
// poll/select work; the driver signals readiness on it.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <set>
#include <mutex>

#include "platform/platform.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "board_disks.h"
#include "board_internal.h"

namespace vboard {
namespace {

// All of the board's registries share this one mutex. Every function below holds it only around
// map access and releases it before calling a driver. The mutex is not recursive, so a driver that
// called back in here while it was held would block.
struct tables {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<device_driver>> drivers;
    // Keyed by the host descriptor the driver made. An entry exists from a successful open_device
    // until plat_close removes it.
    std::map<int, std::shared_ptr<device_file>> open_files;
    // user mappings made by drivers: address -> driver that made it
    std::map<uintptr_t, std::shared_ptr<device_driver>> mappings;
    // This set is independent of the driver map: marking or unmarking a path neither needs nor
    // changes a registered driver.
    std::set<std::string> regular;  // nodes stat() shows as regular files
};

// The table is built on the first call, so a caller running during static initialisation still
// finds a constructed table.
tables& t() {
    static tables* tb = new tables;  // outlives static destructors of callers
    return *tb;
}

}  // namespace

// The board's own nodes, registered before the first lookup so that a test or a
// later registration can still replace or remove them.
void install_builtin_devices() {
    static std::once_flag once;
    static thread_local bool installing = false;  // install() registers through register_device
    // install() reaches register_device, which calls back here on the same thread. Without this
    // early return the nested call would re-enter call_once on the flag whose first call is still
    // running, and that blocks.
    if (installing) return;
    std::call_once(once, [] {
        installing = true;
        media::install();
        install_sensors();
        install_rtc();
        install_receivers();
        installing = false;
    });
}

// The default descriptor is a nonblocking eventfd whose counter starts at 0, so a fresh node is
// not readable. The path and flags are ignored. A -1 from eventfd is passed on by open_device with
// errno as eventfd left it.
int device_driver::make_descriptor(const std::string&, int) { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// These are the base defaults for a driver that does not override them: ioctl fails with ENOTTY,
// mmap gives MAP_FAILED with ENODEV, read and write fail with EINVAL, and munmap goes straight to
// the host.
int device_driver::ioctl(device_file&, unsigned long, void*) {
    errno = ENOTTY;
    return -1;
}
void* device_driver::mmap(device_file&, void*, size_t, int, int, off_t) {
    errno = ENODEV;
    return MAP_FAILED;
}
int device_driver::munmap(void* addr, size_t len) { return ::munmap(addr, len); }
ssize_t device_driver::read(device_file&, void*, size_t) {
    errno = EINVAL;
    return -1;
}
ssize_t device_driver::write(device_file&, const void*, size_t) {
    errno = EINVAL;
    return -1;
}

// Adds 1 to the eventfd counter, which makes the descriptor readable to poll or select. Repeated
// signals add up in the counter.
void device_file::signal_ready() {
    uint64_t one = 1;
    ssize_t r = ::write(fd, &one, sizeof one);
    (void)r;
}

// On an eventfd opened without EFD_SEMAPHORE, one read returns the whole counter and resets it to
// 0, so a single call clears any number of signals. On a counter already at 0 the nonblocking read
// fails and nothing changes.
void device_file::clear_ready() {
    uint64_t v;
    ssize_t r = ::read(fd, &v, sizeof v);
    (void)r;
}

// Built-ins are installed first so that a later registration at the same path replaces them rather
// than being overwritten by them. Files already open keep the old driver through their shared_ptr.
void register_device(const std::string& path, std::shared_ptr<device_driver> driver) {
    install_builtin_devices();
    std::lock_guard<std::mutex> lk(t().mutex);
    t().drivers[path] = std::move(driver);
}

// Built-ins are installed first so that removing a built-in is not undone later. Descriptors
// already open on the path keep working through their own driver pointer.
void unregister_device(const std::string& path) {
    install_builtin_devices();
    std::lock_guard<std::mutex> lk(t().mutex);
    t().drivers.erase(path);
}

void set_device_regular(const std::string& path, bool on) {
    std::lock_guard<std::mutex> lk(t().mutex);
    if (on) {
        t().regular.insert(path);
    } else {
        t().regular.erase(path);
    }
}

bool device_is_regular(const std::string& path) {
    std::lock_guard<std::mutex> lk(t().mutex);
    return t().regular.count(path) != 0;
}

bool device_registered(const std::string& path) {
    install_builtin_devices();
    std::lock_guard<std::mutex> lk(t().mutex);
    return t().drivers.count(path) != 0;
}

// Unlike device_registered, this does not install the built-ins, so before the first install it
// finds only drivers registered explicitly.
std::shared_ptr<device_driver> find_registered_driver(const std::string& path) {
    std::lock_guard<std::mutex> lk(t().mutex);
    auto it = t().drivers.find(path);
    return it == t().drivers.end() ? nullptr : it->second;
}

std::shared_ptr<device_file> find_device_file(int fd) {
    std::lock_guard<std::mutex> lk(t().mutex);
    auto it = t().open_files.find(fd);
    return it == t().open_files.end() ? nullptr : it->second;
}

// The driver is looked up under the lock, but make_descriptor and the driver's open run outside
// it. The descriptor is published in open_files only after open succeeds, so no plat_ call can see
// a half-opened file.
int open_device(const std::string& path, int flags) {
    install_builtin_devices();
    sync_board_devices();
    std::shared_ptr<device_driver> drv;
    {
        std::lock_guard<std::mutex> lk(t().mutex);
        auto it = t().drivers.find(path);
        if (it != t().drivers.end()) drv = it->second;
    }
    if (!drv) {
        errno = ENOENT;  // never falls through to the host's devices
        return -1;
    }
    int fd = drv->make_descriptor(path, flags);
    if (fd < 0) return -1;
    auto f = std::make_shared<device_file>();
    f->fd = fd;
    f->flags = flags;
    f->path = path;
    f->driver = drv;
    if (drv->open(*f) != 0) {
        // errno is saved before close(), which may change it. A zero errno is reported as ENODEV.
        int e = errno ? errno : ENODEV;
        ::close(fd);
        errno = e;
        return -1;
    }
    std::lock_guard<std::mutex> lk(t().mutex);
    t().open_files[fd] = f;
    return fd;
}

}  // namespace vboard

extern "C" {

// A device descriptor is unlisted under the lock before the driver's close runs. Any other
// descriptor is reported to the file-fault and disk trackers instead. The host close runs in both
// cases.
int plat_close(int fd) {
    std::shared_ptr<vboard::device_file> f;
    {
        std::lock_guard<std::mutex> lk(vboard::t().mutex);
        auto it = vboard::t().open_files.find(fd);
        if (it != vboard::t().open_files.end()) {
            f = it->second;
            vboard::t().open_files.erase(it);
        }
    }
    if (f) f->driver->close(*f);
    else {
        vboard::note_file_close(fd);
        vboard::disk_note_close(fd);
    }
    return ::close(fd);
}

int plat_ioctl(int fd, unsigned long request, void* arg) {
    auto f = vboard::find_device_file(fd);
    if (!f) {
        errno = ENOTTY;  // only board devices take requests
        return -1;
    }
    return f->driver->ioctl(*f, request, arg);
}

// Anonymous mappings (fd < 0) and non-device descriptors go to the host. A driver mapping that
// succeeds is recorded by its returned start address so that plat_munmap can route back to that
// driver.
void* plat_mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
    if (fd < 0) return ::mmap(addr, len, prot, flags, fd, offset);
    auto f = vboard::find_device_file(fd);
    if (!f) return ::mmap(addr, len, prot, flags, fd, offset);
    void* p = f->driver->mmap(*f, addr, len, prot, flags, offset);
    if (p != MAP_FAILED) {
        std::lock_guard<std::mutex> lk(vboard::t().mutex);
        vboard::t().mappings[reinterpret_cast<uintptr_t>(p)] = f->driver;
    }
    return p;
}

// Only an address equal to a recorded mapping start goes to its driver, and that entry is removed
// first. Any other address goes to the host munmap.
int plat_munmap(void* addr, size_t len) {
    std::shared_ptr<vboard::device_driver> drv;
    {
        std::lock_guard<std::mutex> lk(vboard::t().mutex);
        auto it = vboard::t().mappings.find(reinterpret_cast<uintptr_t>(addr));
        if (it != vboard::t().mappings.end()) {
            drv = it->second;
            vboard::t().mappings.erase(it);
        }
    }
    return drv ? drv->munmap(addr, len) : ::munmap(addr, len);
}

ssize_t plat_read(int fd, void* buf, size_t len) {
    auto f = vboard::find_device_file(fd);
    return f ? f->driver->read(*f, buf, len) : ::read(fd, buf, len);
}

// Writes to device nodes skip the fault knobs. For host files, write_fault and then
// disk_write_fault may shorten len in place, making a short write (a budget of 10 bytes turns a
// 100-byte write into 10), or may fail the call with errno already set.
ssize_t plat_write(int fd, const void* buf, size_t len) {
    auto f = vboard::find_device_file(fd);
    if (f) return f->driver->write(*f, buf, len);
    if (vboard::write_fault(fd, len) || vboard::disk_write_fault(fd, len)) return -1;
    return ::write(fd, buf, len);
}

}  // extern "C"
