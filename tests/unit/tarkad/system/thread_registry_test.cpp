// Thread registry and the "/threads" page, checked against the kernel's own view
// of thread names (/proc/self/task/TID/comm).
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system/thread_registry.h"

namespace {

// This is the page with nothing registered: TCP count 0 and both channel-0 timestamps at 0,0, with
// CRLF line ends.
const char kEmptyPage[] =
    "<list>\r\n<tcp>0</tcp><video_ts_now>0,0</video_ts_now><audio_ts_now>0,0</audio_ts_now></list>\r\n";

// The kernel keeps at most 15 characters of a thread name, so "long_progress.write_file" reads
// back as "long_progress.w".
std::string kernel_name(int32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// This is one thread's block as the page lists it: its name, the process id and the kernel thread
// id.
std::string entry(const std::string& name, int32_t tid) {
    return "<thread>\r\n<name>" + name + "</name>\r\n<pid>" + std::to_string(getpid()) + "</pid>\r\n<tid>" +
           std::to_string(tid) + "</tid>\r\n</thread>\r\n";
}

// Thread blocks follow the timestamps. tcp defaults to 0 for tests that never count.
std::string page_with(const std::string& threads, int tcp = 0) {
    return "<list>\r\n<tcp>" + std::to_string(tcp) +
           "</tcp><video_ts_now>0,0</video_ts_now><audio_ts_now>0,0</audio_ts_now>" + threads + "</list>\r\n";
}

// Runs fn in a new thread and returns the thread's kernel id and kernel name
// (read while the thread is still alive).
struct thread_result {
    int32_t tid = 0;
    std::string comm;
};
template <typename Fn>
thread_result in_thread(Fn fn) {
    thread_result r;
    // The name is read inside the thread because the /proc task entry goes away once the thread
    // exits and is joined.
    std::thread t([&] {
        fn();
        r.tid = current_tid();
        r.comm = kernel_name(r.tid);
    });
    t.join();
    return r;
}

class ThreadRegistry : public ::testing::Test {
protected:
    // The registry outlives each test, so it is reset on both sides to keep other tests' threads
    // off the page.
    void SetUp() override { thread_registry::reset(); }
    void TearDown() override { thread_registry::reset(); }
};

TEST_F(ThreadRegistry, EmptyPage) { EXPECT_EQ(thread_registry::dump_xml(), kEmptyPage); }

TEST_F(ThreadRegistry, NamesReachTheKernelAndThePage) {
    struct row {
        std::string prefix;
        int64_t n;  // -1: set_thread_name(prefix)
        std::string full, comm;
    };
    const row rows[] = {
        {"timer", -1, "timer", "timer"},
        {"long_progress.write_file", -1, "long_progress.write_file", "long_progress.w"},
        {"rtmp", 2, "rtmp2", "rtmp2"},
        {"mt2st_", 8080, "mt2st_8080", "mt2st_8080"},
        {"tcp_", 4294967295, "tcp_4294967295", "tcp_4294967295"},
        {"accept1_", 65535, "accept1_65535", "accept1_65535"},
    };
    std::vector<std::pair<int32_t, std::string>> seen;
    for (const row& r : rows) {
        thread_result t = in_thread([&] {
            // set_thread_name_n appends n in decimal to the prefix, up to the uint32 maximum
            // 4294967295. A last argument of 0 leaves the TCP count at 0, as page_with's default
            // expects.
            if (r.n < 0) set_thread_name(r.prefix);
            else set_thread_name_n(r.prefix, static_cast<uint32_t>(r.n), 0);
        });
        EXPECT_EQ(t.comm, r.comm) << r.full;
        seen.emplace_back(t.tid, r.full);
    }
    // Threads that end without unregistering stay listed, in ascending tid order.
    std::sort(seen.begin(), seen.end());
    std::string threads;
    for (auto& s : seen) threads += entry(s.second, s.first);
    EXPECT_EQ(thread_registry::dump_xml(), page_with(threads));
}

TEST_F(ThreadRegistry, SecondRegistrationKeepsFirstNameButCounts) {
    int32_t tid = 0;
    std::thread t([&] {
        tid = current_tid();
        set_thread_name("first");
        // Later registrations do not rename the thread. Each count of 1 still adds to TCP, so the
        // two calls give 2.
        set_thread_name_n("tcp_", 16777343, 1);
        thread_registry::register_current("third", 1);
    });
    t.join();
    EXPECT_EQ(thread_registry::dump_xml(), page_with(entry("first", tid), 2));
}

TEST_F(ThreadRegistry, UnregisterRemovesOnlyOwnEntry) {
    int32_t kept = 0;
    std::thread a([&] {
        kept = current_tid();
        set_thread_name("kept");
    });
    a.join();
    std::thread b([&] {
        set_thread_name_n("tcp_", 1, 1);
        // Each unregister subtracts its count even when no entry is left: +1 − 1 − 1 = −1.
        thread_registry::unregister_current(1);
        // No entry any more: only the count moves.
        thread_registry::unregister_current(1);
    });
    b.join();
    EXPECT_EQ(thread_registry::dump_xml(), page_with(entry("kept", kept), -1));
}

TEST_F(ThreadRegistry, TimestampsOfChannelZeroAsSecondsAndMicroseconds) {
    // Only channel 0 is shown, split into seconds and microseconds: 12000005 µs → "12,5" and
    // 3999999 → "3,999999".
    thread_registry::set_video_ts(0, 12000005);
    thread_registry::set_audio_ts(0, 3999999);
    thread_registry::set_video_ts(15, 77000000);
    thread_registry::set_audio_ts(7, 88000000);
    // Numbers outside the tables must not land in a neighbour's slot.
    thread_registry::set_video_ts(16, 55000000);
    thread_registry::set_video_ts(-1, 55000000);
    thread_registry::set_audio_ts(8, 55000000);
    thread_registry::set_audio_ts(-1, 55000000);
    EXPECT_EQ(thread_registry::dump_xml(),
              "<list>\r\n<tcp>0</tcp><video_ts_now>12,5</video_ts_now><audio_ts_now>3,999999</audio_ts_now>"
              "</list>\r\n");
}

TEST_F(ThreadRegistry, CurrentTidIsTheKernelThreadId) {
    // On Linux the main thread's id equals the process id, and every other thread's id differs
    // from it.
    EXPECT_EQ(current_tid(), getpid());  // the test's main thread
    int32_t other = 0;
    std::thread t([&] { other = current_tid(); });
    t.join();
    EXPECT_NE(other, getpid());
    EXPECT_GT(other, 0);
}

}  // namespace
