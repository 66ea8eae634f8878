// The JPEG decoder module behind the video decoder calls: pictures through the
// board's stream ring, the results and reports the driver sees, refused
// pictures, and the module's channel and thread lifecycle.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>

#include "jpeg_fixture.h"
#include "jpegd.h"
#include "plane_rules.h"
#include "mpi_peers.h"
#include "mpi_vdec.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "vdec_session.h"

using namespace jpeg_fixture;
using namespace vdec_session;

namespace {

constexpr VX_S32 kChn = 3;
uint32_t code(int c) { return 0xA0058000u | static_cast<uint32_t>(c); }

class JpegdModule : public ::testing::Test {
protected:
    void SetUp() override {
        vboard::media::reset();
        // Pictures sent a byte at a time log a request each; the lookups need them all.
        vboard::set_setting("log_entries", "1000000");
        if (engine_)
            vboard::media::install();
        else
            vboard::unregister_device("/dev/jpeg");  // software path: bit-exact against the library
        ASSERT_EQ(MPI_VDEC_Init(), 0);
    }
    void TearDown() override {
        for (int c = 0; c < VDEC_MAX_CHN_NUM; ++c) {
            if (!vboard::media::vdec_channel_exists(c)) continue;
            VX_MPI_VDEC_StopRecvStream(c);
            VX_MPI_VDEC_DestroyChn(c);
        }
        MPI_VDEC_Exit();
    }
    bool engine_ = false;

    void open_channel(const VDEC_CHN_ATTR_S& a, VX_S32 chn = kChn) {
        ASSERT_EQ(VX_MPI_VDEC_CreateChn(chn, &a), 0);
        ASSERT_EQ(VX_MPI_VDEC_StartRecvStream(chn), 0);
    }
    // Takes the next frame and checks its luma against the library's decode.
    void expect_frame(const std::vector<uint8_t>& jpeg, uint64_t pts, const char* what) {
        VIDEO_FRAME_INFO_S f{};
        ASSERT_EQ(VX_MPI_VDEC_GetFrame(kChn, &f, 20000), 0) << what;
        const picture ref = reference(jpeg, false);
        EXPECT_EQ(f.stVFrame.u32Width, static_cast<uint32_t>(ref.width)) << what;
        EXPECT_EQ(f.stVFrame.u32Height, static_cast<uint32_t>(ref.height)) << what;
        EXPECT_EQ(f.stVFrame.enPixelFormat, static_cast<uint32_t>(PIXEL_FORMAT_YUV_SEMIPLANAR_420)) << what;
        EXPECT_EQ(f.stVFrame.u64PTS, pts) << what;
        const std::vector<uint8_t> luma = luma_of(f);
        size_t diff = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x)
                diff += luma[static_cast<size_t>(y) * ref.width + x] != ref.at(y, x)[0];
        EXPECT_EQ(diff, 0u) << what;
        EXPECT_EQ(VX_MPI_VDEC_ReleaseFrame(kChn, &f), 0) << what;
    }
};

TEST_F(JpegdModule, DecodesEachSamplingInOrderWithItsTimeStamp) {
    open_channel(jpeg_attr());
    const struct {
        const char* name;
        spec s;
    } cases[] = {
        {"4:2:0", picture_spec(64, 48, 2, 2)},
        {"4:2:2", picture_spec(64, 48, 2, 1)},
        {"4:4:4", picture_spec(48, 32, 1, 1)},
        {"odd size", picture_spec(33, 17, 2, 2)},
        {"progressive", [] { spec s = picture_spec(64, 48, 2, 2); s.progressive = true; return s; }()},
        {"restart intervals", [] { spec s = picture_spec(80, 64, 2, 2); s.restart_rows = 1; return s; }()},
    };
    std::vector<std::vector<uint8_t>> pics;
    uint64_t pts = 1000;
    for (const auto& c : cases) {
        pics.push_back(make(c.s));
        ASSERT_EQ(send(kChn, pics.back(), pts++), 0) << c.name;
    }
    pts = 1000;
    for (size_t i = 0; i < pics.size(); ++i) expect_frame(pics[i], pts++, cases[i].name);
    const auto results = vboard::media::vdec_results(kChn);
    ASSERT_EQ(results.size(), pics.size());
    for (const auto& r : results) EXPECT_EQ(r.s32Result, 0);
    EXPECT_TRUE(wait_none_lent(kChn));
}

// A picture the channel cannot take is reported and its packet given back, so
// the picture behind it still decodes.
TEST_F(JpegdModule, RefusedPicturesAreReportedAndTheChannelGoesOn) {
    const std::vector<uint8_t> good = make(picture_spec(64, 48, 2, 2));
    std::vector<uint8_t> garbage(300, 0x5A);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int result, width, height;
    } cases[] = {
        {"larger than allowed", make(picture_spec(1921, 1080, 2, 2)), 2, 1921, 1080},
        {"cmyk", make(picture_spec(32, 16, 1, 1, kind::cmyk)), 4, 32, 16},
        {"ycck", make(picture_spec(32, 16, 1, 1, kind::ycck)), 4, 32, 16},
        {"not a picture", garbage, 1, 1920, 1080},
    };
    open_channel(jpeg_attr(1920, 1080));
    uint64_t pts = 1;
    for (const auto& c : cases) {
        ASSERT_EQ(send(kChn, c.bytes, pts++), 0) << c.name;
        ASSERT_EQ(send(kChn, good, pts), 0) << c.name;
        expect_frame(good, pts++, c.name);
    }
    const auto results = vboard::media::vdec_results(kChn);
    ASSERT_EQ(results.size(), 2 * (sizeof cases / sizeof cases[0]));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(results[2 * i].s32Result, cases[i].result) << cases[i].name;
        EXPECT_EQ(results[2 * i].u32Width, static_cast<uint32_t>(cases[i].width)) << cases[i].name;
        EXPECT_EQ(results[2 * i].u32Height, static_cast<uint32_t>(cases[i].height)) << cases[i].name;
        EXPECT_EQ(results[2 * i + 1].s32Result, 0) << cases[i].name;
    }
    ASSERT_TRUE(wait_requests('D', 45, 2 * (sizeof cases / sizeof cases[0])));
    EXPECT_EQ(vboard::media::requests_of("/dev/vdec", 'D', 45).size(), 2 * (sizeof cases / sizeof cases[0]));
}

// Packets no longer than the driver's trailer hold no picture: the parse length
// would wrap. With no trailer, 0 and 10 bytes of a picture come back unparsed.
TEST_F(JpegdModule, PacketsShorterThanTheTrailerAreRefusedUnparsed) {
    vboard::media::vdec_set_trailer(0);
    open_channel(jpeg_attr());
    const std::vector<uint8_t> good = make(picture_spec(64, 48, 2, 2));
    ASSERT_EQ(send(kChn, std::vector<uint8_t>(good.begin(), good.begin() + 10), 1), 0);
    std::vector<uint8_t> whole = good;
    whole.insert(whole.end(), 15, 0);  // this one carries its own trailer
    ASSERT_EQ(send(kChn, whole, 2), 0);
    expect_frame(good, 2, "after a 10-byte packet");
    const auto results = vboard::media::vdec_results(kChn);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].s32Result, 1);
    EXPECT_EQ(results[0].u32Width, 1920u);
    EXPECT_EQ(results[1].s32Result, 0);
    ASSERT_TRUE(wait_requests('D', 45, 2));
    EXPECT_EQ(vboard::media::requests_of("/dev/vdec", 'D', 45).size(), 2u);
}

// Pictures that run over the ring's end arrive in two parts, down to a second
// part that holds only trailer bytes.
TEST_F(JpegdModule, PicturesWrappingTheRingDecode) {
    const std::vector<uint8_t> pic = make(picture_spec(64, 48, 2, 2));
    // Ring of one page; the offsets where pictures start are fixed by their size.
    open_channel(jpeg_attr(1920, 1080, 4096));
    const size_t step = pic.size() + 15;
    ASSERT_LT(2 * step, 4096u);
    int wrapped = 0;
    for (uint64_t i = 0; i < 12; ++i) {
        ASSERT_EQ(send(kChn, pic, i), 0);
        expect_frame(pic, i, "wrapping picture");
    }
    for (const auto& r : vboard::media::requests_of("/dev/vdec", 'D', 44)) {
        if (r.result != 0) continue;
        VDEC_JPEG_PACKET_S p{};
        memcpy(&p, r.out.data(), sizeof p);
        if (p.au32PhyAddr[1] != 0) ++wrapped;
    }
    EXPECT_GT(wrapped, 0);
}

// A picture whose second part is 10 trailer bytes: the parser gets the first
// part less 5 bytes, which is the whole picture.
TEST_F(JpegdModule, SecondPartOfOnlyTrailerBytes) {
    const std::vector<uint8_t> pic = make(picture_spec(64, 48, 2, 2));
    open_channel(jpeg_attr(1920, 1080, 4096));
    // Padding that is no picture places the next one to end 10 bytes past the ring.
    const size_t pad = 4096 + 10 - 2 * 15 - pic.size();
    ASSERT_EQ(send(kChn, std::vector<uint8_t>(pad, 0x11), 1), 0);
    ASSERT_EQ(send(kChn, pic, 2), 0);
    expect_frame(pic, 2, "second part of 10 bytes");
    const auto takes = vboard::media::requests_of("/dev/vdec", 'D', 44);
    VDEC_JPEG_PACKET_S p{};
    bool seen = false;
    for (const auto& r : takes) {
        if (r.result != 0) continue;
        memcpy(&p, r.out.data(), sizeof p);
        if (p.u64PTS == 2) {
            seen = true;
            break;
        }
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(p.au32Len[0], pic.size() + 5);
    EXPECT_EQ(p.au32Len[1], 10u);
    const auto results = vboard::media::vdec_results(kChn);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].s32Result, 1);
    EXPECT_EQ(results[1].s32Result, 0);
}

TEST_F(JpegdModule, GreyPicturesGetANeutralChromaPlane) {
    open_channel(jpeg_attr());
    const std::vector<uint8_t> grey = make(picture_spec(40, 30, 1, 1, kind::grey));
    ASSERT_EQ(send(kChn, grey, 7), 0);
    VIDEO_FRAME_INFO_S f{};
    ASSERT_EQ(VX_MPI_VDEC_GetFrame(kChn, &f, 20000), 0);
    const VIDEO_FRAME_S& v = f.stVFrame;
    EXPECT_EQ(v.u32Stride[1], v.u32Stride[0]);
    const auto* chroma = static_cast<const uint8_t*>(vboard::media::arena_ptr(v.u32PhyAddr[1], v.u32Stride[1] * 15));
    ASSERT_NE(chroma, nullptr);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(chroma[y * v.u32Stride[1] + x], 128) << y << "," << x;
    const picture ref = reference(grey, true);
    const std::vector<uint8_t> luma = luma_of(f);
    EXPECT_EQ(luma, ref.rows);
    EXPECT_EQ(VX_MPI_VDEC_ReleaseFrame(kChn, &f), 0);
}

// A buffer that holds the luma plane alone has no room for the grey chroma
// rows: the decode is refused and nothing is written past the buffer.
TEST_F(JpegdModule, GreyPictureIntoALumaOnlyBufferIsRefused) {
    vboard::media::vdec_set_luma_only(true);
    // The buffer's give-back (it clears the block) waits while we look past it.
    vboard::media::delay_next("/dev/vdec", 'D', 47, 2000);
    open_channel(jpeg_attr());
    ASSERT_EQ(send(kChn, make(picture_spec(64, 48, 1, 1, kind::grey)), 1), 0);
    ASSERT_TRUE(wait_results(kChn, 1));
    EXPECT_EQ(vboard::media::vdec_results(kChn)[0].s32Result, 1);
    const auto lends = vboard::media::requests_of("/dev/vdec", 'D', 46);
    ASSERT_EQ(lends.size(), 1u);
    VDEC_JPEG_PICBUF_S b{};
    memcpy(&b, lends[0].out.data(), sizeof b);
    ASSERT_EQ(b.u32Len, 64u * 48);
    const auto* past = static_cast<const uint8_t*>(vboard::media::arena_ptr(b.u32PhyAddr + b.u32Len, 1024));
    ASSERT_NE(past, nullptr);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(past[i], 0) << i;
    VIDEO_FRAME_INFO_S f{};
    EXPECT_NE(VX_MPI_VDEC_GetFrame(kChn, &f, 0), 0);
    EXPECT_TRUE(wait_none_lent(kChn));  // the buffer went back
}

TEST_F(JpegdModule, ChannelCallsRefuseWhatTheStateForbids) {
    VDEC_CHN_ATTR_S a = jpeg_attr();
    // No stream buffer: no channel in the module or the driver, no threads.
    vboard::media::script_next("/dev/vdec", 'D', 49, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0});
    testing::internal::CaptureStdout();
    EXPECT_EQ(static_cast<uint32_t>(VX_MPI_VDEC_CreateChn(kChn, &a)), code(12));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("jpegbuf addr: 40000000 Length:0\n"), std::string::npos);
    EXPECT_FALSE(vboard::media::vdec_channel_exists(kChn));
    EXPECT_EQ(threads_named("VX_Jpegd", 0), 0);

    EXPECT_EQ(static_cast<uint32_t>(JPEGD_CreatChn(kChn, nullptr)), code(6));
    EXPECT_EQ(static_cast<uint32_t>(JPEGD_CreatChn(64, &a)), code(2));
    EXPECT_EQ(static_cast<uint32_t>(JPEGD_DestroyChn(kChn)), code(5));
    EXPECT_EQ(static_cast<uint32_t>(JPEGD_StartRecvStrm(kChn)), code(5));
    EXPECT_EQ(static_cast<uint32_t>(JPEGD_ResetChn(kChn)), code(5));

    open_channel(a);
    EXPECT_EQ(static_cast<uint32_t>(JPEGD_CreatChn(kChn, &a)), code(4));
    EXPECT_EQ(static_cast<uint32_t>(VX_MPI_VDEC_DestroyChn(kChn)), code(9));
    EXPECT_EQ(static_cast<uint32_t>(VX_MPI_VDEC_ResetChn(kChn)), code(9));
    EXPECT_TRUE(vboard::media::vdec_channel_exists(kChn));
    ASSERT_EQ(VX_MPI_VDEC_StopRecvStream(kChn), 0);
    EXPECT_EQ(VX_MPI_VDEC_ResetChn(kChn), 0);
    ASSERT_EQ(VX_MPI_VDEC_DestroyChn(kChn), 0);

    // Resume makes even a free channel "created".
    EXPECT_EQ(JPEGD_ResumeChn(9), 0);
    EXPECT_EQ(JPEGD_StopRecvStrm(9), 0);
}

TEST_F(JpegdModule, ThreadsRunFromTheFirstChannelToTheLastDestroy) {
    EXPECT_EQ(threads_named("VX_Jpegd", 0), 0);
    VDEC_CHN_ATTR_S a = jpeg_attr();
    open_channel(a, 1);
    open_channel(a, 2);
    EXPECT_EQ(threads_named("VX_JpegdParseTh", 1), 1);
    EXPECT_EQ(threads_named("VX_JpegdDecodeT", 1), 1);
    ASSERT_EQ(VX_MPI_VDEC_StopRecvStream(1), 0);
    ASSERT_EQ(VX_MPI_VDEC_DestroyChn(1), 0);
    EXPECT_EQ(threads_named("VX_Jpegd", 2), 2);
    ASSERT_EQ(VX_MPI_VDEC_StopRecvStream(2), 0);
    ASSERT_EQ(VX_MPI_VDEC_DestroyChn(2), 0);
    EXPECT_EQ(threads_named("VX_Jpegd", 0), 0);
    // Again, with six fresh decoders.
    open_channel(a);
    EXPECT_EQ(threads_named("VX_Jpegd", 2), 2);
    const std::vector<uint8_t> pic = make(picture_spec(64, 48, 2, 2));
    ASSERT_EQ(send(kChn, pic, 5), 0);
    expect_frame(pic, 5, "after a restart");
}

// Offsets of the picture's markers (the 0xFF of each) and of the length words
// of its segments.
void marker_cuts(const std::vector<uint8_t>& jpeg, std::vector<size_t>& inside_marker, std::vector<size_t>& in_length) {
    size_t i = 0;
    while (i + 1 < jpeg.size()) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] == 0 || jpeg[i + 1] == 0xFF) {
            ++i;
            continue;
        }
        const uint8_t m = jpeg[i + 1];
        inside_marker.push_back(i + 1);
        const bool bare = m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7);
        if (!bare && i + 4 < jpeg.size()) in_length.push_back(i + 3);
        i += 2;
    }
}

// A picture in several sends, each but the last without the end-of-frame
// flag, comes out whole with the stamp of its first piece, wherever the cuts
// fall: between a marker's two bytes, inside a segment's length, in empty
// pieces, one byte at a time; across the ring's end too.
TEST_F(JpegdModule, PicturesSentInPiecesDecode) {
    spec sp = picture_spec(64, 48, 2, 2);
    sp.restart_rows = 1;
    const std::vector<uint8_t> pic = make(sp);
    std::vector<size_t> in_marker, in_length;
    marker_cuts(pic, in_marker, in_length);
    ASSERT_GE(in_marker.size(), 8u);  // SOI, DQT, SOF, DHT, SOS, restarts, EOI
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < pic.size(); ++i) every_byte.push_back(i);
    const struct {
        const char* name;
        std::vector<size_t> cuts;  // offsets where a piece ends; repeats give empty pieces
    } cases[] = {
        {"inside the start marker", {1}},
        {"inside every marker", in_marker},
        {"inside every segment length", in_length},
        {"inside the end marker", {pic.size() - 1}},
        {"empty pieces", {0, 0, 7, 7, pic.size() / 2, pic.size() / 2}},
        {"empty last piece", {pic.size()}},
        {"one byte a piece", every_byte},
    };
    // A ring of one page, so that some pictures run over its end.
    open_channel(jpeg_attr(1920, 1080, 4096));
    uint64_t pts = 100;
    for (const auto& c : cases) {
        size_t from = 0;
        const uint64_t first = pts;
        std::vector<size_t> ends = c.cuts;
        ends.push_back(pic.size());
        for (size_t k = 0; k < ends.size(); ++k) {
            VDEC_STREAM_S s{};
            s.pu8Addr = const_cast<VX_U8*>(pic.data()) + from;
            s.u32Len = static_cast<VX_U32>(ends[k] - from);
            s.u64PTS = pts++;
            s.bEndOfFrame = k + 1 == ends.size();
            ASSERT_EQ(VX_MPI_VDEC_SendStream(kChn, &s, -1), 0) << c.name << " piece " << k;
            from = ends[k];
        }
        expect_frame(pic, first, c.name);
    }
    int wrapped = 0;
    for (const auto& r : vboard::media::requests_of("/dev/vdec", 'D', 44)) {
        if (r.result != 0) continue;
        VDEC_JPEG_PACKET_S p{};
        memcpy(&p, r.out.data(), sizeof p);
        EXPECT_EQ(p.au32Len[0] + p.au32Len[1], pic.size() + 15);
        wrapped += p.au32PhyAddr[1] != 0;
    }
    EXPECT_GT(wrapped, 0);

    // A reset drops the pieces of an unfinished picture.
    VDEC_STREAM_S half{};
    half.pu8Addr = const_cast<VX_U8*>(pic.data());
    half.u32Len = static_cast<VX_U32>(pic.size() / 2);
    ASSERT_EQ(VX_MPI_VDEC_SendStream(kChn, &half, -1), 0);
    ASSERT_EQ(VX_MPI_VDEC_StopRecvStream(kChn), 0);
    ASSERT_EQ(VX_MPI_VDEC_ResetChn(kChn), 0);
    ASSERT_EQ(VX_MPI_VDEC_StartRecvStream(kChn), 0);
    ASSERT_EQ(send(kChn, pic, 9), 0);
    expect_frame(pic, 9, "after a reset");
    const auto results = vboard::media::vdec_results(kChn);
    ASSERT_EQ(results.size(), sizeof cases / sizeof cases[0] + 1);
    for (const auto& r : results) EXPECT_EQ(r.s32Result, 0);
}

class JpegdModuleEngine : public JpegdModule {
protected:
    JpegdModuleEngine() { engine_ = true; }
};

// With the engine node present, pictures it can take decode there: luma and
// native chroma as ffmpeg decodes the file, luma within 1 of the library; a
// progressive picture stays in software. The report carries the luma sum,
// the stamp and the planes.
TEST_F(JpegdModuleEngine, PicturesDecodeOnTheEngine) {
    const struct {
        const char* name;
        std::vector<uint8_t> jpeg;
        int format;
        bool engine;
    } cases[] = {
        {"420", make(picture_spec(64, 48, 2, 2)), 1, true},
        {"422 wide luma", make(picture_spec(96, 32, 2, 1)), 2, true},
        {"422 tall luma", make(picture_spec(48, 64, 1, 2)), 3, true},
        {"444", make(picture_spec(40, 24, 1, 1)), 4, true},
        {"grey", make(picture_spec(48, 40, 1, 1, kind::grey)), 0, true},
        {"restart intervals", [] { spec s = picture_spec(128, 64, 2, 2); s.restart_rows = 1; return make(s); }(), 1,
         true},
        {"optimised tables", [] { spec s = picture_spec(64, 64, 2, 1); s.optimize = true; return make(s); }(), 2, true},
        {"no DHT", without_dht(make(picture_spec(64, 32, 2, 2))), 1, true},
        {"ffmpeg", ffmpeg_mjpeg(176, 144, "yuvj420p"), 1, true},
        {"progressive", [] { spec s = picture_spec(64, 48, 2, 2); s.progressive = true; return make(s); }(), 1, false},
    };
    open_channel(jpeg_attr());
    uint64_t pts = uint64_t{1} << 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = vboard::media::jpeg_decoded();
        ASSERT_EQ(send(kChn, c.jpeg, ++pts), 0);
        VIDEO_FRAME_INFO_S f{};
        ASSERT_EQ(VX_MPI_VDEC_GetFrame(kChn, &f, 20000), 0);
        EXPECT_EQ(vboard::media::jpeg_decoded(), before + (c.engine ? 1 : 0));
        const VIDEO_FRAME_S& v = f.stVFrame;
        const int w = static_cast<int>(v.u32Width), h = static_cast<int>(v.u32Height);
        EXPECT_EQ(v.u64PTS, pts);
        const picture soft = reference(c.jpeg, c.format == 0);
        ASSERT_EQ(w, soft.width);
        ASSERT_EQ(h, soft.height);
        const std::vector<uint8_t> raw = ffmpeg_raw(c.jpeg, native_of(c.format).pix_fmt);
        ASSERT_GE(raw.size(), static_cast<size_t>(w) * h);
        const std::vector<uint8_t> luma = luma_of(f);
        uint64_t sum = 0;
        int off_ffmpeg = 0, off_soft = 0, max_soft = 0;
        for (size_t i = 0; i < luma.size(); ++i) {
            sum += luma[i];
            off_ffmpeg += luma[i] != raw[i];
            off_soft += luma[i] != soft.rows[i * soft.components];
            max_soft = std::max(max_soft, std::abs(luma[i] - soft.rows[i * soft.components]));
        }
        EXPECT_EQ(c.engine ? off_ffmpeg : off_soft, 0);
        EXPECT_LE(max_soft, 1);
        const auto* vu = static_cast<const uint8_t*>(
            vboard::media::arena_ptr(v.u32PhyAddr[1], static_cast<uint64_t>(v.u32Stride[1]) * (h / 2)));
        ASSERT_NE(vu, nullptr);
        if (c.engine && c.format != 0) {
            EXPECT_EQ(chroma_mismatches(vu, v.u32Stride[1], w, h, raw, c.format), 0);
        }

        const auto reports = vboard::media::requests_of("/dev/vdec", 'D', 47);
        ASSERT_FALSE(reports.empty());
        VDEC_JPEG_REPORT_S r{};
        memcpy(&r, reports.back().in.data(), sizeof r);
        const uint32_t* word = r.au32Word;
        EXPECT_EQ(word[0], 1u);
        EXPECT_EQ(word[1], 1u);
        EXPECT_EQ(word[2] | static_cast<uint64_t>(word[3]) << 32, sum);
        EXPECT_EQ(word[4] | static_cast<uint64_t>(word[5]) << 32, pts);
        EXPECT_EQ(word[7], 1u);
        EXPECT_EQ(word[8], v.u32Width);
        EXPECT_EQ(word[9], v.u32Height);
        EXPECT_EQ(word[10], v.u32PhyAddr[0]);
        EXPECT_EQ(word[11], v.u32Stride[0]);
        EXPECT_EQ(word[12], v.u32PhyAddr[1]);
        EXPECT_EQ(word[13], word[12] + word[14] * (v.u32Height / 2));
        EXPECT_EQ(word[14], c.format == 0 ? word[11] : v.u32Stride[1]);
        EXPECT_EQ(VX_MPI_VDEC_ReleaseFrame(kChn, &f), 0);
    }
    for (const auto& r : vboard::media::vdec_results(kChn)) EXPECT_EQ(r.s32Result, 0);
}

// A reply the module does not expect from the driver ends the process with
// the library's assertion report (on standard output, so only the exit shows).
TEST(JpegdModuleDeath, UnexpectedDriverReplyEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vboard::media::reset();
            vboard::unregister_device("/dev/jpeg");
            MPI_VDEC_Init();
            const VDEC_CHN_ATTR_S a = jpeg_attr();
            VX_MPI_VDEC_CreateChn(kChn, &a);
            VX_MPI_VDEC_StartRecvStream(kChn);
            vboard::media::fail_next("/dev/vdec", 'D', 50, 0x1234);
            send(kChn, make(picture_spec(64, 48, 2, 2)), 1);
            VIDEO_FRAME_INFO_S f{};
            VX_MPI_VDEC_GetFrame(kChn, &f, 20000);
            exit(0);
        },
        testing::ExitedWithCode(255), "");
}

}  // namespace
