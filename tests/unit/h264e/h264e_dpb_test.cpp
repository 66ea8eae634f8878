// Decoded picture buffer by direct calls: sliding window, marking operations,
// flush, the P and B reference lists and the reference-type prediction. Every
// held frame owns one use of its VB block, which the tests count.
#include <gtest/gtest.h>

#include "h264e_refbench.h"

using namespace h264e_test;

namespace {

// Each test loads the driver and unloads it afterwards; the DPB calls themselves run on a
// ref_bench, whose context, buffer, frames and per-frame block use counts the tests read.
class H264eDpbTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }

    // Stores frame i as the cycle does after an accepted reference picture.
    static VX_S32 insert(ref_bench& b, int i, VX_U32 kind, VX_U32 frame_num, VX_S32 poc, VX_S32 long_num = 0xFFFF) {
        b.c->stSlcHdr.frame_num = frame_num;
        b.c->frame_num = frame_num;
        return H264eDpbInserFrame(&b.c->stSlcHdr, &b.dpb(), b.ref(i, kind, frame_num, poc, long_num));
    }
    // Clears the whole marking record before filling it, so operations from an earlier call never
    // run again. Pairs go into the operation and argument arrays in the order given, and the next
    // insert applies them.
    static void marking(ref_bench& b, std::initializer_list<std::pair<VX_U32, VX_U32>> ops) {
        H264eMark& m = b.c->stSlcHdr.stMark;
        m = H264eMark{};
        m.adaptive_ref_pic_marking_mode_flag = 1;
        int k = 0;
        for (auto& op : ops) {
            m.memory_management_control_operation[k] = op.first;
            m.au32Arg[k++] = op.second;
        }
    }
};

TEST_F(H264eDpbTest, SlidingWindowKeepsMaxDpbSizeAndReleasesTheOldestShortTermBlock) {
    ref_bench b(4);
    // With room for only one frame, each insert must push the previous frame out.
    b.dpb().s32MaxDpbSize = 1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(insert(b, i, H264E_REF_SHORT, static_cast<VX_U32>(i), i), 0);
        EXPECT_EQ(b.held(), std::vector<int>{i});
        EXPECT_EQ(b.uses(i), 2) << "the buffer's own use beside the taker's";
        if (i > 0) {
            EXPECT_EQ(b.uses(i - 1), 1) << "pushed out: its use dropped";
            EXPECT_EQ(b.frames[static_cast<size_t>(i - 1)].Used, 0u);
            EXPECT_EQ(b.frames[static_cast<size_t>(i - 1)].PicNum, 0xFFFF);
        }
    }
}

TEST_F(H264eDpbTest, LongTermFrameStaysWhileShortTermFramesSlideBehindIt) {
    ref_bench b(5);
    // Two slots, one of them held by the long-term frame, leave one slot for short-term frames, so
    // each new short-term frame replaces the last.
    b.dpb().s32MaxDpbSize = 2;
    ASSERT_EQ(insert(b, 0, H264E_REF_LONG, 0, 0, 0), 0);
    for (int i = 1; i < 5; ++i) {
        ASSERT_EQ(insert(b, i, H264E_REF_SHORT, static_cast<VX_U32>(i), i), 0);
        EXPECT_EQ(b.held(), (std::vector<int>{0, i}));
    }
    b.c->stSlcHdr.frame_num = 5;
    b.c->frame_num = 5;
    // Building the P list recounts the short-term and long-term frames and numbers them. The
    // long-term frame gets no PicNum, only its long-term number.
    H264eDpbInitRefList_P(b.c);
    EXPECT_EQ(b.list(b.dpb().RefPicList0, b.dpb().List0Size), (std::vector<int>{4, 0}));
    EXPECT_EQ(b.dpb().s32ShortRefNum, 1);
    EXPECT_EQ(b.dpb().s32LongRefNum, 1);
    EXPECT_EQ(b.dpb().RefPicList0[2], nullptr);
    EXPECT_EQ(b.frames[0].PicNum, 0xFFFF);
    EXPECT_EQ(b.frames[0].LongTermPicNum, 0) << "keeps the index given at marking";
}

TEST_F(H264eDpbTest, PListOrdersShortTermByWrappedPicNumThenLongTermByNumber) {
    struct held_frame {
        VX_U32 kind, frame_num;
        VX_S32 long_num;
    };
    struct row {
        const char* what;
        VX_U32 log2_minus4, cur;
        std::vector<held_frame> held;
        std::vector<int> list0;
        std::vector<VX_S32> picnums;
    } rows[] = {
        {"frame_num wrap: 15 is -1 against 1 and sorts after 0", 0, 1,
         {{2, 15, 0xFFFF}, {2, 0, 0xFFFF}}, {1, 0}, {-1, 0}},
        {"no wrap: highest first", 4, 9, {{2, 3, 0xFFFF}, {2, 8, 0xFFFF}, {2, 5, 0xFFFF}}, {1, 2, 0}, {3, 8, 5}},
        {"long-term by number, lowest first, after the short-term ones", 4, 4,
         {{1, 0, 2}, {2, 3, 0xFFFF}, {1, 1, 0}}, {1, 2, 0}, {0xFFFF, 3, 0xFFFF}},
        {"equal numbers keep buffer order", 4, 4, {{1, 0, 1}, {1, 1, 1}}, {0, 1}, {0xFFFF, 0xFFFF}},
    };
    // Each row holds its frames in buffer order, then builds the list for frame number cur. In the
    // first row, a log2_max_frame_num_minus4 of 0 gives a maximum frame number of 16. Frame 15
    // against current frame 1 therefore gets PicNum 15 - 16 = -1, and frame 0 gets PicNum 0.
    // Sorting highest first puts index 1 before index 0.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ref_bench b(static_cast<int>(r.held.size()));
        b.c->stSps.log2_max_frame_num_minus4 = static_cast<VX_S32>(r.log2_minus4);
        b.dpb().s32MaxDpbSize = 3;
        for (size_t i = 0; i < r.held.size(); ++i) {
            ASSERT_EQ(insert(b, static_cast<int>(i), r.held[i].kind, r.held[i].frame_num, 0, r.held[i].long_num), 0);
        }
        b.c->stSlcHdr.frame_num = r.cur;
        b.c->frame_num = r.cur;
        H264eDpbInitRefList_P(b.c);
        EXPECT_EQ(b.list(b.dpb().RefPicList0, b.dpb().List0Size), r.list0);
        EXPECT_EQ(b.dpb().List1Size, 0);
        // PicNum is checked per buffer index; long-term frames read 0xFFFF.
        for (size_t i = 0; i < r.picnums.size(); ++i) EXPECT_EQ(b.frames[i].PicNum, r.picnums[i]) << i;
    }
}

TEST_F(H264eDpbTest, BListsSplitShortTermFramesAroundTheCurrentPoc) {
    struct row {
        const char* what;
        VX_S32 cur_poc;
        std::vector<std::pair<VX_S32, VX_S32>> held;  // (POC, long-term number or -1 for short-term)
        std::vector<int> list0, list1;
    } rows[] = {
        {"one before, one after", 2, {{0, -1}, {4, -1}}, {0, 1}, {1, 0}},
        {"two before: latest first; after: earliest first", 5, {{0, -1}, {8, -1}, {4, -1}, {6, -1}},
         {2, 0, 3, 1}, {3, 1, 2, 0}},
        {"only before: both lists the same order", 9, {{2, -1}, {6, -1}}, {1, 0}, {1, 0}},
        {"long-term after the short-term ones, by number", 3, {{0, 1}, {2, -1}, {6, 0}, {4, -1}},
         {1, 3, 2, 0}, {3, 1, 2, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ref_bench b(static_cast<int>(r.held.size()));
        b.dpb().s32MaxDpbSize = 4;
        // Frame numbers here are just buffer indexes. In the second row the current POC is 5 and
        // the held POCs are 0, 8, 4, 6. List 0 takes those before 5 latest first (index 2, then
        // 0), then those after it earliest first (index 3, then 1), giving 2, 0, 3, 1. List 1
        // swaps the two groups.
        for (size_t i = 0; i < r.held.size(); ++i) {
            bool lt = r.held[i].second >= 0;
            ASSERT_EQ(insert(b, static_cast<int>(i), lt ? H264E_REF_LONG : H264E_REF_SHORT, static_cast<VX_U32>(i),
                             r.held[i].first, lt ? r.held[i].second : 0xFFFF),
                      0);
        }
        b.c->stSlcHdr.frame_num = static_cast<VX_U32>(r.held.size());
        b.c->frame_num = static_cast<VX_U32>(r.held.size());
        b.c->stPoc.s32Poc = r.cur_poc;
        H264eDpbInitRefList_B(b.c);
        EXPECT_EQ(b.list(b.dpb().RefPicList0, b.dpb().List0Size), r.list0);
        EXPECT_EQ(b.list(b.dpb().RefPicList1, b.dpb().List1Size), r.list1);
    }
}

TEST_F(H264eDpbTest, MarkingOperationsUnmarkAndTheWalkReleasesOnlyUnmarkedFrames) {
    ref_bench b(5);
    b.dpb().s32MaxDpbSize = 3;
    // Frame 0 is long-term with index 0, and frames 1 and 2 are short-term, filling all three
    // slots.
    ASSERT_EQ(insert(b, 0, H264E_REF_LONG, 0, 0, 0), 0);
    ASSERT_EQ(insert(b, 1, H264E_REF_SHORT, 1, 1), 0);
    ASSERT_EQ(insert(b, 2, H264E_REF_SHORT, 2, 2), 0);
    b.c->stSlcHdr.frame_num = 3;
    b.c->frame_num = 3;
    H264eDpbInitRefList_P(b.c);  // numbers the short-term frames

    // Operation 1 with argument 0: PicNum = CurrPicNum - 1 = 2.
    marking(b, {{1, 0}});
    // Frame 3 fits only because operation 1 freed frame 2, whose block drops back to the taker's
    // single use.
    ASSERT_EQ(insert(b, 3, H264E_REF_SHORT, 3, 3), 0);
    EXPECT_EQ(b.held(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(b.uses(2), 1);

    // 4(1) then 6(0): exactly one long-term frame, the new one (6 replaces index 0).
    b.c->stSlcHdr.frame_num = 4;
    b.c->frame_num = 4;
    H264eDpbInitRefList_P(b.c);
    marking(b, {{4, 1}, {6, 0}});
    // The long-term number passed here is 9, but operation 6 assigns index 0, as the check below
    // shows. Frame 0, the previous holder of index 0, loses its buffer use.
    ASSERT_EQ(insert(b, 4, H264E_REF_LONG, 4, 4, 9), 0);
    EXPECT_EQ(b.held(), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(b.frames[4].LongTermPicNum, 0) << "6 gives the new frame its index";
    EXPECT_EQ(b.uses(0), 1);

    // 2(0) drops long-term 0 again.
    b.c->stSlcHdr.frame_num = 5;
    b.c->frame_num = 5;
    H264eDpbInitRefList_P(b.c);
    marking(b, {{2, 0}});
    // Block 2 was released by operation 1 and is stored again under a new frame number.
    ASSERT_EQ(insert(b, 2, H264E_REF_SHORT, 5, 5), 0);
    EXPECT_EQ(b.held(), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(b.uses(4), 1);
    int panics = vxk_panic_count();
    // With the size cut to 2 and three frames held, the insert below overflows. The test expects
    // the overflow to be reported and the frame still stored, leaving four held.
    b.dpb().s32MaxDpbSize = 2;
    marking(b, {{3, 0}});  // unsupported: reported, nothing else
    ASSERT_EQ(insert(b, 4, H264E_REF_SHORT, 6, 6), 0);
    EXPECT_EQ(vxk_panic_count(), panics + 2) << "operation 3 and the size check";
    EXPECT_EQ(b.held().size(), 4u);
}

TEST_F(H264eDpbTest, OperationFiveFlushesBeforeTheNewFrameIsStored) {
    ref_bench b(3);
    b.dpb().s32MaxDpbSize = 2;
    ASSERT_EQ(insert(b, 0, H264E_REF_LONG, 0, 0, 0), 0);
    ASSERT_EQ(insert(b, 1, H264E_REF_SHORT, 1, 1), 0);
    // Operation 5 empties the buffer first, so both older frames fall back to their taker's use.
    // Then 4(1) and 6(0) make the new frame the only long-term one, with index 0.
    marking(b, {{5, 0}, {4, 1}, {6, 0}});
    ASSERT_EQ(insert(b, 2, H264E_REF_LONG, 2, 2, 0), 0);
    EXPECT_EQ(b.held(), std::vector<int>{2});
    EXPECT_EQ(b.uses(0), 1);
    EXPECT_EQ(b.uses(1), 1);
    EXPECT_EQ(b.uses(2), 2);
}

TEST_F(H264eDpbTest, FlushDropsEveryFrameAndReturnsTheFirstFailure) {
    ref_bench b(3);
    // An empty buffer flushes without error.
    EXPECT_EQ(H264eDpbFlush(&b.dpb()), 0) << "empty";
    EXPECT_TRUE(b.held().empty());

    b.dpb().s32MaxDpbSize = 3;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(insert(b, i, H264E_REF_SHORT, static_cast<VX_U32>(i), i), 0);
    vxk_inject("vb_sub_user", 1, 1);  // the second release (frame 1, taken newest first) fails
    // The flush goes on past the failed release and unmarks every frame, then returns -1 for that
    // failure.
    EXPECT_EQ(H264eDpbFlush(&b.dpb()), -1);
    EXPECT_TRUE(b.held().empty()) << "no frame stays a reference after the flush";
    EXPECT_EQ(b.dpb().s32UsedSize, 0);
    EXPECT_EQ(b.uses(2), 1);
    EXPECT_EQ(b.uses(1), 2) << "only the failed block keeps the buffer's use";
    EXPECT_EQ(b.uses(0), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.frames[static_cast<size_t>(i)].Used, 0u);
    EXPECT_EQ(vxk_log_count("vb sub fail"), 1);
}

TEST_F(H264eDpbTest, FailedAddUserIsReturnedWithTheFrameHeld) {
    ref_bench b(1);
    b.dpb().s32MaxDpbSize = 1;
    // The first add of a block use fails once. The insert reports -1, yet the frame stays in the
    // buffer.
    vxk_inject("vb_add_user", 0, 1);
    EXPECT_EQ(insert(b, 0, H264E_REF_SHORT, 0, 0), -1);
    EXPECT_EQ(b.held(), std::vector<int>{0});
    EXPECT_EQ(vxk_log_count("vb add fail"), 1);
}

TEST_F(H264eDpbTest, RefTypePredictionWalksTheLayersOnACopy) {
    struct row {
        H264eRefParam ref;
        std::vector<VX_U32> types;  // pictures 1.. after the IDR
    } rows[] = {
        {{1, 0, 1}, {2, 2, 2, 2}},
        {{2, 1, 1}, {5, 3, 5, 2, 5, 3, 5, 2}},
        {{1, 1, 1}, {5, 2, 5, 2}},
        {{1, 2, 1}, {4, 5, 2, 4, 5, 2}},
        {{2, 0, 1}, {3, 2, 3, 2}},
        {{2, 0, 0}, {3, 2, 3, 3, 3}},  // without prediction the base counter is never reset
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.ref.u32Base << "," << r.ref.u32Enhance << "," << r.ref.bEnablePred);
        H264eRefState st{};
        st.u32Base = r.ref.u32Base;
        st.u32Enhance = r.ref.u32Enhance + 1;
        st.bEnablePred = r.ref.bEnablePred;
        VX_U32 t = 99;
        // Each picture is typed on a copy of the state, and the copy only becomes the state after
        // its check. Picture 0 comes out as type 0 for every row.
        H264eRefState copy = st;
        ASSERT_EQ(H264eGetRefType(0, &copy, &t), 0);
        EXPECT_EQ(t, 0u) << "the IDR";
        for (size_t i = 0; i < r.types.size(); ++i) {
            copy = st;
            ASSERT_EQ(H264eGetRefType(static_cast<VX_U32>(i + 1), &copy, &t), 0);
            EXPECT_EQ(t, r.types[i]) << "picture " << i + 1;
            st = copy;  // the cycle's own step, which the rules take for real
        }
    }
}

TEST_F(H264eDpbTest, BackupPocRestoresTheSavedValues) {
    ref_bench b(1);
    b.c->stPoc.s32Poc = 7;
    b.c->stPoc.pic_order_cnt_lsb = 7;
    b.c->stPoc.s32SavedPoc = 6;
    b.c->stPoc.s32SavedLsb = 65535;
    // The backup copies the saved POC and saved LSB over the current ones and returns 0.
    EXPECT_EQ(H264eBackupPoc(b.c), 0);
    EXPECT_EQ(b.c->stPoc.s32Poc, 6);
    EXPECT_EQ(b.c->stPoc.pic_order_cnt_lsb, 65535);
}

}  // namespace
