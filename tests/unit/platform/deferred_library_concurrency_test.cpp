/*
 * Starts eight threads together behind a countdown spin, and each makes its first calls into
 * libavutil and libswscale at the same moment. Each thread writes only its own slots in the result
 * vectors. The main thread reads them after every join: a media type string that alternates by
 * thread, the NV12 descriptor name, and whether a scaler context was created.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Several threads make the first calls at once: each gets the library's own
// function, opened once.
TEST(deferred_library, first_calls_from_several_threads) {
    constexpr int kThreads = 8;
    // Each thread decrements on arrival and spins until the count reaches zero, so the first
    // library calls overlap.
    std::atomic<int> waiting{kThreads};
    std::vector<std::string> media(kThreads), pixels(kThreads);
    // Starts at -1 so a thread that never reached the scaler call shows up as a failure.
    std::vector<int> scaled(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value, so each thread writes only its own index.
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            // Odd threads ask for audio and even ones for video, so threads running the same call
            // path still expect different strings.
            media[i] = av_get_media_type_string(i % 2 ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO);
            pixels[i] = av_pix_fmt_desc_get(AV_PIX_FMT_NV12)->name;
            SwsContext* sws = sws_getContext(64, 32, AV_PIX_FMT_NV12, 32, 16, AV_PIX_FMT_YUV420P,
                                             SWS_BILINEAR, nullptr, nullptr, nullptr);
            scaled[i] = sws != nullptr;
            // sws_freeContext returns without effect when given null, so a failed creation needs
            // no separate branch.
            sws_freeContext(sws);
        });
    }
    // Joining first makes every thread's writes visible before the checks read them.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(media[i], i % 2 ? "audio" : "video") << i;
        EXPECT_EQ(pixels[i], "nv12") << i;
        EXPECT_EQ(scaled[i], 1) << i;
    }
}

}  // namespace
