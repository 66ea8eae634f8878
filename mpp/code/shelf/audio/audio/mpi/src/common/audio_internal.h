// Conventions the audio modules share: the per-channel descriptor step, the
// codec adapters' trace line and the assertion block.
#pragma once

#include <stdio.h>

#include <atomic>

#include "vx_type.h"

namespace audio {

// One channel object's descriptor on a module's node. When `fd` is negative the
// node is opened read-write and bound to `index` with `bind_cmd` (4-byte
// argument). Returns 0, or `notready` (the module's code 16) after printing
// `open_msg` through perror when the open fails, or when the bind fails (the
// descriptor is closed and the slot set back to -1).
VX_S32 bind_chn_fd(std::atomic<int>& fd, const char* node, unsigned long bind_cmd, VX_S32 index,
                   const char* open_msg, VX_S32 notready);

// The assertion block on standard output, then the process ends with -1.
// `file` is the source named from "mpp/" on.
[[noreturn]] void assert_fail(const char* file, const char* func, int line, const char* cond);

}  // namespace audio

// Codec adapters trace "%s, %d, " (function, line) and the message on standard output.
#define AUDIO_ADP_TRACE(fmt, ...)                          \
    do {                                                   \
        printf("%s, %d, ", __func__, __LINE__);            \
        printf(fmt, ##__VA_ARGS__);                        \
    } while (0)

