// Character devices of vx_osal: device records and the registered-device table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <linux/ioctl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "standin_internal.h"
#include "vx_osal_dev.h"
#include "vxk_standin.h"

namespace {
std::mutex g_dev;
std::set<osal_dev_t*> g_records;
std::map<std::string, osal_dev_t*> g_registered;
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
    std::lock_guard<std::mutex> g(g_dev);
    std::string path = std::string("/dev/") + d->name;
    if (!g_records.count(d) || g_registered.count(path)) return -1;
    g_registered[path] = d;
    return 0;
}

void osal_deregisterdevice(osal_dev_t* d) {
    vxk::might_sleep("osal_deregisterdevice");
    std::lock_guard<std::mutex> g(g_dev);
    std::string path = std::string("/dev/") + d->name;
    auto it = g_registered.find(path);
    if (it == g_registered.end() || it->second != d) {
        std::fprintf(stderr, "vx_osal stand-in: osal_deregisterdevice of %s, not registered\n", path.c_str());
        std::abort();
    }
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
    return it == g_registered.end() ? nullptr : it->second;
}

// A user's ioctl as the kernel runs it: the record's bytes (size from the command
// word) copied in, the file operation run on the copy, copied back for read commands.
long vxk_dev_ioctl(const char* path, unsigned int cmd, void* user) {
    osal_dev_t* d = vxk_dev_lookup(path);
    if (!d || !d->fops || !d->fops->unlocked_ioctl) return -25;  // not a typewriter
    std::vector<unsigned char> k(_IOC_SIZE(cmd) ? _IOC_SIZE(cmd) : 1);
    if ((_IOC_DIR(cmd) & _IOC_WRITE) && _IOC_SIZE(cmd)) std::memcpy(k.data(), user, _IOC_SIZE(cmd));
    long r = d->fops->unlocked_ioctl(cmd, reinterpret_cast<unsigned long>(k.data()), nullptr);
    if ((_IOC_DIR(cmd) & _IOC_READ) && _IOC_SIZE(cmd)) std::memcpy(user, k.data(), _IOC_SIZE(cmd));
    return r;
}

}  // extern "C"
