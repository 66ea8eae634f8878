// The driver's streams as the engine model codes them: decoded by ffmpeg under
// -err_detect explode and probed by ffprobe.
#include <gtest/gtest.h>

#include "h264e_harness.h"
#include "h264e_oracle.h"
#include "vxk_h264e_engine.h"

using namespace h264e_test;

namespace {

std::vector<VX_U8> run_pictures(const chn_config& cfg, int pictures) {
    std::vector<VX_U8> stream;
    source src(cfg.width, cfg.height);
    for (int i = 0; i < pictures; ++i) {
        src.fill(static_cast<VX_U32>(i));
        int slices = -2;
        EXPECT_EQ(encode(0, src, i == 0 ? 0 : 1, static_cast<VX_U64>(i) * 40000, &slices), 0) << "picture " << i;
        EXPECT_GT(slices, 0) << "picture " << i;
        std::vector<VX_U8> b = drain(0);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    return stream;
}

TEST(H264eEngine, NormalPDecodesSilently) {
    ASSERT_EQ(load(), 0);
    chn_config cfg;
    ASSERT_EQ(create(0, cfg), 0);
    std::vector<VX_U8> s = run_pictures(cfg, 10);
    EXPECT_EQ(vxk_h264e_engine_mismatches(0), 0);
    EXPECT_EQ(vxk_h264e_engine_ref_misses(0), 0);
    std::string f = write_stream(s, "normalp");
    int code = 0;
    EXPECT_EQ(decode_errors(f, &code), "");
    EXPECT_EQ(code, 0);
    probe p = probe_stream(f);
    EXPECT_EQ(p.profile, "Main");
    EXPECT_EQ(p.width, 256);
    EXPECT_EQ(p.height, 128);
    EXPECT_EQ(p.frames, 10);
    EXPECT_EQ(p.key_frames, 1);
    destroy(0);
    unload();
}

}  // namespace
