// Encoder channels: what creation asks of the driver and the memory zone, and
// that every failed creation leaves nothing behind.
#include "aenc_fixture.h"
#include "aenc_ring.h"

namespace {

using vboard::media::requests_of;

const char* kAenc = "/dev/aenc";

TEST_F(aenc_test, lpcm_channel_is_created_registered_and_destroyed) {
    const size_t live = vboard::media::mmz_live();
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 30);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(5, &attr), 0);
    EXPECT_TRUE(vboard::media::aenc_channel_exists(5));
    EXPECT_EQ(vboard::media::mmz_live(), live + 2);  // stream buffer and circular buffers

    auto chk = requests_of(kAenc, 'A', 11);
    ASSERT_EQ(chk.size(), 1u);
    AENC_ATTR_CHECK_S c = record_of<AENC_ATTR_CHECK_S>(chk[0].in);
    EXPECT_EQ(c.enType, PT_LPCM);
    EXPECT_EQ(c.u32BufSize, 30u);
    EXPECT_EQ(c.bKernelEncode, 0u);

    // LPCM's largest packet is 8192 bytes: slots of 8256, 30 of them behind the head.
    VX_U32 phys = 0, size = 0;
    ASSERT_EQ(VX_MPI_AENC_GetStreamBufInfo(5, &phys, &size), 0);
    EXPECT_EQ(size, 224u + 30u * 8256u);
    auto reg = requests_of(kAenc, 'A', 7);
    ASSERT_EQ(reg.size(), 1u);
    AENC_STRM_BUF_S b = record_of<AENC_STRM_BUF_S>(reg[0].in);
    EXPECT_EQ(b.u32PhyAddr, phys);
    EXPECT_EQ(b.u32SlotLen, 8256u);
    EXPECT_EQ(b.u32DataLen, 30u * 8256u);
    EXPECT_EQ(b.u32HeadLen, 224u);
    auto* head = static_cast<const uint32_t*>(vboard::media::arena_ptr(phys, 224));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head[0], phys + 224);
    EXPECT_EQ(head[6], 30u * 8256u);
    EXPECT_EQ(head[7], 8256u);

    auto create = requests_of(kAenc, 'A', 0);
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(record_of<AENC_CHN_ATTR_S>(create[0].in).u32PtNumPerFrm, 1024u);
    std::vector<uint32_t> st;
    ASSERT_TRUE(vboard::media::aenc_stat(5, st));
    EXPECT_EQ(st[6], 8u);  // not G.726
    EXPECT_EQ(st[7], 3u);  // not ADPCM

    EXPECT_EQ(u32(VX_MPI_AENC_CreateChn(5, &attr)), 0xA0178004u);
    ASSERT_EQ(VX_MPI_AENC_DestroyChn(5), 0);
    EXPECT_FALSE(vboard::media::aenc_channel_exists(5));
    EXPECT_EQ(vboard::media::mmz_live(), live);
    EXPECT_EQ(count_requests(kAenc, 'A', 1), 1u);
    EXPECT_EQ(count_requests(kAenc, 'A', 8), 1u);
    // Destroying it again, or a channel never created, is no error.
    EXPECT_EQ(VX_MPI_AENC_DestroyChn(5), 0);
    EXPECT_EQ(VX_MPI_AENC_DestroyChn(6), 0);
}

TEST_F(aenc_test, codec_words_are_reported_with_the_statistics) {
    AENC_ATTR_G726_S g726 = {MEDIA_G726_32K};
    AENC_ATTR_ADPCM_S adpcm = {ADPCM_TYPE_IMA};
    AENC_CHN_ATTR_S a = {PT_G726, 320, 4, &g726};
    AENC_CHN_ATTR_S b = {PT_ADPCMA, 321, 4, &adpcm};
    ASSERT_EQ(VX_MPI_AENC_CreateChn(1, &a), 0);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(2, &b), 0);
    std::vector<uint32_t> st;
    ASSERT_TRUE(vboard::media::aenc_stat(1, st));
    EXPECT_EQ(st[6], 6u);
    EXPECT_EQ(st[7], 3u);
    ASSERT_TRUE(vboard::media::aenc_stat(2, st));
    EXPECT_EQ(st[6], 8u);
    EXPECT_EQ(st[7], 1u);
}

TEST_F(aenc_test, creation_refusals) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 30);
    AENC_CHN_ATTR_S unreg = aenc_attr(77, 1024, 30);
    AENC_CHN_ATTR_S deep = aenc_attr(PT_LPCM, 1024, 301);
    EXPECT_EQ(u32(VX_MPI_AENC_CreateChn(49, &attr)), 0xA0178002u);
    EXPECT_EQ(u32(VX_MPI_AENC_CreateChn(0, nullptr)), 0xA0178006u);
    EXPECT_EQ(u32(VX_MPI_AENC_CreateChn(0, &unreg)), 0xA0178003u);
    EXPECT_EQ(u32(VX_MPI_AENC_CreateChn(0, &deep)), 0xA0178003u);
    vboard::media::fail_next(kAenc, 'A', 11, -1);
    EXPECT_EQ(u32(VX_MPI_AENC_CreateChn(0, &attr)), 0xA0178003u);
    MPI_AENC_Exit();
    EXPECT_EQ(u32(VX_MPI_AENC_CreateChn(0, &attr)), 0xA0178009u);
    EXPECT_EQ(VX_MPI_AENC_DestroyChn(0), 0);
    ASSERT_EQ(MPI_AENC_Init(), 0);
    EXPECT_EQ(vboard::media::mmz_live(), 0u);
}

// Every failing step of creation undoes the steps before it.
TEST_F(aenc_test, failed_creation_leaves_nothing_allocated) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 4);
    const size_t live = vboard::media::mmz_live();
    struct {
        char type;
        unsigned nr;
        const char* node;
        uint32_t code;  // 0: the board's own code is returned
    } cases[] = {
        {'m', 10, "/dev/mmz_userdev", 0xA017800Cu},  // stream buffer
        {'A', 7, kAenc, 0},                          // buffer registration
        {'A', 0, kAenc, 0},                          // driver channel
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(1, k.type) + std::to_string(k.nr));
        const int board_code = static_cast<int>(0xA0178063u);
        vboard::media::fail_next(k.node, k.type, k.nr, board_code);
        VX_S32 r = VX_MPI_AENC_CreateChn(3, &attr);
        EXPECT_EQ(u32(r), k.code ? k.code : u32(board_code));
        EXPECT_FALSE(vboard::media::aenc_channel_exists(3));
        EXPECT_EQ(vboard::media::mmz_live(), live);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(3, &attr), 0);
        ASSERT_EQ(VX_MPI_AENC_DestroyChn(3), 0);
    }
}

// A failed work-buffer allocation used to leave the driver's channel behind,
// so that the next creation of that channel was refused by the driver.
TEST_F(aenc_test, failed_work_buffer_allocation_destroys_the_driver_channel) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 4);
    const size_t live = vboard::media::mmz_live();
    aenc::g_fail_next_work_alloc = true;
    EXPECT_EQ(u32(VX_MPI_AENC_CreateChn(7, &attr)), 0xA017800Cu);
    EXPECT_FALSE(vboard::media::aenc_channel_exists(7));
    EXPECT_EQ(count_requests(kAenc, 'A', 1), 1u);
    EXPECT_EQ(vboard::media::mmz_live(), live);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(7, &attr), 0);
    EXPECT_TRUE(vboard::media::aenc_channel_exists(7));
}

using enc_a = counting_entry<1>;
using enc_b = counting_entry<2>;
VX_S32 g_handle_a = -1;
bool g_register_b = false;

// An unregistration that looked at this channel before its creation took the
// channel mutex, and frees the slot now. (Called in the creating thread, which
// holds the channel mutex, so the last step is done here as the call does it.)
void unregister_mid_creation(int) {
    aenc::registry& reg = aenc::encoders();
    {
        std::lock_guard<std::mutex> lk(reg.mutex);
        memset(&reg.slots[g_handle_a], 0, sizeof reg.slots[g_handle_a]);
        reg.slots[g_handle_a].enType = -1;
        --reg.count;
    }
    if (g_register_b) {
        AENC_ENCODER_S b = enc_b::entry(101);
        VX_S32 hb = -1;
        ASSERT_EQ(VX_MPI_AENC_RegisterEncoder(&hb, &b), 0);
        ASSERT_EQ(hb, g_handle_a);  // the freed slot
    }
}

// An encoder unregistered while a channel is being created: the channel keeps
// encoding and closing with the codec that opened its instance.
TEST_F(aenc_test, unregistration_during_creation_keeps_the_opening_codec) {
    for (bool register_b : {true, false}) {
        SCOPED_TRACE(register_b ? "slot reused" : "slot left free");
        enc_a::codec.opens = enc_a::codec.encodes = enc_a::codec.closes = enc_a::codec.foreign = 0;
        enc_b::codec.opens = enc_b::codec.encodes = enc_b::codec.closes = enc_b::codec.foreign = 0;
        AENC_ENCODER_S a = enc_a::entry(100);
        ASSERT_EQ(VX_MPI_AENC_RegisterEncoder(&g_handle_a, &a), 0);
        g_register_b = register_b;
        aenc::g_after_open_hook = unregister_mid_creation;
        AENC_CHN_ATTR_S attr = aenc_attr(100, 160, 8);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(9, &attr), 0);
        aenc::g_after_open_hook = nullptr;

        std::vector<int16_t> pcm = aenc_ramp(160, 1);
        AUDIO_FRAME_S f = aenc_frame(pcm);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(u32(VX_MPI_AENC_SendFrame(9, &f, nullptr)), register_b ? 0u : 0xA0178040u);
        const uint32_t destroyed = u32(VX_MPI_AENC_DestroyChn(9));
        EXPECT_EQ(destroyed, register_b ? 0u : 0xA0178040u);
        EXPECT_EQ(enc_a::codec.opens, 1);
        EXPECT_EQ(enc_a::codec.encodes, register_b ? 3 : 0);
        EXPECT_EQ(enc_a::codec.closes, 1);
        EXPECT_EQ(enc_a::codec.foreign, 0);
        EXPECT_EQ(enc_b::codec.encodes + enc_b::codec.closes + enc_b::codec.foreign, 0);
        if (register_b) {
            ASSERT_EQ(VX_MPI_AENC_UnRegisterEncoder(g_handle_a), 0);
        }
    }
}

}  // namespace
