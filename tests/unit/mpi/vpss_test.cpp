// Video process module: number and pointer checks, descriptor binding, frames,
// luma queries and the request of every call against a transcribed table.
#include <string.h>

#include "media_fixture.h"
#include "mpi_vpss.h"
#include "video_request_table.h"

using vboard::media::requests_of;

namespace {

class vpss_test : public media_test {};

// Expands to a lambda with no captures, so a table call can reach only its pointer p and objects
// with static storage. That is why info, luma and ex in the table test are static. The void cast
// keeps rows that never use p free of warnings.
#define G(expr) [](void* p) { (void)p; return expr; }
// Casts the lambda's untyped buffer to the argument type each call expects, so one buffer pointer
// serves every row of the table.
#define PR(T) static_cast<T*>(p)

// Descriptors live for the process: this test runs first, while group 0's is closed.
TEST_F(vpss_test, module_parameters_open_group_0_before_the_null_test) {
    // The refused call logs a line naming the function, so stderr is captured to look for it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VPSS_SetModParam(nullptr)), 0xA0078006u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Func]:VX_MPI_VPSS_SetModParam [Line]:"), std::string::npos);
    // Even a call refused for a null argument opens and binds its descriptor first. Without a
    // group or channel, the bind word is 0xFF: group 0 in the upper half and 0xFF in the channel
    // byte, as the 0x300FF case for group 3 shows.
    auto binds = requests_of("/dev/vpss", 'P', 44);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(record_of<uint32_t>(binds[0].in), 0xFFu);
    // The null check comes after the bind but before the set request 59, so that request is never
    // sent.
    EXPECT_TRUE(requests_of("/dev/vpss", 'P', 59).empty());
}

// Rows give the name, the call, the request type and number, the copy direction, the record size
// and a flag. The flag is true exactly on rows whose call uses the p buffer. Calls without a
// pointer are still sent with a 4-byte record when they carry a value.
TEST_F(vpss_test, every_call_sends_its_request) {
    // Only the two-element region array is a plain local. The static info points at it and is
    // reassigned on each run, so the captureless lambdas see current addresses.
    VPSS_REGION_S regions[2] = {};
    static VPSS_REGION_INFO_S info;
    info = {regions, 2};
    // Sixty-four luma slots: room for the most regions a luma query accepts.
    static VX_U32 luma[64];
    static VPSS_LUMA_EX_S ex;
    ex = {luma, 0, 0};
    // The extended luma request is 8 bytes longer than the plain one, matching the two words it
    // hands back. Frame fetches and SendFrame send the larger request record with its timeout,
    // while releases send only the frame itself.
    const std::vector<request_case> cases = {
        {"CreateGrp", G(VX_MPI_VPSS_CreateGrp(5, PR(VPSS_GRP_ATTR_S))), 'P', 11, kW, 44, true},
        {"DestroyGrp", G(VX_MPI_VPSS_DestroyGrp(5)), 'P', 12, kNone, 0, false},
        {"GetGrpAttr", G(VX_MPI_VPSS_GetGrpAttr(5, PR(VPSS_GRP_ATTR_S))), 'P', 1, kR, 44, true},
        {"SetGrpAttr", G(VX_MPI_VPSS_SetGrpAttr(5, PR(VPSS_GRP_ATTR_S))), 'P', 0, kW, 44, true},
        {"StartGrp", G(VX_MPI_VPSS_StartGrp(5)), 'P', 2, kNone, 0, false},
        {"StopGrp", G(VX_MPI_VPSS_StopGrp(5)), 'P', 3, kNone, 0, false},
        {"ResetGrp", G(VX_MPI_VPSS_ResetGrp(5)), 'P', 4, kNone, 0, false},
        {"EnableChn", G(VX_MPI_VPSS_EnableChn(5, 1)), 'P', 7, kNone, 0, false},
        {"DisableChn", G(VX_MPI_VPSS_DisableChn(5, 1)), 'P', 8, kNone, 0, false},
        {"EnableBackupFrame", G(VX_MPI_VPSS_EnableBackupFrame(5)), 'P', 9, kNone, 0, false},
        {"DisableBackupFrame", G(VX_MPI_VPSS_DisableBackupFrame(5)), 'P', 10, kNone, 0, false},
        {"SetGrpCrop", G(VX_MPI_VPSS_SetGrpCrop(5, PR(VPSS_CROP_INFO_S))), 'P', 13, kW, 24, true},
        {"GetGrpCrop", G(VX_MPI_VPSS_GetGrpCrop(5, PR(VPSS_CROP_INFO_S))), 'P', 14, kR, 24, true},
        {"SendFrame", G(VX_MPI_VPSS_SendFrame(5, PR(VIDEO_FRAME_INFO_S), 7)), 'P', 25, kW, sizeof(VIDEO_FRAME_REQ_S), true},
        {"GetChnFrame", G(VX_MPI_VPSS_GetChnFrame(5, 1, PR(VIDEO_FRAME_INFO_S), 7)), 'P', 26, kRW, sizeof(VIDEO_FRAME_REQ_S), true},
        {"ReleaseChnFrame", G(VX_MPI_VPSS_ReleaseChnFrame(5, 1, PR(VIDEO_FRAME_INFO_S))), 'P', 27, kW, sizeof(VIDEO_FRAME_INFO_S), true},
        {"GetGrpFrame", G(VX_MPI_VPSS_GetGrpFrame(5, PR(VIDEO_FRAME_INFO_S), 7)), 'P', 28, kRW, sizeof(VIDEO_FRAME_REQ_S), true},
        {"ReleaseGrpFrame", G(VX_MPI_VPSS_ReleaseGrpFrame(5, PR(VIDEO_FRAME_INFO_S))), 'P', 29, kW, sizeof(VIDEO_FRAME_INFO_S), true},
        {"GetChnAttr", G(VX_MPI_VPSS_GetChnAttr(5, 1, PR(VPSS_CHN_ATTR_S))), 'P', 6, kR, 32, true},
        {"SetChnAttr", G(VX_MPI_VPSS_SetChnAttr(5, 1, PR(VPSS_CHN_ATTR_S))), 'P', 5, kW, 32, true},
        {"SetChnParam", G(VX_MPI_VPSS_SetChnParam(5, 1, PR(VPSS_CHN_PARAM_S))), 'P', 19, kW, 20, true},
        {"GetChnParam", G(VX_MPI_VPSS_GetChnParam(5, 1, PR(VPSS_CHN_PARAM_S))), 'P', 20, kR, 20, true},
        {"SetGrpParam", G(VX_MPI_VPSS_SetGrpParam(5, PR(VPSS_GRP_PARAM_S))), 'P', 15, kW, 36, true},
        {"GetGrpParam", G(VX_MPI_VPSS_GetGrpParam(5, PR(VPSS_GRP_PARAM_S))), 'P', 16, kR, 36, true},
        {"SetGrpAdvancedParam", G(VX_MPI_VPSS_SetGrpAdvancedParam(5, PR(VPSS_GRP_ADV_PARAM_S))), 'P', 17, kW, 16, true},
        {"GetGrpAdvancedParam", G(VX_MPI_VPSS_GetGrpAdvancedParam(5, PR(VPSS_GRP_ADV_PARAM_S))), 'P', 18, kR, 16, true},
        {"SetChnMode", G(VX_MPI_VPSS_SetChnMode(5, 1, PR(VPSS_CHN_MODE_S))), 'P', 21, kW, 56, true},
        {"GetChnMode", G(VX_MPI_VPSS_GetChnMode(5, 1, PR(VPSS_CHN_MODE_S))), 'P', 22, kR, 56, true},
        {"SetDepth", G(VX_MPI_VPSS_SetDepth(5, 1, 0)), 'P', 23, kW, 4, false},
        {"GetDepth", G(VX_MPI_VPSS_GetDepth(5, 1, PR(VX_U32))), 'P', 24, kR, 4, true},
        {"SetPreScale", G(VX_MPI_VPSS_SetPreScale(5, PR(VPSS_PRESCALE_S))), 'P', 30, kW, 12, true},
        {"GetPreScale", G(VX_MPI_VPSS_GetPreScale(5, PR(VPSS_PRESCALE_S))), 'P', 31, kR, 12, true},
        {"SetGrpSizer", G(VX_MPI_VPSS_SetGrpSizer(5, PR(VPSS_SIZER_S))), 'P', 32, kW, 12, true},
        {"GetGrpSizer", G(VX_MPI_VPSS_GetGrpSizer(5, PR(VPSS_SIZER_S))), 'P', 33, kR, 12, true},
        {"SetGrpFrameRate", G(VX_MPI_VPSS_SetGrpFrameRate(5, PR(VPSS_FRAME_RATE_S))), 'P', 36, kW, 8, true},
        {"GetGrpFrameRate", G(VX_MPI_VPSS_GetGrpFrameRate(5, PR(VPSS_FRAME_RATE_S))), 'P', 37, kR, 8, true},
        {"SetGrpDelay", G(VX_MPI_VPSS_SetGrpDelay(5, 3)), 'P', 40, kW, 4, false},
        {"GetGrpDelay", G(VX_MPI_VPSS_GetGrpDelay(5, PR(VX_U32))), 'P', 41, kR, 4, true},
        {"SetChnOverlay", G(VX_MPI_VPSS_SetChnOverlay(5, 1, 3)), 'P', 42, kW, 4, false},
        {"GetChnOverlay", G(VX_MPI_VPSS_GetChnOverlay(5, 1, PR(VX_U32))), 'P', 43, kR, 4, true},
        {"GetGrpRegionLuma", G(VX_MPI_VPSS_GetGrpRegionLuma(5, &info, luma, 7)), 'P', 45, kRW, 1288, false},
        {"GetGrpRegionLumaEx", G(VX_MPI_VPSS_GetGrpRegionLumaEx(5, &info, &ex, 7)), 'P', 65, kRW, 1296, false},
        {"GetChnRegionLuma", G(VX_MPI_VPSS_GetChnRegionLuma(5, 1, &info, luma, 7)), 'P', 46, kRW, 1288, false},
        {"EnableUserFrameRateCtrl", G(VX_MPI_VPSS_EnableUserFrameRateCtrl(5)), 'P', 53, kNone, 0, false},
        {"DisableUserFrameRateCtrl", G(VX_MPI_VPSS_DisableUserFrameRateCtrl(5)), 'P', 54, kNone, 0, false},
        {"SetPreScaleMode", G(VX_MPI_VPSS_SetPreScaleMode(5, 1)), 'P', 55, kW, 4, false},
        {"GetPreScaleMode", G(VX_MPI_VPSS_GetPreScaleMode(5, PR(VX_U32))), 'P', 56, kR, 4, true},
        {"AttachVbPool", G(VX_MPI_VPSS_AttachVbPool(5, 1, 2)), 'P', 57, kW, 4, false},
        {"DetachVbPool", G(VX_MPI_VPSS_DetachVbPool(5, 1)), 'P', 58, kNone, 0, false},
        {"SetModParam", G(VX_MPI_VPSS_SetModParam(PR(VPSS_MOD_PARAM_S))), 'P', 59, kW, 8, true},
        {"GetModParam", G(VX_MPI_VPSS_GetModParam(PR(VPSS_MOD_PARAM_S))), 'P', 60, kR, 8, true},
        {"SetRotate", G(VX_MPI_VPSS_SetRotate(5, 1, 1)), 'P', 61, kW, 4, false},
        {"GetRotate", G(VX_MPI_VPSS_GetRotate(5, 1, PR(VX_U32))), 'P', 62, kR, 4, true},
        {"GrpAttachVbPool", G(VX_MPI_VPSS_GrpAttachVbPool(5, 2)), 'P', 63, kW, 4, false},
        {"GrpDetachVbPool", G(VX_MPI_VPSS_GrpDetachVbPool(5)), 'P', 64, kNone, 0, false},
        {"EnableOneBuf", G(VX_MPI_VPSS_EnableOneBuf(5, 1)), 'P', 66, kNone, 0, false},
        {"DisableOneBuf", G(VX_MPI_VPSS_DisableOneBuf(5, 1)), 'P', 67, kNone, 0, false},
    };
    // Checks every row against /dev/vpss, with 44 as the bind request and 0xA0078006 as the code
    // expected for a null argument.
    check_requests("/dev/vpss", 44, cases, 0xA0078006);
}

// The group number is checked before the channel. A call with both out of range reports only the
// group, and every failure here stops before any request.
TEST_F(vpss_test, numbers_are_checked_group_first) {
    struct range_case {
        VPSS_GRP grp;
        VPSS_CHN chn;
        uint32_t code;
        const char* message;
    };
    // A group of 0xFFFFFFFF is printed as -1, so the message formats the group as signed.
    const range_case cases[] = {
        {256, 0, 0xA0078001, "VpssGrpid(256) is invalid\r\n"},
        {5, 4, 0xA0078002, "VpssChnID(4) is invalid\r\n"},
        {256, 4, 0xA0078001, "VpssGrpid(256) is invalid\r\n"},
        {0xFFFFFFFFu, 0, 0xA0078001, "VpssGrpid(-1) is invalid\r\n"},
    };
    for (const range_case& tc : cases) {
        // Clearing before each case makes the empty-request check below cover this call alone.
        vboard::media::clear_requests();
        testing::internal::CaptureStderr();
        uint32_t r = u32(VX_MPI_VPSS_EnableChn(tc.grp, tc.chn));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, tc.code);
        EXPECT_NE(err.find("[Func]:VX_MPI_VPSS_EnableChn [Line]:"), std::string::npos) << err;
        EXPECT_NE(err.find(tc.message), std::string::npos) << err;
        // A range failure sends nothing to the device, not even a descriptor bind.
        EXPECT_TRUE(vboard::media::requests("/dev/vpss").empty());
    }
}

TEST_F(vpss_test, descriptors_are_bound_once_with_their_word) {
    VPSS_GRP_ATTR_S attr = {};
    ASSERT_EQ(VX_MPI_VPSS_CreateGrp(3, &attr), 0);
    VX_MPI_VPSS_EnableChn(3, 2);
    VX_MPI_VPSS_DisableChn(3, 2);
    VX_MPI_VPSS_StartGrp(3);
    auto binds = requests_of("/dev/vpss", 'P', 44);
    // Two binds: 0x300FF for group 3 with no channel (CreateGrp) and 0x30002 for group 3 channel 2
    // (EnableChn). DisableChn and StartGrp reuse the descriptors those opened.
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(record_of<uint32_t>(binds[0].in), 0x300FFu);
    EXPECT_EQ(record_of<uint32_t>(binds[1].in), 0x30002u);
    // A refused bind is retried by the next call.
    vboard::media::fail_next("/dev/vpss", 'P', 44, -1);
    // The refused bind fails StartGrp with its own code and leaves group 9 without a descriptor.
    EXPECT_EQ(u32(VX_MPI_VPSS_StartGrp(9)), 0xA0078010u);
    // fail_next refuses only one request, so this call binds group 9 again and succeeds.
    EXPECT_EQ(VX_MPI_VPSS_CreateGrp(9, &attr), 0);
}

TEST_F(vpss_test, frames_and_luma_copy_rules) {
    VIDEO_FRAME_INFO_S frame;
    // Filling the frame with 0xAB and the reply with 0x11 makes any byte copied from the reply
    // detectable.
    memset(&frame, 0xAB, sizeof frame);
    VIDEO_FRAME_REQ_S reply;
    memset(&reply, 0x11, sizeof reply);
    // The next request 26 replies with the whole reply record at offset 0 and returns the timeout
    // code instead of 0.
    vboard::media::script_next("/dev/vpss", 'P', 26, bytes_of(reply), 0, static_cast<int>(0xA007800Eu));
    // A fetch that times out still hands back 144 bytes.
    EXPECT_EQ(u32(VX_MPI_VPSS_GetChnFrame(1, 0, &frame, 20)), 0xA007800Eu);
    // The frame is copied out even though the call returned an error.
    EXPECT_EQ(memcmp(&frame, &reply.stFrame, sizeof frame), 0);
    auto req = requests_of("/dev/vpss", 'P', 26).back();
    // The caller's 20 ms timeout travels in the request record, not as a separate argument.
    EXPECT_EQ(record_of<VIDEO_FRAME_REQ_S>(req.in).s32MilliSec, 20);

    VPSS_REGION_S regions[65];
    // Each region's first word is its index plus one, so region 63 carries 64 and a truncated copy
    // would show.
    for (int i = 0; i < 65; ++i) regions[i].au32Word[0] = static_cast<VX_U32>(i + 1);
    VX_U32 luma[65] = {};
    VPSS_REGION_INFO_S info = {regions, 65};
    testing::internal::CaptureStderr();
    // Sixty-five regions exceed the limit of 64; the call is refused with a parameter-range code
    // and an exact message.
    EXPECT_EQ(u32(VX_MPI_VPSS_GetGrpRegionLuma(1, &info, luma, 5)), 0xA0078003u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The param:u32RegionNum 65 should not larger than 64 in func:VX_MPI_VPSS_GetGrpRegionLuma\n");
    info.u32RegionNum = 64;
    VPSS_LUMA_REQ_S lr;
    memset(&lr, 0, sizeof lr);
    // Scripted luma values are 1000 plus the index, so slot 63 must read 1063.
    for (int i = 0; i < 64; ++i) lr.au32Luma[i] = 1000u + i;
    // Only the luma array is written back, at its offset inside the request record.
    vboard::media::script_next("/dev/vpss", 'P', 45, bytes_of(lr.au32Luma), offsetof(VPSS_LUMA_REQ_S, au32Luma));
    EXPECT_EQ(VX_MPI_VPSS_GetGrpRegionLuma(1, &info, luma, 5), 0);
    auto sent = record_of<VPSS_LUMA_REQ_S>(requests_of("/dev/vpss", 'P', 45).back().in);
    EXPECT_EQ(sent.u32RegionNum, 64u);
    // All 64 regions reach the request, the last intact.
    EXPECT_EQ(sent.astRegion[63].au32Word[0], 64u);
    EXPECT_EQ(sent.s32MilliSec, 5);
    EXPECT_EQ(luma[63], 1063u);
    // Slot 64 stays zero: no more than the 64 requested values are copied out.
    EXPECT_EQ(luma[64], 0u);

    // The extended form also returns the driver's two words; null inner pointers are refused.
    VPSS_LUMA_EX_REQ_S er;
    memset(&er, 0, sizeof er);
    er.au32Word[0] = 7;
    er.au32Word[1] = 9;
    // The scripted reply fills just the two words, at their offset in the extended record.
    vboard::media::script_next("/dev/vpss", 'P', 65, bytes_of(er.au32Word), offsetof(VPSS_LUMA_EX_REQ_S, au32Word));
    VPSS_LUMA_EX_S ex = {luma, 0, 0};
    // Two regions are enough here; only the two returned words are checked.
    info.u32RegionNum = 2;
    EXPECT_EQ(VX_MPI_VPSS_GetGrpRegionLumaEx(1, &info, &ex, 5), 0);
    EXPECT_EQ(ex.u32Word1, 7u);
    EXPECT_EQ(ex.u32Word2, 9u);
    testing::internal::CaptureStderr();
    // A null luma pointer inside the extended structure is refused like a null argument.
    ex.pu32Luma = nullptr;
    EXPECT_EQ(u32(VX_MPI_VPSS_GetGrpRegionLumaEx(1, &info, &ex, 5)), 0xA0078006u);
    // A null region pointer inside the info structure is refused the same way by the channel
    // query.
    info.pstRegion = nullptr;
    EXPECT_EQ(u32(VX_MPI_VPSS_GetChnRegionLuma(1, 0, &info, luma, 5)), 0xA0078006u);
    // Discards the refusal logs so they do not leak into the test output.
    testing::internal::GetCapturedStderr();
}

}  // namespace
