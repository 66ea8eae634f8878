// Loading, unloading, module parameters, the registration record and export
// table, and the /proc view.
#include <gtest/gtest.h>

#include <string>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

std::string proc_text() {
    static char buf[1 << 16];
    EXPECT_EQ(vxk_proc_read("h264e", buf, sizeof buf), 0);
    return buf;
}

TEST(H264eModule, LoadWithoutEngineFailsAndRegistersNothing) {
    EXPECT_EQ(load(module_params(), false), -1);
    EXPECT_EQ(CMPI_GetModuleFuncById(VX_ID_H264E), nullptr);
    EXPECT_FALSE(vxk_proc_exists("h264e"));
    EXPECT_EQ(vxk_log_count("vedu can not load so that h264e can not load!!!!"), 1);
    H264E_ModExit();
    EXPECT_EQ(vxk_log_count("h264e.ko is not sucess loaded,so unload h264e.ko failed !!!!"), 1);
    vxk_peers_unregister();
}

TEST(H264eModule, IllegalLoadParametersFallBackToDefaults) {
    module_params p;
    p.one_stream_buffer = 2;
    p.vb_source = 0;
    p.mini_buf_mode = 5;
    p.power_save = 3;
    p.rcn_equal_ref = 1;
    p.qp_hstgrm = 1;
    ASSERT_EQ(load(p), 0);
    EXPECT_EQ(vxk_log_count("ModuleParam: check H264eVBSource(0) illegal"), 1);
    EXPECT_EQ(vxk_log_count("ModuleParam: H264eOneStreamBuffer(2) is illegal,should be [0, 1]"), 1);
    EXPECT_EQ(vxk_log_count("mod param bQpHistEn 1 should be VX_FALSE!"), 1);
    EXPECT_EQ(vxk_log_count("ModuleParam: check g_bH264QpHstgrmEn(1) illegal"), 1);
    H264eModParam m{};
    ASSERT_EQ(slot<VX_S32 (*)(H264eModParam*)>(65)(&m), 0);
    EXPECT_EQ(m.u32OneStreamBuffer, 0u);
    EXPECT_EQ(m.u32H264eVBSource, 1u);
    EXPECT_EQ(m.u32H264eRcnEqualRef, 0u);
    EXPECT_EQ(m.u32H264eMiniBufMode, 0u);
    EXPECT_EQ(m.u32H264ePowerSaveEn, 1u);
    EXPECT_EQ(m.bQpHstgrmEn, 0u);
    EXPECT_EQ(vxk_log_count("load h264e.ko ...OK!"), 1);
    unload();
}

TEST(H264eModule, RegistrationRecordAndExportTable) {
    ASSERT_EQ(load(), 0);
    const VX_EXPORT_FN* t = CMPI_GetModuleFuncById(VX_ID_H264E);
    ASSERT_EQ(t, s_stExportFuncs);
    EXPECT_STREQ(CMPI_GetModuleName(VX_ID_H264E), "h264e");
    EXPECT_EQ(H264E_GetVerMagic(), 20181105u);
    struct {
        int slot;
        VX_EXPORT_FN fn;
    } rows[] = {
        {0, (VX_EXPORT_FN)H264E_CreateChn},        {1, (VX_EXPORT_FN)H264E_DestroyChn},
        {5, (VX_EXPORT_FN)H264E_GetBitStream},     {6, (VX_EXPORT_FN)H264E_PutBitStream},
        {9, (VX_EXPORT_FN)H264E_StartOneFrame},    {12, (VX_EXPORT_FN)H264E_IntProcess},
        {13, nullptr},                             {14, nullptr},
        {17, nullptr},                             {18, nullptr},
        {33, (VX_EXPORT_FN)H264e_CheckRefParam},   {40, (VX_EXPORT_FN)H264E_GetStreamInfo},
        {47, (VX_EXPORT_FN)H264E_GetStreamBufStat}, {50, (VX_EXPORT_FN)H264E_SysResetChn},
        {59, (VX_EXPORT_FN)H264E_CheckChnAttr},    {61, (VX_EXPORT_FN)H264E_InitGopModeAttr},
        {62, (VX_EXPORT_FN)H264eSetLowerPowerEx},  {64, (VX_EXPORT_FN)H264E_SetModPara},
        {71, (VX_EXPORT_FN)H264E_FrameBufRecycle},
    };
    for (auto& r : rows) EXPECT_EQ(t[r.slot], r.fn) << "slot " << r.slot;
    unload();
}

TEST(H264eModule, SetModParaChecksInOrderAndStoresAllOrNothing) {
    ASSERT_EQ(load(), 0);
    auto set = slot<VX_S32 (*)(const H264eModParam*)>(64);
    auto getp = slot<VX_S32 (*)(H264eModParam*)>(65);
    struct row {
        H264eModParam p;
        const char* log;
    } rows[] = {
        {{2, 3, 1, 2, 2, 1}, "mod param u32OneStreamBuffer 2 out of range [0,1]!"},
        {{1, 3, 0, 0, 0, 0}, "check u32H264eVBSource err!"},
        {{1, 2, 1, 0, 0, 0}, "mod param u32H264eRcnEqualRef 1 should be 0!"},
        {{1, 2, 0, 2, 0, 0}, "mod param u32H264eMiniBufMode 2 out of range [0,1]!"},
        {{1, 2, 0, 1, 2, 0}, "mod param u32H264ePowerSaveEn 2 out of range [0,1]!"},
        {{1, 2, 0, 1, 0, 1}, "check bQpHstgrmEn err!"},
    };
    for (auto& r : rows) {
        vxk_log_clear();
        EXPECT_EQ(set(&r.p), (VX_S32)0xA00A8003) << r.log;
        EXPECT_EQ(vxk_log_count(r.log), 1) << r.log;
        H264eModParam now{};
        getp(&now);
        EXPECT_EQ(now.u32OneStreamBuffer, 0u);
        EXPECT_EQ(now.u32H264eVBSource, 1u);
        EXPECT_EQ(now.u32H264ePowerSaveEn, 1u);
    }
    H264eModParam ok{1, 2, 0, 1, 0, 0};
    EXPECT_EQ(set(&ok), 0);
    H264eModParam now{};
    getp(&now);
    EXPECT_EQ(now.u32OneStreamBuffer, 1u);
    EXPECT_EQ(now.u32H264eVBSource, 2u);
    EXPECT_EQ(now.u32H264eMiniBufMode, 1u);
    EXPECT_EQ(now.u32H264ePowerSaveEn, 0u);
    unload();
}

TEST(H264eModule, UnloadDestroysEveryChannelAndFreesItsMemory) {
    int before = vxk_mmz_blocks();
    ASSERT_EQ(load(), 0);
    for (int c : {0, 5, 127}) ASSERT_EQ(create(c), 0) << c;
    EXPECT_GT(vxk_mmz_blocks(), before);
    unload();
    for (int c : {0, 5, 127}) EXPECT_EQ(g_pstH264EContext[c], nullptr);
    EXPECT_EQ(vxk_mmz_blocks(), before);
    EXPECT_EQ(vxk_vb_pools(), 0);
    EXPECT_EQ(vxk_log_count("unload h264e.ko ...OK!"), 1);
}

TEST(H264eModule, ProcViewWithoutAndWithChannels) {
    ASSERT_EQ(load(), 0);
    std::string empty = proc_text();
    EXPECT_NE(empty.find("[H264E] Version: [VX8800_MPP_V1.0.5.0 B040 Release]"), std::string::npos);
    EXPECT_NE(empty.find("H264eOneStreamBuffer"), std::string::npos);
    EXPECT_NE(empty.find("-----Syntax INFO2----"), std::string::npos);
    EXPECT_EQ(empty.find("NormalP"), std::string::npos) << "no channel rows";

    chn_config c;
    c.profile = 2;
    ASSERT_EQ(create(3, c), 0);
    std::string one = proc_text();
    EXPECT_NE(one.find("      3       256       128       256       128        hp       N     24576         N   NormalP         200"),
              std::string::npos)
        << one;
    EXPECT_NE(one.find("      3         N       N/A       N/A              N         N              2        30"),
              std::string::npos)
        << one;
    EXPECT_NE(one.find("     hp     cabac     cabac     cavlc     all     all       N     0"), std::string::npos) << one;
    // Attach PoolId has no rows in VB source 1.
    size_t at = one.find("-----Attach PoolId INFO");
    size_t next = one.find("-----ROIBG INFO");
    EXPECT_EQ(one.substr(at, next - at).find("      3"), std::string::npos);

    vxk_inject("down_interruptible", 0, 1);
    char buf[64];
    EXPECT_EQ(vxk_proc_read("h264e", buf, sizeof buf), -512);
    EXPECT_STREQ(buf, "");
    unload();
}

}  // namespace
