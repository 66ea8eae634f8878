// Channels whose codec the driver runs itself: the library hands it frames of
// 80, 160, 240, 320 or 480 points only, as sent or as the bound input's engine
// converted them, and refuses every other length.
#include <string>
#include <vector>

#include "aenc_vqe_fixture.h"

namespace {

constexpr int kDev = 2;
constexpr VX_U32 kChnPoints = 480;
const char* const kAenc = "/dev/aenc";

TEST_F(aenc_vqe_test, driver_encoded_frames_are_80_to_480_points) {
    struct row {
        const char* name;
        int in_rate, out_rate;  // the bound input's engine; 0: no engine
        int engine_frame;
        VX_U32 points;  // sent
        VX_U32 code;
        VX_U32 len;  // bytes handed to the driver
        const char* line;
    } rows[] = {
        {"80 as sent", 0, 0, 0, 80, 0, 160, nullptr},
        {"160 as sent", 0, 0, 0, 160, 0, 320, nullptr},
        {"240 as sent", 0, 0, 0, 240, 0, 480, nullptr},
        {"320 as sent", 0, 0, 0, 320, 0, 640, nullptr},
        {"480 as sent", 0, 0, 0, 480, 0, 960, nullptr},
        {"79 as sent", 0, 0, 0, 79, 0xA0178008, 0,
         "point num (79) of this frame is not support for voie encode\n"},
        {"81 as sent", 0, 0, 0, 81, 0xA0178008, 0,
         "point num (81) of this frame is not support for voie encode\n"},
        {"400 as sent", 0, 0, 0, 400, 0xA0178008, 0,
         "point num (400) of this frame is not support for voie encode\n"},
        {"481 as sent", 0, 0, 0, 481, 0xA0178009, 0,
         "frame point num:481 error, it's bigger than aenc chn frame point num:480\n"},
        {"160 down to 80", 16000, 8000, 80, 160, 0, 160, nullptr},
        {"960 down to 480", 16000, 8000, 80, 960, 0, 960, nullptr},
        {"80 up to 160", 8000, 16000, 80, 80, 0, 320, nullptr},
        {"160 up to 320", 8000, 16000, 80, 160, 0, 640, nullptr},
        {"161 down to 81", 16000, 8000, 80, 161, 0xA0178040, 0,
         "SamplePoint(81) is not support for voie encode!\n"},
        {"200 up to 400", 8000, 16000, 80, 200, 0xA0178040, 0,
         "SamplePoint(400) is not support for voie encode!\n"},
        // The engine has run two frames of 100 of the 240 points: 400 of the 480 come out.
        {"240 up, engine short", 8000, 16000, 100, 240, 0xA0178008, 0,
         "point num (400) of this frame is not support for voie encode\n"},
    };
    vboard::set_setting("log_entries", "1000000");
    vqe_test::install_modules();
    vboard::media::aenc_set_kernel_encode_type(PT_G711A);
    const VX_S32 pool = resample_pool();
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.name);
        const int c = static_cast<int>(i), ai = static_cast<int>(i);
        if (r.in_rate) {
            bind(kDev, ai, c);
            place_engine(kDev, ai, vqe_test::config(r.in_rate, r.in_rate, r.out_rate, r.engine_frame), pool);
        }
        AENC_CHN_ATTR_S attr = aenc_attr(PT_G711A, kChnPoints, 4);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(c, &attr), 0);
        std::vector<int16_t> pcm = aenc_ramp(r.points, 0);
        AUDIO_FRAME_S f = aenc_frame(pcm, 100 + i);
        testing::internal::CaptureStderr();
        const VX_S32 ret = VX_MPI_AENC_SendFrame(c, &f, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(u32(ret), r.code);
        if (r.line) {
            // Under the call's own name, whichever step refused the frame.
            const size_t at = err.find(r.line);
            EXPECT_NE(at, std::string::npos) << r.line << " in " << err;
            const size_t head = err.rfind("[Func]:", at);
            EXPECT_EQ(err.substr(head == std::string::npos ? 0 : head, 29), "[Func]:VX_MPI_AENC_SendFrame ")
                << err;
        }

        std::vector<AUDIO_FRAME_S> handed;
        for (const auto& q : vboard::media::requests_of(kAenc, 'A', 10))
            if (q.index == c) handed.push_back(record_of<AUDIO_FRAME_S>(q.in));
        if (r.code) {
            EXPECT_TRUE(handed.empty());
            continue;
        }
        EXPECT_EQ(handed.size(), 1u);
        if (handed.size() != 1) continue;
        const AUDIO_FRAME_S& h = handed[0];
        EXPECT_EQ(h.u32Len, r.len);
        EXPECT_EQ(h.u64TimeStamp, 100 + i);
        if (r.out_rate > r.in_rate) {
            // Up-sampled into a block of the input's resample pool, given back after.
            EXPECT_EQ(h.u32PoolId[0], static_cast<VX_U32>(pool));
            EXPECT_NE(h.u32PhyAddr[0], 0u);
        } else {
            // In the sender's own buffer, converted in place or as sent.
            EXPECT_EQ(h.pVirAddr[0], static_cast<VX_VOID*>(pcm.data()));
        }
        EXPECT_EQ(vboard::media::vb_blocks_in_use(static_cast<uint32_t>(pool)), 0u);
    }
}

}  // namespace
