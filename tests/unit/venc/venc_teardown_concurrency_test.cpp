// The media system's stop and start while another thread queries a channel, as
// the status page does during a pipeline rebuild. The channel mutexes live for
// the process, so a teardown never destroys or clears a mutex that the querying
// thread holds; ThreadSanitizer checks the rest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mpi_sys.h"
#include "mpi_venc.h"
#include "vboard/media.h"

namespace {

TEST(venc_teardown_concurrency_test, query_during_system_exit_and_init) {
    vboard::media::reset();
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done.load()) {
            fprintf(stderr, "teardown test hung\n");
            _exit(3);
        }
    });
    ASSERT_EQ(VX_MPI_SYS_Init(), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, calls{0};
    std::thread query([&] {
        while (!stop.load()) {
            VencChnStatus st;
            VX_S32 r = VX_MPI_VENC_Query(12, &st);
            uint32_t u = static_cast<uint32_t>(r);
            if (!(r == 0 || r == -1 || (u & 0xFFFF0000u) == 0xA0080000u)) ++bad;
            ++calls;
        }
    });
    while (calls.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        long seen = calls.load();
        VX_MPI_SYS_Exit();
        VX_MPI_SYS_Init();
        while (calls.load() == seen) std::this_thread::yield();  // a query between every two cycles
    }
    stop = true;
    query.join();
    VX_MPI_SYS_Exit();
    done = true;
    watchdog.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(calls.load(), 0);
}

}  // namespace
