// Encoder channel 0 as the application sets it up, fed by the board's audio
// capture through the fetch thread: packets, stamps, the full ring, release
// order, and a stop that gives up on a channel whose packets are still held.
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "aenc_fixture.h"
#include "mpi_peers.h"
#include "mpi_sys.h"
#include "mpi_vb.h"

namespace {

const char* kAenc = "/dev/aenc";
constexpr int kDev = 2, kChn = 4;

int fetch_threads() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        n += name == "vx_Aenc_Get";
    }
    closedir(d);
    return n;
}

// Polls a condition the board or the library reaches on its own, up to a
// generous deadline.
template <typename F>
bool wait_for(F done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class aenc_board_test : public aenc_test {
protected:
    void SetUp() override {
        aenc_test::SetUp();
        ASSERT_EQ(MPI_VB_InitMapTables(), 0);
        pool_ = MPI_VB_CreatePool(2048, 8, nullptr);
        ASSERT_NE(pool_, VB_INVALID_POOLID);
        ASSERT_EQ(MPI_VB_MmapPool(pool_), 0);
        vboard::media::audio_set_frame_pool(kDev, pool_);
        vboard::media::audio_ramp(true);
        MPP_CHN_S src = {VX_ID_AI, kDev, kChn}, dest = {VX_ID_AENC, 0, 0};
        ASSERT_EQ(VX_MPI_SYS_Bind(&src, &dest), 0);
    }
    // LPCM, 1024 points, depth 30, as the application creates its channels.
    void create() {
        AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 30);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(0, &attr), 0);
    }
    std::vector<uint32_t> stat() {
        std::vector<uint32_t> st;
        return vboard::media::aenc_stat(0, st) ? st : std::vector<uint32_t>(8, 0);
    }
    VB_POOL pool_ = VB_INVALID_POOLID;
};

TEST_F(aenc_board_test, packets_are_the_captured_ramp_in_order) {
    create();
    const int fd = VX_MPI_AENC_GetFd(0);
    ASSERT_GE(fd, 0);
    const double frame_us = 1024 * 1e6 / 48000;
    AUDIO_STREAM_S first{};
    for (VX_U32 k = 0; k < 8; ++k) {
        pollfd p = {fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 20000), 1);
        AUDIO_STREAM_S s;
        ASSERT_EQ(VX_MPI_AENC_GetStream(0, &s, 0), 0);
        ASSERT_EQ(s.u32Len, 2048u);
        EXPECT_EQ(s.u32Seq, k);
        // The ramp's first sample names the frame: its samples follow on from it.
        const auto* pcm = reinterpret_cast<const int16_t*>(s.pStream);
        const uint16_t index =
            static_cast<uint16_t>(pcm[0] - vboard::media::audio_ramp_sample(kDev, kChn, 0));
        std::vector<int16_t> want(1024);
        for (uint32_t i = 0; i < 1024; ++i) want[i] = vboard::media::audio_ramp_sample(kDev, kChn, index + i);
        EXPECT_EQ(std::vector<int16_t>(pcm, pcm + 1024), want);
        EXPECT_EQ(index % 1024, 0u);
        if (k == 0) {
            first = s;
        } else {
            const uint16_t first_index =
                static_cast<uint16_t>(reinterpret_cast<const int16_t*>(first.pStream)[0] -
                                      vboard::media::audio_ramp_sample(kDev, kChn, 0));
            const double frames = static_cast<uint16_t>(index - first_index) / 1024.0;
            EXPECT_NEAR(static_cast<double>(s.u64TimeStamp - first.u64TimeStamp), frames * frame_us, 1.0);
        }
        // The second may not go back before the first.
        if (k == 1) {
            EXPECT_EQ(u32(VX_MPI_AENC_ReleaseStream(0, &s)), 0xA0178003u);
            ASSERT_EQ(VX_MPI_AENC_ReleaseStream(0, &first), 0);
        }
        if (k > 0) {
            ASSERT_EQ(VX_MPI_AENC_ReleaseStream(0, &s), 0) << k;
        }
    }
    ASSERT_EQ(VX_MPI_AENC_DestroyChn(0), 0);
    // Every frame the board handed out came back.
    EXPECT_EQ(vboard::media::vb_blocks_in_use(static_cast<uint32_t>(pool_)), 0u);
}

TEST_F(aenc_board_test, ring_of_thirty_holds_twenty_nine_and_counts_the_drop) {
    create();
    ASSERT_TRUE(wait_for([&] { return stat()[3] >= 1; }));
    std::vector<uint32_t> st = stat();
    EXPECT_EQ(st[1], 29u);
    std::vector<AUDIO_STREAM_S> got(29);
    for (auto& s : got) ASSERT_EQ(VX_MPI_AENC_GetStream(0, &s, 0), 0);
    AUDIO_STREAM_S none;
    EXPECT_EQ(u32(VX_MPI_AENC_GetStream(0, &none, 0)), 0xA017800Eu);
    for (VX_U32 i = 0; i < 29; ++i) EXPECT_EQ(got[i].u32Seq, i);
    // Out of order: refused, by the library before the driver sees it.
    const size_t releases = count_requests(kAenc, 'A', 6);
    EXPECT_EQ(u32(VX_MPI_AENC_ReleaseStream(0, &got[1])), 0xA0178003u);
    EXPECT_EQ(count_requests(kAenc, 'A', 6), releases);
    for (auto& s : got) ASSERT_EQ(VX_MPI_AENC_ReleaseStream(0, &s), 0);
    // Room again: the writer goes on from where it stopped.
    AUDIO_STREAM_S next;
    ASSERT_EQ(VX_MPI_AENC_GetStream(0, &next, 20000), 0);
    EXPECT_EQ(next.u32Seq, 29u);
    ASSERT_EQ(VX_MPI_AENC_ReleaseStream(0, &next), 0);
}

// Stopping the library with a packet held used to leave the fetch thread
// running on a channel record the next start wipes.
TEST_F(aenc_board_test, stop_with_a_held_packet_ends_the_fetch_thread) {
    ASSERT_EQ(MPI_AUDIO_Init(), 0);
    create();
    AUDIO_STREAM_S s;
    ASSERT_EQ(VX_MPI_AENC_GetStream(0, &s, 20000), 0);
    EXPECT_EQ(fetch_threads(), 1);
    ASSERT_EQ(MPI_AUDIO_Exit(), 0);
    EXPECT_TRUE(vboard::media::aenc_channel_exists(0));  // given up on, not destroyed
    // A joined thread may linger in /proc for a moment.
    EXPECT_TRUE(wait_for([] { return fetch_threads() == 0; }));
    const size_t fetches = count_requests(kAenc, 'A', 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // five frames of the board
    EXPECT_EQ(count_requests(kAenc, 'A', 2), fetches);
}

}  // namespace
