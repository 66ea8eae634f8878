// The node image's scaler set-up and defaults, against values worked out by hand
// from the register tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vgs.h"
#include "vgs_drv_node.h"
#include "vgs_hal_info.h"
#include "vxk_standin.h"
#include "vxk_standin_platform.h"

namespace {

class VgsNodeRegsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vxk_reset();
        vxk_peers_register();
    }
    void TearDown() override {
        vxk_peers_unregister();
        vxk_reset();
    }
};

// Steps: hL from the halved widths, vL and vC from the (chroma) heights; the
// inverse steps go to the coefficient selection with the scaler mode, which
// fills words 0-3.
TEST_F(VgsNodeRegsTest, ScalerSetUp) {
    struct {
        VX_U32 W, H, Hc, w, h, hc, mode;
        VX_U32 hL, vL, vC;
        VX_U32 inv[4];
    } rows[] = {
        // 1920x1080 4:2:0 to 1280x720 4:2:0
        {1920, 1080, 540, 1280, 720, 360, 0, 0x180000, 0x1800, 0x1800, {0xAAAAA, 0xAAA, 0xAAAAA, 0xAAA}},
        // 1:1, 4:2:0 in, 4:2:2 out: chroma halves its step
        {640, 480, 240, 640, 480, 480, 1, 0x100000, 0x1000, 0x800, {0x100000, 0x1000, 0x100000, 0x2000}},
        // 64x64 up to 1024x1024 (16 times)
        {64, 64, 32, 1024, 1024, 512, 0, 0x10000, 0x100, 0x100, {0x1000000, 0x10000, 0x1000000, 0x10000}},
        // odd output width: halves truncate (1921/2 = 960, 1279/2 = 639)
        {1921, 1080, 540, 1279, 719, 359, 0, 0x18099D, 0x1808, 0x1811, {0xAA666, 0xAA6, 0xAA666, 0xAA3}},
        // 8192x4320 down to 4096x2160 and back up: a half width of 4096 shifted by 20 needs 33 bits
        {8192, 4320, 2160, 4096, 2160, 1080, 0, 0x200000, 0x2000, 0x2000, {0x80000, 0x800, 0x80000, 0x800}},
        {4096, 2160, 1080, 8192, 4320, 2160, 0, 0x80000, 0x800, 0x800, {0x200000, 0x2000, 0x200000, 0x2000}},
    };
    for (auto& r : rows) {
        VgsSclCfg cfg;
        std::memset(&cfg, 0x5A, sizeof cfg);
        EXPECT_EQ(GenSclCfg(r.W, r.H, r.W, r.Hc, r.w, r.h, r.w, r.hc, &cfg, r.mode), 0u);
        const VX_U32* word = reinterpret_cast<const VX_U32*>(&cfg);
        EXPECT_EQ(word[4], r.hL) << r.W << "->" << r.w;
        EXPECT_EQ(word[8], r.hL) << r.W << "->" << r.w;
        EXPECT_EQ(word[9], r.vL) << r.W << "->" << r.w;
        EXPECT_EQ(word[10], r.hL) << r.W << "->" << r.w;
        EXPECT_EQ(word[11], r.vC) << r.W << "->" << r.w;
        EXPECT_EQ(word[5], 0x5A5A5A5Au);  // the vertical step of tasks without the scaler
        for (int k = 0; k < 4; ++k) EXPECT_EQ(word[k], VXK_SCL_COEF_PHYS + r.mode * 0x1000u + k * 0x100u);
        VX_U32 inv[4];
        vxk_sys_scl_coef_last_ratios(inv);
        EXPECT_EQ(std::vector<VX_U32>(inv, inv + 4), std::vector<VX_U32>(r.inv, r.inv + 4)) << r.W << "->" << r.w;
        EXPECT_EQ(vxk_sys_scl_coef_last_mode(), r.mode);
    }
}

// Every image gets the sharpen and colour matrix words, and nothing else, on a
// zeroed image; on a dirty image only the named fields change.
TEST_F(VgsNodeRegsTest, DefaultsOfEveryImage) {
    const struct {
        VX_U32 off, value;
    } want[] = {
        {0x364, 0xFFFEF8ED}, {0x368, 0x00206419}, {0x36C, 0x0014000A}, {0x370, 0x00808080},
        {0x378, 0x00F5EBEB}, {0x37C, 0x00000000}, {0x400, 0x08000000}, {0x404, 0x00010080},
        {0x408, 0x02590132}, {0x40C, 0x7F500074}, {0x410, 0x020B7EA5}, {0x414, 0x7E4A020B},
        {0x418, 0x00007FAC},
    };
    std::vector<VX_U32> image(1648 / 4, 0);
    VGS_DrvInitDefaultRegs(image.data());
    std::vector<VX_U32> expect(1648 / 4, 0);
    for (auto& w : want) expect[w.off / 4] = w.value;
    EXPECT_EQ(image, expect);

    std::vector<VX_U32> dirty(1648 / 4, 0xFFFFFFFFu);
    VGS_DrvInitDefaultRegs(dirty.data());
    EXPECT_EQ(dirty[0x364 / 4], 0xFFFEF8EDu);
    EXPECT_EQ(dirty[0x370 / 4], 0xFF808080u);  // bits 24-31 are not a field
    EXPECT_EQ(dirty[0x408 / 4], 0x82598132u);  // bits 15 and 31 neither
    EXPECT_EQ(dirty[0x418 / 4], 0xFFFFFFACu);
    EXPECT_EQ(dirty[0x360 / 4], 0xFFFFFFFFu);
}

}  // namespace
