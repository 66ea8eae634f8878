// The recording controller: takes record and disk requests (web API, record
// button, disk events, lack of space) and carries them out on the disk
// writer's thread, one pass after every written block or idle millisecond.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// Disk events of the hot-plug monitor: added 1 inserted / 0 removed, kind 1
// USB disk / 0 SD card.
struct disk_event {
    int added = 0;
    int kind = 0;
};

class record_control {
public:
    static record_control& instance();
    void tick();
    uint64_t passes() const;
    void request_record(uint32_t value);
    void request_disk(uint32_t value);
    void push_disk_event(const disk_event& e);
    // Carries out the oldest disk event, if any.
    void handle_disk_event();
    // The record button's state (default: the board hook).
    void set_button_reader(std::function<int()> reader);
    // Tests: the pending record request, -1 when none.
    int64_t pending_record();
    int64_t pending_disk();
    // Tests: pass counter, requests, button history and events back to the start.
    void reset();

private:
    record_control();
    void poll_button();
    // A pending request's value, taken (cleared) under the lock.
    bool take_request(bool& pending, const uint32_t& value, uint32_t& out);

    std::atomic<uint64_t> pass_{0};  // read beside the writer's thread (a stop request, tests)
    std::mutex request_mutex_;
    bool record_pending_ = false, disk_pending_ = false;
    uint32_t record_value_ = 0, disk_value_ = 0;
    int button_[3] = {0, 0, 0};  // last three distinct states, newest last
    std::function<int()> button_reader_;
    std::mutex event_mutex_;
    std::deque<disk_event> events_;
};

// Web /set_time: "file_record" and "mount_disk", taken on the next passes.
void record_request(uint32_t value);
void disk_request(uint32_t value);
// Makes the recording state follow g_settings.record. A stop ends the last
// file at the next frame of stream 0's TS slot (record_stop_take), so the file
// does not end inside a picture; without pictures the controller ends it
// itself about a second later.
void recording_apply();
// The TS slot of stream 0, before each frame: true once for a pending stop,
// after which the slot flushes, ends the file and clears recording.
bool record_stop_take();
// Ends the file now and clears recording (the slot, or the controller).
void record_stop_now();
// Hot-plug monitor: queues a disk event for the controller.
void usb_event_push(int added, int kind);
