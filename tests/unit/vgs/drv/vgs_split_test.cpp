// The stripe splitter against stripes worked out by hand.
#include "vgs_split.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

VgsSplitCfg plain(VX_U32 in_w, VX_U32 out_w, VX_U32 scale) {
    VgsSplitCfg c;
    std::memset(&c, 0, sizeof c);
    c.u32InWidth = c.u32DciWidth = in_w;
    c.u32OutPicWidth = c.u32OutWidth = c.u32DispWidth = out_w;
    c.bScale = scale;
    c.u32Step = static_cast<VX_U32>((static_cast<VX_U64>(in_w / 2) << 20) / (out_w / 2));
    return c;
}

VgsSplitOut split(const VgsSplitCfg& c) {
    VgsSplitOut o;
    std::memset(&o, 0x5A, sizeof o);
    VGSSplitAndCrop(&c, &o);
    return o;
}

std::vector<VX_S32> v(const VX_S32* a, int n) {
    return std::vector<VX_S32>(a, a + n);
}

// Stripe geometry: starts, input widths, crop offsets, phases, output widths.
TEST(VgsSplitTest, Stripes) {
    struct {
        const char* name;
        VX_U32 in_w, out_w, scale;
        int n;
        std::vector<VX_S32> xi, wi, crop0, hofst, xo1, wc1, wo1, wc0;
    } rows[] = {
        // 3840 to 1920: stripe 1 starts 24 before the first unscaled column it outputs
        {"3840->1920",
         3840,
         1920,
         1,
         2,
         {0, 2024},
         {2048, 1816},
         {0, 24},
         {0, 8 << 20},
         {0, 1016},
         {1016, 904},
         {1016, 904},
         {2048, 1792}},
        // unscaled: exact 2048 cuts
        {"3840 copy",
         3840,
         3840,
         0,
         2,
         {0, 2048},
         {2048, 1792},
         {0, 0},
         {0, 0},
         {0, 2048},
         {2048, 1792},
         {2048, 1792},
         {2048, 1792}},
        {"2050 copy",
         2050,
         2050,
         0,
         2,
         {0, 2048},
         {2048, 2},
         {0, 0},
         {0, 0},
         {0, 2048},
         {2048, 2},
         {2048, 2},
         {2048, 2}},
        // 4096 to 2048: three stripes; R = 2, so every phase is whole
        {"4096->2048",
         4096,
         2048,
         1,
         3,
         {0, 2024, 4056},
         {2048, 2048, 40},
         {0, 24, 16},
         {0, 8 << 20, 8 << 20},
         {0, 1016, 2032},
         {1016, 1016, 16},
         {1016, 1016, 16},
         {2048, 2024, 24}},
    };
    for (auto& r : rows) {
        VgsSplitOut o = split(plain(r.in_w, r.out_w, r.scale));
        ASSERT_EQ(o.node_num, r.n) << r.name;
        EXPECT_EQ(v(o.xi, r.n), r.xi) << r.name;
        EXPECT_EQ(v(o.wi_min, r.n), r.wi) << r.name;
        EXPECT_EQ(v(o.cropofst1_0, r.n), r.crop0) << r.name;
        EXPECT_EQ(v(o.hofst1, r.n), r.hofst) << r.name;
        EXPECT_EQ(v(o.xo1_1, r.n), r.xo1) << r.name;
        EXPECT_EQ(v(o.wc1_1, r.n), r.wc1) << r.name;
        EXPECT_EQ(v(o.wo1_1, r.n), r.wo1) << r.name;
        EXPECT_EQ(v(o.wc1_0, r.n), r.wc0) << r.name;
        for (int i = r.n; i < VGS_SPLIT_MAX; ++i) EXPECT_EQ(o.xi[i], 0) << r.name << " unused " << i;
    }
}

// A fractional step: the phase carries the fraction of each stripe's first
// output pixel's source, R x its global index, relative to the stripe start.
TEST(VgsSplitTest, PhaseOfAFractionalStep) {
    VgsSplitCfg c = plain(3000, 1280, 1);  // R = (1500 << 20) / 640
    VgsSplitOut o = split(c);
    ASSERT_EQ(o.node_num, 2);
    const VX_U64 R = c.u32Step;
    const VX_U64 P = R * static_cast<VX_U64>(o.xo1_1[1]);
    EXPECT_EQ(static_cast<VX_U64>(o.xi[1]) * (1u << 20) + static_cast<VX_U32>(o.hofst1[1]), P);
    EXPECT_EQ(o.xi[1] % 8, 0);
    EXPECT_GE(static_cast<VX_S64>(P >> 20) - o.xi[1], 6);  // the filter's lead-in is inside the stripe
    EXPECT_EQ(o.wc1_1[0] + o.wc1_1[1], 1280);
}

// The statistics window over the whole input, the letterbox's fills, covers and
// the overlay clipped to each stripe.
TEST(VgsSplitTest, PerStripeAreas) {
    VgsSplitCfg c = plain(3840, 1920, 1);
    c.u32OutPicWidth = 2048;
    c.bLetterbox = 1;
    c.u32LetterboxX = 64;
    c.astCover[0] = {1, 2100, 100};  // inside stripe 1
    c.astCover[1] = {1, 2000, 100};  // across the cut, drawn in both on the overlap
    c.astCover[3] = {0, 10, 20};     // disabled stays disabled
    c.stOsd = {1, 1984, 400};
    c.u32OsdFormat = 0;
    VgsSplitOut o = split(c);
    ASSERT_EQ(o.node_num, 2);
    EXPECT_EQ(v(o.fst_node_blk, 2), (std::vector<VX_S32>{0, 1}));
    EXPECT_EQ(v(o.dci_stt_hist_en_blk, 2), (std::vector<VX_S32>{0, 1}));
    EXPECT_EQ(v(o.dci_stt_xpos_blk, 2), (std::vector<VX_S32>{0, 24}));
    EXPECT_EQ(v(o.dci_stt_width_blk, 2), (std::vector<VX_S32>{2048, 1792}));

    EXPECT_EQ(v(o.xo1_1_lba, 2), (std::vector<VX_S32>{0, 64 + 1016}));
    EXPECT_EQ(v(o.vhd0_video_x_blk, 2), (std::vector<VX_S32>{64, 0}));
    EXPECT_EQ(v(o.wc1_1_lba, 2), (std::vector<VX_S32>{64 + 1016, 2048 + 904 - 1920 - 64}));
    EXPECT_EQ(v(o.vhd0_disp_width_blk, 2), (std::vector<VX_S32>{64 + 1016, 968}));
    EXPECT_EQ(v(o.vhd0_video_width_blk, 2), (std::vector<VX_S32>{1016, 904}));

    EXPECT_EQ(v(o.cover_en_blk[0], 2), (std::vector<VX_S32>{0, 1}));
    EXPECT_EQ(v(o.cover_x[0], 2), (std::vector<VX_S32>{0, 2100 - 2024}));
    EXPECT_EQ(v(o.cover_w[0], 2), (std::vector<VX_S32>{0, 100}));
    EXPECT_EQ(v(o.cover_en_blk[1], 2), (std::vector<VX_S32>{1, 1}));
    EXPECT_EQ(v(o.cover_x[1], 2), (std::vector<VX_S32>{2000, 0}));
    EXPECT_EQ(v(o.cover_w[1], 2), (std::vector<VX_S32>{48, 76}));
    EXPECT_EQ(v(o.cover_en_blk[3], 2), (std::vector<VX_S32>{0, 0}));

    // ARGB8888 starting 40 pixels left of stripe 1: 160 bytes into the bitmap.
    EXPECT_EQ(v(o.osd0_en_vhd0_blk, 2), (std::vector<VX_S32>{1, 1}));
    EXPECT_EQ(v(o.osd0_x, 2), (std::vector<VX_S32>{1984, 0}));
    EXPECT_EQ(v(o.osd0_w, 2), (std::vector<VX_S32>{64, 360}));
    EXPECT_EQ(v(o.osd0_offset, 2), (std::vector<VX_S32>{0, 160}));
    c.u32OsdFormat = 1;
    EXPECT_EQ(split(c).osd0_offset[1], 80);
    c.stOsd = {1, 100, 50};
    o = split(c);
    EXPECT_EQ(v(o.osd0_en_vhd0_blk, 2), (std::vector<VX_S32>{1, 0}));
    EXPECT_EQ(o.osd0_w[1], 0);
}

}  // namespace
