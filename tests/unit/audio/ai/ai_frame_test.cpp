// Frames read directly from an input channel: the checks, the frame as the
// caller sees it, and the count of held frames that blocks a channel disable.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "ai_internal.h"
#include "mpi_ai.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

namespace media = vboard::media;

// Returns the info part of a single formatted line; anything else comes back prefixed with
// "unformatted: ", so a failed comparison shows the raw text.
std::string info_of(const std::string& err) {
    std::smatch m;
    static const std::regex form("\\[Func\\]:[A-Za-z_]+ \\[Line\\]:[0-9]+ \\[Info\\]:([^]*)");
    return std::regex_match(err, m, form) ? m[1].str() : "unformatted: " + err;
}

class ai_frames : public ::testing::Test {
protected:
    void SetUp() override {
        media::reset();
        for (int g = 0; g < 4; ++g) vboard::set_setting("input" + std::to_string(g) + ".signal", "1");
        ASSERT_EQ(MPI_AI_Init(), 0);
        ai::drop_fds();
        // Device 0 at 16000 with 1024 points a frame; channel 1 is then enabled for every test.
        AIO_ATTR_S a{16000, 1, 1, 0, 1, 30, 1024, 2, 2, 0};
        ASSERT_EQ(VX_MPI_AI_SetPubAttr(0, &a), 0);
        ASSERT_EQ(VX_MPI_AI_Enable(0), 0);
        ASSERT_EQ(VX_MPI_AI_EnableChn(0, 1), 0);
    }
    void TearDown() override {
        // Return codes are ignored because a test may already have disabled the channel; the
        // channel goes first because an enabled channel blocks the device disable.
        VX_MPI_AI_DisableChn(0, 1);
        VX_MPI_AI_Disable(0);
        MPI_AI_Exit();
        media::reset();
    }
};

TEST_F(ai_frames, request_checks) {
    AUDIO_FRAME_S f;
    struct row {
        int chn, ms;
        AUDIO_FRAME_S* frm;
        VX_U32 code;
        std::string info;
    } rows[] = {
        {1, -2, &f, 0xA0158003, "s32MilliSec(-2) can not be lower than -1.\n"},
        {1, -1, nullptr, 0xA0158006, ""},
        {3, 0, &f, 0xA0158005, "AI chn 3 is not enable\n"},
        {20, 0, &f, 0xA0158002, "ai chnid 20 is invalid\n"},
    };
    for (const row& r : rows) {
        testing::internal::CaptureStderr();
        VX_S32 ret = VX_MPI_AI_GetFrame(0, r.chn, r.frm, nullptr, r.ms);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(static_cast<VX_U32>(ret), r.code) << r.info;
        EXPECT_EQ(r.info.empty() ? err : info_of(err), r.info);
    }
    // None of the rejected reads sent the read request 8.
    EXPECT_TRUE(media::requests_of("/dev/ai", 'Z', 8).empty());
}

TEST_F(ai_frames, held_frame_blocks_the_channel_disable_until_released) {
    AUDIO_FRAME_S f;
    AEC_FRAME_S aec;
    // Filled with 0xff so that a bValid of 0 shows the library wrote the record.
    memset(&aec, 0xff, sizeof aec);
    ASSERT_EQ(VX_MPI_AI_GetFrame(0, 1, &f, &aec, -1), 0);
    // 1024 points at this width give 2048 bytes.
    EXPECT_EQ(f.u32Len, 2048u);
    EXPECT_EQ(f.enBitwidth, 1u);
    ASSERT_NE(f.pVirAddr[0], nullptr);
    EXPECT_EQ(aec.bValid, 0u) << "no reference delivered";
    // The user address shows the block's samples: a tone, not silence.
    const VX_S16* s = static_cast<const VX_S16*>(f.pVirAddr[0]);
    int peak = 0;
    for (int i = 0; i < 1024; ++i) peak = std::max(peak, abs(s[i]));
    EXPECT_GT(peak, 1000);

    testing::internal::CaptureStderr();
    VX_S32 ret = VX_MPI_AI_DisableChn(0, 1);
    // A frame still held refuses the channel disable with 0xA0158012, and the driver's channel
    // stays enabled.
    EXPECT_EQ(static_cast<VX_U32>(ret), 0xA0158012u);
    EXPECT_EQ(info_of(testing::internal::GetCapturedStderr()), "There is some frame not released: AiDev0 AiChn1!\n");
    EXPECT_TRUE(media::ai_channel_enabled(0, 1));

    // Released without an AEC record; the release request 9 carries the frame's physical address
    // and an AEC part with bValid 0.
    ASSERT_EQ(VX_MPI_AI_ReleaseFrame(0, 1, &f, nullptr), 0);
    auto rel = media::requests_of("/dev/ai", 'Z', 9);
    ASSERT_EQ(rel.size(), 1u);
    AI_FRAME_REL_S r;
    memcpy(&r, rel[0].in.data(), sizeof r);
    EXPECT_EQ(r.stFrame.u32PhyAddr[0], f.u32PhyAddr[0]);
    EXPECT_EQ(r.stAecFrm.bValid, 0u);
    // With the held count back to zero the same disable now succeeds.
    EXPECT_EQ(VX_MPI_AI_DisableChn(0, 1), 0);
    EXPECT_FALSE(media::ai_channel_enabled(0, 1));
}

}  // namespace
