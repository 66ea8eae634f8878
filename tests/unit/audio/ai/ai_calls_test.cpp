// The input library's device and channel calls against the board's "/dev/ai":
// argument checks with their codes and messages, the enable/disable order, the
// records the driver receives, and the clean-up of failed enables.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai_internal.h"
#include "mpi_ai.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

namespace media = vboard::media;

// The attribute record most tests enable with, a 16000 sample rate with the remaining fields in
// AIO_ATTR_S order; the stereo test copies it and changes only enSoundmode, and the frame fixture
// uses the same values and reads 2048-byte frames.
AIO_ATTR_S mono16k() { return AIO_ATTR_S{16000, 1, 1, 0, 1, 30, 1024, 2, 2, 0}; }

// The one diagnostic line a call printed, or "" when it printed none.
struct result {
    // The call's return value as is; error codes above 0x7FFFFFFF read as negative here, so checks
    // cast them to VX_U32.
    VX_S32 ret;
    // Everything written to stderr during the call, which is empty when the call printed nothing.
    std::string err;
};
// Stderr is captured only around the call, so messages printed by set-up calls outside run() never
// reach a check.
result run(const std::function<VX_S32()>& call) {
    testing::internal::CaptureStderr();
    VX_S32 r = call();
    return {r, testing::internal::GetCapturedStderr()};
}
// Exactly one line: "[Func]:<fn> [Line]:<n> [Info]:<info>".
void expect_line(const result& r, const char* fn, const std::string& info) {
    // fn is pasted into the pattern unescaped, so it must be a plain identifier; [^]* matches any
    // character including newlines, so a second printed line ends up in the info group and fails
    // the comparison with info.
    std::regex form("\\[Func\\]:" + std::string(fn) + " \\[Line\\]:[0-9]+ \\[Info\\]:([^]*)");
    std::smatch m;
    // ASSERT_TRUE in a void helper returns only from the helper; the test goes on, but the failure
    // is recorded.
    ASSERT_TRUE(std::regex_match(r.err, m, form)) << r.err;
    EXPECT_EQ(m[1].str(), info);
}

// Counts only "/dev/ai" requests of type 'Z' with number nr; other devices and types are ignored.
size_t ai_requests(unsigned nr) { return media::requests_of("/dev/ai", 'Z', nr).size(); }

// Installed as ai::cache_alloc so that every allocation through that hook returns nullptr.
void* fail_alloc(size_t) { return nullptr; }

class ai_calls : public ::testing::Test {
protected:
    void SetUp() override {
        media::reset();
        // All four inputs are given signal before MPI_AI_Init runs.
        for (int g = 0; g < 4; ++g) vboard::set_setting("input" + std::to_string(g) + ".signal", "1");
        ASSERT_EQ(MPI_AI_Init(), 0);
        // Descriptors cached by the library are dropped after Init, so the bind requests a test
        // counts come from its own calls.
        ai::drop_fds();
    }
    void TearDown() override {
        // The allocator is restored before the disables below, because a test may leave fail_alloc
        // installed.
        ai::cache_alloc = malloc;
        // Channels are disabled before their device because a device with an enabled channel
        // refuses to be disabled; return codes are ignored since most of these objects were never
        // enabled.
        for (int d = 0; d < AI_DEV_NUM; ++d) {
            for (int c = 0; c < AI_CHN_PER_DEV; ++c) VX_MPI_AI_DisableChn(d, c);
            VX_MPI_AI_Disable(d);
        }
        MPI_AI_Exit();
        media::reset();
    }
    void start(int dev, const AIO_ATTR_S& a) {
        // ASSERT in this helper ends only the helper; callers that must stop on failure rely on
        // gtest recording the fatal failure.
        ASSERT_EQ(VX_MPI_AI_SetPubAttr(dev, &a), 0);
        ASSERT_EQ(VX_MPI_AI_Enable(dev), 0);
    }
};

TEST_F(ai_calls, argument_checks_come_first_in_order_and_open_nothing) {
    AIO_ATTR_S a = mono16k();
    AI_CHN_PARAM_S p{};
    AUDIO_SAVE_FILE_INFO_S f{};
    struct row {
        const char* fn;
        std::function<VX_S32()> call;
        VX_U32 code;
        std::string info; // "" for no message
    } rows[] = {
        {"VX_MPI_AI_SetPubAttr", [&] { return VX_MPI_AI_SetPubAttr(3, &a); }, 0xA0158001, "ai dev 3 is invalid\n"},
        {"VX_MPI_AI_SetPubAttr", [&] { return VX_MPI_AI_SetPubAttr(-1, &a); }, 0xA0158001, "ai dev -1 is invalid\n"},
        {"VX_MPI_AI_SetPubAttr", [&] { return VX_MPI_AI_SetPubAttr(0, nullptr); }, 0xA0158006, ""},
        {"VX_MPI_AI_GetPubAttr", [&] { return VX_MPI_AI_GetPubAttr(2, nullptr); }, 0xA0158006, ""},
        {"VX_MPI_AI_Enable", [&] { return VX_MPI_AI_Enable(3); }, 0xA0158001, "ai dev 3 is invalid\n"},
        {"VX_MPI_AI_Disable", [&] { return VX_MPI_AI_Disable(-5); }, 0xA0158001, "ai dev -5 is invalid\n"},
        {"VX_MPI_AI_ClrPubAttr", [&] { return VX_MPI_AI_ClrPubAttr(7); }, 0xA0158001, "ai dev 7 is invalid\n"},
        {"VX_MPI_AI_SetTrackMode", [&] { return VX_MPI_AI_SetTrackMode(3, 0); }, 0xA0158001, "ai dev 3 is invalid\n"},
        {"VX_MPI_AI_GetTrackMode", [&] { return VX_MPI_AI_GetTrackMode(0, nullptr); }, 0xA0158006, ""},
        {"VX_MPI_AI_EnableChn", [&] { return VX_MPI_AI_EnableChn(3, 20); }, 0xA0158001, "ai dev 3 is invalid\n"},
        {"VX_MPI_AI_EnableChn", [&] { return VX_MPI_AI_EnableChn(0, 20); }, 0xA0158002, "ai chnid 20 is invalid\n"},
        {"VX_MPI_AI_DisableChn", [&] { return VX_MPI_AI_DisableChn(1, -1); }, 0xA0158002, "ai chnid -1 is invalid\n"},
        {"VX_MPI_AI_SetChnParam", [&] { return VX_MPI_AI_SetChnParam(0, 20, &p); }, 0xA0158002, "ai chnid 20 is invalid\n"},
        {"VX_MPI_AI_SetChnParam", [&] { return VX_MPI_AI_SetChnParam(0, 0, nullptr); }, 0xA0158006, ""},
        {"VX_MPI_AI_GetChnParam", [&] { return VX_MPI_AI_GetChnParam(0, 0, nullptr); }, 0xA0158006, ""},
        {"VX_MPI_AI_GetFd", [&] { return VX_MPI_AI_GetFd(0, 20); }, 0xA0158002, "ai chnid 20 is invalid\n"},
        {"VX_MPI_AI_SaveFile", [&] { return VX_MPI_AI_SaveFile(0, 0, nullptr); }, 0xA0158006, ""},
        {"VX_MPI_AI_SaveFile", [&] { return VX_MPI_AI_SaveFile(4, 0, &f); }, 0xA0158001, "ai dev 4 is invalid\n"},
        {"VX_MPI_AI_QueryFileStatus", [&] { return VX_MPI_AI_QueryFileStatus(0, 0, nullptr); }, 0xA0158006, ""},
        {"VX_MPI_AI_EnableAecRefFrame", [&] { return VX_MPI_AI_EnableAecRefFrame(0, 21, 0, 0); }, 0xA0158002,
         "ai chnid 21 is invalid\n"},
        {"VX_MPI_AI_DisableAecRefFrame", [&] { return VX_MPI_AI_DisableAecRefFrame(3, 0); }, 0xA0158001,
         "ai dev 3 is invalid\n"},
    };
    // Rows with an empty info must print nothing at all; the others must print exactly one
    // formatted line.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.fn) + " " + r.info);
        result got = run(r.call);
        EXPECT_EQ(static_cast<VX_U32>(got.ret), r.code);
        if (r.info.empty())
            EXPECT_EQ(got.err, "");
        else
            expect_line(got, r.fn, r.info);
    }
    // None of the rejected calls reached the driver, not even to bind a descriptor.
    EXPECT_TRUE(media::requests("/dev/ai").empty());
}

TEST_F(ai_calls, device_calls_bind_channel_zero_and_pass_records_unchanged) {
    // Differs from mono16k in rate and in the last fields, so a record that is altered on its way
    // to the driver would show up in the byte comparison.
    AIO_ATTR_S a{48000, 1, 1, 0, 1, 30, 1024, 8, 8, 0};
    ASSERT_EQ(VX_MPI_AI_SetPubAttr(2, &a), 0);
    // Request 0 is the bind; its first four bytes are the index the library binds the descriptor
    // to.
    auto bind = media::requests_of("/dev/ai", 'Z', 0);
    ASSERT_EQ(bind.size(), 1u);
    VX_U32 index;
    memcpy(&index, bind[0].in.data(), 4);
    EXPECT_EQ(index, 40u);
    auto set = media::requests_of("/dev/ai", 'Z', 1);
    ASSERT_EQ(set.size(), 1u);
    // The full request code the driver received, compared as a whole.
    EXPECT_EQ(set[0].code, 0x40285A01ul);
    // The record reaches the driver byte for byte, with the same size and contents as the
    // caller's.
    ASSERT_EQ(set[0].in.size(), sizeof a);
    EXPECT_EQ(memcmp(set[0].in.data(), &a, sizeof a), 0);
    AIO_ATTR_S back{};
    ASSERT_EQ(VX_MPI_AI_GetPubAttr(2, &back), 0);
    EXPECT_EQ(memcmp(&back, &a, sizeof a), 0);
    // SetPubAttr and GetPubAttr both ran, yet there is a single bind, so the second call reused
    // the descriptor.
    EXPECT_EQ(ai_requests(0), 1u) << "the descriptor is bound once";

    // Track modes 0..7 reach the driver; 8 does not.
    EXPECT_EQ(VX_MPI_AI_SetTrackMode(2, 7), 0);
    VX_U32 mode = 0;
    ASSERT_EQ(VX_MPI_AI_GetTrackMode(2, &mode), 0);
    EXPECT_EQ(mode, 7u);
    // Mode 8 is refused in the library with the 0xA0158003 code; the request count of 1 that
    // follows shows that only mode 7 reached the driver.
    result bad = run([] { return VX_MPI_AI_SetTrackMode(2, 8); });
    EXPECT_EQ(static_cast<VX_U32>(bad.ret), 0xA0158003u);
    expect_line(bad, "VX_MPI_AI_SetTrackMode", "illegal param: enTrackMode(8)!\n");
    EXPECT_EQ(ai_requests(21), 1u);

    EXPECT_EQ(VX_MPI_AI_ClrPubAttr(2), 0);
    // After ClrPubAttr the driver itself fails the read, and the library returns the driver's code
    // without replacing it.
    EXPECT_EQ(VX_MPI_AI_GetPubAttr(2, &back), static_cast<VX_S32>(0xA0158007)) << "driver's code returned as is";
}

TEST_F(ai_calls, device_with_an_enabled_channel_cannot_be_disabled) {
    start(1, mono16k());
    // A non-negative pool id means the enable mapped a pool for device 1.
    int pool = media::ai_device_pool(1);
    ASSERT_GE(pool, 0);
    ASSERT_EQ(VX_MPI_AI_EnableChn(1, 1), 0);
    EXPECT_TRUE(media::ai_channel_enabled(1, 1));

    result r = run([] { return VX_MPI_AI_Disable(1); });
    EXPECT_EQ(static_cast<VX_U32>(r.ret), 0xA0158009u);
    expect_line(r, "VX_MPI_AI_Disable", "can't disable ai when ai chn enable!\n");
    EXPECT_TRUE(media::ai_device_enabled(1));
    // No request 4 reached the driver, so the refusal is decided in the library from its own count
    // of enabled channels.
    EXPECT_EQ(ai_requests(4), 0u);

    ASSERT_EQ(VX_MPI_AI_DisableChn(1, 1), 0);
    EXPECT_FALSE(media::ai_channel_enabled(1, 1));
    ASSERT_EQ(VX_MPI_AI_Disable(1), 0);
    EXPECT_FALSE(media::ai_device_enabled(1));
    // The pool was unmapped first: enabling again maps the new one.
    start(1, mono16k());
    EXPECT_EQ(VX_MPI_AI_Disable(1), 0);
}

TEST_F(ai_calls, repeated_channel_enable_and_disable_issue_nothing) {
    start(0, mono16k());
    ASSERT_EQ(VX_MPI_AI_EnableChn(0, 0), 0);
    // Clearing the log means only the repeated call's requests are inspected; a second enable or
    // disable of the same channel sends nothing.
    media::clear_requests();
    EXPECT_EQ(VX_MPI_AI_EnableChn(0, 0), 0);
    EXPECT_TRUE(media::requests("/dev/ai").empty());
    ASSERT_EQ(VX_MPI_AI_DisableChn(0, 0), 0);
    media::clear_requests();
    EXPECT_EQ(VX_MPI_AI_DisableChn(0, 0), 0);
    EXPECT_TRUE(media::requests("/dev/ai").empty());
}

TEST_F(ai_calls, channel_disable_tells_the_driver_resampling_and_enhancement_are_off) {
    start(0, mono16k());
    ASSERT_EQ(VX_MPI_AI_EnableChn(0, 1), 0);
    media::clear_requests();
    ASSERT_EQ(VX_MPI_AI_DisableChn(0, 1), 0);
    std::vector<unsigned> order;
    for (const auto& q : media::requests("/dev/ai")) order.push_back(q.nr);
    // A channel disable sends exactly these four requests, in this order.
    EXPECT_EQ(order, (std::vector<unsigned>{18, 11, 19, 13}));

    auto resmp = media::requests_of("/dev/ai", 'Z', 18);
    ASSERT_EQ(resmp.size(), 1u);
    // The resampler record sent on disable is all zero bytes.
    EXPECT_EQ(resmp[0].in, std::vector<uint8_t>(sizeof(AI_RESMP_DBG_S), 0));
    auto vqe = media::requests_of("/dev/ai", 'Z', 19);
    ASSERT_EQ(vqe.size(), 1u);
    AI_VQE_DBG_S off;
    ASSERT_EQ(vqe[0].in.size(), sizeof off);
    memcpy(&off, vqe[0].in.data(), sizeof off);
    EXPECT_EQ(off.bEnable, 0u);
    EXPECT_EQ(off.stConfig.s32WorkSampleRate, 64001);
    EXPECT_EQ(off.stConfig.stAecCfg.s8CngMode, 2);
    // Apart from those two fields the record is zero.
    off.stConfig.s32WorkSampleRate = 0;
    off.stConfig.stAecCfg.s8CngMode = 0;
    AI_VQE_DBG_S zero;
    // memset zeroes padding as well, so the comparison also requires the library to send zeroed
    // padding.
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&off, &zero, sizeof off), 0);
}

TEST_F(ai_calls, failed_pool_mapping_leaves_the_device_disabled) {
    AIO_ATTR_S a = mono16k();
    ASSERT_EQ(VX_MPI_AI_SetPubAttr(0, &a), 0);
    const int code = static_cast<int>(0xA0028010u);
    // Fails the next /dev/vb request 'B' 24 with this code, which makes the enable's pool mapping
    // fail.
    media::fail_next("/dev/vb", 'B', 24, code);
    // The enable returns the failing code unchanged.
    EXPECT_EQ(VX_MPI_AI_Enable(0), code);
    EXPECT_FALSE(media::ai_device_enabled(0));
    // One request 4 was sent during the failed enable, and the device is left not enabled.
    EXPECT_EQ(ai_requests(4), 1u);
    // Nothing is left half-done: the next enable maps the pool.
    EXPECT_EQ(VX_MPI_AI_Enable(0), 0);
    EXPECT_TRUE(media::ai_device_enabled(0));
}

TEST_F(ai_calls, failed_work_buffer_leaves_the_driver_channel_off) {
    start(0, mono16k());
    ai::cache_alloc = fail_alloc;
    result r = run([] { return VX_MPI_AI_EnableChn(0, 1); });
    // A failed work-buffer allocation returns 0xA015800C with its own message, and the driver's
    // channel stays off.
    EXPECT_EQ(static_cast<VX_U32>(r.ret), 0xA015800Cu);
    expect_line(r, "VX_MPI_AI_EnableChn", "ai chn malloc cachbuff err.\n");
    EXPECT_FALSE(media::ai_channel_enabled(0, 1));
    // The device counts no channel enabled, so it can be disabled.
    EXPECT_EQ(VX_MPI_AI_Disable(0), 0);

    ai::cache_alloc = malloc;
    // The device was disabled above, so start sets attributes and enables it again before the
    // channel retry.
    start(0, mono16k());
    EXPECT_EQ(VX_MPI_AI_EnableChn(0, 1), 0);
    EXPECT_TRUE(media::ai_channel_enabled(0, 1));
}

TEST_F(ai_calls, echo_reference_frame_checks_and_records) {
    struct row {
        int ao_dev, ao_chn;
        VX_U32 code;
        std::string info;
    } rows[] = {
        {3, 0, 0xA0168001, "ao dev 3 is invalid\n"},
        {-1, 0, 0xA0168001, "ao dev -1 is invalid\n"},
        {0, 20, 0xA0168002, "ao chnid 20 is invalid\n"},
    };
    for (const row& r : rows) {
        // The AO device and channel ids are checked before anything else, with the AO codes
        // (0xA0168001, 0xA0168002) and "ao" messages.
        result got = run([&] { return VX_MPI_AI_EnableAecRefFrame(0, 0, r.ao_dev, r.ao_chn); });
        EXPECT_EQ(static_cast<VX_U32>(got.ret), r.code);
        expect_line(got, "VX_MPI_AI_EnableAecRefFrame", r.info);
    }
    // Device 0 has no attributes in this test, and the call is refused with 0xA0158007.
    EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_EnableAecRefFrame(0, 0, 1, 2)), 0xA0158007u) << "no attributes";

    AIO_ATTR_S stereo = mono16k();
    stereo.enSoundmode = 1;
    ASSERT_EQ(VX_MPI_AI_SetPubAttr(1, &stereo), 0);
    result st = run([] { return VX_MPI_AI_EnableAecRefFrame(1, 0, 1, 2); });
    EXPECT_EQ(static_cast<VX_U32>(st.ret), 0xA0158003u);
    expect_line(st, "VX_MPI_AI_EnableAecRefFrame", "AecRefFrame don't support stereo!\n");
    // The stereo refusal happens in the library: no request 28 is sent.
    EXPECT_EQ(ai_requests(28), 0u);

    AIO_ATTR_S mono = mono16k();
    ASSERT_EQ(VX_MPI_AI_SetPubAttr(0, &mono), 0);
    // Channel 3 is used without the device being enabled; attributes alone are enough for the
    // reference to be set.
    ASSERT_EQ(VX_MPI_AI_EnableAecRefFrame(0, 3, 1, 2), 0);
    auto z28 = media::requests_of("/dev/ai", 'Z', 28);
    ASSERT_EQ(z28.size(), 1u);
    AI_AO_CHN_S ref;
    memcpy(&ref, z28[0].in.data(), sizeof ref);
    EXPECT_EQ(ref.s32AoDev, 1);
    EXPECT_EQ(ref.s32AoChn, 2);
    EXPECT_EQ(VX_MPI_AI_DisableAecRefFrame(0, 3), 0);
    // The second disable finds no reference set and sends nothing, which leaves one request 29 in
    // total.
    EXPECT_EQ(VX_MPI_AI_DisableAecRefFrame(0, 3), 0);
    EXPECT_EQ(ai_requests(29), 1u) << "only a set reference is disabled";
}

TEST_F(ai_calls, dump_request_and_its_status) {
    AUDIO_SAVE_FILE_INFO_S req;
    // Zeroing the whole record first keeps its padding and unused path bytes fixed, so the byte
    // comparison with the driver's copy is stable.
    memset(&req, 0, sizeof req);
    req.bCfg = 1;
    strcpy(req.aFilePath, "/tmp");
    strcpy(req.aFileName, "x");
    req.u32FileSize = 4;
    ASSERT_EQ(VX_MPI_AI_SaveFile(0, 2, &req), 0);
    auto z26 = media::requests_of("/dev/ai", 'Z', 26);
    ASSERT_EQ(z26.size(), 1u);
    EXPECT_EQ(z26[0].code, 0x42085A1Aul);
    EXPECT_EQ(memcmp(z26[0].in.data(), &req, sizeof req), 0);

    AUDIO_SAVE_FILE_INFO_S status = req;
    status.bCfg = 0;
    media::ai_set_dump_request(0, 2, &status);
    // Starts at 7 so that a written 0 can be told apart from an untouched value.
    VX_U32 saving = 7;
    // The status returned is the bCfg of the dump request stored on the board: 0 gives 0 and 1
    // gives 1.
    ASSERT_EQ(VX_MPI_AI_QueryFileStatus(0, 2, &saving), 0);
    EXPECT_EQ(saving, 0u);
    status.bCfg = 1;
    media::ai_set_dump_request(0, 2, &status);
    ASSERT_EQ(VX_MPI_AI_QueryFileStatus(0, 2, &saving), 0);
    EXPECT_EQ(saving, 1u);
}

TEST_F(ai_calls, channel_parameter_and_descriptor) {
    AI_CHN_PARAM_S p{5};
    // Channel 19 is the highest id accepted; the parameter is read back unchanged.
    ASSERT_EQ(VX_MPI_AI_SetChnParam(2, 19, &p), 0);
    AI_CHN_PARAM_S back{0};
    ASSERT_EQ(VX_MPI_AI_GetChnParam(2, 19, &back), 0);
    EXPECT_EQ(back.u32Param, 5u);
    VX_S32 fd = VX_MPI_AI_GetFd(2, 19);
    EXPECT_GE(fd, 0);
    // A second GetFd on the same channel returns the cached descriptor.
    EXPECT_EQ(VX_MPI_AI_GetFd(2, 19), fd);
    // The next bind request fails with -1; channel 1/7 has not been bound yet, so GetFd must bind
    // it.
    media::fail_next("/dev/ai", 'Z', 0, -1);
    result r = run([] { return VX_MPI_AI_GetFd(1, 7); });
    EXPECT_EQ(static_cast<VX_U32>(r.ret), 0xA0158010u) << "a failed bind leaves no descriptor";
    // The failed bind cached nothing, so this call binds again and succeeds.
    EXPECT_GE(VX_MPI_AI_GetFd(1, 7), 0);
}

TEST_F(ai_calls, init_twice_keeps_state_and_exit_frees_enabled_channels) {
    start(0, mono16k());
    ASSERT_EQ(VX_MPI_AI_EnableChn(0, 0), 0);
    ASSERT_EQ(MPI_AI_Init(), 0);
    result r = run([] { return VX_MPI_AI_Disable(0); });
    // The second Init left the library state alone: the enabled channel still blocks the device
    // disable.
    EXPECT_EQ(static_cast<VX_U32>(r.ret), 0xA0158009u) << "the second start kept the enabled channel";

    // A stop with the channel left enabled gives its buffer back (the leak
    // checker sees it) and a new start begins from nothing.
    ASSERT_EQ(MPI_AI_Exit(), 0);
    ASSERT_EQ(MPI_AI_Init(), 0);
    // After Exit and a new Init the library has no record of the channel: the disable succeeds and
    // sends no request 13.
    EXPECT_EQ(VX_MPI_AI_DisableChn(0, 0), 0);
    EXPECT_EQ(ai_requests(13), 0u);
    AI_VQE_STATE_S& s = g_astVqeState[0][0];
    // trylock returning 0 shows the entry's mutex is still valid and unlocked after the stop; it
    // is unlocked again right after the checks.
    ASSERT_EQ(pthread_mutex_trylock(&s.mutex), 0) << "the entry's mutex survives the stop";
    EXPECT_EQ(s.hUpVqe, nullptr);
    EXPECT_EQ(s.s32ResmpPoolId, -1);
    pthread_mutex_unlock(&s.mutex);
}

}  // namespace
