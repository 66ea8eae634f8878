// System module: argument checks, binding rules, memory-zone names, mappings,
// memory-zone buffers and the start/stop sequence, through the virtual board.
#include <errno.h>
#include <string.h>

#include <functional>

#include "bind_internal.h"
#include "media_fixture.h"
#include "mpi_bind.h"
#include "mpi_sys.h"
#include "vboard/board.h"

using vboard::media::requests_of;

namespace {

class sys_test : public media_test {};

// One null-pointer case: the call, the code and standard-error text it must give, and the request
// type and number that must stay unsent.
struct null_case {
    const char* name;
    std::function<VX_S32()> call;
    uint32_t code;
    const char* message;  // on standard error
    char type;            // request that must not go out
    unsigned nr;
};

TEST_F(sys_test, null_pointers_are_refused_before_any_request) {
    MPP_CHN_S c = chn(16, 0, 0);
    VX_U32 word = 0;
    VX_U64 pts = 0;
    MPP_BIND_DEST_S dests;
    uint8_t bytes[16] = {};
    VX_U32 phys = 0;
    VX_VOID* user = nullptr;
    // All cases expect 0xA0028006; the messages differ by call, and GetCurPts and GetVersion print
    // nothing.
    const null_case cases[] = {
        {"SetConf", [] { return VX_MPI_SYS_SetConf(nullptr); }, 0xA0028006, "null ptr!\n", 'Y', 2},
        {"GetConf", [] { return VX_MPI_SYS_GetConf(nullptr); }, 0xA0028006, "null ptr!\n", 'Y', 3},
        {"GetCurPts", [] { return VX_MPI_SYS_GetCurPts(nullptr); }, 0xA0028006, "", 'Y', 6},
        {"Bind src", [&] { return VX_MPI_SYS_Bind(nullptr, &c); }, 0xA0028006, "Null point \n", 'Y', 7},
        {"Bind dest", [&] { return VX_MPI_SYS_Bind(&c, nullptr); }, 0xA0028006, "Null point \n", 'Y', 7},
        {"UnBind dest", [&] { return VX_MPI_SYS_UnBind(&c, nullptr); }, 0xA0028006, "Null point \n", 'Y', 8},
        {"GetBindByDest dest", [&] { return VX_MPI_SYS_GetBindByDest(nullptr, &c); }, 0xA0028006,
         "Null point \n", 'Y', 9},
        {"GetBindByDest src", [&] { return VX_MPI_SYS_GetBindByDest(&c, nullptr); }, 0xA0028006,
         "Null point \n", 'Y', 9},
        {"GetBindBySrc src", [&] { return VX_MPI_SYS_GetBindBySrc(nullptr, &dests); }, 0xA0028006,
         "Null point \n", 'Y', 9},
        {"GetBindBySrc list", [&] { return VX_MPI_SYS_GetBindBySrc(&c, nullptr); }, 0xA0028006,
         "Null point \n", 'Y', 9},
        {"SetMemConf", [] { return VX_MPI_SYS_SetMemConf(nullptr, "zone"); }, 0xA0028006, "Null point \n", 'Y', 10},
        {"GetMemConf", [] { return VX_MPI_SYS_GetMemConf(nullptr, nullptr); }, 0xA0028006, "Null point \n", 'Y',
         11},
        {"GetKernelConfig", [] { return MPI_SYS_GetKernelConfig(nullptr); }, 0xA0028006, "Null point \n", 'Y', 14},
        {"GetChipId", [] { return VX_MPI_SYS_GetChipId(nullptr); }, 0xA0028006, "Null point \n", 'Y', 15},
        {"MflushCache", [] { return VX_MPI_SYS_MflushCache(0x40000000, nullptr, 4); }, 0xA0028006,
         "Null point \n", 'Y', 17},
        {"Cmd18 first", [&] { return VX_MPI_SYS_Cmd18(nullptr, bytes); }, 0xA0028006, "Null point \n", 'Y', 18},
        {"Cmd18 second", [&] { return VX_MPI_SYS_Cmd18(bytes, nullptr); }, 0xA0028006, "Null point \n", 'Y', 18},
        {"Cmd19", [&] { return VX_MPI_SYS_Cmd19(bytes, nullptr); }, 0xA0028006, "Null point \n", 'Y', 19},
        {"GetVersion", [] { return VX_MPI_SYS_GetVersion(nullptr); }, 0xA0028006, "", 'Y', 0},
        {"Munmap", [] { return VX_MPI_SYS_Munmap(nullptr, 16); }, 0xA0028006, "Null point \n", 'Y', 0},
        {"MmzAlloc phys", [&] { return VX_MPI_SYS_MmzAlloc(nullptr, &user, "b", "z", 64); }, 0xA0028006,
         "Null point \n", 'm', 10},
        {"MmzAllocCached user", [&] { return VX_MPI_SYS_MmzAllocCached(&phys, nullptr, "b", "z", 64); },
         0xA0028006, "Null point \n", 'm', 10},
        {"MmzFlushCache", [] { return VX_MPI_SYS_MmzFlushCache(0, nullptr, 64); }, 0xA0028006, "Null point \n",
         'c', 40},
    };
    (void)word;
    (void)pts;
    for (const null_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        vboard::media::clear_requests();
        testing::internal::CaptureStderr();
        VX_S32 r = tc.call();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(u32(r), tc.code);
        EXPECT_EQ(err, tc.message);
        // 'Y' requests go to "/dev/sys", the others to "/dev/mmz_userdev".
        const char* node = tc.type == 'Y' ? "/dev/sys" : "/dev/mmz_userdev";
        EXPECT_EQ(count_requests(node, tc.type, tc.nr), 0u);
    }
}

// A bind as the caller passes it and the pair the kernel must receive for it.
struct bind_case {
    MPP_CHN_S src, dest;          // as the caller gives them
    MPP_CHN_S sent_src, sent_dest;  // as the kernel sees them
};

TEST_F(sys_test, bind_normalises_records_without_touching_the_callers) {
    // Module 16 and module 5 sources lose their device number, a module 15 source goes to channel
    // 0, destinations of modules 7 and 6 go to channel 0; e.g. (16, 3, 5) to (7, 2, 1) is sent as
    // (16, 0, 5) to (7, 2, 0).
    const bind_case cases[] = {
        {chn(16, 3, 5), chn(7, 2, 1), chn(16, 0, 5), chn(7, 2, 0)},
        {chn(15, 0, 3), chn(6, 1, 1), chn(15, 0, 0), chn(6, 1, 0)},
        {chn(5, 2, 1), chn(8, 0, 3), chn(5, 0, 1), chn(8, 0, 3)},
        {chn(7, 1, 2), chn(8, 0, 4), chn(7, 1, 2), chn(8, 0, 4)},
    };
    for (const bind_case& tc : cases) {
        vboard::media::clear_requests();
        // Bind gets copies, and the comparison with the originals below shows the module
        // normalises its own records, not the caller's.
        MPP_CHN_S src = tc.src, dest = tc.dest;
        ASSERT_EQ(VX_MPI_SYS_Bind(&src, &dest), 0);
        EXPECT_TRUE(same_chn(src, tc.src) && same_chn(dest, tc.dest));
        auto sent = requests_of("/dev/sys", 'Y', 7);
        ASSERT_EQ(sent.size(), 1u);
        auto rec = record_of<MPP_BIND_PAIR_S>(sent[0].in);
        EXPECT_TRUE(same_chn(rec.stSrcChn, tc.sent_src));
        EXPECT_TRUE(same_chn(rec.stDestChn, tc.sent_dest));
        // The board keeps the binding: the query answers the normalised source.
        MPP_CHN_S got = chn(0, 0, 0);
        // The board keeps the normalised pair, so a query by the caller's destination answers the
        // normalised source.
        ASSERT_EQ(VX_MPI_SYS_GetBindByDest(&dest, &got), 0);
        EXPECT_TRUE(same_chn(got, tc.sent_src));
    }
    // A destination that already has a source: the kernel's answer, unchanged.
    MPP_CHN_S src = chn(16, 0, 1), dest = chn(7, 2, 3);
    EXPECT_EQ(u32(VX_MPI_SYS_Bind(&src, &dest)), 0xA0028009u);
}

TEST_F(sys_test, unbind_with_null_source_sends_the_destination_rule_only) {
    MPP_CHN_S src = chn(16, 0, 2), dest = chn(7, 3, 0);
    ASSERT_EQ(VX_MPI_SYS_Bind(&src, &dest), 0);
    vboard::media::clear_requests();
    MPP_CHN_S d = chn(7, 3, 2);
    // With no source, UnBind sends one Y 8 with the normalised destination: (7, 3, 2) goes out as
    // (7, 3, 0).
    EXPECT_EQ(VX_MPI_SYS_UnBind(nullptr, &d), 0);
    auto sent = requests_of("/dev/sys", 'Y', 8);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(same_chn(record_of<MPP_BIND_PAIR_S>(sent[0].in).stDestChn, chn(7, 3, 0)));
    MPP_CHN_S got = chn(1, 1, 1);
    EXPECT_EQ(u32(VX_MPI_SYS_GetBindByDest(&d, &got)), 0xA0028005u);  // board: no such binding
    EXPECT_TRUE(same_chn(got, chn(1, 1, 1)));                          // left alone on failure
}

TEST_F(sys_test, get_bind_by_src_answers_only_the_audio_decoder) {
    MPP_CHN_S src = chn(5, 2, 1);
    MPP_BIND_DEST_S dests;
    testing::internal::CaptureStderr();
    // Module 5 is refused with "Wrong ModId!" and 0xA0028009; unlike Bind, GetBindBySrc normalises
    // the caller's record in place.
    EXPECT_EQ(u32(VX_MPI_SYS_GetBindBySrc(&src, &dests)), 0xA0028009u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wrong ModId!\n");
    EXPECT_TRUE(same_chn(src, chn(5, 0, 1)));  // the caller's record is normalised in place
    MPP_CHN_S venc = chn(8, 0, 0);
    // Module 8 is refused as well, and neither call sends anything to "/dev/sys".
    EXPECT_EQ(u32(VX_MPI_SYS_GetBindBySrc(&venc, &dests)), 0xA0028009u);
    EXPECT_TRUE(vboard::media::requests("/dev/sys").empty());
}

TEST_F(sys_test, audio_decoder_to_output_is_bound_in_user_space) {
    ASSERT_EQ(VX_MPI_SYS_Init(), 0);
    MPP_CHN_S src = chn(24, 0, 5), dest = chn(22, 0, 1);
    // The pair of module 24 to module 22 is kept by the user-space binder that Init set up: the
    // bind and both queries answer without any Y 7 or Y 9.
    EXPECT_EQ(VX_MPI_SYS_Bind(&src, &dest), 0);
    MPP_CHN_S got = chn(0, 0, 0);
    EXPECT_EQ(VX_MPI_SYS_GetBindByDest(&dest, &got), 0);
    EXPECT_TRUE(same_chn(got, src));
    MPP_BIND_DEST_S dests;
    EXPECT_EQ(VX_MPI_SYS_GetBindBySrc(&src, &dests), 0);
    ASSERT_EQ(dests.u32Num, 1u);
    EXPECT_TRUE(same_chn(dests.astMppChn[0], dest));
    EXPECT_EQ(count_requests("/dev/sys", 'Y', 7), 0u);
    EXPECT_EQ(count_requests("/dev/sys", 'Y', 9), 0u);

    // An audio output channel the binder does not know: message, then the kernel.
    MPP_CHN_S other = chn(22, 0, 2);
    testing::internal::CaptureStderr();
    // The binder's miss prints its message, then one Y 9 goes to the kernel, whose 0xA0028005 is
    // returned.
    EXPECT_EQ(u32(VX_MPI_SYS_GetBindByDest(&other, &got)), 0xA0028005u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dest have not bind any Src \n");
    EXPECT_EQ(count_requests("/dev/sys", 'Y', 9), 1u);

    // Unbinding the pair also stays in user space: no Y 8.
    EXPECT_EQ(VX_MPI_SYS_UnBind(&src, &dest), 0);
    EXPECT_EQ(count_requests("/dev/sys", 'Y', 8), 0u);
    EXPECT_EQ(VX_MPI_SYS_Exit(), 0);
}

// The kernel's high-resolution timer flag comes from the board file.
TEST_F(sys_test, kernel_config_carries_the_board_timer_setting) {
    // Each board setting with the timer flag Init must take from it; with no setting the flag is
    // 1.
    const struct {
        const char* value;
        VX_S32 want;
    } cases[] = {{nullptr, 1}, {"0", 0}, {"1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        vboard::clear_settings();
        if (c.value) vboard::set_setting("hr_timer", c.value);
        // -1 matches no expected value, so a value left by the previous case cannot pass.
        g_s32HRTimer = -1;
        ASSERT_EQ(VX_MPI_SYS_Init(), 0);
        EXPECT_EQ(g_s32HRTimer, c.want);
        EXPECT_EQ(VX_MPI_SYS_Exit(), 0);
    }
    vboard::clear_settings();
}

TEST_F(sys_test, start_sequence_and_stop_leave_the_binder_empty) {
    // The scripted Y 14 answer's first word is 1, which Init stores in g_s32HRTimer.
    vboard::media::script_next("/dev/sys", 'Y', 14, {1, 0, 0, 0});
    ASSERT_EQ(VX_MPI_SYS_Init(), 0);
    EXPECT_EQ(g_s32HRTimer, 1);
    auto log = vboard::media::requests("/dev/sys");
    ASSERT_GE(log.size(), 2u);
    // Init sends Y 0 first and Y 14 for the kernel configuration second.
    EXPECT_EQ(log[0].nr, 0u);
    EXPECT_EQ(log[1].nr, 14u);
    // After Init the binder holds the audio output receiver and the audio decoder sender contexts.
    EXPECT_NE(MPI_SYS_BIND_GetCtx(VX_ID_AO, MPP_BIND_ROLE_RECEIVER), nullptr);
    EXPECT_NE(MPI_SYS_BIND_GetCtx(VX_ID_ADEC, MPP_BIND_ROLE_SENDER), nullptr);
    // A second audio start does nothing (a binder restart would empty its tables).
    EXPECT_EQ(MPI_AUDIO_Init(), 0);
    EXPECT_NE(MPI_SYS_BIND_GetCtx(VX_ID_AO, MPP_BIND_ROLE_RECEIVER), nullptr);
    // Y0 again on every start.
    ASSERT_EQ(VX_MPI_SYS_Init(), 0);
    EXPECT_EQ(count_requests("/dev/sys", 'Y', 0), 2u);

    // One Exit sends one Y 1 and removes both binder contexts, although Init ran twice.
    ASSERT_EQ(VX_MPI_SYS_Exit(), 0);
    EXPECT_EQ(count_requests("/dev/sys", 'Y', 1), 1u);
    EXPECT_EQ(MPI_SYS_BIND_GetCtx(VX_ID_AO, MPP_BIND_ROLE_RECEIVER), nullptr);
    EXPECT_EQ(MPI_SYS_BIND_GetCtx(VX_ID_ADEC, MPP_BIND_ROLE_SENDER), nullptr);
    // Stop and start again, as every pipeline rebuild does.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(VX_MPI_SYS_Init(), 0);
        ASSERT_EQ(VX_MPI_SYS_Exit(), 0);
    }
}

TEST_F(sys_test, start_failures) {
    // A refused Y 0 is returned unchanged; Init stops before Y 14 and sets up no binder.
    vboard::media::fail_next("/dev/sys", 'Y', 0, static_cast<int>(0xA0028010u));
    EXPECT_EQ(u32(VX_MPI_SYS_Init()), 0xA0028010u);
    EXPECT_EQ(count_requests("/dev/sys", 'Y', 14), 0u);
    EXPECT_EQ(MPI_SYS_BIND_GetCtx(VX_ID_AO, MPP_BIND_ROLE_RECEIVER), nullptr);

    // A failed Y 14 makes Init return -1 with both messages, again without a binder.
    vboard::media::fail_next("/dev/sys", 'Y', 14, -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VX_MPI_SYS_Init(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "System get Kernel Config failed!\nGet Kernel Config failed!\n");
    EXPECT_EQ(MPI_SYS_BIND_GetCtx(VX_ID_AO, MPP_BIND_ROLE_RECEIVER), nullptr);
    SYS_KERNEL_CONF_S conf;
    vboard::media::fail_next("/dev/sys", 'Y', 14, -1);
    testing::internal::CaptureStderr();
    // Called directly, a failing Y 14 gives 0xA0028010; its standard-error text is only drained
    // here.
    EXPECT_EQ(u32(MPI_SYS_GetKernelConfig(&conf)), 0xA0028010u);
    testing::internal::GetCapturedStderr();
}

TEST_F(sys_test, configuration_chip_id_and_commands) {
    VX_U32 conf = 16, back = 0;
    // The configuration word travels to the board and back: 16 is read back and held by the board.
    EXPECT_EQ(VX_MPI_SYS_SetConf(&conf), 0);
    EXPECT_EQ(VX_MPI_SYS_GetConf(&back), 0);
    EXPECT_EQ(back, 16u);
    EXPECT_EQ(vboard::media::sys_conf(), 16u);

    VX_U32 chip = 0;
    EXPECT_EQ(VX_MPI_SYS_GetChipId(&chip), 0);
    // The board's chip id starts different from the value set below, so the second read shows
    // GetChipId returns what the board reports.
    EXPECT_NE(chip, 0x7600b200u);
    vboard::media::set_chip_id(0x7600b200u);
    EXPECT_EQ(VX_MPI_SYS_GetChipId(&chip), 0);
    EXPECT_EQ(chip, 0x7600b200u);

    EXPECT_EQ(VX_MPI_SYS_Cmd16(), 0);
    uint8_t in8[8] = {1, 2, 3, 4, 5, 6, 7, 8}, in16[16] = {9, 9, 9};
    // Cmd18 sends its 8-byte and 16-byte arguments as one 24-byte record, in that order.
    EXPECT_EQ(VX_MPI_SYS_Cmd18(in8, in16), 0);
    auto y18 = requests_of("/dev/sys", 'Y', 18);
    ASSERT_EQ(y18.size(), 1u);
    EXPECT_EQ(memcmp(y18[0].in.data(), in8, 8), 0);
    EXPECT_EQ(memcmp(y18[0].in.data() + 8, in16, 16), 0);

    // Y19's 16 bytes come back only when the kernel accepts.
    uint8_t out[16];
    memset(out, 0xEE, sizeof out);
    // Y 19 is scripted to answer 16 bytes of 0x5A.
    vboard::media::script_next("/dev/sys", 'Y', 19, std::vector<uint8_t>(16, 0x5A), 8);
    EXPECT_EQ(VX_MPI_SYS_Cmd19(in8, out), 0);
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[15], 0x5A);
    memset(out, 0xEE, sizeof out);
    // The same answer with result -7: the result comes back unchanged and out keeps its 0xEE fill.
    vboard::media::script_next("/dev/sys", 'Y', 19, std::vector<uint8_t>(16, 0x5A), 8, -7);
    EXPECT_EQ(VX_MPI_SYS_Cmd19(in8, out), -7);
    EXPECT_EQ(out[0], 0xEE);
}

TEST_F(sys_test, version_string) {
    char buf[64];
    // The 'x' fill shows the call writes the terminating zero.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(VX_MPI_SYS_GetVersion(buf), 0);
    EXPECT_STREQ(buf, "VX_VERSION=VX8800_MPP_V1.0.5.0 B040 Release");
}

TEST_F(sys_test, media_clock_ignores_the_wall_clock) {
    VX_U64 a = 0, b = 0;
    // After a base of 5000000 the next reading is at least that and less than 60000000 above it.
    ASSERT_EQ(VX_MPI_SYS_InitPtsBase(5000000), 0);
    ASSERT_EQ(VX_MPI_SYS_GetCurPts(&a), 0);
    EXPECT_GE(a, 5000000u);
    EXPECT_LT(a, 5000000u + 60000000u);
    int64_t saved = vboard::clock_offset_us();
    vboard::set_clock_offset_us(saved + 3600ll * 1000000);  // "date -s" an hour ahead
    ASSERT_EQ(VX_MPI_SYS_GetCurPts(&b), 0);
    vboard::set_clock_offset_us(saved);
    // With the wall clock an hour ahead the media clock does not jump: b stays within 60000000
    // after a.
    EXPECT_GE(b, a);
    EXPECT_LT(b - a, 60000000u);
    // SyncPts(100) resets the base, so the next reading falls below 60000000.
    ASSERT_EQ(VX_MPI_SYS_SyncPts(100), 0);
    ASSERT_EQ(VX_MPI_SYS_GetCurPts(&a), 0);
    EXPECT_LT(a, 60000000u);
}

TEST_F(sys_test, memory_zone_names) {
    MPP_CHN_S c = chn(8, 0, 3);
    EXPECT_EQ(VX_MPI_SYS_SetMemConf(&c, "abcdefghijklmnopqrst"), 0);  // 20 characters
    auto y10 = requests_of("/dev/sys", 'Y', 10);
    ASSERT_EQ(y10.size(), 1u);
    // The Y 10 record carries the channel and the first 16 characters; the rest of the name field
    // is zero.
    auto rec = record_of<MPP_MEM_CONF_S>(y10[0].in);
    EXPECT_TRUE(same_chn(rec.stChn, c));
    EXPECT_EQ(std::string(rec.acMmzName, 16), "abcdefghijklmnop");
    for (size_t i = 16; i < sizeof rec.acMmzName; ++i) EXPECT_EQ(rec.acMmzName[i], 0);

    char name[17] = {};
    // Seventeen bytes hold the 16 characters and the terminating zero.
    EXPECT_EQ(VX_MPI_SYS_GetMemConf(&c, name), 0);
    EXPECT_STREQ(name, "abcdefghijklmnop");
    EXPECT_EQ(VX_MPI_SYS_SetMemConf(&c, nullptr), 0);  // the default zone
    memset(name, 0, sizeof name);
    EXPECT_EQ(VX_MPI_SYS_GetMemConf(&c, name), 0);
    EXPECT_STREQ(name, "");
    // With a channel but no name buffer GetMemConf still returns 0.
    EXPECT_EQ(VX_MPI_SYS_GetMemConf(&c, nullptr), 0);
}

TEST_F(sys_test, get_mem_conf_never_writes_past_seventeen_bytes) {
    // The kernel's name field holds 20 characters; callers size for 16 and a zero.
    MPP_MEM_CONF_S answer;
    memset(&answer, 0, sizeof answer);
    answer.stChn = chn(21, 0, 1);
    memcpy(answer.acMmzName, "ABCDEFGHIJKLMNOPQRST", 20);
    // The kernel's answer fills 20 characters of the name field.
    vboard::media::script_next("/dev/sys", 'Y', 11, bytes_of(answer));
    struct {
        char name[17];
        char canary[8];
    } buf;
    memset(&buf, 0, sizeof buf);
    // The canary sits right after the 17-byte name and would show any write beyond it.
    memcpy(buf.canary, "CANARY!", 8);
    MPP_CHN_S c = chn(21, 0, 1);
    EXPECT_EQ(VX_MPI_SYS_GetMemConf(&c, buf.name), 0);
    EXPECT_EQ(std::string(buf.name), "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(buf.canary, "CANARY!");
}

TEST_F(sys_test, failed_open_of_sys_returns_errno) {
    // With the devices closed the next call opens "/dev/sys" again, and that open now fails
    // because the node is gone.
    ASSERT_EQ(VX_MPI_SYS_CloseDevices(), 0);
    vboard::unregister_device("/dev/sys");
    VX_U32 w = 0;
    testing::internal::CaptureStderr();
    // Both calls return the open's errno, ENOENT, MmapCache returns null, and the captured text
    // begins with "open sys: ".
    EXPECT_EQ(VX_MPI_SYS_GetConf(&w), ENOENT);
    EXPECT_EQ(VX_MPI_SYS_GetDeviceFd(), ENOENT);
    EXPECT_EQ(VX_MPI_SYS_MmapCache(vboard::media::kPhysBase, 16), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("open sys: ", 0), 0u) << err;
    // With the board reinstalled, the next call reopens "/dev/sys" and gets a valid descriptor.
    vboard::media::install();
    EXPECT_EQ(VX_MPI_SYS_GetConf(&w), 0);
    EXPECT_GT(VX_MPI_SYS_GetDeviceFd(), 0);
}

}  // namespace
