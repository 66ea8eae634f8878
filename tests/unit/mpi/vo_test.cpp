// Video output module: shared descriptors and their words, check order (the
// descriptor before the pointer), the luma query, frames, and every request.
#include <string.h>

#include "media_fixture.h"
#include "mpi_vo.h"
#include "video_request_table.h"

using vboard::media::requests_of;

namespace {

class vo_test : public media_test {};

std::vector<uint32_t> bind_words() {
    // Collects the word of every bind request, request 0, in the order they were sent.
    std::vector<uint32_t> out;
    for (const auto& r : requests_of("/dev/vo", 'O', 0)) out.push_back(record_of<uint32_t>(r.in));
    return out;
}

// Runs first: the slots it names are still closed.
TEST_F(vo_test, objects_share_descriptors_by_their_words) {
    EXPECT_EQ(VX_MPI_VO_Enable(0), 0);
    EXPECT_EQ(VX_MPI_VO_EnableVideoLayer(0), 0);
    EXPECT_EQ(VX_MPI_VO_EnableChn(0, 0), 0);
    EXPECT_EQ(VX_MPI_VO_Cmd91(), 0);
    // Device 0, layer 0, channel (0, 0) and Cmd91 all use word 0, so the four calls share one
    // descriptor and send a single bind.
    EXPECT_EQ(bind_words(), std::vector<uint32_t>{0});
    vboard::media::clear_requests();
    VX_MPI_VO_EnableVideoLayer(3);
    VX_MPI_VO_EnableChn(3, 0);
    VX_MPI_VO_EnableChn(3, 5);
    VX_MPI_VO_BindVideoLayer(2, 1);
    VX_MPI_VO_CascadePosBindChn(4, 1, 7);
    VX_MPI_VO_BindGraphicLayer(2, 1);
    VX_MPI_VO_EnableWbc(0);
    // Seven calls send six binds. Layer 3's word is 0x300 and channel (3, 0) has the same word, so
    // it reuses that descriptor; channel (3, 5) gets 0x305. Traced from the arguments,
    // BindVideoLayer(2, 1) gives 1 << 16 | 2 << 8, and the cascade call for device 1, channel 7
    // gives 0x10007.
    EXPECT_EQ(bind_words(), (std::vector<uint32_t>{0x300, 0x305, 0x10200, 0x10007, 0xA0000000u, 0x08000000u}));
    // The graphic-layer binding carries the device; the cascade position its position.
    EXPECT_EQ(record_of<uint32_t>(requests_of("/dev/vo", 'O', 93).back().in), 1u);
    EXPECT_EQ(record_of<uint32_t>(requests_of("/dev/vo", 'O', 89).back().in), 4u);
    // A null record on a closed channel: opened and bound first, then refused.
    vboard::media::clear_requests();
    testing::internal::CaptureStderr();
    // The descriptor check comes before the pointer check: layer 1, channel 9 is opened and bound
    // with word 0x109, and only then is the null record refused, so request 50 is never sent.
    EXPECT_EQ(u32(VX_MPI_VO_SetChnAttr(1, 9, nullptr)), 0xA00F8006u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("NULL addr!\r\n"), std::string::npos);
    EXPECT_EQ(bind_words(), std::vector<uint32_t>{0x109});
    EXPECT_TRUE(requests_of("/dev/vo", 'O', 50).empty());
}

TEST_F(vo_test, numbers_out_of_range) {
    struct range_case {
        const char* name;
        std::function<VX_S32()> call;
        uint32_t code;
        const char* message;
    };
    // The order of checks shows in the mixed rows. A bad layer is reported before a bad channel,
    // and graphic layer 1 and video layer 1 pass, so their bad device 9 is what gets reported. A
    // cascade call checks the device before the channel.
    const range_case cases[] = {
        {"device 9", [] { return VX_MPI_VO_Enable(9); }, 0xA00F8001, "VoDev(9) is invalid\r\n"},
        {"device -1", [] { return VX_MPI_VO_Enable(-1); }, 0xA00F8001, "VoDev(-1) is invalid\r\n"},
        {"layer 10", [] { return VX_MPI_VO_EnableVideoLayer(10); }, 0xA00F806D, "VoLayer(10) is invalid\r\n"},
        {"channel 64", [] { return VX_MPI_VO_EnableChn(1, 64); }, 0xA00F8002, "VoChn(64) is invalid\r\n"},
        {"layer before channel", [] { return VX_MPI_VO_EnableChn(10, 64); }, 0xA00F806D, "VoLayer(10) is invalid\r\n"},
        {"wbc 1", [] { return VX_MPI_VO_EnableWbc(1); }, 0xA00F806C, "WBC(1) is invalid\r\n"},
        {"graphic layer 5", [] { return VX_MPI_VO_SetGraphicLayerCSC(5, nullptr); }, 0xA00F8068, "u32Layer(5) is invalid\r\n"},
        {"gfx then device", [] { return VX_MPI_VO_BindGraphicLayer(1, 9); }, 0xA00F8001, "VoDev(9) is invalid\r\n"},
        {"bind layer then device", [] { return VX_MPI_VO_BindVideoLayer(1, 9); }, 0xA00F8001, "VoDev(9) is invalid\r\n"},
        {"cascade device", [] { return VX_MPI_VO_CascadePosBindChn(0, 9, 64); }, 0xA00F8001, "VoDev(9) is invalid\r\n"},
        {"cascade channel", [] { return VX_MPI_VO_CascadePosUnBindChn(0, 1, 64); }, 0xA00F8002, "VoChn(64) is invalid\r\n"},
    };
    for (const range_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        vboard::media::clear_requests();
        testing::internal::CaptureStderr();
        EXPECT_EQ(u32(tc.call()), tc.code);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(tc.message), std::string::npos) << err;
        EXPECT_EQ(err.find("[Func]:VX_MPI_VO_"), 0u) << err;
        // Range failures, unlike the null check above, come before the descriptor is opened, so
        // nothing reaches /dev/vo.
        EXPECT_TRUE(vboard::media::requests("/dev/vo").empty());
    }
}

#define G(expr) [](void* p) { (void)p; return expr; }
#define PR(T) static_cast<T*>(p)

TEST_F(vo_test, every_call_sends_its_request) {
    // G makes captureless lambdas, which can reach only objects with static storage, so the region
    // data for GetChnRegionLuma lives in statics. info is assigned again on each run.
    static VO_RECT_S rects[2];
    static VO_REGION_INFO_S info;
    info = {rects, 2};
    static VX_U32 luma[64];
    // Fetch and send requests carry the larger VIDEO_FRAME_REQ_S, which also holds the wait time,
    // while release requests carry only the frame info.
    const size_t F = sizeof(VIDEO_FRAME_REQ_S), I = sizeof(VIDEO_FRAME_INFO_S);
    const std::vector<request_case> cases = {
        {"Enable", G(VX_MPI_VO_Enable(4)), 'O', 2, kNone, 0, false},
        {"Disable", G(VX_MPI_VO_Disable(4)), 'O', 3, kNone, 0, false},
        {"SetPubAttr", G(VX_MPI_VO_SetPubAttr(4, PR(VO_PUB_ATTR_S))), 'O', 4, kW, 60, true},
        {"GetPubAttr", G(VX_MPI_VO_GetPubAttr(4, PR(VO_PUB_ATTR_S))), 'O', 5, kR, 60, true},
        {"SetDevFrameRate", G(VX_MPI_VO_SetDevFrameRate(4, 30)), 'O', 6, kW, 4, false},
        {"GetDevFrameRate", G(VX_MPI_VO_GetDevFrameRate(4, PR(VX_U32))), 'O', 7, kR, 4, true},
        {"SetVtth", G(VX_MPI_VO_SetVtth(4, 1)), 'O', 8, kW, 4, false},
        {"GetVtth", G(VX_MPI_VO_GetVtth(4, PR(VX_U32))), 'O', 9, kR, 4, true},
        {"EnableCascadeDev", G(VX_MPI_VO_EnableCascadeDev(4)), 'O', 85, kNone, 0, false},
        {"DisableCascadeDev", G(VX_MPI_VO_DisableCascadeDev(4)), 'O', 86, kNone, 0, false},
        {"SetCascadePattern", G(VX_MPI_VO_SetCascadePattern(4, 1)), 'O', 87, kW, 4, false},
        {"GetCascadePattern", G(VX_MPI_VO_GetCascadePattern(4, PR(VX_U32))), 'O', 88, kR, 4, true},
        {"SetVgaParam", G(VX_MPI_VO_SetVgaParam(4, PR(VO_VGA_PARAM_S))), 'O', 97, kW, 28, true},
        {"GetVgaParam", G(VX_MPI_VO_GetVgaParam(4, PR(VO_VGA_PARAM_S))), 'O', 98, kR, 28, true},
        {"SetHdmiParam", G(VX_MPI_VO_SetHdmiParam(4, PR(VO_HDMI_PARAM_S))), 'O', 99, kW, 20, true},
        {"GetHdmiParam", G(VX_MPI_VO_GetHdmiParam(4, PR(VO_HDMI_PARAM_S))), 'O', 100, kR, 20, true},
        {"SetVtth2", G(VX_MPI_VO_SetVtth2(4, 1)), 'O', 102, kW, 4, false},
        {"GetVtth2", G(VX_MPI_VO_GetVtth2(4, PR(VX_U32))), 'O', 103, kR, 4, true},
        {"EnableVideoLayer", G(VX_MPI_VO_EnableVideoLayer(6)), 'O', 24, kNone, 0, false},
        {"DisableVideoLayer", G(VX_MPI_VO_DisableVideoLayer(6)), 'O', 25, kNone, 0, false},
        {"SetVideoLayerAttr", G(VX_MPI_VO_SetVideoLayerAttr(6, PR(VO_VIDEO_LAYER_ATTR_S))), 'O', 26, kW, 40, true},
        {"GetVideoLayerAttr", G(VX_MPI_VO_GetVideoLayerAttr(6, PR(VO_VIDEO_LAYER_ATTR_S))), 'O', 27, kR, 40, true},
        {"SetVideoLayerCompressAttr", G(VX_MPI_VO_SetVideoLayerCompressAttr(6, PR(VO_COMPRESS_ATTR_S))), 'O', 28, kW, 4, true},
        {"GetVideoLayerCompressAttr", G(VX_MPI_VO_GetVideoLayerCompressAttr(6, PR(VO_COMPRESS_ATTR_S))), 'O', 29, kR, 4, true},
        {"SetVideoLayerPriority", G(VX_MPI_VO_SetVideoLayerPriority(6, 1)), 'O', 32, kW, 4, false},
        {"GetVideoLayerPriority", G(VX_MPI_VO_GetVideoLayerPriority(6, PR(VX_U32))), 'O', 33, kR, 4, true},
        {"SetVideoLayerCSC", G(VX_MPI_VO_SetVideoLayerCSC(6, PR(VO_CSC_S))), 'O', 34, kW, 20, true},
        {"GetVideoLayerCSC", G(VX_MPI_VO_GetVideoLayerCSC(6, PR(VO_CSC_S))), 'O', 35, kR, 20, true},
        {"SetDispBufLen", G(VX_MPI_VO_SetDispBufLen(6, 3)), 'O', 36, kW, 4, false},
        {"GetDispBufLen", G(VX_MPI_VO_GetDispBufLen(6, PR(VX_U32))), 'O', 37, kR, 4, true},
        {"SetPlayToleration", G(VX_MPI_VO_SetPlayToleration(6, 3)), 'O', 38, kW, 4, false},
        {"GetPlayToleration", G(VX_MPI_VO_GetPlayToleration(6, PR(VX_U32))), 'O', 39, kR, 4, true},
        {"GetScreenFrame", G(VX_MPI_VO_GetScreenFrame(6, PR(VIDEO_FRAME_INFO_S), 5)), 'O', 40, kRW, F, true},
        {"ReleaseScreenFrame", G(VX_MPI_VO_ReleaseScreenFrame(6, PR(VIDEO_FRAME_INFO_S))), 'O', 41, kW, I, true},
        {"SetVideoLayerPartitionMode", G(VX_MPI_VO_SetVideoLayerPartitionMode(6, 1)), 'O', 42, kW, 4, false},
        {"GetVideoLayerPartitionMode", G(VX_MPI_VO_GetVideoLayerPartitionMode(6, PR(VX_U32))), 'O', 43, kR, 4, true},
        {"SetAttrBegin", G(VX_MPI_VO_SetAttrBegin(6)), 'O', 44, kNone, 0, false},
        {"SetAttrEnd", G(VX_MPI_VO_SetAttrEnd(6)), 'O', 45, kNone, 0, false},
        {"BindVideoLayer", G(VX_MPI_VO_BindVideoLayer(6, 4)), 'O', 30, kNone, 0, false},
        {"UnBindVideoLayer", G(VX_MPI_VO_UnBindVideoLayer(6, 4)), 'O', 31, kNone, 0, false},
        {"EnableRecvFrameRateMatch", G(VX_MPI_VO_EnableRecvFrameRateMatch(6, 7)), 'O', 10, kNone, 0, false},
        {"DisableRecvFrameRateMatch", G(VX_MPI_VO_DisableRecvFrameRateMatch(6, 7)), 'O', 11, kNone, 0, false},
        {"EnableChn", G(VX_MPI_VO_EnableChn(6, 7)), 'O', 48, kNone, 0, false},
        {"DisableChn", G(VX_MPI_VO_DisableChn(6, 7)), 'O', 49, kNone, 0, false},
        {"SetChnAttr", G(VX_MPI_VO_SetChnAttr(6, 7, PR(VO_CHN_ATTR_S))), 'O', 50, kW, 24, true},
        {"GetChnAttr", G(VX_MPI_VO_GetChnAttr(6, 7, PR(VO_CHN_ATTR_S))), 'O', 51, kR, 24, true},
        {"SetChnParam", G(VX_MPI_VO_SetChnParam(6, 7, PR(VO_CHN_PARAM_S))), 'O', 52, kW, 24, true},
        {"GetChnParam", G(VX_MPI_VO_GetChnParam(6, 7, PR(VO_CHN_PARAM_S))), 'O', 53, kR, 24, true},
        {"SetChnDispPos", G(VX_MPI_VO_SetChnDispPos(6, 7, PR(VO_POINT_S))), 'O', 54, kW, 8, true},
        {"GetChnDispPos", G(VX_MPI_VO_GetChnDispPos(6, 7, PR(VO_POINT_S))), 'O', 55, kR, 8, true},
        {"SetChnField", G(VX_MPI_VO_SetChnField(6, 7, 1)), 'O', 56, kW, 4, false},
        {"GetChnField", G(VX_MPI_VO_GetChnField(6, 7, PR(VX_U32))), 'O', 57, kR, 4, true},
        {"SendFrame", G(VX_MPI_VO_SendFrame(6, 7, PR(VIDEO_FRAME_INFO_S), 5)), 'O', 58, kW, F, true},
        {"GetChnFrame", G(VX_MPI_VO_GetChnFrame(6, 7, PR(VIDEO_FRAME_INFO_S), 5)), 'O', 59, kRW, F, true},
        {"ReleaseChnFrame", G(VX_MPI_VO_ReleaseChnFrame(6, 7, PR(VIDEO_FRAME_INFO_S))), 'O', 60, kW, I, true},
        {"GetChnFrameRate", G(VX_MPI_VO_GetChnFrameRate(6, 7, PR(VX_U32))), 'O', 61, kR, 4, true},
        {"SetChnFrameRate", G(VX_MPI_VO_SetChnFrameRate(6, 7, 25)), 'O', 62, kW, 4, false},
        {"PauseChn", G(VX_MPI_VO_PauseChn(6, 7)), 'O', 63, kNone, 0, false},
        {"ResumeChn", G(VX_MPI_VO_ResumeChn(6, 7)), 'O', 64, kNone, 0, false},
        {"StepChn", G(VX_MPI_VO_StepChn(6, 7)), 'O', 65, kNone, 0, false},
        {"RefreshChn", G(VX_MPI_VO_RefreshChn(6, 7)), 'O', 66, kNone, 0, false},
        {"SetZoomInWindow", G(VX_MPI_VO_SetZoomInWindow(6, 7, PR(VO_ZOOM_ATTR_S))), 'O', 67, kW, 20, true},
        {"GetZoomInWindow", G(VX_MPI_VO_GetZoomInWindow(6, 7, PR(VO_ZOOM_ATTR_S))), 'O', 68, kR, 20, true},
        {"ShowChn", G(VX_MPI_VO_ShowChn(6, 7)), 'O', 69, kNone, 0, false},
        {"HideChn", G(VX_MPI_VO_HideChn(6, 7)), 'O', 70, kNone, 0, false},
        {"GetChnPts", G(VX_MPI_VO_GetChnPts(6, 7, PR(VX_U64))), 'O', 71, kR, 8, true},
        {"QueryChnStat", G(VX_MPI_VO_QueryChnStat(6, 7, PR(VO_QUERY_STATUS_S))), 'O', 72, kR, 4, true},
        {"ClearChnBuffer", G(VX_MPI_VO_ClearChnBuffer(6, 7, 1)), 'O', 73, kW, 4, false},
        {"SetChnBorder", G(VX_MPI_VO_SetChnBorder(6, 7, PR(VO_BORDER_S))), 'O', 74, kW, 24, true},
        {"GetChnBorder", G(VX_MPI_VO_GetChnBorder(6, 7, PR(VO_BORDER_S))), 'O', 75, kR, 24, true},
        {"SetChnReceiveThreshold", G(VX_MPI_VO_SetChnReceiveThreshold(6, 7, 2)), 'O', 80, kW, 4, false},
        {"GetChnReceiveThreshold", G(VX_MPI_VO_GetChnReceiveThreshold(6, 7, PR(VX_U32))), 'O', 81, kR, 4, true},
        {"GetChnRegionLuma", G(VX_MPI_VO_GetChnRegionLuma(6, 7, &info, luma, 5)), 'O', 82, kRW, 1288, false},
        {"SetWbcSource", G(VX_MPI_VO_SetWbcSource(0, PR(VO_WBC_SOURCE_S))), 'O', 12, kW, 8, true},
        {"GetWbcSource", G(VX_MPI_VO_GetWbcSource(0, PR(VO_WBC_SOURCE_S))), 'O', 13, kR, 8, true},
        {"EnableWbc", G(VX_MPI_VO_EnableWbc(0)), 'O', 14, kNone, 0, false},
        {"DisableWbc", G(VX_MPI_VO_DisableWbc(0)), 'O', 15, kNone, 0, false},
        {"SetWbcAttr", G(VX_MPI_VO_SetWbcAttr(0, PR(VO_WBC_ATTR_S))), 'O', 16, kW, 16, true},
        {"GetWbcAttr", G(VX_MPI_VO_GetWbcAttr(0, PR(VO_WBC_ATTR_S))), 'O', 17, kR, 16, true},
        {"SetWbcMode", G(VX_MPI_VO_SetWbcMode(0, 1)), 'O', 18, kW, 4, false},
        {"GetWbcMode", G(VX_MPI_VO_GetWbcMode(0, PR(VX_U32))), 'O', 19, kR, 4, true},
        {"SetWbcDepth", G(VX_MPI_VO_SetWbcDepth(0, 2)), 'O', 20, kW, 4, false},
        {"GetWbcDepth", G(VX_MPI_VO_GetWbcDepth(0, PR(VX_U32))), 'O', 21, kR, 4, true},
        {"GetWbcFrame", G(VX_MPI_VO_GetWbcFrame(0, PR(VIDEO_FRAME_INFO_S), 5)), 'O', 22, kRW, F, true},
        {"ReleaseWbcFrame", G(VX_MPI_VO_ReleaseWbcFrame(0, PR(VIDEO_FRAME_INFO_S))), 'O', 23, kW, I, true},
        {"BindGraphicLayer", G(VX_MPI_VO_BindGraphicLayer(3, 4)), 'O', 93, kW, 4, false},
        {"UnBindGraphicLayer", G(VX_MPI_VO_UnBindGraphicLayer(3, 4)), 'O', 94, kW, 4, false},
        {"SetGraphicLayerCSC", G(VX_MPI_VO_SetGraphicLayerCSC(3, PR(VO_CSC_S))), 'O', 95, kW, 20, true},
        {"GetGraphicLayerCSC", G(VX_MPI_VO_GetGraphicLayerCSC(3, PR(VO_CSC_S))), 'O', 96, kR, 20, true},
        {"CascadePosBindChn", G(VX_MPI_VO_CascadePosBindChn(1, 4, 7)), 'O', 89, kW, 4, false},
        {"CascadePosUnBindChn", G(VX_MPI_VO_CascadePosUnBindChn(1, 4, 7)), 'O', 90, kW, 4, false},
        {"SetCascadeAttr", G(VX_MPI_VO_SetCascadeAttr(PR(VO_CASCADE_ATTR_S))), 'O', 83, kW, 16, true},
        {"GetCascadeAttr", G(VX_MPI_VO_GetCascadeAttr(PR(VO_CASCADE_ATTR_S))), 'O', 84, kR, 16, true},
        {"Cmd91", G(VX_MPI_VO_Cmd91()), 'O', 91, kNone, 0, false},
        {"Cmd92", G(VX_MPI_VO_Cmd92()), 'O', 92, kNone, 0, false},
        {"QueryDevIntfStatus", G(VX_MPI_VO_QueryDevIntfStatus(2, PR(VX_U32))), 'O', 101, kRW, 8, true},
    };
    // Bind requests on /dev/vo use number 0, and 0xA00F8006 is the null-record code.
    check_requests("/dev/vo", 0, cases, 0xA00F8006);
}

TEST_F(vo_test, region_luma_counts_and_frame_copies) {
    VO_RECT_S rects[65];
    // Each rectangle's first word is its index, so the request's region array can be checked entry
    // by entry, for example entry 63 holds 63.
    for (int i = 0; i < 65; ++i) rects[i].au32Word[0] = static_cast<VX_U32>(i);
    VX_U32 luma[65] = {};
    VO_REGION_INFO_S info = {rects, 65};
    testing::internal::CaptureStderr();
    // 65 regions is one more than the limit of 64 and gives 0xA00F8003; the next call shows 0
    // regions gives the same code with its own message.
    EXPECT_EQ(u32(VX_MPI_VO_GetChnRegionLuma(2, 3, &info, luma, 5)), 0xA00F8003u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("VoLayer(2, 3) region number exceed max number 64\n"), std::string::npos);
    info.u32RegionNum = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VO_GetChnRegionLuma(2, 3, &info, luma, 5)), 0xA00F8003u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("VoLayer(2, 3) region number 0 error!\n"), std::string::npos);
    // Neither count error sends the luma request.
    EXPECT_TRUE(requests_of("/dev/vo", 'O', 82).empty());
    info.u32RegionNum = 64;
    VO_LUMA_REQ_S reply;
    memset(&reply, 0, sizeof reply);
    for (int i = 0; i < 64; ++i) reply.au32Luma[i] = 500u + i;
    // The scripted reply places 500 to 563 at the au32Luma offset inside the request record, and
    // the call copies them to the caller's array.
    vboard::media::script_next("/dev/vo", 'O', 82, bytes_of(reply.au32Luma), offsetof(VO_LUMA_REQ_S, au32Luma));
    EXPECT_EQ(VX_MPI_VO_GetChnRegionLuma(2, 3, &info, luma, 5), 0);
    EXPECT_EQ(luma[0], 500u);
    EXPECT_EQ(luma[63], 563u);
    // Only u32RegionNum values are copied back, so with 64 regions the 65th slot keeps its 0.
    EXPECT_EQ(luma[64], 0u);
    EXPECT_EQ(record_of<VO_LUMA_REQ_S>(requests_of("/dev/vo", 'O', 82).back().in).astRegion[63].au32Word[0], 63u);
    // A refused luma query leaves the values; a refused frame fetch the frame.
    memset(luma, 0, sizeof luma);
    // The same reply bytes arrive, but the request returns 0xA00F800E, and luma[0] staying 0 shows
    // that values are copied only on success.
    vboard::media::script_next("/dev/vo", 'O', 82, bytes_of(reply.au32Luma), offsetof(VO_LUMA_REQ_S, au32Luma),
                               static_cast<int>(0xA00F800Eu));
    EXPECT_EQ(u32(VX_MPI_VO_GetChnRegionLuma(2, 3, &info, luma, 5)), 0xA00F800Eu);
    EXPECT_EQ(luma[0], 0u);
    VIDEO_FRAME_INFO_S frame;
    memset(&frame, 0x5A, sizeof frame);
    VIDEO_FRAME_INFO_S before = frame;
    // A refused channel-frame fetch leaves the 0x5A fill untouched, just like the VI fetch.
    vboard::media::fail_next("/dev/vo", 'O', 59, static_cast<int>(0xA00F800Eu));
    EXPECT_EQ(u32(VX_MPI_VO_GetChnFrame(2, 3, &frame, 9)), 0xA00F800Eu);
    EXPECT_EQ(memcmp(&frame, &before, sizeof frame), 0);
    // The interface status word is copied back whatever the answer.
    VO_INTF_STATUS_REQ_S st = {0, 0x77};
    vboard::media::script_next("/dev/vo", 'O', 101, bytes_of(st), 0, -1);
    VX_U32 status = 0;
    EXPECT_EQ(VX_MPI_VO_QueryDevIntfStatus(5, &status), -1);
    EXPECT_EQ(status, 0x77u);
    EXPECT_EQ(record_of<VO_INTF_STATUS_REQ_S>(requests_of("/dev/vo", 'O', 101).back().in).u32IntfType, 5u);
}

TEST_F(vo_test, close_all_and_reopen) {
    VX_MPI_VO_EnableChn(8, 8);
    EXPECT_EQ(VX_MPI_VO_CloseAllFd(), 0);
    vboard::media::clear_requests();
    VX_MPI_VO_EnableChn(8, 8);
    // After CloseAllFd the same channel binds again, with word 8 << 8 | 8 = 0x808.
    EXPECT_EQ(bind_words(), std::vector<uint32_t>{0x808});
}

}  // namespace
