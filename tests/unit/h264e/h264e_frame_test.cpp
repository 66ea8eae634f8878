// Frame cycle: picture kinds, rate control's part, verdicts, and the starts that
// must become IDR pictures after the DPB was emptied.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

// Each test starts with the harness loaded and channel 0 created.
class H264eFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(load(), 0);
        ASSERT_EQ(create(0), 0);
    }
    void TearDown() override { unload(); }
    // Takes every committed packet with get and gives it back with put, recording NAL types. After
    // this call the ring holds nothing committed, so later checks see only new packets.
    std::vector<VX_U8> committed_types() {
        std::vector<VX_U8> t;
        H264eStreamDesc d{};
        while (get(0, d) == 0) {
            t.push_back(d.pstNaluHead->u8Type);
            EXPECT_EQ(put(0, d), 0);
        }
        return t;
    }
    // Types of the packets between write tail and write head (written, not committed).
    std::vector<VX_U8> pending_types() {
        std::vector<VX_U8> t;
        VX_U32 pos = cb(0)->u32WrTail;
        while (pos != cb(0)->u32WrHead) {
            auto* h = reinterpret_cast<H264eNaluHead*>(ctx(0)->pu8BufVirAddr + pos);
            t.push_back(h->u8Type);
            // Steps by each packet's length and wraps at the buffer end. For example, with a
            // length of 1000, position 900 and a 200-byte packet give 100.
            pos = (pos + h->u32PackLen) % ctx(0)->u32BufLen;
        }
        return t;
    }
};

TEST_F(H264eFrame, RateControlStartRecordAndDecision) {
    picture p(0, 1000);
    p.info.u32Rc156 = 0x7;
    vxk_rc_push_decision(0, 5, 0);
    VX_U32 uid = u32H264eChnUniqeIndex[0];
    // The intra-update index is added into the channel's unique index at start and then reset, as
    // checked below.
    u32H264IntraUpdateIndex[0] = 3;
    ASSERT_EQ(start(0, p), 0);
    VX_U32 w[6];
    const void* pic = nullptr;
    vxk_rc_last_start(0, w, &pic);
    EXPECT_EQ(w[0], 7u);
    EXPECT_EQ(w[1], 1u) << "bit 0 of word 156 while intra refresh is off";
    EXPECT_EQ(w[2], 0x22u);
    EXPECT_EQ(w[3], 0x33u);
    EXPECT_EQ(pic, &p.info);
    EXPECT_EQ(w[5], 0u);
    // Worked: the index grows by decision word 0 (5) plus the intra-update index (3), so it ends
    // at uid + 8.
    EXPECT_EQ(u32H264eChnUniqeIndex[0], uid + 5 + 3) << "decision word 0 and the intra-update count";
    EXPECT_EQ(u32H264IntraUpdateIndex[0], 0u);
    // Stream info word 8 records the index after that increase.
    EXPECT_EQ(ctx(0)->au32StreamInfo[8], uid + 8);
    EXPECT_EQ(p.start.u32EncEnable, 1u);
    EXPECT_EQ(ctx(0)->u32PicType, (VX_U32)H264E_PIC_IDR);
    // NAL types 7, 8 and 6 are SPS, PPS and SEI. They stay pending until the frame's end commits
    // them.
    EXPECT_EQ(pending_types(), (std::vector<VX_U8>{7, 8, 6}));
    EXPECT_EQ(ctx(0)->stSlcHdr.nal_unit_type, 5u);
    EXPECT_EQ(ctx(0)->stSlcHdr.slice_type, 2u);
    EXPECT_EQ(ctx(0)->stSlcHdr.idr_pic_id, ctx(0)->u32AutoIdrPicId) << "from the stream mark just written";
    EXPECT_NE(ctx(0)->stHwSlcHdr.u32HdrLen, 0u);
    EXPECT_EQ(ctx(0)->u32StartCnt, 1u);
}

TEST_F(H264eFrame, FirstPictureIsIdrEvenWithIntraRefreshAndLaterOnesRefreshStarts) {
    ctx(0)->stIntraRefresh.bIntraRefreshEn = 1;
    picture p0(0, 1);
    ASSERT_EQ(start(0, p0), 0);
    EXPECT_EQ(ctx(0)->u32PicType, (VX_U32)H264E_PIC_IDR);
    ASSERT_TRUE(engine_slices(0, 5, {200}, 1));
    ASSERT_EQ(end(0, 0), 0);
    // Ending with verdict 0 commits the headers and the IDR slice (type 5).
    EXPECT_EQ(committed_types(), (std::vector<VX_U8>{7, 8, 6, 5}));

    VX_U32 w[6];
    picture p1(0, 2);
    ASSERT_EQ(start(0, p1), 0);
    vxk_rc_last_start(0, w, nullptr);
    // Word 1 of the start record no longer carries bit 0 of word 156 once intra refresh is on.
    EXPECT_EQ(w[1], 0u) << "no flag while intra refresh is on";
    EXPECT_EQ(ctx(0)->u32PicType, (VX_U32)H264E_PIC_P);
    EXPECT_EQ(ctx(0)->bIntraRefreshPic, 1u);
    EXPECT_EQ(pending_types(), (std::vector<VX_U8>{7, 8, 6, 6})) << "the stream mark, then the recovery point";
    ::H264eFrame* idr = ctx(0)->stDpb.apFrameStore[ctx(0)->stDpb.stQueue.u32Head];
    // The refresh start predicts from the IDR at the head of the DPB. The reorder reference points
    // at that same frame.
    EXPECT_EQ(ctx(0)->stDpb.List0Size, 1) << "the P picture's list holds the IDR";
    EXPECT_EQ(ctx(0)->stDpb.RefPicList0[0], idr);
    EXPECT_EQ(ctx(0)->pReorderRef[0], idr);
    ASSERT_TRUE(engine_slices(0, 1, {200}, 2));
    ASSERT_EQ(end(0, 0), 0);
    committed_types();

    // Rate control's decision word 1 keeps the IDR, with the refresh IDR QP.
    vxk_rc_push_decision(0, 0, 1);
    picture p2(0, 3);
    ASSERT_EQ(start(0, p2), 0);
    EXPECT_EQ(ctx(0)->u32PicType, (VX_U32)H264E_PIC_IDR);
    EXPECT_EQ(ctx(0)->u32FixedQp, 30u);
    EXPECT_EQ(ctx(0)->bIntraRefreshPic, 0u);
}

TEST_F(H264eFrame, DiscardWhileEngineFailedIsAReencodeAndUserDataStays) {
    // An accepted IDR first, so the P picture that follows has a reference.
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    VX_U8 u[8] = {1};
    // Slot 8 queues eight bytes of user data, which go out as an SEI.
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, const VX_U8*, VX_U32)>(8)(0, u, 8), 0);
    picture p(1, 2);
    VX_S32 poc = ctx(0)->stPoc.s32Poc, lsb = ctx(0)->stPoc.pic_order_cnt_lsb;
    ASSERT_EQ(start(0, p), 0);
    // Start advances the picture order count by one. The re-encode verdict below takes it back.
    EXPECT_EQ(ctx(0)->stPoc.s32Poc, poc + 1);
    ASSERT_TRUE(engine_slices(0, 1, {300}, 2));
    H264eIntInfo ii{};
    ASSERT_EQ(end(0, 1, 1, &ii), 0);
    // Verdict 2 is the re-encode: not finished, the recode count rises and the picture's packets
    // are withdrawn.
    EXPECT_EQ(ii.u32Verdict, 2u);
    EXPECT_EQ(ii.bFinished, 0u);
    EXPECT_EQ(vxk_rc_last_end_status(0), 0) << "a failed engine run reports status 0";
    // Write head back at the tail: nothing of the failed picture remains pending.
    EXPECT_EQ(cb(0)->u32WrHead, cb(0)->u32WrTail);
    EXPECT_EQ(ctx(0)->u32RecodeCnt, 1u);
    EXPECT_EQ(ctx(0)->u32DiscardCnt, 0u);
    EXPECT_EQ(ctx(0)->stPoc.s32Poc, poc) << "the re-encode takes the picture order count back";
    EXPECT_EQ(ctx(0)->stPoc.pic_order_cnt_lsb, lsb);
    EXPECT_EQ(committed_types(), (std::vector<VX_U8>{7, 8, 6, 5, 6})) << "the user-data SEI stays";
    EXPECT_EQ(vxk_venc_frame_done(0), 2);

    picture q(1, 3);
    ASSERT_EQ(start(0, q), 0);
    ASSERT_TRUE(engine_slices(0, 1, {300}, 3));
    ASSERT_EQ(end(0, 1, 0, &ii), 0);
    // The same discard request with a working engine gives verdict 1. It finishes the frame and
    // counts it as discarded and lost.
    EXPECT_EQ(ii.u32Verdict, 1u);
    EXPECT_EQ(ii.bFinished, 1u);
    EXPECT_EQ(ctx(0)->u32DiscardCnt, 1u);
    EXPECT_EQ(ctx(0)->u32LostCnt, 1u);
    EXPECT_EQ(ctx(0)->bLastCommitted, 0u);
    EXPECT_EQ(cb(0)->u32WrHead, cb(0)->u32WrTail);
}

TEST_F(H264eFrame, EngineStatusByteFromReadBack) {
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    EXPECT_EQ(vxk_rc_last_end_status(0), 0xFF);
    picture p(1, 2);
    ASSERT_EQ(start(0, p), 0);
    std::vector<VX_U32> rb(H264E_READBACK_LEN / 4, 0);
    rb[0] = 2;  // no end of frame, second status flag set
    // Slot 11 reads back word 0, here with the end-of-frame bit clear and the second status bit
    // set.
    slot<VX_S32 (*)(VX_S32, VX_VOID*, VX_VOID*)>(11)(0, nullptr, rb.data());
    VX_U32 status = 0;
    H264eIntInfo ii{};
    ii.pu32Status = &status;
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, VX_VOID*, H264eIntInfo*)>(12)(0, nullptr, &ii), 0);
    // Worked: 0xFF with bits 0 and 2 cleared gives 0xFA as the status rate control gets.
    EXPECT_EQ(vxk_rc_last_end_status(0), 0xFF & ~0x01 & ~0x04);
    EXPECT_EQ(ii.u32RcWord2, 0u);
}

TEST_F(H264eFrame, AcceptCommitsAndCountsAndHandsVerdictWord2) {
    picture p(0, 1);
    ASSERT_EQ(start(0, p), 0);
    ::H264eFrame* f = ctx(0)->pstRcnPic;
    ASSERT_NE(f, nullptr);
    // Five as the NAL type marks an IDR slice for the engine model.
    ASSERT_TRUE(engine_slices(0, 5, {100}, 1));
    H264eIntInfo ii{};
    ASSERT_EQ(end(0, 0, 0, &ii), 0);
    EXPECT_EQ(ii.u32RcWord2, 0x5Au);
    EXPECT_EQ(ii.bFinished, 1u);
    EXPECT_EQ(cb(0)->u32WrTail, cb(0)->u32WrHead);
    EXPECT_EQ(ctx(0)->u32FramesInRing, 1u);
    EXPECT_EQ(ctx(0)->u32SuccessCnt, 1u);
    // The IDR is a reference (nal_ref_idc 3), so it enters the DPB and becomes its head.
    ASSERT_EQ(ctx(0)->stDpb.stQueue.u32Count, 1u) << "nal_ref_idc 3: into the DPB";
    EXPECT_EQ(ctx(0)->stDpb.apFrameStore[ctx(0)->stDpb.stQueue.u32Head], f);
    EXPECT_EQ(f->Used, 3u);
    // The reconstruction block keeps one use, the DPB's. The start's take was given back at the
    // end.
    EXPECT_EQ(vxk_vb_pool_uses(f->stPic.u32PoolId), 1) << "the taker's use went back, the DPB's stays";
    EXPECT_EQ(ctx(0)->pstRcnPic, nullptr);
    EXPECT_EQ(ctx(0)->au32StreamInfo[7], 0u) << "reference type of the IDR";
    EXPECT_EQ(ctx(0)->au32StreamInfo[6], 1u) << "reference-slice class of base 1, enhance 0";
    EXPECT_EQ(ctx(0)->frame_num, 1u) << "a reference picture advances frame_num";
    EXPECT_EQ(ctx(0)->u32FramesSinceIdr, 1u);

    // One reference frame in force: the P picture pushes the IDR out; the next IDR
    // start empties the buffer.
    ASSERT_EQ(frame(0, 1, 100, 2), 0);
    ASSERT_EQ(ctx(0)->stDpb.stQueue.u32Count, 1u);
    EXPECT_NE(ctx(0)->stDpb.apFrameStore[ctx(0)->stDpb.stQueue.u32Head], f);
    EXPECT_EQ(f->Used, 0u);
    EXPECT_EQ(vxk_vb_pool_uses(f->stPic.u32PoolId), 0) << "the IDR's block is free again";
    picture q(0, 3);
    // A new IDR start empties the DPB and its list 0.
    ASSERT_EQ(start(0, q), 0);
    EXPECT_EQ(ctx(0)->stDpb.stQueue.u32Count, 0u);
    EXPECT_EQ(ctx(0)->stDpb.List0Size, 0);
}

TEST_F(H264eFrame, RefusedTypeIsReportedAndGoesOnWithoutSliceHeader) {
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    // Each refused type raises two panics. The start still enables the engine, writes no slice
    // header and marks the picture H264E_PIC_BAD.
    for (VX_U32 type : {2u, 9u, 12u}) {
        picture p(type, 2);
        int panics = vxk_panic_count();
        H264eHwSlcHdr hdr = ctx(0)->stHwSlcHdr;
        ASSERT_EQ(start(0, p), 0);
        // The refused type, then the engine configuration of a non-IDR picture
        // without a reference.
        EXPECT_EQ(vxk_panic_count(), panics + 2);
        EXPECT_EQ(memcmp(&hdr, &ctx(0)->stHwSlcHdr, sizeof hdr), 0) << "no slice header for it";
        EXPECT_EQ(p.start.u32EncEnable, 1u);
        EXPECT_EQ(ctx(0)->u32PicType, (VX_U32)H264E_PIC_BAD);
        // Verdict 2 ends each refused picture before the next type is tried.
        ASSERT_EQ(end(0, 2), 0);
    }
}

TEST_F(H264eFrame, UnreferencedPictureBecomesPskipWhenAllowed) {
    // Enhance 1: the first P picture after the IDR ends its period and is not a reference.
    ctx(0)->stRefParam = H264eRefParam{1, 1, 1};
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    // The third argument is the alternative type. Rate control sees it in word 5 of the start
    // record, and a non-zero value allows the P-skip conversion.
    picture p(1, 2, 3);
    ASSERT_EQ(start(0, p), 0);
    EXPECT_EQ(ctx(0)->u32PskipCnt, 1u);
    EXPECT_EQ(ctx(0)->bPskipConvert, 1u);
    VX_U32 w[6];
    vxk_rc_last_start(0, w, nullptr);
    EXPECT_EQ(w[5], 3u);
    ASSERT_EQ(end(0, 0), 0);
    picture q(1, 3, 0);
    ASSERT_EQ(start(0, q), 0);
    EXPECT_EQ(ctx(0)->u32PskipCnt, 1u) << "no P-skip without the alternative type";
    EXPECT_EQ(ctx(0)->bPskipConvert, 0u);
}

TEST_F(H264eFrame, NoReconstructionPictureFailsTheStart) {
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    // Every block request fails, so the start cannot take a reconstruction picture.
    vxk_inject("vb_get_blk", 0, 5);  // no pool gives a block
    picture p(1, 2);
    VX_U32 wh = cb(0)->u32WrHead;
    EXPECT_EQ(start(0, p), -1);
    EXPECT_EQ(p.start.u32EncEnable, 0u);
    EXPECT_EQ(ctx(0)->u32LostCnt, 1u);
    // The failed start left the ring untouched. Its only traces are the lost count and the log
    // line.
    EXPECT_EQ(cb(0)->u32WrHead, wh);
    EXPECT_EQ(vxk_log_count("chn 0 get RcnPic fail for 0xffffffff"), 1);
}

// A discarded IDR leaves the DPB flushed: the next start is an IDR whatever was
// asked, for the reference prediction, rate control and the picture kind alike.
TEST_F(H264eFrame, DiscardedIdrMakesTheNextStartAnIdr) {
    picture p(0, 1);
    ASSERT_EQ(start(0, p), 0);
    ASSERT_TRUE(engine_slices(0, 5, {100}, 1));
    // Verdict 1 discards the IDR and leaves the DPB flushed.
    ASSERT_EQ(end(0, 1), 0);
    committed_types();
    picture q(1, 2);
    ASSERT_EQ(start(0, q), 0);
    VX_U32 w[6];
    vxk_rc_last_start(0, w, nullptr);
    // Rate control's start record holds 0 in word 5 for this start.
    EXPECT_EQ(w[5], 0u);
    EXPECT_EQ(ctx(0)->u32PicType, (VX_U32)H264E_PIC_IDR);
    EXPECT_EQ(pending_types(), (std::vector<VX_U8>{7, 8, 6}));
    ASSERT_TRUE(engine_slices(0, 5, {100}, 2));
    // An accepted IDR here clears the forced-IDR state, so the next request for a P picture is
    // honoured.
    ASSERT_EQ(end(0, 0), 0);
    picture r(1, 3);
    ASSERT_EQ(start(0, r), 0);
    EXPECT_EQ(ctx(0)->u32PicType, (VX_U32)H264E_PIC_P) << "an accepted IDR ends it";
}

// An IDR that shrinks the references retakes its reconstruction picture; when the
// retake fails the start writes nothing of its own, the encode-enable word stays
// clear, and the next start is an IDR.
TEST_F(H264eFrame, FailedIdrRetakeWritesNothingAndForcesAnIdr) {
    ctx(0)->stDpb.s32MaxRefSize = 2;  // pools sized for a larger GOP than now
    VX_U8 u[8] = {1};
    // User data is queued before the failing start to show that its SEI survives the failure.
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, const VX_U8*, VX_U32)>(8)(0, u, 8), 0);
    vxk_inject("vb_get_blk", 1, 2);  // the first take succeeds; the retake finds no block in pools 0 and 1
    picture p(0, 1);
    EXPECT_EQ(start(0, p), -1);
    // bRecycle is set after the failed retake; the next start is an IDR.
    EXPECT_EQ(ctx(0)->bRecycle, 1u);
    EXPECT_EQ(p.start.u32EncEnable, 0u);
    EXPECT_EQ(cb(0)->u32WrHead, cb(0)->u32WrTail);
    EXPECT_EQ(pending_types(), std::vector<VX_U8>{});
    // Only the user-data SEI is left, committed. The start's own headers were never written.
    EXPECT_EQ(committed_types(), std::vector<VX_U8>{6}) << "the user-data SEI stays";
    EXPECT_EQ(vxk_panic_count(), 1);
    picture q(1, 2);
    ASSERT_EQ(start(0, q), 0);
    EXPECT_EQ(ctx(0)->u32PicType, (VX_U32)H264E_PIC_IDR);
    EXPECT_EQ(pending_types(), (std::vector<VX_U8>{7, 8, 6}));
}

TEST_F(H264eFrame, ArgumentChecksOfTheCycleSlots) {
    auto cfg = slot<VX_S32 (*)(VX_S32, VX_VOID*, VX_VOID*, VX_VOID*)>(10);
    std::vector<VX_U32> image(H264E_REGS_LEN / 4, 0);
    VX_U32* regs = image.data();
    VX_U32 fw = 0;
    // Channel 128 and the uncreated channel 5 get different error codes. A null image gets a third
    // code.
    EXPECT_EQ(cfg(128, regs, &fw, &fw), (VX_S32)0xA00A8002);
    EXPECT_EQ(cfg(0, nullptr, &fw, &fw), (VX_S32)0xA00A8006);
    EXPECT_EQ(cfg(5, regs, &fw, &fw), (VX_S32)0xA00A8005);
    EXPECT_EQ(cfg(0, regs, &fw, &fw), 0);
    // Only the valid call reached rate control's config step.
    EXPECT_EQ(vxk_rc_calls("config", 0), 1);
    EXPECT_EQ(regs[0x004 / 4], 0x4800000Bu) << "the register image was filled";
    EXPECT_EQ(regs[0x188 / 4], ctx(0)->u32NodePhyAddr);
    auto rd = slot<VX_S32 (*)(VX_S32, VX_VOID*, VX_VOID*)>(11);
    EXPECT_EQ(rd(0, nullptr, nullptr), (VX_S32)0xA00A8006);
    EXPECT_EQ(rd(5, nullptr, regs), (VX_S32)0xA00A8005);
    auto st = slot<VX_S32 (*)(VX_S32, H264eFrameStartInfo*)>(9);
    EXPECT_EQ(st(0, nullptr), (VX_S32)0xA00A8006);
    EXPECT_EQ(st(3, nullptr), (VX_S32)0xA00A8005);
    auto ip = slot<VX_S32 (*)(VX_S32, VX_VOID*, H264eIntInfo*)>(12);
    H264eIntInfo ii{};
    // Slot 12 refuses an info block whose status pointer is null.
    EXPECT_EQ(ip(0, nullptr, &ii), (VX_S32)0xA00A8006) << "no status word";
}

}  // namespace

namespace {

// A rate-control error at the end of a frame is reported; the verdict still counts.
TEST_F(H264eFrame, RateControlEndErrorIsReportedAndTheVerdictApplied) {
    picture p(0, 1);
    ASSERT_EQ(start(0, p), 0);
    ASSERT_TRUE(engine_slices(0, 5, {100}, 1));
    // The next rate-control end-of-frame call fails once.
    vxk_inject("rc_end_frame", 0, 1);
    H264eIntInfo ii{};
    ASSERT_EQ(end(0, 0, 0, &ii), 0);
    EXPECT_EQ(vxk_panic_count(), 1);
    // Despite the failure the verdict stays 0. The picture is committed and counted as done.
    EXPECT_EQ(ii.u32Verdict, 0u);
    EXPECT_EQ(cb(0)->u32WrTail, cb(0)->u32WrHead);
    EXPECT_EQ(vxk_venc_frame_done(0), 1);
}

}  // namespace

namespace {

// A refresh line count of 0 refreshes one macroblock row per picture that ends a
// base period, as the recovery-point SEI announces.
TEST_F(H264eFrame, RefreshWindowWithZeroLinesMovesOneRowPerPicture) {
    // Intra refresh with a line count of 0, so each step covers one macroblock row.
    ctx(0)->stIntraRefresh.bIntraRefreshEn = 1;
    ctx(0)->stIntraRefresh.u32RefreshLine = 0;
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    const VX_U32 cols = ctx(0)->u32MbWidth;
    for (VX_U32 k = 1; k <= 6; ++k) {
        // Picture 1 is asked for as type 0, yet becomes a refresh start instead of an IDR. The
        // pictures after it are asked for as type 1.
        ASSERT_EQ(frame(0, k == 1 ? 0 : 1, 100, 1 + k), 0);
        if (k == 1) {
            ASSERT_EQ(ctx(0)->bIntraRefreshPic, 1u) << "a refresh start, not an IDR";
        }
        // After k pictures the refresh position has moved k rows of cols macroblocks. For example,
        // with 16 columns, picture 3 stands at 48.
        EXPECT_EQ(ctx(0)->u32RefreshPos, k * cols) << "picture " << k;
        committed_types();
    }
    // Worked: a 128-line picture has 128 / 16 = 8 macroblock rows, so the recovery count is 8 - 1
    // = 7.
    EXPECT_EQ(H264eRecoveryFrameCnt(ctx(0)), (128u / 16 - 1));
}

}  // namespace
