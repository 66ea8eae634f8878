// Pushes from the main thread against requests, closes and status reads on the
// event thread: the tables stay consistent and nothing reaches a closed
// connection after its close has been handled.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "web/http_stream.h"
#include "config/settings.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

TEST(WebConcurrency, PushesWhileClientsComeAndGo)
{
    {
        // The defaults are loaded under the settings lock before the streams object is built, so
        // the test runs against a known configuration.
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        config_set_defaults();
    }
    fake_service service;
    http_stream streams(&service);
    std::atomic<bool> stop{false};
    // The pusher feeds every stream kind of channel 0 without pause until stop is set, so its
    // pushes race the requests, counts and removals of the loop below.
    std::thread pusher([&] {
        const uint8_t piece[188] = {0x47};
        int64_t k = 0;
        while (!stop) {
            streams.push_ts(0, piece, sizeof piece);
            streams.push_private(0, piece, sizeof piece);
            streams.push_mjpeg(0, piece, sizeof piece);
            // k % 4 cycles the FLV piece type through the values 0 to 3.
            streams.push_flv(0, piece, sizeof piece, int32_t(k % 4));
            hls_segment s;
            s.buffer->assign(piece, sizeof piece);
            s.pts = k++;
            s.spare = 2000;
            streams.push_hls_segment(0, s);
        }
    });
    uint32_t total = 0;
    for (uint32_t round = 0; round < 300; ++round) {
        // Each round uses a fresh even connection id: round 0 uses 1000 and round 299 uses 1598.
        uint32_t conn = 1000 + 2 * round;
        streams.request_ts(0, conn);
        streams.request_private(0, conn);
        streams.request_mjpg(0, conn);
        streams.request_flv(0, conn);
        streams.request_jpg(0, conn);
        streams.request_m3u8(0, conn);
        streams.request_hls_segment("/0_" + std::to_string(round) + ".ts", conn);
        // These counts are read while the pusher runs. The sum is only required to be above zero,
        // which shows that the requests did register clients.
        total += streams.ts_client_count(0) + streams.flv_client_count(0) + streams.private_client_count(0) +
                 streams.mjpeg_client_count(0);
        // The removal has to take the connection out of every client table, or the zero sum after
        // the loop fails.
        streams.remove_connection(conn);
    }
    stop = true;
    pusher.join();
    EXPECT_GT(total, 0u);
    EXPECT_EQ(streams.ts_client_count(0) + streams.flv_client_count(0) + streams.private_client_count(0) +
                  streams.mjpeg_client_count(0),
              0u);
    // After its removal, a connection gets no more pieces.
    size_t before = service.buffers(1000);
    const uint8_t piece[4] = {1, 2, 3, 4};
    // Connection 1000 was the first one removed, so these pushes must leave its buffer count where
    // it was.
    streams.push_ts(0, piece, 4);
    streams.push_flv(0, piece, 4, flv_piece_key_video);
    EXPECT_EQ(service.buffers(1000), before);
}

} // namespace
