// The engine path on the board's "/dev/jpeg": planes against ffmpeg's own
// decode of the same file, luma against the software path, the eligibility
// rules, wrapped streams and the fall-backs to software.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "jpeg_adapter.h"
#include "jpeg_fixture.h"
#include "jpeg_hdec_api.h"
#include "mkp_jpeg.h"
#include "plane_rules.h"
#include "sw_session.h"
#include "vboard/board.h"
#include "vboard/media.h"

using namespace jpeg_fixture;
namespace media = vboard::media;

namespace {

// A block of media memory, seen through the board's own mapping.
struct arena_block {
    // The physical address and this process's view of the same block; the destructor frees it, and
    // copying is deleted so each block is freed once.
    uint32_t phys = 0;
    uint8_t* ptr = nullptr;
    explicit arena_block(size_t len) {
        phys = media::arena_alloc(len);
        ptr = static_cast<uint8_t*>(media::arena_ptr(phys, len));
    }
    ~arena_block() { media::arena_free(phys); }
    arena_block(const arena_block&) = delete;
    arena_block& operator=(const arena_block&) = delete;
};

// Engine-eligible 4:2:0 output into planes of `block` (stride 64).
output engine_output(const arena_block& block, unsigned height) {
    // The chroma plane starts 64*height bytes in, right after a stride-64 luma plane of that many
    // rows, so the block must hold 64*height*3/2 bytes.
    output out;
    out.engine = true;
    out.out420 = true;
    out.luma = block.ptr;
    out.chroma = block.ptr + 64 * height;
    out.luma_phys = block.phys;
    out.chroma_phys = block.phys + 64 * height;
    out.luma_stride = out.chroma_stride = 64;
    return out;
}

class JpegEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // Media state is reset before each test's handle is created; tests read the engine counter
        // only as a difference from a value taken just before.
        media::reset();
        ASSERT_EQ(VX_JPEG_Create(&h_), 0);
    }
    void TearDown() override { EXPECT_EQ(VX_JPEG_Destroy(h_), 0); }

    struct result {
        int ret = -1;
        JPEG_DEC_OUTINFO_S out{};
        std::vector<uint8_t> luma, chroma;  // the planes, stride apart
    };

    // Parses and decodes a picture placed in media memory (physical address
    // known), as the module does.
    result decode(const std::vector<uint8_t>& jpeg) {
        // The ring length passed to the parse is 15 bytes more than the picture, and the picture
        // starts at the ring's start; only jpeg.size() bytes are given as data.
        arena_block stream(jpeg.size() + 15);
        memcpy(stream.ptr, jpeg.data(), jpeg.size());
        result r;
        if (VX_JPEG_Parse(h_, stream.phys, static_cast<VX_U32>(jpeg.size() + 15), stream.phys, stream.ptr,
                          nullptr, static_cast<VX_U32>(jpeg.size()), 0) != 0) {
            // If the parse fails, ret stays -1 and the planes stay empty.
            return r;
        }
        return decode_parsed();
    }

    result decode_parsed() {
        result r;
        JPEG_IMAGE_INFO_S info{};
        VX_JPEG_GetImageInfo(h_, &info);
        // The surface is sized for stride-64, 16-row-padded 4:2:0 output; e.g. 176x144 gives
        // 192*144*3/2 = 41472 bytes.
        const VX_U32 stride = (info.u32Width + 63) & ~63u;
        const VX_U32 aligned = (info.u32Height + 15) & ~15u;
        const VX_U32 len = stride * aligned * 3 / 2;
        arena_block pic(len);
        // 0xA5 fill makes unwritten bytes distinguishable in the copied planes.
        memset(pic.ptr, 0xA5, len);
        JPEG_DEC_SURFACE_S surface{pic.phys, pic.ptr, len};
        r.ret = VX_JPEG_Decode(h_, &surface, &r.out);
        if (r.ret == 0) {
            // The luma size is taken from the gap between the two plane addresses the adapter
            // reports, and the chroma copy runs to the end of the surface.
            const size_t luma_size = r.out.pu8ChromaVirAddr - r.out.pu8LumaVirAddr;
            r.luma.assign(pic.ptr, pic.ptr + luma_size);
            r.chroma.assign(pic.ptr + luma_size, pic.ptr + len);
        }
        return r;
    }

    JPEG_HANDLE h_ = nullptr;
};

// Each case must go to the engine (counter up by one). Its luma must equal ffmpeg's decode
// exactly, differ from the software reference by at most one per sample, and its reported sum must
// equal the summed visible luma.
TEST_F(JpegEngine, PlanesMatchFfmpegAndLumaTheSoftwarePath) {
    const struct {
        const char* name;
        std::vector<uint8_t> (*make)();
        int format;
    } cases[] = {
        {"420", [] { return make(picture_spec(64, 48, 2, 2)); }, 1},
        {"422 wide luma", [] { return make(picture_spec(96, 32, 2, 1)); }, 2},
        {"422 tall luma", [] { return make(picture_spec(48, 64, 1, 2)); }, 3},
        {"444", [] { return make(picture_spec(40, 24, 1, 1)); }, 4},
        {"grey", [] { return make(picture_spec(48, 40, 1, 1, kind::grey)); }, 0},
        {"restart intervals",
         [] {
             spec s = picture_spec(128, 64, 2, 2);
             s.restart_rows = 1;
             return make(s);
         },
         1},
        {"optimised tables",
         [] {
             spec s = picture_spec(64, 64, 2, 1);
             s.optimize = true;
             return make(s);
         },
         2},
        {"no DHT", [] { return without_dht(make(picture_spec(64, 32, 2, 2))); }, 1},
        {"ffmpeg 420", [] { return ffmpeg_mjpeg(176, 144, "yuvj420p"); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg = c.make();
        const int before = media::jpeg_decoded();
        const result r = decode(jpeg);
        ASSERT_EQ(r.ret, 0);
        EXPECT_EQ(media::jpeg_decoded(), before + 1) << "decoded on the engine";
        EXPECT_EQ(r.out.s32Format, c.format);
        const int w = static_cast<int>(r.out.u32Width), h = static_cast<int>(r.out.u32Height);
        const size_t stride = r.out.u32LumaStride;
        const native n = native_of(c.format);
        // ffmpeg's raw output is tightly packed in the sampling's native pixel format, so its
        // chroma planes measure w>>log2w by h>>log2h.
        const std::vector<uint8_t> raw = ffmpeg_raw(jpeg, n.pix_fmt);
        const size_t cw = static_cast<size_t>(w) >> n.log2w, ch = static_cast<size_t>(h) >> n.log2h;
        ASSERT_EQ(raw.size(), static_cast<size_t>(w) * h + (c.format == 0 ? 0 : 2 * cw * ch));
        const uint8_t* y = raw.data();
        const picture soft = reference(jpeg, c.format == 0);
        uint64_t sum = 0;
        int luma_diff = 0, max_soft = 0;
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x) {
                const uint8_t got = r.luma[row * stride + x];
                sum += got;
                luma_diff += got != y[static_cast<size_t>(row) * w + x];
                max_soft = std::max(max_soft, std::abs(got - soft.at(row, x)[0]));
            }
        }
        EXPECT_EQ(luma_diff, 0);
        EXPECT_LE(max_soft, 1);
        EXPECT_EQ(r.out.u64LumaSum, sum);
        // Grey has no chroma to compare.
        if (c.format == 0) {
            continue;
        }
        EXPECT_EQ(chroma_mismatches(r.chroma.data(), stride, w, h, raw, c.format), 0);
    }
}

// The engine takes pictures up to 8096 in each dimension, baseline only; grey is eligible, while
// ffmpeg's 4:2:2 and 4:4:4 samplings are not. Either way the decode must succeed with the right
// width.
TEST_F(JpegEngine, EligibilityDecidesThePath) {
    const struct {
        const char* name;
        spec s;
        bool progressive;
        bool engine;
    } cases[] = {
        {"8096 wide", picture_spec(8096, 16, 2, 2), false, true},
        {"8097 wide", picture_spec(8097, 16, 2, 2), false, false},
        {"8096 high", picture_spec(16, 8096, 2, 2), false, true},
        {"8097 high", picture_spec(16, 8097, 2, 2), false, false},
        {"progressive", picture_spec(64, 48, 2, 2), true, false},
        {"grey", picture_spec(32, 32, 1, 1, kind::grey), false, true},
        // ffmpeg's 4:2:2 (luma 2x2 over chroma 1x2) and 4:4:4 (all 1x2): not for the engine.
        {"ffmpeg 422", picture_spec(160, 96, 0, 0), false, false},
        {"ffmpeg 444", picture_spec(64, 48, 0, 0), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spec s = c.s;
        s.progressive = c.progressive;
        s.quality = 30;
        const std::vector<uint8_t> jpeg =
            s.h0 == 0 ? ffmpeg_mjpeg(s.width, s.height, s.width == 160 ? "yuvj422p" : "yuvj444p") : make(s);
        const int before = media::jpeg_decoded();
        const result r = decode(jpeg);
        ASSERT_EQ(r.ret, 0);
        EXPECT_EQ(media::jpeg_decoded() - before, c.engine ? 1 : 0);
        EXPECT_EQ(r.out.u32Width, static_cast<VX_U32>(s.width));
    }
}

// The 32x32 picture has 1024 pixels; a minimum of 1024 keeps it in software and 1023 sends it to
// the engine, so the count must exceed the minimum.
TEST_F(JpegEngine, MinimumPixelCountKeepsSmallPicturesInSoftware) {
    const std::vector<uint8_t> jpeg = make(picture_spec(32, 32, 2, 2));
    arena_block stream(jpeg.size());
    memcpy(stream.ptr, jpeg.data(), jpeg.size());
    std::vector<uint8_t> luma(64 * 32), chroma(64 * 16);
    for (unsigned min : {1024u, 1023u}) {
        sw_session s;
        // The stream's physical address is set on the session before the memory source is opened.
        VX_JPEG_SetStreamPhyAddr(&s.cinfo, stream.phys);
        ASSERT_EQ(s.open_memory(stream.ptr, jpeg.size()), 0);
        ASSERT_EQ(s.read_header(), 0);
        VX_JPEG_SetMinHardSize(&s.cinfo, min);
        output out;
        out.engine = true;
        out.out420 = true;
        out.luma = luma.data();
        out.chroma = chroma.data();
        out.luma_stride = out.chroma_stride = 64;
        ASSERT_EQ(s.decode(out), 0);
        EXPECT_EQ(s.ctx()->bHardDecoded, min < 1024 ? VX_TRUE : VX_FALSE) << min;
    }
}

// The picture ends past the ring's end and carries on at its start: the
// engine reads the ring as its stream window.
TEST_F(JpegEngine, PictureWrappingTheRingGoesToTheEngine) {
    const std::vector<uint8_t> jpeg = make(picture_spec(64, 48, 2, 2));
    const result whole = decode(jpeg);
    ASSERT_EQ(whole.ret, 0);
    // A 64 KiB ring; the first part sits at its end (at = ring_len - first_len) and the last 10
    // bytes at its start.
    const uint32_t ring_len = 64 * 1024;
    arena_block ring(ring_len);
    const size_t first_len = jpeg.size() - 10;
    const uint32_t at = ring_len - static_cast<uint32_t>(first_len);
    memcpy(ring.ptr + at, jpeg.data(), first_len);
    memcpy(ring.ptr, jpeg.data() + first_len, 10);

    sw_session s;
    VX_JPEG_SetStreamPhyAddr(&s.cinfo, ring.phys + at);
    // Tells the decoder the ring's base, length and start pointer, and that 10 bytes wrap round to
    // the start.
    VX_JPEG_SetBufInfo(&s.cinfo, ring.phys, ring_len, ring.ptr, 10, VX_TRUE);
    ASSERT_EQ(s.open_memory(ring.ptr + at, first_len), 0);
    ASSERT_EQ(s.read_header(), 0);
    std::vector<uint8_t> luma(64 * 48, 0), chroma(64 * 24, 0);
    arena_block planes(64 * 48 * 3 / 2);
    const output out = engine_output(planes, 48);
    const int before = media::jpeg_decoded();
    ASSERT_EQ(s.decode(out), 0);
    EXPECT_EQ(media::jpeg_decoded(), before + 1);
    ASSERT_NE(s.ctx()->pu32Regs, nullptr);
    // The engine's stream window must cover the whole ring, from its start to ring.phys +
    // ring_len.
    EXPECT_EQ(s.ctx()->pu32Regs[JPEG_REG_WIN_START / 4], ring.phys);
    EXPECT_EQ(s.ctx()->pu32Regs[JPEG_REG_WIN_END / 4], ring.phys + ring_len);
    EXPECT_TRUE(std::equal(planes.ptr, planes.ptr + 64 * 48, whole.luma.begin()));
    // Chroma is the 64x24 bytes after the 64x48 luma, and must equal the unwrapped decode's.
    EXPECT_TRUE(std::equal(planes.ptr + 64 * 48, planes.ptr + 64 * 72, whole.chroma.begin()));
}

// Without a physical address the data goes through the stream buffer, whose
// 19-character name must not run into the zone name.
TEST_F(JpegEngine, StreamBufferCarriesDataWithoutAPhysicalAddress) {
    const std::vector<uint8_t> jpeg = make(picture_spec(64, 48, 2, 2));
    const result whole = decode(jpeg);
    ASSERT_EQ(whole.ret, 0);
    // Earlier requests, including those of the reference decode above, are cleared so only this
    // session's allocations are seen.
    media::clear_requests();
    sw_session s;
    ASSERT_EQ(s.open_memory(jpeg.data(), jpeg.size()), 0);
    ASSERT_EQ(s.read_header(), 0);
    // A plain memory source has no physical address, yet the engine still decodes through the
    // stream buffer.
    EXPECT_EQ(s.ctx()->stStream.bPhyKnown, VX_FALSE);
    arena_block planes(64 * 48 * 3 / 2);
    const output out = engine_output(planes, 48);
    ASSERT_EQ(s.decode(out), 0);
    EXPECT_EQ(s.ctx()->bHardDecoded, VX_TRUE);
    EXPECT_TRUE(std::equal(planes.ptr, planes.ptr + 64 * 48, whole.luma.begin()));

    const auto allocs = media::requests_of("/dev/mmz_userdev", 'm', 10);
    ASSERT_FALSE(allocs.empty());
    const auto& rec = allocs.front().in;
    ASSERT_EQ(rec.size(), sizeof(MMZ_JPEG_BUF_S));
    const auto* buf = reinterpret_cast<const MMZ_JPEG_BUF_S*>(rec.data());
    // The name, read no further than its array, must be exactly "JPEG_STREAM_OUT", with a
    // terminator at byte 15.
    EXPECT_EQ(std::string(buf->acBufName, strnlen(buf->acBufName, sizeof buf->acBufName)), "JPEG_STREAM_OUT");
    EXPECT_EQ(buf->acBufName[15], '\0');
    EXPECT_STREQ(buf->acZoneName, "jpeg");
    EXPECT_EQ(buf->u32Size, JPEG_HDEC_STREAM_BUF_LEN);
}

// With the board's JPEG zone moved to "graphics", the first allocation, in zone "jpeg", fails with
// a non-zero result and the second, in "graphics", succeeds; there must be exactly these two
// requests.
TEST_F(JpegEngine, ZonesAreTriedInTurn) {
    const std::vector<uint8_t> jpeg = make(picture_spec(32, 32, 2, 2));
    media::mmz_set_jpeg_zone("graphics");
    media::clear_requests();
    sw_session s;
    ASSERT_EQ(s.open_memory(jpeg.data(), jpeg.size()), 0);
    ASSERT_EQ(s.read_header(), 0);
    arena_block planes(64 * 32 * 3 / 2);
    const output out = engine_output(planes, 32);
    ASSERT_EQ(s.decode(out), 0);
    EXPECT_EQ(s.ctx()->bHardDecoded, VX_TRUE);
    const auto allocs = media::requests_of("/dev/mmz_userdev", 'm', 10);
    ASSERT_EQ(allocs.size(), 2u);
    EXPECT_NE(allocs[0].result, 0);
    EXPECT_STREQ(reinterpret_cast<const MMZ_JPEG_BUF_S*>(allocs[0].in.data())->acZoneName, "jpeg");
    EXPECT_EQ(allocs[1].result, 0);
    EXPECT_STREQ(reinterpret_cast<const MMZ_JPEG_BUF_S*>(allocs[1].in.data())->acZoneName, "graphics");
    // The abort gives every buffer back.
    ASSERT_EQ(s.abort(), 0);
    // After abort no media-memory block remains allocated.
    EXPECT_EQ(media::mmz_live(), 0u);
}

// An engine that fails after taking the stream: the software path finishes
// the picture from where the header reader stopped.
TEST_F(JpegEngine, FailedEngineFallsBackToSoftware) {
    const std::vector<uint8_t> jpeg = make(picture_spec(64, 48, 2, 2));
    const picture ref = reference(jpeg, false);
    // Makes the next engine request fail with -1; the decode must still succeed, with the counter
    // unchanged and the luma matching the software expectation.
    media::fail_next("/dev/jpeg", 'j', 2, -1);
    const int before = media::jpeg_decoded();
    const result r = decode(jpeg);
    ASSERT_EQ(r.ret, 0);
    EXPECT_EQ(media::jpeg_decoded(), before);
    EXPECT_EQ(r.out.u64LumaSum, luma_total(ref));
    planes layout;
    layout.luma_stride = layout.chroma_stride = 64;
    layout.luma = r.luma;
    layout.chroma = r.chroma;
    const planes e = expected(ref, rule::alt_half, layout);
    EXPECT_TRUE(layout.luma == e.luma);
}

// A source manager of the caller's own cannot feed the engine: the picture
// stays in software, nothing of its stream taken.
TEST_F(JpegEngine, ForeignSourceStaysInSoftware) {
    const std::vector<uint8_t> jpeg = make(picture_spec(64, 48, 2, 2));
    std::vector<uint8_t> luma(64 * 48), chroma(64 * 24);
    sw_session s;
    ::jpeg_mem_src(&s.cinfo, jpeg.data(), jpeg.size());
    ASSERT_EQ(s.read_header(), 0);
    output out;
    out.engine = true;
    out.out420 = true;
    out.luma = luma.data();
    out.chroma = chroma.data();
    out.luma_stride = out.chroma_stride = 64;
    const int before = media::jpeg_decoded();
    ASSERT_EQ(s.decode(out), 0);
    // All 48 rows come from software, the stream stays untouched, and the luma sum is still
    // recorded.
    EXPECT_EQ(s.cinfo.output_scanline, 48u);
    EXPECT_EQ(media::jpeg_decoded(), before);
    EXPECT_EQ(s.ctx()->bStreamConsumed, VX_FALSE);
    EXPECT_EQ(s.ctx()->u64LumaSum, luma_total(reference(jpeg, false)));
}

TEST_F(JpegEngine, RefusalsOfTheEnginePath) {
    const std::vector<uint8_t> jpeg = make(picture_spec(64, 48, 2, 2));
    arena_block planes(64 * 48 * 3 / 2);
    const output out = engine_output(planes, 48);

    // A crop outside the picture.
    {
        sw_session s;
        ASSERT_EQ(s.open_memory(jpeg.data(), jpeg.size()), 0);
        ASSERT_EQ(s.read_header(), 0);
        // A crop at x 60 and 8 wide runs past the 64-pixel width, so the decode returns JERR_CROP
        // with that message.
        s.ctx()->stOut.s32CropFlag = 1;
        s.ctx()->stOut.s32CropX = 60;
        s.ctx()->stOut.s32CropWidth = 8;
        s.ctx()->stOut.s32CropHeight = 8;
        EXPECT_EQ(s.decode(out), jpegd::JERR_CROP);
        EXPECT_EQ(s.last_message(), "can not support crop");
    }
    // A stdio source that cannot seek back after the engine failed on it.
    const std::string path = temp_path("pipe.jpg");
    write_file(path, jpeg);
    // A pipe cannot seek, so after a failed engine run the software path cannot go back, and the
    // decode returns JERR_STREAM_BACK.
    FILE* pipe = popen(("cat " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    {
        sw_session s;
        ASSERT_EQ(s.open_file(pipe), 0);
        ASSERT_EQ(s.read_header(), 0);
        media::fail_next("/dev/jpeg", 'j', 2, -1);
        EXPECT_EQ(s.decode(out), jpegd::JERR_STREAM_BACK);
        EXPECT_EQ(s.last_message(), "this stream back failure,no soft dec again");
    }
    pclose(pipe);
    unlink(path.c_str());
}

TEST_F(JpegEngine, StdioSourceFeedsTheEngine) {
    const std::vector<uint8_t> jpeg = make(picture_spec(64, 48, 2, 2));
    const result whole = decode(jpeg);
    ASSERT_EQ(whole.ret, 0);
    const std::string path = temp_path("engine.jpg");
    write_file(path, jpeg);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    arena_block planes(64 * 48 * 3 / 2);
    {
        sw_session s;
        ASSERT_EQ(s.open_file(f), 0);
        ASSERT_EQ(s.read_header(), 0);
        const output out = engine_output(planes, 48);
        ASSERT_EQ(s.decode(out), 0);
        EXPECT_EQ(s.ctx()->bHardDecoded, VX_TRUE);
    }
    EXPECT_TRUE(std::equal(planes.ptr, planes.ptr + 64 * 48, whole.luma.begin()));
    EXPECT_TRUE(std::equal(planes.ptr + 64 * 48, planes.ptr + 64 * 72, whole.chroma.begin()));

    // The engine fails after reading the file: it seeks back to where the
    // header ended and the software path decodes the rest.
    rewind(f);
    {
        sw_session s;
        ASSERT_EQ(s.open_file(f), 0);
        ASSERT_EQ(s.read_header(), 0);
        const output out = engine_output(planes, 48);
        media::fail_next("/dev/jpeg", 'j', 2, -1);
        ASSERT_EQ(s.decode(out), 0);
        EXPECT_EQ(s.ctx()->bHardDecoded, VX_FALSE);
    }
    fclose(f);
    unlink(path.c_str());
    const picture ref = reference(jpeg, false);
    bool same = true;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            same = same && planes.ptr[y * 64 + x] == ref.at(y, x)[0];
        }
    }
    EXPECT_TRUE(same);
}

}  // namespace
