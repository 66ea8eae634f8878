// The software path: semi-planar planes bit for bit against libjpeg-turbo's
// own YCbCr (or grey) decode with the bytes picked by each writer's rule.
#include <gtest/gtest.h>

#include <cstring>

#include "jpeg_fixture.h"
#include "plane_rules.h"
#include "sw_session.h"

using namespace jpeg_fixture;

namespace {

// make is a plain function pointer, so the captureless lambdas below convert to it, and each test
// builds its pictures afresh.
struct fixture_case {
    const char* name;
    std::vector<uint8_t> (*make)();
    int format;  // sampling format code the header gives
};

// Same as picture_spec with kind::ycc; chroma stays 1x1, so h0 x v0 alone decides the format code.
spec base(int w, int h, int h0, int v0) {
    spec s;
    s.width = w;
    s.height = h;
    s.h0 = h0;
    s.v0 = v0;
    return s;
}

// Codes: 0 grey, 1 for 2x2 luma, 2 for 2x1, 3 for 1x2, 4 for 1x1; odd sizes are not multiples of
// the MCU, and the ffmpeg pictures must give the same codes.
const fixture_case kFixtures[] = {
    {"420", [] { return make(base(64, 48, 2, 2)); }, 1},
    {"422 wide luma", [] { return make(base(64, 48, 2, 1)); }, 2},
    {"422 tall luma", [] { return make(base(64, 48, 1, 2)); }, 3},
    {"444", [] { return make(base(48, 32, 1, 1)); }, 4},
    {"grey",
     [] {
         spec s = base(40, 24, 1, 1);
         s.type = kind::grey;
         return make(s);
     },
     0},
    {"progressive",
     [] {
         spec s = base(80, 64, 2, 2);
         s.progressive = true;
         return make(s);
     },
     1},
    {"restart intervals",
     [] {
         spec s = base(96, 64, 2, 1);
         s.restart_rows = 1;
         return make(s);
     },
     2},
    {"optimised tables",
     [] {
         spec s = base(64, 64, 2, 2);
         s.optimize = true;
         return make(s);
     },
     1},
    {"odd size", [] { return make(base(37, 23, 2, 2)); }, 1},
    {"odd size 444", [] { return make(base(35, 19, 1, 1)); }, 4},
    {"odd size tall luma", [] { return make(base(33, 21, 1, 2)); }, 3},
    {"large", [] { return make(base(1283, 721, 2, 2)); }, 1},
    {"no DHT", [] { return without_dht(make(base(64, 48, 2, 2))); }, 1},
    {"ffmpeg 420", [] { return ffmpeg_mjpeg(176, 144, "yuvj420p"); }, 1},
    {"ffmpeg 422", [] { return ffmpeg_mjpeg(178, 100, "yuvj422p"); }, 2},
    {"ffmpeg 444", [] { return ffmpeg_mjpeg(64, 40, "yuvj444p"); }, 4},
};

// Codes 1 and 2 (luma two wide) take alt_half, grey takes grey, and 3, 4 and any other code take
// pairs_420.
rule rule_420(int format) {
    switch (format) {
        case 0:
            return rule::grey;
        case 1:
        case 2:
            return rule::alt_half;
        default:
            return rule::pairs_420;
    }
}

// Decodes the reference first and sizes the planes from it. The session then decodes into those
// planes with the caller's space and 420 flag, and both planes must equal expected() under rule r
// byte for byte, with the session's luma sum matching the reference total.
void check_decode(const std::vector<uint8_t>& jpeg, const output& want, rule r, const char* what) {
    SCOPED_TRACE(what);
    const picture ref = reference(jpeg, r == rule::grey);
    planes p = make_planes(ref.width, ref.height);
    sw_session s;
    ASSERT_EQ(s.open_memory(jpeg.data(), jpeg.size()), 0);
    ASSERT_EQ(s.read_header(), 0);
    // Keeps the caller's space and out420; only plane pointers and strides are filled in here.
    output out = want;
    out.luma = p.luma.data();
    out.chroma = p.chroma.data();
    out.luma_stride = p.luma_stride;
    out.chroma_stride = p.chroma_stride;
    // Prints the session's last message on failure.
    ASSERT_EQ(s.decode(out), 0) << s.last_message();
    EXPECT_EQ(s.cinfo.output_scanline, static_cast<JDIMENSION>(ref.height));
    const planes e = expected(ref, r, p);
    EXPECT_TRUE(p.luma == e.luma) << "luma differs";
    EXPECT_TRUE(p.chroma == e.chroma) << "chroma differs";
    EXPECT_EQ(s.ctx()->u64LumaSum, luma_total(ref));
}

TEST(JpegSoftware, HeaderGivesTheSamplingFormat) {
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> jpeg = f.make();
        ASSERT_GT(jpeg.size(), 100u);
        sw_session s;
        ASSERT_EQ(s.open_memory(jpeg.data(), jpeg.size()), 0);
        // The format stays unknown until the header is read.
        EXPECT_EQ(s.ctx()->s32Format, JPEG_FMT_UNKNOWN);
        ASSERT_EQ(s.read_header(), 0);
        EXPECT_EQ(s.ctx()->s32Format, f.format);
    }
}

TEST(JpegSoftware, FourTwentyOutputMatchesTheLibraryForEverySampling) {
    for (const auto& f : kFixtures) {
        const std::vector<uint8_t> jpeg = f.make();
        output out;
        out.out420 = true;
        check_decode(jpeg, out, rule_420(f.format), f.name);
    }
}

TEST(JpegSoftware, SemiPlanarSpacesMatchTheLibrary) {
    const struct {
        int space;
        rule r;
    } spaces[] = {
        {jpegd::JCS_OUT_YUV420_SP, rule::alt_half},
        {jpegd::JCS_OUT_YUV422_SP, rule::alt_full},
        {jpegd::JCS_OUT_YUV440_SP, rule::pairs_half},
        {jpegd::JCS_OUT_YUV444_SP, rule::pairs_full},
    };
    for (const auto& f : kFixtures) {
        const std::vector<uint8_t> jpeg = f.make();
        // Grey pictures have one semi-planar space; every colour picture goes through all four.
        if (f.format == 0) {
            output out;
            out.space = jpegd::JCS_OUT_GRAY_SP;
            check_decode(jpeg, out, rule::grey, f.name);
            continue;
        }
        for (const auto& sp : spaces) {
            output out;
            out.space = sp.space;
            check_decode(jpeg, out, sp.r,
                         (std::string(f.name) + " space " + std::to_string(sp.space)).c_str());
        }
    }
}

// The default output is compared under alt_half, the same rule as JCS_OUT_YUV420_SP above.
TEST(JpegSoftware, StdioSourceDecodesLikeMemory) {
    const std::vector<uint8_t> jpeg = make(base(50, 30, 2, 2));
    const std::string path = temp_path("stdio.jpg");
    write_file(path, jpeg);
    const picture ref = reference(jpeg, false);
    planes p = make_planes(ref.width, ref.height);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    {
        sw_session s;
        ASSERT_EQ(s.open_file(f), 0);
        ASSERT_EQ(s.read_header(), 0);
        output out;
        out.luma = p.luma.data();
        out.chroma = p.chroma.data();
        out.luma_stride = p.luma_stride;
        out.chroma_stride = p.chroma_stride;
        ASSERT_EQ(s.decode(out), 0);
    }
    fclose(f);
    unlink(path.c_str());
    const planes e = expected(ref, rule::alt_half, p);
    EXPECT_TRUE(p.luma == e.luma);
    EXPECT_TRUE(p.chroma == e.chroma);
}

// A picture split where a ring would wrap it: the source carries on with the
// second part and the planes come out as from the whole.
TEST(JpegSoftware, MemorySourceContinuesIntoTheSecondPart) {
    const std::vector<uint8_t> jpeg = make(base(64, 48, 2, 2));
    const picture ref = reference(jpeg, false);
    // Splits among the first header bytes, further in, and one byte before the end.
    for (size_t split : {size_t{10}, size_t{700}, jpeg.size() - 1}) {
        SCOPED_TRACE(split);
        const std::vector<uint8_t> first(jpeg.begin(), jpeg.begin() + static_cast<long>(split));
        const std::vector<uint8_t> second(jpeg.begin() + static_cast<long>(split), jpeg.end());
        planes p = make_planes(ref.width, ref.height);
        sw_session s;
        // The wrap fields are set before open_memory, so the source reads them as it starts.
        s.ctx()->stStream.bWrap = VX_TRUE;
        s.ctx()->stStream.pu8SecondPart = second.data();
        s.ctx()->stStream.u32SecondLen = static_cast<VX_U32>(second.size());
        ASSERT_EQ(s.open_memory(first.data(), first.size()), 0);
        ASSERT_EQ(s.read_header(), 0);
        output out;
        out.luma = p.luma.data();
        out.chroma = p.chroma.data();
        out.luma_stride = p.luma_stride;
        out.chroma_stride = p.chroma_stride;
        ASSERT_EQ(s.decode(out), 0) << s.last_message();
        const planes e = expected(ref, rule::alt_half, p);
        EXPECT_TRUE(p.luma == e.luma);
        EXPECT_TRUE(p.chroma == e.chroma);
        // Consumed must count both parts, i.e. the whole stream.
        EXPECT_EQ(s.ctx()->stStream.u32Consumed, jpeg.size());
    }
}

}  // namespace
