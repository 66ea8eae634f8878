// Stream mode: packets of any size go into the stream buffer, the decode thread
// cuts frames out of it, and each frame carries the time stamp of the newest
// packet whose bytes it consumed.
#include <random>

#include "adec_fixture.h"

namespace {

std::string fn(const char* f, const char* msg) {
    return std::string("[Func]:") + f + " [Info]:" + msg;
}

using codec = counting_entry<2>;

class adec_stream_test : public adec_test {
protected:
    void SetUp() override {
        adec_test::SetUp();
        add_counting<2>(100);
    }
    void create(int c, VX_S32 frame_len, VX_U32 depth = 300) {
        codec::codec.frame_len = frame_len;
        ADEC_CHN_ATTR_S a = adec_attr(100, depth, 1);
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(c, &a), 0);
    }
    VX_S32 left(int c) {
        std::lock_guard<std::mutex> lk(adec::chn(c).mutex);
        return adec::chn(c).s32LeftBytes;
    }
};

struct sent_packet {
    size_t end;  // offset after its last byte in the whole stream
    VX_U64 stamp;
};

// Model: frame k holds bytes [kF, (k+1)F) and the stamp of the packet holding
// byte (k+1)F - 1.
VX_U64 model_stamp(const std::vector<sent_packet>& pkts, size_t last_byte) {
    for (const sent_packet& p : pkts)
        if (last_byte < p.end) return p.stamp;
    return ~0ull;
}

TEST_F(adec_stream_test, frames_carry_the_stamp_of_the_newest_packet_they_consumed) {
    std::mt19937 rng(20);
    for (VX_S32 frame_len : {7, 300, 2048}) {
        SCOPED_TRACE(frame_len);
        create(5, frame_len);
        std::vector<VX_U8> stream(40000);
        for (auto& b : stream) b = static_cast<VX_U8>(rng());
        const size_t frames = stream.size() / frame_len;
        // A reader takes the frames as they come, so the decode thread never runs out of nodes.
        std::vector<std::pair<std::vector<VX_U8>, VX_U64>> got;
        std::vector<VX_U32> seqs;
        std::thread reader([&] {
            while (got.size() < frames) {
                AUDIO_FRAME_INFO_S info{};
                if (VX_MPI_ADEC_GetFrame(5, &info, 1) != 0) return;
                const AUDIO_FRAME_S& f = *info.pstFrame;
                const auto* p = static_cast<const VX_U8*>(f.pVirAddr[0]);
                got.emplace_back(std::vector<VX_U8>(p, p + f.u32Len), f.u64TimeStamp);
                seqs.push_back(f.u32Seq);
                ASSERT_EQ(VX_MPI_ADEC_ReleaseFrame(5, &info), 0);
            }
        });
        // Packets of 1 byte to 3 buffers' worth, sent blocking.
        std::vector<sent_packet> pkts;
        size_t at = 0;
        while (at < stream.size()) {
            size_t n = std::min<size_t>(stream.size() - at, 1 + rng() % (rng() % 4 == 0 ? 40000 : 600));
            VX_U64 stamp = 1000 * (pkts.size() + 1) + 7;
            AUDIO_STREAM_S s = adec_packet(stream.data() + at, static_cast<VX_U32>(n), stamp);
            ASSERT_EQ(VX_MPI_ADEC_SendStream(5, &s, 1), 0);
            at += n;
            pkts.push_back({at, stamp});
        }
        reader.join();
        ASSERT_EQ(got.size(), frames);
        for (size_t k = 0; k < frames; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(seqs[k], k);
            ASSERT_EQ(got[k].first.size(), static_cast<size_t>(frame_len));
            EXPECT_TRUE(std::equal(got[k].first.begin(), got[k].first.end(), stream.begin() + k * frame_len));
            ASSERT_EQ(got[k].second, model_stamp(pkts, (k + 1) * frame_len - 1));
        }
        // What is left is less than a frame, and stays buffered.
        EXPECT_EQ(left(5), static_cast<VX_S32>(stream.size() % frame_len));
        ASSERT_EQ(VX_MPI_ADEC_DestroyChn(5), 0);
        EXPECT_EQ(codec::codec.foreign, 0);
    }
    EXPECT_EQ(codec::codec.closes, 3);
}

TEST_F(adec_stream_test, non_blocking_send_without_room_changes_nothing) {
    create(6, 20000);  // never a whole frame: nothing is consumed
    std::vector<VX_U8> data(10000, 0x5A);
    AUDIO_STREAM_S a = adec_packet(data.data(), 8000, 1);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(6, &a, 0), 0);
    AUDIO_STREAM_S b = adec_packet(data.data(), 10000, 2);
    EXPECT_EQ(u32(VX_MPI_ADEC_SendStream(6, &b, 0)), 0xA018800Fu);
    EXPECT_EQ(left(6), 8000);
    std::lock_guard<std::mutex> lk(adec::chn(6).mutex);
    EXPECT_EQ(adec::chn(6).strm->tst.busy, 1);
}

TEST_F(adec_stream_test, blocking_send_larger_than_the_buffer_waits_for_room) {
    create(7, 4096);
    std::vector<VX_U8> data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<VX_U8>(i);
    AUDIO_STREAM_S s = adec_packet(data.data(), 20000, 3);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(7, &s, 1), 0);
    ASSERT_TRUE(wait_until([&] { return left(7) == 20000 % 4096; }));
    for (int k = 0; k < 20000 / 4096; ++k) {
        AUDIO_FRAME_INFO_S info{};
        ASSERT_EQ(VX_MPI_ADEC_GetFrame(7, &info, 0), 0);
        EXPECT_EQ(memcmp(info.pstFrame->pVirAddr[0], data.data() + k * 4096, 4096), 0);
        EXPECT_EQ(info.pstFrame->u64TimeStamp, 3u);
    }
}

// Nobody takes the frames: once the two nodes are full the decode thread
// consumes nothing, and every 10 ms pass of a blocking send uses one more
// time-stamp node: the 300th finds none.
TEST_F(adec_stream_test, blocking_send_gives_up_when_the_stamp_table_runs_out) {
    create(8, 4096, 2);
    std::vector<VX_U8> data(40000);
    AUDIO_STREAM_S s = adec_packet(data.data(), 40000, 4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_ADEC_SendStream(8, &s, 1)), 0xA0188006u);
    EXPECT_EQ(without_lines(testing::internal::GetCapturedStderr()),
              fn("AdecSendStream", "adec chn:8 TST_BUF_GetFree return NULL!\n"));
    EXPECT_EQ(left(8), 16384);
}

TEST_F(adec_stream_test, end_of_stream_takes_effect_when_the_buffer_runs_short) {
    create(9, 300);
    std::vector<VX_U8> data(610, 1);
    AUDIO_STREAM_S s = adec_packet(data.data(), 610, 5);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(9, &s, 0), 0);
    ASSERT_TRUE(wait_until([&] { return left(9) == 10; }));
    EXPECT_EQ(codec::codec.resets, 0);
    ASSERT_EQ(VX_MPI_ADEC_SendEndOfStream(9, 0), 0);
    // The 10 bytes are less than a frame: the decoder is reset and they go.
    ASSERT_TRUE(wait_until([&] { return left(9) == 0 && codec::codec.resets == 1; }));
    {
        std::lock_guard<std::mutex> lk(adec::chn(9).mutex);
        EXPECT_FALSE(adec::chn(9).bEosPending);
        EXPECT_EQ(adec::chn(9).pu8Read, adec::chn(9).strm->buf);
    }
    // The two decoded frames still wait; an instant end of stream resets and clears.
    EXPECT_EQ(adec::sem_value(&adec::chn(9).semRead), 2);
    ASSERT_EQ(VX_MPI_ADEC_SendEndOfStream(9, 1), 0);
    EXPECT_EQ(codec::codec.resets, 2);
    AUDIO_FRAME_INFO_S info{};
    EXPECT_EQ(u32(VX_MPI_ADEC_GetFrame(9, &info, 0)), 0xA018800Eu);
    EXPECT_EQ(codec::codec.foreign, 0);
}

TEST_F(adec_stream_test, end_of_stream_is_for_stream_mode_channels) {
    ADEC_CHN_ATTR_S a = adec_attr(100, 4, 0);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(10, &a), 0);
    // Pending end of stream is accepted and never acted upon in pack mode.
    EXPECT_EQ(VX_MPI_ADEC_SendEndOfStream(10, 0), 0);
    std::lock_guard<std::mutex> lk(adec::chn(10).mutex);
    EXPECT_EQ(u32(adec::MPI_ADEC_SendEndOfStream(10)), 0xA0188008u);
}

}  // namespace
