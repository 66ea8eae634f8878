// The engine model's threaded mode: two channels coded from two threads, their
// runs served by the model's thread, each stream drained by its own thread.
#include <gtest/gtest.h>

#include <thread>

#include "h264e_harness.h"
#include "h264e_oracle.h"
#include "vxk_h264e_engine.h"

using namespace h264e_test;

namespace {

// Threaded mode is switched on before the channels exist, so both are created under it.
TEST(H264eEngineThreaded, TwoChannelsCodedTogetherEachDecode) {
    ASSERT_EQ(load(), 0);
    engine_threaded(true);
    chn_config cfg;
    // A GOP of 100000 keeps all twelve pictures in one GOP. Only picture 0 is asked for as type 0.
    cfg.gop = 100000;
    ASSERT_EQ(create(0, cfg), 0);
    ASSERT_EQ(create(1, cfg), 0);
    const int pictures = 12;
    std::vector<VX_U8> streams[2];
    int failures[2] = {0, 0};
    // Each thread touches only streams[chn] and failures[chn], so the two threads share no written
    // element.
    auto run = [&](int chn) {
        source src(cfg.width, cfg.height);
        for (int i = 0; i < pictures; ++i) {
            // The fill seed i * (chn + 1) differs between channels from picture 1 on. That is why
            // the two streams are expected to differ at the end.
            src.fill(static_cast<VX_U32>(i * (chn + 1)));
            int slices = 0;
            // A picture counts as failed when encode returns non-zero or reports no slice.
            if (encode(chn, src, i == 0 ? 0 : 1, static_cast<VX_U64>(i), &slices) != 0 || slices <= 0) ++failures[chn];
            std::vector<VX_U8> b = drain(chn);
            streams[chn].insert(streams[chn].end(), b.begin(), b.end());
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    for (int chn = 0; chn < 2; ++chn) {
        SCOPED_TRACE(chn);
        EXPECT_EQ(failures[chn], 0);
        EXPECT_EQ(vxk_h264e_engine_pictures(chn), pictures);
        EXPECT_EQ(vxk_h264e_engine_ref_misses(chn), 0);
        std::string f = write_stream(streams[chn], chn == 0 ? "threaded0" : "threaded1");
        int rc = 0;
        EXPECT_EQ(decode_errors(f, &rc), "");
        EXPECT_EQ(probe_stream(f).frames, pictures);
    }
    EXPECT_NE(streams[0], streams[1]);
    destroy(0);
    destroy(1);
    unload();
}

}  // namespace
