/*
 * Counts and test settings for each voice-quality module, kept by module name and shared between
 * the module libraries, which report their init, process and deinit calls here, and the tests,
 * which read those counts and set failures. All state lives in one function-local static, and
 * every call takes its mutex first. Each lookup by name creates a zeroed entry if none exists, so
 * asking about a name never seen returns 0 and adds that name.
 */
#include "vboard/vqe_knobs.h"

#include <map>
#include <mutex>
#include <string>

namespace {

struct Module {
    int fail = 0;
    int inits = 0;
    int live = 0;
    int processed = 0;
    bool seen = false;
    vqe_knobs_init_rec last{};
};

struct Knobs {
    std::mutex m;
    std::map<std::string, Module> modules;
    int res_extra = 0;
};

Knobs& knobs() {
    static Knobs k;
    return k;
}

}  // namespace

extern "C" {

// Clears the planned init failures along with the counts, so each test sets its failures again
// after a reset.
void vqe_knobs_reset(void) {
    std::lock_guard<std::mutex> l(knobs().m);
    knobs().modules.clear();
    knobs().res_extra = 0;
}

void vqe_knobs_fail_init(const char* name, int code) {
    std::lock_guard<std::mutex> l(knobs().m);
    knobs().modules[name].fail = code;
}

void vqe_knobs_res_extra(int samples) {
    std::lock_guard<std::mutex> l(knobs().m);
    knobs().res_extra = samples;
}

int vqe_knobs_init_count(const char* name) {
    std::lock_guard<std::mutex> l(knobs().m);
    return knobs().modules[name].inits;
}

int vqe_knobs_live(const char* name) {
    std::lock_guard<std::mutex> l(knobs().m);
    return knobs().modules[name].live;
}

int vqe_knobs_process_count(const char* name) {
    std::lock_guard<std::mutex> l(knobs().m);
    return knobs().modules[name].processed;
}

// Returns -1 until an init has been reported for the name.
int vqe_knobs_last_init(const char* name, struct vqe_knobs_init_rec* out) {
    std::lock_guard<std::mutex> l(knobs().m);
    const Module& m = knobs().modules[name];
    if (!m.seen) return -1;
    *out = m.last;
    return 0;
}

// Stores the parameters before checking for a planned failure, so vqe_knobs_last_init also shows
// an init that was refused. A refused init adds to neither inits nor live.
int vqe_knobs_on_init(const char* name, const struct vqe_knobs_init_rec* rec) {
    std::lock_guard<std::mutex> l(knobs().m);
    Module& m = knobs().modules[name];
    m.seen = true;
    m.last = *rec;
    if (m.fail != 0) return m.fail;
    ++m.inits;
    ++m.live;
    return 0;
}

void vqe_knobs_on_process(const char* name) {
    std::lock_guard<std::mutex> l(knobs().m);
    ++knobs().modules[name].processed;
}

void vqe_knobs_on_deinit(const char* name) {
    std::lock_guard<std::mutex> l(knobs().m);
    --knobs().modules[name].live;
}

int vqe_knobs_res_extra_get(void) {
    std::lock_guard<std::mutex> l(knobs().m);
    return knobs().res_extra;
}

}  // extern "C"
