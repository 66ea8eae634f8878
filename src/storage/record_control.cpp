/*
 * Runs the recording state machine inside the disk writer's thread: tick() counts passes and, on
 * fixed residues of the pass number, applies queued record and disk requests, polls the record
 * button, drives the LED, handles one hot-plug event and checks free space. Requests and events
 * come from other threads under two mutexes and are acted on only inside tick(). A stop is split
 * in two: recording_apply() raises g_stop_pending, and whichever caller wins the compare-and-swap
 * in record_stop_take() calls record_stop_now(). That caller is the TS slot, or tick() once
 * kStopWaitPasses have gone by. A start happens at once in recording_start() when the disk flags
 * allow it.
 */
#include "storage/record_control.h"

#include <errno.h>
#include <sys/mount.h>

#include <cstdio>

#include "board/board_registers.h"
#include "capture/pipeline.h"
#include "storage/disk_writer.h"
#include "storage/storage.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "delivery/outlets.h"

// The TS slot of stream 0 carries out a stop between two pictures.
[[maybe_unused]] static const bool g_outlets_bound = [] {
    outlets().record_stop_take = record_stop_take;
    outlets().record_stop_now = record_stop_now;
    return true;
}();

namespace {

// 1 while a stop waits to be carried out; it changes only by atomic stores and compare-and-swap,
// so each request is taken at most once even when the slot and tick() race for it.
int g_stop_pending = 0;
uint64_t g_stop_asked_at = 0;  // controller pass of the stop request
// Counted in controller passes: a stop asked at pass 200 is forced at pass 1200 if the slot has
// not taken it by then.
const uint64_t kStopWaitPasses = 1000;

// Starts only when a disk is present, formatted, not full and not marked slow. Otherwise recording
// stays clear and the disk read-only, while record stays wanted until a later recording_apply.
void recording_start() {
    device_settings& d = g_settings;
    stream_settings& s0 = d.groups[0].streams[0];
    if (s0.http_ts_enable == 0) {
        // The recording is fed by stream 0's HTTP-TS slot: rebuild with it.
        s0.http_ts_enable = 1;
        stop_stream_loop();
    }
    // The mount step refreshes disk_exist, disk_unformat and disk_full, which the check below
    // reads.
    storage_mount_if_needed();
    std::printf("goto_recording %u %u %u %u\n", disk_flag(d.disk_exist), disk_flag(d.disk_unformat),
                disk_flag(d.disk_full), disk_flag(d.disk_slow));
    if (!disk_flag(d.disk_exist) || disk_flag(d.disk_unformat) || disk_flag(d.disk_full) || disk_flag(d.disk_slow)) {
        disk_remount_ro();
        return;
    }
    // The disk is writable only on this path; every failed start above leaves it read-only.
    disk_remount_rw();
    __atomic_store_n(&d.record_split_base, int64_t(0), __ATOMIC_RELAXED);
    disk_flag_set(d.recording, 1);
}

}  // namespace

// Compares the wanted state (record) with the actual one (recording). Wanting recording first
// withdraws a pending stop, so a quick off-then-on keeps the current file. Not wanting it while
// active only arms the stop and leaves recording set until the stop is taken.
void recording_apply() {
    device_settings& d = g_settings;
    const bool wanted = disk_flag(d.record) != 0, active = disk_flag(d.recording) != 0;
    if (wanted) {
        int one = 1;
        // Clears the flag only if it is 1; a failed exchange just means no stop was pending.
        __atomic_compare_exchange_n(&g_stop_pending, &one, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
        if (!active) recording_start();
    } else if (active) {
        // Stored before the flag is raised, so the forced stop in tick() counts from this request.
        g_stop_asked_at = record_control::instance().passes();
        __atomic_store_n(&g_stop_pending, 1, __ATOMIC_RELEASE);
    }
}

bool record_stop_take() {
    // A plain load first keeps the per-frame call cheap when nothing is pending; the exchange then
    // lets only one caller win.
    if (!__atomic_load_n(&g_stop_pending, __ATOMIC_ACQUIRE)) return false;
    int one = 1;
    return __atomic_compare_exchange_n(&g_stop_pending, &one, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void record_stop_now() {
    disk_writer::push(0, nullptr, 0);  // closes the file; the writer then remounts read-only
    disk_flag_set(g_settings.recording, 0);
}

record_control& record_control::instance() {
    // Created on first use and never destroyed.
    static record_control* c = new record_control;
    return *c;
}

// The default button reader; reset() puts the same one back.
record_control::record_control() : button_reader_([] { return board_hook_record_button(0); }) {}

// Only the latest value is kept: two requests before the next handling pass collapse into the last
// one.
void record_control::request_record(uint32_t value) {
    std::lock_guard<std::mutex> lk(request_mutex_);
    record_value_ = value;
    record_pending_ = true;
}

void record_control::request_disk(uint32_t value) {
    std::lock_guard<std::mutex> lk(request_mutex_);
    disk_value_ = value;
    disk_pending_ = true;
}

int64_t record_control::pending_record() {
    std::lock_guard<std::mutex> lk(request_mutex_);
    return record_pending_ ? int64_t(record_value_) : -1;
}

int64_t record_control::pending_disk() {
    std::lock_guard<std::mutex> lk(request_mutex_);
    return disk_pending_ ? int64_t(disk_value_) : -1;
}

// Events are queued in order, unlike requests, and tick() handles at most one every third pass.
void record_control::push_disk_event(const disk_event& e) {
    std::lock_guard<std::mutex> lk(event_mutex_);
    events_.push_back(e);
}

void record_control::set_button_reader(std::function<int()> reader) { button_reader_ = std::move(reader); }

void record_control::reset() {
    {
        std::lock_guard<std::mutex> lk(request_mutex_);
        record_pending_ = disk_pending_ = false;
    }
    {
        std::lock_guard<std::mutex> lk(event_mutex_);
        events_.clear();
    }
    pass_ = 0;
    __atomic_store_n(&g_stop_pending, 0, __ATOMIC_RELEASE);
    g_stop_asked_at = 0;
    button_[0] = button_[1] = button_[2] = 0;
    button_reader_ = [] { return board_hook_record_button(0); };
}

void record_control::poll_button() {
    // Only changes are recorded. Example: reads 0,1,1,1,0 move the history from [0,0,0] to [0,0,1]
    // and then to [0,1,0], which toggles record once. A later press and release give [1,0,1] and
    // then [0,1,0] again.
    int now = button_reader_() ? 1 : 0;
    if (now == button_[2]) return;
    button_[0] = button_[1];
    button_[1] = button_[2];
    button_[2] = now;
    // Pressed, then released.
    if (button_[0] == 0 && button_[1] == 1 && button_[2] == 0) {
        std::printf("record_button %d\n", 0);
        disk_flag_set(g_settings.record, disk_flag(g_settings.record) ? 0 : 1);
        recording_apply();
    }
}

// Remove events with the disk still mounted clear recording, close the file and drop the queue
// before unmounting.
void record_control::handle_disk_event() {
    disk_event e;
    {
        std::lock_guard<std::mutex> lk(event_mutex_);
        if (events_.empty()) return;
        e = events_.front();
        events_.pop_front();
    }
    device_settings& d = g_settings;
    if (e.added) {
        std::printf("insert %d\n", e.kind);
        storage_mount_if_needed();
        return;
    }
    std::printf("remove %d\n", e.kind);
    // A removal counts only for the kind that is mounted: pulling the SD card while the USB disk
    // is mounted changes nothing here.
    if (e.kind != static_cast<int>(disk_flag(d.disk_is_usb)) || !disk_flag(d.disk_mount)) return;
    // The disk is gone: the open file must be closed before the unmount can
    // succeed, and what is queued has nowhere to go.
    disk_flag_set(d.recording, 0);
    disk_writer::instance().close_and_drop();
    // A busy unmount falls back to a lazy detach, and the flags are then cleared here, since
    // storage_umount clears them only on its own success.
    if (storage_umount() != 0 && errno == EBUSY && plat_umount2(kDiskDir, MNT_DETACH) == 0) {
        disk_flag_set(d.disk_mount, 0);
        disk_flag_set(d.disk_exist, 0);
    }
    // Record is cleared at the next record check, so recording does not resume without a new
    // request; the mount then takes any disk that remains.
    request_record(0);
    storage_mount_if_needed();
}

uint64_t record_control::passes() const { return pass_; }

// The value is passed by reference so it is read under the same lock as its flag.
bool record_control::take_request(bool& pending, const uint32_t& value, uint32_t& out) {
    std::lock_guard<std::mutex> lk(request_mutex_);
    if (!pending) return false;
    pending = false;
    out = value;
    return true;
}

void record_control::tick() {
    // Passes start at 1; after reset() the first tick is pass 1 again.
    const uint64_t n = ++pass_;
    device_settings& d = g_settings;
    // No picture came to end the file at: end it here.
    if (n - g_stop_asked_at >= kStopWaitPasses && record_stop_take()) record_stop_now();
    // Every 50th pass (35, 85, 135, ...): the record request, the button and the LED.
    if (n % 50 == 35) {
        uint32_t value;
        if (take_request(record_pending_, record_value_, value)) {
            disk_flag_set(d.record, value);
            if (value) disk_flag_set(d.disk_slow, 0);
            recording_apply();
        }
        poll_button();
        board_hook_record_led(disk_flag(d.recording) != 0);
    }
    // Every 3rd pass (2, 5, 8, ...): the disk request, then at most one disk event.
    if (n % 3 == 2) {
        uint32_t value;
        if (take_request(disk_pending_, disk_value_, value)) {
            // A request to unmount is ignored while recording.
            if (value) storage_mount_if_needed();
            else if (!disk_flag(d.recording)) storage_umount();
        }
        handle_disk_event();
    }
    // Every 3000th pass (2800, 5800, ...). Low space stops recording through a request, which
    // takes effect at the next record check up to 50 passes later.
    if (n % 3000 == 2800) {
        if (storage_check_free() != 0) request_record(0);
        storage_unmount_if_gone();
    }
}

void record_request(uint32_t value) { record_control::instance().request_record(value); }
void disk_request(uint32_t value) { record_control::instance().request_disk(value); }
void usb_event_push(int added, int kind) { record_control::instance().push_disk_event(disk_event{added, kind}); }
