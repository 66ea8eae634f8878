// Races on decoder channels: unregistration meeting a creation, channels
// created and destroyed under their callers' feet, and the module stopping
// while callers still use its channels.
#include "adec_fixture.h"
#include "mpi_sys.h"

namespace {

using dec_a = counting_entry<10>;
using dec_b = counting_entry<11>;

// Creation reads the slot without the registry mutex: it can find the decoder
// just before an unregistration frees its slot. The hook runs there, once
// every channel has been checked, and creates channel 4 with that decoder.
VX_S32 g_created = -1;
void create_during_unregistration(VX_S32) {
    ADEC_CHN_ATTR_S a = adec_attr(100, 16, 1);
    g_created = VX_MPI_ADEC_CreateChn(4, &a);
}

class adec_race_test : public adec_test {
protected:
    void SetUp() override {
        adec_test::SetUp();
        handle_ = add_counting<10>(100);
        dec_a::codec.frame_len = 8;
        g_created = -1;
        adec::g_unreg_hook = create_during_unregistration;
        ASSERT_EQ(VX_MPI_ADEC_UnRegisterDecoder(handle_), 0);
        adec::g_unreg_hook = nullptr;
        ASSERT_EQ(g_created, 0);
    }
    void feed(int packets) {
        std::vector<VX_U8> data(8 * packets, 3);
        AUDIO_STREAM_S s = adec_packet(data.data(), static_cast<VX_U32>(data.size()));
        ASSERT_EQ(VX_MPI_ADEC_SendStream(4, &s, 1), 0);
        ASSERT_TRUE(wait_until([&] { return dec_a::codec.decodes.load() >= packets; }));
    }
    VX_S32 handle_ = -1;
};

TEST_F(adec_race_test, a_channel_keeps_its_decoder_when_the_slot_goes_to_another_codec) {
    VX_S32 h = add_counting<11>(101);
    ASSERT_EQ(h, handle_);  // the freed slot
    feed(10);
    EXPECT_EQ(dec_b::codec.decodes, 0);
    EXPECT_EQ(VX_MPI_ADEC_SendEndOfStream(4, 1), 0);
    EXPECT_EQ(dec_a::codec.resets, 1);
    EXPECT_EQ(VX_MPI_ADEC_DestroyChn(4), 0);
    EXPECT_EQ(dec_a::codec.opens, 1);
    EXPECT_EQ(dec_a::codec.closes, 1);
    EXPECT_EQ(dec_a::codec.foreign, 0);
    EXPECT_EQ(dec_b::codec.opens + dec_b::codec.decodes + dec_b::codec.closes + dec_b::codec.resets, 0);
    EXPECT_EQ(threads_named("vx_Adec_"), 0);
}

TEST_F(adec_race_test, a_channel_whose_slot_was_freed_is_still_destroyed) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_ADEC_DestroyChn(4)), 0xA0188040u);
    EXPECT_EQ(without_lines(testing::internal::GetCapturedStderr()),
              "[Func]:MPI_ADEC_DestroyChn [Info]:The decoder has been unregistered!\n");
    EXPECT_EQ(dec_a::codec.closes, 1);
    EXPECT_EQ(threads_named("vx_Adec_"), 0);
    EXPECT_FALSE(vboard::media::adec_channel_exists(4));
    // The channel is free again.
    ADEC_CHN_ATTR_S a = adec_attr(PT_G711U, 4, 1);
    EXPECT_EQ(VX_MPI_ADEC_CreateChn(4, &a), 0);
}

// Callers on channels 0 and 1 while the main thread creates and destroys them.
TEST_F(adec_test, channels_come_and_go_under_their_callers) {
    add_counting<12>(100);
    counting_entry<12>::codec.frame_len = 16;
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    auto caller = [&](int c) {
        std::vector<VX_U8> data(40, 9);
        while (!stop) {
            AUDIO_STREAM_S s = adec_packet(data.data(), 40, 1);
            VX_MPI_ADEC_SendStream(c, &s, c == 1 ? 1 : 0);
            AUDIO_FRAME_INFO_S info{};
            while (VX_MPI_ADEC_GetFrame(c, &info, 0) == 0) {
                ++frames;
                VX_MPI_ADEC_ReleaseFrame(c, &info);
            }
            if (c == 1) VX_MPI_ADEC_ClearChnBuf(c);
            std::this_thread::yield();
        }
    };
    std::thread t0(caller, 0), t1(caller, 1);
    ADEC_CHN_ATTR_S stream = adec_attr(100, 4, 1), pack = adec_attr(PT_LPCM, 3, 0);
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(0, &stream), 0);
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(1, &pack), 0);
        const int before = frames;
        ASSERT_TRUE(wait_until([&] { return frames > before; }));
        ASSERT_EQ(VX_MPI_ADEC_DestroyChn(0), 0);
        ASSERT_EQ(VX_MPI_ADEC_DestroyChn(1), 0);
    }
    stop = true;
    t0.join();
    t1.join();
    EXPECT_EQ(counting_entry<12>::codec.foreign, 0);
    EXPECT_EQ(counting_entry<12>::codec.opens, counting_entry<12>::codec.closes);
}

// The module stops while a caller still sends to, takes from and clears its
// channel: the channel mutexes outlive the module, and creation is refused.
TEST_F(adec_test, callers_survive_the_module_stopping) {
    // The audio side's own start: binder and modules together.
    MPI_ADEC_Exit();
    MPI_SYS_BIND_Exit();
    ASSERT_EQ(MPI_AUDIO_Init(), 0);
    ADEC_CHN_ATTR_S a = adec_attr(PT_G711A, 4, 1);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(2, &a), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread t([&] {
        VX_U8 frame[84] = {0, 1, 40};
        while (!stop) {
            AUDIO_STREAM_S s = adec_packet(frame, sizeof frame);
            VX_MPI_ADEC_SendStream(2, &s, 0);
            AUDIO_FRAME_INFO_S info{};
            if (VX_MPI_ADEC_GetFrame(2, &info, 0) == 0) VX_MPI_ADEC_ReleaseFrame(2, &info);
            VX_MPI_ADEC_ClearChnBuf(2);
            ++calls;
        }
    });
    ASSERT_TRUE(wait_until([&] { return calls > 10; }));
    ASSERT_EQ(MPI_AUDIO_Exit(), 0);
    const int after = calls;
    ASSERT_TRUE(wait_until([&] { return calls > after + 10; }));
    stop = true;
    t.join();
    EXPECT_EQ(u32(VX_MPI_ADEC_CreateChn(2, &a)), 0xA0188009u);
    EXPECT_EQ(u32(VX_MPI_ADEC_CreateChn(3, &a)), 0xA0188009u);
    EXPECT_EQ(threads_named("vx_Adec_"), 0);
}

}  // namespace
