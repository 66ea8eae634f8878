// Overlay tests: a clean board and overlay state, stream sizes, the font in the
// board's /tmp, and readers of the board's region requests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mkp_rgn.h"
#include "vboard/media.h"

// The board's host path of a device path.
std::string board_path(const std::string& device_path);
// Writes bytes to a device path in the board root (folders made).
void write_board_file(const std::string& device_path, const std::vector<uint8_t>& bytes);
// A 24-bit BMP of w x h built by hand: pixel (x, y) of the top-down picture is
// pixel(x, y), rows bottom-up and padded; `offset` where the rows start.
std::vector<uint8_t> make_bmp(int32_t w, int32_t h, uint32_t (*pixel)(int, int), uint16_t bits = 24,
                              uint32_t offset = 54);

// R-requests of "/dev/rgn" in order, decoded enough to compare.
struct rgn_call {
    unsigned nr = 0;
    uint32_t handle = 0;
    RGN_ATTR_S attr{};         // R0
    MPP_CHN_S chn{};           // R9, R10
    RGN_CHN_ATTR_S chn_attr{}; // R9
    uint32_t bm_width = 0, bm_height = 0;  // R5
    int result = 0;
};
std::vector<rgn_call> rgn_calls();

class osd_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Every stream w x h, items off.
    static void set_all_streams(uint32_t w, uint32_t h);
};
