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

namespace {

// A channel setting: set(channel, seed) stores a value made from seed (not 0),
// got(channel) reads it back as bytes, expected(seed) is what it must read
// (seed 0: never set, all zero).
struct setting {
    const char* name;
    std::function<VX_S32(VDEC_CHN, uint32_t)> set;
    std::function<std::vector<uint8_t>(VDEC_CHN)> got;
    std::function<std::vector<uint8_t>(uint32_t)> expected;
};

template <typename T>
std::vector<uint8_t> bytes_of_value(const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
}

// A record of 32-bit words, each made from the seed and its place.
template <typename Rec>
Rec seeded(uint32_t seed) {
    Rec r{};
    for (size_t i = 0; seed != 0 && i < sizeof r.au32Word / 4; ++i)
        r.au32Word[i] = seed * 0x01010101u + static_cast<uint32_t>(i);
    return r;
}

template <typename Rec>
setting record_setting(const char* name, VX_S32 (*set)(VDEC_CHN, const Rec*), VX_S32 (*get)(VDEC_CHN, Rec*)) {
    return setting{name,
                   [set](VDEC_CHN c, uint32_t seed) {
                       const Rec r = seeded<Rec>(seed);
                       return set(c, &r);
                   },
                   [get](VDEC_CHN c) {
                       Rec r;
                       memset(&r, 0xEE, sizeof r);
                       EXPECT_EQ(get(c, &r), 0);
                       return bytes_of_value(r);
                   },
                   [](uint32_t seed) { return bytes_of_value(seeded<Rec>(seed)); }};
}

setting value_setting(const char* name, VX_S32 (*set)(VDEC_CHN, VX_S32), VX_S32 (*get)(VDEC_CHN, VX_S32*)) {
    return setting{name, [set](VDEC_CHN c, uint32_t seed) { return set(c, static_cast<VX_S32>(seed * 7 + 1)); },
                   [get](VDEC_CHN c) {
                       VX_S32 v = -99;
                       EXPECT_EQ(get(c, &v), 0);
                       return bytes_of_value(v);
                   },
                   [](uint32_t seed) { return bytes_of_value(seed ? static_cast<VX_S32>(seed * 7 + 1) : 0); }};
}

// The channel settings without a name of their own: each set comes back from
// its get on that channel alone, survives a reset and goes with a destroy.
TEST_F(Vdec, ChannelSettingsComeBackPerChannel) {
    VDEC_CHN_ATTR_S attr{};
    attr.enType = PT_H264;
    ASSERT_EQ(VX_MPI_VDEC_CreateChn(1, &attr), 0);
    ASSERT_EQ(VX_MPI_VDEC_CreateChn(2, &attr), 0);
    const setting cases[] = {
        record_setting<VDEC_CHN_PARAM_S>("channel parameters", VX_MPI_VDEC_SetChnParam, VX_MPI_VDEC_GetChnParam),
        record_setting<VDEC_PRTCL_PARAM_S>("protocol parameters", VX_MPI_VDEC_SetProtocolParam,
                                           VX_MPI_VDEC_GetProtocolParam),
        value_setting("display mode", VX_MPI_VDEC_SetDisplayMode, VX_MPI_VDEC_GetDisplayMode),
        value_setting("rotation", VX_MPI_VDEC_SetRotation, VX_MPI_VDEC_GetRotation),
        value_setting("depth", VX_MPI_VDEC_SetDepth, VX_MPI_VDEC_GetDepth),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got(1), c.expected(0));
        ASSERT_EQ(c.set(1, 3), 0);
        ASSERT_EQ(c.set(2, 5), 0);
        EXPECT_EQ(c.got(1), c.expected(3));
        EXPECT_EQ(c.got(2), c.expected(5));
    }
    ASSERT_EQ(VX_MPI_VDEC_ResetChn(1), 0);
    ASSERT_EQ(VX_MPI_VDEC_DestroyChn(2), 0);
    ASSERT_EQ(VX_MPI_VDEC_CreateChn(2, &attr), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got(1), c.expected(3));
        EXPECT_EQ(c.got(2), c.expected(0));
    }
    EXPECT_EQ(VX_MPI_VDEC_DestroyChn(1), 0);
    EXPECT_EQ(VX_MPI_VDEC_DestroyChn(2), 0);
}

// The user picture can be switched on only once given; the channel's report
// and the query show its payload, receiving, waiting work and the user
// picture; the bare command is refused as the unknown request it is to this
// driver.
TEST_F(Vdec, UserPictureChannelReportAndRefusals) {
    VDEC_CHN_INFO_S info{};
    VIDEO_FRAME_INFO_S pic{};
    VDEC_CHN_PAIR_S pair{{4, 9}};
    VX_S32 v = 0;
    const struct {
        const char* name;
        std::function<VX_S32()> call;
    } uncreated[] = {
        {"set user picture", [&] { return VX_MPI_VDEC_SetUserPic(4, &pic); }},
        {"disable user picture", [&] { return VX_MPI_VDEC_DisableUserPic(4); }},
        {"get rotation", [&] { return VX_MPI_VDEC_GetRotation(4, &v); }},
        {"channel report", [&] { return VX_MPI_VDEC_GetChnInfo(4, &info); }},
        {"pair", [&] { return VX_MPI_VDEC_SetChnPair(4, &pair); }},
    };
    for (const auto& c : uncreated) EXPECT_EQ(u32(c.call()), 0xA0058005u) << c.name;

    VDEC_CHN_ATTR_S attr{};
    attr.enType = PT_JPEG;
    attr.u32PicWidth = 64;
    attr.u32PicHeight = 64;
    ASSERT_EQ(VX_MPI_VDEC_CreateChn(4, &attr), 0);
    EXPECT_EQ(u32(VX_MPI_VDEC_EnableUserPic(4, 1)), 0xA0058009u);
    ASSERT_EQ(VX_MPI_VDEC_GetChnInfo(4, &info), 0);
    const uint32_t before[6] = {PT_JPEG, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(info.au32Word, before, sizeof before), 0);

    pic.stVFrame.u32Width = 32;
    EXPECT_EQ(VX_MPI_VDEC_SetUserPic(4, &pic), 0);
    EXPECT_EQ(VX_MPI_VDEC_EnableUserPic(4, 1), 0);
    EXPECT_EQ(VX_MPI_VDEC_SetChnPair(4, &pair), 0);
    // Two pictures wait in the ring; the module is not receiving, so none is taken.
    const uint8_t bytes[40] = {0xFF, 0xD8};
    VDEC_STREAM_S s{};
    s.pu8Addr = const_cast<VX_U8*>(bytes);
    s.u32Len = sizeof bytes;
    s.bEndOfFrame = 1;
    ASSERT_EQ(VX_MPI_VDEC_SendStream(4, &s, 0), 0);
    ASSERT_EQ(VX_MPI_VDEC_SendStream(4, &s, 0), 0);
    ASSERT_EQ(VX_MPI_VDEC_GetChnInfo(4, &info), 0);
    const uint32_t after[6] = {PT_JPEG, 0, 2, 0, 0, 1};
    EXPECT_EQ(memcmp(info.au32Word, after, sizeof after), 0);
    VDEC_CHN_STAT_S stat;
    memset(&stat, 0xEE, sizeof stat);
    ASSERT_EQ(VX_MPI_VDEC_Query(4, &stat), 0);
    EXPECT_EQ(memcmp(stat.au32Word, after, sizeof after), 0);
    for (size_t i = 6; i < 22; ++i) EXPECT_EQ(stat.au32Word[i], 0u) << i;
    EXPECT_EQ(VX_MPI_VDEC_DisableUserPic(4), 0);
    ASSERT_EQ(VX_MPI_VDEC_GetChnInfo(4, &info), 0);
    EXPECT_EQ(info.au32Word[5], 0u);

    errno = 0;
    EXPECT_EQ(VX_MPI_VDEC_Command(4), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(VX_MPI_VDEC_DestroyChn(4), 0);
}

}  // namespace
