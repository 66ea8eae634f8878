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
    EXPECT_TRUE(no_adec_threads());
}

TEST_F(adec_race_test, a_channel_whose_slot_was_freed_is_still_destroyed) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_ADEC_DestroyChn(4)), 0xA0188040u);
    EXPECT_EQ(without_lines(testing::internal::GetCapturedStderr()),
              "[Func]:MPI_ADEC_DestroyChn [Info]:The decoder has been unregistered!\n");
    EXPECT_EQ(dec_a::codec.closes, 1);
    EXPECT_TRUE(no_adec_threads());
    EXPECT_FALSE(vboard::media::adec_channel_exists(4));
    // The channel is free again.
    ADEC_CHN_ATTR_S a = adec_attr(PT_G711U, 4, 1);
    EXPECT_EQ(VX_MPI_ADEC_CreateChn(4, &a), 0);
}

std::atomic<int> g_received{0};
VX_S32 count_frame(VX_S32, VX_S32, VX_U32, MPP_DATA_TYPE_E, VX_VOID* data) {
    const auto* f = static_cast<const AUDIO_FRAME_S*>(data);
    volatile VX_U8 first = *static_cast<const VX_U8*>(f->pVirAddr[0]);  // the samples are still there
    (void)first;
    ++g_received;
    return 0;
}

// Callers on channels 0 and 1 while the main thread creates and destroys them;
// channel 1's send thread also hands frames to a bound output.
TEST_F(adec_test, channels_come_and_go_under_their_callers) {
    MPP_BIND_RECEIVER_S r = {VX_ID_AO, 3, 20, count_frame, nullptr};
    ASSERT_EQ(MPI_SYS_BIND_RegisterReceiver(&r), 0);
    MPP_CHN_S src = {VX_ID_ADEC, 0, 1}, dst = {VX_ID_AO, 0, 0};
    ASSERT_EQ(MPI_SYS_Bind(&src, &dst), 0);
    add_counting<12>(100);
    counting_entry<12>::codec.frame_len = 16;
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    // Channel 0's caller takes its frames itself; channel 1's frames go to the
    // output, while its caller clears the channel now and then.
    auto caller = [&](int c) {
        std::vector<VX_U8> data(40, 9);
        for (unsigned n = 0; !stop; ++n) {
            AUDIO_STREAM_S s = adec_packet(data.data(), 40, 1);
            VX_MPI_ADEC_SendStream(c, &s, 0);
            AUDIO_FRAME_INFO_S info{};
            while (c == 0 && VX_MPI_ADEC_GetFrame(c, &info, 0) == 0) {
                ++frames;
                VX_MPI_ADEC_ReleaseFrame(c, &info);
            }
            if (c == 1 && n % 8 == 7) VX_MPI_ADEC_ClearChnBuf(c);
            std::this_thread::yield();
        }
    };
    std::thread t0(caller, 0), t1(caller, 1);
    ADEC_CHN_ATTR_S stream = adec_attr(100, 4, 1), pack = adec_attr(PT_LPCM, 3, 0);
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(0, &stream), 0);
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(1, &pack), 0);
        const int before = frames, sent = g_received;
        ASSERT_TRUE(wait_until([&] { return frames > before && g_received > sent; }));
        ASSERT_EQ(VX_MPI_ADEC_DestroyChn(0), 0);
        ASSERT_EQ(VX_MPI_ADEC_DestroyChn(1), 0);
    }
    stop = true;
    t0.join();
    t1.join();
    ASSERT_EQ(MPI_SYS_UnBind(&src, &dst), 0);
    MPI_ADEC_Exit();
    MPI_SYS_BIND_UnRegisterReceiver(VX_ID_AO);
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
    EXPECT_TRUE(no_adec_threads());
}

// The counters reach the board in reports that threads make side by side: a
// report slow on its way must not land over a newer one and leave the board a
// count behind for good (a frame released and never counted).
TEST_F(adec_test, a_slow_report_does_not_overwrite_a_newer_one) {
    std::vector<VX_U8> pkt_bytes(84, 0x55);
    pkt_bytes[0] = 0;
    pkt_bytes[1] = 1;
    pkt_bytes[2] = 40;
    pkt_bytes[3] = 0;
    ADEC_CHN_ATTR_S p = adec_attr(PT_LPCM, 4, 0);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(31, &p), 0);
    AUDIO_STREAM_S pkt = adec_packet(pkt_bytes.data(), 84);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(31, &pkt, 0), 0);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(31, &pkt, 0), 0);
    AUDIO_FRAME_INFO_S first{}, second{};
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(31, &first, 0), 0);
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(31, &second, 0), 0);
    vboard::media::delay_next("/dev/adec", 'H', 3, 500);  // the next report takes half a second
    std::thread slow([&] { EXPECT_EQ(VX_MPI_ADEC_ReleaseFrame(31, &first), 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its report under way
    EXPECT_EQ(VX_MPI_ADEC_ReleaseFrame(31, &second), 0);
    slow.join();
    std::vector<uint32_t> words;
    ASSERT_TRUE(vboard::media::adec_stat(31, words));
    EXPECT_EQ(words[3], 2u) << "frames released, as the board last heard";
    EXPECT_EQ(VX_MPI_ADEC_DestroyChn(31), 0);
}

}  // namespace
