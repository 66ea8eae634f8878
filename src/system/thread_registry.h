// Thread registry: every long-lived thread names itself here, and the web page
// "/threads" lists the entries with the TCP connection-thread count and the
// latest video and audio timestamps.
#pragma once

#include <cstdint>
#include <string>

struct thread_entry {
    int32_t pid = 0;
    int32_t tid = 0;
    std::string name;
};

// One registry for the whole process; its state lives in a function-local
// object so that threads can register before main and while statics unwind.
class thread_registry {
public:
    // Inserts {tid -> {pid, tid, name}} unless the tid already has an entry
    // (a reused tid keeps the old name). counted != 0 adds one TCP thread.
    static void register_current(const std::string& name, int counted);
    // Erases the caller's entry (if any); counted != 0 removes one TCP thread.
    static void unregister_current(int counted);
    // Adds delta to the page's TCP count: the TCP server framework counts one
    // per open connection, as each once had a thread of its own.
    static void count_tcp_connections(int delta);
    static void set_video_ts(int32_t stream, int64_t pts);
    static void set_audio_ts(int32_t channel, int64_t pts);
    // The thread page document.
    static std::string dump_xml();

    // Tests only: empties the registry and the counters.
    static void reset();
};

// Sets the calling thread's kernel name (the kernel keeps 15 characters) and
// registers it under the full name. Call first thing in every long-lived thread.
void set_thread_name(const std::string& name);
// The same with prefix + n in decimal ("rtmp", 2 -> "rtmp2"); counted = 1 only
// for TCP connection threads.
void set_thread_name_n(const std::string& prefix, uint32_t n, int counted);
// Kernel thread id of the caller.
int32_t current_tid();
