// The output library's device and channel calls against the board's "/dev/ao":
// argument checks with their codes and messages, what the driver receives,
// the channel block, and the clean-up of failed enables and disables.
#include <string.h>

#include "ao_test_util.h"

using namespace ao_test;

namespace {

// Installed as ao::work_alloc in FailedWorkBufferDisablesTheDriverChannel. It ignores the size
// asked for and returns null, so the channel's work buffer can never be had.
void* fail_alloc(size_t) { return nullptr; }

class ao_calls : public module {};

}  // namespace

// Each row must return its code and log its function and info line. The table traces the order of
// the checks: SendFrame(1, 2, ...) on a disabled channel reports the -2 wait first, then the null
// frame, and only with both valid does it report "not enable". So the device, channel, wait and
// pointer checks all run before the enabled check.
TEST_F(ao_calls, ArgumentChecksComeFirstAndOpenNothing) {
    // As the enable test's comment reads these arguments, this is 4 device frames of 160 points.
    // That gives the 640-point channel buffer that the frame test's messages report for the same
    // attr.
    AIO_ATTR_S a = attr(8000, 1, 0, 4, 160);
    AUDIO_FRAME_S f{};
    AO_VQE_CONFIG_S vqe{};
    // Rows with an empty fn and info still pass them to expect_line. The codes pair up across the
    // file: 0xA0168001 with a bad device, 002 with a bad channel, 003 with a bad value, 005 with a
    // channel not enabled, 006 with a null pointer and 007 with no attributes.
    struct row {
        const char* what;
        std::function<VX_S32()> call;
        VX_U32 code;
        std::string fn, info;
    } rows[] = {
        {"set attr dev 3", [&] { return VX_MPI_AO_SetPubAttr(3, &a); }, 0xA0168001, "VX_MPI_AO_SetPubAttr", "ao dev 3 is invalid\n"},
        {"set attr dev -1", [&] { return VX_MPI_AO_SetPubAttr(-1, &a); }, 0xA0168001, "VX_MPI_AO_SetPubAttr", "ao dev -1 is invalid\n"},
        {"set attr null", [&] { return VX_MPI_AO_SetPubAttr(1, nullptr); }, 0xA0168006, "VX_MPI_AO_SetPubAttr",
         "the AIO_ATTR_S pointer for AoDev1 is NULL!\n"},
        {"get attr null", [&] { return VX_MPI_AO_GetPubAttr(2, nullptr); }, 0xA0168006, "VX_MPI_AO_GetPubAttr",
         "the AIO_ATTR_S pointer for AoDev2 is NULL!\n"},
        {"get volume null", [&] { return VX_MPI_AO_GetVolume(0, nullptr); }, 0xA0168006, "VX_MPI_AO_GetVolume",
         "the ps32VolumeDb pointer for Ao0 is NULL!\n"},
        {"get mute both null", [&] { return VX_MPI_AO_GetMute(1, nullptr, nullptr); }, 0xA0168006, "VX_MPI_AO_GetMute",
         "Both pbEnable and pstFade pointer for  AoDev1 are NULL!\n"},
        {"get track null", [&] { return VX_MPI_AO_GetTrackMode(0, nullptr); }, 0xA0168006, "VX_MPI_AO_GetTrackMode",
         "the penTrackMode pointer for AoDev0 is NULL!\n"},
        {"volume dev 3", [&] { return VX_MPI_AO_SetVolume(3, 0); }, 0xA0168001, "VX_MPI_AO_SetVolume", "ao dev 3 is invalid\n"},
        {"enable chn 20", [&] { return VX_MPI_AO_EnableChn(0, 20); }, 0xA0168002, "VX_MPI_AO_EnableChn", "ao chnid 20 is invalid\n"},
        {"disable chn -1", [&] { return VX_MPI_AO_DisableChn(0, -1); }, 0xA0168002, "VX_MPI_AO_DisableChn", "ao chnid -1 is invalid\n"},
        {"status null", [&] { return VX_MPI_AO_QueryChnStat(2, 5, nullptr); }, 0xA0168006, "VX_MPI_AO_QueryChnStat",
         "the AO_CHN_STATE_S pointer for AoDev2 is NULL!\n"},
        {"save file null", [&] { return VX_MPI_AO_SaveFile(0, 0, nullptr); }, 0xA0168006, "", ""},
        {"file status null", [&] { return VX_MPI_AO_QueryFileStatus(0, 0, nullptr); }, 0xA0168006, "", ""},
        {"send dev 3", [&] { return VX_MPI_AO_SendFrame(3, 0, &f, 0); }, 0xA0168001, "VX_MPI_AO_SendFrame", "ao dev 3 is invalid\n"},
        {"send chn 20", [&] { return VX_MPI_AO_SendFrame(0, 20, &f, 0); }, 0xA0168002, "VX_MPI_AO_SendFrame", "ao chnid 20 is invalid\n"},
        {"send wait -2", [&] { return VX_MPI_AO_SendFrame(1, 2, &f, -2); }, 0xA0168003, "VX_MPI_AO_SendFrame",
         "s32MilliSec(-2) can not be lower than -1.\n"},
        {"send null", [&] { return VX_MPI_AO_SendFrame(1, 2, nullptr, 0); }, 0xA0168006, "VX_MPI_AO_SendFrame",
         "the AUDIO_FRAME_S pointer for is Ao(1, 2) NULL!\n"},
        {"send disabled", [&] { return VX_MPI_AO_SendFrame(1, 2, &f, 0); }, 0xA0168005, "VX_MPI_AO_SendFrame",
         "AO chn 2 is not enable\n"},
        {"vqe attr null", [&] { return VX_MPI_AO_SetVqeAttr(0, 0, nullptr); }, 0xA0168006, "", ""},
        {"vqe attr dev 3", [&] { return VX_MPI_AO_SetVqeAttr(3, 0, &vqe); }, 0xA0168001, "VX_MPI_AO_SetVqeAttr", "ao dev 3 is invalid\n"},
        {"get vqe chn 20", [&] { return VX_MPI_AO_GetVqeAttr(0, 20, &vqe); }, 0xA0168002, "VX_MPI_AO_GetVqeAttr", "ao chnid 20 is invalid\n"},
        {"get vqe none", [&] { return VX_MPI_AO_GetVqeAttr(0, 4, &vqe); }, 0xA0168009, "MPI_AO_GetVqeAttr",
         "AO chn 4 is not config vqe and resmp!\n"},
        {"resmp disabled", [&] { return VX_MPI_AO_EnableReSmp(0, 1, 16000); }, 0xA0168005, "VX_MPI_AO_EnableReSmp",
         "AO chn 1 is not enable\n"},
        {"vqe disabled chn", [&] { return VX_MPI_AO_SetVqeAttr(0, 1, &vqe); }, 0xA0168005, "VX_MPI_AO_SetVqeAttr",
         "AO chn 1 is not enable\n"},
        {"enable vqe disabled chn", [&] { return VX_MPI_AO_EnableVqe(0, 1); }, 0xA0168005, "VX_MPI_AO_EnableVqe",
         "AO chn 1 is not enable\n"},
        {"enable chn, no attributes", [&] { return VX_MPI_AO_EnableChn(2, 0); }, 0xA0168007, "", ""},
    };
    // run captures the call's return value and its output. SCOPED_TRACE puts the row's label on
    // any failure, so a mismatch names the call.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        result got = run(r.call);
        EXPECT_EQ((VX_U32)got.ret, r.code);
        expect_line(got, r.fn, r.info);
    }
    // Numbers out of range were refused before any descriptor was bound.
    for (const auto& b : media::requests_of("/dev/ao", 'X', 0)) EXPECT_LT(b.in.size() >= 4 ? b.in[0] : 0, 60);
}

TEST_F(ao_calls, DeviceCallsForwardToTheDriver) {
    // The attribute set on device 1 must come back byte for byte. That only holds if GetPubAttr
    // fills every byte of back, padding included.
    AIO_ATTR_S a = attr(48000, 1, 1, 30, 1024), back{};
    ASSERT_EQ(VX_MPI_AO_SetPubAttr(1, &a), 0);
    ASSERT_EQ(VX_MPI_AO_GetPubAttr(1, &back), 0);
    EXPECT_EQ(memcmp(&a, &back, sizeof a), 0);
    ASSERT_EQ(VX_MPI_AO_Enable(1), 0);
    // The driver side must see the device enabled, not just the library's own state.
    EXPECT_TRUE(media::ao_device_enabled(1));
    VX_S32 vol = 0;
    ASSERT_EQ(VX_MPI_AO_SetVolume(1, -12), 0);
    ASSERT_EQ(VX_MPI_AO_GetVolume(1, &vol), 0);
    EXPECT_EQ(vol, -12);
    VX_U32 mode = 0;
    ASSERT_EQ(VX_MPI_AO_SetTrackMode(1, 2), 0);
    ASSERT_EQ(VX_MPI_AO_GetTrackMode(1, &mode), 0);
    EXPECT_EQ(mode, 2u);
    AUDIO_FADE_S fade = {1, 3, 5}, fade_back{};
    ASSERT_EQ(VX_MPI_AO_SetMute(1, 1, &fade), 0);
    // Only the fade pointer: only the fade bytes.
    ASSERT_EQ(VX_MPI_AO_GetMute(1, nullptr, &fade_back), 0);
    EXPECT_EQ(memcmp(&fade, &fade_back, sizeof fade), 0);
    VX_U32 on = 0;
    // Unmuting with a null fade is accepted.
    ASSERT_EQ(VX_MPI_AO_SetMute(1, 0, nullptr), 0);
    // Fill the fade with nines before GetMute. Then the zero check below shows that GetMute wrote
    // the fade bytes, instead of leaving the caller's memory untouched.
    fade_back = {9, 9, 9};
    ASSERT_EQ(VX_MPI_AO_GetMute(1, &on, &fade_back), 0);
    EXPECT_EQ(on, 0u);
    EXPECT_EQ(fade_back.bFade, 0u); // no fade record: zeros
    // All device calls went through channel 0's descriptor, bound once.
    auto binds = media::requests_of("/dev/ao", 'X', 0);
    // A second bind by any of the device calls above would make this count 2.
    ASSERT_EQ(binds.size(), 1u);
    ASSERT_EQ(VX_MPI_AO_Disable(1), 0);
    ASSERT_EQ(VX_MPI_AO_ClrPubAttr(1), 0);
    // Once the attributes are cleared, GetPubAttr answers 0xA0168007. That is the same code
    // EnableChn gives on device 2, which has no attributes, in the first test.
    EXPECT_EQ(VX_MPI_AO_GetPubAttr(1, &back), (VX_S32)0xA0168007);
}

TEST_F(ao_calls, EnableAllocatesOnceAndDisableReleasesEverything) {
    // Baseline count of live mmz blocks. The enable must add exactly one and the disable must take
    // it away.
    const size_t mmz0 = media::mmz_live();
    start(0, attr(8000, 1, 0, 30, 1024), 3);
    // 30 x 1024 points capped at 16384, 16-bit: two halves of 32768 bytes.
    auto& c = ao::chn(ao::index_of(0, 3));
    EXPECT_EQ(c.stCirBuf[0].u32Size, 32768u);
    // The second half starts right where the first ends. Both halves sit in one block, which is
    // why mmz_live rises by one and not two.
    EXPECT_EQ(c.stCirBuf[1].pu8VirAddr, c.stCirBuf[0].pu8VirAddr + 32768);
    EXPECT_EQ(media::mmz_live(), mmz0 + 1);
    EXPECT_TRUE(media::ao_channel_enabled(0, 3));
    // A second enable of an enabled channel must send no X6 request and allocate nothing.
    const size_t x6 = ao_requests(6);
    EXPECT_EQ(VX_MPI_AO_EnableChn(0, 3), 0);
    EXPECT_EQ(ao_requests(6), x6);
    EXPECT_EQ(media::mmz_live(), mmz0 + 1);

    ASSERT_EQ(VX_MPI_AO_DisableChn(0, 3), 0);
    // The disable returns the block count to the baseline.
    EXPECT_EQ(media::mmz_live(), mmz0);
    EXPECT_FALSE(media::ao_channel_enabled(0, 3));
    std::vector<uint8_t> rec;
    ASSERT_TRUE(media::ao_debug_record(0, 3, 15, rec));
    AO_VQE_DBG_S off;
    memcpy(&off, rec.data(), sizeof off);
    // Bytes 28 to 30 of record 15 must read 64001 in little-endian order.
    EXPECT_EQ(rec[28] | rec[29] << 8 | rec[30] << 16, 64001);
    // After the disable, clearing stConfig.s32WorkSampleRate must leave record 15 all zeros. So
    // that field is the only one the disable leaves set.
    off.stConfig.s32WorkSampleRate = 0;
    std::vector<uint8_t> zero(sizeof off, 0);
    EXPECT_EQ(memcmp(&off, zero.data(), sizeof off), 0);
    ASSERT_TRUE(media::ao_debug_record(0, 3, 14, rec));
    // Record 14 comes back as 16 zero bytes.
    EXPECT_EQ(rec, std::vector<uint8_t>(16, 0));
    // A channel never enabled: nothing reaches the driver.
    const size_t all = media::requests_of("/dev/ao", 'X', 7).size() + ao_requests(14) + ao_requests(15);
    // Disabling a channel that was never enabled still returns 0.
    EXPECT_EQ(VX_MPI_AO_DisableChn(0, 4), 0);
    EXPECT_EQ(media::requests_of("/dev/ao", 'X', 7).size() + ao_requests(14) + ao_requests(15), all);
}

// A work buffer that cannot be had leaves neither block nor driver channel.
TEST_F(ao_calls, FailedWorkBufferDisablesTheDriverChannel) {
    // The failed enable must also give back any mmz block it took before the work buffer failed.
    const size_t mmz0 = media::mmz_live();
    AIO_ATTR_S a = attr(8000, 1, 0, 4, 160);
    ASSERT_EQ(VX_MPI_AO_SetPubAttr(0, &a), 0);
    ASSERT_EQ(VX_MPI_AO_Enable(0), 0);
    // From here, every work buffer allocation fails.
    ao::work_alloc = fail_alloc;
    result r = run([] { return VX_MPI_AO_EnableChn(0, 0); });
    EXPECT_EQ((VX_U32)r.ret, 0xA016800Cu);
    expect_line(r, "VX_MPI_AO_EnableChn", "malloc err when enable ao chn!\n");
    // The driver channel opened during the enable must be closed again by the failure.
    EXPECT_FALSE(media::ao_channel_enabled(0, 0));
    EXPECT_EQ(media::mmz_live(), mmz0);
    // malloc is put back, and the retry on the same channel succeeds. So the failed enable left
    // nothing behind that blocks a second one.
    ao::work_alloc = malloc;
    EXPECT_EQ(VX_MPI_AO_EnableChn(0, 0), 0);
    EXPECT_TRUE(media::ao_channel_enabled(0, 0));
}

// A refused X7 after the buffers are gone: the call answers the driver's code,
// the channel takes no frame into freed memory, and the disable is not done
// until the driver has taken an X7.
TEST_F(ao_calls, RefusedDriverDisableLeavesTheChannelClosedToFrames) {
    start(1, attr(8000, 1, 0, 4, 160), 2);
    // The next X7 request on /dev/ao answers 0x12345.
    media::fail_next("/dev/ao", 'X', 7, 0x12345);
    // DisableChn hands the driver's own code back unchanged.
    EXPECT_EQ(VX_MPI_AO_DisableChn(1, 2), 0x12345);
    std::vector<int16_t> pcm(160, 1);
    AUDIO_FRAME_S f = frame(1, 0, pcm.data(), nullptr, 320, 0);
    EXPECT_EQ(run([&] { return VX_MPI_AO_SendFrame(1, 2, &f, 0); }).ret, (VX_S32)0xA0168005);

    // A retried disable asks the driver again until it lets the channel go;
    // only then does a disable succeed, and after that it sends nothing.
    EXPECT_TRUE(media::ao_channel_enabled(1, 2));
    media::fail_next("/dev/ao", 'X', 7, 0x23456);
    EXPECT_EQ(VX_MPI_AO_DisableChn(1, 2), 0x23456);
    EXPECT_TRUE(media::ao_channel_enabled(1, 2));
    // Number of X7 requests so far. The successful disable adds exactly one, and the disable after
    // it adds none.
    const size_t x7 = ao_requests(7);
    EXPECT_EQ(VX_MPI_AO_DisableChn(1, 2), 0);
    EXPECT_EQ(ao_requests(7), x7 + 1);
    EXPECT_FALSE(media::ao_channel_enabled(1, 2));
    EXPECT_EQ(VX_MPI_AO_DisableChn(1, 2), 0);
    EXPECT_EQ(ao_requests(7), x7 + 1);
    EXPECT_EQ(run([&] { return VX_MPI_AO_SendFrame(1, 2, &f, 0); }).ret, (VX_S32)0xA0168005);

    // The channel comes back as new.
    ASSERT_EQ(VX_MPI_AO_EnableChn(1, 2), 0);
    EXPECT_TRUE(media::ao_channel_enabled(1, 2));
    EXPECT_EQ(VX_MPI_AO_SendFrame(1, 2, &f, 0), 0);
}

TEST_F(ao_calls, MmzFailureAndStatusWords) {
    AIO_ATTR_S a = attr(8000, 1, 0, 4, 160);
    ASSERT_EQ(VX_MPI_AO_SetPubAttr(2, &a), 0);
    ASSERT_EQ(VX_MPI_AO_Enable(2), 0);
    // The next mmz allocation request fails, so EnableChn fails before the channel is usable.
    media::fail_next("/dev/mmz_userdev", 'm', 10, -1);
    result r = run([] { return VX_MPI_AO_EnableChn(2, 1); });
    EXPECT_EQ((VX_U32)r.ret, 0xA016800Cu);
    // The 1280 printed equals this attr's 640-point channel buffer (4 × 160) at two bytes a point.
    expect_line(r, "VX_MPI_AO_EnableChn", "alloc mmb fail, len:1280\n");
    EXPECT_FALSE(media::ao_channel_enabled(2, 1));
    // After the failed allocation, the same channel enables normally.
    ASSERT_EQ(VX_MPI_AO_EnableChn(2, 1), 0);
    AO_CHN_STATE_S st{};
    ASSERT_EQ(VX_MPI_AO_QueryChnStat(2, 1, &st), 0);
    // A freshly enabled channel reports a zero first status word.
    EXPECT_EQ(st.au32Word[0], 0u);
    EXPECT_EQ(VX_MPI_AO_PauseChn(2, 1), 0);
    EXPECT_EQ(VX_MPI_AO_ResumeChn(2, 1), 0);
    EXPECT_GE(VX_MPI_AO_GetFd(2, 1), 0);
    AUDIO_SAVE_FILE_INFO_S info{};
    // Saving is turned on for 4 bytes, and the query right after reports it as saving (1).
    info.bCfg = 1;
    info.u32FileSize = 4;
    ASSERT_EQ(VX_MPI_AO_SaveFile(2, 1, &info), 0);
    VX_U32 saving = 0;
    ASSERT_EQ(VX_MPI_AO_QueryFileStatus(2, 1, &saving), 0);
    EXPECT_EQ(saving, 1u);
    // Clearing a channel without engine: offsets reset and X12 only.
    const size_t x12 = ao_requests(12);
    ASSERT_EQ(VX_MPI_AO_ClearChnBuf(2, 1), 0);
    // Exactly one X12 request per clear.
    EXPECT_EQ(ao_requests(12), x12 + 1);
}
