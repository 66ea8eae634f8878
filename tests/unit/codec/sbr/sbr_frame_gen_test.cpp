// SBR frame generator: the documented transient frame, FIXFIX and static
// framing, the tail limits, and over long random transient sequences the
// grid's consistency (each frame starts where the previous one ended).
#include "sbr/sbr_frame_gen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace aacenc;

namespace {

// Passed unchanged as the tuning table of every GenerateSbrFrameInfo call in this file, so every
// expected grid below depends on these six values.
const int16_t kTuning[6] = {0, 2, 4, 0, 0, 0};

// Wraps one generator and its initialisation; the literal 16 given to InitSbrFrameGenerator is the
// frame end that the tests expect as the last border of a FIXFIX frame.
struct Gen {
    SbrFrameGen g;
    explicit Gen(int spread = 0, int staticEnv = 1, int isStatic = 0, int fixRes = 1) {
        // Zeroing first means the generator starts from the same all-zero state whatever the init
        // call leaves unset.
        std::memset(&g, 0, sizeof g);
        InitSbrFrameGenerator(&g, spread, staticEnv, isStatic, 16, fixRes);
    }
    // Packs the position and the transient flag into the two-element info array and returns the
    // layout that the generator reports for this frame.
    const SbrEnvLayout& frame(int pos, int flag) {
        const int16_t info[2] = {(int16_t)pos, (int16_t)flag};
        return *GenerateSbrFrameInfo(&g, info, kTuning);
    }
};

// A layout with envCount envelopes has envCount + 1 borders, so the copy takes one more entry than
// res does.
std::vector<int> borders(const SbrEnvLayout& l) {
    return std::vector<int>(l.envBorders, l.envBorders + l.envCount + 1);
}
std::vector<int> res(const SbrEnvLayout& l) {
    return std::vector<int>(l.envFreqRes, l.envFreqRes + l.envCount);
}

// A fresh generator counts as following a FIXFIX frame, so a transient at position 0 yields a
// FIXVAR grid whose borders are coded backwards from the frame end.
TEST(SbrFrameGen, TransientAtSlotZeroAfterFixFix) {
    Gen gen;
    const SbrEnvLayout& l = gen.frame(0, 1);
    const SbrGridCode& G = gen.g.grid;
    EXPECT_EQ(G.gridClass, kFixVar);
    EXPECT_EQ(G.absBorder, 16);
    EXPECT_EQ(G.relCount, 3);
    // Relative borders count back from absBorder 16: 16 - 6 = 10, 10 - 4 = 6 and 6 - 2 = 4, which
    // gives the borders checked below.
    EXPECT_EQ(std::vector<int>(G.relBorders, G.relBorders + 3), (std::vector<int>{6, 4, 2}));
    EXPECT_EQ(std::vector<int>(G.freqResVec, G.freqResVec + 4), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(G.pointer, 4);
    EXPECT_EQ(borders(l), (std::vector<int>{0, 4, 6, 10, 16}));
    EXPECT_EQ(res(l), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(l.shortEnvIdx, 1);
    EXPECT_EQ(l.noiseEnvCount, 2);
    // The middle noise border is envBorders[shortEnvIdx], here 4, so the two noise envelopes meet
    // at the short envelope.
    EXPECT_EQ(std::vector<int>(l.noiseBorders, l.noiseBorders + 3), (std::vector<int>{0, 4, 16}));
    EXPECT_EQ(gen.g.carryBorderCount, 2);
    EXPECT_EQ(gen.g.carryBorders[0], 0);
    // The carried border 6 reappears as the first inner border of the next frame, {0, 6, 16}.
    EXPECT_EQ(gen.g.carryBorders[1], 6);
    EXPECT_EQ(gen.g.carryFreqRes[0], 1);
    EXPECT_EQ(gen.g.carryFreqRes[1], 1);
    EXPECT_EQ(gen.g.carryTransientIdx, -3);
    EXPECT_EQ(gen.g.carryFillIdx, 0);
    // The next frame without a transient is VARFIX from the carried borders.
    const SbrEnvLayout& next = gen.frame(0, 0);
    EXPECT_EQ(gen.g.grid.gridClass, kVarFix);
    EXPECT_EQ(borders(next), (std::vector<int>{0, 6, 16}));
    // The third frame has nothing left to carry, so it falls back to one FIXFIX envelope.
    EXPECT_EQ(gen.frame(0, 0).envCount, 1);
    EXPECT_EQ(gen.g.grid.gridClass, kFixFix);
}

TEST(SbrFrameGen, FixFixAndStaticFraming) {
    struct Case {
        int fixRes, split, envCount, resolution;
    };
    // With no transient, a position of 0 or 1 gives one or two FIXFIX envelopes, each at the
    // fixRes resolution.
    for (const Case& c : {Case{1, 0, 1, 1}, Case{1, 1, 2, 1}, Case{0, 0, 1, 0}, Case{0, 1, 2, 0}}) {
        Gen gen(0, 1, 0, c.fixRes);
        const SbrEnvLayout& l = gen.frame(c.split, 0);
        EXPECT_EQ(gen.g.grid.gridClass, kFixFix);
        ASSERT_EQ(l.envCount, c.envCount);
        for (int i = 0; i < l.envCount; ++i) EXPECT_EQ(l.envFreqRes[i], c.resolution);
        EXPECT_EQ(l.envBorders[l.envCount], 16);
    }
    // isStatic = 1 with staticEnv = 4 forces four equal envelopes of 4 slots and two noise
    // envelopes, whatever the flag or the position.
    Gen fixed(0, 4, 1, 1);
    for (int flag : {1, 0, 1}) {
        const SbrEnvLayout& l = fixed.frame(5, flag);
        EXPECT_EQ(fixed.g.grid.gridClass, kFixFix);
        EXPECT_EQ(borders(l), (std::vector<int>{0, 4, 8, 12, 16}));
        EXPECT_EQ(l.noiseEnvCount, 2);
    }
    // Low fixed resolution leaves the variable classes alone.
    Gen low(0, 1, 0, 0);
    const SbrEnvLayout& l = low.frame(0, 1);
    // The resolutions match those of the transient frame in the first test, where fixRes is 1.
    EXPECT_EQ(res(l), (std::vector<int>{1, 0, 0, 1}));
}

TEST(SbrFrameGen, TailStepsFollowThePosition) {
    // Borders after the transient's last (tranSlot + 6) are spaced by at most
    // 6 slots for T <= 3, 4 for T = 4, 5 and 8 from 6 on.
    for (int T = 0; T < 16; ++T) {
        Gen gen;
        gen.frame(T, 1);
        const int maxStep = T <= 3 ? 6 : (T <= 5 ? 4 : 8);
        const int16_t* B = gen.g.workBorders;
        // For example, T = 5 gives last = 15, and every step that starts at or after 15 must be at
        // most 4 slots.
        const int last = 4 + T + 6;
        int appended = 0;
        for (int i = 1; i < gen.g.workBorderCount; ++i)
            if (B[i - 1] >= last) {
                EXPECT_LE(B[i] - B[i - 1], maxStep) << "T " << T;
                ++appended;
            }
        // Only when more than 12 slots remain up to 32 must a border have been appended; T = 10
        // gives last = 20 with 12 slots left, so it is exempt.
        if (32 - last > 12) {
            EXPECT_GT(appended, 0) << "T " << T;
        }
    }
}

// The ASSERTs here return only from this helper, which is why the caller checks HasFailure after
// each call.
void expectConsistent(const SbrEnvLayout& l, int start, const std::string& where) {
    ASSERT_GE(l.envCount, 1) << where;
    ASSERT_LE(l.envCount, 5) << where;
    EXPECT_EQ(l.envBorders[0], start) << where;
    for (int i = 0; i < l.envCount; ++i)
        EXPECT_LT(l.envBorders[i], l.envBorders[i + 1]) << where << " env " << i;
    // The frame end may move up to 4 slots on either side of 16, which lets the next frame start
    // inside the range -4 to 4.
    EXPECT_GE(l.envBorders[l.envCount], 12) << where;
    EXPECT_LE(l.envBorders[l.envCount], 20) << where;
    ASSERT_GE(l.noiseEnvCount, 1) << where;
    EXPECT_EQ(l.noiseBorders[0], l.envBorders[0]) << where;
    EXPECT_EQ(l.noiseBorders[l.noiseEnvCount], l.envBorders[l.envCount]) << where;
    if (l.noiseEnvCount == 2) {
        EXPECT_GT(l.noiseBorders[1], l.noiseBorders[0]) << where;
        EXPECT_LT(l.noiseBorders[1], l.noiseBorders[2]) << where;
    }
}

TEST(SbrFrameGen, EveryFrameStartsWhereThePreviousEnded) {
    for (int spread : {0, 1}) {
        std::mt19937 rng(11 + spread);
        Gen gen(spread);
        int start = 0;
        int seen[4] = {};
        for (int n = 0; n < 3000; ++n) {
            // About one frame in three has a transient at a position in 0..15; the others get
            // position 0 or 1.
            const int flag = rng() % 3 == 0;
            const int pos = flag ? (int)(rng() % 16) : (int)(rng() % 2);
            const SbrEnvLayout& l = gen.frame(pos, flag);
            const std::string where = "spread " + std::to_string(spread) + " frame " + std::to_string(n) +
                                      " class " + std::to_string(gen.g.grid.gridClass);
            expectConsistent(l, start, where);
            // Stops this run at the first inconsistent frame, because every later start is derived
            // from the previous end.
            if (::testing::Test::HasFailure()) return;
            // A frame ending at 18 makes the next one start at 2; one ending at 14 makes it start
            // at -2.
            start = l.envBorders[l.envCount] - 16;
            ++seen[gen.g.grid.gridClass];
        }
        // Each of the four grid classes must show up more than 10 times, so the random run
        // exercises them all.
        for (int c = 0; c < 4; ++c) EXPECT_GT(seen[c], 10) << "class " << c << " spread " << spread;
    }
}

}  // namespace
