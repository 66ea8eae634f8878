// Diagnostic prefix of the pipeline helpers: "[function]-line: ".
#pragma once

#include <stdio.h>

#define COMM_PRT(func, line, ...)              \
    do {                                        \
        printf("[%s]-%d: ", func, line);        \
        printf(__VA_ARGS__);                    \
    } while (0)
