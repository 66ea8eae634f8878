// Recovery-point SEI: its recovery_frame_cnt, its bytes, and its packet on a ring
// that lacks room.
#include <gtest/gtest.h>

#include "h264e_refbench.h"

using namespace h264e_test;

namespace {

class H264eRecovery : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }
};

TEST_F(H264eRecovery, FrameCountCoversTheRefreshCycleInAllLayers) {
    struct row {
        VX_U32 height, lines, base, enhance, want;
    } rows[] = {
        {1080, 17, 1, 0, 3},   // 68 rows, 4 pictures
        {1080, 0, 1, 0, 67},   // a line count of 0 refreshes one row per picture
        {1080, 1, 1, 0, 67},
        {128, 2, 1, 1, 6},
        {720, 0, 2, 1, 176},   // 45 rows: 44 further pictures x base 2 x (enhance 1 + 1)
        {128, 8, 3, 2, 0},     // one picture covers it all
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.height << " lines " << r.lines);
        ref_bench b(0);
        b.c->stAttr.u32PicHeight = r.height;
        b.c->stIntraRefresh.u32RefreshLine = r.lines;
        b.c->stRefParamWork = H264eRefParam{r.base, r.enhance, 1};
        EXPECT_EQ(H264eRecoveryFrameCnt(b.c), r.want);
    }
}

TEST_F(H264eRecovery, PacketBytesAndAlignment) {
    ASSERT_EQ(create(0), 0);
    struct bytes_row {
        VX_U32 lines;
        VX_U32 cnt;
        std::vector<VX_U8> nal;
    } table[] = {
        // 8 rows of macroblocks; base 1, enhance 0
        // ue(3) 00100, flags 1 0 00: 9 bits, then the alignment 1 and zeros
        {2, 3, {0, 0, 0, 1, 0x06, 0x06, 0x02, 0x24, 0x40, 0x80}},
        // ue(7) 0001000, flags 1 0 00: 11 bits, then the alignment 1 and zeros
        {0, 7, {0, 0, 0, 1, 0x06, 0x06, 0x02, 0x11, 0x10, 0x80}},
        // 1 row per picture on 128 lines at base 3, enhance 1: (8 - 1) x 3 x 2 = 42, ue 00000101011
        {1, 42, {0, 0, 0, 1, 0x06, 0x06, 0x02, 0x05, 0x71, 0x80}},
    };
    for (const bytes_row& r : table) {
        SCOPED_TRACE(r.lines);
        H264eChnCtx* c = ctx(0);
        c->stRefParamWork = r.cnt == 42 ? H264eRefParam{3, 1, 1} : H264eRefParam{1, 0, 1};
        c->stIntraRefresh.u32RefreshLine = r.lines;
        ASSERT_EQ(H264eRecoveryFrameCnt(c), r.cnt);
        VALG_CB* b = cb(0);
        VX_U32 wh = b->u32WrHead;
        c->u32TotalLen = 0;
        H264eWrRecoverPointSEI(0);
        ASSERT_EQ(b->u32WrHead, (wh + 128) % b->u32BufLen) << "header and one 64-byte block";
        auto* h = reinterpret_cast<H264eNaluHead*>(c->pu8BufVirAddr + wh);
        EXPECT_EQ(h->u8Type, 6);
        EXPECT_EQ(h->u8Mark, 0);
        EXPECT_EQ(h->u32PackLen, 128u);
        EXPECT_EQ(h->u32Padding, 64u - r.nal.size());
        EXPECT_EQ(ring_bytes(0, (wh + 64) % b->u32BufLen, static_cast<VX_U32>(r.nal.size())), r.nal);
        EXPECT_EQ(c->u32RecoverSeiLen, r.nal.size());
        EXPECT_EQ(std::vector<VX_U8>(c->au8SPSCache, c->au8SPSCache + r.nal.size()), r.nal) << "appended to the cache";
        b->u32WrTail = b->u32WrHead;
    }
}

TEST_F(H264eRecovery, ShortRingGetsNoPacketAndStaysConsistent) {
    ASSERT_EQ(create(0), 0);
    VALG_CB* b = cb(0);
    VX_U32 s = b->u32BufLen;
    for (VX_U32 room : {64u, 100u, 124u, 127u, 128u}) {
        SCOPED_TRACE(room);
        b->u32RdTail = b->u32RdHead = b->u32WrTail = 0;
        b->u32WrHead = (s - 64 - room) / 4 * 4;
        ctx(0)->u32TotalLen = 0;
        VX_U32 wh = b->u32WrHead;
        VX_U32 free_before = H264eRingFree(b);
        H264eWrRecoverPointSEI(0);
        if (free_before >= 128) {
            EXPECT_EQ(b->u32WrHead, (wh + 128) % s);
        } else {
            EXPECT_EQ(b->u32WrHead, wh) << "neither header nor data";
        }
        EXPECT_TRUE(H264eRingConsistent(b));
    }
    EXPECT_EQ(vxk_panic_count(), 0);
    b->u32WrHead = b->u32WrTail = b->u32RdHead = b->u32RdTail = 0;
}

}  // namespace
