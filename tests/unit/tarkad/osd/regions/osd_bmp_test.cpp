// BMP logos: the upload check and the reader, on well-formed files (hand-built
// and ffmpeg's) and on hostile headers, which both must refuse without reading
// past the data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "osd/osd_bmp.h"
#include "osd_fixture.h"

namespace {

uint32_t pattern(int x, int y) {
    return uint32_t(0x10 * (y + 1)) << 16 | uint32_t(0x20 + x) << 8 | uint32_t(0x30 + 16 * y + x);
}

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// bmp_read on bytes in memory: result, width, height, pixels.
struct read_result {
    int r = 0;
    int32_t w = -7, h = -7;
    std::vector<uint8_t> px;
};
read_result read_bytes(const std::vector<uint8_t>& f) {
    read_result out;
    FILE* s = fmemopen(const_cast<uint8_t*>(f.data()), f.size(), "rb");
    if (!s) return out;
    dizu::buffer b;
    out.r = bmp_read_stream(s, &b, &out.w, &out.h);
    fclose(s);
    if (out.r == 0) out.px.assign(b.data, b.data + b.size);
    return out;
}

TEST(osd_bmp, three_wide_rows_drop_their_padding_and_come_top_down) {
    const std::vector<uint8_t> f = make_bmp(3, 2, pattern);
    ASSERT_EQ(f.size(), 54u + 2 * 12);  // 9 pixel bytes + 3 padding a row
    // Bottom row first in the file.
    EXPECT_EQ(f[54], 0x30 + 16);
    EXPECT_EQ(f[54 + 9], 0xEE);
    const read_result r = read_bytes(f);
    ASSERT_EQ(r.r, 0);
    EXPECT_EQ(r.w, 3);
    EXPECT_EQ(r.h, 2);
    const std::vector<uint8_t> want = {0x30, 0x20, 0x10, 0x31, 0x21, 0x10, 0x32, 0x22, 0x10,
                                       0x40, 0x20, 0x20, 0x41, 0x21, 0x20, 0x42, 0x22, 0x20};
    EXPECT_EQ(r.px, want);
    int32_t w = 0, h = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmp_check_logo(f.data(), f.size(), &w, &h), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bitmap 3 x 2\n");
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
}

TEST(osd_bmp, rows_start_at_the_header_offset) {
    // A V5 header: the pixels at 138, the header's tail before them must not be
    // taken for pixels.
    const std::vector<uint8_t> f = make_bmp(3, 2, pattern, 24, 138);
    const read_result r = read_bytes(f);
    ASSERT_EQ(r.r, 0);
    EXPECT_EQ(r.px, read_bytes(make_bmp(3, 2, pattern)).px);
}

TEST(osd_bmp, hostile_headers_are_refused_by_both) {
    struct tc {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* message;
    };
    const char* size_msg = "bitmap size not supported!\n";
    const char* trunc_msg = "bitmap file truncated!\n";
    const tc cases[] = {
        {"not BM", [](std::vector<uint8_t>& f) { f[1] = 'A'; }, "not bitmap file\n"},
        {"32-bit", [](std::vector<uint8_t>& f) { f[28] = 32; }, "bitmap format(32) not supported!\n"},
        {"compressed", [](std::vector<uint8_t>& f) { put32(f, 30, 1); }, "not support compressed bitmap file!\n"},
        {"negative height", [](std::vector<uint8_t>& f) { put32(f, 22, static_cast<uint32_t>(-4)); },
         "bmpInfo.bmiHeader.biHeight < 0\n"},
        {"width -1", [](std::vector<uint8_t>& f) { put32(f, 18, 0xFFFFFFFFu); }, size_msg},
        {"width 0", [](std::vector<uint8_t>& f) { put32(f, 18, 0); }, size_msg},
        {"height 0", [](std::vector<uint8_t>& f) { put32(f, 22, 0); }, size_msg},
        // w x h x 3 wraps 32 bits to 0.
        {"0x40000000 x 4", [](std::vector<uint8_t>& f) { put32(f, 18, 0x40000000u); put32(f, 22, 4); }, size_msg},
        {"3841 wide", [](std::vector<uint8_t>& f) { put32(f, 18, 3841); }, size_msg},
        {"2161 high", [](std::vector<uint8_t>& f) { put32(f, 22, 2161); }, size_msg},
        {"truncated rows", [](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }, trunc_msg},
        {"header only", [](std::vector<uint8_t>& f) { f.resize(54); }, trunc_msg},
        {"short header", [](std::vector<uint8_t>& f) { f.resize(53); }, "not bitmap file\n"},
        {"offset inside the header", [](std::vector<uint8_t>& f) { put32(f, 10, 14); }, trunc_msg},
        {"offset past the end", [](std::vector<uint8_t>& f) { put32(f, 10, 0xFFFFFFF0u); }, trunc_msg},
    };
    for (const tc& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = make_bmp(4, 4, pattern);
        c.edit(f);
        // A copy of exactly the file's size, so ASan sees any read past it.
        uint8_t* exact = static_cast<uint8_t*>(malloc(f.size()));
        memcpy(exact, f.data(), f.size());
        int32_t w = -7, h = -7;
        testing::internal::CaptureStdout();
        EXPECT_EQ(bmp_check_logo(exact, f.size(), &w, &h), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        free(exact);
        EXPECT_EQ(w, -7);
        const read_result r = read_bytes(f);
        EXPECT_EQ(r.r, -1);
        EXPECT_EQ(r.w, -7);  // nothing stored from a refused header
    }
}

TEST_F(osd_test, reads_an_ffmpeg_bmp_through_the_board_root) {
    const std::string host = board_path("/tmp/osd_logo.bmp");
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x102030:s=6x4 -frames:v 1 "
                            "-pix_fmt bgr24 '" + host + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    dizu::buffer px;
    int32_t w = 0, h = 0;
    ASSERT_EQ(bmp_read(&px, &w, &h, "/tmp/osd_logo.bmp"), 0);
    ASSERT_EQ(w, 6);
    ASSERT_EQ(h, 4);  // 18 pixel bytes and 2 padding a row
    ASSERT_EQ(px.size, 72u);
    // The colour source passes through YUV: within 2 of the colour.
    for (uint32_t i = 0; i < px.size; i += 3) {
        EXPECT_NEAR(px.data[i], 0x30, 2);  // blue first
        EXPECT_NEAR(px.data[i + 1], 0x20, 2);
        EXPECT_NEAR(px.data[i + 2], 0x10, 2);
    }
    // Only the size, and a relative path is the board's /tmp.
    w = h = 0;
    EXPECT_EQ(bmp_read(nullptr, &w, &h, "osd_logo.bmp"), 0);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(bmp_read(nullptr, &w, &h, "/tmp/no_such.bmp"), -1);
}

}  // namespace
