// The disk writer: stream 0's TS pieces go through a bounded queue to record
// files on the mounted disk, written by a thread of its own ("disk.writer"),
// which also runs the recording controller between writes. The caller (the
// TS muxer callback) never waits for the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "buffers/shared_buffer.h"

class disk_writer {
public:
    // A TS piece of `stream` (only 0 is recorded); data null or size 0 ends the
    // current file. The first call creates the writer and starts its thread.
    static void push(int stream, const uint8_t* data, uint32_t size);
    static disk_writer& instance();

    // Beyond this many queued bytes the disk is too slow: recording stops.
    static constexpr uint32_t kQueueLimit = 10485760;

    // Tests: no thread; pass() runs one turn of the thread's loop (one entry
    // written, or none when the queue is empty, then a controller pass).
    // Call before the first push.
    static void set_manual(bool on);
    bool pass();
    // The clock record file names are made from (local time); tests inject one.
    void set_name_clock(std::function<time_t()> clock);
    // Closes the open file and drops what is queued (the disk is going away).
    void close_and_drop();
    uint32_t queued_bytes();
    // Pieces taken while no disk was mounted at the mount point, dropped.
    uint64_t unmounted_drops() const { return unmounted_drops_.load(); }
    // Tests: closes the file, empties the queue, forgets the error state.
    void reset();

private:
    struct entry {
        bool end = false;
        dizu::shared_buffer data;
    };

    disk_writer();
    void enqueue(const uint8_t* data, uint32_t size);
    void run();
    bool take(entry& e);
    void write_block(const entry& e);
    void close_file();
    bool open_file();
    void write_data(const uint8_t* p, uint32_t n);
    void fail(int err);
    std::string next_path();

    std::mutex mutex_;  // queue_ and bytes_
    std::deque<entry> queue_;
    uint64_t bytes_ = 0;
    // Writer thread only.
    int fd_ = -1;
    bool new_file_ = true;
    bool failed_ = false;  // a write or an open failed: drop data until the next segment end
    std::atomic<uint64_t> unmounted_drops_{0};
    std::function<time_t()> name_clock_;
    bool running_ = true;
    std::thread thread_;
};

// "YYYYMMDD_HHMMSS" of the local time t.
std::string record_file_name(time_t t);
