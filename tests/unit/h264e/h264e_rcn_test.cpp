// Reconstruction pictures and their pools: taking and releasing blocks, user pools
// (attach, detach, too small), growth for GOP-mode and reference-parameter changes,
// and that a destroyed channel leaves no block in use and no memory behind.
#include <gtest/gtest.h>

#include "h264e_stream.h"

using namespace h264e_test;

namespace {

using set_ref_fn = VX_S32 (*)(VX_S32, const H264eRefParam*, const H264eGopAttr*);
using gop_fn = VX_S32 (*)(VX_S32, const H264eGopAttr*);

// Each test picks its VB source through load_mode; TearDown unloads the driver whatever the
// outcome.
class H264eRcn : public ::testing::Test {
protected:
    void TearDown() override { unload(); }
    void load_mode(VX_U32 vb_source) {
        module_params p;
        p.vb_source = vb_source;
        ASSERT_EQ(load(p), 0);
    }
};

// Checks the block layout from base B: Y header, C header, Y plane, two chroma planes (the second
// half the chroma size after the first), then the TMV, PME and PME-info areas in that order.
TEST_F(H264eRcn, TakenBlockHoldsEveryAreaAtItsLayoutAndGoesBack) {
    load_mode(1);
    ASSERT_EQ(create(0), 0);
    picture p(0, 1);
    ASSERT_EQ(start(0, p), 0);
    const ::H264eFrame* f = ctx(0)->pstRcnPic;
    ASSERT_NE(f, nullptr);
    const H264eFrameSize& z = ctx(0)->stFrameSize;
    VX_U32 B = f->stPic.au32HeaderPhyAddr[0];
    EXPECT_EQ(f->stPic.u32PoolId, static_cast<VX_U32>(ctx(0)->as32PoolId[0]));
    EXPECT_EQ(vxk_vb_pool_uses(f->stPic.u32PoolId), 1);
    EXPECT_EQ(f->stPic.au32HeaderPhyAddr[1], B + z.u32YHeadSize);
    EXPECT_EQ(f->stPic.au32PhyAddr[0], B + z.u32YHeadSize + z.u32CHeadSize);
    EXPECT_EQ(f->stPic.au32PhyAddr[1], f->stPic.au32PhyAddr[0] + z.u32YSize);
    EXPECT_EQ(f->stPic.au32PhyAddr[2], f->stPic.au32PhyAddr[1] + z.u32CSize / 2);
    EXPECT_EQ(f->u32TmvAddr, B + z.u32PicSize);
    EXPECT_EQ(f->u32PmeAddr, f->u32TmvAddr + z.u32TmvSize);
    EXPECT_EQ(f->u32PmeInfoAddr, f->u32PmeAddr + z.u32PmeSize);
    EXPECT_EQ(f->stPic.au32Stride[0], z.u32YStride);
    EXPECT_EQ(f->stPic.enPixelFormat, 23u);
    EXPECT_EQ(f->stPic.enField, 4u);
    EXPECT_EQ(ctx(0)->stDpb.s32FrameInUse, 1);
    // Finishing with discard releases the reconstruction block: the pool use drops to 0 and the
    // queue is back to five entries.
    ASSERT_TRUE(engine_slices(0, 5, {100}, 1));
    ASSERT_EQ(end(0, 1), 0);  // discarded: the block goes back to its pool
    EXPECT_EQ(vxk_vb_pool_uses(f->stPic.u32PoolId), 0);
    EXPECT_EQ(ctx(0)->pstRcnPic, nullptr);
    EXPECT_EQ(VALG_QueueGetRealLen(&ctx(0)->stRcnQueue), 5u);
    EXPECT_EQ(ctx(0)->stDpb.s32MaxFrameInUse, 1);
}

// Walks user-pool mode step by step: no pool, a pool too small, detach, then a pool large enough.
TEST_F(H264eRcn, UserPoolModeNeedsAnAttachedPoolLargeEnough) {
    load_mode(2);
    ASSERT_EQ(create(0), 0);
    EXPECT_EQ(ctx(0)->as32PoolId[0], -1) << "mode 2 creates no pool";
    picture p(0, 1);
    EXPECT_EQ(start(0, p), -1);
    EXPECT_EQ(vxk_log_count("UserVB, chn 0 not attach any pool!"), 1);

    auto attach = slot<VX_S32 (*)(VX_S32, VX_U32)>(52);
    VX_U32 small = vxk_vb_create_user_pool(4096);
    ASSERT_EQ(attach(0, small), 0);
    picture q(0, 2);
    EXPECT_EQ(start(0, q), -1);
    EXPECT_EQ(vxk_log_count("vb size 4096 is not enough!"), 1);
    // After the size check fails, the block taken from the small pool is returned.
    EXPECT_EQ(vxk_vb_pool_uses(small), 0) << "the block is given back";
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32)>(53)(0), 0);
    EXPECT_EQ(ctx(0)->as32PoolId[0], -1);

    VX_U32 big = vxk_vb_create_user_pool(ctx(0)->stFrameSize.u32TotalSize);
    ASSERT_EQ(attach(0, big), 0);
    ASSERT_EQ(frame(0, 0, 100, 3), 0);
    EXPECT_EQ(vxk_vb_pool_uses(big), 1) << "held by the DPB";
    ASSERT_EQ(destroy(0), 0);
    EXPECT_EQ(vxk_vb_pool_uses(big), 0) << "released at destruction, the pool stays the user's";
    // Both user pools remain: neither detach nor destroy removes a pool owned by the user.
    EXPECT_EQ(vxk_vb_pools(), 2);
}

// Each row passes every check before the one it targets, so the rows show the checks run as
// channel id range, existence, pool validity, user ownership, then VB source mode.
TEST_F(H264eRcn, AttachChecksRunInOrder) {
    load_mode(1);
    ASSERT_EQ(create(0), 0);
    auto attach = slot<VX_S32 (*)(VX_S32, VX_U32)>(52);
    VX_U32 user = vxk_vb_create_user_pool(4096);
    VX_U32 own = static_cast<VX_U32>(ctx(0)->as32PoolId[0]);
    struct row {
        VX_S32 chn;
        VX_U32 pool;
        VX_U32 code;
        const char* log;
    } rows[] = {
        {128, user, 0xA00A8002, "h264e chn id (128) error!"},
        {1, user, 0xA00A8005, "h264e chn(1) not exist!"},
        {0, 0xFFFFFFFF, 0xA00A8003, "hPicVbPool(-1) is a invalid pool!"},
        {0, 9999, 0xA00A8003, "hPicVbPool(9999) is a invalid pool!"},
        {0, own, 0xA00A8003, "is not a user pool!"},
        {0, user, 0xA00A8008, "chn 0 VBSource 1 not support attach interface!"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.log);
        vxk_log_clear();
        EXPECT_EQ(attach(r.chn, r.pool), static_cast<VX_S32>(r.code));
        EXPECT_EQ(vxk_log_count(r.log), 1);
    }
    // Detach is refused in this mode too, and the channel's own pool stays in place.
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32)>(53)(0), static_cast<VX_S32>(0xA00A8008));
    EXPECT_EQ(ctx(0)->as32PoolId[0], static_cast<VX_S32>(own));
}

// DualP needs a third pool (index 2), made once. Going back to NormalP neither creates nor frees a
// pool, and s32MaxRefSize stays at 2.
TEST_F(H264eRcn, GopModeChangeGrowsOnePoolAndNeverShrinks) {
    load_mode(1);
    ASSERT_EQ(create(3), 0);
    auto change = slot<gop_fn>(60);
    int calls = vxk_vb_create_calls();
    H264eGopAttr dual{H264E_GOPMODE_DUALP, 0, 0, 0}, normal{H264E_GOPMODE_NORMALP, 0, 0, 0};
    ASSERT_EQ(change(3, &dual), 0);
    EXPECT_EQ(vxk_vb_create_calls(), calls + 1);
    ASSERT_NE(ctx(3)->as32PoolId[2], -1);
    EXPECT_STREQ(vxk_vb_pool_name(static_cast<VX_U32>(ctx(3)->as32PoolId[2])), "h264e3_Rcn2Vb");
    EXPECT_EQ(ctx(3)->stDpb.s32MaxRefSize, 2);
    ASSERT_EQ(change(3, &normal), 0);
    EXPECT_EQ(vxk_vb_create_calls(), calls + 1);
    EXPECT_EQ(ctx(3)->stDpb.s32MaxRefSize, 2);
    EXPECT_EQ(change(3, nullptr), static_cast<VX_S32>(0xA00A8006));
    vxk_inject("vb_create_pool", 0, 1);
    H264eGopAttr smart{H264E_GOPMODE_SMARTP, 0, 0, 0};
    // The reference size and pool slot are reset by hand so that SmartP must create the pool
    // again. The injected creation failure then makes the change fail with s32MaxRefSize
    // unchanged.
    ctx(3)->stDpb.s32MaxRefSize = 1;
    ctx(3)->as32PoolId[2] = -1;  // as if recycled (the stand-in pool stays until unload)
    EXPECT_EQ(change(3, &smart), static_cast<VX_S32>(0xA00A800C));
    EXPECT_EQ(ctx(3)->stDpb.s32MaxRefSize, 1);
    EXPECT_EQ(vxk_log_count("H264E_ChangeGopModeAttr malloc vb for RCN and REF failed!"), 1);
}

// The first call fails partway and rolls back: the pool it made is destroyed and the reference
// size stays at 1. The second call succeeds, adds two pools, and switches intra refresh and
// recycling off.
TEST_F(H264eRcn, RefParamSetGrowsPoolsRollsBackAndSwitchesRefreshOff) {
    load_mode(1);
    ASSERT_EQ(create(0), 0);
    auto set = slot<set_ref_fn>(31);
    H264eGopAttr smart{H264E_GOPMODE_SMARTP, 0, 0, 0}, normal{0, 0, 0, 0};
    ctx(0)->stGopAttr = smart;
    H264eRefParam r{1, 1, 1};  // SmartP with an enhance layer: 3 references, 4 pools
    vxk_inject("vb_create_pool", 1, 1);  // pool 2 is made, pool 3 fails
    int pools = vxk_vb_pools();
    EXPECT_EQ(set(0, &r, &smart), static_cast<VX_S32>(0xA00A800C));
    EXPECT_EQ(vxk_vb_pools(), pools) << "the pool made by this call is gone again";
    EXPECT_EQ(ctx(0)->as32PoolId[2], -1);
    EXPECT_EQ(ctx(0)->stDpb.s32MaxRefSize, 1);
    EXPECT_EQ(vxk_log_count("H264E_SetRefParam malloc vb for RCN and REF failed!"), 1);

    ctx(0)->stIntraRefresh.bIntraRefreshEn = 1;
    ctx(0)->stIntraRefresh.bIsliceEn = 1;
    ctx(0)->bRecycle = 1;
    VX_U32 upd = u32H264IntraUpdateIndex[0];
    ASSERT_EQ(set(0, &r, &smart), 0);
    EXPECT_EQ(vxk_vb_pools(), pools + 2);
    EXPECT_EQ(ctx(0)->stDpb.s32MaxRefSize, 3);
    EXPECT_STREQ(vxk_vb_pool_name(static_cast<VX_U32>(ctx(0)->as32PoolId[3])), "h264e0_Rcn3Vb");
    EXPECT_EQ(ctx(0)->stIntraRefresh.bIntraRefreshEn, 0u);
    EXPECT_EQ(ctx(0)->stIntraRefresh.bIsliceEn, 0u);
    EXPECT_EQ(ctx(0)->bRecycle, 0u);
    // The global update index for channel 0 moves by one when refresh is forced off.
    EXPECT_EQ(u32H264IntraUpdateIndex[0], upd + 1);
    EXPECT_EQ(vxk_log_count("Intra Refresh is disable because Reference Mode is changed"), 1);
    H264eRefParam got{};
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, H264eRefParam*)>(32)(0, &got), 0);
    EXPECT_EQ(got.u32Enhance, 1u);

    chn_config svc;
    svc.profile = 3;
    ASSERT_EQ(create(1, svc), 0);
    // The SVC channel (profile 3) refuses the call, as does a null reference parameter.
    EXPECT_EQ(set(1, &r, &normal), static_cast<VX_S32>(0xA00A8009));
    EXPECT_EQ(set(0, nullptr, &normal), static_cast<VX_S32>(0xA00A8006));
}

// Calls the check directly. Every rejected row returns the same code, so each row's log line is
// what tells the causes apart.
TEST_F(H264eRcn, RefParamCheckTable) {
    load_mode(1);
    struct row {
        H264eRefParam ref;
        H264eGopAttr gop;
        VX_S32 want;
        const char* log;
    } rows[] = {
        {{0, 0, 1}, {0, 0, 0, 0}, -1, "u32Base err, should larger than 0"},
        {{1, 256, 1}, {0, 0, 0, 0}, -1, "u32Enhance err, should in [0,255]"},
        {{1, 0, 2}, {0, 0, 0, 0}, -1, "bEnablePred err"},
        {{2, 3, 1}, {1, 8, 0, 0}, 0, nullptr},
        {{2, 3, 1}, {1, 6, 0, 0}, -1, "u32SPInterval:6 is err,should be 8!"},
        {{2, 0, 0}, {1, 5, 0, 0}, -1, "when u32SPInterval:5 isn't equal to 0"},
        {{2, 0, 0}, {1, 0, 0, 0}, 0, nullptr},
        {{1, 0, 1}, {1, 7, 0, 0}, 0, nullptr},
        {{1, 0, 0}, {2, 0, 0, 0}, -1, "When GopMode(2) is SMARTP,bEnablePred should be VX_TRUE"},
        {{17, 1, 1}, {3, 0, 1, 0}, -1, "When GopMode(3) is BIPREDB,u32Base should not larger than 16"},
        {{2, 1, 1}, {4, 0, 2, 0}, -1, "u32BFrmNum:2 is err,should be equal to u32Enhance:1!"},
        {{2, 5, 0}, {0, 0, 0, 0}, 0, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.log ? r.log : "accepted");
        vxk_log_clear();
        VX_S32 got = H264e_CheckRefParam(&r.ref, &r.gop);
        if (r.want == 0) {
            EXPECT_EQ(got, 0);
        } else {
            EXPECT_EQ(got, static_cast<VX_S32>(0xA00A8003));
            EXPECT_EQ(vxk_log_count(r.log), 1);
        }
    }
    int panics = vxk_panic_count();
    H264eRefParam ok{1, 0, 1};
    // A null GOP is rejected and also counted as a panic.
    EXPECT_EQ(H264e_CheckRefParam(&ok, nullptr), static_cast<VX_S32>(0xA00A8003));
    EXPECT_EQ(vxk_panic_count(), panics + 1);
}

// A failed release during the IDR's flush drops every frame anyway: the next GOP
// decodes, and after destruction only the failed block keeps a use.
TEST_F(H264eRcn, FlushWithAFailedReleaseLeavesOnlyThatBlockHeld) {
    load_mode(1);
    chn_config cfg;
    cfg.profile = 0;
    cfg.buf_size = 262144;
    // Counted before create, so the checks after destroy measure only what this channel leaves
    // behind.
    int pools = vxk_vb_pools(), blocks = vxk_mmz_blocks();
    ASSERT_EQ(create(0, cfg), 0);
    H264eRefParam r{2, 1, 1};
    H264eGopAttr gop{0, 0, 0, 0};
    ASSERT_EQ(slot<set_ref_fn>(31)(0, &r, &gop), 0);
    std::vector<VX_U8> s;
    // The leaked block leaves one pool short: the second GOP stays within the rest.
    const VX_U32 types[] = {0, 1, 1, 1, 0, 1, 1};
    for (int i = 0; i < 7; ++i) {
        // Injected only for frame 4, so the failure hits a release during that frame's flush.
        if (i == 4) vxk_inject("vb_sub_user", 0, 1);  // the IDR's flush: first release fails
        ASSERT_EQ(simple_frame(0, types[i], i), 0) << i;
        drain_annexb(0, s);
        if (i == 4) {
            EXPECT_EQ(ctx(0)->stDpb.stQueue.u32Count, 1u) << "only the new IDR";
            EXPECT_EQ(vxk_log_count("vb sub fail"), 1);
        }
    }
    std::string in = write_temp("h264e_flush.h264", s), out;
    EXPECT_EQ(run_tool("ffmpeg -nostdin -v error -err_detect explode -f h264 -i '" + in + "' -f null -", out), 0);
    EXPECT_EQ(out, "");
    unlink(in.c_str());
    ASSERT_EQ(destroy(0), 0);
    int held = 0;
    // Scans pool ids 0 to 63 for any block still in use.
    for (VX_U32 pool = 0; pool < 64; ++pool)
        if (vxk_vb_pool_uses(pool) > 0) ++held;
    EXPECT_EQ(held, 1) << "only the block whose release failed keeps a use";
    // The pool holding the block that failed to release cannot be destroyed, so one pool and its
    // memory block remain.
    EXPECT_EQ(vxk_vb_pools(), pools + 1) << "and only its pool could not be destroyed";
    EXPECT_EQ(vxk_mmz_blocks(), blocks + 1) << "that pool's memory";
    EXPECT_GE(vxk_mmz_leak_report(), 1) << "reported";
}

}  // namespace
