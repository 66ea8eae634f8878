#include "support/video_frame_recorder.h"

#include <atomic>
#include <mutex>

#include "capture/frame_dispatch.h"

namespace {

std::atomic<bool> g_on{false};
std::mutex g_mutex;
std::vector<video_frame_call> g_calls;
// A test that forgets to turn the recorder off must not grow without end.
constexpr size_t kMaxCalls = 1u << 14;

void record(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type) {
    if (!g_on.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_calls.size() >= kMaxCalls) return;
    video_frame_call c;
    c.stream = stream;
    c.payload = payload;
    c.frame_type = frame_type;
    if (size) c.bytes.assign(data, data + size);
    g_calls.push_back(std::move(c));
}

}  // namespace

void video_frame_recorder_enable(bool on) {
    // Installed once and never removed: a frame in flight may still reach it.
    static const bool installed = (set_video_frame_observer(record), true);
    (void)installed;
    g_on.store(on);
}

std::vector<video_frame_call> video_frame_calls() {
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_calls;
}

void video_frame_recorder_clear() {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_calls.clear();
}

std::vector<uint8_t> video_frame_stream(int stream) {
    std::vector<uint8_t> out;
    for (const video_frame_call& c : video_frame_calls())
        if (c.stream == stream && c.frame_type != FRAME_PARAMS) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    return out;
}
