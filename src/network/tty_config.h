// stty-like configuration of a serial descriptor from a text of words such as
// "115200 raw": speeds, flag words (a leading '-' clears), delay fields and "raw".
#pragma once

#include <termios.h>

#include <cstdint>

struct tty_option {
    const char* word;
    // 0 control flags, 1 input flags, 2 output flags, 3 local flags, 4 raw, 5 speed
    int kind;
    uint32_t mask;
    uint32_t value;
};

// The option table, looked up in order (first match wins); its row count.
const tty_option* tty_options(int* count);
// Applies the words of `options` to the record; words not in the table are
// ignored.
void tty_config_apply(struct termios& t, const char* options);
// Reads the descriptor's attributes, applies the words and sets them at once.
// 0, or -1 when the attributes cannot be read or set.
int tty_config(int fd, const char* options);
