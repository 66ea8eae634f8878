// The engine's register image and read-back record, and the configuration
// block's initial contents and low-power area, field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

// Returns bits hi..lo of w moved down to bit 0. The full-width case gets its own mask because 1u
// << 32 is undefined. For example, bits(0x4800000B, 3, 0) masks with (1 << 4) - 1 = 0xF and gives
// 0xB.
VX_U32 bits(VX_U32 w, int hi, int lo) { return (w >> lo) & ((hi - lo == 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1u)); }

// Each test starts with the harness loaded and channel 0 created. A failed ASSERT in SetUp stops
// that test before its body runs.
class H264eDrvRegs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(load(), 0);
        ASSERT_EQ(create(0), 0);
    }
    void TearDown() override {
        // Some tests point the reorder references at this fixture's own ref_short and ref_long.
        // The pointers are cleared before unload so the channel no longer holds the addresses of
        // frames it does not own.
        ctx(0)->pReorderRef[0] = ctx(0)->pReorderRef[1] = nullptr;
        unload();
    }
    // The image as the framework hands it over: every bit set, so that cleared
    // fields and untouched bits both show.
    std::vector<VX_U32> fill(VX_U32 pattern = 0xFFFFFFFFu) {
        std::vector<VX_U32> r(H264E_REGS_LEN / 4, pattern);
        // Word 0 of the channel's register config is zeroed before every write. Each fill() then
        // starts from the same value, whatever an earlier step of the test left there.
        ctx(0)->au32RegCfg[0] = 0;
        // The write must report 0. The returned image is indexed by byte offset / 4, so the
        // control word at 0x014 is element 5.
        EXPECT_EQ(H264E_DRV_WriteRegs(r.data(), ctx(0)->au32RegCfg, nullptr), 0);
        return r;
    }
    // block() is the channel's node memory seen as bytes. w32 reads a 32-bit word at any byte
    // offset of it.
    const VX_U8* block() const { return static_cast<const VX_U8*>(ctx(0)->pNodeVirAddr); }
    VX_U32 w32(VX_U32 off) const {
        VX_U32 v;
        // memcpy lets the read happen at any byte offset without alignment or aliasing trouble.
        std::memcpy(&v, block() + off, 4);
        return v;
    }
    // These frames carry only a reference kind. Rows of the control-word table point pReorderRef
    // at them.
    H264eFrame ref_short{}, ref_long{};
};

TEST_F(H264eDrvRegs, ControlWordByFrameKindEntropyAndReferences) {
    ref_short.u32Ref = H264E_REF_SHORT;
    ref_long.u32Ref = H264E_REF_LONG;
    struct row {
        const char* name;
        VX_U32 kind, entropy_i, entropy_p;
        H264eFrame *r0, *r1;
        // Read across the rows: bits 11..10 are 1 for P kinds and 0 for IDR kinds. Bit 12 is set
        // exactly when the entropy word for the picture's kind is 0 (word 1 for IDR kinds, word 2
        // for P kinds). Bit 13 is set only for P pictures with a long-term reference, and bit 14
        // only for P pictures with two references. Bit 16 is set only for the IDR kinds.
        VX_U32 b11_10, b12, b13, b14, b16;
    } rows[] = {
        {"IDR, CAVLC I frames", H264E_PIC_IDR, 0, 1, nullptr, nullptr, 0, 1, 0, 0, 1},
        {"IDR kind 5, CABAC I frames", H264E_PIC_IDR5, 1, 0, &ref_long, &ref_long, 0, 0, 0, 0, 1},
        {"P, one short-term reference, CAVLC P", H264E_PIC_P, 1, 0, &ref_short, nullptr, 1, 1, 0, 0, 0},
        {"P, second reference long-term", H264E_PIC_P, 0, 1, &ref_short, &ref_long, 1, 0, 1, 1, 0},
        {"P, first reference long-term", H264E_PIC_P9, 0, 1, &ref_long, &ref_short, 1, 0, 1, 1, 0},
        {"P, two short-term references", H264E_PIC_P8, 0, 1, &ref_short, &ref_short, 1, 0, 0, 1, 0},
    };
    for (const row& r : rows) {
        // Tags every failure inside the loop with the row's name, so a wrong bit can be traced to
        // its row.
        SCOPED_TRACE(r.name);
        H264eChnCtx* c = ctx(0);
        c->u32PicType = r.kind;
        c->au32RegCfg[1] = r.entropy_i;
        c->au32RegCfg[2] = r.entropy_p;
        c->pReorderRef[0] = r.r0;
        c->pReorderRef[1] = r.r1;
        // The image starts as all ones, so any field bit the driver clears reads as 0 here.
        VX_U32 w = fill()[0x014 / 4];
        EXPECT_EQ(bits(w, 11, 10), r.b11_10);
        EXPECT_EQ(bits(w, 12, 12), r.b12);
        EXPECT_EQ(bits(w, 13, 13), r.b13);
        EXPECT_EQ(bits(w, 14, 14), r.b14);
        EXPECT_EQ(bits(w, 16, 16), r.b16);
        // constant fields, whatever the frame
        EXPECT_EQ(bits(w, 9, 0), 0x1CEu);
        EXPECT_EQ(bits(w, 15, 15), 1u);
        EXPECT_EQ(bits(w, 30, 20), 0x210u);
        // Bit 31 reads 1 only because the handed image had it set and the driver leaves it alone.
        EXPECT_EQ(bits(w, 31, 31), 1u) << "bit 31 is not the driver's";
    }
}

TEST_F(H264eDrvRegs, ImageFieldsAndUntouchedBits) {
    H264eChnCtx* c = ctx(0);
    c->u32PicType = H264E_PIC_IDR;
    c->au32RegCfg[4] = 2;                         // inter transform 8x8
    c->au32RegCfg[5] = static_cast<VX_U32>(-2);   // chroma_qp_index_offset
    // Word 32 of the register config and four low-power words are set so that their fields show up
    // in the exact image words checked below.
    c->au32RegCfg[32] = 1;
    VX_U32* L = c->stLowPower.au32Word;
    L[50] = 1, L[34] = 0, L[24] = 1, L[56] = 1;
    std::vector<VX_U32> r = fill(0xFFFFFFFFu);
    EXPECT_EQ(r[0x004 / 4], 0x4800000Bu);
    EXPECT_EQ(bits(r[0x014 / 4], 17, 17), 1u);
    EXPECT_EQ(bits(r[0x014 / 4], 19, 18), 2u);
    EXPECT_EQ(bits(r[0x020 / 4], 4, 0), 0x1Eu);
    EXPECT_EQ(bits(r[0x020 / 4], 9, 5), 0x1Eu);
    EXPECT_EQ(bits(r[0x020 / 4], 18, 18), 0u);
    // OR-ing back bit 18 and the low ten bits must give all ones. That proves every other bit of
    // 0x020 kept the handed-over 1.
    EXPECT_EQ(r[0x020 / 4] | (1u << 18) | 0x3FFu, 0xFFFFFFFFu) << "other bits of 0x020 kept";
    EXPECT_EQ(bits(r[0x030 / 4], 3, 0), 0xDu);
    // Worked value: in 0xFF6FFFFD the nibble 0x6 covers bits 23..20 and clears bits 23 and 20.
    // With bit 19 still set, bits 20..19 read 1. The low nibble is 0xD.
    EXPECT_EQ(r[0x030 / 4], 0xFF6FFFFDu) << "bits 20..19 = 1, bit 23 = 0, the rest kept";
    EXPECT_EQ(r[0x03C / 4], 0xFFFFFFFFu);
    EXPECT_EQ(r[0x160 / 4], 0xFFFFFFE1u);
    // Word 0x188 carries the physical address of the channel's node block.
    EXPECT_EQ(r[0x188 / 4], c->u32NodePhyAddr);
    EXPECT_EQ(r[0x1B8 / 4], 0xFFFAFEE3u);
    EXPECT_EQ(r[0xC28 / 4], 0xFFFFFFF2u);
    // words the driver does not own stay as handed over
    for (VX_U32 off : {0x000u, 0x008u, 0x010u, 0x018u, 0x040u, 0x184u, 0x18Cu, 0xC24u})
        EXPECT_EQ(r[off / 4], 0xFFFFFFFFu) << std::hex << off;
    // With a zero image, only the bits the driver sets survive. 0x1B8 keeps just bits 15..13 (7 <<
    // 13 = 0xE000). 0x030 keeps just bit 19 and the low nibble 0xD, which matches bits 20..19 = 1
    // from the all-ones run.
    std::vector<VX_U32> z = fill(0);
    EXPECT_EQ(z[0x1B8 / 4], 7u << 13);
    EXPECT_EQ(z[0x030 / 4], (1u << 19) | 0xDu);
    EXPECT_EQ(z[0x000 / 4], 0u);
}

// Slot 10 writes the QP word from rate control's slice QP whenever u32FixedQp is 0xFFFF, and
// otherwise from u32FixedQp. So the row setting 22 with a fixed 35 gets 35. With nothing set, the
// rate-control default appears. A slice QP set in one row stays in force for the rows after it.
TEST_F(H264eDrvRegs, SliceQpFromRateControlBesideTheImage) {
    auto cfg = slot<VX_S32 (*)(VX_S32, VX_VOID*, VX_VOID*, VX_VOID*)>(10);
    std::vector<VX_U32> r(H264E_REGS_LEN / 4, 0);
    VX_U32 fw = 0;
    struct row {
        int set_qp;  // -1: not set
        VX_U32 fixed, word;
    } rows[] = {{-1, 0xFFFF, VXK_RC_DEFAULT_QP}, {22, 0xFFFF, 22}, {22, 35, 35}, {40, 0xFFFF, 40}};
    for (const row& k : rows) {
        if (k.set_qp >= 0) vxk_rc_set_slice_qp(0, static_cast<VX_U32>(k.set_qp));
        ctx(0)->u32FixedQp = k.fixed;
        ASSERT_EQ(cfg(0, r.data(), &fw, &fw), 0);
        EXPECT_EQ(r[VXK_RC_QP_WORD / 4], k.word);
        // WriteRegs alone over a 0xA5A5A5A5 pattern must leave the QP word untouched. This shows
        // the word reaches the image only through the slot-10 path.
        std::vector<VX_U32> again(H264E_REGS_LEN / 4, 0xA5A5A5A5u);
        ctx(0)->au32RegCfg[0] = 0;
        H264E_DRV_WriteRegs(again.data(), ctx(0)->au32RegCfg, nullptr);
        EXPECT_EQ(again[VXK_RC_QP_WORD / 4], 0xA5A5A5A5u) << "the driver never writes the QP word";
    }
}

TEST_F(H264eDrvRegs, ReadBackRecord) {
    std::vector<VX_U32> rb(H264E_READBACK_LEN / 4, 0);
    // Word 0 with only bit 1 clear: the first three record words read 1, 0, 1. The loop below sets
    // word 0 to 2 and expects them flipped.
    rb[0x000 / 4] = 0xFFFFFFFDu;  // end of frame, no second status
    rb[0x044 / 4] = 0x12345678u;
    rb[0x1634 / 4] = 0xFFFFFFFFu;
    // The packed value sits above two set low bits and below a set bit 19. rec[9] equals 0x1ABCD
    // only if exactly bits 18..2 of this word are taken.
    rb[0x1610 / 4] = (0x1ABCDu << 2) | 3u | (1u << 19);
    rb[0x1624 / 4] = 0x7FFCu;
    rb[0x1628 / 4] = 0x4u;
    rb[0x1608 / 4] = 0x7FFFCu;
    rb[0x4AC / 4] = 0xFFFFFFFCu;  // bits 1..0 clear: decompression good
    VX_U32 rec[H264E_READBACK_WORDS] = {};
    vxk_log_clear();
    ASSERT_EQ(H264E_DRV_ReadRegs(rb.data(), rec), 0);
    EXPECT_EQ(rec[0], 1u);
    EXPECT_EQ(rec[1], 0u);
    EXPECT_EQ(rec[2], 1u);
    EXPECT_EQ(rec[3], 0x12345678u);
    EXPECT_EQ(rec[6], 0x7FFFu);
    EXPECT_EQ(rec[9], 0x1ABCDu);
    EXPECT_EQ(rec[10], 0x1FFFu);
    EXPECT_EQ(rec[11], 1u);
    EXPECT_EQ(rec[12], 0x1FFFFu);
    EXPECT_EQ(vxk_log_count("vedu decompress the image err!"), 0);
    // Each of the three non-zero values of bits 1..0 in word 0x4AC logs the decompress error once.
    // Together with the good case above that makes three log lines in all.
    for (VX_U32 bad : {1u, 2u, 3u}) {
        rb[0x4AC / 4] = bad;
        rb[0] = 2;
        ASSERT_EQ(H264E_DRV_ReadRegs(rb.data(), rec), 0);
        EXPECT_EQ(rec[0], 0u);
        EXPECT_EQ(rec[1], 1u);
        EXPECT_EQ(rec[2], 0u);
    }
    EXPECT_EQ(vxk_log_count("vedu decompress the image err!"), 3);
}

TEST_F(H264eDrvRegs, NewChannelBlock) {
    H264eChnCtx* c = ctx(0);
    EXPECT_EQ(w32(0x7E0), 0x00808080u);
    EXPECT_EQ(w32(0x500), 1u);
    EXPECT_EQ(w32(0x500 + 4 * 36), 3482u);
    // Row 0 of the table starts at 0x500 and row 1 at 0x5A0, 0xA0 bytes (40 words) later. The two
    // rows end at 0x640, which is the range the zero scan below skips.
    EXPECT_EQ(w32(0x5A0 + 4 * 39), 91u) << "row 1 follows row 0";
    EXPECT_EQ(w32(0x038), c->u32BufPhyAddr);
    // Physical address of the control block: the buffer's physical base plus the block's byte
    // offset inside the mapped buffer. For example, a control block 0x100 bytes in gives
    // u32BufPhyAddr + 0x100.
    VX_U32 cb_phys = c->u32BufPhyAddr + static_cast<VX_U32>(reinterpret_cast<VX_U8*>(c->pstCB) - c->pu8BufVirAddr);
    EXPECT_EQ(w32(0x03C), cb_phys + 128) << "the write-head word";
    EXPECT_EQ(w32(0x040), cb_phys + 64) << "the read-tail word";
    EXPECT_EQ(w32(0x044), c->u32BufLen);
    struct word {
        VX_U32 off, value;
    } constants[] = {{0x7E4, 0x8080},     {0x7E8, 0x20080},    {0x810, 0x7F},  {0x81C, 0x246},
                     {0x820, 0x1FF},      {0x824, 0x05050F0F}, {0x828, 0x3C0400}, {0x830, 0x87A0647F},
                     {0x838, 0x02FF02FF}, {0x83C, 0x30},       {0x848, 0x1026}};
    for (const word& k : constants) EXPECT_EQ(w32(k.off), k.value) << std::hex << k.off;
    // Every other byte below 0x900 is 0.
    for (VX_U32 off = 0; off < 0x900; off += 4) {
        bool known = off >= 0x500 && off < 0x640;
        known = known || (off >= 0x038 && off <= 0x044) || off == 0x7E0;
        for (const word& k : constants) known = known || k.off == off;
        if (!known) {
            EXPECT_EQ(w32(off), 0u) << std::hex << off;
        }
    }
}

TEST_F(H264eDrvRegs, LowPowerAreaOnlyWhenChanged) {
    H264eChnCtx* c = ctx(0);
    // A byte copy of the whole block, compared after an update with the changed flag clear to
    // prove that update wrote nothing.
    std::vector<VX_U8> before(block(), block() + H264E_CFG_BLOCK_LEN);
    c->bLowPowerChanged = 0;
    H264E_DRV_UpdateLowerPowerCfg(0);
    EXPECT_EQ(std::memcmp(before.data(), block(), H264E_CFG_BLOCK_LEN), 0) << "unchanged settings write nothing";

    VX_U32* L = c->stLowPower.au32Word;
    // Every low-power word is set to all ones, so what lands in the block shows each field's
    // width. A field that spilled past its width would set neighbouring bits.
    for (int i = 0; i < H264E_LOWPOWER_WORDS; ++i) L[i] = 0xFFFFFFFFu;  // fields keep to their widths
    L[1] = 0x1234, L[28] = 0x56, L[42] = 0x0400, L[69] = 0x0101;
    c->bLowPowerChanged = 1;
    H264E_DRV_UpdateLowerPowerCfg(0);
    // A real update clears the changed flag, so the next unchanged update writes nothing again.
    EXPECT_EQ(c->bLowPowerChanged, 0u);
    EXPECT_EQ(block()[0x800], 1u);
    EXPECT_EQ(w32(0x804) & 0xFFFF, 0x1234u);
    // The low halfword 0x03FF is ten set bits and the high halfword 0x01FF is nine.
    EXPECT_EQ(w32(0x850), 0x01FF03FFu) << "10-bit and 9-bit halfword fields";
    EXPECT_EQ(w32(0x814), 0x07FFFFFFu) << "bits 17..0, then halfword 0x816 bits 10..2";
    EXPECT_EQ(block()[0x818], 0x56u);
    EXPECT_EQ(block()[0x81C], 0xFFu);
    EXPECT_EQ(block()[0x81D] & 0xF, 0xFu);
    // Only the bits a field owns are masked and compared. The rest of these bytes hold other data.
    EXPECT_EQ(w32(0x22C) & 0xFFF, 0xFFFu);
    EXPECT_EQ(block()[0x214] & 3u, 3u);
    // The high half keeps 0x02FF from the new channel's constant 0x02FF02FF. Only the low half is
    // replaced.
    EXPECT_EQ(w32(0x838), 0x02FF0400u) << "the low half of the constant word";
    EXPECT_EQ(w32(0x218), 0xFFFF0101u);
    EXPECT_EQ(w32(0x21C), 0xFFFF0000u) << "bytes 0x21E and 0x21F only";
    EXPECT_EQ(w32(0x220), 0xFFFF00FFu) << "bytes 0x220, 0x222 and 0x223 only";
}

}  // namespace
