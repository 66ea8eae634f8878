// The circular input buffers against a byte FIFO: random puts, reads and
// advances of input-frame and encoder-frame sizes, and the regrouping case of
// 256-point frames into 320-point encoder frames.
#include "aenc_cirbuf.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

struct buf {
    std::vector<VX_U8> mem;
    aenc::cirbuf b;
    explicit buf(VX_U32 len) : mem(len + 8, 0xEE) {
        b = aenc::cirbuf{0x40002000u, mem.data(), len, 0, 0, false};
    }
};

void fifo_run(VX_U32 len, std::vector<VX_U32> sizes, uint32_t seed) {
    buf x(len);
    std::deque<VX_U8> model;
    std::mt19937 rng(seed);
    VX_U8 next = 0;
    int refused = 0, wraps = 0;
    for (int step = 0; step < 20000; ++step) {
        VX_U32 n = sizes[rng() % sizes.size()];
        if (rng() % 2) {
            bool room = model.size() + n <= len;
            ASSERT_EQ(aenc::cirbuf_has_room(x.b, n), room) << "step " << step;
            std::vector<VX_U8> in(n);
            for (auto& c : in) c = next++;
            VX_U32 w = x.b.u32Write;
            testing::internal::CaptureStderr();
            int r = aenc::cirbuf_put(x.b, in.data(), n);
            std::string err = testing::internal::GetCapturedStderr();
            if (!room) {
                ASSERT_EQ(r, -1);
                const char* fn = "[Func]:MPI_AENC_PutDataToCircleBufferAndUpdateWritePtr [Line]:";
                ASSERT_NE(err.find(fn), std::string::npos);
                ASSERT_NE(err.find("It's no free buffer to save data!"), std::string::npos);
                ++refused;
                next = static_cast<VX_U8>(next - n);
                continue;
            }
            ASSERT_EQ(r, 0);
            wraps += x.b.u32Write < w || (n && x.b.u32Write == w);
            model.insert(model.end(), in.begin(), in.end());
        } else {
            bool data = model.size() >= n;
            ASSERT_EQ(aenc::cirbuf_has_data(x.b, n), data) << "step " << step;
            if (!data) {
                VX_U32 r = x.b.u32Read;
                aenc::cirbuf_advance(x.b, n);
                ASSERT_EQ(x.b.u32Read, r);
                continue;
            }
            std::vector<VX_U8> out(n);
            aenc::cirbuf_peek(x.b, out.data(), n);
            ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin())) << "step " << step;
            aenc::cirbuf_advance(x.b, n);
            model.erase(model.begin(), model.begin() + n);
        }
        // Equal offsets: full exactly when the flag says so.
        if (x.b.u32Read == x.b.u32Write) {
            ASSERT_EQ(x.b.bWriteJump, model.size() == len);
        }
        ASSERT_LT(x.b.u32Write, len);
        ASSERT_LT(x.b.u32Read, len);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(wraps, 0);
    EXPECT_EQ(x.mem[len], 0xEE);  // nothing written past the end
}

TEST(aenc_cirbuf_test, matches_a_byte_fifo) {
    // Frame sizes of the channel: 16-bit input frames and encoder frames.
    fifo_run(aenc::kCirBufLen, {512, 2048, 640, 960, 162, 4096}, 5);
    // A small buffer whose sizes divide it and one whose do not, so every
    // offset pattern (exact end, wrap, full, empty) comes up.
    fifo_run(64, {16, 32, 64}, 6);
    fifo_run(100, {1, 7, 33, 99, 100}, 7);
}

TEST(aenc_cirbuf_test, regroups_256_point_frames_into_320) {
    buf x(aenc::kCirBufLen);
    const VX_U32 in_bytes = 256 * 2, enc_bytes = 320 * 2;
    std::vector<VX_U8> frame(in_bytes, 1);
    ASSERT_EQ(aenc::cirbuf_put(x.b, frame.data(), in_bytes), 0);
    EXPECT_FALSE(aenc::cirbuf_has_data(x.b, enc_bytes));  // no packet yet
    ASSERT_EQ(aenc::cirbuf_put(x.b, frame.data(), in_bytes), 0);
    ASSERT_TRUE(aenc::cirbuf_has_data(x.b, enc_bytes));
    aenc::cirbuf_advance(x.b, enc_bytes);
    EXPECT_EQ(x.b.u32Write - x.b.u32Read, 192u * 2);  // 192 points stay
}

}  // namespace
