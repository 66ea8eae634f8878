// The diagnostic header for calls that share one checking routine: the routine
// is told the call's name, so the message names the call the caller made.
#pragma once

#include <stdio.h>

#define MPI_TRACE_FN(fn, fmt, ...)                                          \
    do {                                                                    \
        fprintf(stderr, "[Func]:%s [Line]:%d [Info]:", fn, __LINE__);       \
        fprintf(stderr, fmt, ##__VA_ARGS__);                                \
    } while (0)
