// Colour conversion and the per-task scaler and split decisions, against values
// worked out by hand from the conversion formula and the decision rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "vgs.h"
#include "vgs_drv_node.h"
#include "vgs_hal_info.h"

namespace {

// Y lands in bits 16-23 and the two chroma values below it. White gives Y 0xFE, and black or white
// give chroma 0x80.
TEST(VgsDrvDecideTest, Rgb2Yuv) {
    struct {
        VX_U32 rgb, yuv;
    } rows[] = {
        {0xFFFFFF, 0xFE8080}, {0x000000, 0x008080}, {0xFF0000, 0x4B54FF},  // Cr clamped at 255
        {0x00FF00, 0x952A13}, {0x0000FF, 0x1CFF6B},                        // Cb clamped at 255
        {0x010000, 0x007F80},  // -44 >> 8 is -1: the shift rounds down, not towards 0
        {0xAB000000, 0x008080},  // bits 24-31 ignored
    };
    for (auto& r : rows) EXPECT_EQ(VGS_DRV_Rgb2Yuv(r.rgb), r.yuv) << std::hex << r.rgb;
}

// Without flags, a task scales and splits only when its width is over 2048: 2048 does not split,
// 2050 does. Cover and overlay tasks never scale but still split. Transpose, mirror, flip, luma,
// lines and a lone hollow cover 0 stop the split. A solid cover 0 or any cover 1 allows it again.
TEST(VgsDrvDecideTest, ScalerAndSplitDecisions) {
    struct {
        const char* what;
        VX_U32 width;
        std::function<void(VgsHalHwInfo&)> set;
        VX_U32 scale, split;
    } rows[] = {
        {"plain 2048", 2048, [](VgsHalHwInfo&) {}, 1, 0},
        {"plain 2050", 2050, [](VgsHalHwInfo&) {}, 1, 1},
        {"plain 4096", 4096, [](VgsHalHwInfo&) {}, 1, 1},
        {"cover task", 4096, [](VgsHalHwInfo& h) { h.bCoverTask = 1; }, 0, 1},
        {"overlay task", 4096, [](VgsHalHwInfo& h) { h.bOsdTask = 1; }, 0, 1},
        {"transpose", 4096, [](VgsHalHwInfo& h) { h.u32Transpose = 1; }, 0, 0},
        {"rotate 180", 4096, [](VgsHalHwInfo& h) { h.u32Mirror = h.u32Flip = 1; }, 1, 0},
        {"mirror", 4096, [](VgsHalHwInfo& h) { h.u32Mirror = 1; }, 1, 0},
        {"flip", 4096, [](VgsHalHwInfo& h) { h.u32Flip = 1; }, 1, 0},
        {"luma", 4096, [](VgsHalHwInfo& h) { h.bLuma = 1; }, 0, 0},
        {"line", 4096, [](VgsHalHwInfo& h) { h.bLine = 1; }, 1, 0},
        {"hollow cover 0", 4096, [](VgsHalHwInfo& h) { h.astCover[0].u32Enable = 1; }, 1, 0},
        {"solid cover 0", 4096,
         [](VgsHalHwInfo& h) {
             h.astCover[0].u32Enable = 1;
             h.astCover[0].bSolid = 1;
         },
         1, 1},
        {"hollow cover 1", 4096, [](VgsHalHwInfo& h) { h.astCover[1].u32Enable = 1; }, 1, 1},
    };
    // Each row starts from zeroed hardware info, so only the fields its lambda sets take part.
    for (auto& r : rows) {
        VgsHalHwInfo hw;
        std::memset(&hw, 0, sizeof hw);
        hw.u32ProcWidth = r.width;
        r.set(hw);
        EXPECT_EQ(VGS_DRV_IsNeedScale(&hw), r.scale) << r.what;
        EXPECT_EQ(VGS_DRV_IsNeedSplit(&hw), r.split) << r.what;
    }
}

}  // namespace
