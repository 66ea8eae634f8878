// Noise-floor quantisation: levels, the coupled mean and the balance grid.
#include "sbr/sbr_noise_quant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/fixpoint.h"

using namespace aacenc;

namespace {

// A floor whose quarter-octave log is q (q <= 0).
int32_t floorAt(int q) {
    return (int32_t)std::ldexp(1.0, 31 + q / 4) + (q % 4 == 0 ? 0 : 0);
}

TEST(SbrNoiseQuant, LevelsAndBalances) {
    // A floor of 0 (log -128) is the largest level, 30; full scale is 4.
    const int32_t floors[3] = {0, 0x7FFFFFFF, floorAt(-40)};
    int16_t levels[3];
    SbrQuantiseNoiseLevels(levels, floors, 3);
    EXPECT_EQ(levels[0], 30);
    EXPECT_EQ(levels[1], (18 - log4Int(0x7FFFFFFF)) >> 2);
    EXPECT_EQ(levels[2], (18 + 40) >> 2);
    ASSERT_EQ(log4Int(floorAt(-40)), -40);

    // b = (log L + 2 - log R) >> 2: a difference of 52 quarter octaves gives
    // 13 (grid 12: 24); 12 gives 3, equally near 2 and 4, so 2 (14); -12
    // gives -3 (10); silence on the left against full scale clamps to -30 (0).
    struct Case {
        int32_t left, right;
        int balance;
    };
    for (const Case& c : {Case{floorAt(-8), floorAt(-60), 24}, Case{floorAt(-48), floorAt(-60), 14},
                          Case{floorAt(-60), floorAt(-48), 10}, Case{floorAt(-20), floorAt(-20), 12},
                          Case{0, 0x7FFFFFFF, 0}}) {
        int16_t level, balance;
        SbrCoupleNoiseLevels(&level, &balance, &c.left, &c.right, 1);
        EXPECT_EQ(balance, c.balance) << c.left << " " << c.right;
        EXPECT_GE(level, 0);
        EXPECT_LE(level, 30);
    }
    // The coupled level is that of the mean of the two floors.
    const int32_t l = floorAt(-40), r = floorAt(-40);
    int16_t level, balance;
    SbrCoupleNoiseLevels(&level, &balance, &l, &r, 1);
    EXPECT_EQ(level, (26 + 40) >> 2);  // the mean of equal floors is the floor
}

}  // namespace
