// The board file: "<root>/board.conf", "key = value" lines. Re-read when it changes;
// a watcher thread tells listeners, so a test can pull a cable while tarkad runs.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <thread>

#include "vboard/board.h"
#include "board_internal.h"

namespace vboard {
namespace {

// Shared by refresh(), setting(), the watcher thread and listener registration under one mutex. It
// is recursive because add_change_listener calls refresh() while already holding it.
struct state {
    std::recursive_mutex mutex;
    std::map<std::string, std::string> file_values;
    std::map<std::string, std::string> overrides;
    struct timespec mtime = {0, 0};
    // Size of the file at the last read, or -1 when the file was absent then. Together with mtime,
    // it decides whether refresh() reads the file again.
    off_t size = -1;
    bool loaded = false;
    // Counts re-reads: any reader's setting() may be the one that notices a
    // change, and the watcher must still tell the listeners about it.
    uint64_t generation = 0;
    std::map<int, change_listener> listeners;
    int next_listener = 1;
    bool watcher_started = false;
};

// Allocated once and never deleted, so the detached watcher thread can keep using it.
state& s() {
    static state* st = new state;
    return *st;
}

std::string trim(const std::string& x) {
    size_t a = x.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = x.find_last_not_of(" \t\r\n");
    return x.substr(a, b - a + 1);
}

// Returns true when the file was (re)read.
bool refresh() {
    // The stat runs before the lock is taken. The file counts as unchanged when its mtime (to the
    // nanosecond) and size both match the last read, or when it was absent then and is absent now.
    // Any change clears file_values and bumps generation, so a deleted file leaves only the
    // overrides.
    std::string path = root() + "/board.conf";
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    if (s().loaded) {
        if (!exists && s().size == -1) return false;
        if (exists && st.st_mtim.tv_sec == s().mtime.tv_sec && st.st_mtim.tv_nsec == s().mtime.tv_nsec &&
            st.st_size == s().size)
            return false;
    }
    s().loaded = true;
    ++s().generation;
    s().file_values.clear();
    if (!exists) {
        s().size = -1;
        return true;
    }
    s().mtime = st.st_mtim;
    s().size = st.st_size;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // A '#' anywhere starts a comment, so a value cannot contain one. Lines without '=' are
        // skipped, and a repeated key keeps its last value. For example, " speed = 10 # fast"
        // becomes key "speed" with value "10".
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = trim(line.substr(0, eq));
        if (!k.empty()) s().file_values[k] = trim(line.substr(eq + 1));
    }
    return true;
}

// Polls every 200 ms and calls each listener once for every generation it sees change. Several
// edits within one poll therefore give a single call. The listeners run on a copy, outside the
// lock, so their work does not block setting() in other threads.
void watcher(uint64_t told) {
    pthread_setname_np(pthread_self(), "vb-boardfile");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        refresh();
        std::map<int, change_listener> ls;
        {
            std::lock_guard<std::recursive_mutex> lk(s().mutex);
            if (s().generation == told) continue;
            told = s().generation;
            ls = s().listeners;
        }
        for (auto& kv : ls) kv.second();
    }
}

}  // namespace

// Overrides win over the file. A key present in the file with an empty value returns "", not the
// fallback.
std::string setting(const std::string& key, const std::string& fallback) {
    refresh();
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    auto o = s().overrides.find(key);
    if (o != s().overrides.end()) return o->second;
    auto it = s().file_values.find(key);
    return it == s().file_values.end() ? fallback : it->second;
}

long setting_int(const std::string& key, long fallback) {
    std::string v = setting(key);
    if (v.empty()) return fallback;
    char* end = nullptr;
    // Base 0 accepts "0x10" (16) and "010" (8). Trailing text such as "12ms" gives the fallback.
    long n = strtol(v.c_str(), &end, 0);
    return (end && *end == 0) ? n : fallback;
}

size_t record_limit() {
    long n = setting_int("log_entries", 4096);
    // Zero, negative or unparsable values all give 4096.
    return n >= 1 ? static_cast<size_t>(n) : 4096;
}

// Overrides survive re-reads of the file and do not bump generation, so listeners are not told.
void set_setting(const std::string& key, const std::string& value) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    s().overrides[key] = value;
}

void clear_settings() {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    s().overrides.clear();
}

int add_change_listener(change_listener fn) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    int id = s().next_listener++;
    s().listeners[id] = std::move(fn);
    if (!s().watcher_started) {
        s().watcher_started = true;
        // Refreshes before reading generation, so the file's current contents do not count as a
        // change for the new watcher. Ids start at 1 and are not reused.
        refresh();
        std::thread(watcher, s().generation).detach();
    }
    return id;
}

void remove_change_listener(int id) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    // An unknown id is ignored. A listener the watcher has already copied may still run once after
    // removal.
    s().listeners.erase(id);
}

}  // namespace vboard
