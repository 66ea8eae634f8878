/*
 * Keeps one process-wide table of named threads keyed by kernel thread id, plus a TCP thread
 * counter and the latest video and audio timestamps, and renders them as the thread page's XML.
 * The table and the counter are guarded by one recursive mutex inside a heap state object created
 * on first use. The timestamp slots are atomics that writers update without that lock. Threads
 * enter through set_thread_name or set_thread_name_n, which set the kernel name first and then
 * register, and leave through unregister_current.
 */
#include "system/thread_registry.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

namespace {

// Sizes of the two timestamp tables; the page shows only slot 0 of each.
constexpr int kVideoStreams = 16;
constexpr int kAudioChannels = 8;

struct registry_state {
    std::map<int32_t, thread_entry> entries;
    boost::recursive_mutex mutex;
    int32_t tcp_threads = 0;
    // Written by the main thread for every frame, read by the page without the
    // registry lock: each value is read whole.
    std::atomic<int64_t> last_video_ts[kVideoStreams] = {};
    std::atomic<int64_t> last_audio_ts[kAudioChannels] = {};
};

// Never destroyed: threads may still register or leave while the process exits.
registry_state& state() {
    static registry_state* s = new registry_state;
    return *s;
}

// Writes a microsecond value as seconds, a comma, then the remainder: 12345678 becomes
// "12,345678". A negative value is printed as its unsigned 64-bit reinterpretation.
void append_ts(std::string& out, int64_t ts) {
    const uint64_t v = static_cast<uint64_t>(ts);
    out += std::to_string(v / 1000000);
    out += ',';
    out += std::to_string(v % 1000000);
}

}  // namespace

int32_t current_tid() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

// A tid that already has an entry keeps it, but counted still adds one, so each counted register
// needs exactly one counted unregister.
void thread_registry::register_current(const std::string& name, int counted) {
    registry_state& s = state();
    const int32_t tid = current_tid();
    boost::lock_guard<boost::recursive_mutex> lk(s.mutex);
    if (s.entries.find(tid) == s.entries.end()) {
        thread_entry e;
        e.pid = static_cast<int32_t>(::getpid());
        e.tid = tid;
        e.name = name;
        s.entries.emplace(tid, std::move(e));
    }
    if (counted) ++s.tcp_threads;
}

// Erasing a tid that has no entry changes nothing, while counted still subtracts one.
void thread_registry::unregister_current(int counted) {
    registry_state& s = state();
    const int32_t tid = current_tid();
    boost::lock_guard<boost::recursive_mutex> lk(s.mutex);
    s.entries.erase(tid);
    if (counted) --s.tcp_threads;
}

void thread_registry::count_tcp_connections(int delta) {
    registry_state& s = state();
    boost::lock_guard<boost::recursive_mutex> lk(s.mutex);
    s.tcp_threads += delta;
}

// Out-of-range numbers are dropped rather than written past the tables.
void thread_registry::set_video_ts(int32_t stream, int64_t pts) {
    if (stream >= 0 && stream < kVideoStreams) state().last_video_ts[stream].store(pts, std::memory_order_relaxed);
}

void thread_registry::set_audio_ts(int32_t channel, int64_t pts) {
    if (channel >= 0 && channel < kAudioChannels)
        state().last_audio_ts[channel].store(pts, std::memory_order_relaxed);
}

// The lock is held for the whole walk, and entries come out in ascending tid order because the map
// is ordered by tid.
std::string thread_registry::dump_xml() {
    registry_state& s = state();
    boost::lock_guard<boost::recursive_mutex> lk(s.mutex);
    std::string out = "<list>\r\n<tcp>";
    out += std::to_string(s.tcp_threads);
    out += "</tcp><video_ts_now>";
    append_ts(out, s.last_video_ts[0].load(std::memory_order_relaxed));
    out += "</video_ts_now><audio_ts_now>";
    append_ts(out, s.last_audio_ts[0].load(std::memory_order_relaxed));
    out += "</audio_ts_now>";
    for (const auto& kv : s.entries) {
        const thread_entry& e = kv.second;
        out += "<thread>\r\n<name>";
        out += e.name;
        out += "</name>\r\n<pid>";
        out += std::to_string(e.pid);
        out += "</pid>\r\n<tid>";
        out += std::to_string(e.tid);
        out += "</tid>\r\n</thread>\r\n";
    }
    out += "</list>\r\n";
    return out;
}

void thread_registry::reset() {
    registry_state& s = state();
    boost::lock_guard<boost::recursive_mutex> lk(s.mutex);
    s.entries.clear();
    s.tcp_threads = 0;
    for (auto& v : s.last_video_ts) v.store(0);
    for (auto& a : s.last_audio_ts) a.store(0);
}

// Registers with counted 0, so these threads never change the page's TCP count.
void set_thread_name(const std::string& name) {
    ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    thread_registry::register_current(name, 0);
}

void set_thread_name_n(const std::string& prefix, uint32_t n, int counted) {
    const std::string name = prefix + std::to_string(n);
    ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    thread_registry::register_current(name, counted);
}
