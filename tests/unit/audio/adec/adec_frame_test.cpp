// The frame path of one channel: pack-mode packets, taking and releasing
// frames, the semaphores' limits, clearing and end of stream.
#include <sys/mman.h>
#include <unistd.h>

#include "adec_fixture.h"
#include "voice_codec.h"

namespace {

// Builds the standard-error text a failing call should leave once without_lines has taken the line
// number out: fn("F", "m\n") gives "[Func]:F [Info]:m\n".
std::string fn(const char* f, const char* msg) {
    return std::string("[Func]:") + f + " [Info]:" + msg;
}

// No channel is created here, so the cases also show the order of the checks. A null stream or a
// bBlock of 2 on uncreated channel 0 gets its own code, not 0xA0188005, so arguments are checked
// before the channel's existence.
TEST_F(adec_test, call_checks) {
    VX_U8 data[16] = {};
    AUDIO_STREAM_S pkt = adec_packet(data, sizeof data);
    // A stream descriptor that is present but carries no data pointer; it is refused like a null
    // descriptor.
    AUDIO_STREAM_S no_data = adec_packet(nullptr, 4);
    AUDIO_FRAME_INFO_S info{};
    AUDIO_FRAME_S frame{};
    // Gives ReleaseFrame a non-null frame pointer, so it gets past the null checks. `info` keeps a
    // null pstFrame for the "null frame" case.
    AUDIO_FRAME_INFO_S some{&frame, 0};
    run_adec_cases({
        {"send: channel 32", [&] { return VX_MPI_ADEC_SendStream(32, &pkt, 0); }, 0xA0188002, ""},
        {"send: null", [] { return VX_MPI_ADEC_SendStream(0, nullptr, 0); }, 0xA0188006, ""},
        {"send: null data", [&] { return VX_MPI_ADEC_SendStream(0, &no_data, 0); }, 0xA0188006, ""},
        {"send: bBlock 2", [&] { return VX_MPI_ADEC_SendStream(0, &pkt, 2); }, 0xA0188003,
         fn("VX_MPI_ADEC_SendStream", "bBlock should be 0 or 1.\n")},
        {"send: not created", [&] { return VX_MPI_ADEC_SendStream(0, &pkt, 0); }, 0xA0188005, ""},
        {"get: channel 32", [&] { return VX_MPI_ADEC_GetFrame(32, &info, 0); }, 0xA0188002, ""},
        {"get: null", [] { return VX_MPI_ADEC_GetFrame(0, nullptr, 0); }, 0xA0188006, ""},
        {"get: bBlock 2", [&] { return VX_MPI_ADEC_GetFrame(0, &info, 2); }, 0xA0188003,
         fn("VX_MPI_ADEC_GetFrame", "bBlock should be 0 or 1.\n")},
        {"get: not created", [&] { return VX_MPI_ADEC_GetFrame(0, &info, 0); }, 0xA0188005, ""},
        {"release: channel 32", [&] { return VX_MPI_ADEC_ReleaseFrame(32, &some); }, 0xA0188002, ""},
        {"release: null", [] { return VX_MPI_ADEC_ReleaseFrame(0, nullptr); }, 0xA0188006, ""},
        {"release: null frame", [&] { return VX_MPI_ADEC_ReleaseFrame(0, &info); }, 0xA0188006, ""},
        {"release: not created", [&] { return VX_MPI_ADEC_ReleaseFrame(0, &some); }, 0xA0188005, ""},
        {"end: channel 32", [] { return VX_MPI_ADEC_SendEndOfStream(32, 0); }, 0xA0188002, ""},
        {"end: bInstant 2", [] { return VX_MPI_ADEC_SendEndOfStream(0, 2); }, 0xA0188003,
         fn("VX_MPI_ADEC_SendEndOfStream", "bInstant should be 0 or 1.\n")},
        {"end: not created", [] { return VX_MPI_ADEC_SendEndOfStream(0, 1); }, 0xA0188005, ""},
        {"clear: channel 32", [] { return VX_MPI_ADEC_ClearChnBuf(32); }, 0xA0188002, ""},
        {"clear: not created", [] { return VX_MPI_ADEC_ClearChnBuf(0); }, 0xA0188005, ""},
    });
}

// In pack mode one packet becomes one frame, at most 16384 bytes long.
TEST_F(adec_test, pack_mode_lpcm_packet_becomes_one_frame) {
    ADEC_CHN_ATTR_S a = adec_attr(PT_LPCM, 4, 0);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(1, &a), 0);
    std::vector<VX_U8> big(16385);
    // The i*7+1 pattern makes any shifted or truncated copy fail the memcmp below.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<VX_U8>(i * 7 + 1);
    AUDIO_STREAM_S too_big = adec_packet(big.data(), 16385, 5);
    // The 16385-byte packet is refused before any wait, so bBlock 1 does not block here.
    run_adec_cases({{"16385 bytes", [&] { return VX_MPI_ADEC_SendStream(1, &too_big, 1); }, 0xA0188003,
                     fn("AdecSendPack", "u32Len:16385, maxlen:16384\n")}});
    AUDIO_STREAM_S pkt = adec_packet(big.data(), 16384, 1234567);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(1, &pkt, 0), 0);
    AUDIO_FRAME_INFO_S info{};
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(1, &info, 0), 0);
    const AUDIO_FRAME_S& f = *info.pstFrame;
    EXPECT_EQ(f.enBitwidth, AUDIO_BIT_WIDTH_16);
    EXPECT_EQ(f.enSoundmode, AUDIO_SOUND_MODE_MONO);
    EXPECT_EQ(f.u32Len, 16384u);
    // The frame keeps the packet's timestamp and takes sequence number 0 as the channel's first
    // frame.
    EXPECT_EQ(f.u64TimeStamp, 1234567u);
    EXPECT_EQ(f.u32Seq, 0u);
    EXPECT_EQ(memcmp(f.pVirAddr[0], big.data(), 16384), 0);
    // A non-blocking get with nothing waiting returns 0xA018800E.
    EXPECT_EQ(u32(VX_MPI_ADEC_GetFrame(1, &info, 0)), 0xA018800Eu);

    // The refused packet is not counted; one decoded and taken, none released.
    std::vector<uint32_t> words;
    ASSERT_TRUE(vboard::media::adec_stat(1, words));
    // words[3] is the released count, still 0 here. The other values are only compared as the
    // board reports them.
    EXPECT_EQ(words, (std::vector<uint32_t>{1, 1, 1, 0, 8, 3, 0}));
    AUDIO_FRAME_INFO_S taken = info;
    // The taken frame is not handed out a second time while it is still held.
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(1, &info, 0), static_cast<VX_S32>(0xA018800Eu));
    ASSERT_EQ(VX_MPI_ADEC_ReleaseFrame(1, &taken), 0);
    ASSERT_TRUE(vboard::media::adec_stat(1, words));
    EXPECT_EQ(words[3], 1u);
}

TEST_F(adec_test, release_refuses_what_was_not_handed_out) {
    ADEC_CHN_ATTR_S a = adec_attr(PT_LPCM, 4, 0);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(2, &a), 0);
    VX_U8 pcm[64] = {1, 2, 3};
    AUDIO_STREAM_S pkt = adec_packet(pcm, sizeof pcm);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(2, &pkt, 0), 0);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(2, &pkt, 0), 0);
    AUDIO_FRAME_INFO_S info{};
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(2, &info, 0), 0);
    // Reaches into the channel's queue to build release requests that point at real nodes but were
    // never handed out.
    adec::frame_queue& q = *adec::chn(2).queue;
    const VX_U32 waiting = q.busy_list.front();  // decoded, not handed out
    const std::string invalid = fn("VX_MPI_ADEC_ReleaseFrame", "FrmInfo is invalid.\n");
    AUDIO_FRAME_INFO_S id300{info.pstFrame, 300}, idmax{info.pstFrame, 0xFFFFFFFFu};
    // With depth 4 the nodes are 0 to 3, so (id+1)%4 is always a node other than the taken one,
    // paired here with the taken id.
    AUDIO_FRAME_INFO_S wrong_frame{&q.nodes[(info.u32Id + 1) % 4].frame, info.u32Id};
    AUDIO_FRAME_INFO_S busy{&q.nodes[waiting].frame, waiting};
    // Only two packets were sent, so node 3 of the four is counted as still on the free list.
    AUDIO_FRAME_INFO_S free_node{&q.nodes[3].frame, 3};
    run_adec_cases({
        {"id 300", [&] { return VX_MPI_ADEC_ReleaseFrame(2, &id300); }, 0xA0188003, invalid},
        {"id 0xFFFFFFFF", [&] { return VX_MPI_ADEC_ReleaseFrame(2, &idmax); }, 0xA0188003, invalid},
        {"frame of another node", [&] { return VX_MPI_ADEC_ReleaseFrame(2, &wrong_frame); }, 0xA0188003, invalid},
        {"waiting, not taken", [&] { return VX_MPI_ADEC_ReleaseFrame(2, &busy); }, 0xA0188003, invalid},
        {"free node", [&] { return VX_MPI_ADEC_ReleaseFrame(2, &free_node); }, 0xA0188003, invalid},
        {"the taken frame", [&] { return VX_MPI_ADEC_ReleaseFrame(2, &info); }, 0, ""},
        {"twice", [&] { return VX_MPI_ADEC_ReleaseFrame(2, &info); }, 0xA0188003, invalid},
    });
    // The lists are intact: the waiting frame is still handed out, then nothing.
    AUDIO_FRAME_INFO_S next{};
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(2, &next, 0), 0);
    EXPECT_EQ(next.u32Id, waiting);
    EXPECT_EQ(next.pstFrame->u32Seq, 1u);
    EXPECT_EQ(u32(VX_MPI_ADEC_GetFrame(2, &next, 0)), 0xA018800Eu);
    // The released `info` went back to the free list, and only `next` is out, so 3 of the 4 nodes
    // are free.
    EXPECT_EQ(q.free_list.size() + 1, 4u);
}

// With depth 3 the write semaphore starts at 2. Two sends take it to 0, so the third is refused
// with 0xA018800F.
TEST_F(adec_test, pack_mode_holds_one_frame_less_than_its_depth) {
    ADEC_CHN_ATTR_S a = adec_attr(PT_LPCM, 3, 0);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(0, &a), 0);
    VX_U8 pcm[8] = {};
    AUDIO_STREAM_S pkt = adec_packet(pcm, sizeof pcm);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(0, &pkt, 0), 0);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(0, &pkt, 0), 0);
    EXPECT_EQ(u32(VX_MPI_ADEC_SendStream(0, &pkt, 0)), 0xA018800Fu);
    // A taken frame still holds its place until it is released.
    AUDIO_FRAME_INFO_S info{};
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(0, &info, 0), 0);
    EXPECT_EQ(u32(VX_MPI_ADEC_SendStream(0, &pkt, 0)), 0xA018800Fu);
    // A blocking send waits for the release.
    std::atomic<VX_S32> blocked{-1};
    // The blocking send waits on the write semaphore. Only the release below posts it, and join
    // waits for that to happen.
    std::thread t([&] { blocked = VX_MPI_ADEC_SendStream(0, &pkt, 1); });
    ASSERT_EQ(VX_MPI_ADEC_ReleaseFrame(0, &info), 0);
    t.join();
    EXPECT_EQ(blocked.load(), 0);
    // Trace: the get left semRead at 1, and the woken send adds the new frame, giving 2. The
    // release raised semWrite to 1 and the send took it back to 0.
    EXPECT_EQ(adec::sem_value(&adec::chn(0).semRead), 2);
    EXPECT_EQ(adec::sem_value(&adec::chn(0).semWrite), 0);
}

TEST_F(adec_test, destroy_wakes_blocked_callers) {
    // Depth 2 holds one frame, so a single packet fills channel 0.
    ADEC_CHN_ATTR_S a = adec_attr(PT_LPCM, 2, 0);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(0, &a), 0);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(1, &a), 0);
    VX_U8 pcm[8] = {};
    AUDIO_STREAM_S pkt = adec_packet(pcm, sizeof pcm);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(0, &pkt, 0), 0);  // channel 0 is full
    std::atomic<VX_S32> send{-1}, get{-1};
    std::thread s([&] { send = VX_MPI_ADEC_SendStream(0, &pkt, 1); });
    std::thread g([&] {
        AUDIO_FRAME_INFO_S info{};
        get = VX_MPI_ADEC_GetFrame(1, &info, 1);
    });
    // Wait until both callers are inside their semaphore waits.
    ASSERT_TRUE(wait_until([] { return adec::chn(0).u32InCalls == 1 && adec::chn(1).u32InCalls == 1; }));
    EXPECT_EQ(VX_MPI_ADEC_DestroyChn(0), 0);
    EXPECT_EQ(VX_MPI_ADEC_DestroyChn(1), 0);
    s.join();
    g.join();
    // Both woken callers report the channel as not created, instead of a send or get result.
    EXPECT_EQ(u32(send), 0xA0188005u);
    EXPECT_EQ(u32(get), 0xA0188005u);
}

// G.726 types 36-39 repack the frame where they decode it: the caller's packet
// must stay untouched, even in read-only memory.
TEST_F(adec_test, media_g726_packet_decodes_from_read_only_memory) {
    // The bit-rate word is handed to the decoder through the attribute's pointer.
    VX_U32 bps = MEDIA_G726_32K;
    ADEC_CHN_ATTR_S a = {PT_G726, 4, 0, &bps};
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(3, &a), 0);
    int16_t enc[VOICE_STATE_BYTES / 2];
    ASSERT_EQ(VoiceEncReset(enc, VOICE_MEDIA_G726_32K), 0u);
    int16_t pcm[160];
    for (int i = 0; i < 160; ++i) pcm[i] = static_cast<int16_t>((i % 40 - 20) * 600);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mem = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* frame = static_cast<int16_t*>(mem);
    ASSERT_EQ(VoiceEncodeFrame(enc, pcm, frame, 160), 0u);
    // Byte length: the low byte of the second 16-bit word, plus 2, counted in 16-bit words and
    // doubled to bytes.
    const VX_U32 len = (static_cast<VX_U32>(frame[1] & 0xFF) + 2) * 2;
    std::vector<int16_t> copy(frame, frame + len / 2);
    // From here on, a write by the channel into the caller's packet would fault instead of passing
    // unnoticed.
    ASSERT_EQ(mprotect(mem, page, PROT_READ), 0);
    AUDIO_STREAM_S pkt = adec_packet(mem, len, 9);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(3, &pkt, 0), 0);
    // The packet is compared with the copy taken before mprotect, so any change shows.
    EXPECT_EQ(memcmp(mem, copy.data(), len), 0);
    // The frame equals the voice core's decode of a copy.
    int16_t dec[VOICE_STATE_BYTES / 2], want[VOICE_MAX_DEC_SAMPLES], n = 0;
    ASSERT_EQ(VoiceDecReset(dec, VOICE_MEDIA_G726_32K), 0u);
    // The reference output comes from a fresh decoder state fed the same bytes.
    ASSERT_EQ(VoiceDecodeFrame(dec, copy.data(), want, &n), 0u);
    AUDIO_FRAME_INFO_S info{};
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(3, &info, 0), 0);
    ASSERT_EQ(info.pstFrame->u32Len, static_cast<VX_U32>(n) * 2);
    EXPECT_EQ(memcmp(info.pstFrame->pVirAddr[0], want, info.pstFrame->u32Len), 0);
    munmap(mem, page);
}

TEST_F(adec_test, clearing_returns_waiting_frames_and_rebalances_the_semaphores) {
    // Depth 5: the write semaphore starts at 4, and four sends take it to 0.
    ADEC_CHN_ATTR_S a = adec_attr(PT_LPCM, 5, 0);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(4, &a), 0);
    VX_U8 pcm[8] = {};
    AUDIO_STREAM_S pkt = adec_packet(pcm, sizeof pcm);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(VX_MPI_ADEC_SendStream(4, &pkt, 0), 0);
    AUDIO_FRAME_INFO_S taken{};
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(4, &taken, 0), 0);
    adec::channel& ch = adec::chn(4);
    ASSERT_EQ(VX_MPI_ADEC_ClearChnBuf(4), 0);
    EXPECT_TRUE(ch.queue->busy_list.empty());
    // Of the 5 nodes, the 3 cleared frames and the unused node make 4 free. The taken node is not
    // among them.
    EXPECT_EQ(ch.queue->free_list.size(), 4u);  // the taken frame stays with its taker
    EXPECT_EQ(adec::sem_value(&ch.semRead), 0);
    // Clearing resets the semaphores to an empty queue: nothing to read, and depth - 1 places to
    // write.
    EXPECT_EQ(adec::sem_value(&ch.semWrite), 4);
    AUDIO_FRAME_INFO_S info{};
    EXPECT_EQ(u32(VX_MPI_ADEC_GetFrame(4, &info, 0)), 0xA018800Eu);
    // Releasing the frame taken before the clear is still accepted, and its place is not counted
    // twice.
    ASSERT_EQ(VX_MPI_ADEC_ReleaseFrame(4, &taken), 0);
    EXPECT_EQ(adec::sem_value(&ch.semWrite), 4);  // never above depth - 1

    // An empty queue: a getter waiting on it wakes and finds nothing.
    std::atomic<VX_S32> got{-1};
    // A blocking get on the empty queue. The clear below must end it with "no frame" rather than
    // leave it waiting.
    std::thread g([&] { got = VX_MPI_ADEC_GetFrame(4, &info, 1); });
    ASSERT_EQ(VX_MPI_ADEC_ClearChnBuf(4), 0);
    g.join();
    EXPECT_EQ(u32(got), 0xA018800Eu);
}

// A decoder that reports two channels: 8 bytes of channel 0, then 8 of channel 1.
VX_S32 stereo_open(VX_VOID*, VX_VOID** inst) {
    *inst = nullptr;
    return 0;
}
// Takes 16 bytes per call and reports 8 bytes per channel across 2 channels. The copy assumes at
// least 16 bytes are left.
VX_S32 stereo_decode(VX_VOID*, VX_U8** in, VX_S32* left, VX_U16* out, VX_U32* out_len, VX_U32* chns) {
    memcpy(out, *in, 16);
    *in += 16;
    *left -= 16;
    *out_len = 8;
    *chns = 2;
    return 0;
}
VX_S32 stereo_info(VX_VOID*, VX_VOID*) { return 0; }
VX_S32 stereo_close(VX_VOID*) { return 0; }

TEST_F(adec_test, stereo_frames_keep_their_channels_back_to_back) {
    ADEC_DECODER_S e;
    memset(&e, 0, sizeof e);
    // Type 120 is not one of the types used elsewhere here. No reset function is set, and
    // registration still succeeds.
    e.enType = 120;
    e.pfnOpenDecoder = stereo_open;
    e.pfnDecodeFrm = stereo_decode;
    e.pfnGetFrmInfo = stereo_info;
    e.pfnCloseDecoder = stereo_close;
    VX_S32 h = -1;
    ASSERT_EQ(VX_MPI_ADEC_RegisterDecoder(&h, &e), 0);
    // Creating a channel of type 120 selects the decoder just registered.
    ADEC_CHN_ATTR_S a = adec_attr(120, 4, 0);
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(6, &a), 0);
    VX_U8 data[16];
    for (int i = 0; i < 16; ++i) data[i] = static_cast<VX_U8>(i);
    AUDIO_STREAM_S pkt = adec_packet(data, 16);
    ASSERT_EQ(VX_MPI_ADEC_SendStream(6, &pkt, 0), 0);
    AUDIO_FRAME_INFO_S info{};
    ASSERT_EQ(VX_MPI_ADEC_GetFrame(6, &info, 0), 0);
    const AUDIO_FRAME_S& f = *info.pstFrame;
    EXPECT_EQ(f.enSoundmode, AUDIO_SOUND_MODE_STEREO);
    // u32Len is the per-channel length (8), not the 16 bytes decoded.
    EXPECT_EQ(f.u32Len, 8u);
    // The second channel's samples start right after the first channel's 8 bytes, in the same
    // buffer.
    ASSERT_EQ(static_cast<VX_U8*>(f.pVirAddr[1]), static_cast<VX_U8*>(f.pVirAddr[0]) + 8);
    EXPECT_EQ(memcmp(f.pVirAddr[1], data + 8, 8), 0);
}

}  // namespace
