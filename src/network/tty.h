// Serial lines: a table of two lines with a reader thread each. Line 0 is the 4G
// modem's AT port "/dev/ttyUSB0"; line 1 is never opened. A closed line has the
// descriptor -1: writes to it do nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <boost/thread/thread.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class tty {
public:
    std::string path;
    int fd = -1;
    int line = 0;
    std::shared_ptr<boost::thread> reader;
    // Held by every write and by the reader while it swaps the descriptor.
    std::mutex mutex;

    ~tty();
    // Opens line 0 with "115200 raw" and starts its reader; the reader ends at
    // once when the open failed.
    static void open();
    // Body of "tty_read": one byte per read, handed to tty_dispatch_byte. After a
    // failed read it waits 1 s; after 5 in a row it closes the port and reopens it
    // every 5 s (an unplugged modem), so the thread never spins.
    static void read_thread(tty* t);
};

extern tty tty_table[2];

// One write call of the bytes; 0 (nothing written) while the line is closed.
int tty_write(int line, const void* data, size_t length);
int tty_write_at(const void* data, size_t length);
// Line 0's bytes go to the modem's line assembly; line 1 has no handler.
void tty_dispatch_byte(int line, uint8_t byte);
// An empty hook of the start-up.
void tty_hook_noop();

// Tests: the reader's waits (seconds; true when a stop was asked meanwhile), and
// a stop that closes line 0 and joins its reader.
void tty_set_sleeper(std::function<bool(int seconds)> sleeper);
void tty_stop_for_tests();
