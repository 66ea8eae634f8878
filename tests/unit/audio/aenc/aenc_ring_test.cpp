// The stream ring's arithmetic against a deque model: random write / hand-out /
// release sequences at depths 2 and 300, the drop rule, the wrap and the head.
#include "aenc_ring.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <random>
#include <vector>

namespace {

struct ring_buf {
    std::vector<VX_U8> mem;
    VALG_CB* cb;
    VX_U32 slot, len;
    ring_buf(VX_U32 depth, VX_U32 max_frm)
        : slot(aenc::slot_len(max_frm)), len(depth * aenc::slot_len(max_frm)) {
        mem.assign(aenc::kStrmHeadLen + len, 0xCD);
        cb = reinterpret_cast<VALG_CB*>(mem.data());
        EXPECT_TRUE(aenc::ring_init(cb, 0x40001000u, mem.data(), len, slot));
    }
    VX_U8* data() { return mem.data() + aenc::kStrmHeadLen; }
    size_t held() const { return ((cb->u32WrHead + len - cb->u32RdTail) % len) / slot; }
};

TEST(aenc_ring_test, head_layout_and_slot_length) {
    EXPECT_EQ(aenc::slot_len(8192), 8256u);  // LPCM
    EXPECT_EQ(aenc::slot_len(960), 1024u);
    EXPECT_EQ(aenc::slot_len(480), 512u);
    ring_buf r(30, 8192);
    EXPECT_EQ(r.cb->u32BufLen, 30u * 8256u);
    EXPECT_EQ(r.cb->u32HeadLen, 8256u);
    EXPECT_EQ(r.cb->u32Rsv0, 0x40001000u + 224u);
    EXPECT_EQ(r.cb->u32RdHead | r.cb->u32RdTail | r.cb->u32WrHead | r.cb->u32WrTail, 0u);
    // The head's words stop before the data area, which begins inside the
    // control block's reserved tail.
    EXPECT_EQ(r.data()[0], 0xCD);
    EXPECT_EQ(r.mem[212], 0xCD);
    // Lengths that cannot form a ring leave the head alone.
    VX_U8 head[256];
    memset(head, 0x11, sizeof head);
    auto* cb = reinterpret_cast<VALG_CB*>(head);
    EXPECT_FALSE(aenc::ring_init(cb, 0, head, 100, 0));
    EXPECT_FALSE(aenc::ring_init(cb, 0, head, 63, 64));
    EXPECT_EQ(head[24], 0x11);
}

// Random sequences: the writer fills while there is room (else drops), the
// reader takes packets in order and releases the oldest; the ring must agree
// with a deque of sequence numbers at every step.
void model_run(VX_U32 depth, uint32_t seed) {
    ring_buf r(depth, 100);
    std::deque<VX_U32> written;  // in the ring, not released
    size_t handed = 0;           // of `written`, given to the reader
    VX_U32 seq = 0, dropped = 0, wraps = 0;
    std::mt19937 rng(seed);
    for (int step = 0; step < 20000; ++step) {
        int op = static_cast<int>(rng() % 10);
        if (op < 5) {  // write, more often than read, so the ring fills
            if (!aenc::ring_can_write(r.cb)) {
                ASSERT_EQ(written.size(), depth - 1) << "refused with room left";
                ++dropped;
                continue;
            }
            ASSERT_LT(written.size(), depth - 1u) << "accepted a packet into a full ring";
            VX_U8* s = r.data() + r.cb->u32WrHead;
            VX_U64 stamp = 1000ull * seq;
            VX_U32 plen = 4 + seq % 80;
            memcpy(s, &stamp, 8);
            memcpy(s + 8, &plen, 4);
            memcpy(s + 12, &seq, 4);
            const VX_U32 w = r.cb->u32WrHead;
            bool last = w == r.len - r.slot;
            VALG_CB_UpdateWrHead(r.cb, r.slot);
            // Back to 0 exactly when the last slot has been filled.
            ASSERT_EQ(r.cb->u32WrHead, last ? 0u : w + r.slot);
            wraps += last;
            written.push_back(seq++);
        } else if (op < 8) {  // hand out
            if (r.cb->u32RdHead == r.cb->u32WrHead) {
                ASSERT_EQ(handed, written.size());
                continue;
            }
            ASSERT_LT(handed, written.size());
            VX_U32 got = 0;
            memcpy(&got, r.data() + r.cb->u32RdHead + 12, 4);
            ASSERT_EQ(got, written[handed]);
            ++handed;
            r.cb->u32RdHead = aenc::ring_next(r.cb, r.cb->u32RdHead);
        } else {  // release the oldest handed-out packet
            if (handed == 0) {
                ASSERT_EQ(r.cb->u32RdTail, r.cb->u32RdHead);
                continue;
            }
            VX_U32 got = 0;
            memcpy(&got, r.data() + r.cb->u32RdTail + 12, 4);
            ASSERT_EQ(got, written.front());
            written.pop_front();
            --handed;
            r.cb->u32RdTail = aenc::ring_next(r.cb, r.cb->u32RdTail);
        }
        ASSERT_EQ(r.held(), written.size());
        ASSERT_EQ(r.cb->u32WrHead % r.slot, 0u);
        ASSERT_LT(r.cb->u32WrHead, r.len);
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_GT(wraps, 0u);
}

TEST(aenc_ring_test, random_sequences_match_a_deque_at_depth_2) {
    model_run(2, 1);
}
TEST(aenc_ring_test, random_sequences_match_a_deque_at_depth_300) {
    model_run(300, 2);
}

TEST(aenc_ring_test, depth_rule_without_a_reader) {
    for (VX_U32 depth : {2u, 30u}) {
        ring_buf r(depth, 8192);
        VX_U32 accepted = 0;
        for (VX_U32 i = 0; i < depth; ++i) {
            if (!aenc::ring_can_write(r.cb)) break;
            VALG_CB_UpdateWrHead(r.cb, r.slot);
            ++accepted;
        }
        EXPECT_EQ(accepted, depth - 1) << depth;
    }
}

TEST(aenc_ring_test, odd_length_is_refused_and_overrun_ends_the_process) {
    ring_buf r(4, 100);
    testing::internal::CaptureStdout();
    VALG_CB_UpdateWrHead(r.cb, 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VALG_CB_UpdateWrHead err! Len(6) must be multiples of word(32-bit)!");
    EXPECT_EQ(r.cb->u32WrHead, 0u);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            VALG_CB_UpdateWrHead(r.cb, r.len + 64);
        },
        testing::ExitedWithCode(255),
        "File name: mpp/code/mkp/include/valg_ext\n  >Function : VALG_CB_UpdateWrHead\n  >Line No. : [0-9]+\n"
        "  >Condition: 0\n");
    r.cb->u32WrHead = 0;
    r.cb->u32RdTail = 2 * r.slot;
    r.cb->u32RdHead = 2 * r.slot;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            VALG_CB_UpdateWrHead(r.cb, 3 * r.slot);  // would pass the oldest unreleased packet
        },
        testing::ExitedWithCode(255), "Condition: 0");
}

}  // namespace
