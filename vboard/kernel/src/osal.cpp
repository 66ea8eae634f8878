// vx_osal in user space. A spin lock is a mutex plus a per-thread depth: every call
// that may sleep checks the depth and aborts the process when a spin lock is held,
// the fault that would hang or crash the device's kernel. Re-taking a lock that the
// same thread holds aborts too instead of hanging.
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "standin_internal.h"
#include "vx_osal.h"
#include "vxk_standin.h"

namespace {

// Number of spin locks the calling thread holds now: raised by osal_spin_lock_irqsave, lowered by
// osal_spin_unlock_irqrestore, and might_sleep aborts while it is above zero. Being per thread, a
// lock held on one thread never stops another thread from sleeping.
thread_local int t_spin_depth = 0;
// Spin-lock takes on this thread since it started; it is never lowered and is read through
// vxk_spin_takes.
thread_local long t_spin_takes = 0;
// Depth of simulated interrupt context. Nested vxk_irq_enter calls need as many vxk_irq_exit calls
// before sleeping calls pass again.
thread_local int t_irq_depth = 0;

// The mutex does the blocking. owner holds the id of the thread holding it, or a default id when
// free, so misuse is caught before the mutex is touched.
struct spin {
    std::mutex m;
    // Atomic because it is read without holding m: by the taking thread before it locks, and by
    // whichever thread destroys the lock.
    std::atomic<std::thread::id> owner{};
};

// Counting semaphore: count is read and changed only under m, and waiters sleep on cv until it is
// above zero.
struct sema {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
};

// m only orders the caller's condition check against osal_wakeup; the condition itself lives in
// the caller's data and is read through the callback.
struct waitq {
    std::mutex m;
    std::condition_variable cv;
};

// Guards the time-of-day override and g_procs.
std::mutex g_state;
// While g_time_set is true, osal_gettimeofday returns g_time_sec and g_time_usec instead of the
// real clock.
bool g_time_set = false;
long g_time_sec = 0, g_time_usec = 0;

// Owning the entry through unique_ptr frees it when its name is erased or created again.
struct proc_file {
    std::unique_ptr<osal_proc_entry_t> entry;
};
std::map<std::string, proc_file> g_procs;

std::string g_proc_out;  // output of the show callback being run

// Flushes stderr before abort so the reason is printed even if the process dies at once.
[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "vx_osal stand-in: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

namespace vxk {

// The spin-lock check runs before the interrupt check, so a call with both a spin lock held and
// interrupt context entered is reported as a spin-lock fault. Example: osal_kmalloc under a spin
// lock aborts with "osal_kmalloc may sleep but is called with a spin lock held".
void might_sleep(const char* what) {
    if (t_spin_depth > 0) {
        std::string m = std::string(what) + " may sleep but is called with a spin lock held";
        die(m.c_str());
    }
    if (t_irq_depth > 0) {
        std::string m = std::string(what) + " may sleep but is called in interrupt context";
        die(m.c_str());
    }
}

// Clears only the time override; proc entries and thread depths stay as they are.
void reset_osal() {
    std::lock_guard<std::mutex> g(g_state);
    g_time_set = false;
}

namespace {
// Threads inside an osal wait whose condition did not hold: tests wait on this
// instead of guessing how long a thread takes to fall asleep.
std::atomic<int> g_sleepers{0};
// The condition is tested under q->m before any wait, and a true result returns at once without
// counting as a sleeper. Because osal_wakeup takes q->m before notifying, a wakeup that follows a
// change to the condition cannot fall between this test and the wait. The result is what the wait
// callback returns.
template <class Wait>
bool sleep_on(waitq* q, osal_wait_cond_func_t func, const void* param, Wait wait) {
    std::unique_lock<std::mutex> g(q->m);
    if (func(param) != 0) return true;
    ++g_sleepers;
    bool ok = wait(g, [&] { return func(param) != 0; });
    --g_sleepers;
    return ok;
}
}  // namespace

}  // namespace vxk

extern "C" {

// Each of these reads or changes only the calling thread's counters.
int vxk_spin_depth(void) { return t_spin_depth; }
long vxk_spin_takes(void) { return t_spin_takes; }
void vxk_irq_enter(void) { ++t_irq_depth; }
void vxk_irq_exit(void) { --t_irq_depth; }

// The clock seen by osal_gettimeofday stays at this value until vxk_clear_time_of_day or
// reset_osal.
void vxk_set_time_of_day(long sec, long usec) {
    std::lock_guard<std::mutex> g(g_state);
    g_time_set = true;
    g_time_sec = sec;
    g_time_usec = usec;
}
void vxk_clear_time_of_day(void) {
    std::lock_guard<std::mutex> g(g_state);
    g_time_set = false;
}

// The flags are ignored. The sleep check comes before failure injection, so a call under a spin
// lock aborts even when this call would fail. A size of 0 is raised to 1 byte so success still
// yields an allocation.
void* osal_kmalloc(unsigned long size, unsigned int) {
    vxk::might_sleep("osal_kmalloc");
    if (vxk::should_fail("kmalloc")) return nullptr;
    return std::malloc(size ? size : 1);
}
void osal_kfree(const void* addr) { std::free(const_cast<void*>(addr)); }
void* osal_vmalloc(unsigned long size) {
    vxk::might_sleep("osal_vmalloc");
    if (vxk::should_fail("vmalloc")) return nullptr;
    return std::malloc(size ? size : 1);
}
// Unlike osal_kfree, freeing vmalloc memory counts as a call that may sleep.
void osal_vfree(const void* addr) {
    vxk::might_sleep("osal_vfree");
    std::free(const_cast<void*>(addr));
}
void* osal_memset(void* s, int c, unsigned long n) { return std::memset(s, c, n); }
void* osal_memcpy(void* d, const void* s, unsigned long n) { return std::memcpy(d, s, n); }
int osal_memcmp(const void* a, const void* b, unsigned long n) { return std::memcmp(a, b, n); }

// Returns the number of bytes not copied: 0 on success, the whole n on an injected failure, never
// a partial count.
unsigned long osal_copy_from_user(void* to, const void* from, unsigned long n) {
    vxk::might_sleep("osal_copy_from_user");
    if (vxk::should_fail("copy_from_user")) return n;
    std::memcpy(to, from, n);
    return 0;
}
unsigned long osal_copy_to_user(void* to, const void* from, unsigned long n) {
    vxk::might_sleep("osal_copy_to_user");
    if (vxk::should_fail("copy_to_user")) return n;
    std::memcpy(to, from, n);
    return 0;
}

// On an injected failure lock->lock is left untouched and -1 is returned.
int osal_spin_lock_init(osal_spinlock_t* lock) {
    vxk::might_sleep("osal_spin_lock_init");
    if (vxk::should_fail("spin_lock_init")) return -1;
    lock->lock = new spin;
    return 0;
}
// A null lock returns at once, so a second destroy after the first does nothing. Destroying while
// any thread holds the lock aborts.
void osal_spin_lock_destory(osal_spinlock_t* lock) {
    if (!lock->lock) return;
    auto* s = static_cast<spin*>(lock->lock);
    if (s->owner.load() != std::thread::id{}) die("spin lock destroyed while held");
    delete s;
    lock->lock = nullptr;
}
// The same-thread check comes before m.lock because locking a std::mutex the thread already holds
// would block for ever. A thread waiting in m.lock is not yet counted in t_spin_depth. flags
// receives the depth after the take, e.g. 1 for a first lock and 2 for a nested second.
void osal_spin_lock_irqsave(osal_spinlock_t* lock, unsigned long* flags) {
    if (!lock->lock) die("spin lock used before init");
    auto* s = static_cast<spin*>(lock->lock);
    if (s->owner.load() == std::this_thread::get_id()) die("spin lock taken twice by one thread");
    s->m.lock();
    s->owner.store(std::this_thread::get_id());
    ++t_spin_depth;
    ++t_spin_takes;
    *flags = static_cast<unsigned long>(t_spin_depth);
}
// owner is cleared before the mutex is released, so the next holder's store of its own id cannot
// be overwritten by this thread's reset.
void osal_spin_unlock_irqrestore(osal_spinlock_t* lock, unsigned long* flags) {
    auto* s = static_cast<spin*>(lock->lock);
    if (s->owner.load() != std::this_thread::get_id()) die("spin lock released by a thread that does not hold it");
    (void)flags;
    --t_spin_depth;
    s->owner.store(std::thread::id{});
    s->m.unlock();
}

// The count starts at val, so 0 makes the first osal_down_interruptible block until an osal_up.
int osal_sema_init(osal_semaphore_t* sem, int val) {
    vxk::might_sleep("osal_sema_init");
    auto* s = new sema;
    s->count = val;
    sem->sem = s;
    return 0;
}
void osal_sema_destory(osal_semaphore_t* sem) {
    delete static_cast<sema*>(sem->sem);
    sem->sem = nullptr;
}
// An injected failure returns -4 without touching count. Otherwise it waits with no timeout until
// count is above zero, then takes one.
int osal_down_interruptible(osal_semaphore_t* sem) {
    vxk::might_sleep("osal_down_interruptible");
    if (vxk::should_fail("down_interruptible")) return -4; /* interrupted by a signal */
    auto* s = static_cast<sema*>(sem->sem);
    std::unique_lock<std::mutex> g(s->m);
    s->cv.wait(g, [s] { return s->count > 0; });
    --s->count;
    return 0;
}
// The notify comes after m is released; each up wakes at most one waiter.
void osal_up(osal_semaphore_t* sem) {
    auto* s = static_cast<sema*>(sem->sem);
    {
        std::lock_guard<std::mutex> g(s->m);
        ++s->count;
    }
    s->cv.notify_one();
}

// The counter starts at 0.
int osal_atomic_init(osal_atomic_t* a) {
    a->atomic = new std::atomic<int>(0);
    return 0;
}
void osal_atomic_destory(osal_atomic_t* a) {
    delete static_cast<std::atomic<int>*>(a->atomic);
    a->atomic = nullptr;
}
void osal_atomic_set(osal_atomic_t* a, int i) { static_cast<std::atomic<int>*>(a->atomic)->store(i); }
int osal_atomic_read(osal_atomic_t* a) { return static_cast<std::atomic<int>*>(a->atomic)->load(); }
// Both return the new value, e.g. a counter at 0 gives 1 here and -1 below.
int osal_atomic_inc_return(osal_atomic_t* a) { return ++*static_cast<std::atomic<int>*>(a->atomic); }
int osal_atomic_dec_return(osal_atomic_t* a) { return --*static_cast<std::atomic<int>*>(a->atomic); }

int osal_wait_init(osal_wait_t* w) {
    w->wait = new waitq;
    return 0;
}
void osal_wait_destory(osal_wait_t* w) {
    delete static_cast<waitq*>(w->wait);
    w->wait = nullptr;
}
// Taking and releasing q->m ensures a waiter between its condition check and its wait is already
// waiting when notified. Every waiter wakes and retests its own condition.
void osal_wakeup(osal_wait_t* w) {
    auto* q = static_cast<waitq*>(w->wait);
    { std::lock_guard<std::mutex> g(q->m); }
    q->cv.notify_all();
}
// Returns 1 when the condition held, at once or before ms ran out, 0 on timeout and -4 on an
// injected failure. wait_for with a predicate reports the predicate at timeout, so a condition
// that became true just then still gives 1.
int osal_wait_timeout_interruptible(osal_wait_t* w, osal_wait_cond_func_t func, const void* param,
                                    unsigned long ms) {
    vxk::might_sleep("osal_wait_timeout_interruptible");
    if (vxk::should_fail("wait_interruptible")) return -4;
    auto* q = static_cast<waitq*>(w->wait);
    bool ok = vxk::sleep_on(q, func, param, [&](std::unique_lock<std::mutex>& g, auto pred) {
        return q->cv.wait_for(g, std::chrono::milliseconds(ms), pred);
    });
    return ok ? 1 : 0;
}
// Waits with no timeout and no failure injection; it returns 0 only once the condition holds.
int osal_wait_uninterruptible(osal_wait_t* w, osal_wait_cond_func_t func, const void* param) {
    vxk::might_sleep("osal_wait_uninterruptible");
    auto* q = static_cast<waitq*>(w->wait);
    vxk::sleep_on(q, func, param, [&](std::unique_lock<std::mutex>& g, auto pred) {
        q->cv.wait(g, pred);
        return true;
    });
    return 0;
}
int vxk_sleepers(void) { return vxk::g_sleepers.load(); }

// A full barrier through a read-modify-write (ThreadSanitizer does not model fences).
static std::atomic<int> g_barrier{0};
// All three barriers are the same: adding 0 leaves the value unchanged but still orders memory as
// a sequentially consistent read-modify-write.
void osal_isb(void) { g_barrier.fetch_add(0, std::memory_order_seq_cst); }
void osal_dsb(void) { g_barrier.fetch_add(0, std::memory_order_seq_cst); }
void osal_dmb(void) { g_barrier.fetch_add(0, std::memory_order_seq_cst); }

// The parent is ignored. Creating a name that exists replaces its entry and frees the old one, so
// a pointer returned earlier for that name is no longer valid. The name is truncated to fit the
// entry's name field.
osal_proc_entry_t* osal_create_proc_entry(const char* name, osal_proc_entry_t*) {
    vxk::might_sleep("osal_create_proc_entry");
    if (vxk::should_fail("proc_create")) return nullptr;
    std::lock_guard<std::mutex> g(g_state);
    auto& f = g_procs[name];
    f.entry.reset(new osal_proc_entry_t{});
    std::snprintf(f.entry->name, sizeof f.entry->name, "%s", name);
    return f.entry.get();
}
// An unknown name does nothing; the parent is ignored.
void osal_remove_proc_entry(const char* name, osal_proc_entry_t*) {
    std::lock_guard<std::mutex> g(g_state);
    g_procs.erase(name);
}

// Appends to the string that vxk_proc_read points seqfile at, so it must be called only from
// within an entry's read callback.
int osal_seq_printf(osal_proc_entry_t* entry, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vxk::vformat(fmt, ap);
    va_end(ap);
    static_cast<std::string*>(entry->seqfile)->append(s);
    return 0;
}

// Returns the length of the formatted text.
int osal_printk(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vxk::vformat(fmt, ap);
    va_end(ap);
    vxk::log_line(-1, -1, s);
    return static_cast<int>(s.size());
}

// A size of zero or below is passed as 0, so nothing is written; the return is the length the full
// text needs, as vsnprintf gives.
int osal_snprintf(char* buf, int size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, size > 0 ? static_cast<size_t>(size) : 0, fmt, ap);
    va_end(ap);
    return n;
}

// The override is read under g_state; the real clock is read after the lock is released.
void osal_gettimeofday(osal_timeval_t* tv) {
    {
        std::lock_guard<std::mutex> g(g_state);
        if (g_time_set) {
            tv->tv_sec = g_time_sec;
            tv->tv_usec = g_time_usec;
            return;
        }
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_usec;
}

int vxk_proc_exists(const char* name) {
    std::lock_guard<std::mutex> g(g_state);
    return g_procs.count(name) ? 1 : 0;
}

// The entry is found under g_state, but its callback runs unlocked, so the callback may itself
// call functions that take g_state. seqfile points at a local string only while the callback runs.
// Output is cut to len - 1 bytes plus a terminating zero: len 4 with "abcdef" gives "abc"; len 0
// writes nothing. The return is -2 for an unknown name, otherwise the callback's result, or 0 when
// the entry has none.
int vxk_proc_read(const char* name, char* buf, size_t len) {
    osal_proc_entry_t* e = nullptr;
    {
        std::lock_guard<std::mutex> g(g_state);
        auto it = g_procs.find(name);
        if (it == g_procs.end()) return -2;
        e = it->second.entry.get();
    }
    std::string out;
    e->seqfile = &out;
    int r = e->read ? e->read(e) : 0;
    e->seqfile = nullptr;
    if (len) {
        size_t n = out.size() < len - 1 ? out.size() : len - 1;
        std::memcpy(buf, out.data(), n);
        buf[n] = 0;
    }
    return r;
}

}  // extern "C"
