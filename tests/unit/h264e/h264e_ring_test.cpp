// Stream ring: free space, the packet writer, hand-out and release, user data, the
// buffer status, and the two hand-out paths with a reader that lags behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

// params() is virtual so a derived fixture can load the module with other parameters, as the
// one-buffer fixture does.
class H264eRing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load(params()), 0); }
    void TearDown() override { unload(); }
    virtual module_params params() { return module_params(); }
    // Hands out and releases everything committed.
    void drain(int chn) {
        H264eStreamDesc d{};
        while (get(chn, d) == 0) ASSERT_EQ(put(chn, d), 0);
    }
    // Moves all four positions of an empty ring to `pos`.
    void park(int chn, VX_U32 pos) {
        // The ring must be empty before moving. Setting all four positions to one value keeps it
        // consistent, just elsewhere in the buffer.
        drain(chn);
        VALG_CB* b = cb(chn);
        b->u32RdHead = b->u32RdTail = b->u32WrHead = b->u32WrTail = pos;
    }
};

// The results fit free = 4096 - 64 - used, where used runs from the read tail to the write head.
// Empty at any position gives 4032, and 3000 used gives 1032. With the writer at 1000 behind a
// reader at 1024, the span wraps to 4072, more than 4032, so nothing is free.
TEST(H264eRingFree, EmptyRingOf4096Has4032Free) {
    VALG_CB b{};
    b.u32BufLen = 4096;
    EXPECT_EQ(H264eRingFree(&b), 4032u);
    b.u32RdTail = b.u32WrHead = 1024;
    EXPECT_EQ(H264eRingFree(&b), 4032u);
    b.u32WrHead = 1024 + 3000;
    EXPECT_EQ(H264eRingFree(&b), 4096u - 3000 - 64);
    b.u32WrHead = 1000;  // reader 24 bytes ahead of the writer: no room at all
    EXPECT_EQ(H264eRingFree(&b), 0u);
}

// The IDR comes out as SPS 7, PPS 8, SEI 6, then slice 5, each with a start code and its type in
// the low five bits; only the slice ends the frame. The SEI takes 128 bytes with 55 of padding, so
// 128 - 55 - 64 = 9 NAL bytes, which is the 9 in the byte count below.
TEST_F(H264eRing, IdrPacketsHandedOutOneByOne) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 1000, 77), 0);
    VX_U8 want[] = {7, 8, 6, 5};
    for (VX_U8 t : want) {
        H264eStreamDesc d{};
        ASSERT_EQ(get(0, d), 0);
        EXPECT_EQ(d.pstNaluHead->u8Type, t);
        EXPECT_EQ(d.u64PTS, 77u);
        EXPECT_EQ(d.u32PackType, t);
        EXPECT_EQ(d.u32Len, d.pstNaluHead->u32PackLen - d.pstNaluHead->u32Padding);
        EXPECT_EQ(d.bFrameEnd, t == 5 ? 1u : 0u);
        const VX_U8* nal = reinterpret_cast<const VX_U8*>(d.pstNaluHead) + 64;
        EXPECT_EQ(nal[0] | nal[1] | nal[2], 0);
        EXPECT_EQ(nal[3], 1);
        EXPECT_EQ(nal[4] & 0x1F, t);
        if (t == 6) {
            EXPECT_EQ(d.pstNaluHead->u8Mark, 1);
            EXPECT_EQ(d.pstNaluHead->u32PackLen, 128u);
            EXPECT_EQ(d.pstNaluHead->u32Padding, 55u);
            EXPECT_EQ(nal[5], 0xE5);
        }
        ASSERT_EQ(put(0, d), 0);
    }
    H264eStreamDesc d{};
    EXPECT_EQ(get(0, d), (VX_S32)0xA00A800E);
    // Slot 40 fills info, and info[0] is the NAL bytes handed out since the last query: SPS, PPS,
    // 9 SEI bytes and 1000 slice bytes.
    VX_U32 info[12];
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, VX_U32*)>(40)(0, info), 0);
    EXPECT_EQ(info[0], ctx(0)->u32SpsLen + ctx(0)->u32PpsLen + 9 + 1000);
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, VX_U32*)>(40)(0, info), 0);
    EXPECT_EQ(info[0], 0u) << "the query clears the count";
}

TEST_F(H264eRing, PackTypeOfNonIdrSlices) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    drain(0);
    // Bits 6-7 of the committed slice's bLastSlice are set before end(). Value 0 must give pack
    // type 2 and value 2 pack type 0.
    for (VX_U8 bits : {0, 2}) {
        picture p(1, 2);
        ASSERT_EQ(start(0, p), 0);
        ASSERT_TRUE(engine_slices(0, 1, {300}, 2));
        // bits 6-7 of bLastSlice give the pack type
        H264eNaluHead* h = reinterpret_cast<H264eNaluHead*>(ctx(0)->pu8BufVirAddr + cb(0)->u32WrTail);
        h->bLastSlice = static_cast<VX_U8>(h->bLastSlice | (bits << 6));
        ASSERT_EQ(end(0, 0), 0);
        H264eStreamDesc d{};
        ASSERT_EQ(get(0, d), 0);
        EXPECT_EQ(d.u32PackType, bits == 0 ? 2u : 0u);
        ASSERT_EQ(put(0, d), 0);
    }
}

// Two packets are out. Out of order, past the read head, and a length off by 2 from a word
// multiple are each refused with both positions unchanged. Then releasing in order works.
TEST_F(H264eRing, ReleaseMustStartAtTheReadTailAndStayBehindTheReadHead) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    H264eStreamDesc a{}, b{};
    ASSERT_EQ(get(0, a), 0);
    ASSERT_EQ(get(0, b), 0);
    VX_U32 rt = cb(0)->u32RdTail, rh = cb(0)->u32RdHead;
    EXPECT_EQ(put(0, b), (VX_S32)0xA00A8009) << "not the oldest data";
    EXPECT_EQ(vxk_log_count("bs ptr error frmAddr:"), 1);
    H264eStreamDesc longer = a;
    longer.u32Len = a.u32Len + 1024;
    EXPECT_EQ(put(0, longer), (VX_S32)0xA00A8009) << "past the read head";
    H264eStreamDesc odd = a;
    odd.u32Len += 2;
    EXPECT_EQ(put(0, odd), (VX_S32)0xA00A8009);
    EXPECT_EQ(vxk_log_count("VALG_CB_UpdateRp err! Len must be multiples of word(32-bit)!"), 1);
    EXPECT_EQ(cb(0)->u32RdTail, rt);
    EXPECT_EQ(cb(0)->u32RdHead, rh);
    EXPECT_EQ(put(0, a), 0);
    EXPECT_EQ(put(0, b), 0);
}

// 1025 and 0 bytes are both refused with the size log. Four 1024-byte entries fill the queue, and
// a fifth is refused. The injected copy and allocation failures each give their own code, and none
// of the failed inserts is queued.
TEST_F(H264eRing, UserDataLimitsAndQueue) {
    ASSERT_EQ(create(0), 0);
    auto insert = slot<VX_S32 (*)(VX_S32, const VX_U8*, VX_U32)>(8);
    std::vector<VX_U8> data(1025, 0x42);
    EXPECT_EQ(insert(0, data.data(), 1025), (VX_S32)0xA00A8003);
    EXPECT_EQ(insert(0, data.data(), 0), (VX_S32)0xA00A8003);
    EXPECT_EQ(vxk_log_count("too large sei!"), 2);
    for (int i = 0; i < 4; i++) EXPECT_EQ(insert(0, data.data(), 1024), 0) << i;
    EXPECT_EQ(insert(0, data.data(), 1), (VX_S32)0xA00A800F);
    EXPECT_EQ(vxk_log_count("No sei memory!"), 1);
    vxk_inject("copy_from_user", 0, 1);
    EXPECT_EQ(insert(0, data.data(), 10), (VX_S32)0xA00A8003);
    vxk_inject("kmalloc", 0, 1);
    EXPECT_EQ(insert(0, data.data(), 10), (VX_S32)0xA00A800C);

    // One queued SEI goes into the ring per picture start, committed at once.
    picture p(0, 5);
    ASSERT_EQ(start(0, p), 0);
    EXPECT_EQ(VALG_QueueGetRealLen(&ctx(0)->stUserReadyQueue), 3u);
    H264eNaluHead* h = reinterpret_cast<H264eNaluHead*>(ctx(0)->pu8BufVirAddr);
    EXPECT_EQ(h->u8Type, 6);
    EXPECT_EQ(h->u32PackLen % 64, 0u);
    EXPECT_EQ(cb(0)->u32WrTail, h->u32PackLen) << "the user-data SEI is committed by itself";
}

// The size is written as one 0xFF per full 255 and then the remainder. 1024 = 4 * 255 + 4 gives FF
// FF FF FF 04. n is the 6 fixed bytes, the size bytes, the data and the closing 0x80.
TEST(H264eSei, UserDataSizeBytesAndEmulationPrevention) {
    struct row {
        VX_U32 len;
        std::vector<VX_U8> size_bytes;
    } rows[] = {{254, {0xFE}}, {255, {0xFF, 0x00}}, {510, {0xFF, 0xFF, 0x00}}, {1024, {0xFF, 0xFF, 0xFF, 0xFF, 0x04}}};
    for (auto& r : rows) {
        std::vector<VX_U8> data(r.len, 0x55), out(1600, 0);
        VX_U32 n = 0;
        H264eWriteSEI(out.data(), data.data(), r.len, &n);
        EXPECT_EQ(n, 6 + r.size_bytes.size() + r.len + 1);
        EXPECT_EQ(std::vector<VX_U8>(out.begin(), out.begin() + 6), (std::vector<VX_U8>{0, 0, 0, 1, 6, 0xF0}));
        EXPECT_EQ(std::vector<VX_U8>(out.begin() + 6, out.begin() + 6 + r.size_bytes.size()), r.size_bytes);
        EXPECT_EQ(out[n - 1], 0x80);
    }
    // Data 00 00 01 follows the single size byte at offset 6, so it starts at 7 and comes out as
    // 00 00 03 01.
    std::vector<VX_U8> out(1600), data = {0, 0, 1};
    VX_U32 n = 0;
    H264eWriteSEI(out.data(), data.data(), 3, &n);
    EXPECT_EQ(std::vector<VX_U8>(out.begin() + 7, out.begin() + n), (std::vector<VX_U8>{0, 0, 3, 1, 0x80}));
    // The size byte 00 already counts as a zero.
    std::vector<VX_U8> d255(255, 0x77);
    d255[0] = d255[1] = 0;
    H264eWriteSEI(out.data(), d255.data(), 255, &n);
    EXPECT_EQ(std::vector<VX_U8>(out.begin() + 6, out.begin() + 11), (std::vector<VX_U8>{0xFF, 0x00, 0x00, 0x03, 0x00}));
    // Worst case fits a node: 1024 zero bytes.
    std::vector<VX_U8> zeros(1024, 0);
    // 1024 zero bytes need an 03 after every two zeros, the most inserted bytes any payload can
    // need, and the output must still fit 1600 bytes.
    H264eWriteSEI(out.data(), zeros.data(), 1024, &n);
    EXPECT_LE(n, 1600u);
}

TEST(H264eSei, ShiftRegister) {
    // The shift amount is (a + b) mod 32. 10 + 22 gives 0, and 0xAB comes back repeated in both
    // bytes. 16 + 17 = 33 gives 1, the same result as 1 + 0.
    EXPECT_EQ(h264eEncrypt(0xAB, 10, 22), 0xABABu);
    EXPECT_EQ(h264eEncrypt(0x01, 1, 0), 0x8080u);
    EXPECT_EQ(h264eEncrypt(0x01, 16, 17), 0x8080u) << "n = (a + b) mod 32";
}

TEST_F(H264eRing, StreamMarksOfConsecutiveIdrsDifferByTwo) {
    // The time of day is set only while the channel is created, so only the first mark depends on
    // it.
    vxk_set_time_of_day(1, 65535 + 3 * 65536);
    ASSERT_EQ(create(0), 0);
    vxk_clear_time_of_day();
    VX_U8 marks[2];
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(frame(0, 0, 100, i), 0);
        H264eStreamDesc d{};
        while (get(0, d) == 0) {
            if (d.pstNaluHead->u8Type == 6) {
                marks[i] = reinterpret_cast<VX_U8*>(d.pstNaluHead)[64 + 7];
                EXPECT_EQ(ctx(0)->u32AutoIdrPicId,
                          h264eEncrypt(marks[i], ctx(0)->stSps.pic_width_in_mbs_minus1,
                                       ctx(0)->stSps.pic_height_in_map_units_minus1));
            }
            ASSERT_EQ(put(0, d), 0);
        }
    }
    // Worked value: (1000000 + 262143) % 65536 = 16959, and 16959 % 256 = 63. The second IDR's
    // mark is then 65.
    EXPECT_EQ(marks[0], (1000000u + 65535 + 3 * 65536) % 65536 % 256);
    EXPECT_EQ(static_cast<VX_U8>(marks[1] - marks[0]), 2);
}

// A discarded picture leaves the status at 0 until the reader releases something.
TEST_F(H264eRing, BufferStatusAfterDiscardWaitsForTheReader) {
    ASSERT_EQ(create(0), 0);
    auto stat = slot<VX_S32 (*)(VX_S32)>(47);
    // Slot 47 is the status: 1 on a new channel, 0 for channel 200.
    EXPECT_EQ(stat(0), 1);
    ASSERT_EQ(frame(0, 0, 500, 1), 0);
    picture p(1, 2);
    ASSERT_EQ(start(0, p), 0);
    ASSERT_TRUE(engine_slices(0, 1, {400}, 2));
    ASSERT_EQ(end(0, 1), 0);
    EXPECT_EQ(cb(0)->u32WrHead, cb(0)->u32WrTail);
    EXPECT_EQ(stat(0), 0) << "more than 896 bytes free, but the reader has not moved";
    picture q(1, 3);
    ASSERT_EQ(start(0, q), 0);
    ASSERT_TRUE(engine_slices(0, 1, {400}, 3));
    ASSERT_EQ(end(0, 2), 0);
    EXPECT_EQ(stat(0), 0) << "a re-encode leaves the status as it was";
    H264eStreamDesc d{};
    ASSERT_EQ(get(0, d), 0);
    ASSERT_EQ(put(0, d), 0);
    EXPECT_EQ(stat(0), 1);
    ctx(0)->u32MaxStreamCnt = 1;
    EXPECT_EQ(stat(0), 0) << "frames in the ring reached the maximum";
    EXPECT_EQ(stat(200), 0);
}

// The writer appends a packet as a unit: near a full ring either the whole packet
// goes in or nothing does.
TEST_F(H264eRing, NearFullRingTakesWholePacketsOnly) {
    ASSERT_EQ(create(0), 0);
    VALG_CB* b = cb(0);
    VX_U32 s = b->u32BufLen;
    for (VX_U32 room = 0; room <= 256; room += 4) {
        // free space = room: the reader holds everything else
        b->u32RdTail = b->u32RdHead = b->u32WrTail = 0;
        b->u32WrHead = s - 64 - room;
        H264eNaluHead h{};
        h.u32PackLen = 192;
        h.u8Type = 6;
        std::vector<VX_U8> data(128, 0x11);
        VX_U32 wh = b->u32WrHead;
        int r = H264eRingWritePacket(ctx(0), &h, data.data(), 128, 128);
        if (room >= 192) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(b->u32WrHead, (wh + 192) % s);
        } else {
            EXPECT_EQ(r, -1) << room;
            EXPECT_EQ(b->u32WrHead, wh) << "nothing of the packet was written";
        }
        EXPECT_TRUE(H264eRingConsistent(b));
    }
    EXPECT_GT(vxk_log_count("Warning! Buffer left is small than the data writing in!"), 0);
    // Stream-mark SEI with room for its header but not its data: nothing is written.
    b->u32RdTail = b->u32RdHead = b->u32WrTail = 0;
    b->u32WrHead = s - 64 - 100;
    VX_U32 wh = b->u32WrHead;
    H264eWrEncryptSEI(0);
    EXPECT_EQ(b->u32WrHead, wh);
    // All positions go back to 0 so the channel is left with an empty ring.
    b->u32WrHead = b->u32WrTail = b->u32RdHead = b->u32RdTail = 0;
}

// A stream-mark SEI whose header ends at the area's end has its payload byte at
// byte 7 of the area; a refresh-start picture rewrites it from its slice length.
TEST_F(H264eRing, RefreshStartMarkByteAtTheAreaStart) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    VX_U32 s = cb(0)->u32BufLen;
    // The mark SEI's header ends exactly at the buffer end, so its payload wraps to offset 0, and
    // payload byte 7 is buffer byte 7.
    park(0, s - 320);  // SPS, PPS and the mark header fill the last 320 bytes
    ctx(0)->stIntraRefresh.bIntraRefreshEn = 1;
    picture p(0, 2);
    ASSERT_EQ(start(0, p), 0);
    ASSERT_EQ(ctx(0)->bIntraRefreshPic, 1u);
    ASSERT_TRUE(engine_slices(0, 1, {1234}, 2));
    ASSERT_EQ(end(0, 0), 0);
    H264eStreamDesc d{};
    std::vector<VX_U8> types;
    while (get(0, d) == 0) {
        types.push_back(d.pstNaluHead->u8Type);
        if (d.pstNaluHead->u8Type == 6 && d.pstNaluHead->u8Mark == 1) {
            EXPECT_EQ(reinterpret_cast<VX_U8*>(d.pstNaluHead) + 64, ctx(0)->pu8BufVirAddr + s);
            EXPECT_EQ(ctx(0)->pMarkSeiByte, ctx(0)->pu8BufVirAddr + 7);
        }
        ASSERT_EQ(put(0, d), 0);
    }
    EXPECT_EQ(types, (std::vector<VX_U8>{7, 8, 6, 6, 1})) << "the stream mark, then the recovery point";
    // Worked value: (1234 - 1) % 256 = 209. The stored byte is x's low byte XORed with its high
    // byte.
    VX_U16 x = h264eEncrypt((1234 - 1) % 256, ctx(0)->stSps.pic_width_in_mbs_minus1,
                            ctx(0)->stSps.pic_height_in_map_units_minus1);
    EXPECT_EQ(ctx(0)->pu8BufVirAddr[7], static_cast<VX_U8>(x ^ (x >> 8)));
    EXPECT_EQ(ctx(0)->bMarkSeiPending, 0u);
}

// A reader that lags: a refresh-start picture R is committed, then an IDR B starts
// (clearing the refresh flag and rebuilding the cache) before R is handed out.
// R's mark byte still comes from R's own slice.
TEST_F(H264eRing, LaggingReaderRefreshStartMarkRewrittenSinglePath) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    drain(0);
    ctx(0)->stIntraRefresh.bIntraRefreshEn = 1;
    picture r(0, 2);
    ASSERT_EQ(start(0, r), 0);
    ASSERT_TRUE(engine_slices(0, 1, {777}, 2));
    ASSERT_EQ(end(0, 0), 0);
    // The read head is at R's SPS. Adding the SPS and PPS pack lengths lands on R's mark SEI
    // header.
    VX_U32 mark_pos = cb(0)->u32RdHead;
    for (int i = 0; i < 2; i++) mark_pos += reinterpret_cast<H264eNaluHead*>(ctx(0)->pu8BufVirAddr + mark_pos)->u32PackLen;
    // The rate-control decision turns B into a real IDR, which clears bIntraRefreshPic before R is
    // handed out.
    vxk_rc_push_decision(0, 0, 1);  // rate control asks for a real IDR this time
    picture b(0, 3);
    ASSERT_EQ(start(0, b), 0);
    ASSERT_EQ(ctx(0)->bIntraRefreshPic, 0u);
    H264eStreamDesc d{};
    for (int i = 0; i < 5; i++) ASSERT_EQ(get(0, d), 0);  // SPS, PPS, mark, recovery point, slice
    EXPECT_EQ(d.pstNaluHead->u8Type, 1);
    // R's own slice gives (777 - 1) % 256 = 8, whatever B set up since.
    VX_U16 x = h264eEncrypt((777 - 1) % 256, ctx(0)->stSps.pic_width_in_mbs_minus1,
                            ctx(0)->stSps.pic_height_in_map_units_minus1);
    EXPECT_EQ(ctx(0)->pu8BufVirAddr[mark_pos + 64 + 7], static_cast<VX_U8>(x ^ (x >> 8)));
}

// Loads with one_stream_buffer = 1, so a hand-out merges the parameter sets and SEI with the slice
// into one descriptor.
class H264eRingOneBuffer : public H264eRing {
protected:
    module_params params() override {
        module_params p;
        p.one_stream_buffer = 1;
        return p;
    }
};

TEST_F(H264eRingOneBuffer, IdrWithOnePpsGivesThreeSubPacks) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 1000, 9), 0);
    // The cache is copied now, before the hand-out, to compare with the merged bytes.
    VX_U32 s = ctx(0)->u32SpsLen, p = ctx(0)->u32PpsLen;
    std::vector<VX_U8> cache(ctx(0)->au8SPSCache, ctx(0)->au8SPSCache + s + p + 9);
    H264eStreamDesc d{};
    ASSERT_EQ(get(0, d), 0);
    // Sub-pack offsets count from the merged data's start, the first header plus 64 plus
    // u32Offset. SPS is at 0, PPS at s, and the 9-byte SEI at s + p.
    ASSERT_EQ(d.u32SubPackNum, 3u);
    EXPECT_EQ(d.astSubPack[0].u32Type, 7u);
    EXPECT_EQ(d.astSubPack[0].u32Offset, 0u);
    EXPECT_EQ(d.astSubPack[0].u32Len, s);
    EXPECT_EQ(d.astSubPack[1].u32Type, 8u);
    EXPECT_EQ(d.astSubPack[1].u32Offset, s);
    EXPECT_EQ(d.astSubPack[1].u32Len, p);
    EXPECT_EQ(d.astSubPack[2].u32Type, 6u);
    EXPECT_EQ(d.astSubPack[2].u32Offset, s + p);
    EXPECT_EQ(d.astSubPack[2].u32Len, 9u);
    EXPECT_EQ(d.u32PackType, 5u);
    EXPECT_EQ(d.bFrameEnd, 1u);
    // The merged data: the parameter sets and SEI right before the slice's NAL unit.
    const VX_U8* first = reinterpret_cast<const VX_U8*>(d.pstNaluHead);
    std::vector<VX_U8> merged(first + 64 + d.u32Offset, first + 64 + d.u32Offset + s + p + 9);
    EXPECT_EQ(merged, cache);
    // The slice's first byte after its 4-byte start code is the NAL header 0x65, right after the
    // SEI.
    EXPECT_EQ(first[64 + d.u32Offset + s + p + 9 + 4], 0x65) << "the slice follows";
    EXPECT_EQ(d.u32Len, 64 + d.u32Offset + s + p + 9 + 1000);
    // SPS, PPS and mark take 128 bytes each. The slice is 64 + 1000 = 1064, rounded up to the next
    // multiple of 64, 1088 = 64 + 1024. The first header's pack length covers all four packets.
    EXPECT_EQ(d.pstNaluHead->u32PackLen, 3u * 128 + 64 + 1024) << "SPS, PPS, mark and the slice";
    ASSERT_EQ(put(0, d), 0);
    // One release of the merged descriptor frees all four packets.
    EXPECT_EQ(cb(0)->u32RdTail, cb(0)->u32WrTail);
    VX_U32 info[12];
    slot<VX_S32 (*)(VX_S32, VX_U32*)>(40)(0, info);
    EXPECT_EQ(info[0], s + p + 9 + 1000);
}

// Commit IDR A; start IDR B whose SPS is longer (timing info on) before A is
// handed out: A's merged bytes and sub-packs are A's own, not the cache's.
TEST_F(H264eRingOneBuffer, LaggingReaderGetsItsOwnParameterSets) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 600, 1), 0);
    VX_U32 sa = ctx(0)->u32SpsLen, pa = ctx(0)->u32PpsLen;
    // A's bytes are copied before B's start rebuilds the cache with a longer SPS.
    std::vector<VX_U8> own(ctx(0)->au8SPSCache, ctx(0)->au8SPSCache + sa + pa + 9);
    ctx(0)->stVui.timing_info_present_flag = 1;
    ctx(0)->stVui.num_units_in_tick = 1001;
    ctx(0)->stVui.time_scale = 60000;
    picture b(0, 2);
    ASSERT_EQ(start(0, b), 0);
    ASSERT_GT(ctx(0)->u32SpsLen, sa);
    H264eStreamDesc d{};
    ASSERT_EQ(get(0, d), 0);
    ASSERT_EQ(d.u32SubPackNum, 3u);
    EXPECT_EQ(d.astSubPack[0].u32Len, sa);
    EXPECT_EQ(d.astSubPack[1].u32Offset, sa);
    EXPECT_EQ(d.astSubPack[2].u32Offset, sa + pa);
    const VX_U8* first = reinterpret_cast<const VX_U8*>(d.pstNaluHead);
    std::vector<VX_U8> merged(first + 64 + d.u32Offset, first + 64 + d.u32Offset + sa + pa + 9);
    EXPECT_EQ(merged, own);
    EXPECT_EQ(d.u32Len, 64 + d.u32Offset + sa + pa + 9 + 600);
    ASSERT_EQ(put(0, d), 0);
    EXPECT_TRUE(H264eRingConsistent(cb(0)));
}

// B's parameter sets are written but its slice is not committed: the walk stops at
// the write tail and nothing moves.
TEST_F(H264eRingOneBuffer, WalkStopsAtTheWriteTail) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 600, 1), 0);
    drain(0);
    picture b(0, 2);
    ASSERT_EQ(start(0, b), 0);
    VALG_CB* bb = cb(0);
    // commit the parameter sets alone, as if the slice were still being written
    bb->u32WrTail = bb->u32WrHead;
    VX_U32 rh = bb->u32RdHead;
    std::vector<VX_U8> before = ring_bytes(0, rh, bb->u32WrTail - rh);
    H264eStreamDesc d{};
    // The refused hand-out must leave the read head and the bytes untouched, so no merging was
    // done in place.
    EXPECT_EQ(get(0, d), (VX_S32)0xA00A800E);
    EXPECT_EQ(bb->u32RdHead, rh);
    EXPECT_EQ(ring_bytes(0, rh, bb->u32WrTail - rh), before);
}

TEST_F(H264eRingOneBuffer, LaggingReaderRefreshStartMarkRewrittenMergedPath) {
    ASSERT_EQ(create(0), 0);
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    drain(0);
    ctx(0)->stIntraRefresh.bIntraRefreshEn = 1;
    picture r(0, 2);
    ASSERT_EQ(start(0, r), 0);
    ASSERT_EQ(ctx(0)->bIntraRefreshPic, 1u);
    ASSERT_TRUE(engine_slices(0, 1, {901}, 2));
    ASSERT_EQ(end(0, 0), 0);
    vxk_rc_push_decision(0, 0, 1);
    picture b(0, 3);
    ASSERT_EQ(start(0, b), 0);
    H264eStreamDesc d{};
    ASSERT_EQ(get(0, d), 0);
    // R's merged descriptor carries four sub-packs, and its pack type is 2.
    ASSERT_EQ(d.u32SubPackNum, 4u) << "SPS, PPS, mark, recovery point";
    EXPECT_EQ(d.u32PackType, 2u);
    const VX_U8* first = reinterpret_cast<const VX_U8*>(d.pstNaluHead);
    const VX_U8* sei = first + 64 + d.u32Offset + d.astSubPack[2].u32Offset;
    EXPECT_EQ(sei[5], 0xE5);
    // The mark byte comes from R's slice: (901 - 1) % 256 = 132.
    VX_U16 x = h264eEncrypt((901 - 1) % 256, ctx(0)->stSps.pic_width_in_mbs_minus1,
                            ctx(0)->stSps.pic_height_in_map_units_minus1);
    EXPECT_EQ(sei[7], static_cast<VX_U8>(x ^ (x >> 8)));
}

}  // namespace
