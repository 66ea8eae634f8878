// The send thread: decoded frames go to the bound output through the binder,
// by address, each exactly once and in order; an output that cannot take a
// frame yet is offered the same frame again.
#include "adec_fixture.h"

namespace {

struct offer {
    VX_U32 seq;
    VX_U64 stamp;
    std::vector<VX_U8> data;
    bool accepted;
};

std::mutex g_mutex;
std::vector<offer> g_offers;
std::atomic<int> g_refuse{0};  // answer "not yet" to this many offers

VX_S32 receive(VX_S32 dev, VX_S32 chn, VX_U32, MPP_DATA_TYPE_E type, VX_VOID* data) {
    EXPECT_EQ(dev, 0);
    EXPECT_EQ(chn, 1);
    EXPECT_EQ(type, MPP_DATA_AUDIO_FRAME);
    const auto* f = static_cast<const AUDIO_FRAME_S*>(data);
    const auto* p = static_cast<const VX_U8*>(f->pVirAddr[0]);
    const bool accept = g_refuse.load() == 0;
    if (!accept) --g_refuse;
    std::lock_guard<std::mutex> lk(g_mutex);
    g_offers.push_back({f->u32Seq, f->u64TimeStamp, std::vector<VX_U8>(p, p + f->u32Len), accept});
    return accept ? 0 : static_cast<VX_S32>(0xA0168009u);
}

size_t accepted() {
    std::lock_guard<std::mutex> lk(g_mutex);
    size_t n = 0;
    for (const offer& o : g_offers) n += o.accepted;
    return n;
}

class adec_send_test : public adec_test {
protected:
    void SetUp() override {
        adec_test::SetUp();
        g_offers.clear();
        g_refuse = 0;
        MPP_BIND_RECEIVER_S r = {VX_ID_AO, 3, 20, receive, nullptr};
        ASSERT_EQ(MPI_SYS_BIND_RegisterReceiver(&r), 0);
        ADEC_CHN_ATTR_S a = adec_attr(PT_LPCM, 8, 0);
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(3, &a), 0);
    }
    void TearDown() override {
        MPP_CHN_S src = {VX_ID_ADEC, 0, 3}, dst = {VX_ID_AO, 0, 1};
        MPI_SYS_UnBind(&src, &dst);
        MPI_ADEC_Exit();  // before the receiver goes: the send thread may still offer
        MPI_SYS_BIND_UnRegisterReceiver(VX_ID_AO);
        adec_test::TearDown();
    }
    void bind() {
        MPP_CHN_S src = {VX_ID_ADEC, 0, 3}, dst = {VX_ID_AO, 0, 1};
        ASSERT_EQ(MPI_SYS_Bind(&src, &dst), 0);
    }
    void send(int n) {
        for (int i = 0; i < n; ++i) {
            std::vector<VX_U8> pcm(64, static_cast<VX_U8>(sent_));
            AUDIO_STREAM_S s = adec_packet(pcm.data(), 64, 100 + sent_);
            ASSERT_EQ(VX_MPI_ADEC_SendStream(3, &s, 1), 0);
            ++sent_;
        }
    }
    int sent_ = 0;
};

TEST_F(adec_send_test, without_an_output_the_frames_stay_queued) {
    send(7);
    std::vector<VX_U8> pcm(64);
    AUDIO_STREAM_S s = adec_packet(pcm.data(), 64);
    EXPECT_EQ(u32(VX_MPI_ADEC_SendStream(3, &s, 0)), 0xA018800Fu);
    for (VX_U32 i = 0; i < 7; ++i) {
        AUDIO_FRAME_INFO_S info{};
        ASSERT_EQ(VX_MPI_ADEC_GetFrame(3, &info, 0), 0);
        EXPECT_EQ(info.pstFrame->u32Seq, i);
        ASSERT_EQ(VX_MPI_ADEC_ReleaseFrame(3, &info), 0);
    }
    std::lock_guard<std::mutex> lk(g_mutex);
    EXPECT_TRUE(g_offers.empty());
}

TEST_F(adec_send_test, bound_output_gets_every_frame_once_in_order) {
    bind();
    send(30);  // more than the queue holds: the thread makes room
    ASSERT_TRUE(wait_until([] { return accepted() == 30; }));
    std::lock_guard<std::mutex> lk(g_mutex);
    ASSERT_EQ(g_offers.size(), 30u);
    for (VX_U32 i = 0; i < 30; ++i) {
        EXPECT_EQ(g_offers[i].seq, i);
        EXPECT_EQ(g_offers[i].stamp, 100u + i);
        EXPECT_EQ(g_offers[i].data, std::vector<VX_U8>(64, static_cast<VX_U8>(i)));
    }
    // Every frame taken was released.
    std::vector<uint32_t> st;
    ASSERT_TRUE(wait_until([&] { return vboard::media::adec_stat(3, st) && st[3] == 30; }));
    EXPECT_EQ(st[2], 30u);
}

TEST_F(adec_send_test, a_frame_the_output_cannot_take_yet_is_offered_again) {
    g_refuse = 5;
    bind();
    send(3);
    ASSERT_TRUE(wait_until([] { return accepted() == 3; }));
    std::lock_guard<std::mutex> lk(g_mutex);
    ASSERT_EQ(g_offers.size(), 8u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(g_offers[i].seq, 0u) << i;  // the same frame until it is taken
        EXPECT_EQ(g_offers[i].accepted, i == 5) << i;
        EXPECT_EQ(g_offers[i].data, std::vector<VX_U8>(64, 0)) << i;
    }
    EXPECT_EQ(g_offers[6].seq, 1u);
    EXPECT_EQ(g_offers[7].seq, 2u);
}

}  // namespace
