// User-space binder: registration and channel checks, limits, sending, the
// callbacks (including ones that call the binder again), a model of random
// bind/unbind/send sequences, and the assertion reports.
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "bind_internal.h"
#include "media_fixture.h"
#include "mpi_ao.h"
#include "mpi_bind.h"
#include "mpi_peers.h"
#include "mpi_sys.h"

namespace {

// One recorded callback call: the module number the template was built for, device, channel, and
// the word, type and data that were passed. Reset records store 0 for word and type.
struct delivery {
    int mod, dev, chn;
    VX_U32 word;
    int type;
    void* data;
};

// Appended by receive<MOD> and reentrant in call order, so tests can check delivery order. SetUp
// clears it.
std::vector<delivery> g_seen;
// What receive<MOD> returns for module MOD. The sending test sets two different answers to see how
// the binder merges them into SendData's result.
VX_S32 g_answer[64];  // per receiver module

// One receive function per module number, so each record shows which receiver's entry the binder
// called.
template <int MOD>
VX_S32 receive(VX_S32 dev, VX_S32 chn, VX_U32 word, MPP_DATA_TYPE_E type, VX_VOID* data) {
    g_seen.push_back({MOD, dev, chn, word, type, data});
    return g_answer[MOD];
}

std::vector<delivery> g_resets;
// Records the data pointer the binder passes on a reset and always answers 0.
template <int MOD>
VX_S32 reset_cb(VX_S32 dev, VX_S32 chn, VX_VOID* data) {
    g_resets.push_back({MOD, dev, chn, 0, 0, data});
    return 0;
}

class bind_test : public media_test {
protected:
    // The recorders and answers are cleared before the binder starts, so no state carries over
    // from an earlier test.
    void SetUp() override {
        media_test::SetUp();
        g_seen.clear();
        g_resets.clear();
        memset(g_answer, 0, sizeof g_answer);
        ASSERT_EQ(MPI_SYS_BIND_Init(), 0);
    }
    // Unregister first: the binder's exit keeps contexts that are still registered.
    void TearDown() override {
        // Return values are ignored. Tests that unregister a module themselves remove it from
        // these lists first.
        for (auto& m : senders_) MPI_SYS_BIND_UnRegisterSender(m);
        for (auto& m : receivers_) MPI_SYS_BIND_UnRegisterReceiver(m);
        MPI_SYS_BIND_Exit();
    }
    // The module is remembered for TearDown. An ASSERT failing here only returns from this helper,
    // and the test goes on.
    void sender(int mod, VX_U32 devs, VX_U32 chns, MPP_BIND_CHANGE_FN cb = nullptr) {
        MPP_BIND_SENDER_S s = {static_cast<MOD_ID_E>(mod), devs, chns, cb};
        ASSERT_EQ(MPI_SYS_BIND_RegisterSender(&s), 0);
        senders_.push_back(static_cast<MOD_ID_E>(mod));
    }
    void receiver(int mod, VX_U32 devs, VX_U32 chns, MPP_BIND_RECEIVE_FN fn, MPP_BIND_RESET_FN reset = nullptr) {
        MPP_BIND_RECEIVER_S r = {static_cast<MOD_ID_E>(mod), devs, chns, fn, reset};
        ASSERT_EQ(MPI_SYS_BIND_RegisterReceiver(&r), 0);
        receivers_.push_back(static_cast<MOD_ID_E>(mod));
    }
    // Source channel `src` of module 24 bound to channel `dst` of receiver 30
    // delivers one frame there; the binding is undone after.
    void bound_delivery(int src, int dst) {
        MPP_CHN_S s = chn(24, 0, src), d = chn(30, 0, dst);
        ASSERT_EQ(MPI_SYS_Bind(&s, &d), 0);
        // Counting from the current size lets tests call this after earlier deliveries.
        const size_t seen = g_seen.size();
        int frame = 0;
        // VX_ID_ADEC is the module printed as 24 in the messages below, so this sends on the
        // source bound above.
        EXPECT_EQ(MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, src, 0, MPP_DATA_AUDIO_FRAME, &frame), 0);
        ASSERT_EQ(g_seen.size(), seen + 1);
        EXPECT_EQ(g_seen.back().chn, dst);
        ASSERT_EQ(MPI_SYS_UnBind(&s, &d), 0);
    }
    std::vector<MOD_ID_E> senders_, receivers_;
};

// One expected outcome: the call, its exact return code read as unsigned, and the exact stderr
// text, where "" means nothing was printed.
struct call_case {
    const char* name;
    std::function<VX_S32()> call;
    uint32_t code;
    std::string message;
};

// Stderr is captured around each call, so the printed message and the code are checked together.
// SCOPED_TRACE names the case that failed.
void run_cases(const std::vector<call_case>& cases) {
    for (const call_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        testing::internal::CaptureStderr();
        VX_S32 r = tc.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), tc.message);
        EXPECT_EQ(u32(r), tc.code);
    }
}

TEST_F(bind_test, registration_checks) {
    sender(24, 1, 32);
    // Same module as the sender registered above, used for the duplicate case.
    MPP_BIND_SENDER_S s = {VX_ID_ADEC, 1, 32, nullptr};
    MPP_BIND_SENDER_S zero = {static_cast<MOD_ID_E>(25), 0, 32, nullptr};
    MPP_BIND_SENDER_S high = {static_cast<MOD_ID_E>(52), 1, 1, nullptr};
    MPP_BIND_RECEIVER_S no_cb = {VX_ID_AO, 3, 20, nullptr, nullptr};
    MPP_BIND_RECEIVER_S zero_chn = {VX_ID_AO, 3, 0, receive<22>, nullptr};
    // The cases depend on the state here. 'twice' fails because module 24 is already registered,
    // and 'unregister unknown' fails because no receiver 22 exists. Module 52 is refused with no
    // message.
    run_cases({
        {"role", [&] { return MPI_SYS_BIND_Register(&s, 2); }, 0xA0028003, ""},
        {"null sender", [] { return MPI_SYS_BIND_RegisterSender(nullptr); }, 0xA0028006, "Null point \n"},
        {"null receiver", [] { return MPI_SYS_BIND_RegisterReceiver(nullptr); }, 0xA0028006, "Null point \n"},
        {"no receive callback", [&] { return MPI_SYS_BIND_RegisterReceiver(&no_cb); }, 0xA0028006,
         "Null point \n"},
        {"module 52", [&] { return MPI_SYS_BIND_RegisterSender(&high); }, 0xA0028003, ""},
        {"twice", [&] { return MPI_SYS_BIND_RegisterSender(&s); }, 0xA0028009, "Mod 24 have register !\n"},
        {"0 devices", [&] { return MPI_SYS_BIND_RegisterSender(&zero); }, 0xA0028003,
         "u32MaxDevCnt or u32MaxChnCnt invalid !\n"},
        {"0 channels", [&] { return MPI_SYS_BIND_RegisterReceiver(&zero_chn); }, 0xA0028003,
         "u32MaxDevCnt or u32MaxChnCnt invalid !\n"},
        {"unregister 52", [] { return MPI_SYS_BIND_UnRegisterSender(static_cast<MOD_ID_E>(52)); }, 0xA0028003,
         ""},
        {"unregister unknown", [] { return MPI_SYS_BIND_UnRegisterReceiver(VX_ID_AO); }, 0xA0028009,
         "Mod:22 have not register ! \n"},
    });
    // The same module may be sender and receiver: the roles have their own tables.
    receiver(24, 1, 1, receive<24>);
}

// Receiver 30 gets 200 channels, so the bind limit per source, and not the channel count, is what
// stops the 129th bind.
TEST_F(bind_test, channel_checks_and_limits) {
    sender(24, 1, 32);
    receiver(30, 1, 200, receive<30>);
    MPP_CHN_S src = chn(24, 0, 3);
    // 'device = count' and 'channel = count' show that an index equal to the registered count is
    // refused (1 device, 32 channels). Unbinding a destination with no source returns 0 and prints
    // nothing.
    run_cases({
        {"null", [&] { return MPI_SYS_Bind(nullptr, &src); }, 0xA0028006, "Null point \n"},
        {"module 60", [&] { auto d = chn(60, 0, 0); return MPI_SYS_Bind(&src, &d); }, 0xA0028003,
         "ModId:60 is invalid !\n"},
        {"not a receiver", [&] { auto d = chn(9, 0, 0); return MPI_SYS_Bind(&src, &d); }, 0xA0028003,
         "ModId:9() is not supported !\n"},
        {"not a sender", [&] { auto s = chn(30, 0, 0), d = chn(30, 0, 1); return MPI_SYS_Bind(&s, &d); },
         0xA0028003, "ModId:30() is not supported !\n"},
        {"device = count", [&] { auto d = chn(30, 1, 0); return MPI_SYS_Bind(&src, &d); }, 0xA0028003,
         "Bind dev or chn is invalid, dev:1, chn:0 !\n"},
        {"channel = count", [&] { auto s = chn(24, 0, 32), d = chn(30, 0, 0); return MPI_SYS_Bind(&s, &d); },
         0xA0028003, "Bind dev or chn is invalid, dev:0, chn:32 !\n"},
        {"negative channel", [&] { auto d = chn(30, 0, -1); return MPI_SYS_Bind(&src, &d); }, 0xA0028003,
         "Bind dev or chn is invalid, dev:0, chn:-1 !\n"},
        {"unbind null", [] { return MPI_SYS_UnBind(nullptr, nullptr); }, 0xA0028006, "Null point \n"},
        {"unbind unbound", [] { auto d = chn(30, 0, 7); return MPI_SYS_UnBind(nullptr, &d); }, 0, ""},
    });

    // After this bind d0 has source (24,0,3). A second source for it is refused, and the message
    // names the existing source.
    MPP_CHN_S d0 = chn(30, 0, 0);
    ASSERT_EQ(MPI_SYS_Bind(&src, &d0), 0);
    MPP_CHN_S other = chn(24, 0, 4);
    run_cases({{"second source", [&] { return MPI_SYS_Bind(&other, &d0); }, 0xA0028009,
                "Dest have bind Src:(,0,3) !\n"}});

    // 128 destinations per source; the 129th is refused.
    for (int c = 1; c < 128; ++c) {
        // Channels 1–127 together with d0 make 128 destinations for src.
        MPP_CHN_S d = chn(30, 0, c);
        ASSERT_EQ(MPI_SYS_Bind(&src, &d), 0) << c;
    }
    MPP_CHN_S d128 = chn(30, 0, 128);
    run_cases({{"129th", [&] { return MPI_SYS_Bind(&src, &d128); }, 0xA0028009, "src bind max(128) err!\n"}});
    // The call still returns 0 and fills all 128 entries. It prints a message when the source is
    // at the limit.
    MPP_BIND_DEST_S list;
    testing::internal::CaptureStderr();
    EXPECT_EQ(MPI_SYS_GetBindBySrc(&src, &list), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bind src(mod:24,dev:0,chn:3) too many \n");
    ASSERT_EQ(list.u32Num, 128u);
    // Entries come back in binding order: d0 first, then channels 1 to 127.
    for (int c = 0; c < 128; ++c) EXPECT_TRUE(same_chn(list.astMppChn[c], chn(30, 0, c)));
    int data = 0;
    // One send reaches all 128 destinations, each recorded once.
    EXPECT_EQ(MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 3, 0, MPP_DATA_AUDIO_FRAME, &data), 0);
    EXPECT_EQ(g_seen.size(), 128u);
    for (int c = 0; c < 128; ++c) {
        MPP_CHN_S d = chn(30, 0, c);
        ASSERT_EQ(MPI_SYS_UnBind(&src, &d), 0);
    }
}

TEST_F(bind_test, sending) {
    sender(24, 1, 32);
    // Receiver 30 has one device of 8 channels and receiver 31 has two devices of 4 channels, so b
    // at device 1 is in range.
    receiver(30, 1, 8, receive<30>);
    receiver(31, 2, 4, receive<31>);
    int frame = 0;
    // 'never bound' uses a valid but unbound channel. 'device 3' is past sender 24's single
    // device. 'no sender' uses module 22, which has no sender entry.
    run_cases({
        {"null data", [] { return MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 1, 0, MPP_DATA_AUDIO_FRAME, nullptr); },
         0xA0028006, "Null point \n"},
        {"never bound", [&] { return MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 7, 0, MPP_DATA_AUDIO_FRAME, &frame); },
         0xA0028009, "Mod 24, dev 0, chn 7, have not bind !\n"},
        {"device 3", [&] { return MPI_SYS_BIND_SendData(VX_ID_ADEC, 3, 0, 0, MPP_DATA_AUDIO_FRAME, &frame); },
         0xA0028009, "Bind dev or chn is invalid, dev:3, chn:0 !\n"},
        {"no sender", [&] { return MPI_SYS_BIND_SendData(VX_ID_AO, 0, 0, 0, MPP_DATA_AUDIO_FRAME, &frame); },
         0xA0028009, "ModId:22() is not supported !\n"},
    });

    // One source feeds two receiver modules. Deliveries follow binding order, a first and then b.
    MPP_CHN_S src = chn(24, 0, 1), a = chn(30, 0, 5), b = chn(31, 1, 2);
    ASSERT_EQ(MPI_SYS_Bind(&src, &a), 0);
    ASSERT_EQ(MPI_SYS_Bind(&src, &b), 0);
    // The answers differ, so the result shows both were merged: 0x1 and 0x4 give 0x5.
    g_answer[30] = 0x1;
    g_answer[31] = 0x4;
    EXPECT_EQ(MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 1, 77, MPP_DATA_AUDIO_FRAME, &frame), 0x5);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(std::make_tuple(g_seen[0].mod, g_seen[0].dev, g_seen[0].chn), std::make_tuple(30, 0, 5));
    EXPECT_EQ(std::make_tuple(g_seen[1].mod, g_seen[1].dev, g_seen[1].chn), std::make_tuple(31, 1, 2));
    EXPECT_EQ(g_seen[1].word, 77u);
    EXPECT_EQ(g_seen[1].type, MPP_DATA_AUDIO_FRAME);
    EXPECT_EQ(g_seen[1].data, &frame);

    MPP_CHN_S got;
    EXPECT_EQ(MPI_SYS_GetBindByDest(&b, &got), 0);
    EXPECT_TRUE(same_chn(got, src));

    // A receiver that went away is skipped with a message.
    ASSERT_EQ(MPI_SYS_BIND_UnRegisterReceiver(static_cast<MOD_ID_E>(31)), 0);
    // Already unregistered here, so TearDown must not unregister it again.
    receivers_.pop_back();
    g_seen.clear();
    testing::internal::CaptureStderr();
    // Only receiver 30 is called now, so the result is its answer, 0x1.
    EXPECT_EQ(MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 1, 0, MPP_DATA_AUDIO_FRAME, &frame), 0x1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mod 31 have not register !\n");
    EXPECT_EQ(g_seen.size(), 1u);

    // The entry of a receiver that went away stays in the source's list.
    ASSERT_EQ(MPI_SYS_UnBind(nullptr, &a), 0);
    // With a unbound, only b's entry remains, and its receiver is gone. The send still returns 0
    // and prints the same message, so the entry outlives the receiver's registration.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 1, 0, MPP_DATA_AUDIO_FRAME, &frame), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mod 31 have not register !\n");
    testing::internal::CaptureStderr();
    // a has lost its source, so the lookup fails with a message.
    EXPECT_EQ(u32(MPI_SYS_GetBindByDest(&a, &got)), 0xA0028003u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dest have not bind any Src \n");
}

TEST_F(bind_test, sending_after_all_destinations_left) {
    sender(24, 1, 32);
    receiver(30, 1, 8, receive<30>);
    // A source whose last destination was unbound gets its own message, unlike the never-bound
    // case in the sending test.
    MPP_CHN_S src = chn(24, 0, 2), d = chn(30, 0, 0);
    ASSERT_EQ(MPI_SYS_Bind(&src, &d), 0);
    ASSERT_EQ(MPI_SYS_UnBind(&src, &d), 0);
    int frame = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 2, 0, MPP_DATA_AUDIO_FRAME, &frame)), 0xA0028009u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "have not Binder !\n");
}

// A sender that registered again with more channels must not index past the
// source-buffer array made at its first registration.
TEST_F(bind_test, sender_registered_again_with_more_channels) {
    sender(24, 1, 2);
    receiver(30, 1, 8, receive<30>);
    // Registered again with 32 channels after a first registration with 2. Channel 31 below lies
    // past the first registration's range.
    ASSERT_EQ(MPI_SYS_BIND_UnRegisterSender(VX_ID_ADEC), 0);
    senders_.clear();
    sender(24, 1, 32);
    MPP_CHN_S src = chn(24, 0, 31), d = chn(30, 0, 1);
    ASSERT_EQ(MPI_SYS_Bind(&src, &d), 0);
    int frame = 0;
    EXPECT_EQ(MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 31, 0, MPP_DATA_AUDIO_FRAME, &frame), 0);
    EXPECT_EQ(g_seen.size(), 1u);
    ASSERT_EQ(MPI_SYS_UnBind(&src, &d), 0);
}

// The binder's exit frees the source buffers but keeps registered contexts; a
// bind made before the next start must not reach the freed table.
TEST_F(bind_test, bind_after_exit_with_modules_still_registered) {
    // Both modules stay registered through Exit, and bound_delivery then binds before any new
    // Init. TearDown still unregisters them and exits again.
    sender(24, 1, 4);
    receiver(30, 1, 4, receive<30>);
    ASSERT_EQ(MPI_SYS_BIND_Exit(), 0);
    bound_delivery(2, 1);
}

// One record per change callback: the source's device and channel, and a copy of its destination
// list at that call.
std::vector<std::pair<std::pair<int, int>, std::vector<MPP_CHN_S>>> g_changes;
VX_S32 on_change(VX_S32 dev, VX_S32 chn, MPP_BIND_DEST_S* list) {
    // The list is copied, so later checks do not depend on the pointer.
    g_changes.push_back({{dev, chn}, std::vector<MPP_CHN_S>(list->astMppChn, list->astMppChn + list->u32Num)});
    // Called with no binder lock held: asking the binder back must not hang.
    MPP_CHN_S src = {VX_ID_VPSS, dev, chn};
    // The same source is queried again, and its count must match the list the callback received.
    MPP_BIND_DEST_S again;
    EXPECT_EQ(MPI_SYS_GetBindBySrc(&src, &again), 0);
    EXPECT_EQ(again.u32Num, list->u32Num);
    return 0;
}

// The audio start registers the output and the decoder between two binder
// starts when a first start failed part-way and is tried again: the binder's
// second start must keep what the modules registered after the first.
TEST_F(bind_test, a_start_tried_again_keeps_the_registrations) {
    sender(24, 1, 4);
    receiver(30, 1, 4, receive<30>);
    // A second Init while modules are registered must keep them, and the delivery below uses both.
    ASSERT_EQ(MPI_SYS_BIND_Init(), 0);
    bound_delivery(1, 3);

    // Through the audio start: the decoder's module number is taken, so the
    // first start fails after the output registered; the second succeeds and
    // a decoder channel binds to an output channel.
    MPI_SYS_BIND_UnRegisterSender(VX_ID_ADEC);
    senders_.clear();
    sender(24, 1, 32);
    testing::internal::CaptureStderr();
    // Fails after the output registered, and prints the decoder's failure somewhere in its output.
    EXPECT_EQ(MPI_AUDIO_Init(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("initialize adec mpi failed!\n"), std::string::npos);
    // Freeing module 24 lets the retried audio start register its decoder.
    ASSERT_EQ(MPI_SYS_BIND_UnRegisterSender(VX_ID_ADEC), 0);
    senders_.clear();
    ASSERT_EQ(MPI_AUDIO_Init(), 0);
    // Decoder channel 5 binds to output device 1, channel 7, so both registrations from the
    // retried start are in the binder.
    MPP_CHN_S adec = chn(24, 0, 5), ao = chn(22, 1, 7);
    EXPECT_EQ(MPI_SYS_Bind(&adec, &ao), 0);
    MPP_CHN_S got;
    EXPECT_EQ(MPI_SYS_GetBindByDest(&ao, &got), 0);
    EXPECT_TRUE(same_chn(got, adec));
    EXPECT_EQ(MPI_SYS_UnBind(&adec, &ao), 0);
    EXPECT_EQ(MPI_AUDIO_Exit(), 0);
}

TEST_F(bind_test, change_and_reset_callbacks) {
    g_changes.clear();
    // Module 7 has 2 devices of 4 channels and reports binding changes; module 5 does not.
    sender(7, 2, 4, on_change);
    sender(5, 1, 4);
    receiver(30, 1, 8, receive<30>, reset_cb<30>);
    MPP_CHN_S vp = chn(7, 1, 3), d1 = chn(30, 0, 1), d2 = chn(30, 0, 2);
    ASSERT_EQ(MPI_SYS_Bind(&vp, &d1), 0);
    ASSERT_EQ(MPI_SYS_Bind(&vp, &d2), 0);
    ASSERT_EQ(MPI_SYS_UnBind(&vp, &d1), 0);
    // Bind d1, bind d2 and unbind d1 give three calls. Each gets the list after the change, sizes
    // 1, 2 and 1.
    ASSERT_EQ(g_changes.size(), 3u);
    EXPECT_EQ(g_changes[0].first, std::make_pair(1, 3));
    EXPECT_EQ(g_changes[1].second.size(), 2u);
    ASSERT_EQ(g_changes[2].second.size(), 1u);
    EXPECT_TRUE(same_chn(g_changes[2].second[0], d2));
    // This unbind also calls on_change, but that record is not checked.
    ASSERT_EQ(MPI_SYS_UnBind(&vp, &d2), 0);

    // Unbinding a video decoder source resets the destination.
    MPP_CHN_S dec = chn(5, 0, 1), d3 = chn(30, 0, 3);
    ASSERT_EQ(MPI_SYS_Bind(&dec, &d3), 0);
    ASSERT_EQ(MPI_SYS_UnBind(&dec, &d3), 0);
    // There is exactly one reset: the module 7 unbinds above called no reset on receiver 30.
    // Unbinding passes a null data pointer.
    ASSERT_EQ(g_resets.size(), 1u);
    EXPECT_EQ(std::make_tuple(g_resets[0].mod, g_resets[0].dev, g_resets[0].chn), std::make_tuple(30, 0, 3));
    EXPECT_EQ(g_resets[0].data, nullptr);

    // Resetting data: every destination's reset callback with the pointer.
    g_resets.clear();
    // Its address must reach the reset callback unchanged.
    int token = 0;
    ASSERT_EQ(MPI_SYS_Bind(&dec, &d3), 0);
    EXPECT_EQ(MPI_SYS_BIND_ResetData(VX_ID_VDEC, 7, 1, &token), 0);  // device normalised to 0
    ASSERT_EQ(g_resets.size(), 1u);
    EXPECT_EQ(g_resets[0].data, &token);
    // A null data pointer is refused with an error code.
    EXPECT_EQ(u32(MPI_SYS_BIND_ResetData(VX_ID_VDEC, 0, 1, nullptr)), 0xA0028006u);
    testing::internal::CaptureStderr();
    // An unbound channel prints a message but still returns 0.
    EXPECT_EQ(MPI_SYS_BIND_ResetData(VX_ID_VDEC, 0, 2, &token), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mod 5, dev 0, chn 2, have not bind !\n");
    ASSERT_EQ(MPI_SYS_UnBind(&dec, &d3), 0);

    VX_S32 dev = -1, ch = -1;
    const MPP_BINDER_CTX_S* ctx = MPI_SYS_BIND_GetCtx(static_cast<MOD_ID_E>(7), MPP_BIND_ROLE_SENDER);
    ASSERT_NE(ctx, nullptr);
    // With 4 channels per device, index 6 is device 1, channel 2, since 6 = 1 × 4 + 2.
    EXPECT_EQ(MPI_SysGetDevChnByIdx(ctx, 6, &dev, &ch), 0);
    EXPECT_EQ(std::make_pair(dev, ch), std::make_pair(1, 2));
}

// A receive callback that calls the binder again (unbinds itself, binds another
// destination, queries) in the sending thread.
MPP_CHN_S g_reenter_next;
// Runs inside SendData. It finds its own source, moves that binding from itself to g_reenter_next,
// and then advances the target, so each send lands one channel further.
VX_S32 reentrant(VX_S32 dev, VX_S32 chn, VX_U32, MPP_DATA_TYPE_E, VX_VOID*) {
    g_seen.push_back({31, dev, chn, 0, 0, nullptr});
    MPP_CHN_S me = {static_cast<MOD_ID_E>(31), dev, chn}, src;
    EXPECT_EQ(MPI_SYS_GetBindByDest(&me, &src), 0);
    EXPECT_EQ(MPI_SYS_UnBind(&src, &me), 0);
    EXPECT_EQ(MPI_SYS_Bind(&src, &g_reenter_next), 0);
    MPP_BIND_DEST_S list;
    EXPECT_EQ(MPI_SYS_GetBindBySrc(&src, &list), 0);
    g_reenter_next.s32ChnId++;
    return 0;
}

TEST_F(bind_test, receiver_that_reenters_the_binder) {
    sender(24, 1, 4);
    // 16 channels leave room for channels 0 to 5.
    receiver(31, 1, 16, reentrant);
    MPP_CHN_S src = chn(24, 0, 0), d = chn(31, 0, 0);
    ASSERT_EQ(MPI_SYS_Bind(&src, &d), 0);
    g_reenter_next = chn(31, 0, 1);
    // The sends run on another thread, so a deadlock shows up as a timeout instead of a hung test.
    auto done = std::async(std::launch::async, [] {
        int frame = 0;
        for (int i = 0; i < 5; ++i)
            if (MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 0, 0, MPP_DATA_AUDIO_FRAME, &frame) != 0) return false;
        return true;
    });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the binder deadlocked in a re-entrant receive callback";
        // The process ends at once because the stuck task cannot finish, and destroying an
        // std::async future waits for its task.
        _exit(1);
    }
    EXPECT_TRUE(done.get());
    ASSERT_EQ(g_seen.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_seen[i].chn, i);  // each send reaches the newest destination
    MPP_BIND_DEST_S list;
    ASSERT_EQ(MPI_SYS_GetBindBySrc(&src, &list), 0);
    ASSERT_EQ(list.u32Num, 1u);
    // After five moves the only destination is channel 5, reached through 0→1→2→3→4→5.
    EXPECT_TRUE(same_chn(list.astMppChn[0], chn(31, 0, 5)));
    MPP_CHN_S last = chn(31, 0, 5);
    EXPECT_EQ(MPI_SYS_UnBind(&src, &last), 0);
}

// Random bind, unbind and send sequences against a plain map of destination to
// source (plus each source's destinations in binding order).
TEST_F(bind_test, random_sequences_match_a_model) {
    // Small ranges make collisions frequent: sources have 2 devices × 3 channels, module 30 has 6
    // channels and module 31 has 2 × 3.
    sender(24, 2, 3);
    receiver(30, 1, 6, receive<30>);
    receiver(31, 2, 3, receive<31>);
    using key = std::tuple<int, int, int>;
    auto k = [](const MPP_CHN_S& c) { return key{c.enModId, c.s32DevId, c.s32ChnId}; };
    std::map<key, MPP_CHN_S> source_of;
    std::map<key, std::vector<MPP_CHN_S>> dests_of;
    // A fixed seed makes any failing step repeat on every run.
    std::mt19937 rng(20240611);
    auto pick_src = [&] { return chn(24, static_cast<int>(rng() % 2), static_cast<int>(rng() % 3)); };
    auto pick_dest = [&] {
        return rng() % 2 ? chn(30, 0, static_cast<int>(rng() % 6)) : chn(31, static_cast<int>(rng() % 2),
                                                                          static_cast<int>(rng() % 3));
    };
    int frame = 0;
    testing::internal::CaptureStderr();
    // Each step picks one of four operations with equal chance: bind, unbind, send, or query both
    // ways.
    for (int step = 0; step < 3000; ++step) {
        unsigned op = rng() % 4;
        if (op == 0) {
            MPP_CHN_S s = pick_src(), d = pick_dest();
            VX_S32 r = MPI_SYS_Bind(&s, &d);
            // A destination that already has a source refuses any bind, even one from that same
            // source.
            if (source_of.count(k(d))) {
                ASSERT_EQ(u32(r), 0xA0028009u) << step;
            } else {
                ASSERT_EQ(r, 0) << step;
                source_of[k(d)] = s;
                dests_of[k(s)].push_back(d);
            }
        } else if (op == 1) {
            MPP_CHN_S d = pick_dest();
            // Unbinding by destination alone returns 0 whether or not it was bound.
            ASSERT_EQ(MPI_SYS_UnBind(nullptr, &d), 0) << step;
            auto it = source_of.find(k(d));
            if (it != source_of.end()) {
                auto& v = dests_of[k(it->second)];
                // Only that destination is removed and the order of the rest is kept, because
                // sends follow binding order.
                v.erase(std::find_if(v.begin(), v.end(), [&](const MPP_CHN_S& x) { return same_chn(x, d); }));
                source_of.erase(it);
            }
        } else if (op == 2) {
            MPP_CHN_S s = pick_src();
            g_seen.clear();
            VX_S32 r = MPI_SYS_BIND_SendData(VX_ID_ADEC, s.s32DevId, s.s32ChnId, 0, MPP_DATA_AUDIO_FRAME, &frame);
            const auto& want = dests_of[k(s)];
            // No destinations gives the same code whether the source was never bound or lost them
            // all.
            if (want.empty()) {
                ASSERT_EQ(u32(r), 0xA0028009u) << step;
                ASSERT_TRUE(g_seen.empty());
            } else {
                ASSERT_EQ(r, 0) << step;
                ASSERT_EQ(g_seen.size(), want.size()) << step;
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(key(g_seen[i].mod, g_seen[i].dev, g_seen[i].chn), k(want[i])) << step;
            }
        } else {
            // A destination without a source gives a different code from a refused bind.
            MPP_CHN_S d = pick_dest(), got = chn(0, 0, 0);
            VX_S32 r = MPI_SYS_GetBindByDest(&d, &got);
            auto it = source_of.find(k(d));
            if (it == source_of.end()) {
                ASSERT_EQ(u32(r), 0xA0028003u) << step;
            } else {
                ASSERT_EQ(r, 0) << step;
                ASSERT_TRUE(same_chn(got, it->second)) << step;
            }
            MPP_CHN_S s = pick_src();
            MPP_BIND_DEST_S list;
            ASSERT_EQ(MPI_SYS_GetBindBySrc(&s, &list), 0);
            const auto& want = dests_of[k(s)];
            ASSERT_EQ(list.u32Num, want.size()) << step;
            for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(same_chn(list.astMppChn[i], want[i])) << step;
        }
    }
    // The captured text is dropped, since refused operations print messages here.
    testing::internal::GetCapturedStderr();
    // Remaining bindings are removed before TearDown unregisters the modules.
    for (auto& kv : source_of) {
        MPP_CHN_S d = chn(std::get<0>(kv.first), std::get<1>(kv.first), std::get<2>(kv.first));
        ASSERT_EQ(MPI_SYS_UnBind(nullptr, &d), 0);
    }
}

using bind_death_test = bind_test;

TEST_F(bind_death_test, broken_preconditions_end_the_process_with_the_report) {
    // The threadsafe style runs the death statement in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int frame = 0;
    // The report goes to standard output; the child sends it to stderr for the matcher.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            MPI_SYS_BIND_SendData(static_cast<MOD_ID_E>(52), 0, 0, 0, MPP_DATA_AUDIO_FRAME, &frame);
        },
        testing::ExitedWithCode(255),
        "ASSERT failed at:\n  >File name: mpi_bind.cpp\n  >Function : MPI_SYS_BIND_SendData\n  >Line No. : "
        "[0-9]+\n  >Condition: enModId < VX_ID_BUTT\n");
    // An out-of-range data type trips the second condition.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, 0, 0, static_cast<MPP_DATA_TYPE_E>(6), &frame);
        },
        testing::ExitedWithCode(255), "Condition: enDataType < MPP_DATA_BUTT");
    // The audio output's receiver takes audio frames only; a frame for a
    // channel that is not enabled is refused by the output's own check.
    AUDIO_FRAME_S audio{};
    // A valid audio frame for a channel that is not enabled comes back as an error code, not an
    // abort.
    EXPECT_EQ(MPI_AO_ReceiveFrm(0, 0, 0, MPP_DATA_AUDIO_FRAME, &audio), (VX_S32)0xA0168005);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            MPI_AO_ReceiveFrm(0, 0, 0, MPP_DATA_VIDEO_FRAME, &frame);
        },
        testing::ExitedWithCode(255),
        "ASSERT failed at:\n  >File name: mpp/code/shelf/audio/audio/mpi/src/mpi_ao\n  >Function : MPI_AO_ReceiveFrm\n"
        "  >Line No. : [0-9]+\n  >Condition: MPP_DATA_AUDIO_FRAME == enDataType\n");
    // A null data pointer ends the process with the output's own report.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            MPI_AO_ReceiveFrm(0, 0, 0, MPP_DATA_AUDIO_FRAME, nullptr);
        },
        testing::ExitedWithCode(255), "  >Function : MPI_AO_ReceiveFrm\n  >Line No. : [0-9]+\n  >Condition: NULL != pData\n");
}

}  // namespace
