// The board's capture test picture at any size: its time text is cut at the
// picture's edge (a portrait picture, as a rotated input gives, is narrower
// than the text), and the picture keeps its bars and text.
#include "video_picture.h"

#include <gtest/gtest.h>

#include <algorithm>

using vboard::media::picture;

TEST(VideoPicture, TestPictureFitsEveryShape) {
    struct shape {
        int w, h;
    } shapes[] = {{1920, 1080}, {1080, 1920}, {720, 1280}, {64, 36}, {16, 16}, {2, 2}};
    for (const shape& s : shapes) {
        picture p(s.w, s.h);
        vboard::media::draw_test_picture(p, 123456, 3723004000ull);
        // The text's white glyphs sit in the top rows, over a dark band.
        const int scale = std::max(1, s.h / 120);
        const auto top = p.y.begin() + static_cast<long>(std::min(s.h, 9 * scale)) * s.w;
        if (s.w >= 16) {
            EXPECT_NE(std::find(p.y.begin(), top, 235), top) << s.w << "x" << s.h;
        }
        // The first bar's luma below the text band, above the moving block and the noise.
        if (s.h >= 120) {
            EXPECT_EQ(p.y[static_cast<size_t>(s.h / 3) * s.w + 1], 180) << s.w << "x" << s.h;
        }
    }
}
