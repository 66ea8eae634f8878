// Conventions every module of the media library follows:
//  - descriptors live in process-wide variables (or tables) that start at -1; the
//    module lock guards only their opening, requests go out without a lock;
//  - diagnostics: video process/input/output and the audio side prefix their
//    messages with "[Func]:%s [Line]:%d [Info]:" on standard error; the system,
//    pool and region modules and the binder write plain messages;
//  - a broken invariant prints the assertion report and ends the process (-1).
#pragma once

#include <atomic>
#include <mutex>

#include "vx_errno.h"
#include "vx_type.h"

namespace mpi {

// Opens `path` once: under `lock`, when `fd` is negative, opens it with `flags`
// (and `mode` when O_CREAT is in flags) and stores the result, whatever it is.
// Returns the descriptor (negative with errno set when the open failed).
int open_once(std::atomic<int>& fd, std::mutex& lock, const char* path, int flags, int mode = 0);

// The library's assertion report on standard output, then the process ends (-1).
[[noreturn]] void assert_fail(const char* file, const char* func, int line, const char* cond);

// Page arithmetic of every physical mapping: page start, offset in the page, and
// the length that covers [offset, offset + size) in whole pages.
constexpr VX_U32 kPageSize = 4096;
inline VX_U32 page_of(VX_U32 phys) { return phys & ~(kPageSize - 1); }
inline VX_U32 page_offset(VX_U32 phys) { return phys & (kPageSize - 1); }
inline VX_U32 page_span(VX_U32 offset, VX_U32 size) { return ((size - 1 + offset) & ~(kPageSize - 1)) + kPageSize; }

}  // namespace mpi

#define MPI_ASSERT(cond) \
    ((cond) ? (void)0 : ::mpi::assert_fail(__FILE__, __func__, __LINE__, #cond))

// The same with the condition text written as the report should show it (where
// the checked expression carries casts the reader does not need).
#define MPI_ASSERT_AS(cond, text) \
    ((cond) ? (void)0 : ::mpi::assert_fail(__FILE__, __func__, __LINE__, text))

// "[Func]:%s [Line]:%d [Info]:" then the message, both on standard error.
#define MPI_TRACE(fmt, ...)                                                         \
    do {                                                                            \
        fprintf(stderr, "[Func]:%s [Line]:%d [Info]:", __func__, __LINE__);         \
        fprintf(stderr, fmt, ##__VA_ARGS__);                                        \
    } while (0)
