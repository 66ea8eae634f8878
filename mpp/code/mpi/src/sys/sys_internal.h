// State the system module's files share: the "/dev/sys" descriptor with the
// system lock, the start lock, and the opening helper.
#pragma once

#include <atomic>
#include <mutex>

#include "vx_type.h"

namespace mpi {
namespace sys {

extern std::atomic<int> g_sys_fd;
extern std::mutex g_sys_lock;   // guards opening "/dev/sys" and "/dev/mem"
extern std::mutex g_start_lock; // start/stop sequences; taken before g_sys_lock

// Opens "/dev/sys" when needed. 0, or errno after "open sys" when it fails.
VX_S32 open_sys();

}  // namespace sys
}  // namespace mpi
