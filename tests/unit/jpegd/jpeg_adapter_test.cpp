// The decode adapter: its handle pool, parse and decode of pictures in memory
// (software path: no JPEG engine on this board), and the output geometry.
#include "jpeg_adapter.h"

#include <gtest/gtest.h>

#include <set>

#include "jpeg_fixture.h"
#include "jpeg_hdec_api.h"
#include "plane_rules.h"
#include "vboard/board.h"

using namespace jpeg_fixture;

namespace {

// Fake physical addresses: the software path never reads through them.
constexpr VX_U32 kRingPhys = 0x50000000;

class JpegAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        // The device is removed before Create, so every handle in this fixture is made and used on
        // a board with no JPEG engine.
        vboard::unregister_device("/dev/jpeg");
        ASSERT_EQ(VX_JPEG_Create(&h_), 0);
    }
    void TearDown() override { EXPECT_EQ(VX_JPEG_Destroy(h_), 0); }

    // Passes a 1 MiB ring at kRingPhys with the picture 64 bytes into it, all in the first part,
    // with no second part (nullptr, length 0), and returns the adapter's status unchanged.
    int parse(const std::vector<uint8_t>& jpeg) {
        return VX_JPEG_Parse(h_, kRingPhys, 1 << 20, kRingPhys + 64, jpeg.data(), nullptr,
                             static_cast<VX_U32>(jpeg.size()), 0);
    }

    JPEG_HANDLE h_ = nullptr;
};

// Fills the pool with JPEG_DEC_MAX_HANDLE objects; one more Create must return -1 and print the
// failure banner with its line tag on stdout, and every pooled handle must then destroy cleanly.
TEST(JpegAdapterPool, ThirtyThirdCreateFails) {
    std::vector<JPEG_HANDLE> handles(JPEG_DEC_MAX_HANDLE);
    for (auto& h : handles) {
        ASSERT_EQ(VX_JPEG_Create(&h), 0);
    }
    JPEG_HANDLE extra = nullptr;
    // Stdout is captured only around the failing call, so the banner found must come from that
    // Create.
    testing::internal::CaptureStdout();
    EXPECT_EQ(VX_JPEG_Create(&extra), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("======== VX_JPEG_Create failure[LINE:"),
              std::string::npos);
    for (auto h : handles) {
        EXPECT_EQ(VX_JPEG_Destroy(h), 0);
    }
}

// Destroying out of order must not hand a live object out twice.
TEST(JpegAdapterPool, HandlesStayDistinctAfterAnOutOfOrderDestroy) {
    JPEG_HANDLE h[3];
    for (auto& x : h) {
        ASSERT_EQ(VX_JPEG_Create(&x), 0);
    }
    // After freeing the first handle, the next Create may reuse its slot, but the set of live
    // handles must still hold three different pointers.
    ASSERT_EQ(VX_JPEG_Destroy(h[0]), 0);
    JPEG_HANDLE again = nullptr;
    ASSERT_EQ(VX_JPEG_Create(&again), 0);
    const std::set<JPEG_HANDLE> live{again, h[1], h[2]};
    EXPECT_EQ(live.size(), 3u);

    // Three kinds of bad Destroy each return -1: a null handle, an address that never came from
    // the pool, and a second Destroy of a freed handle; the test only checks that a failure banner
    // appears at least once.
    testing::internal::CaptureStdout();
    EXPECT_EQ(VX_JPEG_Destroy(nullptr), -1);
    int outside = 0;
    EXPECT_EQ(VX_JPEG_Destroy(&outside), -1);
    EXPECT_EQ(VX_JPEG_Destroy(again), 0);
    EXPECT_EQ(VX_JPEG_Destroy(again), -1);  // already free
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("======== VX_JPEG_Destroy failure[LINE:"), std::string::npos);
    EXPECT_EQ(VX_JPEG_Destroy(h[1]), 0);
    EXPECT_EQ(VX_JPEG_Destroy(h[2]), 0);
}

// Each sampling must report its format code (0 grey, 1 for 2x2, 2 for 2x1, 3 for 1x2, 4 for 1x1)
// and decode into 4:2:0-shaped planes; the case's rule tells expected() how the chroma is built
// from the reference picture.
TEST_F(JpegAdapter, DecodesEverySamplingIntoFourTwentyPlanes) {
    const struct {
        const char* name;
        spec s;
        int format;
        rule r;
    } cases[] = {
        {"420", picture_spec(64, 48, 2, 2), 1, rule::alt_half},
        {"422 wide luma", picture_spec(70, 30, 2, 1), 2, rule::alt_half},
        {"422 tall luma", picture_spec(41, 33, 1, 2), 3, rule::pairs_420},
        {"444", picture_spec(48, 16, 1, 1), 4, rule::pairs_420},
        {"grey", picture_spec(40, 24, 1, 1, kind::grey), 0, rule::grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg = make(c.s);
        ASSERT_EQ(parse(jpeg), 0);
        JPEG_IMAGE_INFO_S info{};
        ASSERT_EQ(VX_JPEG_GetImageInfo(h_, &info), 0);
        EXPECT_EQ(info.u32Width, static_cast<VX_U32>(c.s.width));
        EXPECT_EQ(info.u32Height, static_cast<VX_U32>(c.s.height));
        EXPECT_EQ(info.s32Format, c.format);

        const picture ref = reference(jpeg, c.r == rule::grey);
        // The luma stride is the width rounded up to 64, e.g. 70 gives 128 and 41 gives 64.
        const VX_U32 stride = (static_cast<VX_U32>(c.s.width) + 63) & ~63u;
        // Rows are padded to whole MCUs: 16 rows when the luma vertical factor is 2, else 8, so
        // 41x33 at 1x2 gives 48 rows and 70x30 at 2x1 gives 32.
        const VX_U32 mcu_h = c.s.v0 == 2 ? 16 : 8;
        const VX_U32 aligned_h = (static_cast<VX_U32>(c.s.height) + mcu_h - 1) / mcu_h * mcu_h;
        const VX_U32 luma_size = stride * aligned_h;
        // Chroma takes half the luma bytes (64x48 4:2:0: 3072 luma, 1536 chroma); grey has no
        // chroma plane at all.
        const VX_U32 chroma_size = c.format == 0 ? 0 : luma_size / 2;
        // The 256 sentinel bytes past the surface length are outside what Decode is allowed to
        // write; the chroma comparison runs to buf.end(), so any write past the planes shows up as
        // a mismatch.
        std::vector<uint8_t> buf(luma_size + chroma_size + 256, kSentinel);
        JPEG_DEC_SURFACE_S surface{0x60000000, buf.data(), luma_size + chroma_size};
        JPEG_DEC_OUTINFO_S out{};
        ASSERT_EQ(VX_JPEG_Decode(h_, &surface, &out), 0);
        EXPECT_EQ(out.s32Format, c.format);
        EXPECT_EQ(out.u32Width, static_cast<VX_U32>(c.s.width));
        EXPECT_EQ(out.u32Height, static_cast<VX_U32>(c.s.height));
        EXPECT_EQ(out.u32LumaStride, stride);
        EXPECT_EQ(out.u32ChromaStride, stride);
        // The chroma plane must start right after the padded luma plane, both at the physical and
        // at the virtual address.
        EXPECT_EQ(out.u32LumaPhyAddr, 0x60000000u);
        EXPECT_EQ(out.u32ChromaPhyAddr, 0x60000000u + luma_size);
        EXPECT_EQ(out.pu8ChromaVirAddr, buf.data() + luma_size);
        EXPECT_EQ(out.u64LumaSum, luma_total(ref));

        planes layout;
        layout.luma_stride = stride;
        layout.chroma_stride = stride;
        layout.luma.assign(buf.begin(), buf.begin() + luma_size);
        layout.chroma.assign(buf.begin() + luma_size, buf.end());
        // Whole vectors are compared, padding and tail included, against what the rule gives for
        // this stride and layout.
        const planes e = expected(ref, c.r, layout);
        EXPECT_TRUE(layout.luma == e.luma) << "luma";
        EXPECT_TRUE(layout.chroma == e.chroma) << "chroma, and nothing past it";
    }
}

// The picture is placed so its first part ends exactly at the ring's end (start = ring end minus
// first_len), and its last 10 bytes come as the second part, as if they sat at the ring's start;
// the software path must join both to get the same luma sum.
TEST_F(JpegAdapter, PictureWrappingTheRingDecodes) {
    const std::vector<uint8_t> jpeg = make(picture_spec(64, 32, 2, 2));
    const picture ref = reference(jpeg, false);
    // The 10-byte second part: the tail of the picture at the ring's start.
    const size_t first_len = jpeg.size() - 10;
    const std::vector<uint8_t> second(jpeg.end() - 10, jpeg.end());
    ASSERT_EQ(VX_JPEG_Parse(h_, kRingPhys, 1 << 20, kRingPhys + (1 << 20) - static_cast<VX_U32>(first_len),
                            jpeg.data(), second.data(), static_cast<VX_U32>(first_len), 10),
              0);
    std::vector<uint8_t> buf(64 * 32 * 3 / 2, 0);
    JPEG_DEC_SURFACE_S surface{0x60000000, buf.data(), static_cast<VX_U32>(buf.size())};
    JPEG_DEC_OUTINFO_S out{};
    ASSERT_EQ(VX_JPEG_Decode(h_, &surface, &out), 0);
    EXPECT_EQ(out.u64LumaSum, luma_total(ref));
}

// A refused parse or decode must not leave the handle unusable: the same object later parses and
// decodes a good picture.
TEST_F(JpegAdapter, RefusalsLeaveTheObjectReady) {
    const std::vector<uint8_t> good = make(picture_spec(32, 32, 2, 2));
    std::vector<uint8_t> garbage(good.size(), 0x55);
    testing::internal::CaptureStdout();
    // Stderr is captured only to keep library messages out of the test output; its contents are
    // dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(garbage), -1);
    // A ring physical address of 0 is refused inside VX_JPEG_SetBufInfo, and that failure also
    // surfaces as a VX_JPEG_Parse failure.
    EXPECT_EQ(
        VX_JPEG_Parse(h_, 0, 1 << 20, kRingPhys, good.data(), nullptr, static_cast<VX_U32>(good.size()), 0),
        -1);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // Counts every VX_JPEG_Parse banner; exactly two means one per refused call, both the garbage
    // picture and the bad ring.
    size_t lines = 0;
    for (size_t at = out.find("======== VX_JPEG_Parse failure[LINE:"); at != std::string::npos;
         at = out.find("======== VX_JPEG_Parse failure[LINE:", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u);
    EXPECT_NE(out.find("======== VX_JPEG_SetBufInfo failure[LINE:"), std::string::npos);

    // A buffer too short for the planes is refused before anything is written.
    ASSERT_EQ(parse(good), 0);
    // The buffer holds 3072 bytes, enough for 64x32 luma plus 64x16 chroma, but the surface claims
    // only 2048, so VX_JPEG_SetOutDesc refuses it and every byte keeps its sentinel.
    std::vector<uint8_t> buf(64 * 32 + 64 * 16, kSentinel);
    JPEG_DEC_SURFACE_S surface{0x60000000, buf.data(), 64 * 32};
    JPEG_DEC_OUTINFO_S info{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(VX_JPEG_Decode(h_, &surface, &info), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("VX_JPEG_SetOutDesc failure[LINE:"),
              std::string::npos);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == kSentinel; }));

    // CMYK: format 5 and no decode.
    const std::vector<uint8_t> cmyk = make(picture_spec(32, 16, 1, 1, kind::cmyk));
    ASSERT_EQ(parse(cmyk), 0);
    // With the full length now given, only the CMYK colour format can cause the refusal, which
    // still reports format 5.
    surface.u32Len = static_cast<VX_U32>(buf.size());
    EXPECT_EQ(VX_JPEG_Decode(h_, &surface, &info), -1);
    EXPECT_EQ(info.s32Format, 5);

    // And the object still decodes the next picture.
    ASSERT_EQ(parse(good), 0);
    EXPECT_EQ(VX_JPEG_Decode(h_, &surface, &info), 0);
    EXPECT_EQ(info.u32Width, 32u);
}

// The library keeps Huffman tables from picture to picture; one without its
// own must still decode with the standard tables, not the last picture's.
TEST_F(JpegAdapter, PictureWithoutHuffmanTablesAfterOneWithItsOwn) {
    // The first picture carries optimised Huffman tables of its own, and the second has its DHT
    // segments stripped; both go through the same handle in turn.
    spec optimised = picture_spec(64, 48, 2, 2);
    optimised.optimize = true;
    const std::vector<uint8_t> first = make(optimised);
    const std::vector<uint8_t> bare = without_dht(make(picture_spec(64, 48, 2, 2)));
    std::vector<uint8_t> buf(64 * 48 * 3 / 2);
    JPEG_DEC_SURFACE_S surface{0x60000000, buf.data(), static_cast<VX_U32>(buf.size())};
    JPEG_DEC_OUTINFO_S out{};
    ASSERT_EQ(parse(first), 0);
    ASSERT_EQ(VX_JPEG_Decode(h_, &surface, &out), 0);
    ASSERT_EQ(parse(bare), 0);
    ASSERT_EQ(VX_JPEG_Decode(h_, &surface, &out), 0);
    const picture ref = reference(bare, false);
    EXPECT_EQ(out.u64LumaSum, luma_total(ref));
    // Compares each visible luma sample of the bare picture at stride 64 (64 rounded to 64)
    // against the reference's first channel.
    bool same = true;
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            same = same && buf[y * 64 + x] == ref.at(y, x)[0];
        }
    }
    EXPECT_TRUE(same);
}

TEST_F(JpegAdapter, CropNeedsAPositiveSize) {
    // The handle is used directly as the libjpeg decompress object.
    j_decompress_ptr cinfo = static_cast<j_decompress_ptr>(h_);
    JPEG_SURFACE_DESC_S desc{};
    // With crop flag 1, a zero width is refused and a positive width is accepted.
    desc.s32CropFlag = 1;
    desc.s32CropWidth = 0;
    desc.s32CropHeight = 10;
    EXPECT_EQ(VX_JPEG_SetOutDesc(cinfo, &desc), -1);
    desc.s32CropWidth = 10;
    EXPECT_EQ(VX_JPEG_SetOutDesc(cinfo, &desc), 0);
    // With flag 2 a zero width is accepted, and the stored width stays 10 from the earlier call,
    // so this call stores the flag but not the zero size.
    desc.s32CropFlag = 2;
    desc.s32CropWidth = 0;
    EXPECT_EQ(VX_JPEG_SetOutDesc(cinfo, &desc), 0);
    EXPECT_EQ(JPEG_HDEC_Ctx(cinfo)->stOut.s32CropFlag, 2);
    EXPECT_EQ(JPEG_HDEC_Ctx(cinfo)->stOut.s32CropWidth, 10);
}

// Geometry comes from VX_JPEG_GetOutInfo after forcing the case's colour-space number and the
// 4:2:0 switch. Take odd 420 at 101x51: stride 128, rows padded to 64, chroma 50x25 over 32 rows.
// In the 4:4:4-as-4:2:0 case, 50 rows are padded to 56. Without 4:2:0, the 1x2 and 1x1 cases get a
// chroma stride of 256, twice the luma stride.
TEST_F(JpegAdapter, OutputGeometryPerFormat) {
    const struct {
        const char* name;
        spec s;
        bool out420;
        int space;
        VX_U32 luma_w, luma_h, luma_stride, luma_size;
        VX_U32 chroma_w, chroma_h, chroma_stride, chroma_size;
    } cases[] = {
        {"1080p 420", picture_spec(1920, 1080, 2, 2), true, 15, 1920, 1080, 1920, 1920 * 1088, 960, 540, 1920,
         1920 * 544},
        {"odd 420", picture_spec(101, 51, 2, 2), true, 15, 101, 51, 128, 128 * 64, 50, 25, 128, 128 * 32},
        {"444 as 420", picture_spec(100, 50, 1, 1), true, 15, 100, 50, 128, 128 * 56, 50, 25, 128, 128 * 28},
        {"422 wide", picture_spec(100, 50, 2, 1), false, 16, 100, 50, 128, 128 * 56, 50, 50, 128, 128 * 56},
        {"422 tall", picture_spec(100, 50, 1, 2), false, 17, 100, 50, 128, 128 * 64, 100, 25, 256, 256 * 32},
        {"444", picture_spec(100, 50, 1, 1), false, 18, 100, 50, 128, 128 * 56, 100, 50, 256, 256 * 56},
        {"grey", picture_spec(100, 50, 1, 1, kind::grey), true, 15, 100, 50, 128, 128 * 56, 0, 0, 128, 0},
        {"tiny", picture_spec(1, 1, 1, 1), true, 15, 2, 2, 64, 64 * 8, 1, 1, 64, 64 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg = make(c.s);
        ASSERT_EQ(parse(jpeg), 0);
        j_decompress_ptr cinfo = static_cast<j_decompress_ptr>(h_);
        cinfo->out_color_space = static_cast<J_COLOR_SPACE>(c.space);
        VX_JPEG_SetYuv420Out(cinfo, c.out420 ? VX_TRUE : VX_FALSE);
        JPEG_OUT_INFO_S info{};
        info.bOutput = VX_TRUE;
        ASSERT_EQ(VX_JPEG_GetOutInfo(cinfo, &info), 0);
        EXPECT_EQ(info.u32LumaWidth, c.luma_w);
        EXPECT_EQ(info.u32LumaHeight, c.luma_h);
        EXPECT_EQ(info.u32LumaStride, c.luma_stride);
        EXPECT_EQ(info.u32LumaSize, c.luma_size);
        EXPECT_EQ(info.u32ChromaWidth, c.chroma_w);
        EXPECT_EQ(info.u32ChromaHeight, c.chroma_h);
        EXPECT_EQ(info.u32ChromaStride, c.chroma_stride);
        EXPECT_EQ(info.u32ChromaSize, c.chroma_size);
        // Resetting between cases lets the same handle parse the next picture.
        EXPECT_EQ(VX_JPEG_ResetDec(h_), 0);
    }
}

}  // namespace
