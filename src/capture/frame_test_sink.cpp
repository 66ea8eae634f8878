/*
 * Appends video frames to per-stream files while a test folder exists, all under one mutex. The
 * folder check runs at most once a second, and a file opens on its stream's first frame.
 */
#include "capture/frame_test_sink.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "platform/platform.h"

namespace {

const char kDir[] = "/tmp/frame_sink";
// A runaway test must not fill the disk.
constexpr long kMaxFileBytes = 256L << 20;

std::mutex g_mutex;
FILE* g_files[16] = {};
long g_written[16] = {};
bool g_present = false;
// Far in the past, so the first write checks the folder at once.
int64_t g_checked_ms = -1000000;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* extension(int payload) {
    switch (payload) {
        case 96: return "h264";
        case 265: return "h265";
        default: return "mjpeg";
    }
}

}  // namespace

void frame_test_sink_write(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type) {
    if (frame_type == 2 || stream < 0 || stream > 15 || size == 0) return;
    std::lock_guard<std::mutex> lk(g_mutex);
    const int64_t now = now_ms();
    if (now - g_checked_ms >= 1000) {
        g_checked_ms = now;
        g_present = plat_access(kDir, F_OK) == 0;
    }
    if (!g_present) return;
    if (!g_files[stream]) {
        char path[64];
        snprintf(path, sizeof path, "%s/stream%d.%s", kDir, stream, extension(payload));
        g_files[stream] = plat_fopen(path, "wb");
        g_written[stream] = 0;
        if (!g_files[stream]) return;
    }
    // A frame that would pass 256 MiB is dropped whole; later, smaller frames may still fit.
    if (g_written[stream] + static_cast<long>(size) > kMaxFileBytes) return;
    fwrite(data, 1, size, g_files[stream]);
    fflush(g_files[stream]);
    g_written[stream] += size;
}

void frame_test_sink_close() {
    std::lock_guard<std::mutex> lk(g_mutex);
    for (FILE*& f : g_files)
        if (f) {
            fclose(f);
            f = nullptr;
        }
    // Makes the next write recheck the folder; a reopened file is truncated and its count
    // restarts.
    g_checked_ms = -1000000;
}
