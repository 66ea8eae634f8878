// CPU, peak memory and allocations of the alternative TS muxer beside the
// libavformat TS muxer, on the same 60 s of 8 Mbit/s H.264 + AAC. Each side
// runs once, in a child process of its own; both write to ts_sink.
//
//   ts_muxer_bench [seconds] [video bit/s]   (default 60, 8000000)
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "delivery/ffmpeg_muxer.h"
#include "tsmux/alt_ts_muxer.h"
#include "tsmux_bench_media.h"

// Every allocation of the process, libavformat's included, is counted here.
namespace {
// A relaxed atomic, so increments from any thread of the process are never lost. run_side loads it
// before and after a run and reports only the difference.
std::atomic<uint64_t> g_allocations{0};
}

extern "C" {
// These are glibc's own allocator entry points. The replacements below forward to them, so
// counting never calls back into the replaced malloc.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);

// Each allocating entry point adds one to the counter per call, whatever the size, then forwards.
// A realloc therefore counts once, like a fresh allocation.
void* malloc(size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
// free is replaced only to pair with the __libc_ allocators. Frees are not counted, so the figure
// is allocations made, not blocks alive.
void free(void* p) noexcept { __libc_free(p); }
// libavutil allocates aligned blocks; left out, its allocations would go uncounted.
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, size);
    // Keeps posix_memalign's contract: it returns the error code rather than setting errno, and
    // leaves *out untouched on failure.
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
}

namespace {

// Plain data with no pointers, because in_child copies it byte for byte through a pipe from the
// child to the parent.
struct result {
    double cpu = 0;        // s
    long hwm_kib = 0;      // peak resident set during the run
    long base_kib = 0;     // resident set before it
    uint64_t allocations = 0;
    uint64_t frames = 0;
    // A value of -1 instead marks a failed open, which main checks before printing.
    int failures = 0;      // write calls that did not return 0
};

// Scans /proc/self/status and parses the number after the last line that starts with key. The
// value is in kB; atol skips the spaces after the key. Returns -1 if the file can't be opened or
// the key is absent.
long status_kib(const char* key) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    const size_t n = strlen(key);
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, key, n)) v = atol(line + n);
    fclose(f);
    return v;
}

void reset_peak() {
    // "5" resets the peak resident set to the current one.
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        (void)!write(fd, "5", 1);
        close(fd);
    }
}

// ours picks alt_ts_muxer, otherwise ffmpeg_muxer. The muxer is built before the counters are
// sampled, so its construction is outside the CPU and allocation figures, though its memory is
// already in base_kib.
result run_side(const tsbench::media& m, bool ours) {
    result r;
    std::unique_ptr<i_muxer> mux(ours ? static_cast<i_muxer*>(new tsmux::alt_ts_muxer)
                                      : static_cast<i_muxer*>(new ffmpeg_muxer));
    reset_peak();
    r.base_kib = status_kib("VmRSS:");
    const uint64_t a0 = g_allocations.load();
    const double c0 = tsbench::process_cpu_seconds();
    // An open failure returns at once with failures -1 and no CPU or memory figures.
    if (mux->open(m.params) != 0) {
        r.failures = -1;
        return r;
    }
    for (const tsbench::frame& f : m.frames) {
        const uint32_t n = static_cast<uint32_t>(f.bytes.size());
        // A failed write is counted but the loop goes on, so frames always ends equal to
        // m.frames.size().
        int rc = f.video ? mux->write_video(f.bytes.data(), n, f.type, f.pts) : mux->write_audio(f.bytes.data(), n, f.pts);
        if (rc != 0) r.failures++;
        r.frames++;
    }
    mux->flush();
    r.cpu = tsbench::process_cpu_seconds() - c0;
    r.allocations = g_allocations.load() - a0;
    // VmHWM is read while mux is still alive, so the peak includes the muxer's state before the
    // unique_ptr frees it.
    r.hwm_kib = status_kib("VmHWM:");
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;
    const int rate = argc > 2 ? atoi(argv[2]) : 8000000;
    // Called in the parent before the forks, so both children inherit whatever it sets up.
    ffmpeg_init_once();
    // The media is made once in the parent, and each child sees it through fork's copy. Generating
    // it therefore costs neither side.
    const tsbench::media m = tsbench::make_media(seconds, rate);
    std::printf("media: %.1f s, %zu frames, %d bit/s H.264 1280x720 + AAC 128 kbit/s\n", m.seconds, m.frames.size(),
                rate);
    result ours, theirs;
    // The sides run one after the other, each in a fresh child, so neither inherits the other's
    // heap or peak. The || short-circuits, so a failed first child skips the second.
    if (!tsbench::in_child([&] { return run_side(m, true); }, &ours) ||
        !tsbench::in_child([&] { return run_side(m, false); }, &theirs)) {
        std::fprintf(stderr, "a child failed\n");
        return 1;
    }
    if (ours.failures < 0 || theirs.failures < 0) {
        std::fprintf(stderr, "open failed (alt %d, ffmpeg %d)\n", ours.failures, theirs.failures);
        return 1;
    }
    // CPU is given per media second: 0.6 s over 60 s prints 10.000 ms. Allocations are divided by
    // all frames, video and audio.
    auto show = [&](const char* name, const result& r) {
        std::printf("%-13s CPU %7.3f ms per media s | VmHWM %7ld KiB (+%6ld over start) | %8.2f allocations per frame"
                    " | %d write failures\n",
                    name, r.cpu * 1000 / m.seconds, r.hwm_kib, r.hwm_kib - r.base_kib,
                    double(r.allocations) / double(r.frames), r.failures);
    };
    show("alt_ts_muxer", ours);
    show("ffmpeg_muxer", theirs);
    // Returns 0 when the denominator is not positive, instead of dividing by zero or by a
    // shrinking growth.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("ratios alt/ffmpeg: CPU %.2f, VmHWM %.2f (growth %.2f), allocations %.2f\n", ratio(ours.cpu, theirs.cpu),
                ratio(double(ours.hwm_kib), double(theirs.hwm_kib)),
                ratio(double(ours.hwm_kib - ours.base_kib), double(theirs.hwm_kib - theirs.base_kib)),
                ratio(double(ours.allocations), double(theirs.allocations)));
    return 0;
}
