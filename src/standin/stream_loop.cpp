// Stand-in stream loop: there are no encoder channels yet, so it waits for a stop
// request or for its 5-second no-frame time-out, sleeping in poll meanwhile.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "foundation/media_loop.h"
#include "standin/capture_services.h"

namespace {

// Wakes a waiting stream loop when a stop is requested.
int wake_fd() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

constexpr int kNoFrameTimeoutMs = 5000;

}  // namespace

void run_stream_loop(uint32_t generation) {
    while (stream_generation() == generation) {
        struct pollfd p = {wake_fd(), POLLIN, 0};
        int r = ::poll(&p, 1, kNoFrameTimeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            printf("select failed!\n");
            return;
        }
        if (r == 0) {
            printf("get venc stream time out, exit thread\n");
            return;
        }
        uint64_t v;
        ssize_t n = ::read(wake_fd(), &v, sizeof v);
        (void)n;
    }
}

void stop_stream_loop() {
    stream_generation_advance();
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd(), &one, sizeof one);
    (void)n;
}

void audio_frame_counters_reset() {}
