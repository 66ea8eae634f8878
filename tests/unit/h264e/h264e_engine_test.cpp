// The driver's streams as the engine model codes them: decoded by ffmpeg under
// -err_detect explode and probed by ffprobe, per coding configuration.
#include <gtest/gtest.h>

#include <functional>

#include "h264e_harness.h"
#include "h264e_oracle.h"
#include "vxk_h264e_engine.h"

using namespace h264e_test;

namespace {

std::vector<VX_U8> run_pictures(const chn_config& cfg, int pictures, VX_U32 hold = 0,
                                const std::vector<VX_U32>& types = {}) {
    int failures = 0;
    std::vector<VX_U8> s = code_pictures(0, cfg, pictures, &failures, types, hold);
    EXPECT_EQ(failures, 0);
    return s;
}

struct config_case {
    const char* name;
    chn_config cfg;
    std::function<void()> sets;  // Sets after creation, before the first picture
    int pictures;
    const char* profile;
    int key_frames;
    VX_U32 hold;
    std::vector<VX_U32> types = {};  // frame types asked for (empty: an IDR, then P)
};

VX_S32 set_ref(VX_U32 base, VX_U32 enhance, VX_U32 pred, VX_U32 gop_mode = 0) {
    return set_ref_param(0, base, enhance, pred, gop_mode);
}

const std::vector<VX_U32> kRefreshTypes = {0, 1, 1, 0, 1, 1, 1, 1, 1, 1};

chn_config make(VX_U32 profile, VX_U32 gop_mode = 0, VX_U32 w = 256, VX_U32 h = 128, VX_U32 gop = 1000) {
    chn_config c;
    c.profile = profile;
    c.gop_mode = gop_mode;
    c.width = w;
    c.height = h;
    c.gop = gop;
    return c;
}

class H264eEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }
};

TEST_F(H264eEngine, ConfigurationsDecodeSilentlyWithTheirProfileSizeAndFrames) {
    const config_case cases[] = {
        {"baseline CAVLC", make(0), [] {}, 12, "Baseline", 1, 0},
        {"main CABAC", make(1), [] {}, 12, "Main", 1, 0},
        {"high 8x8", make(2), [] {}, 12, "High", 1, 0},
        {"slices of two macroblock lines", make(1, 0, 256, 128), [] { ASSERT_EQ(set_param(19, 0, H264eSliceSplitCfg{1, 1, 2}), 0); },
         6, "Main", 1, 0},
        {"deblocking off", make(0), [] { ASSERT_EQ(set_param(34, 0, H264eDblkCfg{1, 0, 0}), 0); }, 6,
         "Baseline", 1, 0},
        {"deblocking offsets", make(1), [] { ASSERT_EQ(set_param(34, 0, H264eDblkCfg{0, 3, -2}), 0); }, 6, "Main", 1, 0},
        {"POC type 1", make(1), [] { ASSERT_EQ(set_param(29, 0, H264ePocCfg{1}), 0); }, 6, "Main", 1, 0},
        {"POC type 2", make(1), [] { ASSERT_EQ(set_param(29, 0, H264ePocCfg{2}), 0); }, 6, "Main", 1, 0},
        {"NormalP {2,1,1}", make(1), [] { ASSERT_EQ(set_ref(2, 1, 1), 0); }, 12, "Main", 1, 0},
        {"SmartP", make(1, 2, 256, 128, 10), [] {}, 25, "Main", 1, 0},
        {"SmartP holding", make(1, 2, 256, 128, 10), [] {}, 25, "Main", 1, 1},
        {"intra refresh, two lines a step", make(1),
         [] { ASSERT_EQ(set_param(54, 0, H264eIntraRefreshCfg{1, 0, 2, 30}), 0); }, 12, "Main", 1, 0},
        {"main CABAC, cabac_init_idc 2", make(1),
         [] { ASSERT_EQ(set_param(27, 0, H264eEntropyCfg{1, 1, 0, 0, 2}), 0); }, 12, "Main", 1, 0},
        {"SmartP with intra refresh", make(1, 2, 256, 128, 10),
         [] { ASSERT_EQ(set_param(54, 0, H264eIntraRefreshCfg{1, 0, 2, 30}), 0); }, 25, "Main", 1, 0},
        {"user idr_pic_id", make(1), [] { ASSERT_EQ(set_param(45, 0, H264eIdrPicIdCfg{1, 77}), 0); }, 4, "Main", 1, 0},
        // A later IDR request starts a refresh cycle: its first two macroblock rows are an I slice.
        {"intra refresh with I slices, CABAC", make(1),
         [] { ASSERT_EQ(set_param(54, 0, H264eIntraRefreshCfg{1, 1, 2, 30}), 0); }, 10, "Main", 1, 0, kRefreshTypes},
        {"intra refresh with I slices, CAVLC", make(0),
         [] { ASSERT_EQ(set_param(54, 0, H264eIntraRefreshCfg{1, 1, 2, 30}), 0); }, 10, "Baseline", 1, 0,
         kRefreshTypes},
        {"intra refresh with I slices, slices of two lines", make(2),
         [] {
             ASSERT_EQ(set_param(19, 0, H264eSliceSplitCfg{1, 1, 2}), 0);
             ASSERT_EQ(set_param(54, 0, H264eIntraRefreshCfg{1, 1, 2, 30}), 0);
         },
         10, "High", 1, 0, kRefreshTypes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(create(0, c.cfg), 0);
        c.sets();
        std::vector<VX_U8> s = run_pictures(c.cfg, c.pictures, c.hold, c.types);
        EXPECT_EQ(vxk_h264e_engine_mismatches(0), 0);
        std::string f = write_stream(s, "cfg");
        int code = 0;
        EXPECT_EQ(decode_errors(f, &code), "");
        EXPECT_EQ(code, 0);
        probe p = probe_stream(f);
        EXPECT_EQ(p.profile, c.profile);
        EXPECT_EQ(p.width, static_cast<int>(c.cfg.width));
        EXPECT_EQ(p.height, static_cast<int>(c.cfg.height));
        EXPECT_EQ(p.frames, c.pictures);
        EXPECT_EQ(p.key_frames, c.key_frames);
        EXPECT_EQ(destroy(0), 0);
        vxk_h264e_engine_reset();
    }
}

}  // namespace

namespace {

TEST_F(H264eEngine, NormalPDecodesToTheBytesOfLibx264sOwnStream) {
    chn_config cfg = make(1);
    ASSERT_EQ(create(0, cfg), 0);
    ASSERT_EQ(set_ref(1, 0, 1), 0);
    std::vector<VX_U8> ours = run_pictures(cfg, 15);
    std::vector<VX_U8> theirs(vxk_h264e_engine_x264_stream(0, nullptr, 0));
    vxk_h264e_engine_x264_stream(0, theirs.data(), theirs.size());
    ASSERT_FALSE(theirs.empty());
    EXPECT_NE(ours, theirs) << "the slice headers are the driver's";
    std::vector<uint8_t> a = decode_yuv(write_stream(ours, "ours")), b = decode_yuv(write_stream(theirs, "theirs"));
    EXPECT_EQ(a.size(), 15u * 256 * 128 * 3 / 2);
    EXPECT_TRUE(a == b) << "decoded pictures differ";
    EXPECT_EQ(vxk_h264e_engine_ref_misses(0), 0);
    for (int n = 0; n < 15; ++n) {
        VX_U32 r0 = 99, r1 = 99;
        ASSERT_EQ(vxk_h264e_engine_refs(0, n, &r0, &r1), 0);
        EXPECT_EQ(r0, static_cast<VX_U32>(n)) << "picture " << n << " predicts from the one before";
        EXPECT_EQ(r1, 0u);
    }
    EXPECT_EQ(destroy(0), 0);
}

// References of pictures 2.. as the GOP rules give them (picture numbers from 1,
// the IDR first). NormalP {2,1,1}: enhance pictures predict from the newest
// short-term picture (the long-term one when none is left), base pictures from
// long-term 0, which every second base picture replaces (dropping the short-term
// one). SmartP {1,0,1}: every P picture predicts from the IDR, the background.
// DualP {1,0,1} with an SP interval: the IDR is long-term 0; the first P picture
// has no short-term picture and one reference, the others two: the previous
// picture, then long-term 0. libx264 predicts from its previous picture only, so
// the mismatch counter counts every picture with two references.
TEST_F(H264eEngine, ReferenceTagsFollowTheGopRules) {
    struct ref_case {
        const char* name;
        chn_config cfg;
        VX_U32 base, enhance;
        std::vector<VX_U32> ref0, ref1;
        bool x264_same;  // libx264 predicts from the same pictures
    } cases[] = {
        {"NormalP {1,0,1}", make(1), 1, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"NormalP {2,1,1}", make(1), 2, 1, {1, 1, 3, 1, 5, 5, 7, 5, 9, 9, 11, 9}, std::vector<VX_U32>(12, 0), false},
        {"SmartP {1,0,1}", make(1, 2), 1, 0, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"DualP {1,0,1}, SP interval 3", make(1, 1), 1, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 1, 1, 1, 1, 1, 1},
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cfg.gop_mode == 1) c.cfg.sp_interval = 3;
        ASSERT_EQ(create(0, c.cfg), 0);
        ASSERT_EQ(set_ref(c.base, c.enhance, 1, c.cfg.gop_mode), 0);
        run_pictures(c.cfg, static_cast<int>(c.ref0.size()) + 1);
        std::vector<VX_U32> got0, got1;
        for (size_t n = 1; n <= c.ref0.size(); ++n) {
            VX_U32 r0 = 0, r1 = 0;
            ASSERT_EQ(vxk_h264e_engine_refs(0, static_cast<int>(n), &r0, &r1), 0);
            got0.push_back(r0);
            got1.push_back(r1);
        }
        EXPECT_EQ(got0, c.ref0);
        EXPECT_EQ(got1, c.ref1);
        // The model flags every P picture whose reference is not libx264's previous
        // picture, and counts every slice libx264 coded with another number of references.
        int differ = 0, two = 0;
        for (size_t n = 0; n < c.ref0.size(); ++n) {
            differ += c.ref0[n] != n + 1;
            two += c.ref1[n] != 0;
        }
        EXPECT_EQ(vxk_h264e_engine_ref_misses(0), differ);
        EXPECT_EQ(vxk_h264e_engine_mismatches(0), two);
        EXPECT_EQ(differ == 0 && two == 0, c.x264_same);
        EXPECT_EQ(destroy(0), 0);
        vxk_h264e_engine_reset();
    }
}

}  // namespace

namespace {

// Simple macroblock mode: each decoded P picture is its reference with its own
// stamp macroblock replaced, non-reference pictures included.
TEST_F(H264eEngine, SimpleMacroblockPicturesAreTheirReferenceWithTheirStamp) {
    struct mode_case {
        const char* name;
        VX_U32 gop_mode, sp_interval, base, enhance;
        bool refresh;  // a refresh start with I slices at picture 4: its first two rows are the source's
    } cases[] = {
        {"NormalP {1,0,1}", 0, 0, 1, 0, false},
        {"NormalP {2,1,1}", 0, 0, 2, 1, false},
        {"SmartP {1,0,1}", 2, 0, 1, 0, false},
        {"DualP {1,0,1}, SP interval 3", 1, 3, 1, 0, false},
        {"NormalP {1,0,1}, refresh with I slices", 0, 0, 1, 0, true},
    };
    const VX_U32 w = 256, h = 128, mbw = w / 16, total = mbw * (h / 16), size = w * h * 3 / 2;
    const int pictures = 14;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chn_config cfg = make(0, c.gop_mode, w, h);
        cfg.sp_interval = c.sp_interval;
        cfg.buf_size = 4 * size;  // an IDR of I_PCM macroblocks is bigger than the picture
        ASSERT_EQ(create(0, cfg), 0);
        ASSERT_EQ(set_ref(c.base, c.enhance, 1, c.gop_mode), 0);
        ASSERT_EQ(set_param(34, 0, H264eDblkCfg{1, 0, 0}), 0);
        vxk_h264e_engine_knob(0, "simple_mb", 1);
        std::vector<VX_U32> types(pictures, 1);
        types[0] = 0;
        if (c.refresh) {
            ASSERT_EQ(set_param(54, 0, H264eIntraRefreshCfg{1, 1, 2, 30}), 0);
            types[3] = 0;
        }
        std::string f = write_stream(run_pictures(cfg, pictures, 0, types), "simple");
        int code = 0;
        EXPECT_EQ(decode_errors(f, &code), "");
        std::vector<uint8_t> yuv = decode_yuv(f);
        ASSERT_EQ(yuv.size(), static_cast<size_t>(pictures) * size);
        int two_refs = 0;
        for (int n = 1; n < pictures; ++n) {
            VX_U32 r0 = 0, r1 = 0, number = static_cast<VX_U32>(n + 1);
            ASSERT_EQ(vxk_h264e_engine_refs(0, n, &r0, &r1), 0);
            ASSERT_GE(r0, 1u);
            ASSERT_LT(r0, number);
            two_refs += r1 != 0;
            std::vector<uint8_t> want(yuv.begin() + (r0 - 1) * size, yuv.begin() + r0 * size);
            if (types[static_cast<size_t>(n)] == 0) {
                // The step's two rows are I_PCM from the source (V,U pairs in the source).
                source src(w, h);
                src.fill(static_cast<VX_U32>(n));
                const VX_U8* y = src.luma();
                const VX_U8* vu = y + w * h;
                std::copy(y, y + 32 * w, want.begin());
                for (VX_U32 row = 0; row < 16; ++row)
                    for (VX_U32 x = 0; x < w / 2; ++x) {
                        want[w * h + row * (w / 2) + x] = vu[row * w + 2 * x + 1];
                        want[w * h + w * h / 4 + row * (w / 2) + x] = vu[row * w + 2 * x];
                    }
            }
            VX_U32 mb = number % total, x0 = mb % mbw * 16, y0 = mb / mbw * 16;
            VX_U8 stamp = static_cast<VX_U8>(VXK_H264E_STAMP(number));
            for (VX_U32 y = 0; y < 16; ++y)
                for (VX_U32 x = 0; x < 16; ++x) want[(y0 + y) * w + x0 + x] = stamp;
            for (VX_U32 p = 0; p < 2; ++p)
                for (VX_U32 y = 0; y < 8; ++y)
                    for (VX_U32 x = 0; x < 8; ++x)
                        want[w * h + p * w * h / 4 + (y0 / 2 + y) * (w / 2) + x0 / 2 + x] = static_cast<VX_U8>(255 - stamp);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), yuv.begin() + n * size)) << "picture " << number;
        }
        EXPECT_EQ(two_refs > 0, c.gop_mode == 1) << "only DualP uses a second reference here";
        EXPECT_EQ(destroy(0), 0);
        vxk_h264e_engine_reset();
    }
}

}  // namespace

namespace {

TEST_F(H264eEngine, MismatchCounterCountsSlicesCodedAtAnotherQp) {
    chn_config cfg = make(1);
    ASSERT_EQ(create(0, cfg), 0);
    source src(cfg.width, cfg.height);
    std::vector<VX_U8> stream;
    for (int i = 0; i < 6; ++i) {
        if (i == 3) vxk_rc_set_slice_qp(0, 36);  // libx264 stays at the QP it was opened with
        src.fill(static_cast<VX_U32>(i));
        ASSERT_EQ(encode(0, src, i == 0 ? 0 : 1, static_cast<VX_U64>(i)), 0);
        EXPECT_EQ(vxk_h264e_engine_mismatches(0), i < 3 ? 0 : i - 2) << "picture " << i;
        std::vector<VX_U8> b = drain(0);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    auto s = traced_slices(write_stream(stream, "qp"));
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[2].get("slice_qp_delta"), 30 - 26);
    EXPECT_EQ(s[3].get("slice_qp_delta"), 36 - 26) << "the header carries the image's QP";
}

// Pictures coded while nobody drains: once the ring is short the model writes
// nothing and no end of frame; the driver drops that picture, the ring stays
// consistent, and after a drain the stream goes on and decodes.
TEST_F(H264eEngine, ShortRingGetsNothingAndTheStreamGoesOn) {
    chn_config cfg = make(1);
    ASSERT_EQ(create(0, cfg), 0);
    source src(cfg.width, cfg.height);
    std::vector<VX_U8> stream;
    int i = 0, slices = 1;
    for (; i < 200 && slices > 0; ++i) {
        src.fill(static_cast<VX_U32>(i));
        encode(0, src, i == 0 ? 0 : 1, static_cast<VX_U64>(i), &slices);
        ASSERT_TRUE(H264eRingConsistent(cb(0))) << "picture " << i;
    }
    ASSERT_EQ(slices, 0) << "the ring never ran short";
    stream = drain(0);
    for (int k = 0; k < 4; ++k, ++i) {
        src.fill(static_cast<VX_U32>(i));
        ASSERT_EQ(encode(0, src, 1, static_cast<VX_U64>(i), &slices), 0);
        EXPECT_GT(slices, 0);
        std::vector<VX_U8> b = drain(0);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    int rc = 0;
    EXPECT_EQ(decode_errors(write_stream(stream, "short"), &rc), "");
    EXPECT_EQ(rc, 0);
}

TEST_F(H264eEngine, DecompressErrorKnobReachesTheDriversLog) {
    chn_config cfg = make(1);
    ASSERT_EQ(create(0, cfg), 0);
    source src(cfg.width, cfg.height);
    src.fill(0);
    ASSERT_EQ(encode(0, src, 0, 0), 0);
    EXPECT_EQ(vxk_log_count("vedu decompress the image err!"), 0);
    vxk_h264e_engine_knob(0, "decompress_error", 1);
    src.fill(1);
    encode(0, src, 1, 1);
    EXPECT_EQ(vxk_log_count("vedu decompress the image err!"), 1);
}

}  // namespace
