// Recording: stream 0's TS pieces through the writer's queue into files cut at
// segment ends, the controller's pass schedule, write failures and disk events.
// The writer runs without its thread: each pass() is one turn of its loop.
#include <errno.h>

#include <gtest/gtest.h>

#include "board/board_registers.h"
#include "disk_test_support.h"

using namespace disktest;

namespace {

using keys = std::vector<std::pair<std::string, std::string>>;

void passes(int n) {
    for (int i = 0; i < n; ++i) disk_writer::instance().pass();
}

// Writes everything queued.
void drain() {
    while (disk_writer::instance().pass() || disk_writer::instance().queued_bytes() > 0) {
    }
}

// Passes until the flag reads `want`, at most `limit`; the passes taken, or -1.
int passes_until(const uint32_t& flag, uint32_t want, int limit = 50) {
    for (int i = 1; i <= limit; ++i) {
        disk_writer::instance().pass();
        if (flag == want) return i;
    }
    return -1;
}

std::string piece(size_t n, uint8_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
}

void push(const std::string& s) {
    disk_writer::push(0, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

std::string joined(const char* disk = "usb") {
    std::string all;
    for (auto& f : disk_files(disk)) all += disk_file(f, disk);
    return all;
}

class Recording : public ::testing::Test {
protected:
    void start(const keys& board = {{"usb_disk", "vfat"}}) {
        fresh_disks("recording_test", board);
        storage_mount_if_needed();
        clock_ = 1700000000;
        disk_writer::instance().set_name_clock([this] { return clock_++; });
        record_request(1);
        ASSERT_EQ(passes_until(g_settings.recording, 1), 35);
    }
    void TearDown() override { disk_writer::instance().set_name_clock([] { return plat_time(nullptr); }); }
    time_t clock_ = 0;
};

TEST_F(Recording, SegmentsJoinToTheInput) {
    start();
    EXPECT_NE(mount_table().find(" rw "), std::string::npos);
    std::string input;
    testing::internal::CaptureStdout();
    for (int seg = 0; seg < 3; ++seg) {
        for (int i = 0; i < 5; ++i) {
            std::string p = piece(1316 * (i + 1), static_cast<uint8_t>(seg * 16 + i));
            input += p;
            push(p);
            disk_writer::push(1, reinterpret_cast<const uint8_t*>(p.data()), 188);  // never recorded
        }
        disk_writer::push(0, nullptr, 0);
        if (seg == 1) disk_writer::push(0, reinterpret_cast<const uint8_t*>(""), 0);  // a second end in a row
    }
    drain();
    std::string out = testing::internal::GetCapturedStdout();
    auto files = disk_files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], record_file_name(1700000000) + ".ts");
    EXPECT_EQ(joined(), input);
    size_t closes = 0;
    for (size_t at = 0; (at = out.find("close record file\n", at)) != std::string::npos; ++at) ++closes;
    EXPECT_EQ(closes, 4u);
    // Off: the TS slot ends the last file at its next picture; without one the
    // controller does, about a thousand passes later.
    record_request(0);
    passes(35);
    EXPECT_EQ(g_settings.recording, 1u);
    const std::string tail = piece(700, 77);
    push(tail);
    input += tail;
    EXPECT_GT(passes_until(g_settings.recording, 0, 1100), 900);
    drain();
    EXPECT_NE(mount_table().find(" ro "), std::string::npos);
    auto all = disk_files();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(joined(), input);
    // At a picture boundary the slot takes the stop at once, and only once.
    record_request(1);
    ASSERT_GT(passes_until(g_settings.recording, 1), 0);
    record_request(0);
    passes(50);
    EXPECT_TRUE(record_stop_take());
    EXPECT_FALSE(record_stop_take());
    // Asking to record again before the cut keeps the file going.
    record_request(1);
    passes(50);
    EXPECT_FALSE(record_stop_take());
    EXPECT_EQ(g_settings.recording, 1u);
}

TEST_F(Recording, NamesWithinOneSecondDoNotClash) {
    start();
    disk_writer::instance().set_name_clock([] { return time_t(1700000000); });
    const std::string a = piece(5000, 1), b = piece(7000, 2), c = piece(100, 3);
    push(a);
    disk_writer::push(0, nullptr, 0);
    push(b);
    disk_writer::push(0, nullptr, 0);
    push(c);
    drain();
    const std::string base = record_file_name(1700000000);
    EXPECT_EQ(disk_files(), (std::vector<std::string>{base + ".ts", base + "_1.ts", base + "_2.ts"}));
    EXPECT_EQ(disk_file(base + ".ts"), a);
    EXPECT_EQ(disk_file(base + "_1.ts"), b);
    EXPECT_EQ(disk_file(base + "_2.ts"), c);
}

TEST_F(Recording, FileSizeLimitGoesOnInANewFile) {
    start({{"usb_disk", "vfat"}, {"usb_disk.file_limit", "10000"}});
    std::string input;
    for (int i = 0; i < 9; ++i) {
        std::string p = piece(3000 + 17 * i, static_cast<uint8_t>(i));
        input += p;
        push(p);
    }
    drain();
    auto files = disk_files();
    ASSERT_GE(files.size(), 3u);
    for (size_t i = 0; i + 1 < files.size(); ++i) EXPECT_EQ(disk_file(files[i]).size(), 10000u) << files[i];
    EXPECT_EQ(joined(), input);
    EXPECT_EQ(g_settings.recording, 1u);
}

TEST_F(Recording, WriteErrorsStopTheRecording) {
    struct row {
        const char* error;
        uint32_t full;
    };
    for (const row& r : {row{"EIO", 0}, row{"ENOSPC", 1}}) {
        start({{"usb_disk", "vfat"}, {"usb_disk.write_error", r.error}, {"usb_disk.write_error_after", "20000"}});
        std::string input;
        testing::internal::CaptureStdout();
        for (int i = 0; i < 12; ++i) {
            std::string p = piece(4000, static_cast<uint8_t>(i));
            input += p;
            push(p);
        }
        EXPECT_GT(passes_until(g_settings.recording, 0), 0) << r.error;
        passes(50);  // the request to stay off is taken too
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_settings.record, 0u) << r.error;
        EXPECT_NE(mount_table().find(" ro "), std::string::npos) << r.error;
        EXPECT_EQ(g_settings.disk_full, r.full) << r.error;
        auto files = disk_files();
        ASSERT_EQ(files.size(), 1u) << r.error;
        EXPECT_EQ(disk_file(files[0]), input.substr(0, 20000)) << r.error;
        // Said once, with the cause.
        const std::string said = std::string("record write fail ") + std::to_string(r.full ? ENOSPC : EIO);
        EXPECT_EQ(out.find(said), out.rfind(said)) << out;
        EXPECT_NE(out.find(said), std::string::npos) << out;
    }
}

// A file that cannot be opened (every name of its second taken) loses the
// recording as a failed write does: said, and stopped, not dropped unseen.
TEST_F(Recording, OpenFailuresStopTheRecording) {
    struct row {
        const char* when;
        const char* file_limit;  // "0": no limit, the first file fails
        size_t written;          // what reaches the disk before the failure
    };
    for (const row& r : {row{"first file", "0", 0}, row{"after the size limit", "6000", 6000}}) {
        start({{"usb_disk", "vfat"}, {"usb_disk.file_limit", r.file_limit}});
        // The first file is named by one second, with a size limit its sequel
        // by the next; every name of the failing file's second is taken.
        int opens = 0;
        disk_writer::instance().set_name_clock(
            [&opens, &r] { return time_t(r.written && opens++ == 0 ? 1700000000 : 1700000001); });
        const std::string base = record_file_name(1700000001);
        const std::string dir = vboard::root() + "/.board/disks/usb/";
        for (int n = 0; n < 1000; ++n) std::ofstream(dir + (n ? base + "_" + std::to_string(n) : base) + ".ts");
        std::string input;
        testing::internal::CaptureStdout();
        for (int i = 0; i < 4; ++i) {
            std::string p = piece(4000, static_cast<uint8_t>(i));
            input += p;
            push(p);
        }
        EXPECT_GT(passes_until(g_settings.recording, 0), 0) << r.when;
        passes(50);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_settings.record, 0u) << r.when;
        const std::string said = "record write fail " + std::to_string(EEXIST);
        EXPECT_NE(out.find(said), std::string::npos) << r.when << ": " << out;
        EXPECT_EQ(out.find(said), out.rfind(said)) << out;
        const auto files = disk_files();
        EXPECT_EQ(files.size(), 1000u + (r.written ? 1 : 0)) << r.when;
        if (r.written) {
            EXPECT_EQ(disk_file(record_file_name(1700000000) + ".ts"), input.substr(0, r.written)) << r.when;
        }
    }
}

TEST_F(Recording, StartNeedsADisk) {
    struct row {
        keys board;
        const char* said;
    };
    const row rows[] = {
        {{}, "goto_recording 0 1 1 0\n"},
        {{{"usb_disk", "none"}}, "goto_recording 1 1 1 0\n"},
        {{{"usb_disk", "vfat"}, {"usb_disk.free_mb", "200"}}, "goto_recording 1 0 1 0\n"},
    };
    for (const row& r : rows) {
        fresh_disks("recording_test", r.board);
        record_request(1);
        testing::internal::CaptureStdout();
        passes(50);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(r.said), std::string::npos) << out;
        EXPECT_EQ(g_settings.recording, 0u);
        EXPECT_EQ(g_settings.record, 1u);
        EXPECT_EQ(mount_table().find(" rw "), std::string::npos);
    }
}

TEST_F(Recording, OverflowStopsUntilTheNextRequest) {
    start();
    const std::string p = piece(1 << 20, 9);
    for (int i = 0; i < 12; ++i) push(p);  // no pass: the disk does not keep up
    EXPECT_EQ(g_settings.recording, 0u);
    EXPECT_EQ(g_settings.disk_slow, 1u);
    drain();
    auto first = disk_files();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(disk_file(first[0]).size(), 11u << 20);  // up to the bound, then the file closed
    push(p);
    drain();
    EXPECT_EQ(disk_files().size(), 1u);
    record_request(1);
    ASSERT_GT(passes_until(g_settings.recording, 1), 0);
    EXPECT_EQ(g_settings.disk_slow, 0u);
    push(p);
    drain();
    EXPECT_EQ(disk_files().size(), 2u);
}

TEST_F(Recording, RequestingSwitchesStreamZerosTsOutputOn) {
    fresh_disks("recording_test", {{"usb_disk", "vfat"}});
    g_settings.groups[0].streams[0].http_ts_enable = 0;
    record_request(1);
    passes(35);
    EXPECT_EQ(g_settings.groups[0].streams[0].http_ts_enable, 1u);
    EXPECT_EQ(g_settings.recording, 1u);
}

TEST_F(Recording, PassSchedule) {
    fresh_disks("recording_test", {{"usb_disk", "vfat"}});
    // Disk requests on passes n mod 3 = 2.
    disk_request(1);
    passes(1);
    EXPECT_EQ(g_settings.disk_mount, 0u);
    passes(1);
    EXPECT_EQ(g_settings.disk_mount, 1u);
    // Record requests on n mod 50 = 35.
    record_request(1);
    passes(32);
    EXPECT_EQ(g_settings.recording, 0u);
    passes(1);
    EXPECT_EQ(g_settings.recording, 1u);
    disk_request(0);  // refused while recording
    passes(3);
    EXPECT_EQ(g_settings.disk_mount, 1u);
    // The button: pressed, then released, toggles once.
    int state = 0;
    record_control::instance().set_button_reader([&] { return state; });
    testing::internal::CaptureStdout();
    for (int s : {1, 1, 0, 0}) {
        state = s;
        passes(50);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("record_button 0\n") != std::string::npos, true);
    EXPECT_EQ(g_settings.record, 0u);
    EXPECT_GT(passes_until(g_settings.recording, 0, 1100), 0);
    state = 1;
    passes(50);
    EXPECT_EQ(g_settings.record, 0u);  // pressed only
}

TEST_F(Recording, DiskEvents) {
    struct row {
        const char* name;
        keys board;
        disk_event event;
        const char* pull;    // board key set before the event
        std::string table;   // afterwards
        uint32_t recording;
    };
    const row rows[] = {
        {"sd pulled, usb mounted", {{"usb_disk", "vfat"}, {"sd_disk", "vfat"}}, {0, 0}, "sd_disk.plugged",
         "/dev/sda1 /tmp/disk vfat rw 0 0\n", 1},
        {"usb pulled, sd taken", {{"usb_disk", "vfat"}, {"sd_disk", "exfat"}}, {0, 1}, "usb_disk.plugged",
         "/dev/mmcblk0p1 /tmp/disk exfat ro 0 0\n", 0},
        {"usb pulled alone", {{"usb_disk", "vfat"}}, {0, 1}, "usb_disk.plugged", "", 0},
    };
    for (const row& r : rows) {
        start(r.board);
        const std::string before = piece(9000, 4);
        push(before);
        drain();
        push(piece(500, 5));  // queued when the disk goes
        vboard::set_setting(r.pull, "0");
        usb_event_push(r.event.added, r.event.kind);
        testing::internal::CaptureStdout();
        passes(2);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("remove " + std::to_string(r.event.kind) + "\n"), std::string::npos) << r.name;
        EXPECT_EQ(mount_table(), r.table) << r.name;
        passes(50);
        EXPECT_EQ(g_settings.recording, r.recording) << r.name;
        // What was written before the pull is intact.
        EXPECT_EQ(disk_file(disk_files()[0]).substr(0, before.size()), before) << r.name;
    }
    // A disk that comes back is mounted again.
    vboard::set_setting("usb_disk.plugged", "1");
    usb_event_push(1, 1);
    passes(3);
    EXPECT_EQ(mount_table(), "/dev/sda1 /tmp/disk vfat ro 0 0\n");
}

// The periodic check for a vanished disk may run between the pull and its
// uevent (a busy machine delays the event): the card must still take over,
// whichever of the two unmounts the USB disk.
TEST_F(Recording, PeriodicCheckBeforeTheRemoveEvent) {
    start({{"usb_disk", "vfat"}, {"sd_disk", "exfat"}});
    push(piece(9000, 4));
    drain();
    vboard::set_setting("usb_disk.plugged", "0");
    push(piece(500, 5));  // fails: the file closes, the disk is no longer busy
    testing::internal::CaptureStdout();
    while (record_control::instance().passes() % 3000 != 2800) disk_writer::instance().pass();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("record write fail"), std::string::npos) << out;
    EXPECT_EQ(g_settings.recording, 0u);
    usb_event_push(0, 1);
    passes(3);
    EXPECT_EQ(mount_table(), "/dev/mmcblk0p1 /tmp/disk exfat ro 0 0\n");
    EXPECT_EQ(g_settings.disk_mount, 1u);
    EXPECT_EQ(g_settings.disk_is_usb, 0u);
}

// Between a pull and its uevent the periodic check may unmount the disk while
// the muxer has just queued a piece (the file was closed at a segment end, so
// the unmount succeeds): that piece is dropped and counted, and no file starts
// in the bare mount point.
TEST_F(Recording, APieceTakenAfterTheUnmountIsDropped) {
    start({{"usb_disk", "vfat"}});
    push(piece(9000, 4));
    disk_writer::push(0, nullptr, 0);  // a segment end
    drain();
    vboard::set_setting("usb_disk.plugged", "0");
    while (record_control::instance().passes() % 3000 != 2799) disk_writer::instance().pass();
    const uint64_t drops = disk_writer::instance().unmounted_drops();
    push(piece(500, 5));  // queued as the writer runs its controller pass
    record_control::instance().tick();
    ASSERT_EQ(mount_table(), "");
    testing::internal::CaptureStdout();
    passes(3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bare_mount_point_files(), std::vector<std::string>()) << out;
    EXPECT_EQ(disk_writer::instance().unmounted_drops(), drops + 1);
    EXPECT_EQ(out.find("begin record"), std::string::npos) << out;
}

}  // namespace
