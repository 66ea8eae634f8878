// vx_base in user space: module registry, levelled log capture, invariant reports
// and failure injection.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standin_internal.h"
#include "vx_base.h"
#include "vx_osal.h"
#include "vxk_standin.h"

namespace {

// Recursive so that an init or exit which calls back into the registry on the same thread does not
// deadlock, for example through CMPI_GetModuleFuncById or another CMPI_RegisterModule.
std::recursive_mutex g_reg;  // the base calls init/exit with it held
// Keyed by enModId, with at most one module per id; the map holds the caller's pointers and never
// frees them.
std::map<int, MediaModule*> g_modules;
bool g_init_on_register = true;

// Guards the log, panic, injection and call-count records, which are separate from the module
// registry's lock.
std::mutex g_rec;
std::vector<std::string> g_log;
std::vector<std::string> g_panics;
// skip is the number of successes still to pass before failing; times is the number of failures
// still to give.
struct inject {
    int skip = 0;
    int times = 0;
};
std::map<std::string, inject> g_inject;
std::map<std::string, int> g_calls;

// The environment is read once, on the first call; setting or clearing VXK_LOG_STDERR later in the
// run has no effect.
bool log_to_stderr() {
    static const bool on = std::getenv("VXK_LOG_STDERR") != nullptr;
    return on;
}

}  // namespace

extern "C" {
VX_U32 g_proc_all = 0;
}

namespace vxk {

// Formats into a 512-byte stack buffer using a copy of ap, which leaves ap unread for a second
// pass. For example, a 600-character result gives n = 600, so it is formatted again into a
// 601-byte string and trimmed to 600. An encoding error gives an empty string.
std::string vformat(const char* fmt, va_list ap) {
    char small[512];
    va_list cp;
    va_copy(cp, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, cp);
    va_end(cp);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), fmt, ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

// The stderr echo happens before the lock is taken, so with several threads the echo order can
// differ from the order in g_log.
void log_line(int level, int module, const std::string& text) {
    std::string line = "L" + std::to_string(level) + " M" + std::to_string(module) + " " + text;
    if (log_to_stderr()) std::fprintf(stderr, "%s%s", line.c_str(), line.empty() || line.back() != '\n' ? "\n" : "");
    std::lock_guard<std::mutex> g(g_rec);
    g_log.push_back(std::move(line));
}

// The call is counted before the injection check, so vxk_calls also counts failed calls. For
// example, vxk_inject(s, 2, 1) lets calls 1 and 2 pass, fails call 3, and lets every later call
// pass.
bool should_fail(const char* service) {
    std::lock_guard<std::mutex> g(g_rec);
    ++g_calls[service];
    auto it = g_inject.find(service);
    if (it == g_inject.end() || it->second.times <= 0) return false;
    if (it->second.skip > 0) {
        --it->second.skip;
        return false;
    }
    --it->second.times;
    return true;
}

// Touches only the records under g_rec; registered modules stay registered.
void reset_base() {
    std::lock_guard<std::mutex> g(g_rec);
    g_log.clear();
    g_panics.clear();
    g_inject.clear();
    g_calls.clear();
}

}  // namespace vxk

extern "C" {

VX_S32 CMPI_RegisterModule(MediaModule* m) {
    // Runs the sleep check first, so registering from a spin lock or interrupt context aborts even
    // when the call would fail.
    vxk::might_sleep("CMPI_RegisterModule");
    if (!m || vxk::should_fail("register_module")) return -1;
    std::lock_guard<std::recursive_mutex> g(g_reg);
    // A duplicate id is refused before init runs, so the module already registered is left
    // untouched.
    if (g_modules.count(m->enModId)) return -1;
    g_modules[m->enModId] = m;
    // The module is already in the map while its init runs, so init can look up its own exports. A
    // failing init removes the entry again.
    if (g_init_on_register && m->pfnInit && m->pfnInit(nullptr) != 0) {
        g_modules.erase(m->enModId);
        return -1;
    }
    return 0;
}

VX_VOID CMPI_UnRegisterModule(VX_S32 id) {
    vxk::might_sleep("CMPI_UnRegisterModule");
    std::lock_guard<std::recursive_mutex> g(g_reg);
    auto it = g_modules.find(id);
    if (it == g_modules.end()) return;
    MediaModule* m = it->second;
    // Exit runs while the module is still registered and the registry lock is held.
    if (m->pfnExit) m->pfnExit();
    g_modules.erase(id);
}

const VX_EXPORT_FN* CMPI_GetModuleFuncById(VX_S32 id) {
    std::lock_guard<std::recursive_mutex> g(g_reg);
    auto it = g_modules.find(id);
    // Callers index the returned table by slot; nullptr means the id is not registered.
    return it == g_modules.end() ? nullptr : it->second->pstExportFuncs;
}

const VX_CHAR* CMPI_GetModuleName(VX_S32 id) {
    std::lock_guard<std::recursive_mutex> g(g_reg);
    auto it = g_modules.find(id);
    return it == g_modules.end() ? "unknown" : it->second->aModName;
}

VX_VOID VX_LOG_Print(VX_S32 level, VX_S32 mod, const VX_CHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vxk::vformat(fmt, ap);
    va_end(ap);
    vxk::log_line(level, mod, s);
}

// Records the report without stopping the process; fmt is ignored, and a missing file or function
// shows as "?".
void osal_panic(const char* fmt, const char* file, const char* fun, int line, const char* cond) {
    (void)fmt;
    std::string s = std::string(file ? file : "?") + ":" + (fun ? fun : "?") + ":" + std::to_string(line) + ": " +
                    (cond ? cond : "");
    if (log_to_stderr()) std::fprintf(stderr, "osal_panic %s\n", s.c_str());
    std::lock_guard<std::mutex> g(g_rec);
    g_panics.push_back(s);
}

void vxk_inject(const char* service, int skip, int times) {
    std::lock_guard<std::mutex> g(g_rec);
    // Replaces any earlier skip and times for the service; it does not add to them.
    g_inject[service] = inject{skip, times};
}
void vxk_inject_clear(void) {
    std::lock_guard<std::mutex> g(g_rec);
    g_inject.clear();
}
int vxk_calls(const char* service) {
    std::lock_guard<std::mutex> g(g_rec);
    auto it = g_calls.find(service);
    return it == g_calls.end() ? 0 : it->second;
}

int vxk_panic_count(void) {
    std::lock_guard<std::mutex> g(g_rec);
    return static_cast<int>(g_panics.size());
}
const char* vxk_panic_text(int i) {
    std::lock_guard<std::mutex> g(g_rec);
    if (i < 0 || static_cast<size_t>(i) >= g_panics.size()) return nullptr;
    return g_panics[static_cast<size_t>(i)].c_str();
}

// Each line ends in exactly one newline. At most len - 1 bytes plus a terminator are copied, and
// len 0 copies nothing. The full length is returned so a caller can detect truncation: a 100-byte
// text with len 10 copies 9 bytes and returns 100.
size_t vxk_log_text(char* buf, size_t len) {
    std::string all;
    {
        std::lock_guard<std::mutex> g(g_rec);
        for (auto& l : g_log) {
            all += l;
            if (l.empty() || l.back() != '\n') all += '\n';
        }
    }
    if (len) {
        size_t n = all.size() < len - 1 ? all.size() : len - 1;
        std::memcpy(buf, all.data(), n);
        buf[n] = 0;
    }
    return all.size();
}
// Counts lines, not occurrences: a line holding the needle twice counts once.
int vxk_log_count(const char* needle) {
    std::lock_guard<std::mutex> g(g_rec);
    int n = 0;
    for (auto& l : g_log)
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}
void vxk_log_clear(void) {
    std::lock_guard<std::mutex> g(g_rec);
    g_log.clear();
}

int vxk_base_modules(void) {
    std::lock_guard<std::recursive_mutex> g(g_reg);
    return static_cast<int>(g_modules.size());
}
void vxk_base_set_init_on_register(int on) {
    std::lock_guard<std::recursive_mutex> g(g_reg);
    g_init_on_register = on != 0;
}
// The lock is released before the vxk_base_* callers invoke the module's callbacks.
static MediaModule* base_module(VX_S32 id) {
    std::lock_guard<std::recursive_mutex> g(g_reg);
    auto it = g_modules.find(id);
    return it == g_modules.end() ? nullptr : it->second;
}
int vxk_base_init(VX_S32 id) {
    MediaModule* m = base_module(id);
    if (!m) return -2;
    // A module without an init counts as a successful init.
    return m->pfnInit ? m->pfnInit(nullptr) : 0;
}
void vxk_base_exit(VX_S32 id) {
    MediaModule* m = base_module(id);
    if (m && m->pfnExit) m->pfnExit();
}
void vxk_base_notify(VX_S32 id, VX_S32 event) {
    MediaModule* m = base_module(id);
    if (m && m->pfnNotify) m->pfnNotify(event);
}
int vxk_base_query(VX_S32 id) {
    MediaModule* m = base_module(id);
    if (!m || !m->pfnQueryState) return -2;
    // Pre-set to -1, so a query callback that writes nothing reads as -1.
    VX_S32 state = -1;
    m->pfnQueryState(&state);
    return state;
}

void vxk_reset(void) {
    // Init-on-register is restored before the record and peer resets, which may unregister and
    // register modules.
    vxk_base_set_init_on_register(1);
    vxk::reset_base();
    vxk::reset_osal();
    vxk::reset_peers();
    vxk::reset_platform();
    vxk::reset_vgs_engine();
}

}  // extern "C"
