/*
 * Shared helpers of the media library: a process-wide descriptor opened at most once under its
 * module lock, and the assertion report that ends the process.
 */
#include "mpi_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"

namespace mpi {

int open_once(std::atomic<int>& fd, std::mutex& lock, const char* path, int flags, int mode) {
    std::lock_guard<std::mutex> lk(lock);
    if (fd.load() < 0) {
        int r = (flags & O_CREAT) ? plat_open(path, flags, mode) : plat_open(path, flags);
        int e = errno;
        fd.store(r);
        errno = e;
    }
    return fd.load();
}

void assert_fail(const char* file, const char* func, int line, const char* cond) {
    const char* base = strrchr(file, '/');
    printf("\nASSERT failed at:\n  >File name: %s\n  >Function : %s\n  >Line No. : %d\n  >Condition: %s\n",
           base ? base + 1 : file, func, line, cond);
    fflush(stdout);
    fflush(stderr);
    // _exit does not flush stdio buffers, so both streams are flushed just above.
    _exit(-1);
}

}  // namespace mpi
