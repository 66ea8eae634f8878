// The video decoder calls: descriptor opening and binding, argument checks, and
// the hand-over of JPEG channels to the JPEG decoder module.
#include <gtest/gtest.h>

#include <functional>

#include "media_fixture.h"
#include "mpi_peers.h"
#include "mpi_vdec.h"
#include "vboard/board.h"

namespace {

constexpr const char* kNode = "/dev/vdec";

class Vdec : public media_test {
protected:
    void SetUp() override {
        media_test::SetUp();
        ASSERT_EQ(MPI_VDEC_Init(), 0);
    }
    void TearDown() override {
        for (int c = 0; c < VDEC_MAX_CHN_NUM; ++c) VX_MPI_VDEC_CloseFd(c);
        MPI_VDEC_Exit();
    }
};

TEST_F(Vdec, ChannelNumbersAndArguments) {
    VDEC_CHN_ATTR_S attr{};
    attr.enType = PT_H264;
    VDEC_STREAM_S stream{};
    VIDEO_FRAME_INFO_S frame{};
    VDEC_USERDATA_S ud{};
    const struct {
        const char* name;
        std::function<VX_S32()> call;
        uint32_t code;
    } cases[] = {
        {"create on 64", [&] { return VX_MPI_VDEC_CreateChn(64, &attr); }, 0xA0058002},
        {"fd of 64", [&] { return VX_MPI_VDEC_GetFd(64); }, 0xA0058002},
        {"close 64", [&] { return VX_MPI_VDEC_CloseFd(64); }, 0xA0058002},
        {"create null", [&] { return VX_MPI_VDEC_CreateChn(0, nullptr); }, 0xA0058006},
        {"send null", [&] { return VX_MPI_VDEC_SendStream(0, nullptr, 0); }, 0xA0058006},
        {"send -2", [&] { return VX_MPI_VDEC_SendStream(0, &stream, -2); }, 0xA0058003},
        {"frame -2", [&] { return VX_MPI_VDEC_GetFrame(0, &frame, -2); }, 0xA0058003},
        {"frame null", [&] { return VX_MPI_VDEC_GetFrame(0, nullptr, 0); }, 0xA0058006},
        {"user data -2", [&] { return VX_MPI_VDEC_GetUserData(0, &ud, -2); }, 0xA0058003},
        {"query null", [&] { return VX_MPI_VDEC_Query(0, nullptr); }, 0xA0058006},
        {"mod param null", [&] { return VX_MPI_VDEC_SetModParam(nullptr); }, 0xA0058006},
    };
    for (const auto& c : cases) EXPECT_EQ(u32(c.call()), c.code) << c.name;
    // Channel 64 never reached the device; 63 opens and binds.
    for (const auto& r : vboard::media::requests_of(kNode, 'D', 10))
        EXPECT_NE(record_of<int32_t>(r.in), 64);
    EXPECT_GE(VX_MPI_VDEC_GetFd(63), 0);
    const auto binds = vboard::media::requests_of(kNode, 'D', 10);
    ASSERT_FALSE(binds.empty());
    EXPECT_EQ(record_of<int32_t>(binds.back().in), 63);
    // A time-out of -1 goes to the driver as it is.
    ASSERT_EQ(VX_MPI_VDEC_CreateChn(0, &attr), 0);
    EXPECT_EQ(VX_MPI_VDEC_SendStream(0, &stream, -1), 0);
    const auto sends = vboard::media::requests_of(kNode, 'D', 4);
    ASSERT_EQ(sends.size(), 1u);
    const auto s = record_of<VDEC_SEND_S>(sends[0].in);
    EXPECT_EQ(s.s32MilliSec, -1);
    EXPECT_EQ(s.u32Flag, 1u);
    stream.u32Flag = 7;
    EXPECT_EQ(VX_MPI_VDEC_SendStreamEx(0, &stream, 0), 0);
    EXPECT_EQ(record_of<VDEC_SEND_S>(vboard::media::requests_of(kNode, 'D', 4).back().in).u32Flag, 7u);
    EXPECT_EQ(VX_MPI_VDEC_DestroyChn(0), 0);
}

TEST_F(Vdec, UnusableNodeFailsEveryCallAndTheNextCallRetries) {
    vboard::set_device_regular(kNode, true);
    VDEC_CHN_ATTR_S attr{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VDEC_StartRecvStream(5)), 0xA0058010u);
    EXPECT_EQ(u32(VX_MPI_VDEC_GetChnAttr(5, &attr)), 0xA0058010u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/dev/vdec is no device\n"), std::string::npos);
    vboard::set_device_regular(kNode, false);
    // A refused bind closes the descriptor again.
    vboard::media::fail_next(kNode, 'D', 10, -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VDEC_StartRecvStream(5)), 0xA0058010u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can't bind channel"), std::string::npos);
    attr.enType = PT_H265;
    EXPECT_EQ(VX_MPI_VDEC_CreateChn(5, &attr), 0);
    EXPECT_EQ(VX_MPI_VDEC_DestroyChn(5), 0);
}

// Payload 96 records 268: a reset goes to the driver only.
TEST_F(Vdec, OtherPayloadsHaveNoJpegSide) {
    VDEC_CHN_ATTR_S attr{};
    attr.enType = PT_H264;
    ASSERT_EQ(VX_MPI_VDEC_CreateChn(2, &attr), 0);
    EXPECT_EQ(count_requests(kNode, 'D', 49), 0u);  // no stream buffer read
    EXPECT_EQ(VX_MPI_VDEC_StartRecvStream(2), 0);
    // The JPEG side would refuse a reset while receiving.
    EXPECT_EQ(VX_MPI_VDEC_ResetChn(2), 0);
    EXPECT_EQ(count_requests(kNode, 'D', 9), 1u);
    EXPECT_EQ(VX_MPI_VDEC_DestroyChn(2), 0);
}

// Valid user data is mapped in the H.264/H.265 test (the encoder's SEI).
TEST_F(Vdec, UserDataWithoutTheValidFlagMapsNothing) {
    VDEC_CHN_ATTR_S attr{};
    attr.enType = PT_H264;
    ASSERT_EQ(VX_MPI_VDEC_CreateChn(0, &attr), 0);
    VDEC_USERDATA_S ud{};
    ud.pu8Addr = reinterpret_cast<VX_U8*>(0x1234);
    vboard::media::script_next(kNode, 'D', 17, {}, 0, 0);
    const size_t maps = vboard::media::mappings().size();
    EXPECT_EQ(VX_MPI_VDEC_GetUserData(0, &ud, 0), 0);
    EXPECT_EQ(ud.pu8Addr, nullptr);
    EXPECT_EQ(vboard::media::mappings().size(), maps);
    EXPECT_EQ(VX_MPI_VDEC_DestroyChn(0), 0);
}

}  // namespace
