// Per-frame fields of the configuration block: the source picture, reconstruction
// and reference pictures through the frame cycle, the intra-refresh window, SSE
// regions, RDO offsets, the ROI background frame rate and ROI/OSD regions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

// Every test starts with the driver loaded and channel 0 created. The checks read that channel's
// configuration block through the byte helpers below.
class H264eDrvCfg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(load(), 0);
        ASSERT_EQ(create(0), 0);
    }
    void TearDown() override {
        // direct() and one test point the reference slots at frames owned by the fixture or the
        // test. These slots are cleared before unload takes the channel down.
        ctx(0)->pReorderRef[0] = ctx(0)->pReorderRef[1] = nullptr;
        unload();
    }
    VX_U8* block() const { return static_cast<VX_U8*>(ctx(0)->pNodeVirAddr); }
    // Reads four bytes with memcpy, so the offset need not be 4-byte aligned.
    VX_U32 w32(VX_U32 off) const {
        VX_U32 v;
        std::memcpy(&v, block() + off, 4);
        return v;
    }
    // Builds a 16-bit value from two bytes, low byte first.
    VX_U32 h16(VX_U32 off) const { return block()[off] | (block()[off + 1] << 8); }
    // Fills [from, to) with a marker: a field the driver leaves alone keeps the marker, and one it
    // writes loses it.
    void fill(VX_U32 from, VX_U32 to, VX_U8 v) { std::memset(block() + from, v, to - from); }
    // A non-IDR picture configured by a direct call, with reference 0 set.
    void direct(VX_U32 kind = H264E_PIC_P) {
        // Runs the per-frame configuration directly, outside the frame cycle, after setting the
        // picture kind, the source info and reference 0.
        ctx(0)->u32PicType = kind;
        ctx(0)->pstPicInfo = &info;
        ctx(0)->pReorderRef[0] = &ref0;
        H264E_DRV_UpdateRegConfigParam(0);
    }
    H264ePicInfo info{};
    H264eFrame ref0{};
};

// The source picture as the framework hands it over.
void source(H264ePicInfo& info, VX_U32 base, VX_U64 pts) {
    // Describes a 256x128 semi-planar 4:2:0 picture. The second plane starts 256 * 128 = 0x8000
    // bytes after the first, and the header addresses sit 0x10000 and 0x20000 above the base.
    VIDEO_FRAME_S& f = info.stFrame.stVFrame;
    f.u32Width = 256;
    f.u32Height = 128;
    f.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    f.u32PhyAddr[0] = base;
    f.u32PhyAddr[1] = base + 256 * 128;
    f.u32Stride[0] = f.u32Stride[1] = 256;
    f.u32HeaderPhyAddr[0] = base + 0x10000;
    f.u32HeaderPhyAddr[1] = base + 0x20000;
    f.u64PTS = pts;
}

TEST_F(H264eDrvCfg, PictureAddressesThroughTheFrameCycle) {
    // Marking the first 0x180 bytes lets the zero checks below prove that the driver wrote those
    // fields.
    fill(0x000, 0x180, 0xEE);
    picture idr(0, 0);
    source(idr.info, 0x40000000u, 0x123456789ull);
    ASSERT_EQ(start(0, idr), 0);
    H264eFrame* rcn0 = ctx(0)->pstRcnPic;
    ASSERT_NE(rcn0, nullptr);
    EXPECT_EQ(w32(0x084), 0x40000000u);
    EXPECT_EQ(w32(0x088), 0x40008000u);
    EXPECT_EQ(w32(0x090), 0u) << "uncompressed: no header addresses";
    EXPECT_EQ(h16(0x09A), 256u);
    // Width and height are stored minus one: 256 gives 255 and 128 gives 127.
    EXPECT_EQ(h16(0x000) & 0x1FFF, 255u);
    EXPECT_EQ(h16(0x002) & 0x1FFF, 127u);
    // The 64-bit PTS 0x123456789 splits into its low word 0x23456789 and its high word 1.
    EXPECT_EQ(w32(0x050), 0x23456789u);
    EXPECT_EQ(w32(0x054), 1u);
    EXPECT_EQ(w32(0x0A0), rcn0->stPic.au32PhyAddr[0]);
    EXPECT_EQ(w32(0x0A4), rcn0->stPic.au32PhyAddr[1]);
    EXPECT_EQ(w32(0x030), rcn0->u32TmvAddr);
    for (VX_U32 off : {0x064u, 0x068u, 0x0B8u, 0x0BCu, 0x0E4u, 0x0E8u, 0x0F8u}) EXPECT_EQ(w32(off), 0u) << off;
    EXPECT_EQ(block()[0x04C] & 1u, 1u);
    EXPECT_EQ(block()[0x04E], 0u);
    EXPECT_EQ(ctx(0)->au32RegCfg[32], 1u);
    EXPECT_EQ(h16(0x820), 372u) << "over the initial constant";
    EXPECT_EQ(w32(0x840) & 0x3FFFFF, (2u << 8) | 31u);
    ASSERT_EQ(end(0, 0), 0);

    // The second-reference area is marked so the P picture can be shown to leave it alone.
    fill(0x0E4, 0x100, 0xEE);
    picture p(1, 3600);
    source(p.info, 0x48000000u, 3600);
    ASSERT_EQ(start(0, p), 0);
    // The P picture's reference 0 is the IDR's reconstruction, and the P picture gets a new
    // reconstruction picture of its own.
    ASSERT_EQ(ctx(0)->pReorderRef[0], rcn0);
    EXPECT_EQ(w32(0x0B8), rcn0->stPic.au32PhyAddr[0]) << "reference 0 is the IDR";
    EXPECT_EQ(w32(0x0BC), rcn0->stPic.au32PhyAddr[1]);
    EXPECT_EQ(w32(0x064), static_cast<VX_U32>(rcn0->Poc));
    EXPECT_EQ(w32(0x060), static_cast<VX_U32>(ctx(0)->stPoc.s32Poc));
    EXPECT_EQ(w32(0x0A0), ctx(0)->pstRcnPic->stPic.au32PhyAddr[0]);
    EXPECT_NE(ctx(0)->pstRcnPic, rcn0);
    EXPECT_EQ(block()[0x012] & 0x3F, 15u);
    EXPECT_EQ(block()[0x010] & 0x7F, 31u);
    EXPECT_EQ(block()[0x04C] & 1u, 0u);
    for (VX_U32 off = 0x0E4; off < 0x100; off += 4) EXPECT_EQ(w32(off), 0xEEEEEEEEu) << "no second reference";
    ASSERT_EQ(end(0, 0), 0);
}

TEST_F(H264eDrvCfg, TwoReferenceFields) {
    H264eFrame ref1{};
    // Derives every address, stride and header field of a reference from one base, with POC base
    // >> 16, so each register value can be traced to its source. For example, 0x10000000 gives POC
    // 0x1000.
    auto pic = [](H264eFrame& f, VX_U32 base) {
        f.stPic.au32PhyAddr[0] = base, f.stPic.au32PhyAddr[1] = base + 0x100;
        f.stPic.au32Stride[0] = 0x140, f.stPic.au32Stride[1] = 0x150;
        f.stPic.au32HeaderPhyAddr[0] = base + 0x200, f.stPic.au32HeaderPhyAddr[1] = base + 0x300;
        f.stPic.au32HeaderStride[0] = 0x16, f.stPic.au32HeaderStride[1] = 0x17;
        f.Poc = static_cast<VX_S32>(base >> 16);
        f.u32PmeAddr = base + 0x400, f.u32PmeInfoAddr = base + 0x500, f.u32TmvAddr = base + 0x600;
    };
    pic(ref0, 0x10000000u);
    pic(ref1, 0x20000000u);
    ctx(0)->pReorderRef[1] = &ref1;
    source(info, 0x50000000u, 0);
    direct();
    struct field {
        VX_U32 off, value, bytes;
    } fields[] = {{0x0B8, 0x10000000u, 4}, {0x0BC, 0x10000100u, 4}, {0x064, 0x1000u, 4}, {0x0D0, 0x10000400u, 4},
                  {0x0D8, 0x10000500u, 4}, {0x034, 0x10000600u, 4}, {0x0C2, 0x140, 2}, {0x0C0, 0x150, 2},
                  {0x0C4, 0x10000200u, 4}, {0x0C8, 0x10000300u, 4}, {0x0CE, 0x16, 2}, {0x0CC, 0x17, 2},
                  {0x0E4, 0x20000000u, 4}, {0x0E8, 0x20000100u, 4}, {0x068, 0x2000u, 4}, {0x0FC, 0x20000400u, 4},
                  {0x0DC, 0x20000500u, 4}, {0x0EE, 0x140, 2}, {0x0EC, 0x150, 2}, {0x0F0, 0x20000200u, 4},
                  {0x0F4, 0x20000300u, 4}, {0x0FA, 0x16, 2}, {0x0F8, 0x17, 2}};
    // Each field is read as four or two bytes, as the table says. The plane-0 stride lands at the
    // higher offset of its pair, and the failure message shows the offset in hex.
    for (const field& f : fields) EXPECT_EQ(f.bytes == 4 ? w32(f.off) : h16(f.off), f.value) << std::hex << f.off;
}

TEST_F(H264eDrvCfg, SourceFormatCompressionGreyAndNonReference) {
    struct row {
        VX_U32 compress, format, grey_switch, nal_ref_idc;
        VX_U32 b9_6, hdr, grey, nonref;
    } rows[] = {
        {0, 23, 0, 3, 0, 0, 0, 0},
        {1, 23, 0, 3, 10, 1, 0, 0},
        {0, 29, 0, 0, 0, 0, 1, 1},
        {0, 23, 1, 0, 0, 0, 1, 1},  // the switch in force since the last IDR
    };
    for (const row& r : rows) {
        // The rows cover: uncompressed; compressed, where bits 9..6 become 10 and the header
        // address is written; another pixel format; and the grey switch in force. In these rows
        // the non-reference bit is set exactly when nal_ref_idc is 0, and the low two bits at
        // 0x048 carry nal_ref_idc.
        SCOPED_TRACE(r.format * 10 + r.compress);
        source(info, 0x50000000u, 7);
        info.stFrame.stVFrame.enCompressMode = r.compress;
        info.stFrame.stVFrame.enPixelFormat = r.format;
        ctx(0)->stColor2Grey.bColor2GreyEn = 1;  // not in force before an IDR
        ctx(0)->bColor2GreyInForce = r.grey_switch;
        ctx(0)->stSlcHdr.nal_ref_idc = r.nal_ref_idc;
        direct();
        EXPECT_EQ((w32(0x004) >> 6) & 0xF, r.b9_6);
        // These four bits read 1 in every row.
        EXPECT_EQ((block()[0x005] >> 2) & 0xF, 1u);
        EXPECT_EQ((block()[0x005] >> 6) & 1u, r.nonref);
        EXPECT_EQ(w32(0x090), r.hdr ? 0x50010000u : 0u);
        EXPECT_EQ((block()[0x009] >> 6) & 1u, r.grey);
        EXPECT_EQ((block()[0x01A] >> 4) & 1u, r.grey);
        EXPECT_EQ(block()[0x048] & 3u, r.nal_ref_idc);
    }
}

TEST_F(H264eDrvCfg, IntraRefreshWindow) {
    H264eChnCtx* c = ctx(0);
    struct row {
        VX_U32 lines, pos, islice, start_pic;
        VX_U32 start, len, row_bit, row;
    } rows[] = {
        {2, 480, 0, 0, 360, 360, 1, 48},
        {2, 7920, 0, 0, 7800, 360, 1, 1040},
        {2, 60, 0, 0, 0, 300, 0, 0},
        {2, 8160, 0, 0, 0, 0, 0, 0},
        {2, 0, 1, 1, 0, 240, 0, 0},  // I slices of two rows start the cycle
        {0, 0, 1, 1, 0, 120, 0, 0},  // a line count of 0 refreshes one row
    };
    source(info, 0x50000000u, 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.pos);
        c->stIntraRefresh.bIntraRefreshEn = 1;
        c->stIntraRefresh.bIsliceEn = r.islice;
        c->stIntraRefresh.u32RefreshLine = r.lines;
        c->u32MbWidth = 120;
        c->u32MbTotal = 8160;
        c->u32RefreshPos = r.pos;
        c->stRefState.enRefType = 2;
        c->bIntraRefreshPic = r.start_pic;
        direct();
        EXPECT_EQ(c->au32RegCfg[33], r.start);
        EXPECT_EQ(c->au32RegCfg[34], r.len);
        EXPECT_EQ((block()[0x025] >> 5) & 1u, r.row_bit);
        EXPECT_EQ(h16(0x024) & 0x1FFF, r.row);
        if (r.start_pic) {
            EXPECT_EQ(block()[0x020] & 1u, 1u);
            EXPECT_EQ(block()[0x206] & 3u, 3u);
            EXPECT_EQ(h16(0x204), (r.lines ? r.lines : 1) - 1) << "slices of R rows, never 0xFFFF";
        } else {
            EXPECT_EQ(block()[0x020] & 1u, 0u);
            EXPECT_EQ(w32(0x028) & 0x3FFFF, r.start);
            EXPECT_EQ(w32(0x02C) & 0x3FFFF, r.len);
        }
    }
    c->stRefState.enRefType = 0;  // not a refresh picture: no window
    direct();
    EXPECT_EQ(c->au32RegCfg[33] | c->au32RegCfg[34], 0u);
    EXPECT_EQ((block()[0x025] >> 5) & 1u, 0u);
}

TEST_F(H264eDrvCfg, SseRegionsWhenChanged) {
    // Two settings in a row mark the SSE regions changed. The first update writes them and clears
    // the flag, so the second update writes nothing.
    auto set = slot<VX_S32 (*)(VX_S32, const H264eSseCfg*)>(67);
    H264eSseCfg on{1, 1, 32, 16, 64, 32}, off{2, 0, 0, 0, 16, 16};
    ASSERT_EQ(set(0, &on), 0);
    ASSERT_EQ(set(0, &off), 0);
    fill(0x480, 0x4A0, 0xEE);
    H264E_DRV_UpdateSseConfigParam(0);
    EXPECT_EQ(ctx(0)->bSseChanged, 0u);
    // The first region, x 32, y 16, 64 wide and 32 high, gives 2 and 1, then right (32 + 64) / 16
    // = 6 and bottom (16 + 32) / 16 = 3.
    EXPECT_EQ(w32(0x484), 0x02010603u) << "x/16, y/16, right/16, bottom/16 from the top byte";
    // The entry from the second call, whose enable field is 0, reads as zero.
    EXPECT_EQ(w32(0x488), 0u);
    fill(0x480, 0x4A0, 0xEE);
    H264E_DRV_UpdateSseConfigParam(0);
    EXPECT_EQ(w32(0x484), 0xEEEEEEEEu) << "nothing changed, nothing written";
}

TEST_F(H264eDrvCfg, RdoOffsetCodes) {
    H264ePredModeCfg& p = ctx(0)->stPredMode;
    // I-frame offsets are the first member of each pair and P-frame offsets the second; the last
    // value, 7, is the skip offset.
    p = H264ePredModeCfg{{0, 7}, {1, 6}, {2, 5}, 3, 4, 7};
    std::memset(block() + 0x720, 0, 12);
    ctx(0)->bPredModeChanged = 1;
    ctx(0)->u32PicType = H264E_PIC_IDR;
    H264E_DRV_UpdatePredModeAdaptive(0);
    EXPECT_EQ(w32(0x720), 0x89Au) << "I-frame offsets 0, 1, 2";
    EXPECT_EQ(w32(0x724) | w32(0x728), 0u);
    // The update writes only while bPredModeChanged is set and then clears it, so this P picture
    // still sees the I-frame values.
    ctx(0)->u32PicType = H264E_PIC_P;
    H264E_DRV_UpdatePredModeAdaptive(0);
    EXPECT_EQ(w32(0x720), 0x89Au) << "the changed flag was cleared";
    ctx(0)->bPredModeChanged = 1;
    H264E_DRV_UpdatePredModeAdaptive(0);
    EXPECT_EQ(w32(0x720), 0x340u) << "P-frame offsets 7, 6, 5";
    EXPECT_EQ(w32(0x724), 0x00u) << "skip offset 7 is code 0";
    EXPECT_EQ(w32(0x728), 0x2211u);
}

// ROI table entry i: index, enable, absolute QP, QP, x, y, width, height.
void roi(std::vector<VX_U8>& region, int i, std::vector<VX_U32> words) {
    // Copies eight 32-bit words into entry i of the ROI table; each entry is 32 bytes.
    std::memcpy(region.data() + H264E_REGION_ROI_TABLE_OFFSET + 32 * i, words.data(), 32);
}

TEST_F(H264eDrvCfg, RoiBackgroundFrameRate) {
    auto set = slot<VX_S32 (*)(VX_S32, const H264eRoiBgFrameRate*)>(44);
    // Enables entry 0 with QP 20 over a 64x32 area. The table pointer is cleared at the end
    // because the region vector is local.
    std::vector<VX_U8> region(H264E_REGION_SIZE, 0);
    roi(region, 0, {0, 1, 0, 20, 32, 16, 64, 32});
    H264eChnCtx* c = ctx(0);
    c->pu8RoiTable = region.data() + H264E_REGION_ROI_TABLE_OFFSET;
    struct row {
        H264eRoiBgFrameRate rate;
        const char* skipped;  // per skip-eligible frame
    } rows[] = {{{30, 10}, "-SS-SS-SS"}, {{30, 30}, "---------"}, {{-1, -1}, "---------"}, {{25, 5}, "-SSSS-SSSS"}};
    // Each row sets the source and target background frame rates, then records per frame whether
    // byte 0x402 reads 0xFF. 30 to 10 codes one frame in 30 / 10 = 3, and 25 to 5 one in 5. Equal
    // rates and -1 skip nothing.
    for (const row& r : rows) {
        SCOPED_TRACE(r.rate.s32BgSrcFrmRate);
        ASSERT_EQ(set(0, &r.rate), 0);
        c->u32PicType = H264E_PIC_BAD;
        std::string got;
        for (size_t k = 0; k < std::strlen(r.skipped); ++k) {
            H264E_DRV_UpdateOsdRoiConfigParam(0, 1);
            got += block()[0x402] == 0xFF ? 'S' : '-';
        }
        EXPECT_EQ(got, r.skipped);
    }
    // After a recoded frame the state stays.
    c->u32LastVerdict = 2;
    VX_U32 state = c->bRoiBgSkip;
    H264E_DRV_UpdateOsdRoiConfigParam(0, 1);
    EXPECT_EQ(c->bRoiBgSkip, state);
    c->pu8RoiTable = nullptr;
}

TEST_F(H264eDrvCfg, RoiAndOsdRegions) {
    std::vector<VX_U8> region(H264E_REGION_SIZE, 0);
    // Entry 1 uses absolute QP 30 over x 32, y 48, 64 wide and 160 high. Entry 5 has a relative QP
    // of 99, which is kept to 7 bits.
    roi(region, 1, {1, 1, 1, 30, 32, 48, 64, 160});
    roi(region, 5, {5, 1, 0, 99, 16, 0, 16, 16});
    VX_U32* osd = reinterpret_cast<VX_U32*>(region.data() + H264E_REGION_OSD_OFFSET);
    osd[0] = 1, osd[1] = 1, osd[2] = 2;
    // The OSD area opens with three words, followed by 21 words per region, so region 1 starts at
    // word 3 + 21.
    VX_U32* r1 = osd + 3 + 21;  // region 1
    r1[0] = 100, r1[1] = 200, r1[2] = 50, r1[3] = 60, r1[4] = 5, r1[5] = 0x77;
    r1[6] = 0xAB, r1[7] = 0xCD, r1[8] = 0x11111111, r1[9] = 0x22222222, r1[10] = 1, r1[11] = 0x55, r1[12] = 1;
    H264eChnCtx* c = ctx(0);
    c->pu32OsdRefresh = osd;
    c->pu32RoiChanged = reinterpret_cast<VX_U32*>(region.data() + H264E_REGION_ROI_CHANGED_OFFSET);
    c->pu8RoiTable = region.data() + H264E_REGION_ROI_TABLE_OFFSET;
    *c->pu32RoiChanged = 1;
    c->u32PicType = H264E_PIC_BAD;
    H264E_DRV_UpdateOsdRoiConfigParam(0, 0);
    EXPECT_EQ(block()[0x400], 0x22u);
    EXPECT_EQ(block()[0x401], 0x02u);
    EXPECT_EQ(block()[0x403] & 1u, 1u);
    EXPECT_EQ(block()[0x405], 30u);
    EXPECT_EQ(block()[0x409], 99u & 0x7F);
    // Entry 1's position and size in 16-pixel units: y 48 gives 3 and x 32 gives 2; height 160
    // gives 10 and width 64 gives 4.
    EXPECT_EQ(w32(0x42C + 4), (3u << 16) | 2u);
    EXPECT_EQ(w32(0x40C + 4), (10u << 16) | 4u);
    EXPECT_EQ(w32(0x300), 0x3u | (1u << 9) | (1u << 16) | (1u << 18));
    EXPECT_EQ(w32(0x308), (200u << 16) | 100u);
    // Region 1's size is written minus one: 50 wide gives 49 and 60 high gives 59.
    EXPECT_EQ(w32(0x328), (59u << 16) | 49u);
    EXPECT_EQ((w32(0x344) >> 4) & 7u, 5u);
    EXPECT_EQ((w32(0x348) >> 7) & 0x7F, 0x55u);
    EXPECT_EQ(w32(0x350) >> 16, 0xABCDu);
    EXPECT_EQ(block()[0x361], 0x77u);
    EXPECT_EQ(w32(0x36C), 0x11111111u);
    EXPECT_EQ(w32(0x38C), 0x22222222u);
    // Kind 5 with advanced SmartP off: regions suppressed.
    c->bAdvSmartP = 0;
    c->u32PicType = H264E_PIC_IDR5;
    H264E_DRV_UpdateOsdRoiConfigParam(0, 0);
    EXPECT_EQ(block()[0x403] & 1u, 0u);
    EXPECT_EQ(w32(0x300) & 0x100FFu, 0u);
    // All three pointers go back to null before the local region vector is freed.
    c->pu32OsdRefresh = nullptr;
    c->pu32RoiChanged = nullptr;
    c->pu8RoiTable = nullptr;
}

}  // namespace
