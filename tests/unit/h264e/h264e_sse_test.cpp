// SSE regions: the region check against the picture, Set/Get round trips, and
// indexes that name no slot.
#include <gtest/gtest.h>

#include <cstring>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

using set_fn = VX_S32 (*)(VX_S32, const H264eSseCfg*);
using get_fn = VX_S32 (*)(VX_S32, H264eSseCfg*);

// Every test in this fixture starts with the module loaded and channel 0 created at 1920x1080, so
// the picture bounds in the region table are 1920 by 1080.
class H264eSse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(load(), 0);
        chn_config c;
        c.width = 1920;
        c.height = 1080;
        ASSERT_EQ(create(0, c), 0);
    }
    void TearDown() override { unload(); }
};

TEST_F(H264eSse, RegionCheckAgainstThePicture) {
    struct row {
        H264eSseCfg cfg;
        const char* log;  // nullptr: accepted
    } rows[] = {
        {{0, 1, 1904, 1056, 16, 16}, nullptr},
        {{1, 0, 1913, 7, 3, 5}, nullptr},  // disabled: nothing else looked at
        {{2, 2, 0, 0, 16, 16}, "SSE 2 bEnable(2) error!"},
        {{3, 1, 1912, 0, 16, 16}, "SSE 3 (StartX(1912),StartY(0)) error! Should be multi of 16!"},
        {{4, 1, 0, 0, 24, 16}, "SSE 4 (width(24),height(16)) error! Should be multi of 16!"},
        {{5, 1, 1904, 0, 32, 16}, "SSE 5 out of the pic!"},
        {{6, 1, 0, 1088, 16, 16}, "Should be in (0,picwidth(1920)),(0,picheight(1080))!"},
        {{7, 1, 0, 0, 0, 16}, "Should be in (0,picwidth(1920)),(0,picheight(1080))!"},
    };
    // The set and get entry points are fetched from slots 67 and 68 and called through the
    // function-pointer types declared above.
    auto set = slot<set_fn>(67);
    auto get = slot<get_fn>(68);
    for (const row& r : rows) {
        SCOPED_TRACE(r.cfg.u32Index);
        vxk_log_clear();
        // The channel's unique index is read before each call: an accepted set must raise it by
        // exactly one, and a refused set must leave it unchanged.
        VX_U32 uid = u32H264eChnUniqeIndex[0];
        VX_S32 got = set(0, &r.cfg);
        // Only the index is filled in, so a refused set shows up as bEnable 0 on read-back, while
        // get itself still succeeds for these in-range indexes.
        H264eSseCfg back{};
        back.u32Index = r.cfg.u32Index;
        ASSERT_EQ(get(0, &back), 0);
        if (!r.log) {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(memcmp(&back, &r.cfg, sizeof back), 0) << "round trip";
            EXPECT_EQ(u32H264eChnUniqeIndex[0], uid + 1);
            EXPECT_EQ(ctx(0)->bSseChanged, 1u);
        } else {
            // Every refused row returns the same code and logs two lines, its own specific message
            // and the generic invalid-config line, each exactly once.
            EXPECT_EQ(got, static_cast<VX_S32>(0xA00A8003));
            EXPECT_EQ(vxk_log_count(r.log), 1);
            EXPECT_EQ(vxk_log_count("User SSE cfg is invalid"), 1);
            EXPECT_EQ(back.bEnable, 0u) << "nothing stored";
            EXPECT_EQ(u32H264eChnUniqeIndex[0], uid);
        }
    }
    // The first argument is the channel, so these calls use the valid row 0 region and check a
    // null config, channel 128 and channel 9, each with its own code.
    EXPECT_EQ(set(0, nullptr), static_cast<VX_S32>(0xA00A8006));
    EXPECT_EQ(set(128, &rows[0].cfg), static_cast<VX_S32>(0xA00A8002));
    EXPECT_EQ(set(9, &rows[0].cfg), static_cast<VX_S32>(0xA00A8005));
}

// Slots exist for 0..7 only: a larger index is refused and writes nothing, in the
// context or in the caller's record.
TEST_F(H264eSse, IndexBeyondTheEightSlotsIsRefused) {
    auto set = slot<set_fn>(67);
    auto get = slot<get_fn>(68);
    // The whole context is copied before each call, so any stray write by a refused set is caught
    // byte for byte.
    const size_t len = H264E_CTX_LEN;
    std::vector<VX_U8> before(len);
    for (VX_U32 index : {8u, 9u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        H264eSseCfg c{index, 1, 0, 0, 16, 16};
        std::memcpy(before.data(), ctx(0), len);
        EXPECT_EQ(set(0, &c), static_cast<VX_S32>(0xA00A8003));
        EXPECT_EQ(std::memcmp(before.data(), ctx(0), len), 0) << "no byte of the context changed";
        // The record is filled with 7s so a refused get that still wrote into the caller's record
        // would show.
        H264eSseCfg g{index, 7, 7, 7, 7, 7};
        EXPECT_EQ(get(0, &g), static_cast<VX_S32>(0xA00A8003));
        EXPECT_EQ(g.bEnable, 7u);
    }
}

}  // namespace
