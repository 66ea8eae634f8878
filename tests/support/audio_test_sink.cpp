#include "support/audio_test_sink.h"

#include <atomic>
#include <mutex>

#include "audio/audio_out.h"

namespace {

std::atomic<bool> g_on{false};
std::mutex g_mutex;
std::vector<audio_out_call> g_calls;
// A test that forgets to turn the recorder off must not grow without end.
constexpr size_t kMaxCalls = 1u << 16;

}  // namespace

void audio_test_sink_enable(bool on) {
    // Installed once and never removed: a frame in flight on another thread may
    // still be reaching it as a test turns the recorder off.
    static const bool installed = (set_audio_out_observer(audio_test_sink_write), true);
    (void)installed;
    g_on.store(on);
}

void audio_test_sink_write(int group, int id, const uint8_t* data, uint32_t size, int64_t pts, uint32_t rate) {
    if (!g_on.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_calls.size() >= kMaxCalls) return;
    audio_out_call c;
    c.group = group;
    c.id = id;
    if (size) c.bytes.assign(data, data + size);
    c.pts = pts;
    c.rate = rate;
    g_calls.push_back(std::move(c));
}

std::vector<audio_out_call> audio_test_sink_calls() {
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_calls;
}

void audio_test_sink_clear() {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_calls.clear();
}
