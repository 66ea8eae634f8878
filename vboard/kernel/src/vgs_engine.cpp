// The board's software 2-D engine: the register file behind the driver's
// register accessors, the start latch, the chain walker and the completion
// interrupt, with step and threaded modes and fault knobs.
#include "vxk_vgs_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "standin_internal.h"
#include "vgs_engine_pixels.h"
#include "vboard/media.h"
#include "vxk_standin.h"
#include "vxk_standin_platform.h"

namespace {

// Byte offsets of the registers the engine itself acts on; the same offsets are used in the
// register file and inside node images.
constexpr VX_U32 kNodeId = 0x0F4, kMask = 0x0FC, kPnext = 0x2FC, kStart = 0x300, kStatus = 0x304,
                 kClear = 0x308;
// Bytes of a node image the engine reads: up to the end of the DCI block.
constexpr VX_U32 kNodeLen = 0x670;

// All engine state, shared by the driver's register accessors, the worker thread and the test
// controls, and guarded by m. regs holds the window indexed by offset / 4. pending is raised by a
// start and lowered once its list has run; running keeps two runners from taking the same list. A
// negative force_status or force_node_id means no override; drop_irqs and bad_readbacks count
// down.
struct Engine {
    std::mutex m;
    std::condition_variable cv;
    std::set<const volatile void*> windows;
    VX_U32 regs[VXK_VGS_WINDOW_SIZE / 4] = {};
    bool pending = false, running = false;
    VX_U32 latched = 0;
    int starts = 0, pnext_writes = 0, clears = 0, irqs = 0, window_errors = 0;
    VX_U32 last_start = 0;
    std::vector<vxk_vgs_node> last_list;
    int force_status = -1, force_node_id = -1, drop_irqs = 0, bad_readbacks = 0;
    bool threaded = false, stop = false, pixels = false;
    std::thread worker;
};

Engine& e() {
    static Engine* engine = new Engine;  // outlives static destructors of tests
    return *engine;
}

// A node image [phys, phys + kNodeLen) lying in one block of media memory.
const unsigned char* node_image(VX_U32 phys) {
    // Rejects address 0 and any image that would wrap past the 32-bit space.
    if (phys == 0 || phys > 0xFFFFFFFFu - kNodeLen) return nullptr;
    if (!vboard::media::arena_ptr(phys, kNodeLen)) return nullptr;
    auto* first = static_cast<const unsigned char*>(vxk_mmz_phys_to_virt(phys));
    // The last byte must map exactly kNodeLen - 1 past the first, which rejects images that
    // straddle two blocks mapped apart.
    auto* last = static_cast<const unsigned char*>(vxk_mmz_phys_to_virt(phys + kNodeLen - 1));
    if (!first || last != first + kNodeLen - 1) return nullptr;
    return first;
}

VX_U32 word(const unsigned char* image, VX_U32 off) {
    VX_U32 v;
    std::memcpy(&v, image + off, 4);
    return v;
}

// Runs the latched list: the status and node id registers as the run leaves
// them. Called without the engine's lock; the list is the driver's until the
// interrupt, so nothing else writes it meanwhile.
void run_list(VX_U32 first) {
    // Status 2 is left when the clock is off or reset is asserted; the node id register then keeps
    // its old value.
    VX_U32 status = 2;
    int last_id = -1;
    if (vxk_sys_clock_on() && !vxk_sys_reset_asserted()) {
        std::vector<vxk_vgs_node> nodes(VXK_VGS_MAX_NODES);
        // Decoding gives status 1 on a node whose mask has bit 0 set, 4 on a node outside media
        // memory, and 2 when the node limit is reached first.
        int n = vxk_vgs_decode_chain(first, nodes.data(), VXK_VGS_MAX_NODES, &status);
        bool pixels;
        {
            std::lock_guard<std::mutex> g(e().m);
            pixels = e().pixels;
        }
        // Pixels are worked only for a complete chain. The first node that reports a nonzero
        // status ends the run there, so its id becomes the last node id.
        for (int k = 0; pixels && status == 1 && k < n; ++k) {
            const VX_U32 bad = vxk::vgs_node_pixels(node_image(nodes[k].phys));
            if (bad != 0) {
                status = bad;
                n = k + 1;
            }
        }
        if (n > 0) last_id = static_cast<int>(nodes[n - 1].id);
    }
    std::lock_guard<std::mutex> g(e().m);
    Engine& en = e();
    // A forced status or node id replaces what the run produced; without one, the node id is left
    // alone when no node was decoded.
    en.regs[kStatus / 4] = en.force_status >= 0 ? static_cast<VX_U32>(en.force_status) : status;
    if (en.force_node_id >= 0) {
        en.regs[kNodeId / 4] = static_cast<VX_U32>(en.force_node_id);
    } else if (last_id >= 0) {
        en.regs[kNodeId / 4] = static_cast<VX_U32>(last_id);
    }
}

// Runs the pending list and raises the interrupt; false when none was pending.
bool run_pending() {
    // Returns false and does nothing when no list is pending or another caller is already running
    // it.
    VX_U32 first;
    {
        std::lock_guard<std::mutex> g(e().m);
        if (!e().pending || e().running) return false;
        e().running = true;
        first = e().latched;
    }
    run_list(first);
    bool raise;
    {
        std::lock_guard<std::mutex> g(e().m);
        Engine& en = e();
        en.pending = en.running = false;
        // Each dropped interrupt uses up one of drop_irqs and is not counted in irqs.
        raise = en.drop_irqs == 0;
        if (!raise) --en.drop_irqs;
        if (raise) ++en.irqs;
    }
    // The handler may start the next list: the pending flag is already down.
    if (raise) vxk_irq_raise(VXK_VGS_IRQ);
    // Wakes vxk_vgs_wait_idle and the worker.
    e().cv.notify_all();
    return true;
}

// Sleeps until a list is pending and not running, or until it is asked to stop.
void worker_loop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(e().m);
            e().cv.wait(lk, [] { return e().stop || (e().pending && !e().running); });
            if (e().stop) return;
        }
        run_pending();
    }
}

// The thread is moved out under the lock but joined outside it, because the worker needs the lock
// to see the stop flag. The flag is lowered afterwards so a new worker can start.
void stop_worker() {
    std::thread t;
    {
        std::lock_guard<std::mutex> g(e().m);
        e().stop = true;
        t = std::move(e().worker);
    }
    e().cv.notify_all();
    if (t.joinable()) t.join();
    std::lock_guard<std::mutex> g(e().m);
    e().stop = false;
    e().threaded = false;
}

// Sets *is_window for the given base. On the engine's window, an offset past its end or not
// word-aligned is counted and refused; any other base passes.
bool window_access(const volatile void* base, VX_U32 off, bool* is_window) {
    std::lock_guard<std::mutex> g(e().m);
    *is_window = e().windows.count(base) != 0;
    if (*is_window && (off >= VXK_VGS_WINDOW_SIZE || off % 4 != 0)) {
        ++e().window_errors;
        return false;
    }
    return true;
}

}  // namespace

namespace vxk {

void vgs_window_attach(const volatile void* base) {
    std::lock_guard<std::mutex> g(e().m);
    e().windows.insert(base);
}

void vgs_window_detach(const volatile void* base) {
    std::lock_guard<std::mutex> g(e().m);
    e().windows.erase(base);
}

// The worker is stopped first because joining it needs the engine lock free. Attached windows are
// kept.
void reset_vgs_engine() {
    stop_worker();
    std::lock_guard<std::mutex> g(e().m);
    Engine& en = e();
    std::memset(en.regs, 0, sizeof en.regs);
    en.pending = en.running = false;
    en.latched = en.last_start = 0;
    en.starts = en.pnext_writes = en.clears = en.irqs = en.window_errors = 0;
    en.last_list.clear();
    en.force_status = en.force_node_id = -1;
    en.drop_irqs = en.bad_readbacks = 0;
    en.pixels = false;
}

}  // namespace vxk

extern "C" {

// The driver's register accessors on the host. A base that is not the engine's
// window (the clock-and-reset page) is plain memory.
VX_U32 VGS_HAL_ReadReg(const volatile VX_VOID* base, VX_U32 off) {
    bool is_window;
    if (!window_access(base, off, &is_window)) return 0;
    if (!is_window) return *reinterpret_cast<const volatile VX_U32*>(static_cast<const volatile char*>(base) + off);
    std::lock_guard<std::mutex> g(e().m);
    Engine& en = e();
    VX_U32 v = en.regs[off / 4];
    // While bad_readbacks is above zero, each read of the next-node register returns its
    // complement and uses up one.
    if (off == kPnext && en.bad_readbacks > 0) {
        --en.bad_readbacks;
        return ~v;
    }
    return v;
}

VX_VOID VGS_HAL_WriteReg(volatile VX_VOID* base, VX_U32 off, VX_U32 value) {
    bool is_window;
    if (!window_access(base, off, &is_window)) return;
    if (!is_window) {
        *reinterpret_cast<volatile VX_U32*>(static_cast<volatile char*>(base) + off) = value;
        return;
    }
    std::vector<vxk_vgs_node> list(VXK_VGS_MAX_NODES);
    VX_U32 first = 0;
    {
        std::lock_guard<std::mutex> g(e().m);
        Engine& en = e();
        // Clear works as write-one-to-clear: the bits set in the value are cleared in the status
        // register.
        if (off == kClear) {
            ++en.clears;
            en.regs[kStatus / 4] &= ~value;
            return;
        }
        if (off != kStart) {
            if (off == kPnext) ++en.pnext_writes;
            en.regs[off / 4] = value;
            return;
        }
        ++en.starts;
        en.last_start = value;
        // A start write without bit 0 is only counted and recorded.
        if (!(value & 1u)) return;
        // The next-node pointer is latched now, so later writes to it do not change the list about
        // to run; status reads 0 until the run ends.
        first = en.latched = en.regs[kPnext / 4];
        en.pending = true;
        en.regs[kStatus / 4] = 0;
    }
    // The interrupt never comes from inside the start write: the driver holds
    // its lock here. Step mode waits for vxk_vgs_step, threaded mode for the thread.
    int n = vxk_vgs_decode_chain(first, list.data(), VXK_VGS_MAX_NODES, nullptr);
    {
        // The list as seen at start is kept for vxk_vgs_last_list; the decode itself ran without
        // the lock.
        std::lock_guard<std::mutex> g(e().m);
        e().last_list.assign(list.begin(), list.begin() + n);
    }
    // Wakes the worker in threaded mode.
    e().cv.notify_all();
}

// The walk always stops after VXK_VGS_MAX_NODES nodes, whatever max is; only the first max nodes
// are stored, and the count returned is capped by max. A three-node chain ending at its third node
// gives 3 and status 1; with max 2 it gives 2, with status still 1.
int vxk_vgs_decode_chain(VX_U32 first, vxk_vgs_node* out, int max, VX_U32* status) {
    int n = 0;
    VX_U32 result = 2;
    for (VX_U32 phys = first; n < VXK_VGS_MAX_NODES; ++n) {
        const unsigned char* image = node_image(phys);
        if (!image) {
            result = 4;
            break;
        }
        vxk_vgs_node node{phys, word(image, kNodeId), word(image, kMask), word(image, kPnext)};
        if (n < max) out[n] = node;
        if (node.mask & 1u) {
            result = 1;
            ++n;
            break;
        }
        phys = node.next;
    }
    if (status) *status = result;
    return std::min(n, max);
}

void vxk_vgs_engine_reset(void) { vxk::reset_vgs_engine(); }

// Any running worker is stopped first; with on zero the engine stays in step mode and runs lists
// only through vxk_vgs_step.
void vxk_vgs_set_threaded(int on) {
    stop_worker();
    if (!on) return;
    std::lock_guard<std::mutex> g(e().m);
    e().threaded = true;
    e().worker = std::thread(worker_loop);
}

// Runs the pending list on the caller's thread, interrupt included; returns 1 when a list ran.
int vxk_vgs_step(void) { return run_pending() ? 1 : 0; }

int vxk_vgs_pending(void) {
    std::lock_guard<std::mutex> g(e().m);
    return e().pending ? 1 : 0;
}

// Returns 0 once no list is pending and -1 on timeout; in step mode only a step from another
// thread can end the wait.
int vxk_vgs_wait_idle(int timeout_ms) {
    std::unique_lock<std::mutex> lk(e().m);
    bool ok = e().cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [] { return !e().pending; });
    return ok ? 0 : -1;
}

#define VXK_VGS_COUNTER(name, field)         \
    int name(void) {                         \
        std::lock_guard<std::mutex> g(e().m); \
        return e().field;                    \
    }
VXK_VGS_COUNTER(vxk_vgs_starts, starts)
VXK_VGS_COUNTER(vxk_vgs_pnext_writes, pnext_writes)
VXK_VGS_COUNTER(vxk_vgs_clears, clears)
VXK_VGS_COUNTER(vxk_vgs_irqs, irqs)
VXK_VGS_COUNTER(vxk_vgs_window_errors, window_errors)
#undef VXK_VGS_COUNTER

VX_U32 vxk_vgs_last_start(void) {
    std::lock_guard<std::mutex> g(e().m);
    return e().last_start;
}

// Offsets past the window read as 0; an unaligned offset reads the word that contains it.
VX_U32 vxk_vgs_reg(VX_U32 off) {
    std::lock_guard<std::mutex> g(e().m);
    return off < VXK_VGS_WINDOW_SIZE ? e().regs[off / 4] : 0;
}

int vxk_vgs_last_list(vxk_vgs_node* out, int max) {
    std::lock_guard<std::mutex> g(e().m);
    int n = std::min(max, static_cast<int>(e().last_list.size()));
    std::copy(e().last_list.begin(), e().last_list.begin() + n, out);
    return n;
}

// A negative status turns the override off.
void vxk_vgs_force_status(int status) {
    std::lock_guard<std::mutex> g(e().m);
    e().force_status = status;
}
void vxk_vgs_force_node_id(int id) {
    std::lock_guard<std::mutex> g(e().m);
    e().force_node_id = id;
}
void vxk_vgs_drop_irqs(int n) {
    std::lock_guard<std::mutex> g(e().m);
    e().drop_irqs = n;
}
void vxk_vgs_set_pixels(int on) {
    std::lock_guard<std::mutex> g(e().m);
    e().pixels = on != 0;
}
void vxk_vgs_bad_readbacks(int n) {
    std::lock_guard<std::mutex> g(e().m);
    e().bad_readbacks = n;
}

}  // extern "C"
