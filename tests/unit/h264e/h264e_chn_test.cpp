// Channel lifecycle: creation checks and memory, failure at every creation step,
// the zone lookup, destruction, resets and attribute changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

// Channels are not destroyed by most tests. TearDown therefore checks that unload frees every
// block and pool they made, against the count taken before load.
class H264eChn : public ::testing::Test {
protected:
    void SetUp() override {
        blocks_ = vxk_mmz_blocks();
        // ASSERT in SetUp stops the test if the module fails to load.
        ASSERT_EQ(load(), 0);
    }
    void TearDown() override {
        unload();
        EXPECT_EQ(vxk_mmz_blocks(), blocks_) << "media memory leaked";
        EXPECT_EQ(vxk_vb_pools(), 0);
    }
    int blocks_ = 0;
};

TEST_F(H264eChn, CreateChecksChannelRecordAndExistence) {
    // Id 128 is rejected with exactly one log line of the quoted text.
    EXPECT_EQ(create(128), (VX_S32)0xA00A8002);
    EXPECT_EQ(vxk_log_count("h264e chn id (128) error! Should be   in [0,128]!"), 1);
    // The creation entry is called directly with a null create record.
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, const H264eChnCreateInfo*)>(0)(1, nullptr), (VX_S32)0xA00A8006);
    ASSERT_EQ(create(7), 0);
    H264eChnCtx* before = ctx(7);
    // A second create on an existing channel must fail and leave everything as it was: the same
    // context, the same unique index, and the profile the first create stored (1), not other's 2.
    VX_U32 uid = u32H264eChnUniqeIndex[7];
    chn_config other;
    other.profile = 2;
    EXPECT_EQ(create(7, other), (VX_S32)0xA00A8004);
    EXPECT_EQ(vxk_log_count("The chn 7 has been created!"), 1);
    EXPECT_EQ(ctx(7), before);
    EXPECT_EQ(ctx(7)->stAttr.u32Profile, 1u);
    EXPECT_EQ(u32H264eChnUniqeIndex[7], uid);
}

TEST_F(H264eChn, RingAndContextSizesAndStreamBufferInfo) {
    // The requested 100032 becomes 102400, which is 25·4096, the next multiple of 4096 above it.
    chn_config c;
    c.width = 256;
    c.height = 128;
    c.buf_size = 100032;
    channel_info info;
    int n0 = vxk_mmz_alloc_count();
    ASSERT_EQ(create(2, c, &info), 0);
    EXPECT_EQ(info.buf.u32BufSize, 102400u);
    EXPECT_EQ(info.buf.u32PayloadType, 96u);
    EXPECT_EQ(info.buf.u32PhyAddr % 64, 0u);
    EXPECT_EQ(vxk_mmz_phys_to_virt(info.buf.u32PhyAddr), VX_U32_TO_ADDR(info.buf.u32KernAddr));
    EXPECT_STREQ(vxk_mmz_alloc_name(n0), "h264e2_Str");
    // The ring allocation comes first and is named after the channel, then the context of
    // H264E_CTX_LEN plus 4096 bytes.
    EXPECT_EQ(vxk_mmz_alloc_len(n0), 106708u);
    EXPECT_STREQ(vxk_mmz_alloc_name(n0 + 1), "h264e2_Ct");
    EXPECT_EQ(vxk_mmz_alloc_len(n0 + 1), H264E_CTX_LEN + 4096u);

    // The control block sits behind the packet area and a 64-byte gap.
    VALG_CB* b = cb(2);
    // The 64 bytes between the packet area and the block match u32HeadLen below.
    EXPECT_EQ(reinterpret_cast<VX_U8*>(b), ctx(2)->pu8BufVirAddr + 102400 + 64);
    // The block holds the addresses of its own read-head and write-tail fields, and all four
    // positions start at zero.
    EXPECT_EQ(b->u32RdHeadAddr, VX_ADDR_TO_U32(&b->u32RdHead));
    EXPECT_EQ(b->u32WrTailAddr, VX_ADDR_TO_U32(&b->u32WrTail));
    EXPECT_EQ(b->u32BufVirAddr, info.buf.u32KernAddr);
    EXPECT_EQ(b->u32BufLen, 102400u);
    EXPECT_EQ(b->u32HeadLen, 64u);
    EXPECT_EQ(b->u32RdHead | b->u32RdTail | b->u32WrHead | b->u32WrTail, 0u);
    // Node block: 64-aligned, after the cleared part, inside the allocation.
    EXPECT_EQ(ctx(2)->u32NodePhyAddr % 64, 0u);
    EXPECT_GT(ctx(2)->u32NodePhyAddr, ctx(2)->u32CtxPhyAddr + H264E_CTX_CLEAR_LEN);
    EXPECT_LE(ctx(2)->u32NodePhyAddr + 4096, ctx(2)->u32CtxPhyAddr + ctx(2)->u32CtxSize);
    // Pools 0..n for the reference count (NormalP {1,0,1}: one reference, two pools).
    EXPECT_EQ(vxk_vb_pools(), 2);
    // Pool names carry the channel number; as32PoolId of -1 marks a pool slot that is not used.
    EXPECT_STREQ(vxk_vb_pool_name(ctx(2)->as32PoolId[1]), "h264e2_Rcn1Vb");
    EXPECT_EQ(ctx(2)->as32PoolId[2], -1);
    EXPECT_EQ(ctx(2)->stDpb.s32MaxRefSize, 1);
    // The configuration block is initialised with the ring's addresses.
    const VX_U32* blk = static_cast<const VX_U32*>(ctx(2)->pNodeVirAddr);
    EXPECT_EQ(blk[0x7E0 / 4], 0x00808080u);
    EXPECT_EQ(blk[0x038 / 4], ctx(2)->u32BufPhyAddr);
    EXPECT_EQ(blk[0x044 / 4], 102400u);
}

// Each row is one configuration and its expected result. A failing row must log its message once,
// log "create channel" once, and leave no context.
TEST_F(H264eChn, AttributeLimitsTable) {
    struct row {
        VX_U32 w, h, mw, mh, buf, profile, gop;
        VX_U32 mini;
        VX_S32 result;
        const char* log;
    } rows[] = {
        {254, 128, 256, 128, 0, 1, 0, 0, (VX_S32)0xA00A8003, "picture width (254) err! should in [256,4096]!"},
        {256, 128, 4098, 128, 0, 1, 0, 0, (VX_S32)0xA00A8003, "max picture width (4098) err! should in [256,4096]!"},
        {256, 126, 256, 128, 0, 1, 0, 0, (VX_S32)0xA00A8003, "picture height(126) err! should in [128,4096]!"},
        {258, 130, 259, 130, 0, 1, 0, 0, (VX_S32)0xA00A8003, "Max picture width(259) err! should 2 aligned!"},
        {512, 128, 256, 128, 0, 1, 0, 0, (VX_S32)0xA00A8003, "u32TotalFrameSize:"},
        {256, 128, 256, 128, 24512, 1, 0, 0, (VX_S32)0xA00A8003,
         "buffer size(24512) err! should >= 24576 (which is 1/2 YUV420 size)!"},
        {1920, 1080, 1920, 1080, 0x8000, 2, 0, 1, 0, nullptr},
        {1920, 1080, 1920, 1080, 0x8000, 2, 0, 0, (VX_S32)0xA00A8003, "should >= 1555200 (which is 1/2 YUV420 size)"},
        {256, 128, 256, 128, 24608, 1, 0, 0, (VX_S32)0xA00A8003, "buffer size(24608) err! should be multi of 64!"},
        {256, 128, 256, 128, 0, 4, 0, 0, (VX_S32)0xA00A8003, "h264e profile 4 err!"},
        {256, 128, 256, 128, 0, 1, 3, 0, (VX_S32)0xA00A8003, "not support BFrame,enGopMode:3 is illegal param"},
        {256, 128, 256, 128, 0, 1, 4, 0, (VX_S32)0xA00A8003, "not support lowdelayB,enGopMode:4 is illegal param"},
        {256, 128, 256, 128, 0, 1, 5, 0, (VX_S32)0xA00A8003, "chn gop mode (5) err! should in [0,5)!"},
        {256, 128, 256, 128, 0, 3, 1, 0, (VX_S32)0xA00A8003, "Only NORMALP  support svc-t!!"},
    };
    int i = 0;
    for (auto& r : rows) {
        // Mini-buffer mode is set per row. Only the 1080p row with 0x8000 bytes passes, because
        // mode 1 waives the minimum; with mode 0 it needs 1920·1080·1.5 / 2 = 1555200.
        H264eMiniBufMode = r.mini;
        vxk_log_clear();
        chn_config c;
        c.width = r.w;
        // For 256×128 the minimum is 256·128·1.5 / 2 = 24576. So 24512 is too small, and 24608 is
        // large enough but 24608 / 64 = 384.5, not a multiple of 64.
        c.height = r.h;
        c.max_width = r.mw;
        c.max_height = r.mh;
        c.buf_size = r.buf;
        c.profile = r.profile;
        c.gop_mode = r.gop;
        c.bfrm = 1;
        // Row i uses channel i. The passing row leaves channel 6 created until unload.
        EXPECT_EQ(create(i, c), r.result) << "row " << i;
        if (r.log) {
            EXPECT_EQ(vxk_log_count(r.log), 1) << r.log;
            EXPECT_EQ(vxk_log_count("create channel"), 1) << r.log;
            EXPECT_EQ(g_pstH264EContext[i], nullptr);
        }
        i++;
    }
    // The global is restored so later tests create channels in the normal mode.
    H264eMiniBufMode = 0;
}

// Every step that can fail undoes the earlier ones: no table entry, no memory, no pool.
TEST_F(H264eChn, FailureAtEachCreationStepFreesEverything) {
    // vxk_inject fails one call to the named service. The two vb_create_pool rows differ in skip,
    // so the failure falls on different pool creations.
    struct row {
        const char* service;
        int skip;
        VX_S32 result;
    } rows[] = {
        {"mmz_nocache", 0, (VX_S32)0xA00A800C},   {"mmz_cached", 0, (VX_S32)0xA00A800C},
        {"vb_create_pool", 0, (VX_S32)0xA00A800C}, {"vb_create_pool", 1, (VX_S32)0xA00A800C},
        {"spin_lock_init", 0, (VX_S32)0xA00A800C}, {"down_interruptible", 0, (VX_S32)0xA00A8010},
    };
    for (auto& r : rows) {
        // Blocks are counted per row, so a step that frees only part of what it took shows up in
        // that row.
        int blocks = vxk_mmz_blocks();
        vxk_inject(r.service, r.skip, 1);
        EXPECT_EQ(create(9), r.result) << r.service << " skip " << r.skip;
        EXPECT_EQ(g_pstH264EContext[9], nullptr);
        EXPECT_EQ(vxk_mmz_blocks(), blocks) << r.service;
        EXPECT_EQ(vxk_vb_pools(), 0) << r.service;
        vxk_inject_clear();
    }
    // The log is not cleared inside the loop, so these counts cover all rows: both pool rows log
    // the same message.
    EXPECT_EQ(vxk_log_count("malloc  vb for RCN and REF failed!"), 2);
    EXPECT_EQ(vxk_log_count("Alloc encoder context failed!"), 1);
    // The default 256×128 channel requests a stream buffer of 28884 bytes.
    EXPECT_EQ(vxk_log_count("Chn9 maxw256 maxh128 alloc encoder stream buf len 28884 failed."), 1);
    // With the injection cleared, channel 9 creates, so no state is left by the failed attempts.
    ASSERT_EQ(create(9), 0) << "a later attempt succeeds";
}

// A failed zone lookup is reported and creation goes on in the default zone: the
// zone starts out NULL rather than whatever the stack held.
TEST_F(H264eChn, FailedZoneLookupUsesTheDefaultZone) {
    vxk_sys_set_zone_name("ddr1");
    // Two lookups fail: the one for creation and the one for pool creation. The null zone is
    // recorded as the text "(null)".
    vxk_inject("sys_get_mmz_name", 0, 2);
    int n0 = vxk_mmz_alloc_count();
    int p0 = vxk_vb_create_calls();
    ASSERT_EQ(create(4), 0);
    EXPECT_EQ(vxk_panic_count(), 2) << "one report per lookup: creation and pool creation";
    EXPECT_EQ(vxk_sys_mmz_name_calls(), 2);
    EXPECT_STREQ(vxk_mmz_alloc_zone(n0), "(null)");
    EXPECT_STREQ(vxk_mmz_alloc_zone(n0 + 1), "(null)");
    ASSERT_EQ(vxk_vb_create_calls(), p0 + 2);
    EXPECT_STREQ(vxk_vb_create_zone(p0), "(null)");
    EXPECT_STREQ(vxk_vb_create_zone(p0 + 1), "(null)");

    // With a working lookup the named zone is used everywhere.
    n0 = vxk_mmz_alloc_count();
    p0 = vxk_vb_create_calls();
    ASSERT_EQ(create(5), 0);
    EXPECT_STREQ(vxk_mmz_alloc_zone(n0), "ddr1");
    EXPECT_STREQ(vxk_mmz_alloc_zone(n0 + 1), "ddr1");
    EXPECT_STREQ(vxk_vb_create_zone(p0), "ddr1");
    // The panic count is still 2: the successful lookups added no report.
    EXPECT_EQ(vxk_panic_count(), 2);
}

TEST_F(H264eChn, DestroyChecksAndInterruptedWaitLeavesTheChannel) {
    // The destroy entry rejects an out-of-range id, then a channel that does not exist.
    auto destroy_slot = slot<VX_S32 (*)(VX_S32)>(1);
    EXPECT_EQ(destroy_slot(200), (VX_S32)0xA00A8002);
    EXPECT_EQ(destroy_slot(3), (VX_S32)0xA00A8005);
    EXPECT_EQ(vxk_log_count("h264e chn(3) not exist!"), 1);
    ASSERT_EQ(create(3), 0);
    vxk_inject("down_interruptible", 0, 1);
    // An interrupted wait returns -512 and leaves the channel, its context and both pools in
    // place.
    EXPECT_EQ(destroy_slot(3), -512);
    ASSERT_NE(ctx(3), nullptr);
    EXPECT_EQ(vxk_vb_pools(), 2);
    int blocks = vxk_mmz_blocks();
    EXPECT_EQ(destroy_slot(3), 0);
    EXPECT_EQ(ctx(3), nullptr);
    // Four blocks are freed: ring, context and one per pool.
    EXPECT_EQ(vxk_mmz_blocks(), blocks - 4) << "ring, context and the two pool blocks";
    EXPECT_EQ(vxk_vb_pools(), 0);
}

TEST_F(H264eChn, ResetClearsRingQueuesAndRunTimeStateButKeepsParameters) {
    ASSERT_EQ(create(1), 0);
    VX_U8 data[16] = {1, 2, 3};
    // Two user packets are queued and a frame is encoded, so the ring and queues are non-empty
    // before the reset.
    auto insert = slot<VX_S32 (*)(VX_S32, const VX_U8*, VX_U32)>(8);
    ASSERT_EQ(insert(1, data, 16), 0);
    ASSERT_EQ(insert(1, data, 16), 0);
    ASSERT_EQ(frame(1, 0, 500, 1), 0);
    ctx(1)->stDblk.disable_deblocking_filter_idc = 1;  // a coding parameter
    ctx(1)->stIntraRefresh.u32QpOfIdr = 33;
    // Starting a picture takes a reconstruction picture and holds the IDR in the DPB, state the
    // reset must drop.
    picture p(1, 2);
    ASSERT_EQ(start(1, p), 0);  // a picture in flight holds a reconstruction picture
    ASSERT_NE(ctx(1)->pstRcnPic, nullptr);
    EXPECT_EQ(ctx(1)->stDpb.stQueue.u32Count, 1u) << "the IDR is held";
    // The expected SEI byte count is (3·1000000 + 65537) mod 65536 = 50881.
    vxk_set_time_of_day(3, 65537);
    // The reset entry clears ring positions and queues, returns all 4 user entries to the free
    // queue, and sets the next picture to IDR. Coding parameters such as the IDR QP and deblocking
    // stay.
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32)>(2)(1), 0);
    VALG_CB* b = cb(1);
    EXPECT_EQ(b->u32RdHead | b->u32RdTail | b->u32WrHead | b->u32WrTail, 0u);
    EXPECT_EQ(VALG_QueueGetRealLen(&ctx(1)->stUserFreeQueue), 4u);
    EXPECT_EQ(VALG_QueueGetRealLen(&ctx(1)->stUserReadyQueue), 0u);
    EXPECT_EQ(ctx(1)->pstRcnPic, nullptr);
    EXPECT_EQ(ctx(1)->stDpb.stQueue.u32Count, 0u) << "the reset empties the DPB";
    EXPECT_EQ(ctx(1)->u32StartCnt, 0u);
    EXPECT_EQ(ctx(1)->u32PicType, (VX_U32)H264E_PIC_IDR);
    EXPECT_EQ(ctx(1)->u32SeiByteCnt, (3000000u + 65537u) % 65536u);
    EXPECT_EQ(ctx(1)->stIntraRefresh.u32QpOfIdr, 33u);
    EXPECT_EQ(ctx(1)->stDblk.disable_deblocking_filter_idc, 1u);
    // The fake clock is cleared so later tests read real time.
    vxk_clear_time_of_day();
}

TEST_F(H264eChn, CheckChnAttrStaticFieldsAndWidthRules) {
    ASSERT_EQ(create(0), 0);
    // The attribute check accepts the channel's own attributes, but gives width 4610 a different
    // error from 4100.
    auto check = slot<VX_S32 (*)(VX_S32, const H264eChnAttr*, const H264eGopAttr*)>(59);
    H264eChnAttr a = ctx(0)->stAttr;
    H264eGopAttr g = ctx(0)->stGopAttr;
    EXPECT_EQ(check(0, &a, &g), 0);
    a.u32PicWidth = 4610;
    EXPECT_EQ(check(0, &a, &g), (VX_S32)0xA00A8009);
    EXPECT_EQ(vxk_log_count("is called extrawide pic"), 1);
    a.u32PicWidth = 4100;
    EXPECT_EQ(check(0, &a, &g), (VX_S32)0xA00A8003);
    EXPECT_EQ(vxk_log_count("Set channel attr fail!"), 1);
    // Attributes are restored first, so only the buffer size differs; it is static, so changing it
    // is refused.
    a = ctx(0)->stAttr;
    a.u32BufSize += 64;
    EXPECT_EQ(check(0, &a, &g), (VX_S32)0xA00A8009);
    EXPECT_EQ(vxk_log_count("Can't set static channel attr!"), 1);
}

TEST_F(H264eChn, SetChnAttrGopLengthAndSizeChanges) {
    chn_config c;
    c.max_width = 512;
    c.max_height = 256;
    ASSERT_EQ(create(6, c), 0);
    H264eChnCtx* x = ctx(6);
    x->stIntraRefresh.bIntraRefreshEn = 1;
    x->stIntraRefresh.bIsliceEn = 1;
    x->stDblk.disable_deblocking_filter_idc = 2;
    x->u32MaxStreamCnt = 7;
    H264eFwChnAttr fw{};
    fw.stAttr = x->stAttr;
    H264eGopAttr gop = x->stGopAttr;
    VencStreamBufInfo unused{};
    // The record is built from the channel's current attributes and GOP; its 9 ends up in u32Keep.
    H264eChnCreateInfo info{&unused, &gop, 0, 60, 9, &fw};
    auto set = slot<VX_S32 (*)(VX_S32, const H264eChnCreateInfo*)>(3);
    ASSERT_EQ(set(6, &info), 0);
    // Even with the size unchanged, the set disables intra refresh and logs why, while deblocking
    // and the maximum stream count keep their values.
    EXPECT_EQ(x->stIntraRefresh.bIntraRefreshEn, 0u);
    EXPECT_EQ(x->stIntraRefresh.bIsliceEn, 0u);
    EXPECT_EQ(vxk_log_count("Intra Refresh is disable because Gop is changed"), 1);
    EXPECT_EQ(x->stDblk.disable_deblocking_filter_idc, 2u) << "coding parameters stay";
    EXPECT_EQ(x->u32MaxStreamCnt, 7u);
    EXPECT_EQ(x->u32Keep, 9u);

    // Width 512 stays within the 512 maximum. The size change then resets the maximum stream count
    // to 200 and deblocking to 0, and recomputes the frame size.
    fw.stAttr.u32PicWidth = 512;
    ASSERT_EQ(set(6, &info), 0);
    EXPECT_EQ(x->u32MaxStreamCnt, 200u) << "a size change restores the defaults";
    EXPECT_EQ(x->stDblk.disable_deblocking_filter_idc, 0u);
    EXPECT_EQ(x->stFrameSize.u32Width, 512u);
    EXPECT_EQ(x->stFrameSize.u32TotalSize, H264eGetFrameSize(0, &x->stFrameSize));
    // (128 + 15) / 64 = 2.
    EXPECT_EQ(x->stIntraRefresh.u32RefreshLine, (128u + 15) / 64);
}

TEST(H264eFrameSize, WorkedValues) {
    struct row {
        VX_U32 w, h, stride, hstride, luma, chroma, header, pic, pme, pmeinfo, total;
    } rows[] = {
        {1920, 1080, 1920, 256, 2088960, 1044480, 17408, 3168256, 130560, 1088, 3299904},
        {352, 288, 384, 64, 110592, 55296, 1152, 168192, 6912, 288, 175392},
    };
    for (auto& r : rows) {
        H264eFrameSize s{};
        s.u32Width = r.w;
        s.u32Height = r.h;
        EXPECT_EQ(H264eGetFrameSize(0, &s), r.total);
        EXPECT_EQ(s.u32YStride, r.stride);
        EXPECT_EQ(s.u32YHeadStride, r.hstride);
        EXPECT_EQ(s.u32YSize, r.luma);
        EXPECT_EQ(s.u32CSize, r.chroma);
        EXPECT_EQ(s.u32YHeadSize, r.header);
        EXPECT_EQ(s.u32CHeadSize, r.header);
        EXPECT_EQ(s.u32PicSize, r.pic);
        EXPECT_EQ(s.u32PmeSize, r.pme);
        EXPECT_EQ(s.u32PmeInfoSize, r.pmeinfo);
        EXPECT_EQ(s.u32TmvSize, 0u);
    }
}

}  // namespace

namespace {

TEST_F(H264eChn, CachedRingIsInvalidatedWhereTheReaderLooks) {
    // With cache mode on, four invalidations are expected: the packet area at create, the
    // committed range after a frame, the released range after a put, and the packet area at reset.
    VencBufferCache = 1;
    int n = vxk_cache_invalid_count();
    ASSERT_EQ(create(0), 0);
    EXPECT_EQ(vxk_cache_invalid_count(), n + 1) << "the packet area at creation";
    ASSERT_EQ(frame(0, 0, 500, 1), 0);
    EXPECT_EQ(vxk_cache_invalid_count(), n + 2) << "the committed range";
    H264eStreamDesc d{};
    ASSERT_EQ(get(0, d), 0);
    ASSERT_EQ(put(0, d), 0);
    EXPECT_EQ(vxk_cache_invalid_count(), n + 3) << "the released range";
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32)>(2)(0), 0);
    EXPECT_EQ(vxk_cache_invalid_count(), n + 4) << "the packet area at reset";
    // Cache mode is turned off again so later tests run uncached.
    VencBufferCache = 0;
}

// A pool is destroyed only when FrameBufRecycle, the channel's bRecycle and a surplus pool all
// hold.
TEST_F(H264eChn, ReleaseRunsThePoolRecycleOnlyWhenAllThreeAsk) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    struct row {
        VX_U32 fw, recycle;
        int destroyed;
    } rows[] = {{0, 1, 0}, {1, 0, 0}, {1, 1, 1}};
    // Pools grown for dual P while the channel stays normal P: one pool is surplus.
    H264eGopAttr dual{1, 0, 0, 0};
    for (auto& r : rows) {
        // The dual GOP is re-applied each row, so s32MaxRefSize is 2 again after an earlier row
        // destroyed a pool.
        ASSERT_EQ(slot<VX_S32 (*)(VX_S32, const H264eGopAttr*)>(60)(0, &dual), 0);
        ASSERT_EQ(ctx(0)->stDpb.s32MaxRefSize, 2);
        FrameBufRecycle = r.fw;
        ctx(0)->bRecycle = r.recycle;
        int pools = vxk_vb_pools();
        H264eStreamDesc d{};
        ASSERT_EQ(get(0, d), 0);
        ASSERT_EQ(put(0, d), 0);
        EXPECT_EQ(pools - vxk_vb_pools(), r.destroyed);
        EXPECT_EQ(ctx(0)->stDpb.s32MaxRefSize, 2 - r.destroyed);
        // After a destroy, bRecycle is cleared; otherwise it keeps the row's value.
        EXPECT_EQ(ctx(0)->bRecycle, r.destroyed ? 0u : r.recycle);
    }
    FrameBufRecycle = 0;
}

TEST_F(H264eChn, AttributeGetterGopModeInitAndStreamQueries) {
    ASSERT_EQ(create(0), 0);
    auto getattr = slot<VX_S32 (*)(VX_S32, H264eChnAttr*, H264eGopAttr*)>(4);
    H264eChnAttr a{};
    H264eGopAttr g{};
    // A null attribute pointer is rejected. The default buffer is 24576, the minimum for 256×128.
    EXPECT_EQ(getattr(0, nullptr, &g), (VX_S32)0xA00A8006);
    ASSERT_EQ(getattr(0, &a, &g), 0);
    EXPECT_EQ(a.u32PicWidth, 256u);
    EXPECT_EQ(a.u32BufSize, 24576u);

    // Non-default values are planted so the GOP-mode init can be seen resetting them: references
    // to {1, 0, 1}, intra refresh off, POC type 0 and background rate -1.
    ctx(0)->stRefParam = H264eRefParam{3, 2, 0};
    ctx(0)->stIntraRefresh.bIntraRefreshEn = 1;
    ctx(0)->stPoc.pending_pic_order_cnt_type = 2;
    H264eGopAttr dual{1, 0, 2, 0};
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, const H264eGopAttr*)>(61)(0, &dual), 0);
    EXPECT_EQ(ctx(0)->stRefParam.u32Base, 1u);
    EXPECT_EQ(ctx(0)->stRefParam.u32Enhance, 0u);
    EXPECT_EQ(ctx(0)->stRefParam.bEnablePred, 1u);
    EXPECT_EQ(ctx(0)->stIntraRefresh.bIntraRefreshEn, 0u);
    EXPECT_EQ(ctx(0)->stPoc.pending_pic_order_cnt_type, 0);
    EXPECT_EQ(ctx(0)->stRoiBg.s32BgSrcFrmRate, -1);

    auto len = slot<VX_S32 (*)(VX_S32)>(7);
    EXPECT_EQ(len(0), 0);
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    // After one frame the length is 576 (3·128 + 64 + 128); an out-of-range id is rejected.
    EXPECT_EQ(len(0), (VX_S32)(3 * 128 + 64 + 128));
    EXPECT_EQ(len(128), (VX_S32)0xA00A8002);
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32)>(47)(129), 0);
    VX_U32 adv[76];
    // The 76-word query succeeds. A null buffer is refused and makes one panic report.
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, VX_U32*)>(41)(0, adv), 0);
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, VX_U32*)>(41)(0, nullptr), (VX_S32)0xA00A8006);
    EXPECT_EQ(vxk_panic_count(), 1);
}

TEST_F(H264eChn, NewChannelDefaults) {
    chn_config c;
    c.profile = 2;
    ASSERT_EQ(create(0, c), 0);
    H264eChnCtx* x = ctx(0);
    EXPECT_EQ(x->stSliceSplit.SplitMode, 1u);
    EXPECT_EQ(x->stSliceSplit.SliceSize, 1u);
    EXPECT_EQ(x->stIntraPred.bIpcm, 1u);
    EXPECT_EQ(x->stIntraPredEx.u32Rsv, 1u);
    EXPECT_EQ(x->stTrans.IntraTransMode, 0u);
    EXPECT_EQ(x->stTrans.au8IntraScalingList8x8[0], 6);
    EXPECT_EQ(x->stTrans.au8IntraScalingList8x8[63], 42);
    EXPECT_EQ(x->stTrans.au8InterScalingList8x8[1], 13);
    EXPECT_EQ(x->stEntropy.u32EntropyEncModeI, 1u);
    EXPECT_EQ(x->stVui.video_format, 5);
    EXPECT_EQ(x->stVui.time_scale, 60u);
    EXPECT_EQ(x->u32SmartPParam, 3u);
    EXPECT_EQ(x->bAdvSmartP, 1u);
    EXPECT_EQ(x->stLowPower.au32Word[0], 1u);
    EXPECT_EQ(x->stLowPower.au32Word[24], 1u);
    EXPECT_EQ(x->stLowPower.au32Word[42], 1024u);
    EXPECT_EQ(x->stLowPower.au32Word[69], 256u);
    EXPECT_EQ(x->stLowPower.au32Word[38], 0u);
    EXPECT_EQ(x->stPoc.MaxPicOrderCntLsb, 16);
    EXPECT_EQ(x->stPoc.offset_for_ref_frame0, 2);
    EXPECT_EQ(x->stIntraRefresh.u32RefreshLine, (128u + 15) / 64);
    EXPECT_EQ(x->stIntraRefresh.u32QpOfIdr, 30u);
    EXPECT_EQ(x->u32FixedQp, 0xFFFFu);
    chn_config s;
    s.profile = 3;
    // Profile 3 stores references {2, 1} and makes three pools, on top of channel 0's two.
    ASSERT_EQ(create(1, s), 0);
    EXPECT_EQ(ctx(1)->stRefParam.u32Base, 2u);
    EXPECT_EQ(ctx(1)->stRefParam.u32Enhance, 1u);
    EXPECT_EQ(vxk_vb_pools(), 2 + 3) << "svc-t {2,1,1} needs two references: three pools";
}

}  // namespace

#include <fcntl.h>
#include <sys/mman.h>

#include "platform/platform.h"

namespace {

// The user library maps the packet area by its physical address and reads the
// packets the driver and the engine wrote, in place.
TEST_F(H264eChn, UserSpaceMapsThePacketAreaByPhysicalAddress) {
    channel_info info;
    ASSERT_EQ(create(0, chn_config(), &info), 0);
    ASSERT_EQ(frame(0, 0, 300, 42), 0);
    // /dev/mem is mapped at the ring's physical address, as the user library does.
    int fd = plat_open("/dev/mem", O_RDWR | O_SYNC);
    ASSERT_GE(fd, 0);
    void* m = plat_mmap(nullptr, info.buf.u32BufSize, PROT_READ, MAP_SHARED, fd, info.buf.u32PhyAddr);
    ASSERT_NE(m, MAP_FAILED);
    auto* h = static_cast<const H264eNaluHead*>(m);
    // The first packet header shows type 7 and the PTS of 42 passed to frame.
    EXPECT_EQ(h->u8Type, 7);
    EXPECT_EQ(h->u64PTS, 42u);
    // Every byte up to the write tail matches what the driver sees through its own mapping.
    EXPECT_EQ(std::memcmp(m, ctx(0)->pu8BufVirAddr, cb(0)->u32WrTail), 0);
    plat_munmap(m, info.buf.u32BufSize);
    plat_close(fd);
}

}  // namespace
