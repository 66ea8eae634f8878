// Upload progress by session id, and the one background writer that puts an
// uploaded file on disk and then runs its update package or converts its logo.
#pragma once

#include <cstdint>
#include <string>

#include "buffers/shared_buffer.h"

// Progress values: 0-50 while the body arrives, 50-100 while the file is
// written, 100 when the whole job is done, -1 when it failed.
class long_progress {
public:
    struct job {
        std::string session_id;
        std::string target;
        dizu::shared_buffer data;
    };

    // 0 for a session id never set.
    static int32_t get(const std::string& session_id);
    static void set_progress(const std::string& session_id, int32_t value);
    // Starts a writer for the job unless the previous one is still writing
    // after 10 ms: then the new session reads -1 and nothing is written.
    static void start(const std::string& session_id, const std::string& target, const dizu::shared_buffer& data);
    // The writer thread's body.
    static void write_file(const job& j);
    // Waits for the current writer to end (tests and shutdown).
    static void join();
};

// Progress while the body arrives: (received x 100 / total) / 2, in 64 bits.
int32_t upload_receive_progress(uint64_t received, uint64_t total);
// Progress while the file is written: 50 + (written x 100 / total) / 2.
int32_t upload_write_progress(uint64_t written, uint64_t total);
