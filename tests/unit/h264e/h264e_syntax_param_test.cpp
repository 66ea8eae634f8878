// POC type, deblocking and idr_pic_id Sets and Gets: one table of records, check
// messages and codes; a refused record changes nothing; the POC type waits for
// the next IDR while its Get already shows it.
#include <gtest/gtest.h>

#include <cstring>

#include "h264e_stream.h"

using namespace h264e_test;

namespace {

// Every test starts with channel 0 created in its default configuration.
class H264eSyntaxParam : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(load(), 0);
        ASSERT_EQ(create(0), 0);
    }
    void TearDown() override { unload(); }
};

// Sets through slot `set` and reads back through slot `get`: an accepted record is
// stored and bumps its counter (unique id when `immediate`, else intra-update).
template <typename R>
void round_trip(int set, int get, const R& rec, VX_S32 want, const char* log, bool immediate) {
    // The Get before the Set supplies the state that a refused Set must leave unchanged.
    R before{};
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, R*)>(get)(0, &before), 0);
    VX_U32 uid = u32H264eChnUniqeIndex[0], upd = u32H264IntraUpdateIndex[0];
    // The log is cleared before each Set, so a later count covers only that Set's messages.
    vxk_log_clear();
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, const R*)>(set)(0, &rec), want);
    R after{};
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, R*)>(get)(0, &after), 0);
    // An accepted record must read back byte for byte. Exactly one counter rises by one: the
    // unique index when `immediate` is set, otherwise the intra-update index.
    if (want == 0) {
        EXPECT_EQ(std::memcmp(&after, &rec, sizeof rec), 0);
        EXPECT_EQ(u32H264eChnUniqeIndex[0], uid + (immediate ? 1 : 0));
        EXPECT_EQ(u32H264IntraUpdateIndex[0], upd + (immediate ? 0 : 1));
    } else {
        EXPECT_EQ(std::memcmp(&after, &before, sizeof rec), 0) << "nothing stored";
        EXPECT_EQ(u32H264eChnUniqeIndex[0], uid);
        EXPECT_EQ(u32H264IntraUpdateIndex[0], upd);
        EXPECT_EQ(vxk_log_count(log), 1) << log;
    }
}

TEST_F(H264eSyntaxParam, SetGetTable) {
    const VX_S32 bad = static_cast<VX_S32>(0xA00A8003);
    struct poc_row {
        H264ePocCfg cfg;
        VX_S32 want;
        const char* log;
    } pocs[] = {{{2}, 0, nullptr}, {{1}, 0, nullptr}, {{3}, bad, "pic_order_cnt_type err, should in [0,2]"}};
    // POC records pass immediate = false, so an accepted one raises the intra-update counter
    // rather than the unique index.
    for (auto& r : pocs) round_trip(29, 30, r.cfg, r.want, r.log, false);
    struct dblk_row {
        H264eDblkCfg cfg;
        VX_S32 want;
        const char* log;
    } dblks[] = {
        {{1, 0, 0}, 0, nullptr},
        {{0, -6, 6}, 0, nullptr},
        {{3, 0, 0}, bad, "disable_deblocking_filter_idc err, should in [0,2]"},
        {{0, -7, 0}, bad, "slice_alpha_c0_offset_div2 err, should in [-6,6]"},
        {{0, 0, 7}, bad, "slice_beta_offset_div2 err, should in [-6,6]"},
    };
    // The deblocking rows test both ends of each accepted range (-6 and 6) and the first value
    // past each end.
    for (auto& r : dblks) round_trip(34, 35, r.cfg, r.want, r.log, true);
    struct idr_row {
        H264eIdrPicIdCfg cfg;
        VX_S32 want;
        const char* log;
    } idrs[] = {
        {{1, 65535}, 0, nullptr},
        {{1, 65536}, bad, "u32H264eIdrPicId(65536) err! should be [0,65535]"},
        {{2, 0}, bad, "enH264eIdrPicIdMode(2) err! should be [0,2)"},
    };
    // 65535 is the largest accepted idr_pic_id; 65536 and mode 2 are refused.
    for (auto& r : idrs) round_trip(45, 46, r.cfg, r.want, r.log, true);
    // This count covers only the last row ({2, 0}), because round_trip clears the log before each
    // Set.
    EXPECT_EQ(vxk_log_count("H264eCheckIdrPicId err"), 1) << "the summary after the check's own line";

    H264eDblkCfg d{};
    // Channels 128 and 3 and a null record each give their own code; Get with a null record gives
    // the same code as Set.
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, const H264eDblkCfg*)>(34)(128, &d), static_cast<VX_S32>(0xA00A8002));
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, const H264eDblkCfg*)>(34)(3, &d), static_cast<VX_S32>(0xA00A8005));
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, const H264eDblkCfg*)>(34)(0, nullptr), static_cast<VX_S32>(0xA00A8006));
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, H264eDblkCfg*)>(35)(0, nullptr), static_cast<VX_S32>(0xA00A8006));
}

TEST_F(H264eSyntaxParam, PocTypeWaitsForTheIdrAndAsksForOneDuringRefresh) {
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    ctx(0)->stIntraRefresh.bIntraRefreshEn = 1;
    // The rate control's IDR request is made to fail; the POC Set must still succeed and log the
    // failure once.
    vxk_rc_set_request_idr_result(-1);
    H264ePocCfg c{2};
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, const H264ePocCfg*)>(29)(0, &c), 0) << "even when rate control refuses";
    EXPECT_EQ(vxk_rc_calls("idr", 0), 1);
    EXPECT_EQ(vxk_log_count("rc requiring Idr failed"), 1);
    H264ePocCfg g{};
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, H264ePocCfg*)>(30)(0, &g), 0);
    EXPECT_EQ(g.pic_order_cnt_type, 2u);
    // Get already reports type 2, but the context keeps type 0 until the next IDR.
    EXPECT_EQ(ctx(0)->stPoc.pic_order_cnt_type, 0) << "in force until the next IDR";
    // Refresh is switched off, so the deblocking Set below is not read as a refresh-time request.
    ctx(0)->stIntraRefresh.bIntraRefreshEn = 0;
    H264eDblkCfg d{1, 0, 0};
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, const H264eDblkCfg*)>(34)(0, &d), 0);
    EXPECT_EQ(vxk_rc_calls("idr", 0), 1) << "deblocking takes effect at once: no request";
    ASSERT_EQ(frame(0, 0, 100, 2), 0);
    // The next frame call puts the pending type 2 in force.
    EXPECT_EQ(ctx(0)->stPoc.pic_order_cnt_type, 2);
    // Restores a successful IDR-request result for the tests that follow.
    vxk_rc_set_request_idr_result(0);
}

}  // namespace
