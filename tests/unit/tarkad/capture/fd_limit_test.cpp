// Encoder descriptors above 1024: the stream loop waits with poll, so frames of
// channels whose descriptors lie above the select limit still arrive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "capture/pipeline.h"
#include "mpi_venc.h"
#include "pipeline_fixture.h"
#include "support/call_record.h"
#include "vboard/media.h"

TEST(fd_limit, frames_arrive_from_descriptors_above_1024) {
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    // setrlimit can raise the soft limit only as far as the hard limit, so a host whose hard limit
    // is below 2048 skips this check instead of failing it.
    if (rl.rlim_max < 2048) GTEST_SKIP() << "hard descriptor limit " << rl.rlim_max << " is below 2048";
    const rlim_t old = rl.rlim_cur;
    rl.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
    std::vector<int> held;
    // Holding 1100 open descriptors puts every descriptor opened later, including the encoders',
    // above 1100 and so above the 1024 that select can watch. O_CLOEXEC keeps them out of any
    // child process.
    for (int i = 0; i < 1100; ++i) {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    vboard::media::reset();
    vboard::media::video_step_mode(true);
    pipeline_settings_defaults();
    standin_clear();
    standin_record_enable(true);
    fake_clock clk;
    pipeline_services services;
    media_loop loop(services, clk.clock());
    int lowest_encoder_fd = -1;
    // Runs once the pipeline is built. It takes the lowest encoder descriptor of channels 0, 4, 8
    // and 12, pushes one video frame through and waits for it to settle. It then requests a stop,
    // so run_once returns after that frame.
    services.after_build = [&] {
        lowest_encoder_fd = VX_MPI_VENC_GetFd(0);
        for (int c : {4, 8, 12}) lowest_encoder_fd = std::min(lowest_encoder_fd, VX_MPI_VENC_GetFd(c));
        vboard::media::video_step(1);
        vboard::media::video_settle();
        stop_stream_loop();
    };
    loop.run_once();
    EXPECT_GT(lowest_encoder_fd, 1100);
    std::set<int64_t> streams;
    // Each recorded pte_write_video call carries its channel in a, so every one of the four
    // channels must have written a frame.
    for (const standin_call& c : standin_calls("pte_write_video")) streams.insert(c.a);
    EXPECT_EQ(streams, (std::set<int64_t>{0, 4, 8, 12}));
    standin_record_enable(false);
    vboard::media::video_step_mode(false);
    vboard::media::reset();
    // Closing the held descriptors and restoring the soft limit return the process to its old
    // limit for the checks that follow.
    for (int fd : held) close(fd);
    rl.rlim_cur = old;
    setrlimit(RLIMIT_NOFILE, &rl);
}
