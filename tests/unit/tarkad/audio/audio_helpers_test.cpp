// Audio side of the pipeline on the audio library and the board: the capture
// device, encoder and decoder channel helpers and their failures, and the
// per-group audio start and stop of the pipeline control (group 0 also serves
// group 1's pair). Capture, encoder, output and decoder calls are read from the
// board's "/dev/ai", "/dev/aenc", "/dev/ao" and "/dev/adec" request logs.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/pipeline.h"
#include "capture/vx88xxx_comm.h"
#include "pipeline_fixture.h"
#include "audio/vx88xxx_comm_audio.h"
#include "vboard/media.h"

namespace {

using calls_t = std::vector<std::string>;

// The error code armed failures make the board return; the tests expect it back unchanged from the
// helpers and printed as lowercase hex in their messages.
constexpr int32_t kBad = static_cast<int32_t>(0xA0158009u);

// Builds "name(a,b,...)" from the arguments and drops every -1, so an optional argument can be
// left out: call_name("ADEC_CreateChn", {1, -1}) gives "ADEC_CreateChn(1)". A real argument of -1
// would vanish the same way.
std::string call_name(const std::string& name, std::initializer_list<int64_t> args) {
    std::string s = name + "(";
    bool first = true;
    for (int64_t v : args) {
        if (v == -1) continue;
        if (!first) s += ",";
        s += std::to_string(v);
        first = false;
    }
    return s + ")";
}

// Reads at most n 32-bit words from a request's input, in host byte order. A short buffer yields
// fewer words instead of reading past its end: 10 bytes with n = 4 gives 2 words.
std::vector<uint32_t> words(const std::vector<uint8_t>& bytes, size_t n) {
    std::vector<uint32_t> w(std::min(n, bytes.size() / 4));
    memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

// The library calls that reached the board, by the request each one sends:
// capture and output attributes, device and channel enable and disable, the
// capture's resampling and enhancement records when they turn it on, the
// output's resampling record ("on" with the caller's rate, or off), encoder and
// decoder channel creation (with the decoder's payload type) and destruction
// (the library's other requests are left out).
calls_t board_audio_calls() {
    calls_t out;
    for (const vboard::media::request& r : vboard::media::requests()) {
        // A request's index packs the device and channel as device * 20 + channel, so index 43 is
        // device 2, channel 3.
        const int d = r.index / 20, c = r.index % 20;
        if (r.node == "/dev/ai" && r.type == 'Z') {
            switch (r.nr) {
                case 1: out.push_back(call_name("AI_SetPubAttr", {d})); break;
                case 3: out.push_back(call_name("AI_Enable", {d})); break;
                case 4: out.push_back(call_name("AI_Disable", {d})); break;
                case 12: out.push_back(call_name("AI_EnableChn", {d, c})); break;
                case 13: out.push_back(call_name("AI_DisableChn", {d, c})); break;
                case 18: {
                    // A resampling record counts only when it is complete and its first word is 1.
                    // A capture record that turns resampling off is dropped, so stops show no
                    // resampling entries.
                    const std::vector<uint32_t> w = words(r.in, 4);  // bEnable, points, in rate, out rate
                    if (w.size() == 4 && w[0] == 1) out.push_back(call_name("AI_ReSmpOn", {d, c, int64_t(w[3])}));
                    break;
                }
                case 19:
                    // At most one word comes back, so this matches exactly when the first word is
                    // 1. A disabling enhancement record logs nothing.
                    if (words(r.in, 1) == std::vector<uint32_t>{1}) out.push_back(call_name("AI_VqeOn", {d, c}));
                    break;
                default: break;
            }
        } else if (r.node == "/dev/ao" && r.type == 'X') {
            switch (r.nr) {
                case 1: out.push_back(call_name("AO_SetPubAttr", {d})); break;
                case 3: out.push_back(call_name("AO_Enable", {d})); break;
                case 4: out.push_back(call_name("AO_Disable", {d})); break;
                case 6: out.push_back(call_name("AO_EnableChn", {d, c})); break;
                case 7: out.push_back(call_name("AO_DisableChn", {d, c})); break;
                case 14: {
                    const std::vector<uint32_t> w = words(r.in, 4);  // bEnable, points, in rate, out rate
                    // Output reports the in-rate word, where capture reports the out rate. Every
                    // other output record, short ones included, is logged as off.
                    if (w.size() == 4 && w[0] == 1)
                        out.push_back(call_name("AO_ReSmpOn", {d, c, int64_t(w[2])}));
                    else
                        out.push_back(call_name("AO_ReSmpOff", {d, c}));
                    break;
                }
                default: break;
            }
        } else if (r.node == "/dev/aenc" && r.type == 'A' && (r.nr == 0 || r.nr == 1)) {
            // Encoder creation is nr 0 and destruction nr 1; the whole index is the channel number
            // and is not split into device and channel.
            out.push_back(call_name(r.nr == 0 ? "AENC_CreateChn" : "AENC_DestroyChn", {r.index}));
        } else if (r.node == "/dev/adec" && r.type == 'H' && r.nr == 1) {
            const std::vector<uint32_t> w = words(r.in, 1);  // enType first
            // An empty record gives -1, which call_name drops, so the entry becomes
            // "ADEC_CreateChn(n)" with no payload type.
            out.push_back(call_name("ADEC_CreateChn", {r.index, w.empty() ? -1 : int64_t(w[0])}));
        } else if (r.node == "/dev/adec" && r.type == 'H' && r.nr == 2) {
            out.push_back(call_name("ADEC_DestroyChn", {r.index}));
        }
    }
    return out;
}

// Empties the board's request log, so the next check sees only the calls made after it.
void clear_calls() { vboard::media::clear_requests(); }

// The capture attribute words the board received (one Z1 expected).
std::vector<uint32_t> board_attr() {
    // Exactly one attribute request must have arrived since the last clear. With none or several,
    // the empty result fails any comparison with a ten-word list.
    const auto rs = vboard::media::requests_of("/dev/ai", 'Z', 1);
    return rs.size() == 1 ? words(rs[0].in, 10) : std::vector<uint32_t>{};
}

// The first three words of every encoder or decoder channel the board saw created.
std::vector<std::vector<uint32_t>> board_chn_attrs(const char* node, char type) {
    std::vector<std::vector<uint32_t>> out;
    // Creation is nr 0 for the encoder node ('A') and nr 1 for the decoder node ('H'); the type
    // argument picks between them.
    for (const auto& r : vboard::media::requests_of(node, type, type == 'A' ? 0 : 1)) out.push_back(words(r.in, 3));
    return out;
}

// Lists "name(dev,c)" for c from `from` to `to` inclusive: seq("AI_EnableChn", 2, 0, 7) gives the
// eight entries (2,0) to (2,7).
calls_t seq(const std::string& name, int dev, int from, int to) {
    calls_t out;
    for (int c = from; c <= to; ++c) out.push_back(name + "(" + std::to_string(dev) + "," + std::to_string(c) + ")");
    return out;
}

// Takes the left list by value and appends the right one, so a literal list can be extended with
// seq() inside an expression.
calls_t operator+(calls_t a, const calls_t& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The ten fields in the order the board receives them as words. The channel count fills both word
// 7 and word 8, and word 8 is the extension channel count.
AIO_ATTR_S capture_attr(uint32_t chn_cnt) { return {48000, 1, 1, 0, 1, 30, 1024, chn_cnt, chn_cnt, 0}; }

// Capture device `dev` with `n` channels, started through the library.
void start_capture(int dev, int n) {
    // These ASSERTs return only from start_capture, not from the calling lambda or test, so a
    // failure here shows up later as wrong board calls.
    AIO_ATTR_S a = capture_attr(static_cast<uint32_t>(n));
    ASSERT_EQ(VX_MPI_AI_SetPubAttr(dev, &a), 0);
    ASSERT_EQ(VX_MPI_AI_Enable(dev), 0);
    for (int c = 0; c < n; ++c) ASSERT_EQ(VX_MPI_AI_EnableChn(dev, c), 0);
}

// Whatever a row left: encoder channels 0..7, decoder channels 0..2, output
// devices 0..1 with channels 0..1, every capture channel and device.
void stop_audio() {
    // Calls every teardown regardless of what a row started and ignores the return codes, so it
    // can follow any row. Capture devices 0 to 2 with 8 channels each cover the largest capture
    // the rows make.
    for (int c = 0; c < 8; ++c) VX_MPI_AENC_DestroyChn(c);
    for (int c = 0; c < 3; ++c) VX_MPI_ADEC_DestroyChn(c);
    for (int d = 0; d < 2; ++d) {
        for (int c = 0; c < 2; ++c) VX_MPI_AO_DisableChn(d, c);
        VX_MPI_AO_Disable(d);
    }
    for (int d = 0; d < 3; ++d) {
        for (int c = 0; c < 8; ++c) VX_MPI_AI_DisableChn(d, c);
        VX_MPI_AI_Disable(d);
    }
}

// Asks the board which source is bound to encoder channel `enc` on device 0 of the encoder module
// and fills src; false when nothing is bound.
bool audio_bound(int enc, MPP_CHN_S& src) { return vboard::media::bound_source({VX_ID_AENC, 0, enc}, src); }

class audio_helpers : public ::testing::Test {
protected:
    // Every test starts from a reset board with the small system running, and clears the log so
    // the startup requests are not counted.
    void SetUp() override {
        vboard::media::reset();
        ASSERT_EQ(start_small_sys(2), 0);
        clear_calls();
    }
    void TearDown() override {
        // stop_audio runs first, so these checks catch only what it cannot release. Encoder
        // channels are not checked here.
        stop_audio();
        EXPECT_EQ(vboard::media::ai_enabled_objects(), 0u) << "a capture device or channel left enabled";
        for (int d = 0; d < 2; ++d) EXPECT_FALSE(vboard::media::ao_device_enabled(d)) << "output device " << d;
        for (int c = 0; c < 3; ++c) EXPECT_FALSE(vboard::media::adec_channel_exists(c)) << "decoder channel " << c;
        VX88XXX_COMM_SYS_Exit();
        vboard::media::reset();
    }
};

TEST_F(audio_helpers, helper_call_sequences) {
    // Static, so the captureless row lambdas can use it.
    static AI_VQE_CONFIG_S vqe_settings = {};
    vqe_settings.bHpfOpen = 1;
    vqe_settings.s32WorkSampleRate = 48000;
    vqe_settings.s32FrameSample = 480;
    struct row {
        const char* what;
        std::function<void()> prepare;
        std::function<int32_t()> run;
        // After prepare, the log is cleared, so only run's calls are compared.
        calls_t board;  // library calls, in the order they reached the board
    };
    const auto none = [] {};
    const row rows[] = {
        {"capture device 2, 8 channels, no resampling", none,
         [] {
             AIO_ATTR_S a = capture_attr(8);
             return VX88XXX_COMM_AUDIO_StartAi(2, 8, &a, 0, 0, nullptr);
         },
         calls_t{"AI_SetPubAttr(2)", "AI_Enable(2)"} + seq("AI_EnableChn", 2, 0, 7)},
        {"resampling to 16000", none,
         [] {
             AIO_ATTR_S a = capture_attr(2);
             // A nonzero out rate with the flag set turns resampling on for each channel right
             // after that channel is enabled.
             return VX88XXX_COMM_AUDIO_StartAi(1, 2, &a, 16000, 1, nullptr);
         },
         {"AI_SetPubAttr(1)", "AI_Enable(1)", "AI_EnableChn(1,0)", "AI_ReSmpOn(1,0,16000)", "AI_EnableChn(1,1)",
          "AI_ReSmpOn(1,1,16000)"}},
        {"voice enhancement to output channel = channel", none,
         [] {
             AIO_ATTR_S a = capture_attr(2);
             // Enhancement is turned on per channel, right after each channel's enable, like
             // resampling.
             return VX88XXX_COMM_AUDIO_StartAi(0, 2, &a, 0, 0, &vqe_settings);
         },
         {"AI_SetPubAttr(0)", "AI_Enable(0)", "AI_EnableChn(0,0)", "AI_VqeOn(0,0)", "AI_EnableChn(0,1)",
          "AI_VqeOn(0,1)"}},
        {"capture stop with resampling and enhancement",
         [] {
             AIO_ATTR_S a = capture_attr(2);
             // The stop's resampling and enhancement turn-offs don't show, because
             // board_audio_calls lists capture records only when they turn them on.
             ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAi(2, 2, &a, 16000, 1, &vqe_settings), 0);
         },
         [] { return VX88XXX_COMM_AUDIO_StopAi(2, 2, 1, 1); },
         {"AI_DisableChn(2,0)", "AI_DisableChn(2,1)", "AI_Disable(2)"}},
        {"plain capture stop", [] { start_capture(0, 2); }, [] { return VX88XXX_COMM_AUDIO_StopAi(0, 2, 0, 0); },
         {"AI_DisableChn(0,0)", "AI_DisableChn(0,1)", "AI_Disable(0)"}},
        {"output start with resampling", none,
         [] {
             AIO_ATTR_S a = capture_attr(2);
             // Each output channel shows an off record and then an on record at 8000, taken from
             // the record's in-rate word.
             return VX88XXX_COMM_AUDIO_StartAo(1, 2, &a, 8000, 1);
         },
         {"AO_SetPubAttr(1)", "AO_Enable(1)", "AO_EnableChn(1,0)", "AO_ReSmpOff(1,0)", "AO_ReSmpOn(1,0,8000)",
          "AO_EnableChn(1,1)", "AO_ReSmpOff(1,1)", "AO_ReSmpOn(1,1,8000)"}},
        // the channel's own release also clears the resampling record
        {"output stop",
         [] {
             AIO_ATTR_S a = capture_attr(1);
             // The expected stop carries two off records for channel 0 before its disable.
             ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAo(1, 1, &a, 8000, 1), 0);
         },
         [] { return VX88XXX_COMM_AUDIO_StopAo(1, 1, 1); },
         {"AO_ReSmpOff(1,0)", "AO_ReSmpOff(1,0)", "AO_DisableChn(1,0)", "AO_Disable(1)"}},
        {"encoder channel", none, [] { return VX88XXX_COMM_AUDIO_StartAenc(5, 1024, 23); }, {"AENC_CreateChn(5)"}},
        {"encoder channel stop", [] { ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAenc(5, 1024, 23), 0); },
         [] { return VX88XXX_COMM_AUDIO_StopAenc(5); }, {"AENC_DestroyChn(5)"}},
        // decoder: payload type and the codec word (0 for LPCM)
        {"ADPCM decoder", none, [] { return VX88XXX_COMM_AUDIO_StartAdec(1, 49); }, {"ADEC_CreateChn(1,49)"}},
        {"G.726 decoder", none, [] { return VX88XXX_COMM_AUDIO_StartAdec(1, 21); }, {"ADEC_CreateChn(1,21)"}},
        {"LPCM decoder", none, [] { return VX88XXX_COMM_AUDIO_StartAdec(1, 23); }, {"ADEC_CreateChn(1,23)"}},
        {"decoder stop", [] { ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAdec(1, 19), 0); },
         [] { return VX88XXX_COMM_AUDIO_StopAdec(1); }, {"ADEC_DestroyChn(1)"}},
    };
    // A helper that succeeds must print nothing. stop_audio after each row empties the board
    // before the next row's prepare.
    for (const row& r : rows) {
        r.prepare();
        clear_calls();
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.run(), 0) << r.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << r.what;
        EXPECT_EQ(board_audio_calls(), r.board) << r.what;
        stop_audio();
    }
}

TEST_F(audio_helpers, records_passed_on) {
    // The extension channel count word is made 16 only when it is 0.
    for (uint32_t given : {0u, 8u}) {
        clear_calls();
        AIO_ATTR_S a = capture_attr(8);
        // Given 0, the board must receive 16 in word 8; given 8, it receives 8 unchanged.
        a.u32ExtChnCnt = given;
        ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAi(2, 1, &a, 0, 0, nullptr), 0);
        const std::vector<uint32_t> want = {48000, 1, 1, 0, 1, 30, 1024, 8, given ? given : 16u, 0};
        EXPECT_EQ(board_attr(), want) << given;
        stop_audio();
    }
    clear_calls();
    ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAenc(3, 1024, 23), 0);
    // StartAenc(3, 1024, 23) gives the record {23, 1024, 30}: the payload type comes first, then
    // the 1024.
    EXPECT_EQ(board_chn_attrs("/dev/aenc", 'A'), (std::vector<std::vector<uint32_t>>{{23, 1024, 30}}));
    clear_calls();
    ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAdec(2, 23), 0);
    // The decoder record's third word is 0 for payload type 23 and 1 for 19; its second word is 20
    // in both cases.
    EXPECT_EQ(board_chn_attrs("/dev/adec", 'H'), (std::vector<std::vector<uint32_t>>{{23, 20, 0}}))
        << "LPCM decodes in mode 0";
    clear_calls();
    ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAdec(1, 19), 0);
    EXPECT_EQ(board_chn_attrs("/dev/adec", 'H'), (std::vector<std::vector<uint32_t>>{{19, 20, 1}}));
}

TEST_F(audio_helpers, failures_stop_at_the_failing_call_and_undo_nothing) {
    struct row {
        const char* what;
        std::function<void()> prepare;
        // Arming after prepare keeps prepare's own requests from taking the failure.
        std::function<void()> fault;  // armed after prepare
        std::function<int32_t()> run;
        int32_t ret;
        std::string out;
        calls_t board;
    };
    const auto none = [] {};
    auto start_dev2 = [] {
        AIO_ATTR_S a = capture_attr(8);
        return VX88XXX_COMM_AUDIO_StartAi(2, 8, &a, 16000, 1, nullptr);
    };
    // Arms a single failure of capture request nr at the packed index: ai_fault(12, 43) fails the
    // enable of device 2, channel 3.
    auto ai_fault = [](unsigned nr, int index) {
        return [nr, index] { vboard::media::fail_next("/dev/ai", 'Z', nr, index, kBad); };
    };
    auto start_dev1 = [] { start_capture(1, 2); };
    // Echo cancellation on channel 0: its stop tells the driver (Z11).
    auto start_dev1_aec = [] {
        start_capture(1, 2);
        AI_VQE_CONFIG_S v = {};
        v.bAecOpen = 1;
        v.s32WorkSampleRate = 16000;
        v.s32FrameSample = 160;
        // Echo cancellation goes on device 1, channel 0 only.
        ASSERT_EQ(VX_MPI_AI_SetVqeAttr(1, 0, 0, 0, &v), 0);
        ASSERT_EQ(VX_MPI_AI_EnableVqe(1, 0), 0);
    };
    const row rows[] = {
        {"attributes", none, ai_fault(1, 40), start_dev2, kBad,
         "VX88XXX_COMM_AUDIO_StartAi: VX_MPI_AI_SetPubAttr(2) failed with 0xa0158009\n", {"AI_SetPubAttr(2)"}},
        {"device", none, ai_fault(3, 40), start_dev2, kBad,
         "VX88XXX_COMM_AUDIO_StartAi: VX_MPI_AI_Enable(2) failed with 0xa0158009\n",
         {"AI_SetPubAttr(2)", "AI_Enable(2)"}},
        // channels 0 to 2 and the device stay enabled
        {"channel 3", none, ai_fault(12, 43), start_dev2, kBad,
         "VX88XXX_COMM_AUDIO_StartAi: VX_MPI_AI_EnableChn(2,3) failed with 0xa0158009\n",
         calls_t{"AI_SetPubAttr(2)", "AI_Enable(2)", "AI_EnableChn(2,0)", "AI_ReSmpOn(2,0,16000)", "AI_EnableChn(2,1)",
                 "AI_ReSmpOn(2,1,16000)", "AI_EnableChn(2,2)", "AI_ReSmpOn(2,2,16000)", "AI_EnableChn(2,3)"}},
        // the library refuses a rate outside its list
        {"resampling", none, none,
         [] {
             AIO_ATTR_S a = capture_attr(8);
             // No ReSmpOn entry appears because the library refuses before sending the record. The
             // row expects the library's own code, not kBad.
             return VX88XXX_COMM_AUDIO_StartAi(2, 8, &a, 12345, 1, nullptr);
         },
         static_cast<int32_t>(0xA0158003u),
         "VX88XXX_COMM_AUDIO_StartAi: VX_MPI_AI_EnableReSmp(2,0) failed with 0xa0158003\n",
         {"AI_SetPubAttr(2)", "AI_Enable(2)", "AI_EnableChn(2,0)"}},
        // channel 1's resampling record is refused
        {"stop resampling", start_dev1, ai_fault(18, 21), [] { return VX88XXX_COMM_AUDIO_StopAi(1, 2, 1, 1); }, kBad,
         "[Func]:VX88XXX_COMM_AUDIO_StopAi [Line]:206 [Info]:failed\n", {"AI_DisableChn(1,0)"}},
        {"stop enhancement", start_dev1_aec, ai_fault(11, 20), [] { return VX88XXX_COMM_AUDIO_StopAi(1, 2, 1, 1); },
         kBad, "[Func]:VX88XXX_COMM_AUDIO_StopAi [Line]:216 [Info]:failed\n", {}},
        {"stop channel", start_dev1, ai_fault(13, 20), [] { return VX88XXX_COMM_AUDIO_StopAi(1, 2, 0, 0); }, kBad,
         "[Func]:VX88XXX_COMM_AUDIO_StopAi [Line]:224 [Info]:failed\n", {"AI_DisableChn(1,0)"}},
        {"stop device", [] { start_capture(1, 1); }, ai_fault(4, 20),
         [] { return VX88XXX_COMM_AUDIO_StopAi(1, 1, 0, 0); }, kBad,
         "[Func]:VX88XXX_COMM_AUDIO_StopAi [Line]:232 [Info]:failed\n", {"AI_DisableChn(1,0)", "AI_Disable(1)"}},
        {"encoder channel", none, [] { vboard::media::fail_next("/dev/aenc", 'A', 0, 6, kBad); },
         [] { return VX88XXX_COMM_AUDIO_StartAenc(6, 1024, 23); }, kBad,
         "VX88XXX_COMM_AUDIO_StartAenc: VX_MPI_AENC_CreateChn(6) failed with 0xa0158009!\n", {"AENC_CreateChn(6)"}},
        // the library's own refusal comes back as it is
        {"encoder channel stop", none, none, [] { return VX88XXX_COMM_AUDIO_StopAenc(49); },
         static_cast<int32_t>(0xA0178002u),
         "VX88XXX_COMM_AUDIO_StopAenc: VX_MPI_AENC_DestroyChn(49) failed with 0xa0178002!\n", {}},
        {"output channel", none, [] { vboard::media::fail_next("/dev/ao", 'X', 6, 0, kBad); },
         [] {
             AIO_ATTR_S a = capture_attr(1);
             // StartAo returns -1 here, not the board's code, though the printed message carries
             // the board's code.
             return VX88XXX_COMM_AUDIO_StartAo(0, 1, &a, 0, 0);
         },
         -1, "VX88XXX_COMM_AUDIO_StartAo: VX_MPI_AO_EnableChn(0) failed with 0xa0158009!\n",
         {"AO_SetPubAttr(0)", "AO_Enable(0)", "AO_EnableChn(0,0)"}},
        {"unknown decoder payload", none, none, [] { return VX88XXX_COMM_AUDIO_StartAdec(0, 97); }, -1,
         "VX88XXX_COMM_AUDIO_StartAdec: invalid aenc payload type:97\n", {}},
    };
    // Each row checks the return code, the exact printed message, and that the board calls end at
    // the failing call with no undo calls after it.
    for (const row& r : rows) {
        r.prepare();
        clear_calls();
        r.fault();
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.run(), r.ret) << r.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.out) << r.what;
        EXPECT_EQ(board_audio_calls(), r.board) << r.what;
        stop_audio();
    }
}

TEST_F(audio_helpers, group_audio_start_and_stop) {
    struct row {
        int group;
        calls_t ai;             // StartAi(g, 0, 0)
        std::vector<uint32_t> attr;
        calls_t aenc;           // StartAenc(g)
        std::vector<MPP_CHN_S> binds;  // capture source of each created encoder channel
        // The encoder channel where this group's channels begin. Groups 0, 2 and 3 use channels
        // 0-3, 4-5 and 6-7; group 1 has no channels of its own.
        int first_enc;
    };
    const row rows[] = {
        {0, calls_t{"AI_SetPubAttr(2)", "AI_Enable(2)"} + seq("AI_EnableChn", 2, 0, 7),
         {48000, 1, 1, 0, 1, 30, 1024, 8, 8, 0},
         {"AENC_CreateChn(0)", "AENC_CreateChn(1)", "AENC_CreateChn(2)", "AENC_CreateChn(3)"},
         {{VX_ID_AI, 2, 4}, {VX_ID_AI, 2, 5}, {VX_ID_AI, 2, 6}, {VX_ID_AI, 2, 7}}, 0},
        {1, {}, {}, {}, {}, 2},
        {2, calls_t{"AI_SetPubAttr(1)", "AI_Enable(1)"} + seq("AI_EnableChn", 1, 0, 1),
         {48000, 1, 1, 0, 1, 30, 1024, 2, 2, 0}, {"AENC_CreateChn(4)", "AENC_CreateChn(5)"},
         {{VX_ID_AI, 1, 0}, {VX_ID_AI, 1, 1}}, 4},
        {3, calls_t{"AI_SetPubAttr(0)", "AI_Enable(0)"} + seq("AI_EnableChn", 0, 0, 1),
         {48000, 1, 1, 0, 1, 30, 1024, 2, 2, 0}, {"AENC_CreateChn(6)", "AENC_CreateChn(7)"},
         {{VX_ID_AI, 0, 0}, {VX_ID_AI, 0, 1}}, 6},
    };
    for (const row& r : rows) {
        const std::string g = "group " + std::to_string(r.group);
        clear_calls();
        // Group 0 captures on device 2 with 8 channels, group 2 on device 1 and group 3 on device
        // 0 with 2 channels each; group 1 sends nothing.
        ASSERT_EQ(StartAi(r.group, 0, 0), 0) << g;
        EXPECT_EQ(board_audio_calls(), r.ai) << g;
        // Group 1's row has no attribute list, since no request reaches the board.
        if (!r.attr.empty()) {
            EXPECT_EQ(board_attr(), r.attr) << g;
        }

        clear_calls();
        ASSERT_EQ(StartAenc(r.group), 0) << g;
        EXPECT_EQ(board_audio_calls(), r.aenc) << g;
        for (size_t i = 0; i < r.binds.size(); ++i) {
            MPP_CHN_S src = {};
            ASSERT_TRUE(audio_bound(r.first_enc + static_cast<int>(i), src)) << g << " channel " << i;
            EXPECT_EQ(src.enModId, r.binds[i].enModId) << g;
            EXPECT_EQ(src.s32DevId, r.binds[i].s32DevId) << g;
            EXPECT_EQ(src.s32ChnId, r.binds[i].s32ChnId) << g;
        }
        // Every encoder channel a group creates gets the same record, {23, 1024, 30}.
        for (const auto& w : board_chn_attrs("/dev/aenc", 'A')) EXPECT_EQ(w, (std::vector<uint32_t>{23, 1024, 30})) << g;

        clear_calls();
        ASSERT_EQ(StopAenc(r.group), 0) << g;
        calls_t destroyed;
        // "AENC_CreateChn" is 14 characters, so substr(14) keeps "(n)": the expected destroys
        // match the creates, in the same order.
        for (const std::string& c : r.aenc) destroyed.push_back("AENC_DestroyChn" + c.substr(14));
        EXPECT_EQ(board_audio_calls(), destroyed) << g;
        for (size_t i = 0; i < r.binds.size(); ++i) {
            MPP_CHN_S src = {};
            EXPECT_FALSE(audio_bound(r.first_enc + static_cast<int>(i), src)) << g << " unbound";
        }

        clear_calls();
        ASSERT_EQ(StopAi(r.group), 0) << g;
        calls_t stopped;
        for (const std::string& c : r.ai)
            if (c.rfind("AI_EnableChn", 0) == 0) stopped.push_back("AI_DisableChn" + c.substr(12));
        if (!r.ai.empty()) stopped.push_back("AI_Disable" + r.ai[1].substr(9));
        EXPECT_EQ(board_audio_calls(), stopped) << g;
        EXPECT_EQ(vboard::media::ai_enabled_objects(), 0u) << g;
        // After a group's capture stops, the board reports -1 for each of devices 0 to 2.
        for (int d = 0; d < 3; ++d) EXPECT_EQ(vboard::media::ai_device_pool(d), -1) << g << " device " << d;
    }
}

TEST_F(audio_helpers, group_audio_capture_rates) {
    struct row {
        uint32_t rate, out_rate;
        uint32_t word0;
        bool resampled;
    };
    // The pipeline always passes out_rate 0: capture never resamples.
    const row rows[] = {{0, 0, 48000, false}, {44100, 0, 44100, false}, {16000, 16000, 16000, false},
                        {48000, 8000, 48000, true}};
    for (const row& r : rows) {
        clear_calls();
        // Group 3 captures on device 0 with two channels. A rate of 0 sends 48000 in word 0; any
        // other rate is sent as given.
        ASSERT_EQ(StartAi(3, r.rate, r.out_rate), 0);
        const std::vector<uint32_t> attr = board_attr();
        ASSERT_EQ(attr.size(), 10u);
        EXPECT_EQ(attr[0], r.word0) << r.rate;
        calls_t resamples;
        for (const std::string& c : board_audio_calls())
            if (c.rfind("AI_ReSmpOn", 0) == 0) resamples.push_back(c);
        calls_t want;
        // Only 48000 to 8000 expects resampling, on both channels at the out rate. Equal rates, as
        // in 16000 to 16000, expect none.
        if (r.resampled) want = {call_name("AI_ReSmpOn", {0, 0, r.out_rate}), call_name("AI_ReSmpOn", {0, 1, r.out_rate})};
        EXPECT_EQ(resamples, want) << r.rate << "->" << r.out_rate;
        ASSERT_EQ(StopAi(3), 0);
    }
}

TEST_F(audio_helpers, group_audio_failures) {
    // capture: the device and channels 0 to 4 stay enabled
    vboard::media::fail_next("/dev/ai", 'Z', 12, 45, kBad);
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartAi(0, 0, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VX88XXX_COMM_AUDIO_StartAi: VX_MPI_AI_EnableChn(2,5) failed with 0xa0158009\n"
              "[StartAi]-598: VX88XXX_COMM_AUDIO_StartAi failed with 0xa0158009\n");
    EXPECT_TRUE(vboard::media::ai_channel_enabled(2, 4));
    EXPECT_FALSE(vboard::media::ai_channel_enabled(2, 5));
    stop_audio();

    // an encoder channel: the channels made before it stay, nothing is bound
    clear_calls();
    // Encoder channels 0 and 1 are created before channel 2 fails. Binding comes only after all
    // creates, so channel 0 is left unbound.
    vboard::media::fail_next("/dev/aenc", 'A', 0, 2, kBad);
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartAenc(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VX88XXX_COMM_AUDIO_StartAenc: VX_MPI_AENC_CreateChn(2) failed with 0xa0158009!\n"
              "[StartAenc]-725: VX88XXX_COMM_AUDIO_StartAenc failed with 0xa0158009\n");
    EXPECT_EQ(board_audio_calls(), (calls_t{"AENC_CreateChn(0)", "AENC_CreateChn(1)", "AENC_CreateChn(2)"}));
    EXPECT_TRUE(vboard::media::aenc_channel_exists(1));
    EXPECT_FALSE(vboard::media::aenc_channel_exists(2));
    MPP_CHN_S src = {};
    EXPECT_FALSE(audio_bound(0, src));
    stop_audio();

    // a bind: the binder's own code comes back
    clear_calls();
    // Binds capture device 0, channel 0 to encoder channel 5, so group 2's second bind finds a
    // source already there.
    ASSERT_EQ(VX88XXX_COMM_AUDIO_AencBindAi(0, 0, 5), 0);  // channel 5 already has a source
    testing::internal::CaptureStdout();
    const int32_t ret = StartAenc(2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(ret, 0);
    EXPECT_NE(ret, -1) << "the library's code, not -1";
    // Holds the expected line with the code StartAenc returned, printed as %#x.
    char want[96];
    snprintf(want, sizeof want, "[StartAenc]-737: VX88XXX_COMM_AUDIO_AencBindAi failed with %#x\n",
             static_cast<unsigned>(ret));
    EXPECT_EQ(out, want);
    ASSERT_TRUE(audio_bound(4, src)) << "channel 4 was bound before channel 5 failed";
    EXPECT_EQ(src.s32DevId, 1);
    // Undoes both binds, the one StartAenc made and the one made above.
    VX88XXX_COMM_AUDIO_AencUnbindAi(1, 0, 4);
    VX88XXX_COMM_AUDIO_AencUnbindAi(0, 0, 5);
}

}  // namespace
