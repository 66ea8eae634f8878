// Reference rules per GOP mode, run picture by picture against the real decoded
// picture buffer: types, nal_ref_idc, list modifications, marking and the frames
// the engine is told to predict from, as derived by hand from the mode tables.
#include <gtest/gtest.h>

#include "h264e_refbench.h"

using namespace h264e_test;

namespace {

// Short names for the picture kinds, so each row's list of kinds stays on one line. P8 and P9 are
// the kinds the row texts call kind 8 and kind 9.
constexpr VX_U32 I = H264E_PIC_IDR, P = H264E_PIC_P, P8 = H264E_PIC_P8, P9 = H264E_PIC_P9;

// Each test gets a freshly loaded module. A failed load is a fatal failure in SetUp, so gtest
// skips the test body.
class H264eRefTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }
};

// Flattens one picture's decisions into a single string, so a whole picture is checked by one
// EXPECT_EQ and a mismatch prints every field. For example, references {1,0} with one
// list-modification entry of idc 2 and value 0 print as "mod [2(0)] ... refs [1,0]".
std::string show(const pic_result& r) {
    std::string refs;
    for (int x : r.refs) refs += (refs.empty() ? "" : ",") + std::to_string(x);
    return "type " + std::to_string(r.type) + " nal " + std::to_string(r.nal_ref_idc) + " l0 " +
           std::to_string(r.l0_minus1) + " mod [" + r.mod + "] mark [" + r.mark + "] refs [" + refs + "]";
}

// One GOP scenario. mode and sp become the bench's GOP mode and SP interval. kinds are run in
// order, one picture each, and expect needs one show() string per kind. hold gives the per-picture
// hold flag passed to H264eSlcHdrMarkReorder, and missing entries count as 0.
struct gop_row {
    const char* what;
    VX_U32 mode, sp;
    H264eRefParam ref;
    std::vector<VX_U32> kinds;
    std::vector<std::string> expect;  // show() of each picture
    std::vector<VX_U32> hold = {};
};

TEST_F(H264eRefTest, GopSchedulesFollowTheModeTables) {
    // A refs entry is a frame index, which is also the picture's position in the row. So "refs
    // [2]" means the engine predicts from the third picture, and "refs [4,0]" means from the fifth
    // picture and the IDR.
    const gop_row rows[] = {
        {"normal P {1,0,1}: short IDR, every P one reference, nothing written", 0, 0, {1, 0, 1},
         {I, P, P, P},
         {"type 0 nal 3 l0 0 mod [] mark [] refs []", "type 2 nal 3 l0 0 mod [] mark [] refs [0]",
          "type 2 nal 3 l0 0 mod [] mark [] refs [1]", "type 2 nal 3 l0 0 mod [] mark [] refs [2]"}},
        {"normal P {1,1,1}: odd pictures are not references", 0, 0, {1, 1, 1},
         {I, P, P, P, P},
         {"type 0 nal 3 l0 0 mod [] mark [] refs []", "type 5 nal 0 l0 0 mod [] mark [] refs [0]",
          "type 2 nal 3 l0 0 mod [] mark [] refs [0]", "type 5 nal 0 l0 0 mod [] mark [] refs [2]",
          "type 2 nal 3 l0 0 mod [] mark [] refs [2]"}},
        {"normal P {2,1,1}: 5 3 5 2, the closing base frame replaces long-term 0", 0, 0, {2, 1, 1},
         {I, P, P, P, P, P, P, P, P},
         {"type 0 nal 3 l0 0 mod [] mark [] refs []", "type 5 nal 0 l0 0 mod [] mark [] refs [0]",
          "type 3 nal 3 l0 0 mod [2(0)] mark [] refs [0]", "type 5 nal 0 l0 0 mod [] mark [] refs [2]",
          "type 2 nal 3 l0 0 mod [2(0)] mark [2(0) 1(0) 4(1) 6(0)] refs [0]",
          "type 5 nal 0 l0 0 mod [] mark [] refs [4]", "type 3 nal 3 l0 0 mod [2(0)] mark [] refs [4]",
          "type 5 nal 0 l0 0 mod [] mark [] refs [6]",
          "type 2 nal 3 l0 0 mod [2(0)] mark [2(0) 1(0) 4(1) 6(0)] refs [4]"}},
        {"dual P {1,0,1}, SP interval: kind 8 becomes long-term 0, two references", 1, 3, {1, 0, 1},
         {I, P, P, P8, P, P, P8},
         {"type 0 nal 3 l0 0 mod [] mark [] refs []", "type 2 nal 3 l0 0 mod [] mark [] refs [0]",
          "type 2 nal 3 l0 1 mod [] mark [] refs [1,0]", "type 2 nal 3 l0 1 mod [] mark [2(0) 6(0)] refs [2,0]",
          "type 2 nal 3 l0 1 mod [] mark [] refs [2,3]", "type 2 nal 3 l0 1 mod [] mark [] refs [4,3]",
          "type 2 nal 3 l0 1 mod [] mark [2(0) 6(0)] refs [5,3]"}},
        {"dual P {1,0,1} without SP: short IDR, then the two newest", 1, 0, {1, 0, 1},
         {I, P, P, P},
         {"type 0 nal 3 l0 0 mod [] mark [] refs []", "type 2 nal 3 l0 0 mod [] mark [] refs [0]",
          "type 2 nal 3 l0 1 mod [] mark [] refs [1,0]", "type 2 nal 3 l0 1 mod [] mark [] refs [2,1]"}},
        {"dual P {2,1,1}, SP interval", 1, 4, {2, 1, 1},
         {I, P, P, P, P, P},
         {"type 0 nal 3 l0 0 mod [] mark [] refs []", "type 5 nal 0 l0 0 mod [2(0)] mark [] refs [0]",
          "type 3 nal 3 l0 0 mod [2(0)] mark [] refs [0]", "type 5 nal 0 l0 1 mod [0(0) 2(0)] mark [] refs [2,0]",
          "type 2 nal 3 l0 0 mod [2(0)] mark [2(0) 6(0)] refs [0]",
          "type 5 nal 0 l0 0 mod [2(0)] mark [] refs [4]"}},
        {"SmartP {1,1,1} without hold; kind 9 with two long-term and no short-term frame", 2, 0, {1, 1, 1},
         {I, P, P, P, P9, P},
         {"type 0 nal 3 l0 0 mod [] mark [] refs []", "type 5 nal 0 l0 0 mod [2(0)] mark [] refs [0]",
          "type 2 nal 3 l0 0 mod [2(0)] mark [4(2) 6(1)] refs [0]",
          "type 5 nal 0 l0 1 mod [2(1) 2(0)] mark [] refs [2,0]",
          "type 1 nal 3 l0 0 mod [2(0)] mark [4(1) 4(2) 6(1)] refs [0]",
          "type 5 nal 0 l0 1 mod [2(1) 2(0)] mark [] refs [4,0]"}},
        {"SmartP {1,1,1} holding the background on the closing base frame", 2, 0, {1, 1, 1},
         {I, P, P, P},
         {"type 0 nal 3 l0 0 mod [] mark [] refs []", "type 5 nal 0 l0 0 mod [2(0)] mark [] refs [0]",
          "type 2 nal 3 l0 0 mod [2(0)] mark [] refs [0]",
          "type 5 nal 0 l0 1 mod [0(0) 2(0)] mark [] refs [2,0]"},
         {0, 0, 1, 0}},
        {"SmartP {1,0,1}: kind 9 from the background, kind 6 from it too", 2, 0, {1, 0, 1},
         {I, P, P9, P},
         {"type 0 nal 3 l0 0 mod [] mark [] refs []", "type 2 nal 3 l0 0 mod [2(0)] mark [] refs [0]",
          "type 1 nal 3 l0 0 mod [2(0)] mark [] refs [0]", "type 2 nal 3 l0 0 mod [2(0)] mark [] refs [0]"}},
    };
    // SCOPED_TRACE tags every failure with the row text. A new bench per row keeps DPB and counter
    // state from leaking between rows. Its frame count equals kinds.size() because run_gop stores
    // picture i in frames[i].
    for (const gop_row& r : rows) {
        SCOPED_TRACE(r.what);
        ref_bench b(static_cast<int>(r.kinds.size()), r.mode, r.ref, r.sp);
        // The panic count is sampled before the run, so the check after the run sees only panics
        // raised by this row.
        int panics = vxk_panic_count();
        std::vector<pic_result> got = run_gop(b, r.kinds, r.hold);
        // This is a fatal assert, so the loop below never indexes expect past its end.
        ASSERT_EQ(got.size(), r.expect.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(show(got[i]), r.expect[i]) << "picture " << i;
        EXPECT_EQ(vxk_panic_count(), panics) << "no broken invariant on the way";
    }
}

}  // namespace

namespace {

// The refresh flag is set on picture 3 only; the empty third argument leaves every hold flag at 0.
TEST_F(H264eRefTest, RefreshStartFlushesAndBecomesTheOnlyLongTermFrame) {
    ref_bench b(6, 0, {2, 1, 1});
    std::vector<pic_result> got = run_gop(b, {I, P, P, P, P, P}, {}, {0, 0, 0, 1, 0, 0});
    EXPECT_EQ(show(got[3]), "type 2 nal 3 l0 0 mod [2(0)] mark [5(0) 4(1) 6(0)] refs [0]");
    EXPECT_EQ(got[3].restart, 1u);
    // Only pictures 3 and 5 remain. Picture 4 has nal_ref_idc 0, so run_gop never stores it, and
    // pictures 0 to 2 went out with the refresh start.
    EXPECT_EQ(b.held(), (std::vector<int>{3, 5})) << "the refresh start emptied the buffer before it was stored";
    EXPECT_EQ(b.frames[3].u32Ref, H264E_REF_LONG);
    // The counters started again: an enhance frame, then a base frame from long-term 0.
    EXPECT_EQ(show(got[4]), "type 5 nal 0 l0 0 mod [] mark [] refs [3]");
    EXPECT_EQ(show(got[5]), "type 3 nal 3 l0 0 mod [2(0)] mark [] refs [3]");
    // Only the refresh-start picture reports a restart. run_gop then gives the next stored picture
    // frame_num 1.
    EXPECT_EQ(got[5].restart, 0u);
}

// The B lists are built by hand: two short-term frames with POC 0 and POC 4 are stored directly,
// and the current picture sits at POC 2 between them. That lets the test tell list 0 from list 1
// by frame index.
TEST_F(H264eRefTest, BPictureIsNeverAReferenceAndUsesTheHeadOfBothLists) {
    ref_bench b(3, H264E_GOPMODE_BMODE, {1, 0, 1});
    b.c->stDpb.s32MaxDpbSize = 2;
    b.c->stSlcHdr.frame_num = 0;
    b.c->frame_num = 0;
    // Both slice-header and channel frame_num are set before each insert, the way run_gop has them
    // when it stores a picture.
    ASSERT_EQ(H264eDpbInserFrame(&b.c->stSlcHdr, &b.c->stDpb, b.ref(0, H264E_REF_SHORT, 0, 0)), 0);
    b.c->stSlcHdr.frame_num = 1;
    b.c->frame_num = 1;
    ASSERT_EQ(H264eDpbInserFrame(&b.c->stSlcHdr, &b.c->stDpb, b.ref(1, H264E_REF_SHORT, 1, 4)), 0);
    b.c->stPoc.s32Poc = 2;
    // This starts at 1 so that the expectation of 0 below shows the reference rules lowered it.
    b.c->stSlcHdr.num_ref_idx_l0_active_minus1 = 1;
    b.c->u32PicType = H264E_PIC_B;
    b.c->pstRcnPic = &b.frames[2];
    H264eDpbInitRefList_B(b.c);
    H264eSlcHdrMarkReorder(b.c, 0);
    EXPECT_EQ(b.c->stRefState.enRefType, 5u);
    EXPECT_EQ(b.c->stSlcHdr.nal_ref_idc, 0u);
    EXPECT_EQ(b.frames[2].u32Ref, 0u);
    EXPECT_EQ(b.c->pReorderRef[0], &b.frames[0]) << "list 0 starts before the current POC";
    EXPECT_EQ(b.c->pReorderRef[1], &b.frames[1]) << "list 1 starts after it";
    EXPECT_EQ(b.c->stSlcHdr.num_ref_idx_l0_active_minus1, 0u) << "kind 10 uses one entry of each list";
    EXPECT_EQ(b.c->stSlcHdr.astListMod[0].ref_pic_list_modification_flag, 0u);
    EXPECT_EQ(b.c->stSlcHdr.stMark.adaptive_ref_pic_marking_mode_flag, 0u);
    EXPECT_EQ(b.c->stPoc.s32Poc, 2) << "B GOPs do not step the picture order count here";
}

// Five pictures run in dual-P mode with SP interval 4, which leaves the fifth picture as the SP
// frame. The two backup calls then undo that picture's counter and POC changes, as a re-encode of
// it would need.
TEST_F(H264eRefTest, ReencodeRestoresCountersAndLongTermPoc) {
    ref_bench b(6, 1, {2, 1, 1}, 4);
    run_gop(b, {I, P, P, P, P});
    // Picture 4 (the SP frame) is re-encoded: its step is taken back.
    H264eBackupRef(&b.c->stRefState);
    EXPECT_EQ(H264eBackupPoc(b.c), 0);
    EXPECT_EQ(b.c->stRefState.s32LongTermPoc, 0) << "the SP frame's POC is taken back";
    EXPECT_EQ(b.c->stRefState.u32BaseCnt, 1u);
    EXPECT_EQ(b.c->stRefState.u32EnhanceCnt, 1u);
    EXPECT_EQ(b.c->stPoc.s32Poc, 3);
}

// Fixture: long-term frame 0 (long-term number 0), and short-term frames 1 and 2 with frame_num 1
// and 2, current frame_num 3. The initial list 0 is {2,1,0}: short-term frames newest first, then
// long-term. Example: (idc 0, value 1) subtracts 1+1 from the predicted number 3, giving picture
// number 1. Frame 1 moves to the front, the rest shift, and the list is {1,2,0}.
TEST_F(H264eRefTest, ModificationShiftsTheListAndDropsTheMovedFrameFurtherDown) {
    struct row {
        const char* what;
        VX_U32 active_minus1;  // the value still in the slice header
        std::vector<std::pair<VX_U32, VX_U32>> mods;  // (idc, value)
        // Expected frame indices of list 0 after the modifications, with -1 for an empty entry.
        std::vector<int> list0;
    } rows[] = {
        {"PREV to the front", 1, {{0, 1}}, {1, 2, 0}},
        {"long-term 0 to the front", 1, {{2, 0}}, {0, 2, 1}},
        {"long-term then PREV of the newest", 1, {{2, 0}, {0, 0}}, {0, 2, 1}},
        {"missing long-term number: the list is only shifted", 1, {{2, 5}}, {-1, 2, 1, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ref_bench b(3);
        b.c->stDpb.s32MaxDpbSize = 3;
        b.c->stSlcHdr.frame_num = 0;
        b.c->frame_num = 0;
        ASSERT_EQ(H264eDpbInserFrame(&b.c->stSlcHdr, &b.c->stDpb, b.ref(0, H264E_REF_LONG, 0, 0, 0)), 0);
        ASSERT_EQ(H264eDpbInserFrame(&b.c->stSlcHdr, &b.c->stDpb, b.ref(1, H264E_REF_SHORT, 1, 1)), 0);
        ASSERT_EQ(H264eDpbInserFrame(&b.c->stSlcHdr, &b.c->stDpb, b.ref(2, H264E_REF_SHORT, 2, 2)), 0);
        // The current picture is one frame_num past the newest short-term frame, so picture
        // numbers match frame_num here.
        b.c->frame_num = 3;
        b.c->stSlcHdr.frame_num = 3;
        b.c->frame_num = 3;
        H264eDpbInitRefList_P(b.c);
        ASSERT_EQ(b.list(b.c->stDpb.RefPicList0, b.c->stDpb.List0Size), (std::vector<int>{2, 1, 0}));
        b.c->stSlcHdr.s32PicNumPred = 3;
        b.c->stSlcHdr.num_ref_idx_l0_active_minus1 = r.active_minus1;
        int panics = vxk_panic_count();
        VX_U32 idx = 0;
        // Each call writes one modification entry at idx and advances it, so idx must end equal to
        // the number of rows' entries.
        for (auto& m : r.mods) H264eSetReorderEx(b.c, m.second, m.first, &idx, 0);
        EXPECT_EQ(idx, r.mods.size());
        std::vector<int> got;
        // Up to four entries are read, going past List0Size while entries are non-null. A frame
        // pushed off the end by the shift therefore shows up, as the fourth entry 0 of the
        // missing-long-term row does.
        for (int i = 0; i < 4 && (i < b.c->stDpb.List0Size || b.c->stDpb.RefPicList0[i]); ++i)
            got.push_back(b.index(b.c->stDpb.RefPicList0[i]));
        EXPECT_EQ(got, r.list0);
        // Only the row naming a missing long-term number expects exactly one panic. Its empty
        // front entry is the sign of that row.
        bool missing = r.list0[0] == -1;
        EXPECT_EQ(vxk_panic_count(), panics + (missing ? 1 : 0));
    }
}

}  // namespace
