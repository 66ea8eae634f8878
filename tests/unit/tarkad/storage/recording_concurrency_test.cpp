// The recording path with every thread it has: a muxer thread pushing TS
// pieces (and taking stops between pictures, as stream 0's TS slot does), the
// disk writer's own thread running the controller, the hot-plug monitor, and
// the test asking for recording on and off, then pulling the disk mid-file.
// Every piece carries its number: each record file must hold consecutive
// pieces, whole, and no piece may land in two files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "storage/usb_monitor.h"
#include "disk_test_support.h"
#include "web_test_support.h"

using namespace disktest;

namespace {

const uint32_t kPiece = 1316;

// Generous: the ThreadSanitizer build on a busy machine is slow.
bool wait_until(const std::function<bool()>& done) { return webtest::wait_for(done, 60000); }

uint32_t flag(const uint32_t& f) { return disk_flag(f); }

struct muxer_thread {
    std::atomic<bool> running{true};
    std::atomic<uint32_t> pushed{0};
    std::thread thread;

    void start()
    {
        thread = std::thread([this] {
            uint8_t piece[kPiece];
            for (uint32_t seq = 1; running; ++seq) {
                // Between pictures: a pending stop ends the file here.
                if (record_stop_take())
                    record_stop_now();
                for (uint32_t at = 0; at < kPiece; at += 4)
                    std::memcpy(piece + at, &seq, 4);
                disk_writer::push(0, piece, kPiece);
                if (seq % 40 == 0)
                    disk_writer::push(0, nullptr, 0);  // a segment end
                pushed = seq;
                // Keeps the queue short of its limit on a slow machine.
                while (running && disk_writer::instance().queued_bytes() > 256 * 1024)
                    std::this_thread::yield();
            }
        });
    }
    // Waits until n more pieces went out.
    bool more(uint32_t n)
    {
        uint32_t from = pushed;
        return wait_until([&] { return pushed >= from + n; });
    }
    void stop()
    {
        running = false;
        thread.join();
    }
};

// A board root of the test's own with a USB disk mounted, the hot-plug monitor
// listening and the writer's thread running.
void mounted_usb_disk(const std::string& name)
{
    vboard::set_root(build_dir() + "/board-roots/" + name);
    plat_umount2("/tmp/disk/", MNT_DETACH);
    vboard::clear_settings();
    clear_board_disks();
    vboard::set_setting("usb_disk", "vfat");
    vboard::disks_report_changes();
    device_settings& d = g_settings;
    d.disk_is_usb = 1;
    d.groups[0].streams[0].http_ts_enable = 1;
    storage_mount_if_needed();
    ASSERT_EQ(flag(d.disk_mount), 1u);
    static bool monitor_started = false;
    if (!monitor_started) {
        const size_t binds = vboard::netlink_binds().size();
        usb_monitor::start();
        ASSERT_TRUE(wait_until([&] { return vboard::netlink_binds().size() > binds; }));
        monitor_started = true;
    }
    disk_writer::instance();  // its thread starts with it
}

TEST(RecordingConcurrency, QueueBesideStartStopAndAPull)
{
    device_settings& d = g_settings;
    testing::internal::CaptureStdout();
    ASSERT_NO_FATAL_FAILURE(mounted_usb_disk("recording_concurrency_test"));

    muxer_thread mux;
    mux.start();
    for (int round = 0; round < 3; ++round) {
        record_request(1);
        ASSERT_TRUE(wait_until([&] { return flag(d.recording) == 1; })) << round;
        ASSERT_TRUE(mux.more(100)) << round;
        record_request(0);
        ASSERT_TRUE(wait_until([&] { return flag(d.recording) == 0; })) << round;
    }
    record_request(1);
    ASSERT_TRUE(wait_until([&] { return flag(d.recording) == 1; }));
    ASSERT_TRUE(mux.more(100));
    vboard::set_setting("usb_disk.plugged", "0");
    vboard::disks_report_changes();
    ASSERT_TRUE(wait_until([&] { return flag(d.disk_mount) == 0; }));
    ASSERT_TRUE(mux.more(50));
    mux.stop();
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(flag(d.recording), 0u);
    EXPECT_EQ(mount_table(), "");
    EXPECT_NE(out.find("remove 1\n"), std::string::npos);
    auto files = disk_files();
    ASSERT_GE(files.size(), 4u);
    // (first, last) piece of each file, in the order they were written.
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    int empty = 0;
    for (const std::string& name : files) {
        const std::string data = disk_file(name);
        // The file opened as the disk went may have taken nothing.
        if (data.empty() && ++empty == 1)
            continue;
        ASSERT_FALSE(data.empty()) << name;
        ASSERT_EQ(data.size() % kPiece, 0u) << name;
        uint32_t first = 0, prev = 0;
        for (size_t at = 0; at < data.size(); at += kPiece) {
            uint32_t seq;
            std::memcpy(&seq, data.data() + at, 4);
            for (size_t k = at; k < at + kPiece; k += 4)
                ASSERT_EQ(std::memcmp(data.data() + k, &seq, 4), 0) << name << " torn at " << k;
            if (at == 0)
                first = seq;
            else
                ASSERT_EQ(seq, prev + 1) << name << ": a piece lost inside the file";
            prev = seq;
        }
        spans.emplace_back(first, prev);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_GT(spans[i].first, spans[i - 1].second) << "a piece in two files";
}

// A muxer at a high rate: large pieces back to back, so that it spends most
// of its time inside the writer's push, where a pull may overtake it.
struct bulk_muxer {
    std::atomic<bool> running{true};
    std::thread thread;

    bulk_muxer()
    {
        thread = std::thread([this] {
            const std::vector<uint8_t> piece(1 << 20, 0x47);
            while (running) {
                if (record_stop_take())
                    record_stop_now();
                disk_writer::push(0, piece.data(), static_cast<uint32_t>(piece.size()));
                while (running && disk_writer::instance().queued_bytes() > (4u << 20))
                    std::this_thread::yield();
            }
        });
    }
    ~bulk_muxer()
    {
        running = false;
        thread.join();
    }
};

// A piece the muxer queued as the disk went may be taken after the unmount:
// it must not start a file in the bare mount point, the RAM root's own folder.
TEST(RecordingConcurrency, PullsWriteNothingIntoTheBareMountPoint)
{
    device_settings& d = g_settings;
    ASSERT_NO_FATAL_FAILURE(mounted_usb_disk("recording_pulls_test"));
    bulk_muxer mux;
    for (int pull = 0; pull < 20; ++pull) {
        const size_t files = disk_files().size();
        record_request(1);
        ASSERT_TRUE(wait_until([&] { return disk_files().size() > files; })) << "recording, pull " << pull;
        vboard::set_setting("usb_disk.plugged", "0");
        vboard::disks_report_changes();
        ASSERT_TRUE(wait_until([&] { return flag(d.disk_mount) == 0; })) << pull;
        // The writer has taken whatever slipped into its queue.
        const uint64_t pass = record_control::instance().passes();
        ASSERT_TRUE(wait_until([&] {
            return disk_writer::instance().queued_bytes() == 0 && record_control::instance().passes() > pass + 2;
        })) << pull;
        EXPECT_EQ(bare_mount_point_files(), std::vector<std::string>()) << "pull " << pull;
        vboard::set_setting("usb_disk.plugged", "1");
        vboard::disks_report_changes();
        ASSERT_TRUE(wait_until([&] { return flag(d.disk_mount) == 1; })) << pull;
    }
}

}  // namespace
