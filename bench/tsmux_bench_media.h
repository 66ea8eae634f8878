// Media for the TS muxer benchmarks: H.264 + AAC made once with Debian's
// ffmpeg, cut into the frames a muxer slot hands its muxer.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "delivery/i_muxer.h"

namespace tsbench {

struct frame {
    bool video = true;
    int type = frame_p;  // video: frame_key or frame_p
    int64_t pts = 0;     // µs, from 10 s
    std::vector<uint8_t> bytes;
};

struct media {
    std::vector<frame> frames;  // in timestamp order
    muxer_params params;
    double seconds = 0;
};

// seconds of 1280x720, 25 fps video at bit_rate bit/s with 128 kbit/s AAC.
media make_media(int seconds, int bit_rate);

// The CPU time of the calling thread and of the process, in seconds.
double thread_cpu_seconds();
double process_cpu_seconds();

// Runs one side in a child process of its own and reads its result (plain
// data) back through a pipe.
template <class T, class F>
bool in_child(F run, T* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        T r = run();
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    ssize_t got = read(fds[0], out, sizeof *out);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == static_cast<ssize_t>(sizeof *out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tsbench
