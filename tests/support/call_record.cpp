/*
 * Keeps one process-wide, mutex-guarded list of the calls that the test doubles report, and a
 * queue of one-shot faults that the doubles answer with. standin_record appends only while
 * recording is on, copies data bytes only when keep_bytes was set, and stamps each call with
 * monotonic time. standin_calls filters the list by name, standin_result consumes the first
 * matching fault, and standin_clear empties both lists.
 */
#include "support/call_record.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
std::vector<standin_call> g_calls;
std::atomic<bool> g_on{false};
std::atomic<bool> g_bytes{false};

struct fault {
    std::string name;
    int32_t code;
    int64_t a, b;
};
std::vector<fault> g_faults;
}  // namespace

void standin_record_enable(bool on, bool keep_bytes) {
    g_bytes.store(keep_bytes);
    g_on.store(on);
}

bool standin_recording() { return g_on.load(); }

void standin_record(const char* name, int64_t a, int64_t b, int64_t c, const uint8_t* data, uint32_t size) {
    if (!g_on.load()) return;
    standin_call call;
    call.name = name;
    call.a = a;
    call.b = b;
    call.c = c;
    // With no data pointer, or with byte keeping off, the call keeps an empty byte list.
    if (data && g_bytes.load()) call.bytes.assign(data, data + size);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Example: 2 s and 500000 ns give 2000000 + 500 = 2000500 microseconds.
    call.at_us = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    // The call is built outside the lock, and only the append is guarded.
    std::lock_guard<std::mutex> lk(g_mutex);
    g_calls.push_back(std::move(call));
}

std::vector<standin_call> standin_calls(const std::string& name) {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (name.empty()) return g_calls;
    std::vector<standin_call> out;
    for (const standin_call& c : g_calls)
        if (c.name == name) out.push_back(c);
    return out;
}

void standin_clear() {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_calls.clear();
    g_faults.clear();
}

void standin_fail_next(const std::string& name, int32_t code, int64_t a, int64_t b) {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_faults.push_back({name, code, a, b});
}

int32_t standin_result(const char* name, int64_t a, int64_t b) {
    std::lock_guard<std::mutex> lk(g_mutex);
    // Faults are tried in the order they were queued.
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
        // A stored -1 matches any value: a fault for ("x", -1, 3) answers the first call of x with
        // b == 3, whatever a is. It is then erased, so the next such call gets 0 unless another
        // fault is queued.
        if (it->name != name || (it->a != -1 && it->a != a) || (it->b != -1 && it->b != b)) continue;
        const int32_t code = it->code;
        g_faults.erase(it);
        return code;
    }
    return 0;
}
