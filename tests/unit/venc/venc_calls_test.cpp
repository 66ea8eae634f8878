// Encoder module calls: the prologue's checks and messages, pointer and index
// checks in their order, the module-parameter descriptor, the descriptor life
// cycle, and the request of every call against a transcribed table.
#include <gtest/gtest.h>
#include <string.h>

#include "mpi_sys.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "video_pipeline.h"
#include "../mpi/video_request_table.h"

using vboard::media::requests_of;

namespace {

// Casts a signed return code to unsigned so it compares cleanly with the hex codes in these tests;
// for example, a result of -1 reads as 0xFFFFFFFF.
uint32_t u32(int32_t r) { return static_cast<uint32_t>(r); }

// The 32-bit word at byte `at` of a logged record (default: a user-data request's length).
uint32_t record_of_len(const std::vector<uint8_t>& b, size_t at = offsetof(VENC_USER_DATA_REQ_S, u32Len)) {
    // Starts at zero so a record too short to hold four bytes at `at` reads as 0 instead of
    // reading past its end.
    uint32_t v = 0;
    // Copying with memcpy reads the word at any byte offset without needing it to be aligned.
    // Callers pass offset 0 to read a request's first word.
    if (b.size() >= at + 4) memcpy(&v, b.data() + at, 4);
    return v;
}

// SetUp resets the simulated media board before each test, so request logs and descriptor state
// from one test never reach the next.
class venc_calls_test : public ::testing::Test {
protected:
    void SetUp() override { vboard::media::reset(); }
};

// Runs first: the module-parameter descriptor is still closed.
TEST_F(venc_calls_test, module_parameters_check_the_pointer_before_opening) {
    // Capture starts before the null call so the whole stderr text can be compared exactly
    // afterwards.
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VENC_SetModParam(nullptr)), 0xA0088006u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "func:VX_MPI_VENC_SetModParam,NULL pointer detected\n");
    // The pointer is checked before the device is opened, so the refused call leaves no request at
    // all in the /dev/venc log.
    EXPECT_TRUE(vboard::media::requests("/dev/venc").empty());
    VENC_PARAM_MOD_S mod;
    // Filling every byte with 7 makes the round trip catch any field that the getter does not copy
    // back.
    memset(&mod, 7, sizeof mod);
    EXPECT_EQ(VX_MPI_VENC_SetModParam(&mod), 0);
    VENC_PARAM_MOD_S back;
    // Zeroing the target means a match cannot come from leftover stack contents.
    memset(&back, 0, sizeof back);
    EXPECT_EQ(VX_MPI_VENC_GetModParam(&back), 0);
    // Comparing the whole structure byte by byte shows that the getter returns exactly what the
    // setter sent.
    EXPECT_EQ(memcmp(&mod, &back, sizeof mod), 0);
    // Both went out on one unbound descriptor: no bind request at all.
    EXPECT_TRUE(requests_of("/dev/venc", 'E', 20).empty());
}

// Channel numbers are checked before anything opens a descriptor or sends a request.
TEST_F(venc_calls_test, bad_channels_open_nothing) {
    // The test values are -1 below the range, 128 at the first refused value, and 1000 far above
    // it.
    const int bad[] = {-1, 128, 1000};
    for (int chn : bad) {
        testing::internal::CaptureStderr();
        // 0xA0088002 is the code that accompanies the "chnid ... err" message in these tests.
        EXPECT_EQ(u32(VX_MPI_VENC_StartRecvPic(chn)), 0xA0088002u);
        EXPECT_EQ(u32(VX_MPI_VENC_CloseFd(chn)), 0xA0088002u);
        VENC_STREAM_S s = {};
        // The stream has no pack array, yet the result is still the channel error, so the channel
        // test runs before the pointer tests.
        EXPECT_EQ(u32(VX_MPI_VENC_GetStream(chn, &s, 0)), 0xA0088002u);
        // Three calls wrote into the same capture, so the checks below search the text rather than
        // compare all of it.
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("func:VX_MPI_VENC_StartRecvPic, chnid " + std::to_string(chn) +
                           " err,should in [0,VENC_MAX_CHN_NUM)\n"),
                  std::string::npos);
        // Only the start of the CloseFd message is matched, and that prefix is enough to show that
        // the same range check runs there.
        EXPECT_NE(err.find("func:VX_MPI_VENC_CloseFd, chnid"), std::string::npos);
    }
    // No refused channel caused /dev/venc to be opened or to receive a request.
    EXPECT_TRUE(vboard::media::requests("/dev/venc").empty());
}

// Fixes the order of the stream calls' checks: the pointers come first, then the wait time or the
// user-data length, and only then the request.
TEST_F(venc_calls_test, stream_call_checks) {
    VENC_PACK_S pack;
    VENC_STREAM_S s;
    memset(&s, 0, sizeof s);
    testing::internal::CaptureStderr();
    // The stream is zeroed, so a non-null stream with a null pack array is refused exactly like a
    // null stream.
    EXPECT_EQ(u32(VX_MPI_VENC_GetStream(3, nullptr, 0)), 0xA0088006u);
    EXPECT_EQ(u32(VX_MPI_VENC_GetStream(3, &s, 0)), 0xA0088006u);  // no pack array
    EXPECT_EQ(u32(VX_MPI_VENC_ReleaseStream(3, nullptr)), 0xA0088006u);
    EXPECT_EQ(u32(VX_MPI_VENC_ReleaseStream(3, &s)), 0xA0088006u);
    // Each refusal prints one line, and the lines appear in call order.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "func:VX_MPI_VENC_GetStream,NULL pointer detected\nfunc:VX_MPI_VENC_GetStream,NULL pointer detected\n"
              "func:VX_MPI_VENC_ReleaseStream,NULL pointer detected\nfunc:VX_MPI_VENC_ReleaseStream,NULL pointer detected\n");
    // One pack with a count of 1 gets past the pointer checks, so the call reaches the wait-time
    // check.
    s.pstPack = &pack;
    s.u32PackCount = 1;
    testing::internal::CaptureStderr();
    // A wait of -2 falls below the accepted range of -1 and up. 0xA0088003 comes with the
    // s32MilliSec message.
    EXPECT_EQ(u32(VX_MPI_VENC_GetStream(3, &s, -2)), 0xA0088003u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The param:s32MilliSec -2 should larger than -1 in func:VX_MPI_VENC_GetStream\n");
    // Because the timeout is refused before any request, request 8 never appears in the log.
    EXPECT_TRUE(requests_of("/dev/venc", 'E', 8).empty());
    // -1 and 0 are accepted (channel 3 does not exist: the board refuses the description).
    EXPECT_NE(u32(VX_MPI_VENC_GetStream(3, &s, 0)), 0xA0088003u);
    EXPECT_NE(u32(VX_MPI_VENC_GetStream(3, &s, -1)), 0xA0088003u);
    // User data lengths: 1 and 1024 pass, 0 and 1025 are refused silently.
    uint8_t data[1025] = {};
    testing::internal::CaptureStderr();
    // A length of 0 or 1025 returns the parameter code without printing anything, unlike the
    // pointer checks above.
    EXPECT_EQ(u32(VX_MPI_VENC_InsertUserData(3, data, 0)), 0xA0088003u);
    EXPECT_EQ(u32(VX_MPI_VENC_InsertUserData(3, data, 1025)), 0xA0088003u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The refused lengths never reach the device, so the log holds no request 17.
    EXPECT_TRUE(requests_of("/dev/venc", 'E', 17).empty());
    // The return values are ignored. Even for an unknown channel these lengths get as far as
    // sending request 17, which the log records.
    VX_MPI_VENC_InsertUserData(3, data, 1);
    VX_MPI_VENC_InsertUserData(3, data, 1024);
    auto sent = requests_of("/dev/venc", 'E', 17);
    // Exactly two requests, one for each accepted length, show that both edges (1 and 1024) pass.
    ASSERT_EQ(sent.size(), 2u);
    // The second record's u32Len word carries the 1024 that was passed in.
    EXPECT_EQ(record_of_len(sent[1].in), 1024u);
    // Send-frame wait check comes after the pointer.
    VIDEO_FRAME_INFO_S frame = {};
    testing::internal::CaptureStderr();
    // A null frame with a bad wait still gets the pointer code, which shows that the pointer is
    // tested first.
    EXPECT_EQ(u32(VX_MPI_VENC_SendFrame(3, nullptr, -2)), 0xA0088006u);
    // With a valid frame pointer, the same -2 wait is now refused as a parameter.
    EXPECT_EQ(u32(VX_MPI_VENC_SendFrame(3, &frame, -2)), 0xA0088003u);
    // Capturing stderr here only keeps the refusal messages out of the test output.
    testing::internal::GetCapturedStderr();
}

TEST_F(venc_calls_test, region_index_checks_in_order) {
    VENC_ROI_CFG_S roi;
    memset(&roi, 0, sizeof roi);
    VENC_SSE_CFG_S sse;
    memset(&sse, 0, sizeof sse);
    testing::internal::CaptureStderr();
    // Index 8 with a null pointer returns the index code, so GetRoiCfg tests the index before the
    // pointer.
    EXPECT_EQ(u32(VX_MPI_VENC_GetRoiCfg(2, 8, nullptr)), 0xA0088003u);
    // Index 7 is accepted, so the null pointer is what gets reported.
    EXPECT_EQ(u32(VX_MPI_VENC_GetRoiCfg(2, 7, nullptr)), 0xA0088006u);
    // 0xFFFFFFFF is out of range as an unsigned index; no negative value gets through.
    EXPECT_EQ(u32(VX_MPI_VENC_GetRoiCfg(2, 0xFFFFFFFFu, &roi)), 0xA0088003u);
    // SetRoiCfg reads its index from inside the structure, so the pointer has to be checked first.
    EXPECT_EQ(u32(VX_MPI_VENC_SetRoiCfg(2, nullptr)), 0xA0088006u);
    roi.u32Index = 8;
    // The index stored in the structure goes through the same range check as the getter's
    // argument.
    EXPECT_EQ(u32(VX_MPI_VENC_SetRoiCfg(2, &roi)), 0xA0088003u);
    // GetSSERegion checks in the opposite order: with index 9 and a null pointer it still returns
    // the pointer code.
    EXPECT_EQ(u32(VX_MPI_VENC_GetSSERegion(2, 9, nullptr)), 0xA0088006u);
    // Once the pointer is valid, index 9 gets the index code.
    EXPECT_EQ(u32(VX_MPI_VENC_GetSSERegion(2, 9, &sse)), 0xA0088003u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("func:VX_MPI_VENC_GetRoiCfg, RoiIndex  8 err,should in [0,VENC_MAX_ROI_NUM)\n"), std::string::npos);
    EXPECT_NE(err.find("func:VX_MPI_VENC_GetSSERegion, SseIndex  9 err,should in [0,VENC_MAX_SSE_NUM)\n"), std::string::npos);
    // None of the refused region calls sent its request (21, 22 or 133).
    EXPECT_TRUE(requests_of("/dev/venc", 'E', 21).empty());
    EXPECT_TRUE(requests_of("/dev/venc", 'E', 22).empty());
    EXPECT_TRUE(requests_of("/dev/venc", 'E', 133).empty());
    // The index field is cleared first so the check below can show that the getter writes it.
    sse.u32Index = 0;
    VX_MPI_VENC_GetSSERegion(2, 3, &sse);
    // The getter stores its index argument, 3, into the caller's structure.
    EXPECT_EQ(sse.u32Index, 3u);
    // Offset 0 reads the request's first word, which carries that same index 3.
    EXPECT_EQ(record_of_len(requests_of("/dev/venc", 'E', 133).back().in, 0), 3u);
    // The priority getter tests its pointer before the module start.
    vboard::media::clear_requests();
    testing::internal::CaptureStderr();
    // Channel 128 is out of range, so the channel code comes before any pointer test.
    EXPECT_EQ(u32(VX_MPI_VENC_GetChnlPriority(128, nullptr)), 0xA0088002u);
    // Channel 40 passes the range check, and the null pointer is then refused.
    EXPECT_EQ(u32(VX_MPI_VENC_GetChnlPriority(40, nullptr)), 0xA0088006u);
    testing::internal::GetCapturedStderr();
    // Neither refusal issued request 20, which the module-parameter test calls the bind request.
    EXPECT_TRUE(requests_of("/dev/venc", 'E', 20).empty());
}

// Builds a capture-free lambda around one call. The `p` parameter is the buffer the table helper
// supplies, and the void cast keeps rows that take no pointer free of unused warnings.
#define G(expr) [](void* p) { (void)p; return expr; }
// Casts the supplied buffer to the argument type that the call expects.
#define PR(T) static_cast<T*>(p)

TEST_F(venc_calls_test, every_call_sends_its_request) {
    // Static storage lets the capture-free lambdas refer to the array without capturing it.
    static uint8_t data[4] = {1, 2, 3, 4};
    static VENC_PACK_S pack;
    // Each row lists the call's name, the call itself, the request group 'E', the request number,
    // the transfer kind, the payload size, and whether the call takes `p`. InsertUserData turns a
    // null `p` into a null data pointer so that its row fits the same pattern.
    const std::vector<request_case> cases = {
        {"CreateChn", G(VX_MPI_VENC_CreateChn(9, PR(VENC_CHN_ATTR_S))), 'E', 0, kW, 88, true},
        {"DestroyChn", G(VX_MPI_VENC_DestroyChn(9)), 'E', 1, kNone, 0, false},
        {"ResetChn", G(VX_MPI_VENC_ResetChn(9)), 'E', 55, kNone, 0, false},
        {"StartRecvPic", G(VX_MPI_VENC_StartRecvPic(9)), 'E', 6, kNone, 0, false},
        {"StopRecvPic", G(VX_MPI_VENC_StopRecvPic(9)), 'E', 7, kNone, 0, false},
        {"Query", G(VX_MPI_VENC_Query(9, PR(VencChnStatus))), 'E', 10, kR, 24, true},
        {"GetStreamBufInfo", G(VX_MPI_VENC_GetStreamBufInfo(9, PR(VencStreamBufInfo))), 'E', 11, kR, 16, true},
        {"SendFrame", G(VX_MPI_VENC_SendFrame(9, PR(VIDEO_FRAME_INFO_S), 0)), 'E', 56, kW, sizeof(VENC_SEND_FRAME_REQ_S), true},
        {"SendFrameEx", G(VX_MPI_VENC_SendFrameEx(9, PR(VencFrameInfoEx), 0)), 'E', 132, kW, sizeof(VENC_SEND_FRAME_REQ_S), true},
        {"InsertUserData", G(VX_MPI_VENC_InsertUserData(9, p ? data : nullptr, 4)), 'E', 17, kW, sizeof(VENC_USER_DATA_REQ_S), true},
        {"RequestIDR", G(VX_MPI_VENC_RequestIDR(9, 1)), 'E', 16, kW, 4, false},
        {"SetMaxStreamCnt", G(VX_MPI_VENC_SetMaxStreamCnt(9, 3)), 'E', 18, kRW, 4, false},
        {"GetMaxStreamCnt", G(VX_MPI_VENC_GetMaxStreamCnt(9, PR(VX_U32))), 'E', 19, kRW, 4, true},
        {"GetChnAttr", G(VX_MPI_VENC_GetChnAttr(9, PR(VENC_CHN_ATTR_S))), 'E', 104, kRW, 88, true},
        {"SetChnAttr", G(VX_MPI_VENC_SetChnAttr(9, PR(VENC_CHN_ATTR_S))), 'E', 103, kW, 88, true},
        {"SetRcParam", G(VX_MPI_VENC_SetRcParam(9, PR(VENC_RC_PARAM_S))), 'E', 2, kW, 452, true},
        {"GetRcParam", G(VX_MPI_VENC_GetRcParam(9, PR(VENC_RC_PARAM_S))), 'E', 3, kRW, 452, true},
        {"SetFrameRate", G(VX_MPI_VENC_SetFrameRate(9, PR(VENC_FRAME_RATE_S))), 'E', 51, kW, 8, true},
        {"GetFrameRate", G(VX_MPI_VENC_GetFrameRate(9, PR(VENC_FRAME_RATE_S))), 'E', 52, kR, 8, true},
        {"GetRoiCfg", G(VX_MPI_VENC_GetRoiCfg(9, 1, PR(VENC_ROI_CFG_S))), 'E', 21, kRW, 32, true},
        {"SetRoiCfg", G(VX_MPI_VENC_SetRoiCfg(9, PR(VENC_ROI_CFG_S))), 'E', 22, kW, 32, true},
        {"GetRoiCfgEx", G(VX_MPI_VENC_GetRoiCfgEx(9, 1, PR(VENC_ROI_CFG_EX_S))), 'E', 23, kRW, 88, true},
        {"SetRoiCfgEx", G(VX_MPI_VENC_SetRoiCfgEx(9, PR(VENC_ROI_CFG_EX_S))), 'E', 24, kW, 88, true},
        {"SetRoiBgFrameRate", G(VX_MPI_VENC_SetRoiBgFrameRate(9, PR(VENC_ROIBG_FRAME_RATE_S))), 'E', 57, kW, 8, true},
        {"GetRoiBgFrameRate", G(VX_MPI_VENC_GetRoiBgFrameRate(9, PR(VENC_ROIBG_FRAME_RATE_S))), 'E', 58, kR, 8, true},
        {"SetH264SliceSplit", G(VX_MPI_VENC_SetH264SliceSplit(9, PR(VENC_H264_SLICE_SPLIT_S))), 'E', 25, kW, 12, true},
        {"GetH264SliceSplit", G(VX_MPI_VENC_GetH264SliceSplit(9, PR(VENC_H264_SLICE_SPLIT_S))), 'E', 26, kR, 12, true},
        {"SetH264InterPred", G(VX_MPI_VENC_SetH264InterPred(9, PR(VENC_H264_INTER_PRED_S))), 'E', 27, kW, 28, true},
        {"GetH264InterPred", G(VX_MPI_VENC_GetH264InterPred(9, PR(VENC_H264_INTER_PRED_S))), 'E', 28, kR, 28, true},
        {"SetH264IntraPred", G(VX_MPI_VENC_SetH264IntraPred(9, PR(VENC_H264_INTRA_PRED_S))), 'E', 29, kW, 16, true},
        {"GetH264IntraPred", G(VX_MPI_VENC_GetH264IntraPred(9, PR(VENC_H264_INTRA_PRED_S))), 'E', 30, kR, 16, true},
        {"SetH264Trans", G(VX_MPI_VENC_SetH264Trans(9, PR(VENC_H264_TRANS_S))), 'E', 31, kW, 144, true},
        {"GetH264Trans", G(VX_MPI_VENC_GetH264Trans(9, PR(VENC_H264_TRANS_S))), 'E', 32, kR, 144, true},
        {"SetH264Entropy", G(VX_MPI_VENC_SetH264Entropy(9, PR(VENC_H264_ENTROPY_S))), 'E', 33, kW, 20, true},
        {"GetH264Entropy", G(VX_MPI_VENC_GetH264Entropy(9, PR(VENC_H264_ENTROPY_S))), 'E', 34, kR, 20, true},
        {"SetH264Poc", G(VX_MPI_VENC_SetH264Poc(9, PR(VENC_H264_POC_S))), 'E', 35, kW, 4, true},
        {"GetH264Poc", G(VX_MPI_VENC_GetH264Poc(9, PR(VENC_H264_POC_S))), 'E', 36, kR, 4, true},
        {"SetH264Dblk", G(VX_MPI_VENC_SetH264Dblk(9, PR(VENC_H264_DBLK_S))), 'E', 37, kW, 12, true},
        {"GetH264Dblk", G(VX_MPI_VENC_GetH264Dblk(9, PR(VENC_H264_DBLK_S))), 'E', 38, kR, 12, true},
        {"SetH264Vui", G(VX_MPI_VENC_SetH264Vui(9, PR(VENC_H264_VUI_S))), 'E', 39, kW, 28, true},
        {"GetH264Vui", G(VX_MPI_VENC_GetH264Vui(9, PR(VENC_H264_VUI_S))), 'E', 40, kR, 28, true},
        {"SetH264IdrPicId", G(VX_MPI_VENC_SetH264IdrPicId(9, PR(VENC_H264_IDRPICID_S))), 'E', 63, kW, 8, true},
        {"GetH264IdrPicId", G(VX_MPI_VENC_GetH264IdrPicId(9, PR(VENC_H264_IDRPICID_S))), 'E', 64, kR, 8, true},
        {"SetJpegParam", G(VX_MPI_VENC_SetJpegParam(9, PR(VENC_JPEG_PARAM_S))), 'E', 41, kW, 200, true},
        {"GetJpegParam", G(VX_MPI_VENC_GetJpegParam(9, PR(VENC_JPEG_PARAM_S))), 'E', 42, kR, 200, true},
        {"SetMjpegParam", G(VX_MPI_VENC_SetMjpegParam(9, PR(VENC_MJPEG_PARAM_S))), 'E', 43, kW, 196, true},
        {"GetMjpegParam", G(VX_MPI_VENC_GetMjpegParam(9, PR(VENC_MJPEG_PARAM_S))), 'E', 44, kR, 196, true},
        {"StartRecvPicEx", G(VX_MPI_VENC_StartRecvPicEx(9, PR(VENC_RECV_PIC_PARAM_S))), 'E', 47, kW, 4, true},
        {"SetRefParam", G(VX_MPI_VENC_SetRefParam(9, PR(VENC_REF_PARAM_S))), 'E', 48, kW, 12, true},
        {"GetRefParam", G(VX_MPI_VENC_GetRefParam(9, PR(VENC_REF_PARAM_S))), 'E', 49, kR, 12, true},
        {"EnableIDR", G(VX_MPI_VENC_EnableIDR(9, 1)), 'E', 50, kW, 4, false},
        {"SetCrop", G(VX_MPI_VENC_SetCrop(9, PR(VENC_CROP_CFG_S))), 'E', 53, kW, 20, true},
        {"GetCrop", G(VX_MPI_VENC_GetCrop(9, PR(VENC_CROP_CFG_S))), 'E', 54, kR, 20, true},
        {"SetColor2Grey", G(VX_MPI_VENC_SetColor2Grey(9, PR(VENC_COLOR2GREY_S))), 'E', 61, kW, 4, true},
        {"GetColor2Grey", G(VX_MPI_VENC_GetColor2Grey(9, PR(VENC_COLOR2GREY_S))), 'E', 62, kR, 4, true},
        {"SetH265SliceSplit", G(VX_MPI_VENC_SetH265SliceSplit(9, PR(VENC_H265_SLICE_SPLIT_S))), 'E', 65, kW, 16, true},
        {"GetH265SliceSplit", G(VX_MPI_VENC_GetH265SliceSplit(9, PR(VENC_H265_SLICE_SPLIT_S))), 'E', 66, kR, 16, true},
        {"SetH265PredUnit", G(VX_MPI_VENC_SetH265PredUnit(9, PR(VENC_H265_PU_S))), 'E', 69, kW, 36, true},
        {"GetH265PredUnit", G(VX_MPI_VENC_GetH265PredUnit(9, PR(VENC_H265_PU_S))), 'E', 70, kR, 36, true},
        {"SetH265Trans", G(VX_MPI_VENC_SetH265Trans(9, PR(VENC_H265_TRANS_S))), 'E', 71, kW, 744, true},
        {"GetH265Trans", G(VX_MPI_VENC_GetH265Trans(9, PR(VENC_H265_TRANS_S))), 'E', 72, kR, 744, true},
        {"SetH265Entropy", G(VX_MPI_VENC_SetH265Entropy(9, PR(VENC_H265_ENTROPY_S))), 'E', 73, kW, 4, true},
        {"GetH265Entropy", G(VX_MPI_VENC_GetH265Entropy(9, PR(VENC_H265_ENTROPY_S))), 'E', 74, kR, 4, true},
        {"SetH265Dblk", G(VX_MPI_VENC_SetH265Dblk(9, PR(VENC_H265_DBLK_S))), 'E', 75, kW, 12, true},
        {"GetH265Dblk", G(VX_MPI_VENC_GetH265Dblk(9, PR(VENC_H265_DBLK_S))), 'E', 76, kR, 12, true},
        {"SetH265Sao", G(VX_MPI_VENC_SetH265Sao(9, PR(VENC_H265_SAO_S))), 'E', 77, kW, 8, true},
        {"GetH265Sao", G(VX_MPI_VENC_GetH265Sao(9, PR(VENC_H265_SAO_S))), 'E', 78, kR, 8, true},
        {"SetH265Timing", G(VX_MPI_VENC_SetH265Timing(9, PR(VENC_H265_TIMING_S))), 'E', 79, kW, 16, true},
        {"GetH265Timing", G(VX_MPI_VENC_GetH265Timing(9, PR(VENC_H265_TIMING_S))), 'E', 80, kR, 16, true},
        {"SetH265Vui", G(VX_MPI_VENC_SetH265Vui(9, PR(VENC_H265_VUI_S))), 'E', 81, kW, 36, true},
        {"GetH265Vui", G(VX_MPI_VENC_GetH265Vui(9, PR(VENC_H265_VUI_S))), 'E', 82, kR, 36, true},
        {"SetFrameLostStrategy", G(VX_MPI_VENC_SetFrameLostStrategy(9, PR(VENC_FRAMELOST_S))), 'E', 83, kW, 16, true},
        {"GetFrameLostStrategy", G(VX_MPI_VENC_GetFrameLostStrategy(9, PR(VENC_FRAMELOST_S))), 'E', 84, kR, 16, true},
        {"SetChnlPriority", G(VX_MPI_VENC_SetChnlPriority(9, 2)), 'E', 96, kW, 4, false},
        {"GetChnlPriority", G(VX_MPI_VENC_GetChnlPriority(9, PR(VX_U32))), 'E', 97, kR, 4, true},
        {"SetSuperFrameCfg", G(VX_MPI_VENC_SetSuperFrameCfg(9, PR(VENC_SUPERFRAME_CFG_S))), 'E', 99, kW, 20, true},
        {"GetSuperFrameCfg", G(VX_MPI_VENC_GetSuperFrameCfg(9, PR(VENC_SUPERFRAME_CFG_S))), 'E', 100, kR, 20, true},
        {"AttachVbPool", G(VX_MPI_VENC_AttachVbPool(9, 4)), 'E', 105, kW, 4, false},
        {"DetachVbPool", G(VX_MPI_VENC_DetachVbPool(9)), 'E', 106, kNone, 0, false},
        {"SetIntraRefresh", G(VX_MPI_VENC_SetIntraRefresh(9, PR(VENC_INTRA_REFRESH_S))), 'E', 107, kW, 16, true},
        {"GetIntraRefresh", G(VX_MPI_VENC_GetIntraRefresh(9, PR(VENC_INTRA_REFRESH_S))), 'E', 108, kRW, 16, true},
        {"SetModParam", G(VX_MPI_VENC_SetModParam(PR(VENC_PARAM_MOD_S))), 'E', 125, kW, 28, true},
        {"GetModParam", G(VX_MPI_VENC_GetModParam(PR(VENC_PARAM_MOD_S))), 'E', 126, kRW, 28, true},
        {"EnableAdvSmartP", G(VX_MPI_VENC_EnableAdvSmartP(9, 1)), 'E', 127, kW, 4, false},
        {"GetSSERegion", G(VX_MPI_VENC_GetSSERegion(9, 2, PR(VENC_SSE_CFG_S))), 'E', 133, kRW, 24, true},
        {"SetSSERegion", G(VX_MPI_VENC_SetSSERegion(9, PR(VENC_SSE_CFG_S))), 'E', 134, kW, 24, true},
        {"SetRcAdvParam", G(VX_MPI_VENC_SetRcAdvParam(9, PR(VENC_RC_ADVPARAM_S))), 'E', 142, kW, 4, true},
        {"GetRcAdvParam", G(VX_MPI_VENC_GetRcAdvParam(9, PR(VENC_RC_ADVPARAM_S))), 'E', 143, kR, 4, true},
        {"SetHierarchicalQp", G(VX_MPI_VENC_SetHierarchicalQp(9, PR(VENC_HIERARCHICAL_QP_S))), 'E', 144, kW, 36, true},
        {"GetHierarchicalQp", G(VX_MPI_VENC_GetHierarchicalQp(9, PR(VENC_HIERARCHICAL_QP_S))), 'E', 145, kRW, 36, true},
    };
    (void)pack;
    // The arguments are the device, request number 20, the table, and the code that the pointer
    // checks return throughout this file.
    check_requests("/dev/venc", 20, cases, 0xA0088006);
}

TEST_F(venc_calls_test, descriptor_life_cycle) {
    // The system has to be started before a channel can be created.
    ASSERT_EQ(VX_MPI_SYS_Init(), 0);
    chain_config c;
    VENC_CHN_ATTR_S a = make_attr(c);
    ASSERT_EQ(VX_MPI_VENC_CreateChn(20, &a), 0);
    // Creating a channel gives it a descriptor that the later checks compare against.
    int fd = VX_MPI_VENC_GetFd(20);
    ASSERT_GE(fd, 0);
    // A second creation on the same channel returns the board's code as it is, with no translation
    // in the wrapper.
    EXPECT_EQ(u32(VX_MPI_VENC_CreateChn(20, &a)), 0xA0088009u);  // the board's duplicate refusal, unchanged
    EXPECT_EQ(VX_MPI_VENC_DestroyChn(20), 0);
    // After a destroy, GetFd still returns the same descriptor.
    EXPECT_EQ(VX_MPI_VENC_GetFd(20), fd);  // destroying keeps the descriptor
    // Attributes of a destroyed channel: the existence test answers "no such object".
    VENC_CHN_ATTR_S back;
    // For a channel that was destroyed but still has its descriptor open, the attributes request
    // is answered with 0xA0088005.
    EXPECT_EQ(u32(VX_MPI_VENC_GetChnAttr(20, &back)), 0xA0088005u);
    // Closing the last channel descriptor closes the memory descriptor; the next creation opens a new one.
    for (int ch = 0; ch < VENC_MAX_CHN_NUM; ++ch) EXPECT_EQ(VX_MPI_VENC_CloseFd(ch), 0);
    // Closing a channel that is already closed returns 0 again.
    EXPECT_EQ(VX_MPI_VENC_CloseFd(20), 0);  // already closed
    // Starting a fresh log isolates what the re-creation below does.
    vboard::media::clear_requests();
    ASSERT_EQ(VX_MPI_VENC_CreateChn(20, &a), 0);
    // Exactly one mapping exists after the re-creation, which shows the memory descriptor was
    // opened afresh.
    EXPECT_EQ(vboard::media::mappings().size(), 1u);
    EXPECT_EQ(VX_MPI_VENC_DestroyChn(20), 0);
    // An unknown payload type is the board's "illegal parameter".
    a.enType = 33;
    // A separate channel, 21, is used so the refusal cannot come from the channel that was just
    // destroyed.
    EXPECT_EQ(u32(VX_MPI_VENC_CreateChn(21, &a)), 0xA0088003u);
    // The result is ignored because the test is already over.
    VX_MPI_SYS_Exit();
}

}  // namespace
