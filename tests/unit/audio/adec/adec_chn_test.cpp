// Decoder channels and the registry: the checks with their codes and texts,
// what creation builds and reports to the board, and creations that fail at
// every step leaving the channel free.
#include "adec_fixture.h"
#include "mpi_sys.h"

namespace {

using vboard::media::requests_of;

// The device whose 'H' requests count_requests tallies for creation (1) and destruction (2).
const char* kAdec = "/dev/adec";

// Builds the expected log text, e.g. fn("X", "m\n") gives "[Func]:X [Info]:m\n".
std::string fn(const char* f, const char* msg) {
    return std::string("[Func]:") + f + " [Info]:" + msg;
}

// Channel numbers 32 and -1 are refused, and later tests create 31. Depth 1 and 301 are refused,
// and later tests create 2 and 300. LPCM is refused in stream mode (1), types 37, 42 and 43 in
// pack mode (0).
TEST_F(adec_test, attribute_and_channel_checks) {
    VX_U32 word = 0;
    // pValue points at word itself, so the value each creation sees is word's value at the time
    // the case runs.
    auto attr = [&](VX_S32 type, VX_U32 depth, VX_U32 mode) { return ADEC_CHN_ATTR_S{type, depth, mode, &word}; };
    // The attribute is copied into the returned closure and the creation only runs when
    // run_adec_cases calls it.
    auto create = [](VX_S32 c, ADEC_CHN_ATTR_S a) { return [c, a] { return VX_MPI_ADEC_CreateChn(c, &a); }; };
    ADEC_CHN_ATTR_S no_value = attr(PT_G711A, 20, 1);
    no_value.pValue = nullptr;
    run_adec_cases({
        {"channel 32", create(32, attr(PT_G711A, 20, 1)), 0xA0188002, ""},
        {"channel -1", create(-1, attr(PT_G711A, 20, 1)), 0xA0188002, ""},
        {"null attributes", [] { return VX_MPI_ADEC_CreateChn(0, nullptr); }, 0xA0188006, ""},
        {"null codec attribute", create(0, no_value), 0xA0188006, ""},
        {"payload 1004", create(0, attr(1004, 20, 1)), 0xA0188003,
         fn("AdecCheckAttr", "invalid param: payload type 1004\n")},
        {"depth 1", create(0, attr(PT_G711A, 1, 1)), 0xA0188003,
         fn("AdecCheckAttr", "invalid param: u32BufSize 1\n")},
        {"depth 301", create(0, attr(PT_G711A, 301, 1)), 0xA0188003,
         fn("AdecCheckAttr", "invalid param: u32BufSize 301\n")},
        {"mode 2", create(0, attr(PT_G711A, 20, 2)), 0xA0188003, fn("AdecCheckAttr", "invalid param: enMode 2\n")},
        {"LPCM in stream mode", create(0, attr(PT_LPCM, 20, 1)), 0xA0188003,
         fn("AdecCheckAttr", "invalid param: enMode 1\n")},
        {"37 in pack mode", create(0, attr(37, 20, 0)), 0xA0188003, fn("AdecCheckAttr", "invalid param: enMode 0\n")},
        {"42 in pack mode", create(0, attr(42, 20, 0)), 0xA0188003, fn("AdecCheckAttr", "invalid param: enMode 0\n")},
        {"43 in pack mode", create(0, attr(43, 20, 0)), 0xA0188003, fn("AdecCheckAttr", "invalid param: enMode 0\n")},
        {"payload not registered", create(3, attr(1003, 20, 1)), 0xA0188003,
         fn("MPI_ADEC_CreateChn", "the decoder maybe has not been registered, AdChn 3.\n")},
        // Only a creation that found no decoder leaves the index at -1.
        {"destroy after that", [] { return VX_MPI_ADEC_DestroyChn(3); }, 0xA0188003, ""},
        {"destroy never created", [] { return VX_MPI_ADEC_DestroyChn(4); }, 0, ""},
        {"destroy 32", [] { return VX_MPI_ADEC_DestroyChn(32); }, 0xA0188002, ""},
        {"G.726 bps 8", create(0, attr(PT_G726, 20, 1)), 0, ""},
    });
    // The G.726 channel above: created with word 0 (16 kbit/s).
    run_adec_cases({
        {"twice", create(0, attr(PT_G726, 20, 1)), 0xA0188004, fn("MPI_ADEC_CreateChn", "adec chn 0 has been created\n")},
        {"destroy", [] { return VX_MPI_ADEC_DestroyChn(0); }, 0, ""},
        {"destroy again", [] { return VX_MPI_ADEC_DestroyChn(0); }, 0, ""},
    });
    // The G.726 decoder refuses bps 8 at open; creation then reports its own message and fails
    // with 0xA0188003.
    word = 8;  // an illegal rate: the adapter refuses to open (its message goes to standard output)
    testing::internal::CaptureStdout();
    run_adec_cases({{"bps 8", create(1, attr(PT_G726, 20, 1)), 0xA0188003,
                     fn("MPI_ADEC_CreateChn", "open the decoder failed, AdChn 1.\n")}});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("bps:8 of G726 decoder is illegal!"), std::string::npos);
    // A failed creation leaves no channel reported to the board.
    EXPECT_FALSE(vboard::media::adec_channel_exists(1));
}

// Payload 100 goes in first; LPCM is already held by a built-in, so registering it fails with
// 0xA0188009.
TEST_F(adec_test, registry_checks) {
    ADEC_DECODER_S e = counting_entry<0>::entry(100);
    VX_S32 h = -1;
    ADEC_DECODER_S no_info = e;
    no_info.pfnGetFrmInfo = nullptr;
    // A null reset function is accepted, but a null frame-information function is not.
    ADEC_DECODER_S no_reset = counting_entry<0>::entry(101);
    no_reset.pfnResetDecoder = nullptr;
    ADEC_DECODER_S lpcm = counting_entry<0>::entry(PT_LPCM);
    run_adec_cases({
        {"null handle", [&] { return VX_MPI_ADEC_RegisterDecoder(nullptr, &e); }, 0xA0188006, ""},
        {"null entry", [&] { return VX_MPI_ADEC_RegisterDecoder(&h, nullptr); }, 0xA0188006, ""},
        {"no frame information", [&] { return VX_MPI_ADEC_RegisterDecoder(&h, &no_info); }, 0xA0188006, ""},
        {"payload taken", [&] { return VX_MPI_ADEC_RegisterDecoder(&h, &lpcm); }, 0xA0188009, ""},
        // The five built-ins hold slots 0-4.
        {"first free slot", [&] { return VX_MPI_ADEC_RegisterDecoder(&h, &e) == 0 ? h : -1; }, 5, ""},
        {"reset may be null", [&] { return VX_MPI_ADEC_RegisterDecoder(&h, &no_reset) == 0 ? h : -1; }, 6, ""},
        {"unregister 20", [] { return VX_MPI_ADEC_UnRegisterDecoder(20); }, 0xA0188003, ""},
        {"unregister free slot", [] { return VX_MPI_ADEC_UnRegisterDecoder(7); }, 0xA0188009, ""},
    });
    // Payloads 102-114 fill slots 7-19. Slot 20 is out of range (0xA0188003), so payload 200 finds
    // no room (0xA018800F).
    for (VX_S32 t = 102; t < 115; ++t) {
        ADEC_DECODER_S more = counting_entry<0>::entry(t);
        ASSERT_EQ(VX_MPI_ADEC_RegisterDecoder(&h, &more), 0);
    }
    ADEC_DECODER_S full = counting_entry<0>::entry(200);
    EXPECT_EQ(u32(VX_MPI_ADEC_RegisterDecoder(&h, &full)), 0xA018800Fu);

    // A decoder in use stays; once its channel goes, its entry is zeroed and freed.
    ADEC_CHN_ATTR_S a = adec_attr(100, 4, 1);
    // Channel 9 uses payload 100, the decoder in slot 5.
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(9, &a), 0);
    run_adec_cases({{"in use", [] { return VX_MPI_ADEC_UnRegisterDecoder(5); }, 0xA0188009,
                     fn("VX_MPI_ADEC_UnRegisterDecoder",
                        "Adec chn9 is created by this decoder, please destroy it first!\n")}});
    ASSERT_EQ(VX_MPI_ADEC_DestroyChn(9), 0);
    ASSERT_EQ(VX_MPI_ADEC_UnRegisterDecoder(5), 0);
    {
        // The registry is read under its own lock.
        std::lock_guard<std::mutex> lk(adec::decoders().mutex);
        const ADEC_DECODER_S& slot = adec::decoders().slots[5];
        // A freed slot is zeroed apart from enType, which is -1.
        EXPECT_EQ(slot.enType, -1);
        EXPECT_EQ(slot.pfnOpenDecoder, nullptr);
        EXPECT_EQ(slot.aszName[0], '\0');
    }
    // Payload 200 now lands in the freed slot 5.
    EXPECT_EQ(u32(VX_MPI_ADEC_RegisterDecoder(&h, &full)), 0u);
    EXPECT_EQ(h, 5);
}

TEST_F(adec_test, creation_builds_the_queue_and_reports_to_the_board) {
    VX_U32 g726 = MEDIA_G726_40K;
    // Depth 300, stream mode (1), with the G.726 word.
    ADEC_CHN_ATTR_S a = {PT_G726, 300, 1, &g726};
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(7, &a), 0);
    adec::channel& ch = adec::chn(7);
    {
        std::lock_guard<std::mutex> lk(ch.mutex);
        ASSERT_NE(ch.queue, nullptr);
        // Every one of the 300 nodes starts on the free list.
        EXPECT_EQ(ch.queue->nodes.size(), 300u);
        EXPECT_EQ(ch.queue->free_list.size(), 300u);
        // semWrite starts at depth - 1: 299 here, 1 for the depth-2 channel below.
        EXPECT_EQ(adec::sem_value(&ch.semWrite), 299);
        EXPECT_EQ(adec::sem_value(&ch.semRead), 0);
        const auto* n1 = static_cast<VX_U8*>(ch.queue->nodes[1].frame.pVirAddr[0]);
        // Nodes are 32768 bytes apart in one block, and each node's second channel starts 16384
        // bytes in.
        EXPECT_EQ(n1, static_cast<VX_U8*>(ch.queue->nodes[0].frame.pVirAddr[0]) + 32768);
        EXPECT_EQ(static_cast<VX_U8*>(ch.queue->nodes[1].frame.pVirAddr[1]), n1 + 16384);
    }
    // The threads name themselves once they run.
    EXPECT_TRUE(wait_until([] { return threads_named("vx_Adec_Send") == 1 && threads_named("vx_Adec_Dec") == 1; }));
    EXPECT_TRUE(vboard::media::adec_channel_exists(7));
    std::vector<uint32_t> words;
    // The board reports type, depth and mode.
    ASSERT_TRUE(vboard::media::adec_attr(7, words));
    EXPECT_EQ(words, (std::vector<uint32_t>{PT_G726, 300, 1}));
    ASSERT_TRUE(vboard::media::adec_stat(7, words));
    // In the stats, the fifth word is the G.726 word and the sixth the ADPCM one, with 8 and 3
    // respectively standing in the slot the codec does not use; the last is the mode.
    EXPECT_EQ(words, (std::vector<uint32_t>{0, 0, 0, 0, MEDIA_G726_40K, 3, 1}));
    EXPECT_EQ(count_requests(kAdec, 'H', 1), 1u);

    // Pack mode, ADPCM: the ADPCM word, G.726's 8, no decode thread.
    VX_U32 ima = ADPCM_TYPE_IMA;
    // Pack mode, depth 2.
    ADEC_CHN_ATTR_S b = {PT_ADPCMA, 2, 0, &ima};
    ASSERT_EQ(VX_MPI_ADEC_CreateChn(8, &b), 0);
    ASSERT_TRUE(vboard::media::adec_stat(8, words));
    EXPECT_EQ(words, (std::vector<uint32_t>{0, 0, 0, 0, 8, ADPCM_TYPE_IMA, 0}));
    EXPECT_TRUE(wait_until([] { return threads_named("vx_Adec_Send") == 2; }));
    // The pack channel starts no decode thread, so the count stays at channel 7's single one.
    EXPECT_EQ(threads_named("vx_Adec_Dec"), 1);
    EXPECT_EQ(adec::sem_value(&adec::chn(8).semWrite), 1);

    ASSERT_EQ(VX_MPI_ADEC_DestroyChn(7), 0);
    EXPECT_FALSE(vboard::media::adec_channel_exists(7));
    EXPECT_EQ(count_requests(kAdec, 'H', 2), 1u);
    ASSERT_EQ(VX_MPI_ADEC_DestroyChn(8), 0);
    // Both destroys together join every adec thread.
    EXPECT_TRUE(no_adec_threads());
}

// A thread that cannot be started leaves the channel free, the instance closed
// and nothing allocated: the next creation succeeds.
std::string g_refused;
// Installed as the thread hook: false refuses to start the thread whose name is in g_refused, true
// lets any other start.
bool refuse(int, const char* name) {
    if (g_refused == name) return false;
    return true;
}

// Each pass refuses one thread and expects 0xA018800C with that thread's message. It then creates
// and destroys normally, so the channel must have been left reusable.
TEST_F(adec_test, failed_thread_start_rolls_creation_back) {
    add_counting<1>(100);
    ADEC_CHN_ATTR_S a = adec_attr(100, 8, 1);
    adec::g_thread_hook = refuse;
    const char* msgs[] = {"adec chn 2 create send ao thread failed!\n",
                          "adec chn 2 create decoder stream thread failed!\n"};
    const char* names[] = {"vx_Adec_Send", "vx_Adec_Dec"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        g_refused = names[i];
        testing::internal::CaptureStderr();
        EXPECT_EQ(u32(VX_MPI_ADEC_CreateChn(2, &a)), 0xA018800Cu);
        EXPECT_EQ(without_lines(testing::internal::GetCapturedStderr()), fn("MPI_ADEC_CreateChn", msgs[i]));
        // The codec instance opened for the failed creation has been closed again.
        EXPECT_EQ(counting_entry<1>::codec.closes, counting_entry<1>::codec.opens);
        EXPECT_TRUE(no_adec_threads());
        EXPECT_FALSE(vboard::media::adec_channel_exists(2));
        {
            std::lock_guard<std::mutex> lk(adec::chn(2).mutex);
            // The queue and stream buffers were released.
            EXPECT_EQ(adec::chn(2).queue, nullptr);
            EXPECT_EQ(adec::chn(2).strm, nullptr);
        }
        g_refused.clear();
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(2, &a), 0);
        EXPECT_EQ(VX_MPI_ADEC_DestroyChn(2), 0);
        EXPECT_EQ(counting_entry<1>::codec.closes, counting_entry<1>::codec.opens);
    }
    // Two passes, each one failed and one successful creation: 4 opens.
    EXPECT_EQ(counting_entry<1>::codec.opens, 4);
}

TEST_F(adec_test, create_after_exit_is_refused) {
    MPI_ADEC_Exit();
    ADEC_CHN_ATTR_S a = adec_attr(PT_G711A, 4, 1);
    // After MPI_ADEC_Exit creation fails with 0xA0188009 and starts no thread, and MPI_ADEC_Init
    // makes it work again.
    EXPECT_EQ(u32(VX_MPI_ADEC_CreateChn(0, &a)), 0xA0188009u);
    EXPECT_TRUE(no_adec_threads());
    ASSERT_EQ(MPI_ADEC_Init(), 0);
    EXPECT_EQ(VX_MPI_ADEC_CreateChn(0, &a), 0);
}

}  // namespace

namespace {

// The media loop's restart: the audio side stopped and started with a stream
// channel decoding and a pack channel holding frames each time.
TEST_F(adec_test, restart_cycles_leave_no_channel_behind) {
    // Both parts are shut down first, so each round's MPI_AUDIO_Init starts from nothing.
    MPI_ADEC_Exit();
    MPI_SYS_BIND_Exit();
    // A G.711 A frame: head 0x00 0x01 with length 40 words, so 4 + 40 × 2 = 84 bytes.
    std::vector<VX_U8> g711(84, 0x55);
    g711[0] = 0;
    g711[1] = 1;
    g711[2] = 40;
    g711[3] = 0;
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(MPI_AUDIO_Init(), 0);
        // LPCM must be in pack mode. Channel 31 is the highest accepted.
        ADEC_CHN_ATTR_S s = adec_attr(PT_G711A, 8, 1), p = adec_attr(PT_LPCM, 4, 0);
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(0, &s), 0);
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(31, &p), 0);
        AUDIO_STREAM_S pkt = adec_packet(g711.data(), 84);
        ASSERT_EQ(VX_MPI_ADEC_SendStream(0, &pkt, 0), 0);
        ASSERT_EQ(VX_MPI_ADEC_SendStream(31, &pkt, 0), 0);
        AUDIO_FRAME_INFO_S info{};
        // The frame is never released, so the exit must tear down a channel still holding one.
        ASSERT_EQ(VX_MPI_ADEC_GetFrame(31, &info, 0), 0);  // taken and never released
        // A single MPI_AUDIO_Exit must destroy both channels, stop their threads and remove them
        // from the board.
        ASSERT_EQ(MPI_AUDIO_Exit(), 0);
        EXPECT_TRUE(no_adec_threads());
        EXPECT_FALSE(vboard::media::adec_channel_exists(0));
        EXPECT_FALSE(vboard::media::adec_channel_exists(31));
    }
}

}  // namespace
