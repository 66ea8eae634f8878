// Interrupt status decode, the two-pass scale rules and the capability answers.
#include <gtest/gtest.h>

#include "vgs.h"
#include "vgs_hal.h"
#include "vxk_standin.h"

namespace {

// Status 0x001 and 0x101 decode as success. Status 0 and single error bits log an error, and the
// result is the bit itself for 0x004 and 0x080. The 0x102 time-out returns 2 and also dumps the
// registers. Mixed bits (0x003, 0x086) return 2 with a generic message.
TEST(VgsDrvHwTest, InterruptStatusDecode) {
    struct {
        VX_U32 status, result;
        const char* log;
        bool dump;
    } rows[] = {
        {0x001, 0, nullptr, false},
        {0x101, 0, nullptr, false},
        {0x000, 0, "IntStatus err![int:0]]", false},
        {0x102, 2, "TIMEOUT err![int:258]]", true},
        {0x004, 4, "BUS err![int:4]]", false},
        {0x080, 0x80, "DCMP err![int:128]]", false},
        {0x003, 2, "u32IntStat err![int:3]]", false},
        {0x086, 2, "u32IntStat err![int:134]]", false},
    };
    // vxk_reset clears the log before each row, so each count covers one decode.
    ASSERT_EQ(VGS_HAL_Open(), 0);  // the time-out dumps the registers
    for (auto& r : rows) {
        vxk_reset();
        EXPECT_EQ(VGS_DRV_IsWrongInt(r.status), r.result) << r.status;
        EXPECT_EQ(vxk_log_count("#########################"), r.log ? 1 : 0) << r.status;
        if (r.log) {
            EXPECT_EQ(vxk_log_count(r.log), 1) << r.status;
            EXPECT_EQ(vxk_log_count("L0 M45 [VGS_DRV_IsWrongInt]:"), 1) << r.status;
        }
        EXPECT_EQ(vxk_log_count("vgs 0 debug info"), r.dump ? 1 : 0) << r.status;
    }
}

// One pass allows at most 15 times down and 16 times up. Beyond that, a temporary size bounds the
// first pass: 127 * 15 = 1905 and 71 * 15 = 1065 going down; 64 * 16 = 1024 going up; and 100x64
// to 1920x1080 goes through 1600x1024.
TEST(VgsDrvHwTest, TwoPassScaleRules) {
    struct {
        VgsSize in, out;
        VX_U32 two;
        VX_U32 tw, th;
    } rows[] = {
        {{1920, 1080}, {128, 72}, 0, 0, 0},       // exactly 15 down
        {{1920, 1080}, {127, 72}, 1, 1905, 72},  // width beyond 15 down
        {{1920, 1080}, {1920, 71}, 1, 1920, 1065},
        {{64, 64}, {1024, 1024}, 0, 0, 0},         // exactly 16 up
        {{64, 64}, {1025, 64}, 1, 1024, 64},
        {{100, 64}, {1920, 1080}, 1, 1600, 1024},
    };
    for (auto& r : rows) {
        EXPECT_EQ(VGS_DRV_IsNeed2Scale(&r.in, &r.out), r.two) << r.out.u32Width << "x" << r.out.u32Height;
        if (r.two) {
            VX_U32 w = 0, h = 0;
            VGS_DRV_CalTempSize(&w, &h, &r.in, &r.out);
            EXPECT_EQ(w, r.tw);
            EXPECT_EQ(h, r.th);
        }
    }
}

TEST(VgsDrvHwTest, CapabilitiesOfThisChip) {
    EXPECT_EQ(VGS_HAL_IsSupportRotate(), 1u);
    EXPECT_EQ(VGS_HAL_IsSupportCompress(), 1u);
    EXPECT_EQ(VGS_HAL_IsSupportOSDMode(), 1u);
    EXPECT_EQ(VGS_HAL_IsSupportLDC(), 0u);
}

}  // namespace
