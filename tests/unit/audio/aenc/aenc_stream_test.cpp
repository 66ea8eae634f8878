// The frame path into the stream buffer and the packets out of it, with frames
// of our own: direct and regrouped encoding, the full ring, frame checks,
// retrieval and release order.
#include <poll.h>

#include "aenc_fixture.h"

namespace {

// Tests of the path from `SendFrame` through the encoder into the channel's stream ring, then back
// out with `GetStream` and `ReleaseStream`. Frames whose point count matches the channel's become
// one packet each. Smaller frames collect in a circular buffer until a whole encoder frame exists,
// and the packet takes the timestamp of the frame that completed it. A full ring refuses a frame
// before any of it is buffered. Packets must be released in the order they were handed out, and a
// channel with packets still held cannot be destroyed.
const char* kAenc = "/dev/aenc";

std::vector<uint8_t> payload(const AUDIO_STREAM_S& s) {
    return std::vector<uint8_t>(s.pStream, s.pStream + s.u32Len);
}
// Raw bytes of n 16-bit points starting at `from`, which is what an LPCM packet carries.
std::vector<uint8_t> bytes(const std::vector<int16_t>& v, size_t from, size_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data() + from);
    return std::vector<uint8_t>(p, p + 2 * n);
}

// Board-side counters of channel c. From the tests below: index 0 counts frames sent, 1 packets
// made, 2 refused frames, 3 frames dropped on a full ring.
std::vector<uint32_t> stat(int c) {
    std::vector<uint32_t> st;
    EXPECT_TRUE(vboard::media::aenc_stat(c, st));
    return st;
}

TEST_F(aenc_test, matching_frames_encode_one_packet_each_in_order) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 3);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(0, &attr), 0);
    VX_U32 base = 0, size = 0;
    ASSERT_EQ(VX_MPI_AENC_GetStreamBufInfo(0, &base, &size), 0);
    // 8256 is the LPCM slot length, and the data area begins 224 bytes past the buffer base.
    const VX_U32 slot = 8256, data = base + 224;
    // Three slots hold two packets; five rounds of two wrap the ring.
    for (int round = 0; round < 5; ++round) {
        std::vector<int16_t> a = aenc_ramp(1024, static_cast<int16_t>(100 * round));
        std::vector<int16_t> b = aenc_ramp(1024, static_cast<int16_t>(100 * round + 50));
        AUDIO_FRAME_S fa = aenc_frame(a, 1000 + 2 * round), fb = aenc_frame(b, 1001 + 2 * round);
        ASSERT_EQ(VX_MPI_AENC_SendFrame(0, &fa, nullptr), 0);
        ASSERT_EQ(VX_MPI_AENC_SendFrame(0, &fb, nullptr), 0);
        AUDIO_STREAM_S s[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(VX_MPI_AENC_GetStream(0, &s[i], 0), 0);
            const int n = 2 * round + i;
            EXPECT_EQ(s[i].u32Seq, static_cast<VX_U32>(n));
            EXPECT_EQ(s[i].u64TimeStamp, static_cast<VX_U64>(1000 + n));
            // Each slot starts with a 16-byte head before the payload. For example, packet 4 sits
            // in slot 1, at base + 224 + 8256 + 16.
            EXPECT_EQ(s[i].u32PhyAddr, data + (n % 3) * slot + 16);
        }
        EXPECT_EQ(payload(s[0]), bytes(a, 0, 1024));
        EXPECT_EQ(payload(s[1]), bytes(b, 0, 1024));
        AUDIO_STREAM_S none;
        // With both packets handed out, a zero timeout returns 0xA017800E at once and leaves
        // pStream null.
        EXPECT_EQ(u32(VX_MPI_AENC_GetStream(0, &none, 0)), 0xA017800Eu);
        EXPECT_EQ(none.pStream, nullptr);
        ASSERT_EQ(VX_MPI_AENC_ReleaseStream(0, &s[0]), 0);
        ASSERT_EQ(VX_MPI_AENC_ReleaseStream(0, &s[1]), 0);
    }
    // Ten packets made over five rounds of two.
    EXPECT_EQ(stat(0)[1], 10u);
}

TEST_F(aenc_test, smaller_frames_are_regrouped_to_the_encoder_frame) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 320, 8);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(2, &attr), 0);
    std::vector<int16_t> all = aenc_ramp(1024, -300);
    std::vector<int16_t> f1(all.begin(), all.begin() + 256), f2(all.begin() + 256, all.begin() + 512);
    AUDIO_FRAME_S a = aenc_frame(f1, 7), b = aenc_frame(f2, 8);
    AUDIO_STREAM_S s;
    ASSERT_EQ(VX_MPI_AENC_SendFrame(2, &a, nullptr), 0);
    // 256 points are fewer than the 320 the encoder frame needs.
    EXPECT_EQ(u32(VX_MPI_AENC_GetStream(2, &s, 0)), 0xA017800Eu);  // no packet due yet
    ASSERT_EQ(VX_MPI_AENC_SendFrame(2, &b, nullptr), 0);
    ASSERT_EQ(VX_MPI_AENC_GetStream(2, &s, 0), 0);
    // The 512 buffered points give one 320-point packet. It is stamped 8, from frame b, which
    // completed it.
    EXPECT_EQ(payload(s), bytes(all, 0, 320));
    EXPECT_EQ(s.u64TimeStamp, 8u);
    EXPECT_EQ(s.u32Seq, 0u);
    ASSERT_EQ(VX_MPI_AENC_ReleaseStream(2, &s), 0);
    // 192 points stay behind in the circular buffer.
    const aenc::cirbuf& cb = aenc::chn(2).astCir[0];
    // u32Write and u32Read count bytes, so 192 points are 384 bytes.
    EXPECT_EQ(cb.u32Write - cb.u32Read, 192u * 2);
}

TEST_F(aenc_test, full_ring_drops_the_frame_and_counts_it) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 320, 2);
    // Depth 2 holds one packet, so the second full frame has no room.
    ASSERT_EQ(VX_MPI_AENC_CreateChn(4, &attr), 0);
    std::vector<int16_t> pcm = aenc_ramp(320, 0), part = aenc_ramp(160, 0);
    AUDIO_FRAME_S f = aenc_frame(pcm), p = aenc_frame(part);
    ASSERT_EQ(VX_MPI_AENC_SendFrame(4, &f, nullptr), 0);
    EXPECT_EQ(u32(VX_MPI_AENC_SendFrame(4, &f, nullptr)), 0xA017800Fu);
    EXPECT_EQ(u32(VX_MPI_AENC_SendFrame(4, &p, nullptr)), 0xA017800Fu);
    EXPECT_EQ(aenc::chn(4).astCir[0].u32Write, 0u);  // dropped before regrouping
    std::vector<uint32_t> st = stat(4);
    // Three sends, one packet, and two drops: the full frame and the half frame.
    EXPECT_EQ(st[0], 3u);
    EXPECT_EQ(st[1], 1u);
    EXPECT_EQ(st[3], 2u);
    AUDIO_STREAM_S s;
    // Timeout -1 blocks, but a packet is already waiting, so the call returns at once.
    ASSERT_EQ(VX_MPI_AENC_GetStream(4, &s, -1), 0);
    ASSERT_EQ(VX_MPI_AENC_ReleaseStream(4, &s), 0);
    // Releasing the only packet makes room again.
    EXPECT_EQ(VX_MPI_AENC_SendFrame(4, &f, nullptr), 0);
}

TEST_F(aenc_test, refused_frames) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 2048, 4);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(6, &attr), 0);
    std::vector<int16_t> pcm(2049);
    struct {
        const char* what;
        void (*change)(AUDIO_FRAME_S&);
        uint32_t code;
    } cases[] = {
        {"empty", [](AUDIO_FRAME_S& f) { f.u32Len = 0; }, 0xA0178003u},
        {"4097 bytes", [](AUDIO_FRAME_S& f) { f.u32Len = 4097; }, 0xA0178003u},
        {"24-bit", [](AUDIO_FRAME_S& f) { f.enBitwidth = AUDIO_BIT_WIDTH_24; }, 0xA0178003u},
        {"sound mode 2", [](AUDIO_FRAME_S& f) { f.enSoundmode = 2; }, 0xA0178003u},
        {"stereo, no right", [](AUDIO_FRAME_S& f) { f.enSoundmode = AUDIO_SOUND_MODE_STEREO; }, 0xA0178003u},
        {"no samples", [](AUDIO_FRAME_S& f) { f.pVirAddr[0] = nullptr; }, 0xA0178003u},
        {"2049 points", [](AUDIO_FRAME_S& f) { f.u32Len = 4098; }, 0xA0178003u},
    };
    VX_U32 errors = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        AUDIO_FRAME_S f = aenc_frame(pcm);
        // The valid baseline is 2048 bytes, or 1024 points; each case then breaks one field.
        f.u32Len = 2048;
        k.change(f);
        EXPECT_EQ(u32(VX_MPI_AENC_SendFrame(6, &f, nullptr)), k.code);
        // Each refusal adds one to counter 2.
        EXPECT_EQ(stat(6)[2], ++errors);
    }
    // More points than the channel's frame and no resampling.
    AENC_CHN_ATTR_S small = aenc_attr(PT_LPCM, 1000, 4);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(8, &small), 0);
    AUDIO_FRAME_S big = aenc_frame(pcm);
    big.u32Len = 2002;
    // 2002 bytes are 1001 points on a 1000-point channel, refused with 0xA0178009. The 2049-point
    // case above got 0xA0178003 instead.
    EXPECT_EQ(u32(VX_MPI_AENC_SendFrame(8, &big, nullptr)), 0xA0178009u);
    EXPECT_EQ(u32(VX_MPI_AENC_SendFrame(8, nullptr, nullptr)), 0xA0178006u);
    // Channel 10 was never created here and gives 0xA0178005. Channel 49 gives 0xA0178002.
    EXPECT_EQ(u32(VX_MPI_AENC_SendFrame(10, &big, nullptr)), 0xA0178005u);
    EXPECT_EQ(u32(VX_MPI_AENC_SendFrame(49, &big, nullptr)), 0xA0178002u);
}

TEST_F(aenc_test, packets_are_released_in_order_only) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 160, 4);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(1, &attr), 0);
    std::vector<int16_t> pcm = aenc_ramp(160, 9);
    AUDIO_FRAME_S f = aenc_frame(pcm);
    ASSERT_EQ(VX_MPI_AENC_SendFrame(1, &f, nullptr), 0);
    ASSERT_EQ(VX_MPI_AENC_SendFrame(1, &f, nullptr), 0);
    AUDIO_STREAM_S s1, s2;
    // A timeout below -1 is refused, and so is a null stream.
    EXPECT_EQ(u32(VX_MPI_AENC_GetStream(1, &s1, -2)), 0xA0178003u);
    EXPECT_EQ(u32(VX_MPI_AENC_GetStream(1, nullptr, 0)), 0xA0178006u);
    ASSERT_EQ(VX_MPI_AENC_GetStream(1, &s1, -1), 0);
    ASSERT_EQ(VX_MPI_AENC_GetStream(1, &s2, 10), 0);
    // s2 came after s1, so releasing it first is refused with 0xA0178003.
    EXPECT_EQ(u32(VX_MPI_AENC_ReleaseStream(1, &s2)), 0xA0178003u);
    AUDIO_STREAM_S no_ptr = s1;
    no_ptr.pStream = nullptr;
    EXPECT_EQ(u32(VX_MPI_AENC_ReleaseStream(1, &no_ptr)), 0xA0178006u);
    // Held packets keep the channel.
    EXPECT_EQ(u32(VX_MPI_AENC_DestroyChn(1)), 0xA0178009u);
    EXPECT_TRUE(vboard::media::aenc_channel_exists(1));
    ASSERT_EQ(VX_MPI_AENC_ReleaseStream(1, &s1), 0);
    EXPECT_EQ(u32(VX_MPI_AENC_DestroyChn(1)), 0xA0178009u);
    ASSERT_EQ(VX_MPI_AENC_ReleaseStream(1, &s2), 0);
    EXPECT_EQ(VX_MPI_AENC_DestroyChn(1), 0);
    EXPECT_EQ(u32(VX_MPI_AENC_GetFd(49)), 0xA0178002u);
}

TEST_F(aenc_test, descriptor_is_readable_while_packets_wait) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 160, 4);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(3, &attr), 0);
    const int fd = VX_MPI_AENC_GetFd(3);
    ASSERT_GE(fd, 0);
    pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    std::vector<int16_t> pcm = aenc_ramp(160, 9);
    AUDIO_FRAME_S f = aenc_frame(pcm);
    ASSERT_EQ(VX_MPI_AENC_SendFrame(3, &f, nullptr), 0);
    // The descriptor becomes readable once a packet is ready.
    EXPECT_EQ(poll(&p, 1, 0), 1);
    AUDIO_STREAM_S s;
    ASSERT_EQ(VX_MPI_AENC_GetStream(3, &s, 0), 0);
    // Retrieving the packet clears readiness even before it is released.
    EXPECT_EQ(poll(&p, 1, 0), 0);
    ASSERT_EQ(VX_MPI_AENC_ReleaseStream(3, &s), 0);
}

TEST_F(aenc_test, driver_encoded_channel_checks_the_frame_size_only) {
    vboard::media::aenc_set_kernel_encode_type(PT_G711A);
    AENC_CHN_ATTR_S attr = aenc_attr(PT_G711A, 160, 4);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(11, &attr), 0);
    std::vector<int16_t> pcm = aenc_ramp(160, 9), odd = aenc_ramp(100, 0);
    AUDIO_FRAME_S f = aenc_frame(pcm), g = aenc_frame(odd);
    EXPECT_EQ(VX_MPI_AENC_SendFrame(11, &f, nullptr), 0);
    // 100 points is not a length the driver accepts, so it is refused with 0xA0178008.
    EXPECT_EQ(u32(VX_MPI_AENC_SendFrame(11, &g, nullptr)), 0xA0178008u);
    auto enc = vboard::media::requests_of(kAenc, 'A', 10);
    ASSERT_EQ(enc.size(), 1u);
    // Only the accepted frame reached the driver: 160 points, 320 bytes.
    EXPECT_EQ(record_of<AUDIO_FRAME_S>(enc[0].in).u32Len, 320u);
    AUDIO_STREAM_S s;
    EXPECT_EQ(u32(VX_MPI_AENC_GetStream(11, &s, 0)), 0xA017800Eu);  // nothing in our ring
}

}  // namespace
