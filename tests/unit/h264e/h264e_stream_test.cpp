// Whole streams through the frame cycle with the engine in simple macroblock mode,
// checked by decoders: FFmpeg decodes them under -err_detect explode, and every
// decoded picture equals its expected reference (from the GOP mode tables) with
// its own stamp macroblock replaced.
#include <gtest/gtest.h>

#include <cstring>

#include "h264e_stream.h"

using namespace h264e_test;

namespace {

constexpr int W = 256, H = 128, MBW = W / 16, MBS = (W / 16) * (H / 16);
constexpr VX_U32 T_IDR = 0, T_P = 1, T_P9 = 6, T_P8 = 8;  // framework picture types

using picture_bytes = std::vector<VX_U8>;

void put_mb(picture_bytes& p, int mb, const std::vector<VX_U8>& s) {
    int mx = mb % MBW, my = mb / MBW;
    for (int y = 0; y < 16; ++y)
        std::memcpy(&p[static_cast<size_t>((16 * my + y) * W + 16 * mx)], &s[static_cast<size_t>(16 * y)], 16);
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < 8; ++y)
            std::memcpy(&p[static_cast<size_t>(W * H + c * W * H / 4 + (8 * my + y) * (W / 2) + 8 * mx)],
                        &s[static_cast<size_t>(256 + 64 * c + 8 * y)], 8);
}

class H264eStream : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }

    void open(VX_U32 gop_mode, VX_U32 sp, H264eRefParam ref) {
        chn_config cfg;
        cfg.width = W;
        cfg.height = H;
        cfg.profile = 0;
        cfg.buf_size = 262144;
        cfg.gop_mode = gop_mode;
        cfg.sp_interval = sp;
        ASSERT_EQ(create(0, cfg), 0);
        ctx(0)->stRefParam = ref;
    }
    // Encodes the picture types; returns the Annex B stream.
    std::vector<VX_U8> encode(const std::vector<VX_U32>& types, const std::vector<VX_U32>& hold = {}) {
        std::vector<VX_U8> s;
        for (size_t i = 0; i < types.size(); ++i) {
            EXPECT_EQ(simple_frame(0, types[i], static_cast<int>(i), i < hold.size() ? hold[i] : 0), 0) << i;
            drain_annexb(0, s);
        }
        return s;
    }
    // Decodes under explode; the pictures in output order.
    std::vector<picture_bytes> decode(const std::vector<VX_U8>& stream) {
        std::string in = write_temp("h264e_stream.h264", stream), out;
        std::string yuv = in + ".yuv";
        int rc = run_tool("ffmpeg -nostdin -v error -err_detect explode -f h264 -i '" + in +
                              "' -f rawvideo -y '" + yuv + "'",
                          out);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(out, "") << "the decoder reports nothing";
        std::vector<picture_bytes> pics;
        FILE* f = fopen(yuv.c_str(), "rb");
        if (!f) return pics;
        picture_bytes p(static_cast<size_t>(W * H * 3 / 2));
        while (fread(p.data(), 1, p.size(), f) == p.size()) pics.push_back(p);
        fclose(f);
        unlink(yuv.c_str());
        unlink(in.c_str());
        return pics;
    }
};

struct stream_row {
    const char* what;
    VX_U32 mode, sp;
    H264eRefParam ref;
    std::vector<VX_U32> types;
    std::vector<int> ref_of;  // the picture each P picture predicts from (-1: IDR)
    std::vector<VX_U32> hold = {};
};

TEST_F(H264eStream, DecodedPicturesAreTheirReferencesWithTheirOwnStamp) {
    const stream_row rows[] = {
        {"normal P {1,0,1}", 0, 0, {1, 0, 1}, {T_IDR, T_P, T_P, T_P, T_IDR, T_P}, {-1, 0, 1, 2, -1, 4}},
        {"normal P {2,1,1}", 0, 0, {2, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P, T_P, T_P, T_P, T_P},
         {-1, 0, 0, 2, 0, 4, 4, 6, 4}},
        {"normal P {1,1,1}", 0, 0, {1, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P}, {-1, 0, 0, 2, 2}},
        {"dual P {1,0,1} with SP interval", 1, 3, {1, 0, 1}, {T_IDR, T_P, T_P, T_P8, T_P, T_P, T_P8},
         {-1, 0, 1, 2, 2, 4, 5}},
        {"dual P {2,1,1} with SP interval", 1, 4, {2, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P, T_P}, {-1, 0, 0, 2, 0, 4}},
        {"SmartP {1,1,1} without hold", 2, 0, {1, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P9, T_P}, {-1, 0, 0, 2, 0, 4}},
        {"SmartP {1,1,1} with hold", 2, 0, {1, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P9, T_P}, {-1, 0, 0, 2, 0, 4},
         {0, 0, 1, 0, 0, 0}},
    };
    for (const stream_row& r : rows) {
        SCOPED_TRACE(r.what);
        open(r.mode, r.sp, r.ref);
        std::vector<picture_bytes> got = decode(encode(r.types, r.hold));
        ASSERT_EQ(got.size(), r.types.size());
        std::vector<picture_bytes> want;
        for (size_t i = 0; i < r.types.size(); ++i) {
            picture_bytes p(static_cast<size_t>(W * H * 3 / 2), 0);
            if (r.ref_of[i] < 0) {
                for (int m = 0; m < MBS; ++m) put_mb(p, m, stamp(-1 - m));
            } else {
                p = want[static_cast<size_t>(r.ref_of[i])];
            }
            put_mb(p, static_cast<int>(i) % MBS, stamp(static_cast<int>(i)));
            want.push_back(p);
            EXPECT_TRUE(got[i] == p) << "picture " << i;
        }
        EXPECT_EQ(vxk_panic_count(), 0);
        ASSERT_EQ(destroy(0), 0);
    }
}

}  // namespace
