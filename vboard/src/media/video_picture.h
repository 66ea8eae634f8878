// Pictures moving through the board's video path: planar 4:2:0 (studio range),
// the capture test picture, scaling (libswscale) and conversion of a user
// picture held in the arena.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mkp_video.h"

namespace vboard {
namespace media {

struct picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v;  // strides: width and width / 2
    uint64_t pts = 0;              // µs, the media clock
    uint32_t seq = 0;              // capture count

    picture() = default;
    picture(int w, int h);
};
using picture_ptr = std::shared_ptr<const picture>;

// The test picture: colour bars, a block moving with the frame number, a band
// of changing noise at the bottom, and the frame number and the time of day
// stamped in the top left corner.
void draw_test_picture(picture& p, uint32_t frame, uint64_t time_us);
// A solid picture (for tests of the path).
void fill(picture& p, uint8_t y, uint8_t u, uint8_t v);
// [x, y, w, h] of src scaled to out_w x out_h; the whole picture when w or h is 0.
picture scale(const picture& src, int x, int y, int w, int h, int out_w, int out_h);
// Mirror (left-right), flip (top-bottom), then rotation by quarter turns.
picture orient(const picture& src, bool mirror, bool flip, unsigned quarter_turns);
// A semi-planar picture (Y plane, then V,U pairs) described by frame, read from
// the arena; false when its planes are not media memory.
bool import_frame(const VIDEO_FRAME_INFO_S& frame, picture& out);

}  // namespace media
}  // namespace vboard
