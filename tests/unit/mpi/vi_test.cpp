// Video input module: ranges by chip id, check order, descriptor binding, the
// handle lookup, frame copy rules and the request of every call.
#include <fcntl.h>
#include <string.h>

#include "media_fixture.h"
#include "mpi_vi.h"
#include "platform/platform.h"
#include "vboard/board.h"
#include "video_request_table.h"

using vboard::media::requests_of;

namespace {

class vi_test : public media_test {};

// G wraps a call in a captureless lambda that takes the record pointer p, so check_requests can
// run each call with a buffer of its own; PR casts p to the record type that call expects.
#define G(expr) [](void* p) { (void)p; return expr; }
#define PR(T) static_cast<T*>(p)

// Runs first, while port 0's descriptor is still closed.
TEST_F(vi_test, module_parameters_open_port_0_before_the_null_test) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VI_SetModParam(nullptr)), 0xA0108006u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("NULL point \r\n"), std::string::npos);
    // The null check comes after the descriptor is opened: exactly one bind, request 34, is sent
    // with word 0x800000, the same form as port 3's word 0x830000 tested below.
    auto binds = requests_of("/dev/vi", 'I', 34);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(record_of<uint32_t>(binds[0].in), 0x800000u);
    EXPECT_TRUE(requests_of("/dev/sys", 'Y', 15).empty());  // no chip query for module calls
}

TEST_F(vi_test, every_call_sends_its_request) {
    // Each row gives the magic 'I', the request number, the direction constant, the record size
    // and whether the call takes a record pointer. Rows marked false pass a plain value, or
    // nothing. GetFrame's size is that of VIDEO_FRAME_REQ_S, because that request also carries the
    // timeout.
    const std::vector<request_case> cases = {
        {"SetDevAttr", G(VX_MPI_VI_SetDevAttr(2, PR(VI_DEV_ATTR_S))), 'I', 0, kW, 112, true},
        {"SetDevAttrEx", G(VX_MPI_VI_SetDevAttrEx(2, PR(VI_DEV_ATTR_EX_S))), 'I', 1, kW, 128, true},
        {"GetDevAttr", G(VX_MPI_VI_GetDevAttr(2, PR(VI_DEV_ATTR_S))), 'I', 2, kR, 112, true},
        {"GetDevAttrEx", G(VX_MPI_VI_GetDevAttrEx(2, PR(VI_DEV_ATTR_EX_S))), 'I', 3, kR, 128, true},
        {"EnableDev", G(VX_MPI_VI_EnableDev(2)), 'I', 4, kNone, 0, false},
        {"DisableDev", G(VX_MPI_VI_DisableDev(2)), 'I', 5, kNone, 0, false},
        {"EnableDllSlave", G(VX_MPI_VI_EnableDllSlave(2)), 'I', 50, kNone, 0, false},
        {"DisableDllSlave", G(VX_MPI_VI_DisableDllSlave(2)), 'I', 51, kNone, 0, false},
        {"BindChn", G(VX_MPI_VI_BindChn(5, PR(VI_CHN_BIND_ATTR_S))), 'I', 6, kW, 8, true},
        {"GetChnBind", G(VX_MPI_VI_GetChnBind(5, PR(VI_CHN_BIND_ATTR_S))), 'I', 7, kR, 8, true},
        {"UnBindChn", G(VX_MPI_VI_UnBindChn(5)), 'I', 8, kNone, 0, false},
        {"SetChnAttr", G(VX_MPI_VI_SetChnAttr(5, PR(VI_CHN_ATTR_S))), 'I', 9, kW, 52, true},
        {"GetChnAttr", G(VX_MPI_VI_GetChnAttr(5, PR(VI_CHN_ATTR_S))), 'I', 10, kR, 52, true},
        {"SetChnMinorAttr", G(VX_MPI_VI_SetChnMinorAttr(5, PR(VI_CHN_ATTR_S))), 'I', 11, kW, 52, true},
        {"GetChnMinorAttr", G(VX_MPI_VI_GetChnMinorAttr(5, PR(VI_CHN_ATTR_S))), 'I', 12, kR, 52, true},
        {"ClearChnMinorAttr", G(VX_MPI_VI_ClearChnMinorAttr(5)), 'I', 13, kNone, 0, false},
        {"EnableChn", G(VX_MPI_VI_EnableChn(5)), 'I', 14, kNone, 0, false},
        {"DisableChn", G(VX_MPI_VI_DisableChn(5)), 'I', 15, kNone, 0, false},
        {"EnableChnInterrupt", G(VX_MPI_VI_EnableChnInterrupt(5)), 'I', 16, kNone, 0, false},
        {"DisableChnInterrupt", G(VX_MPI_VI_DisableChnInterrupt(5)), 'I', 17, kNone, 0, false},
        {"SetFrameDepth", G(VX_MPI_VI_SetFrameDepth(5, 2)), 'I', 18, kW, 4, false},
        {"GetFrameDepth", G(VX_MPI_VI_GetFrameDepth(5, PR(VX_U32))), 'I', 19, kRW, 4, true},
        {"GetFrame", G(VX_MPI_VI_GetFrame(5, PR(VIDEO_FRAME_INFO_S), 3)), 'I', 20, kRW, sizeof(VIDEO_FRAME_REQ_S), true},
        {"ReleaseFrame", G(VX_MPI_VI_ReleaseFrame(5, PR(VIDEO_FRAME_INFO_S))), 'I', 21, kW, sizeof(VIDEO_FRAME_INFO_S), true},
        {"SetUserPic", G(VX_MPI_VI_SetUserPic(5, PR(VI_USERPIC_ATTR_S))), 'I', 22, kW, sizeof(VI_USERPIC_ATTR_S), true},
        {"EnableUserPic", G(VX_MPI_VI_EnableUserPic(5)), 'I', 23, kNone, 0, false},
        {"DisableUserPic", G(VX_MPI_VI_DisableUserPic(5)), 'I', 24, kNone, 0, false},
        {"SetVbiAttr", G(VX_MPI_VI_SetVbiAttr(5, PR(VI_VBI_ATTR_S))), 'I', 25, kW, 32, true},
        {"GetVbiAttr", G(VX_MPI_VI_GetVbiAttr(5, PR(VI_VBI_ATTR_S))), 'I', 26, kRW, 32, true},
        {"EnableVbi", G(VX_MPI_VI_EnableVbi(5)), 'I', 27, kNone, 0, false},
        {"DisableVbi", G(VX_MPI_VI_DisableVbi(5)), 'I', 28, kNone, 0, false},
        {"SetVbiMode", G(VX_MPI_VI_SetVbiMode(5, 1)), 'I', 29, kW, 4, false},
        {"GetVbiMode", G(VX_MPI_VI_GetVbiMode(5, PR(VX_U32))), 'I', 30, kRW, 4, true},
        {"EnableCascadeChn", G(VX_MPI_VI_EnableCascadeChn(5)), 'I', 31, kNone, 0, false},
        {"DisableCascadeChn", G(VX_MPI_VI_DisableCascadeChn(5)), 'I', 32, kNone, 0, false},
        {"Query", G(VX_MPI_VI_Query(5, PR(VI_CHN_STAT_S))), 'I', 33, kR, 36, true},
        {"SetRotate", G(VX_MPI_VI_SetRotate(5, 1)), 'I', 43, kW, 4, false},
        {"GetRotate", G(VX_MPI_VI_GetRotate(5, PR(VX_U32))), 'I', 44, kR, 4, true},
        {"GetChnLuma", G(VX_MPI_VI_GetChnLuma(5, PR(VI_CHN_LUMA_S))), 'I', 45, kR, 16, true},
        {"SetSkipMode", G(VX_MPI_VI_SetSkipMode(5, 1)), 'I', 46, kW, 4, false},
        {"GetSkipMode", G(VX_MPI_VI_GetSkipMode(5, PR(VX_U32))), 'I', 47, kR, 4, true},
        {"SetSkipModeEx", G(VX_MPI_VI_SetSkipModeEx(5, PR(VI_SKIP_MODE_EX_S))), 'I', 52, kW, 12, true},
        {"GetSkipModeEx", G(VX_MPI_VI_GetSkipModeEx(5, PR(VI_SKIP_MODE_EX_S))), 'I', 53, kR, 12, true},
        {"AttachVbPool", G(VX_MPI_VI_AttachVbPool(5, 3)), 'I', 54, kW, 4, false},
        {"DetachVbPool", G(VX_MPI_VI_DetachVbPool(5)), 'I', 55, kNone, 0, false},
        {"DetachVbPoolByPoolId", G(VX_MPI_VI_DetachVbPoolByPoolId(5, 3)), 'I', 56, kNone, 0, false},
        {"SetModParam", G(VX_MPI_VI_SetModParam(PR(VI_MOD_PARAM_S))), 'I', 57, kW, 8, true},
        {"GetModParam", G(VX_MPI_VI_GetModParam(PR(VI_MOD_PARAM_S))), 'I', 58, kR, 8, true},
    };
    // Bind requests use number 34, and 0xA0108006 is the code expected when a pointer-taking call
    // gets null.
    check_requests("/dev/vi", 34, cases, 0xA0108006);
    // The early-interrupt pair: the plain numbers 59 and 60.
    uint8_t rec[32] = {};
    // The log holds exactly these two requests, with no bind between them, because channel 5's
    // descriptor was already opened by the table above.
    vboard::media::clear_requests();
    VX_MPI_VI_SetChnEarlyInterrupt(5, rec);
    VX_MPI_VI_GetChnEarlyInterrupt(5, rec);
    auto log = vboard::media::requests("/dev/vi");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, 59ul);
    EXPECT_EQ(log[1].code, 60ul);
}

TEST_F(vi_test, ranges_follow_the_chip_id) {
    struct range_case {
        uint32_t chip;
        bool port;
        int number;
        uint32_t code;
        const char* message;
    };
    // The messages show the limits: the first chip id allows 4 ports and 17 channels, the second 9
    // ports and 35 channels. The -1 rows show that negative numbers are rejected too, against the
    // same upper bounds.
    const range_case cases[] = {
        {0x7600b200, true, 4, 0xA0108001, "ViPortId(4) must be in [0, 4)\r\n"},
        {0x7600b200, false, 17, 0xA0108002, "VIChnID(17) must be in [0, 17)\r\n"},
        {0x88000100, true, 9, 0xA0108001, "ViPortId(9) must be in [0, 9)\r\n"},
        {0x88000100, false, 35, 0xA0108002, "VIChnID(35) must be in [0, 35)\r\n"},
        {0x88000100, true, -1, 0xA0108001, "ViPortId(-1) must be in [0, 9)\r\n"},
        {0x88000100, false, -1, 0xA0108002, "VIChnID(-1) must be in [0, 35)\r\n"},
    };
    for (const range_case& tc : cases) {
        SCOPED_TRACE(tc.message);
        vboard::media::set_chip_id(tc.chip);
        vboard::media::clear_requests();
        testing::internal::CaptureStderr();
        uint32_t r = tc.port ? u32(VX_MPI_VI_EnableDev(tc.number)) : u32(VX_MPI_VI_EnableChn(tc.number));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, tc.code);
        // The expected text is "[Func]:name [Line]:N [Info]:message". N is copied from the
        // captured output itself, so only the layout is checked, not the line number.
        EXPECT_EQ(err, std::string("[Func]:") + (tc.port ? "VX_MPI_VI_EnableDev" : "VX_MPI_VI_EnableChn") +
                           " [Line]:" + err.substr(err.find("[Line]:") + 7, err.find(" [Info]") - err.find("[Line]:") - 7) +
                           " [Info]:" + tc.message);
        // A range failure is found before any descriptor is opened, so nothing at all reaches the
        // device.
        EXPECT_TRUE(vboard::media::requests("/dev/vi").empty());
    }
    // The larger ranges: port 8 and channel 34 are accepted; with the query failing too.
    vboard::media::set_chip_id(0x88000100);
    // 8 is the highest port the 9-port chip accepts.
    EXPECT_EQ(VX_MPI_VI_EnableDev(8), 0);
    vboard::media::fail_next("/dev/sys", 'Y', 15, -1);
    // With the chip query failing, channel 34 is still not rejected as out of range; only that one
    // code is ruled out.
    EXPECT_NE(u32(VX_MPI_VI_UnBindChn(34)), 0xA0108002u);
}

TEST_F(vi_test, each_call_queries_the_chip_and_binds_once) {
    vboard::media::clear_requests();
    VX_MPI_VI_UnBindChn(7);
    VX_MPI_VI_UnBindChn(7);
    // Each call repeats the chip query, but the channel descriptor stays open, so only the first
    // call binds. 0x87 is channel 7's word, the same form as channel 5's handle 0x85 below.
    EXPECT_EQ(requests_of("/dev/sys", 'Y', 15).size(), 2u);
    auto binds = requests_of("/dev/vi", 'I', 34);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(record_of<uint32_t>(binds[0].in), 0x87u);
    // Null record: no descriptor opened.
    vboard::media::clear_requests();
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VI_SetChnAttr(11, nullptr)), 0xA0108006u);
    testing::internal::GetCapturedStderr();
    // Unlike SetModParam above, a null record here is rejected before the channel's descriptor is
    // opened.
    EXPECT_TRUE(requests_of("/dev/vi", 'I', 34).empty());
    // A refused bind is silent and retried.
    vboard::media::fail_next("/dev/vi", 'I', 34, -1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The refused bind turns into 0xA0108010 with nothing printed. Because the slot stays closed,
    // the next call on channel 12 binds again, which makes two binds.
    EXPECT_EQ(u32(VX_MPI_VI_EnableChn(12)), 0xA0108010u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(VX_MPI_VI_UnBindChn(12), 0);
    EXPECT_EQ(requests_of("/dev/vi", 'I', 34).size(), 2u);
    // A node that cannot be opened: the message on standard output.
    vboard::unregister_device("/dev/vi");
    testing::internal::CaptureStdout();
    EXPECT_EQ(u32(VX_MPI_VI_EnableChn(13)), 0xA0108010u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open chn 13 err, ret:-1 \n");
    // Registers the devices again so that later tests find /dev/vi.
    vboard::media::install();
}

TEST_F(vi_test, file_handles) {
    struct handle_case {
        uint32_t handle;
        // expect picks which variable receives the result. 0 means compare directly with code: 5
        // matches no handle form and gives 0xFFFFFFFF, and 0x90085 has port field 9, outside both
        // port ranges seen above.
        int expect;  // 1 port 3, 2 channel 5, 3 port 0, 0 the value in code
        uint32_t code;
    };
    int port3 = -1, chn5 = -1, port0 = -1;
    // The port field is (handle >> 16) & 0x7F, so 0x800003 names port 0 (channel
    // field 3) like 0x800085 does; port 3's own handle is its bind word 0x830000.
    const handle_case cases[] = {{0x830000, 1, 0}, {0x85, 2, 0}, {0x800085, 3, 0}, {5, 0, 0xFFFFFFFF}, {0x90085, 0, 0xA0108001}};
    for (const handle_case& tc : cases) {
        testing::internal::CaptureStderr();
        int r = VX_MPI_VI_GetFileHandle(tc.handle);
        testing::internal::GetCapturedStderr();
        switch (tc.expect) {
            case 1: port3 = r; break;
            case 2: chn5 = r; break;
            case 3: port0 = r; break;
            default: EXPECT_EQ(u32(r), tc.code) << std::hex << tc.handle;
        }
    }
    EXPECT_GE(port3, 0);
    EXPECT_GE(chn5, 0);
    EXPECT_GE(port0, 0);
    EXPECT_NE(port3, chn5);
    EXPECT_NE(port0, port3);
    // The descriptors are the objects' own: the same again from the calls that use them.
    EXPECT_EQ(VX_MPI_VI_GetFd(5), chn5);
    EXPECT_EQ(VX_MPI_VI_GetFileHandle(0x830000), port3);
    EXPECT_EQ(VX_MPI_VI_GetFileHandle(0x800003), port0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VI_GetFd(35)), 0xA0108002u);
    testing::internal::GetCapturedStderr();
    // Two chip queries per handle lookup.
    vboard::media::clear_requests();
    VX_MPI_VI_GetFileHandle(0x85);
    EXPECT_EQ(requests_of("/dev/sys", 'Y', 15).size(), 2u);
}

TEST_F(vi_test, frame_fetch_copies_only_on_success) {
    VIDEO_FRAME_INFO_S frame;
    memset(&frame, 0xAB, sizeof frame);
    VIDEO_FRAME_INFO_S untouched = frame;
    // The scripted failure makes the frame request return 0xA010800E. The 0xAB fill then shows
    // that no reply bytes were copied into the caller's frame.
    vboard::media::fail_next("/dev/vi", 'I', 20, static_cast<int>(0xA010800E));
    EXPECT_EQ(u32(VX_MPI_VI_GetFrame(3, &frame, 40)), 0xA010800Eu);
    EXPECT_EQ(memcmp(&frame, &untouched, sizeof frame), 0);
    VIDEO_FRAME_REQ_S reply;
    memset(&reply, 0x22, sizeof reply);
    // On success the caller's frame receives exactly the stFrame part of the reply, and the
    // request sent carries the 40 ms wait in s32MilliSec.
    vboard::media::script_next("/dev/vi", 'I', 20, bytes_of(reply));
    EXPECT_EQ(VX_MPI_VI_GetFrame(3, &frame, 40), 0);
    EXPECT_EQ(memcmp(&frame, &reply.stFrame, sizeof frame), 0);
    EXPECT_EQ(record_of<VIDEO_FRAME_REQ_S>(requests_of("/dev/vi", 'I', 20).back().in).s32MilliSec, 40);
    // The pool id travels by address on I56.
    VX_MPI_VI_DetachVbPoolByPoolId(3, 77);
    // The request logs no input bytes for the pool id 77.
    EXPECT_TRUE(requests_of("/dev/vi", 'I', 56).back().in.empty());
}

TEST_F(vi_test, close_all_returns_every_slot_to_closed) {
    VX_MPI_VI_EnableDev(1);
    VX_MPI_VI_UnBindChn(2);
    // The second call has no open slot left and still returns 0.
    EXPECT_EQ(VX_MPI_VI_CloseAllFd(), 0);
    EXPECT_EQ(VX_MPI_VI_CloseAllFd(), 0);  // nothing left to close
    vboard::media::clear_requests();
    VX_MPI_VI_UnBindChn(2);
    VX_MPI_VI_EnableDev(1);
    // After closing, port 1 and channel 2 each open and bind again, one bind apiece.
    EXPECT_EQ(requests_of("/dev/vi", 'I', 34).size(), 2u);  // both opened afresh
}

}  // namespace
