// Character devices of vx_osal: device records, and registered devices entered in
// the board's device table, so user space reaches them through plat_open and
// plat_ioctl as it reaches the kernel's nodes on the device.
#include <errno.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/ioctl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "standin_internal.h"
#include "vboard/board.h"
#include "vx_osal_dev.h"
#include "vxk_standin.h"

namespace {

constexpr long kRestartSys = -512;  // the kernel turns it into EINTR for the caller

// The board's side of a registered node. It keeps the file operations, not the
// record: the module may destroy the record while a descriptor is still open, and a
// descriptor of a deregistered node answers ENODEV.
class kernel_node : public vboard::device_driver {
public:
    explicit kernel_node(osal_fileops_t* fops) : fops_(fops) {}
    void gone() { gone_ = true; }

    int open(vboard::device_file&) override {
        if (gone_) return fail(ENODEV);
        return fops_ && fops_->open ? result(fops_->open(nullptr)) : 0;
    }
    void close(vboard::device_file&) override {
        if (!gone_ && fops_ && fops_->release) fops_->release(nullptr);
    }
    // As the kernel runs it: the record's bytes (size and direction from the command
    // word) copied in, the operation run on the kernel copy, copied back for reads.
    int ioctl(vboard::device_file&, unsigned long request, void* arg) override {
        const unsigned int cmd = static_cast<unsigned int>(request);
        const size_t size = _IOC_SIZE(cmd);
        if (gone_) return fail(ENODEV);
        if (!fops_ || !fops_->unlocked_ioctl) return fail(ENOTTY);
        if (size != 0 && (_IOC_DIR(cmd) & (_IOC_READ | _IOC_WRITE)) && !arg) return fail(EFAULT);
        std::vector<unsigned char> k(size ? size : 1);
        if (size != 0 && (_IOC_DIR(cmd) & _IOC_WRITE)) std::memcpy(k.data(), arg, size);
        long r = fops_->unlocked_ioctl(cmd, reinterpret_cast<unsigned long>(k.data()), nullptr);
        if (size != 0 && (_IOC_DIR(cmd) & _IOC_READ)) std::memcpy(arg, k.data(), size);
        return result(r);
    }

private:
    static int fail(int e) {
        errno = e;
        return -1;
    }
    // The system call's result: -4095..-1 are errno values, the rest pass through.
    static int result(long r) {
        if (r == kRestartSys) return fail(EINTR);
        if (r < 0 && r >= -4095) return fail(static_cast<int>(-r));
        return static_cast<int>(r);
    }
    osal_fileops_t* fops_;
    std::atomic<bool> gone_{false};
};

std::mutex g_dev;
std::set<osal_dev_t*> g_records;
struct registration {
    osal_dev_t* dev;
    std::shared_ptr<kernel_node> node;
};
std::map<std::string, registration> g_registered;

}  // namespace

extern "C" {

osal_dev_t* osal_createdev(const char* name) {
    vxk::might_sleep("osal_createdev");
    if (!name || vxk::should_fail("createdev")) return nullptr;
    auto* d = new osal_dev_t{};
    std::snprintf(d->name, sizeof d->name, "%s", name);
    std::lock_guard<std::mutex> g(g_dev);
    g_records.insert(d);
    return d;
}

int osal_destroydev(osal_dev_t* d) {
    vxk::might_sleep("osal_destroydev");
    std::lock_guard<std::mutex> g(g_dev);
    if (!d || !g_records.erase(d)) {
        std::fprintf(stderr, "vx_osal stand-in: osal_destroydev of an unknown record\n");
        std::abort();
    }
    delete d;
    return 0;
}

int osal_registerdevice(osal_dev_t* d) {
    vxk::might_sleep("osal_registerdevice");
    if (vxk::should_fail("registerdevice")) return -1;
    std::string path = std::string("/dev/") + d->name;
    {
        std::lock_guard<std::mutex> g(g_dev);
        // A node the board already answers (one of its own) is not taken over.
        if (!g_records.count(d) || g_registered.count(path) || vboard::device_registered(path)) return -1;
        auto node = std::make_shared<kernel_node>(d->fops);
        g_registered[path] = {d, node};
        vboard::register_device(path, node);
    }
    vxk::node_registered(path);
    return 0;
}

void osal_deregisterdevice(osal_dev_t* d) {
    vxk::might_sleep("osal_deregisterdevice");
    std::lock_guard<std::mutex> g(g_dev);
    std::string path = std::string("/dev/") + d->name;
    auto it = g_registered.find(path);
    if (it == g_registered.end() || it->second.dev != d) {
        std::fprintf(stderr, "vx_osal stand-in: osal_deregisterdevice of %s, not registered\n", path.c_str());
        std::abort();
    }
    it->second.node->gone();
    vboard::unregister_device(path);
    g_registered.erase(it);
}

int vxk_dev_records(void) {
    std::lock_guard<std::mutex> g(g_dev);
    return static_cast<int>(g_records.size());
}

int vxk_dev_registered(const char* path) {
    std::lock_guard<std::mutex> g(g_dev);
    return g_registered.count(path) ? 1 : 0;
}

osal_dev_t* vxk_dev_lookup(const char* path) {
    std::lock_guard<std::mutex> g(g_dev);
    auto it = g_registered.find(path);
    return it == g_registered.end() ? nullptr : it->second.dev;
}

}  // extern "C"
