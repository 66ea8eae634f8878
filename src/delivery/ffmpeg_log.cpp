#include "delivery/ffmpeg_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct muxer_log {
    int stream = 0;
    std::set<std::string> shown;  // the formats of the lines printed so far
};

std::mutex g_lock;
std::map<const void*, muxer_log> g_muxers;
// A line may come in pieces (a format without its newline, then the rest):
// such a line goes to libavutil's printer whole, which keeps its own line state.
thread_local bool t_mid_line = false;

void on_log(void* avcl, int level, const char* fmt, va_list vl) {
    if (level > av_log_get_level()) return;
    const size_t n = strlen(fmt);
    if (n == 0) return;
    const bool whole = !t_mid_line && fmt[n - 1] == '\n';
    t_mid_line = fmt[n - 1] != '\n';
    if (whole && avcl) {
        std::unique_lock<std::mutex> lock(g_lock);
        auto it = g_muxers.find(avcl);
        if (it != g_muxers.end()) {
            // The format, not the text, names the reason: a per-packet line
            // often carries the packet's time stamp.
            if (!it->second.shown.insert(fmt).second) return;
            const int stream = it->second.stream;
            lock.unlock();
            char line[1024];
            int prefix = 1;
            av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
            size_t len = strlen(line);
            while (len > 0 && line[len - 1] == '\n') line[--len] = 0;
            fprintf(stderr, "%s (stream %d; not repeated)\n", line, stream);
            return;
        }
    }
    av_log_default_callback(avcl, level, fmt, vl);
}

}  // namespace

void ffmpeg_log_install() { av_log_set_callback(on_log); }

void ffmpeg_log_attach(const void* ctx, int stream) {
    std::lock_guard<std::mutex> lock(g_lock);
    muxer_log& m = g_muxers[ctx];
    m.stream = stream;
    m.shown.clear();
}

void ffmpeg_log_detach(const void* ctx) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_muxers.erase(ctx);
}
