/*
 * Implements the shared channel-descriptor step and the assertion block. bind_chn_fd opens and
 * binds a node only while the slot is negative, so repeated calls reuse one descriptor.
 * assert_fail prints, flushes both streams and ends the process.
 */
#include "audio_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/platform.h"

namespace audio {

VX_S32 bind_chn_fd(std::atomic<int>& fd, const char* node, unsigned long bind_cmd, VX_S32 index,
                   const char* open_msg, VX_S32 notready) {
    if (fd.load() >= 0) return 0;
    int d = plat_open(node, O_RDWR);
    if (d < 0) {
        perror(open_msg);
        return notready;
    }
    VX_S32 arg = index;
    if (plat_ioctl(d, bind_cmd, &arg) != 0) {
        plat_close(d);
        fd.store(-1);
        return notready;
    }
    fd.store(d);
    return 0;
}

void assert_fail(const char* file, const char* func, int line, const char* cond) {
    printf("\nASSERT failed at:\n  >File name: %s\n  >Function : %s\n  >Line No. : %d\n  >Condition: %s\n", file,
           func, line, cond);
    fflush(stdout);
    fflush(stderr);
    // _exit skips stdio flushing and exit handlers, which is why both streams are flushed by hand
    // above.
    _exit(-1);
}

}  // namespace audio
