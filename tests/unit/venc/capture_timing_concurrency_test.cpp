// Timed capture on the board's own clock: picture n of a channel is stamped at
// its start + n / rate without rounding drift; a wake-up after the successor is
// due skips pictures instead of making them late, and the skipped ones count as
// lost interrupts and as dropped, so interrupts - lost = pictures made.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "mpi_vi.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "video_pipeline.h"

namespace {

// Picture n's offset from the schedule's start, as the board must compute it.
int64_t due(uint64_t n, int rate) { return static_cast<int64_t>(n * 1000000 / static_cast<uint64_t>(rate)); }

class capture_timing_test : public ::testing::Test {
protected:
    void SetUp() override {
        vboard::media::reset();
        vboard::set_setting("video_replay", "1");  // the stamps are under test, not the pictures
        vboard::media::video_clock_manual(true);
    }
    void TearDown() override {
        stop_chain();
        vboard::media::reset();
        vboard::clear_settings();
    }
    int start(int rate) {
        chain_config c;
        c.step_mode = false;
        c.src_fps = c.dst_fps = static_cast<uint32_t>(rate);
        return start_chain(c);
    }
    VI_CHN_STAT_S query() {
        VI_CHN_STAT_S st;
        memset(&st, 0, sizeof st);
        EXPECT_EQ(VX_MPI_VI_Query(24, &st), 0);
        return st;
    }
    // Advances the clock and fetches the one frame it must have produced.
    uint64_t advance_and_fetch(int64_t us) {
        vboard::media::video_clock_advance(us);
        fetched_frame f;
        EXPECT_TRUE(fetch_frame(12, f, 5000)) << "no frame after advancing " << us << " us";
        fetched_frame extra;
        EXPECT_FALSE(fetch_frame(12, extra, 0)) << "a second frame after advancing " << us << " us";
        return f.pts;
    }
};

TEST_F(capture_timing_test, stamps_follow_the_schedule_without_drift) {
    struct row {
        int rate;
        int pictures;
    };
    // Periods that are not whole microseconds: per-picture rounding would drift
    // by a microsecond every picture or so.
    for (const row& r : {row{30, 301}, row{7, 50}, row{120, 241}}) {
        SCOPED_TRACE("rate " + std::to_string(r.rate));
        vboard::media::reset();
        vboard::media::video_clock_manual(true);
        ASSERT_EQ(start(r.rate), 0);
        std::vector<uint64_t> pts;
        for (int n = 1; n <= r.pictures; ++n) pts.push_back(advance_and_fetch(due(n, r.rate) - due(n - 1, r.rate)));
        ASSERT_EQ(pts.size(), static_cast<size_t>(r.pictures));
        for (int n = 1; n <= r.pictures; ++n)
            ASSERT_EQ(static_cast<int64_t>(pts[n - 1] - pts[0]), due(n, r.rate) - due(1, r.rate)) << "picture " << n;
        EXPECT_EQ(query().u32IntCnt, static_cast<uint32_t>(r.pictures));
        EXPECT_EQ(query().u32LostInt, 0u);
        EXPECT_EQ(vboard::media::vi_dropped(24), 0u);
        stop_chain();
    }
}

TEST_F(capture_timing_test, late_wake_up_skips_pictures_and_counts_them_lost) {
    ASSERT_EQ(start(30), 0);
    uint64_t first = advance_and_fetch(due(1, 30));
    // The board wakes 3.5 periods later: pictures 2, 3 and 4 are due, only 4 is made.
    uint64_t fourth = advance_and_fetch(due(4, 30) - due(1, 30) + 16000);
    EXPECT_EQ(static_cast<int64_t>(fourth - first), due(4, 30) - due(1, 30));
    // The schedule goes on: picture 5 at its own time, not a period after the wake-up.
    uint64_t fifth = advance_and_fetch(due(5, 30) - due(4, 30) - 16000);
    EXPECT_EQ(static_cast<int64_t>(fifth - first), due(5, 30) - due(1, 30));

    VI_CHN_STAT_S st = query();
    EXPECT_EQ(st.u32IntCnt, 5u);
    EXPECT_EQ(st.u32LostInt, 2u);
    EXPECT_EQ(st.u32IntCnt - st.u32LostInt, 3u);  // the pictures made
    EXPECT_EQ(vboard::media::vi_due(24), 5u);
    EXPECT_EQ(vboard::media::vi_made(24), 3u);
    EXPECT_EQ(vboard::media::vi_dropped(24), 2u);

    // The lost-interrupt knob still adds to the word.
    vboard::media::vi_set_lost(7);
    EXPECT_EQ(query().u32LostInt, 9u);
    vboard::media::vi_set_lost(0);
    // Counted since enable.
    ASSERT_EQ(VX_MPI_VI_DisableChn(24), 0);
    ASSERT_EQ(VX_MPI_VI_EnableChn(24), 0);
    EXPECT_EQ(query().u32LostInt, 0u);
}

TEST_F(capture_timing_test, rate_change_goes_on_from_the_last_picture) {
    ASSERT_EQ(start(30), 0);
    uint64_t a = advance_and_fetch(due(1, 30));
    uint64_t b = advance_and_fetch(due(2, 30) - due(1, 30));
    EXPECT_EQ(static_cast<int64_t>(b - a), due(2, 30) - due(1, 30));
    vboard::set_setting("input0.fps", "25");  // read with the next picture, which keeps its slot
    uint64_t c = advance_and_fetch(due(3, 30) - due(2, 30));
    EXPECT_EQ(static_cast<int64_t>(c - a), due(3, 30) - due(1, 30));
    uint64_t d = advance_and_fetch(40000);
    EXPECT_EQ(static_cast<int64_t>(d - c), 40000);
    EXPECT_EQ(query().u32FrmRate, 25u);
    EXPECT_EQ(vboard::media::vi_dropped(24), 0u);
}

}  // namespace
