// Platform device, register mapping and interrupt lines of vx_osal: the board's
// one platform device is bound to the first registered driver whose match table
// names it; interrupts are raised by tests on any thread and run the installed
// handler in interrupt context.
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "standin_internal.h"
#include "vx_osal_platform.h"
#include "vxk_standin.h"
#include "vxk_standin_platform.h"

namespace {

// The compatible string the board's single device answers to; a driver binds only if its match
// table carries it.
constexpr const char* kCompatible = "vexalon,vx88xx_vgs";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "vx_osal stand-in: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// One installed interrupt line: the handler, the cookie passed to it and the name given at request
// time.
struct line {
    osal_irq_handler_t handler = nullptr;
    void* cookie = nullptr;
    std::string name;
    // Held while the handler runs: a line's handlers never overlap, and a free
    // waits for the running one as the kernel's does.
    std::shared_ptr<std::mutex> running = std::make_shared<std::mutex>();
};

// Guards the driver set, the binding, the lines and the mappings; it is never held while a probe,
// remove, hook or handler runs.
std::mutex g_m;
std::set<platform_driver*> g_drivers;
platform_driver* g_bound = nullptr;
// The return value of the last probe, kept here because registration itself reports 0 whatever the
// probe returned.
int g_probe_result = 0;
std::map<unsigned int, line> g_lines;
// devm mappings of the bound device; register pages of osal_ioaddress by page.
std::vector<std::unique_ptr<unsigned char[]>> g_devm;
std::map<unsigned long, std::unique_ptr<unsigned char[]>> g_io_pages;

// The end is inclusive, so the resource spans exactly the register window's size.
resource g_res = {VXK_VGS_REG_BASE, VXK_VGS_REG_BASE + VXK_VGS_REG_SIZE - 1, "vgs", IORESOURCE_MEM};
platform_device g_dev = {"13150000.vgs", -1, {"13150000.vgs"}};

// The table ends at the first entry with an empty compatible string; a null table matches nothing.
bool matches(const platform_driver* drv) {
    for (const of_device_id* id = drv->driver.of_match_table; id && id->compatible[0]; ++id) {
        if (std::strcmp(id->compatible, kCompatible) == 0) return true;
    }
    return false;
}

}  // namespace

namespace vxk {

namespace {
void (*g_node_hook)(const char*) = nullptr;
}

// The hook is copied under the lock and called outside it, so the hook may call the services here.
void node_registered(const std::string& path) {
    void (*hook)(const char*);
    {
        std::lock_guard<std::mutex> g(g_m);
        hook = g_node_hook;
    }
    if (hook) hook(path.c_str());
}

// Windows are detached from the engine before their memory is freed, so a later allocation at a
// reused address is not taken for a register window.
void reset_platform() {
    std::lock_guard<std::mutex> g(g_m);
    g_node_hook = nullptr;
    g_drivers.clear();
    g_bound = nullptr;
    g_probe_result = 0;
    g_lines.clear();
    for (auto& win : g_devm) vgs_window_detach(win.get());
    g_devm.clear();
}

}  // namespace vxk

extern "C" {

// Returns -EBUSY for a null or already registered driver, and otherwise 0 even when the probe
// fails. Only the first matching driver that has a probe binds; later ones are just recorded.
int osal_platform_driver_register(platform_driver* drv) {
    vxk::might_sleep("osal_platform_driver_register");
    {
        std::lock_guard<std::mutex> g(g_m);
        if (!drv || g_drivers.count(drv)) return -EBUSY;
        g_drivers.insert(drv);
        if (g_bound || !matches(drv) || !drv->probe) return 0;
        g_bound = drv;
    }
    // The probe runs without the stand-in's lock: it calls back into it.
    int rc = drv->probe(&g_dev);
    std::lock_guard<std::mutex> g(g_m);
    g_probe_result = rc;
    if (rc != 0) {  // a failed probe leaves the device unbound and its mappings released
        g_bound = nullptr;
        g_devm.clear();
    }
    return 0;
}

// Unregistering an unknown driver aborts. The remove callback runs without the lock, and the
// device's mappings are released only after it returns.
void osal_platform_driver_unregister(platform_driver* drv) {
    vxk::might_sleep("osal_platform_driver_unregister");
    bool bound;
    {
        std::lock_guard<std::mutex> g(g_m);
        if (!g_drivers.count(drv)) die("platform driver unregistered that is not registered");
        bound = g_bound == drv;
    }
    if (bound && drv->remove) drv->remove(&g_dev);
    std::lock_guard<std::mutex> g(g_m);
    if (bound) {
        g_bound = nullptr;
        g_devm.clear();
    }
    g_drivers.erase(drv);
}

// Only memory resource 0 of the board's device exists; any other request gives null.
resource* osal_platform_get_resource(platform_device* pdev, unsigned int type, unsigned int num) {
    if (vxk::should_fail("platform_get_resource")) return nullptr;
    if (pdev != &g_dev || type != IORESOURCE_MEM || num != 0) return nullptr;
    return &g_res;
}

// Failure comes back as 0, not as a negative code, both for injected failures and for unknown
// lines.
int osal_platform_get_irq(platform_device* pdev, unsigned int num) {
    if (vxk::should_fail("platform_get_irq")) return 0;
    return pdev == &g_dev && num == 0 ? VXK_VGS_IRQ : 0;
}

// Hands out a zeroed buffer the length of the resource, owned here until unbind, a failed probe or
// a reset; errors come back as ERR_PTR codes.
void* devm_ioremap_resource(device* dev, const resource* res) {
    vxk::might_sleep("devm_ioremap_resource");
    if (dev != &g_dev.dev || !res || res->end < res->start || !(res->flags & IORESOURCE_MEM)) {
        return ERR_PTR(-EINVAL);
    }
    if (vxk::should_fail("ioremap_resource")) return ERR_PTR(-EBUSY);
    size_t len = res->end - res->start + 1;
    std::unique_ptr<unsigned char[]> win(new unsigned char[len]());
    void* p = win.get();
    // Resource 0 of the board's device is the 2-D engine's register window.
    if (res->start == VXK_VGS_REG_BASE) vxk::vgs_window_attach(p);
    std::lock_guard<std::mutex> g(g_m);
    g_devm.push_back(std::move(win));
    return p;
}

// Logged at level 3 with no module, prefixed with the device's name.
void dev_err(const device* dev, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vxk::vformat(fmt, ap);
    va_end(ap);
    vxk::log_line(3, -1, std::string(dev && dev->init_name ? dev->init_name : "(no device)") + ": " + text);
}

// Memory is allocated lazily per page-aligned block and then reused, so repeated calls for
// addresses in one block return pointers into the same zeroed buffer, which is kept until the
// process ends.
void* osal_ioaddress(unsigned long phys) {
    if (phys == 0 || vxk::should_fail("ioaddress")) return nullptr;
    unsigned long page = phys & ~(VXK_VGS_REG_SIZE - 1);
    std::lock_guard<std::mutex> g(g_m);
    auto& mem = g_io_pages[page];
    if (!mem) mem.reset(new unsigned char[VXK_VGS_REG_SIZE]());
    if (phys == VXK_VGS_REG_BASE) vxk::vgs_window_attach(mem.get());
    return mem.get() + (phys - page);
}

// thread_fn is ignored: only the hard handler ever runs.
int osal_request_irq(unsigned int irq, osal_irq_handler_t handler, osal_irq_handler_t thread_fn,
                     const char* name, void* dev) {
    (void)thread_fn;
    vxk::might_sleep("osal_request_irq");
    if (vxk::should_fail("request_irq")) return -EBUSY;
    if (irq == 0 || !handler) return -EINVAL;
    std::lock_guard<std::mutex> g(g_m);
    if (g_lines.count(irq)) return -EBUSY;  // lines are not shared
    line& l = g_lines[irq];
    l.handler = handler;
    l.cookie = dev;
    l.name = name ? name : "";
    return 0;
}

// The line is removed first so no new raise can start; locking its running mutex then waits for a
// handler already inside. Once this returns, the handler is not running. A wrong irq or cookie
// aborts.
void osal_free_irq(unsigned int irq, void* dev) {
    vxk::might_sleep("osal_free_irq");
    std::shared_ptr<std::mutex> running;
    {
        std::lock_guard<std::mutex> g(g_m);
        auto it = g_lines.find(irq);
        if (it == g_lines.end() || it->second.cookie != dev) {
            die("interrupt " + std::to_string(irq) + " freed that is not installed with that cookie");
        }
        running = it->second.running;
        g_lines.erase(it);
    }
    std::lock_guard<std::mutex> wait_handler(*running);
}

// Returns -1 when no handler is installed, otherwise the handler's return value. The handler runs
// with g_m released, so it may call the services here.
int vxk_irq_raise(int irq) {
    osal_irq_handler_t handler;
    void* cookie;
    std::shared_ptr<std::mutex> running;
    {
        std::lock_guard<std::mutex> g(g_m);
        auto it = g_lines.find(static_cast<unsigned int>(irq));
        if (it == g_lines.end()) return -1;
        running = it->second.running;
        handler = it->second.handler;
        cookie = it->second.cookie;
    }
    std::lock_guard<std::mutex> one_at_a_time(*running);
    {
        // Freed while this raise waited for the previous handler: nothing runs.
        std::lock_guard<std::mutex> g(g_m);
        auto it = g_lines.find(static_cast<unsigned int>(irq));
        // A free followed by a new request installs a new running mutex, so this comparison also
        // rejects a line that was replaced while this raise waited.
        if (it == g_lines.end() || it->second.running != running) return -1;
    }
    vxk_irq_enter();
    int rc = handler(irq, cookie);
    vxk_irq_exit();
    return rc;
}

void vxk_dev_set_register_hook(void (*hook)(const char* path)) {
    std::lock_guard<std::mutex> g(g_m);
    vxk::g_node_hook = hook;
}

int vxk_irq_installed(int irq) {
    std::lock_guard<std::mutex> g(g_m);
    return g_lines.count(static_cast<unsigned int>(irq)) ? 1 : 0;
}
int vxk_irq_lines(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_lines.size());
}
int vxk_platform_drivers(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_drivers.size());
}
int vxk_platform_bound(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_bound ? 1 : 0;
}
int vxk_platform_probe_result(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_probe_result;
}
int vxk_platform_mapped(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_devm.size());
}

}  // extern "C"
