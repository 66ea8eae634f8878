// The board's video counters, in memory and in "<root>/board/video-counters", the
// record end-to-end tests read from another process: every enabled channel is
// listed, counts accumulate across re-enables, a full ring counts as dropped, and
// the file follows the counters without a disable.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "mpi_vi.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "video_pipeline.h"

namespace {

std::map<std::string, uint64_t> read_record() {
    std::map<std::string, uint64_t> out;
    std::ifstream in(vboard::root() + "/board/video-counters");
    std::string key;
    uint64_t value;
    while (in >> key >> value) out[key] = value;
    return out;
}

// Waits (upper bound only catches a hang) until the file shows key = value.
bool record_shows(const std::string& key, uint64_t value) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        auto r = read_record();
        if (r.count(key) && r[key] == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string dump(const std::map<std::string, uint64_t>& r) {
    std::ostringstream os;
    for (const auto& kv : r) os << kv.first << " " << kv.second << "\n";
    return os.str();
}

class video_counters_test : public ::testing::Test {
protected:
    void SetUp() override { vboard::media::reset(); }
    void TearDown() override {
        stop_chain();
        vboard::media::reset();
        vboard::clear_settings();
    }
};

TEST_F(video_counters_test, record_lists_enabled_channels_and_accumulates_across_re_enables) {
    chain_config c;
    ASSERT_EQ(start_chain(c), 0);
    vboard::media::video_step(3);
    ASSERT_EQ(VX_MPI_VI_DisableChn(24), 0);  // a disable writes the file at once
    auto r = read_record();
    const std::map<std::string, uint64_t> first = {
        {"vi.24.due", 3}, {"vi.24.made", 3}, {"vi.24.dropped", 0}, {"venc.12.encoded", 3}, {"venc.12.dropped", 0}};
    EXPECT_EQ(r, first) << dump(r);

    ASSERT_EQ(VX_MPI_VI_EnableChn(24), 0);
    vboard::media::video_step(2);
    ASSERT_EQ(VX_MPI_VI_DisableChn(24), 0);
    r = read_record();
    EXPECT_EQ(r["vi.24.due"], 5u) << dump(r);
    EXPECT_EQ(r["vi.24.made"], 5u) << dump(r);
    EXPECT_EQ(r["venc.12.encoded"], 5u) << dump(r);
    EXPECT_EQ(vboard::media::vi_made(24), 5u);
    EXPECT_EQ(vboard::media::vi_due(24), 5u);
    ASSERT_EQ(VX_MPI_VI_EnableChn(24), 0);
}

TEST_F(video_counters_test, full_ring_drops_and_running_updates_reach_the_file) {
    // A ring smaller than one key frame: every frame the reader leaves there fills it.
    vboard::media::venc_set_ring_bytes(8 * 1024);
    chain_config c;
    c.kbps = 4000;
    ASSERT_EQ(start_chain(c), 0);
    vboard::media::video_step(6);
    uint32_t dropped = vboard::media::venc_dropped(12);
    ASSERT_GT(dropped, 0u);
    // No disable: the writer follows the change by itself.
    EXPECT_TRUE(record_shows("venc.12.dropped", dropped)) << dump(read_record());
    EXPECT_TRUE(record_shows("vi.24.made", 6)) << dump(read_record());
    auto r = read_record();
    EXPECT_EQ(r["venc.12.encoded"] + r["venc.12.dropped"], 6u) << dump(r);
}

}  // namespace
