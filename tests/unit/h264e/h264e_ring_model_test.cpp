// The stream ring against a model: random sequences of pictures (with user data,
// IDR and P pictures, every verdict, rings too full for the engine), hand-outs,
// releases and resets. After every step the ring is consistent, its free space and
// stream length match the model, and every handed-out packet is the model's next
// one, byte for byte, with its 64-byte header.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

// The model's copy of one ring packet. pack_len counts the 64-byte header, the NAL bytes and the
// padding. frame_end comes from bit 0 of bLastSlice.
struct pkt {
    VX_U8 type;
    VX_U32 pack_len, padding;
    bool frame_end;
    std::vector<VX_U8> nal;
};

// The parameter is the ring size, and it also seeds the random sequence, so each size replays the
// same steps.
class H264eRingModel : public ::testing::TestWithParam<VX_U32> {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }

    // committed_ holds packets committed but not handed out, oldest first. handed_ and descs_ hold
    // handed-out packets and their descriptors in the same order, and releases always take their
    // fronts together.
    std::deque<pkt> committed_, handed_;
    std::deque<H264eStreamDesc> descs_;

    // Packets in [from, to) of the ring, as the model sees them.
    std::vector<pkt> scan(VX_U32 from, VX_U32 to) {
        // Walks header to header from `from` to `to`, wrapping at u32BufLen. Each header must give
        // a pack length that is a multiple of 64 and at least 128. With a pack length of 192 and
        // padding 20, the NAL is 192 - 64 - 20 = 108 bytes.
        std::vector<pkt> out;
        H264eChnCtx* c = ctx(0);
        while (from != to) {
            auto* h = reinterpret_cast<H264eNaluHead*>(c->pu8BufVirAddr + from);
            EXPECT_EQ(h->s32ChnID, 0);
            EXPECT_EQ(h->u32PackLen % 64, 0u);
            EXPECT_GE(h->u32PackLen, 128u);
            pkt p{h->u8Type, h->u32PackLen, h->u32Padding, (h->bLastSlice & 1) != 0,
                  ring_bytes(0, from + 64, h->u32PackLen - 64 - h->u32Padding)};
            out.push_back(p);
            from = (from + h->u32PackLen) % c->u32BufLen;
        }
        return out;
    }

    VX_U32 bytes(const std::deque<pkt>& q) {
        VX_U32 n = 0;
        for (auto& p : q) n += p.pack_len;
        return n;
    }

    // The ring keeps 64 bytes back, so free space is u32BufLen - 64 minus every packet still held:
    // committed, handed out, or written but not yet committed. Slot 7 must report the committed
    // bytes only.
    void check(const std::vector<pkt>& pending) {
        VALG_CB* b = cb(0);
        ASSERT_TRUE(H264eRingConsistent(b));
        VX_U32 used = bytes(committed_) + bytes(handed_);
        for (auto& p : pending) used += p.pack_len;
        ASSERT_EQ(H264eRingFree(b), b->u32BufLen - 64 - used);
        ASSERT_EQ(slot<VX_S32 (*)(VX_S32)>(7)(0), (VX_S32)bytes(committed_));
    }
};

TEST_P(H264eRingModel, RandomSequences) {
    chn_config cfg;
    cfg.buf_size = GetParam();
    ASSERT_EQ(create(0, cfg), 0);
    std::mt19937 rng(GetParam());
    int handed_out = 0, wraps = 0, full = 0;
    VX_U32 last_wh = 0;
    // Each step draws an action: 40% encode a picture, 35% hand out, 24% release, 1% call slot 2
    // and clear the model.
    for (int step = 0; step < 6000; step++) {
        unsigned r = rng() % 100;
        if (r < 40) {
            // One time in six, user data is queued before the picture. Picture start writes it and
            // commits it at once, between the old and new write tail.
            if (rng() % 6 == 0) {
                std::vector<VX_U8> u(1 + rng() % 1024, static_cast<VX_U8>(step));
                slot<VX_S32 (*)(VX_S32, const VX_U8*, VX_U32)>(8)(0, u.data(), static_cast<VX_U32>(u.size()));
            }
            VALG_CB* b = cb(0);
            VX_U32 wt0 = b->u32WrTail;
            picture p(rng() % 8 == 0 ? 0 : 1, step);
            ASSERT_EQ(start(0, p), 0);
            for (auto& k : scan(wt0, b->u32WrTail)) committed_.push_back(k);  // user data: committed at once
            // After start, the bytes between write tail and write head are written but
            // uncommitted, and they still count against free space.
            std::vector<pkt> pending = scan(b->u32WrTail, b->u32WrHead);
            check(pending);
            VX_U32 wh0 = b->u32WrHead;
            std::vector<VX_U32> sizes;
            for (unsigned n = 1 + rng() % 3; n > 0; n--) sizes.push_back(1 + rng() % 3000);
            bool idr = ctx(0)->u32PicType == H264E_PIC_IDR || ctx(0)->u32PicType == H264E_PIC_IDR5;
            // IDR pictures take slice type 5 and others type 1. room is false when the ring could
            // not take the slices.
            bool room = engine_slices(0, idr ? 5 : 1, sizes, step, static_cast<VX_U8>(step));
            if (!room) full++;
            for (auto& k : scan(wh0, b->u32WrHead)) pending.push_back(k);
            check(pending);
            // A full ring forces verdict 1. Otherwise 80% commit with 0, and the rest pick 1 or 2.
            // Only verdict 0 moves the pending packets to committed_, and every verdict must leave
            // the write head back at the write tail.
            VX_U32 verdict = !room ? 1 : (rng() % 10 < 8 ? 0 : 1 + rng() % 2);
            ASSERT_EQ(end(0, verdict), 0);
            if (verdict == 0)
                for (auto& k : pending) committed_.push_back(k);
            ASSERT_EQ(b->u32WrHead, b->u32WrTail);
            // A write head lower than after the previous picture means the writer wrapped past the
            // ring end.
            if (b->u32WrHead < last_wh) wraps++;
            last_wh = b->u32WrHead;
            check({});
        } else if (r < 75) {
            H264eStreamDesc d{};
            VX_S32 g = get(0, d);
            if (committed_.empty()) {
                ASSERT_EQ(g, (VX_S32)0xA00A800E);
            } else {
                ASSERT_EQ(g, 0);
                pkt& want = committed_.front();
                ASSERT_EQ(d.pstNaluHead->u8Type, want.type);
                // u32Len is the header plus the NAL bytes, without padding, so the NAL starts 64
                // bytes in and runs u32Len - 64 bytes.
                ASSERT_EQ(d.u32Len, want.pack_len - want.padding);
                ASSERT_EQ(d.bFrameEnd, want.frame_end ? 1u : 0u);
                VX_U32 pos = static_cast<VX_U32>(reinterpret_cast<VX_U8*>(d.pstNaluHead) - ctx(0)->pu8BufVirAddr);
                ASSERT_EQ(ring_bytes(0, pos + 64, d.u32Len - 64), want.nal);
                handed_.push_back(want);
                descs_.push_back(d);
                committed_.pop_front();
                handed_out++;
            }
            check({});
        } else if (r < 99) {
            // Releasing the second descriptor while the first is still out must fail and leave the
            // read tail where it was.
            if (descs_.size() >= 2 && rng() % 4 == 0) {
                VALG_CB before = *cb(0);
                ASSERT_EQ(put(0, descs_[1]), (VX_S32)0xA00A8009);
                ASSERT_EQ(cb(0)->u32RdTail, before.u32RdTail);
            }
            if (!descs_.empty()) {
                ASSERT_EQ(put(0, descs_.front()), 0);
                descs_.pop_front();
                handed_.pop_front();
            }
            check({});
        } else {
            ASSERT_EQ(slot<VX_S32 (*)(VX_S32)>(2)(0), 0);
            committed_.clear();
            handed_.clear();
            descs_.clear();
            // Resetting last_wh keeps a write head that slot 2 moved back from counting as a wrap.
            last_wh = 0;
            check({});
        }
    }
    // These floors make sure the random run really exercised hand-outs, wrapping and a full ring.
    EXPECT_GT(handed_out, 1000);
    EXPECT_GT(wraps, 10);
    EXPECT_GT(full, 0) << "the ring filled up at least once";
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, H264eRingModel, ::testing::Values(24576u, 40960u));

}  // namespace
