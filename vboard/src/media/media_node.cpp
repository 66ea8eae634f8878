// Request log and fault knobs of the media nodes.
#include <errno.h>
#include <string.h>

#include <chrono>
#include <deque>
#include <map>
#include <thread>

#include "../board_internal.h"
#include "media_internal.h"

namespace vboard {
namespace media {
namespace {

// One queued answer for a node, type and number. With delay_ms set it only delays the real
// handler. With script set it writes bytes into the record and returns result. Otherwise it just
// returns result.
struct knob {
    bool script = false;
    std::vector<uint8_t> bytes;
    size_t offset = 0;
    int result = 0;
    int delay_ms = -1;  // >= 0: wait, then answer as usual
    int index = -1;     // >= 0: only a descriptor bound to this index
};

// One log, mapping list and knob table are shared by all nodes and guarded by a single mutex.
struct log_state {
    std::mutex mutex;
    std::deque<request> log;  // the newest entries only (record_limit)
    std::deque<mapping> maps;
    std::map<std::tuple<std::string, char, unsigned>, std::deque<knob>> knobs;
};

log_state& st() {
    static log_state* s = new log_state;
    return *s;
}

bool take_knob(const std::string& node, char type, unsigned nr, int index, knob& out) {
    std::lock_guard<std::mutex> lk(st().mutex);
    // Takes and removes the first knob in the queue whose index is -1 or matches. Knobs meant for
    // other indexes stay queued. With the queue [index 2, index -1] and a descriptor bound to 5,
    // the second knob is used.
    auto it = st().knobs.find({node, type, nr});
    if (it == st().knobs.end()) return false;
    for (auto k = it->second.begin(); k != it->second.end(); ++k) {
        if (k->index >= 0 && k->index != index) continue;
        out = *k;
        it->second.erase(k);
        return true;
    }
    return false;
}

}  // namespace

int media_node::unknown_request() {
    errno = ENOTTY;
    return -1;
}

namespace {
struct binding {
    int index = -1;
};
}  // namespace

int media_node::bind(device_file& f, const void* arg, uint32_t count, int refused) {
    uint32_t index;
    memcpy(&index, arg, sizeof index);
    // An index at or past count returns refused and keeps any earlier binding. With count 4, index
    // 4 is refused.
    if (index >= count) return refused;
    auto b = std::make_shared<binding>();
    b->index = static_cast<int>(index);
    // A later bind replaces the descriptor's context, which drops the old binding.
    f.context = b;
    return 0;
}

int media_node::bound(const device_file& f) {
    auto b = std::static_pointer_cast<binding>(f.context);
    return b ? b->index : -1;
}

int media_node::ioctl(device_file& f, unsigned long code, void* arg) {
    size_t size = _IOC_SIZE(code);
    unsigned dir = _IOC_DIR(code);
    request r;
    r.node = path_;
    r.type = static_cast<char>(_IOC_TYPE(code));
    r.nr = _IOC_NR(code);
    r.code = code;
    // The request is still logged, with result -1, and the handler is never called.
    if (size != 0 && !arg) {
        errno = EFAULT;
        r.result = -1;
    } else {
        auto* bytes = static_cast<uint8_t*>(arg);
        // The input is copied before the knob or handler runs, so the log shows the caller's
        // bytes.
        if (size != 0 && (dir & _IOC_WRITE)) r.in.assign(bytes, bytes + size);
        knob k;
        bool handled = false;
        if (take_knob(path_, r.type, r.nr, bound_index(f), k)) {
            if (k.delay_ms >= 0) {
                // After the sleep, handled stays false, so the real handler still answers.
                std::this_thread::sleep_for(std::chrono::milliseconds(k.delay_ms));
            } else {
                handled = true;
                // The copy is clipped to the record. With size 16, offset 12 and 8 bytes, only 4
                // are written. If offset is at or past size, nothing is written but the result is
                // still returned.
                if (k.script && !k.bytes.empty() && k.offset < size)
                    memcpy(bytes + k.offset, k.bytes.data(), std::min(k.bytes.size(), size - k.offset));
                r.result = k.result;
            }
        }
        if (!handled) r.result = handle(f, code, arg);
        if (size != 0 && (dir & _IOC_READ)) r.out.assign(bytes, bytes + size);
        // Read after the handler, so a bind request logs the index it just set.
        r.index = bound_index(f);
    }
    // errno is saved here and restored after logging, so logging cannot change what the caller
    // sees.
    int e = errno;
    int result = r.result;
    size_t limit = record_limit();
    {
        std::lock_guard<std::mutex> lk(st().mutex);
        st().log.push_back(std::move(r));
        trim_record(st().log, limit);
    }
    errno = e;
    return result;
}

std::vector<request> requests(const std::string& node) {
    std::lock_guard<std::mutex> lk(st().mutex);
    // An empty node name returns the whole log.
    if (node.empty()) return std::vector<request>(st().log.begin(), st().log.end());
    std::vector<request> out;
    for (const request& r : st().log)
        if (r.node == node) out.push_back(r);
    return out;
}

std::vector<request> requests_of(const std::string& node, char type, unsigned nr) {
    std::vector<request> out;
    for (const request& r : requests(node))
        if (r.type == type && r.nr == nr) out.push_back(r);
    return out;
}

// Knobs are left in place; clear_knobs removes them separately.
void clear_requests() {
    std::lock_guard<std::mutex> lk(st().mutex);
    st().log.clear();
    st().maps.clear();
}

void log_mapping(const std::string& node, uint64_t phys, size_t len) {
    size_t limit = record_limit();
    std::lock_guard<std::mutex> lk(st().mutex);
    st().maps.push_back({node, phys, len});
    trim_record(st().maps, limit);
}

std::vector<mapping> mappings() {
    std::lock_guard<std::mutex> lk(st().mutex);
    return std::vector<mapping>(st().maps.begin(), st().maps.end());
}

void delay_next(const std::string& node, char type, unsigned nr, int ms) {
    std::lock_guard<std::mutex> lk(st().mutex);
    knob k;
    // A negative delay becomes 0 because -1 marks a knob with no delay.
    k.delay_ms = ms < 0 ? 0 : ms;
    st().knobs[{node, type, nr}].push_back(k);
}

void fail_next(const std::string& node, char type, unsigned nr, int code) {
    // Index -1 matches a descriptor bound to any index or to none.
    fail_next(node, type, nr, -1, code);
}

void fail_next(const std::string& node, char type, unsigned nr, int index, int code) {
    std::lock_guard<std::mutex> lk(st().mutex);
    knob k;
    k.result = code;
    k.index = index;
    st().knobs[{node, type, nr}].push_back(k);
}

void script_next(const std::string& node, char type, unsigned nr, const std::vector<uint8_t>& bytes,
                 size_t offset, int result) {
    std::lock_guard<std::mutex> lk(st().mutex);
    knob k;
    k.script = true;
    k.bytes = bytes;
    k.offset = offset;
    k.result = result;
    st().knobs[{node, type, nr}].push_back(k);
}

void clear_knobs() {
    std::lock_guard<std::mutex> lk(st().mutex);
    st().knobs.clear();
}

}  // namespace media
}  // namespace vboard
