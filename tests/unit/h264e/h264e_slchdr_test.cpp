// Engine slice-header strings and the SVC prefix word, by direct calls: the word
// format (earliest bit in bit 31, a last partial word right-aligned, length word =
// bits - 1) and the prefix words of IDR and non-IDR pictures.
#include <gtest/gtest.h>

#include "h264e_refbench.h"

using namespace h264e_test;

namespace {

class H264eSlcHdrTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }
    static void setup(ref_bench& b, VX_U32 kind, VX_U32 ref_type) {
        H264eChnCtx* c = b.c;
        c->stAttr.u32Profile = 3;
        c->stSps.frame_mbs_only_flag = 1;
        c->stSps.log2_max_pic_order_cnt_lsb_minus4 = 12;
        c->stPpsP.pic_parameter_set_id = 1;
        c->stPoc.pic_order_cnt_type = 0;
        c->stPoc.pic_order_cnt_lsb = 0;
        c->u32PicType = kind;
        c->stRefState.enRefType = ref_type;
        c->stSlcHdr.nal_ref_idc = 3;
    }
};

TEST_F(H264eSlcHdrTest, SvcPrefixWordsFollowKindAndReferenceType) {
    struct row {
        VX_U32 kind, type, want;
    } rows[] = {
        {H264E_PIC_IDR, 0, 0xC0C00F},   // IDR of kind 4
        {H264E_PIC_IDR5, 0, 0xC0C00B},  // kind 5: bit 2 clear
        {H264E_PIC_P, 3, 0x80C02F},     // temporal layer 1
        {H264E_PIC_P, 5, 0x80C04F},     // layer 2
        {H264E_PIC_P, 1, 0x80C00F},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.kind << "/" << r.type);
        ref_bench b(0);
        setup(b, r.kind, r.type);
        H264eWrHWSlcHdr(b.c);
        EXPECT_EQ(b.c->stHwSlcHdr.u32SvcPrefix, r.want);
    }
}

TEST_F(H264eSlcHdrTest, StringsKeepBitsRightAlignedInTheirLastWord) {
    struct row {
        const char* what;
        std::vector<std::pair<VX_U32, VX_U32>> ops;
        VX_U32 len_word;
        std::vector<VX_U32> words;
    } rows[] = {
        // 1 010 1 00101 011 00111 010 1: 22 bits in one word
        {"1(0) 4(2) 6(1)", {{1, 0}, {4, 2}, {6, 1}}, 21, {0x2A5675, 0}},
        // 1 011 1 010 1 00101 010 00111 1 1: 24 bits
        {"2(0) 1(0) 4(1) 6(0)", {{2, 0}, {1, 0}, {4, 1}, {6, 0}}, 23, {0xBA951F, 0}},
        // 1 00110 then op 0: 7 bits
        {"5", {{5, 0}}, 6, {0x4D, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ref_bench b(0);
        setup(b, H264E_PIC_P, 2);
        H264eMark& m = b.c->stSlcHdr.stMark;
        m.adaptive_ref_pic_marking_mode_flag = 1;
        for (size_t i = 0; i < r.ops.size(); ++i) {
            m.memory_management_control_operation[i] = r.ops[i].first;
            m.au32Arg[i] = r.ops[i].second;
        }
        H264eWrHWSlcHdr(b.c);
        EXPECT_EQ(b.c->stHwSlcHdr.u32MarkLen, r.len_word);
        EXPECT_EQ(b.c->stHwSlcHdr.au32Mark[0], r.words[0]);
        EXPECT_EQ(b.c->stHwSlcHdr.au32Mark[1], r.words[1]);
    }
    // Non-reference pictures carry no marking; the length word 0 then means empty.
    ref_bench b(0);
    setup(b, H264E_PIC_P, 5);
    b.c->stSlcHdr.nal_ref_idc = 0;
    H264eWrHWSlcHdr(b.c);
    EXPECT_EQ(b.c->stHwSlcHdr.u32MarkLen, 0u);
    EXPECT_EQ(b.c->stHwSlcHdr.au32Mark[0], 0u);
}

TEST_F(H264eSlcHdrTest, LongStringsSpillIntoFurtherWordsEarliestBitFirst) {
    ref_bench b(0);
    setup(b, H264E_PIC_IDR, 0);
    b.c->stIdrPicId = H264eIdrPicIdCfg{1, 65535};  // ue(65535): 33 bits
    H264eWrHWSlcHdr(b.c);
    // ue(2) 011, ue(0) 1, frame_num 8 zeros, ue(65535) = 16 zeros 1 16 zeros, lsb 16 zeros: 61 bits
    const H264eHwSlcHdr& hw = b.c->stHwSlcHdr;
    EXPECT_EQ(hw.u32HdrLen, 60u);
    EXPECT_EQ(hw.au32Hdr[0], 0x70000008u) << "the code's 1 is stream bit 28";
    EXPECT_EQ(hw.au32Hdr[1], 0u) << "29 zero bits";
    EXPECT_EQ(b.c->stSlcHdr.idr_pic_id, 65535u) << "user mode";

    // A P picture: ue(0) ue(0), frame_num 0xABCD in 16 bits, lsb 0x1234, override 1, ue(1): 38 bits.
    ref_bench p(0);
    setup(p, H264E_PIC_P, 2);
    p.c->stSps.log2_max_frame_num_minus4 = 12;
    p.c->frame_num = 0xABCD;
    p.c->stPoc.pic_order_cnt_lsb = 0x1234;
    p.c->stSlcHdr.num_ref_idx_active_override_flag = 1;
    p.c->stSlcHdr.num_ref_idx_l0_active_minus1 = 1;
    H264eWrHWSlcHdr(p.c);
    EXPECT_EQ(p.c->stHwSlcHdr.u32HdrLen, 37u);
    EXPECT_EQ(p.c->stHwSlcHdr.au32Hdr[0], 0xEAF3448Du);
    EXPECT_EQ(p.c->stHwSlcHdr.au32Hdr[1], 0x0Au) << "the last 6 bits, right-aligned";
}

}  // namespace
