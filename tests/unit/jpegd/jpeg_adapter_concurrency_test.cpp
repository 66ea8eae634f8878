// One thread parses while another decodes, each on its own handles, as the
// decoder module runs them: the shared recovery points are per kind of call.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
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

    // Handles go round: the parse thread parses a free one and queues it, the
    // decode thread decodes it and frees it again, as the module's threads do.
    constexpr int kHandles = 3;
    constexpr int kRounds = 40;
    std::vector<JPEG_HANDLE> handles(kHandles);
    for (auto& h : handles) {
        ASSERT_EQ(VX_JPEG_Create(&h), 0);
    }
    std::mutex lock;
    std::condition_variable changed;
    std::deque<JPEG_HANDLE> free_list(handles.begin(), handles.end());
    std::deque<std::pair<JPEG_HANDLE, bool>> parsed;  // handle, parse succeeded
    int parse_failures = 0;
    std::thread parse_thread([&] {
        // A broken picture now and then: its error returns through the parse
        // recovery point while the decode thread works.
        std::vector<uint8_t> broken(jpeg.size(), 0x11);
        for (int i = 0; i < kRounds; ++i) {
            JPEG_HANDLE h;
            {
                std::unique_lock<std::mutex> lk(lock);
                changed.wait(lk, [&] { return !free_list.empty(); });
                h = free_list.front();
                free_list.pop_front();
            }
            const bool bad = i % 5 == 4;
            const int ret =
                VX_JPEG_Parse(h, phys, static_cast<VX_U32>(jpeg.size()), phys, bad ? broken.data() : data,
                              nullptr, static_cast<VX_U32>(jpeg.size()), 0);
            std::lock_guard<std::mutex> lk(lock);
            if ((ret == 0) == bad) {
                ++parse_failures;
            }
            parsed.emplace_back(h, ret == 0);
            changed.notify_all();
        }
    });
    int decoded = 0, decode_failures = 0;
    for (int i = 0; i < kRounds; ++i) {
        std::pair<JPEG_HANDLE, bool> job;
        {
            std::unique_lock<std::mutex> lk(lock);
            changed.wait(lk, [&] { return !parsed.empty(); });
            job = parsed.front();
            parsed.pop_front();
        }
        if (job.second) {
            JPEG_DEC_OUTINFO_S out{};
            JPEG_DEC_SURFACE_S surface{pic_phys, pic, 64 * 48 * 3 / 2};
            if (VX_JPEG_Decode(job.first, &surface, &out) != 0 || out.u32Width != 64) {
                ++decode_failures;
            }
            // Engine (libavcodec) and software (libjpeg) luma differ by at most one a sample.
            const uint64_t diff = out.u64LumaSum > want ? out.u64LumaSum - want : want - out.u64LumaSum;
            EXPECT_LE(diff, 64u * 48u);
            ++decoded;
        } else {
            VX_JPEG_ResetDec(job.first);
        }
        std::lock_guard<std::mutex> lk(lock);
        free_list.push_back(job.first);
        changed.notify_all();
    }
    parse_thread.join();
    EXPECT_EQ(parse_failures, 0);
    EXPECT_EQ(decode_failures, 0);
    EXPECT_EQ(decoded, kRounds - kRounds / 5);
    for (auto h : handles) {
        EXPECT_EQ(VX_JPEG_Destroy(h), 0);
    }
    vboard::media::arena_free(phys);
    vboard::media::arena_free(pic_phys);
}

}  // namespace
