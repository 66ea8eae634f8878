// One thread parses while another decodes, each on its own handles, as the
// decoder module runs them: the shared recovery points are per kind of call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "jpeg_adapter.h"
#include "jpeg_fixture.h"
#include "plane_rules.h"
#include "vboard/media.h"

using namespace jpeg_fixture;

namespace {

TEST(JpegAdapterThreads, ParseAndDecodeRunSideBySide) {
    vboard::media::reset();
    spec s;
    s.width = 64;
    s.height = 48;
    const std::vector<uint8_t> jpeg = make(s);
    const uint64_t want = luma_total(reference(jpeg, false));
    // The picture in media memory, so the engine reads it in place.
    const uint32_t phys = vboard::media::arena_alloc(jpeg.size());
    auto* data = static_cast<uint8_t*>(vboard::media::arena_ptr(phys, jpeg.size()));
    std::copy(jpeg.begin(), jpeg.end(), data);
    const uint32_t pic_phys = vboard::media::arena_alloc(64 * 48 * 3 / 2);
    auto* pic = static_cast<uint8_t*>(vboard::media::arena_ptr(pic_phys, 64 * 48 * 3 / 2));

    JPEG_HANDLE parser = nullptr, decoder = nullptr;
    ASSERT_EQ(VX_JPEG_Create(&parser), 0);
    ASSERT_EQ(VX_JPEG_Create(&decoder), 0);
    constexpr int kRounds = 40;
    std::atomic<int> parse_failures{0};
    std::thread parse_thread([&] {
        // Header after header, with a broken one now and then.
        std::vector<uint8_t> broken(jpeg.size(), 0x11);
        for (int i = 0; i < kRounds; ++i) {
            const bool bad = i % 5 == 4;
            const uint8_t* p = bad ? broken.data() : data;
            const int ret = VX_JPEG_Parse(parser, phys, static_cast<VX_U32>(jpeg.size()), phys, p, nullptr,
                                          static_cast<VX_U32>(jpeg.size()), 0);
            if ((ret == 0) == bad) {
                ++parse_failures;
            }
            VX_JPEG_ResetDec(parser);
        }
    });
    int decode_failures = 0;
    for (int i = 0; i < kRounds; ++i) {
        JPEG_DEC_OUTINFO_S out{};
        JPEG_DEC_SURFACE_S surface{pic_phys, pic, 64 * 48 * 3 / 2};
        if (VX_JPEG_Parse(decoder, phys, static_cast<VX_U32>(jpeg.size()), phys, data, nullptr,
                          static_cast<VX_U32>(jpeg.size()), 0) != 0 ||
            VX_JPEG_Decode(decoder, &surface, &out) != 0 || out.u32Width != 64) {
            ++decode_failures;
        }
        // Engine (libavcodec) and software (libjpeg) luma differ by at most one a sample.
        const uint64_t diff = out.u64LumaSum > want ? out.u64LumaSum - want : want - out.u64LumaSum;
        EXPECT_LE(diff, 64u * 48u);
    }
    parse_thread.join();
    EXPECT_EQ(parse_failures.load(), 0);
    EXPECT_EQ(decode_failures, 0);
    EXPECT_EQ(VX_JPEG_Destroy(parser), 0);
    EXPECT_EQ(VX_JPEG_Destroy(decoder), 0);
    vboard::media::arena_free(phys);
    vboard::media::arena_free(pic_phys);
}

}  // namespace
