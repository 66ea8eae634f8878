// Board wall clock: the host's clock plus an offset that "date -s" and
// settimeofday move. The host's own clock is never changed.
#include <sys/time.h>

#include <atomic>

#include "platform/platform.h"
#include "vboard/board.h"

namespace vboard {
namespace {
std::atomic<int64_t>& offset() {
    static std::atomic<int64_t> o{0};
    return o;
}
// Held board time in µs; -1 while the clock runs.
std::atomic<int64_t>& held() {
    static std::atomic<int64_t> h{-1};
    return h;
}
int64_t host_now_us() {
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}
}  // namespace

int64_t clock_offset_us() { return offset().load(); }
void set_clock_offset_us(int64_t us) { offset().store(us); }
int64_t now_us() {
    const int64_t h = held().load();
    return h >= 0 ? h : host_now_us() + offset().load();
}
void hold_clock_us(int64_t us) { held().store(us < 0 ? 0 : us); }
void run_clock() {
    const int64_t h = held().exchange(-1);
    if (h >= 0) offset().store(h - host_now_us());
}

}  // namespace vboard

extern "C" {

time_t plat_time(time_t* t) {
    time_t now = static_cast<time_t>(vboard::now_us() / 1000000);
    if (t) *t = now;
    return now;
}

int plat_gettimeofday(struct timeval* tv) {
    int64_t us = vboard::now_us();
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
    return 0;
}

int plat_settimeofday(const struct timeval* tv) {
    int64_t target = static_cast<int64_t>(tv->tv_sec) * 1000000 + tv->tv_usec;
    if (vboard::held().load() >= 0) {
        vboard::hold_clock_us(target);
        return 0;
    }
    vboard::set_clock_offset_us(target - vboard::host_now_us());
    return 0;
}

}  // extern "C"
