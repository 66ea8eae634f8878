// Scaling, output spaces, errors and sources of the software routines.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <jerror.h>
}

#include "jpeg_fixture.h"
#include "sw_session.h"

using namespace jpeg_fixture;

namespace {

// Quality 30 keeps the large pictures below, up to 9000 wide, quick to encode; luma stays sampled
// 2x2.
std::vector<uint8_t> picture_of(int w, int h, kind k = kind::ycc) {
    spec s;
    s.width = w;
    s.height = h;
    s.type = k;
    s.quality = 30;
    return make(s);
}

// Fixed planes of 64 rows, luma 128 and chroma 256 bytes a row, enough for every picture these
// tests decode (at most 64x64).
struct plane_store {
    std::vector<uint8_t> luma, chroma;
    output out(int space, bool out420 = false) {
        output o;
        o.space = space;
        o.out420 = out420;
        o.luma = luma.data();
        o.chroma = chroma.data();
        o.luma_stride = 128;
        // Twice the luma stride: room for two chroma bytes per pixel across a full row.
        o.chroma_stride = 256;
        return o;
    }
    plane_store() : luma(128 * 64), chroma(256 * 64) {}
};

// Scaled spaces halve until the width fits, e.g. 5000x3000 at 1/2 gives 2500x1500; the semi-planar
// spaces keep full size at denominator 1.
TEST(JpegSoftwareEdges, LargePicturesScaleDownUnlessSemiPlanar) {
    const std::vector<uint8_t> big = picture_of(5000, 3000);
    const std::vector<uint8_t> wide = picture_of(9000, 64);
    const struct {
        const std::vector<uint8_t>* jpeg;
        int space;
        JDIMENSION width, height;
        unsigned denom;
    } cases[] = {
        {&big, JCS_RGB, 2500, 1500, 2},
        {&big, JCS_YCbCr, 2500, 1500, 2},
        {&big, jpegd::JCS_OUT_YUV420_SP, 5000, 3000, 1},
        {&big, jpegd::JCS_OUT_YUV444_SP, 5000, 3000, 1},
        // Still 4500 wide at 1/2: on to 1/4 and no further.
        {&wide, JCS_RGB, 2250, 16, 4},
        {&wide, jpegd::JCS_OUT_YUV422_SP, 9000, 64, 1},
    };
    for (const auto& c : cases) {
        // Two cases share each picture, so failures are labelled with the space.
        SCOPED_TRACE(c.space);
        sw_session s;
        ASSERT_EQ(s.open_memory(c.jpeg->data(), c.jpeg->size()), 0);
        ASSERT_EQ(s.read_header(), 0);
        ASSERT_EQ(s.calc_output(c.space), 0);
        EXPECT_EQ(s.cinfo.output_width, c.width);
        EXPECT_EQ(s.cinfo.output_height, c.height);
        EXPECT_EQ(s.cinfo.scale_denom, c.denom);
        EXPECT_EQ(static_cast<int>(s.cinfo.out_color_space), c.space);
    }
}

// Raw space numbers, several beyond the stock enum, each paired with the count that both component
// fields must report; e.g. 10 and 11 give 2, while 8 and 9 give 4.
TEST(JpegSoftwareEdges, OutputComponentsOfEverySpace) {
    const std::vector<uint8_t> jpeg = picture_of(32, 32);
    const struct {
        int space;
        int components;
    } cases[] = {{1, 1},  {2, 3},  {3, 3},  {6, 3},  {7, 3},  {8, 4},  {9, 4},  {10, 2},
                 {11, 2}, {12, 3}, {13, 3}, {14, 3}, {15, 3}, {16, 3}, {17, 3}, {18, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space);
        sw_session s;
        ASSERT_EQ(s.open_memory(jpeg.data(), jpeg.size()), 0);
        ASSERT_EQ(s.read_header(), 0);
        ASSERT_EQ(s.calc_output(c.space), 0);
        EXPECT_EQ(s.cinfo.out_color_components, c.components);
        EXPECT_EQ(s.cinfo.output_components, c.components);
    }
}

// The four-component kind is set by read_header, before any output is chosen.
TEST(JpegSoftwareEdges, FourComponentPicturesGiveTheirKind) {
    const struct {
        kind k;
        int format;
    } cases[] = {{kind::cmyk, JPEG_FMT_CMYK}, {kind::ycck, JPEG_FMT_YCCK}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> jpeg = picture_of(32, 16, c.k);
        sw_session s;
        ASSERT_EQ(s.open_memory(jpeg.data(), jpeg.size()), 0);
        ASSERT_EQ(s.read_header(), 0);
        EXPECT_EQ(s.ctx()->s32Format, c.format);
    }
}

// JERR_CONVERSION cases ask for a space the picture cannot give; JERR_OUT_NOTIMPL cases have no
// planes, and those also set the stock not-implemented text.
TEST(JpegSoftwareEdges, OutputsTheSoftwarePathRefuses) {
    const std::vector<uint8_t> colour = picture_of(32, 16);
    const std::vector<uint8_t> grey = picture_of(32, 16, kind::grey);
    const std::vector<uint8_t> cmyk = picture_of(32, 16, kind::cmyk);
    const struct {
        const char* what;
        const std::vector<uint8_t>* jpeg;
        int space;
        bool out420;
        bool planes;
        int error;
    } cases[] = {
        {"grey space, colour picture", &colour, 14, false, true, jpegd::JERR_CONVERSION},
        {"colour space, grey picture", &grey, 15, false, true, jpegd::JERR_CONVERSION},
        {"further space", &colour, 7, false, true, jpegd::JERR_CONVERSION},
        {"stock space into planes", &colour, JCS_RGB, false, true, jpegd::JERR_CONVERSION},
        {"4:2:0 of a CMYK picture", &cmyk, 15, true, true, jpegd::JERR_CONVERSION},
        {"stock space, no planes", &colour, JCS_YCbCr, false, false, jpegd::JERR_OUT_NOTIMPL},
        {"RGB with fancy upsampling, no planes", &colour, JCS_RGB, false, false, jpegd::JERR_OUT_NOTIMPL},
        {"semi-planar, no planes", &colour, 15, false, false, jpegd::JERR_OUT_NOTIMPL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sw_session s;
        plane_store store;
        ASSERT_EQ(s.open_memory(c.jpeg->data(), c.jpeg->size()), 0);
        ASSERT_EQ(s.read_header(), 0);
        output out = store.out(c.space, c.out420);
        if (!c.planes) {
            // Nulling both plane pointers is what the planes=false cases test.
            out.luma = out.chroma = nullptr;
        }
        EXPECT_EQ(s.decode(out), c.error);
        if (c.error == jpegd::JERR_OUT_NOTIMPL) {
            EXPECT_EQ(s.last_message(), "Not implemented yet");
        }
    }
}

// After read_header, the header is altered so that one grey component claims a YCbCr stream;
// decode must refuse with JERR_COMPONENTS.
TEST(JpegSoftwareEdges, ComponentCountMustFitTheColourSpace) {
    const std::vector<uint8_t> grey = picture_of(16, 16, kind::grey);
    sw_session s;
    plane_store store;
    ASSERT_EQ(s.open_memory(grey.data(), grey.size()), 0);
    ASSERT_EQ(s.read_header(), 0);
    s.cinfo.jpeg_color_space = JCS_YCbCr;
    EXPECT_EQ(s.decode(store.out(15)), jpegd::JERR_COMPONENTS);
}

TEST(JpegSoftwareEdges, MergedUpsamplingStaysWithTheLibrary) {
    // Plain RGB without fancy upsampling: the library converts it itself and
    // hands rows out as it always does.
    const std::vector<uint8_t> jpeg = picture_of(32, 16);
    sw_session s;
    ASSERT_EQ(s.open_memory(jpeg.data(), jpeg.size()), 0);
    ASSERT_EQ(s.read_header(), 0);
    s.cinfo.do_fancy_upsampling = FALSE;
    s.cinfo.out_color_space = JCS_RGB;
    // The jpegd start and read calls, not a session decode, so rows reach the caller as in the
    // stock library.
    ASSERT_TRUE(jpegd::jpeg_start_decompress(&s.cinfo));
    std::vector<uint8_t> row(32 * 3);
    JSAMPROW r = row.data();
    // One row of 32 RGB pixels is 96 bytes, and one row is returned.
    EXPECT_EQ(jpegd::jpeg_read_scanlines(&s.cinfo, &r, 1), 1u);
    EXPECT_EQ(s.cinfo.output_components, 3);
    // Ends the decode after one of 16 rows.
    EXPECT_EQ(s.abort(), 0);
}

// A zero-byte file is refused only at read_header; a memory source with a null pointer or a zero
// length is refused at open.
TEST(JpegSoftwareEdges, EmptySourcesAreRefused) {
    const std::string path = temp_path("empty.jpg");
    write_file(path, {});
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    {
        sw_session s;
        ASSERT_EQ(s.open_file(f), 0);
        EXPECT_EQ(s.read_header(), jpegd::JERR_EMPTY_INPUT);
        EXPECT_EQ(s.last_message(), "Empty input file");
    }
    fclose(f);
    unlink(path.c_str());

    const uint8_t byte = 0xFF;
    // Two sessions, so the first refusal cannot affect the second.
    sw_session a, b;
    EXPECT_EQ(a.open_memory(nullptr, 10), jpegd::JERR_EMPTY_INPUT);
    EXPECT_EQ(b.open_memory(&byte, 0), jpegd::JERR_EMPTY_INPUT);
}

TEST(JpegSoftwareEdges, TruncatedFileEndsWithAQuietEndMarker) {
    const std::vector<uint8_t> whole = picture_of(64, 64);
    // Keeps two thirds of the stream; e.g. 3000 bytes keep 2000.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
    const std::string path = temp_path("cut.jpg");
    write_file(path, cut);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    {
        sw_session s;
        plane_store store;
        ASSERT_EQ(s.open_file(f), 0);
        ASSERT_EQ(s.read_header(), 0);
        // Decode still succeeds, all 64 rows come out, and no JWRN_JPEG_EOF warning may be
        // recorded.
        EXPECT_EQ(s.decode(store.out(15)), 0);
        EXPECT_EQ(s.cinfo.output_scanline, 64u);
        for (int code : s.warnings()) {
            EXPECT_NE(code, JWRN_JPEG_EOF);
        }
    }
    fclose(f);
    unlink(path.c_str());
}

TEST(JpegSoftwareEdges, ForeignClientDataIsRefused) {
    const std::vector<uint8_t> jpeg = picture_of(16, 16);
    sw_session s;
    ASSERT_EQ(s.open_memory(jpeg.data(), jpeg.size()), 0);
    // client_data is swapped after open_memory, so read_header sees a pointer that is not the
    // session's.
    void* ours = s.cinfo.client_data;
    int other = 0;
    s.cinfo.client_data = &other;
    EXPECT_EQ(s.read_header(), jpegd::JERR_CLIENT_DATA);
    EXPECT_EQ(s.last_message(), "the client data is different with our data");
    // Restores the session's own pointer before the session is destroyed.
    s.cinfo.client_data = ours;
}

TEST(JpegSoftwareEdges, MessagesOfTheDecoder) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {124, "JPEG_HDEC_Init failure"},
        {125, "lack of mem to alloc stream memory"},
        {126, "lack of mem to alloc yuv middle memory"},
        {127, "lack of mem to alloc output memory"},
        {128, "the client data is different with our data"},
        {129, "this picture is ycck or cmyk picture"},
        {130, "this stream back failure,no soft dec again"},
        {131, "the hard color convert failure,so the dec failure"},
        {132, "can not support crop"},
        {133, "JPGE_HENC_Init failure"},
        {134, "jpeg encode input colorspace is not support"},
    };
    jpeg_error_mgr err{};
    // Codes 124 to 134 are the decoder's add-on messages; after the loop this manager's
    // last_addon_message is 134, the top of that range.
    jpegd::jpeg_std_error(&err);
    for (const auto& c : cases) {
        EXPECT_STREQ(jpegd::message_text(&err, c.code), c.text);
    }
    EXPECT_EQ(err.last_addon_message, 134);
    // The stock codes the decoder raises keep the library's texts.
    EXPECT_STREQ(jpegd::message_text(&err, jpegd::JERR_EMPTY_INPUT), "Empty input file");
}

TEST(JpegSoftwareEdges, AbortResetsTheContextForTheNextPicture) {
    const std::vector<uint8_t> first = picture_of(32, 16);
    const std::vector<uint8_t> second = picture_of(48, 32, kind::grey);
    sw_session s;
    plane_store store;
    ASSERT_EQ(s.open_memory(first.data(), first.size()), 0);
    ASSERT_EQ(s.read_header(), 0);
    ASSERT_EQ(s.decode(store.out(15)), 0);
    // A completed decode leaves a nonzero luma sum and the 4:2:0 format.
    EXPECT_NE(s.ctx()->u64LumaSum, 0u);
    EXPECT_EQ(s.ctx()->s32Format, JPEG_FMT_YUV420);
    ASSERT_EQ(s.abort(), 0);
    // The same context pointer must survive abort and serve the next picture.
    JPEG_HDEC_CTX_S* ctx = s.ctx();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->u64LumaSum, 0u);
    EXPECT_EQ(ctx->s32Format, JPEG_FMT_UNKNOWN);
    EXPECT_EQ(ctx->bHardAllowed, VX_TRUE);
    EXPECT_EQ(ctx->bReleased, VX_TRUE);
    // abort restores start-up values: unknown format, zero luma sum, hardware allowed, released,
    // value 255, no fd and no output plane address.
    EXPECT_EQ(ctx->u32Value, 255u);
    EXPECT_EQ(ctx->s32JpegFd, -1);
    EXPECT_EQ(ctx->stOut.apu8Virt[0], nullptr);
    ASSERT_EQ(s.open_memory(second.data(), second.size()), 0);
    ASSERT_EQ(s.read_header(), 0);
    // The reused context reads the grey header, then decodes 48x32 into space 14, the grey space
    // refused for colour above.
    EXPECT_EQ(ctx->s32Format, JPEG_FMT_GRAY);
    EXPECT_EQ(s.decode(store.out(14)), 0);
    EXPECT_EQ(s.cinfo.output_scanline, 32u);
}

}  // namespace
