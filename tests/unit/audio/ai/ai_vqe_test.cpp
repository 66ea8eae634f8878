// Enhancement of an input channel: every attribute check with its code and
// lines, the engine's life through set, enable and disable, the debug records,
// and the volume through the board's "GAIN" module.
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai_internal.h"
#include "mpi_ai.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "vboard/vqe_knobs.h"
#include "ai_library_fixture.h"
#include "vqe_fixture.h"

namespace {

namespace media = vboard::media;

// Channel 1 of device 0 is used. open() defaults to mono, 1024 points and 16-bit samples.
class ai_vqe : public ai_library_test {
protected:
    ai_vqe() : ai_library_test(1) {}
    void open(VX_U32 rate, VX_U32 mode = 0, VX_U32 pt = 1024) { open_device(rate, pt, 1, mode); }
};

// Builds a configuration with only AGC on, 160-sample frames and the given work rate. Its AGC
// values appear in AiCheckAgc's lines: target -10, noise floor -40, maximum gain 20, speed 5.
AI_VQE_CONFIG_S agc_at(int rate) {
    AI_VQE_CONFIG_S v{};
    v.bAgcOpen = 1;
    v.s32WorkSampleRate = rate;
    v.s32FrameSample = 160;
    v.stAgcCfg = {1, -10, -40, 20, 5, 1, 2, 1, 0, 1, {}};
    return v;
}

// Builds an AEC configuration that passes every check, so each AEC row breaks exactly one field.
// The ERL bands rise from 1 to 6, each low band is below its high band, and 3 < 9 for the
// voice-protect pair.
void good_aec(VQE_AEC_CONFIG_S& a) {
    a = VQE_AEC_CONFIG_S{};
    a.bUsrMode = 1;
    a.s8CngMode = 1;
    a.s16EchoBandLow = 10;
    a.s16EchoBandHigh = 40;
    a.s16EchoBandLow2 = 20;
    a.s16EchoBandHigh2 = 50;
    const short bands[6] = {1, 2, 3, 4, 5, 6};
    memcpy(a.s16ERLBand, bands, sizeof bands);
    a.s16VioceProtectFreqL = 3;
    a.s16VioceProtectFreqL1 = 9;
}

TEST_F(ai_vqe, attribute_checks) {
    open(16000);
    using change = std::function<void(AI_VQE_CONFIG_S&)>;
    // aecf fills in each empty line of the AEC rows.
    const std::string aecf = "Ai dev: 0, ai chn:1, enable aec failed because of wrong param!\n";
    struct row {
        const char* what;
        change edit;
        VX_U32 code;
        ai_lines_t lines;  // the checks' lines, then the call's closing line
    } rows[] = {
        {"frame 79", [](AI_VQE_CONFIG_S& v) { v.s32FrameSample = 79; }, 0xA0158003,
         {{"AiCheckVqe", "frame length: 79 is invalid, ai chn:1.\n"}}},
        {"frame 4097", [](AI_VQE_CONFIG_S& v) { v.s32FrameSample = 4097; }, 0xA0158003,
         {{"AiCheckVqe", "frame length: 4097 is invalid, ai chn:1.\n"}}},
        {"work mode 3", [](AI_VQE_CONFIG_S& v) { v.enWorkstate = 3; }, 0xA0158003,
         {{"AiCheckVqe", "work mode: 3 is invalid, ai chn:1.\n"}}},
        {"rate 32000", [](AI_VQE_CONFIG_S& v) { v.s32WorkSampleRate = 32000; }, 0xA0158003,
         {{"AiCheckVqe", "work sample rate: 32000 is invalid, ai chn:1.\n"}}},
        {"AGC at 48000", [](AI_VQE_CONFIG_S& v) { v.s32WorkSampleRate = 48000; }, 0xA0158003,
         {{"AiCheckVqe", " work sample rate: 48000 is valid only for rnr hpf , ai chn:1.\n"}}},
        {"switch 2", [](AI_VQE_CONFIG_S& v) { v.bHdrOpen = 2; }, 0xA0158003,
         {{"AiCheckVqe", "flag of agc: 1, aec: 0, anr: 0, hpf: 0 rnr: 0 eq: 0 hdr: 2 is invalid, ai chn:1\n"}}},
        {"all off", [](AI_VQE_CONFIG_S& v) { v.bAgcOpen = 0; }, 0xA0158009,
         {{"AiCheckVqe", "all flag of agc: 0, aec: 0, anr: 0, hpf: 0 rnr: 0 eq: 0 hdr:0 is false, ai chn:1\n"}}},
        {"RNR with AGC", [](AI_VQE_CONFIG_S& v) { v.bRnrOpen = 1; }, 0xA0158009,
         {{"AiCheckVqe", " anr: 0 (agc: 1, aec: 0, eq: 0), rnr: 1 cannot both be true at the same time, ai chn:1\n"}}},
        {"EQ without AGC", [](AI_VQE_CONFIG_S& v) { v.bAgcOpen = 0, v.bEqOpen = 1; }, 0xA0158009,
         {{"AiCheckVqe", " eq cannot be open when agc close, ai chn:1\n"}}},
        {"AGC user mode 2", [](AI_VQE_CONFIG_S& v) { v.stAgcCfg.bUsrMode = 2; }, 0xA0158003,
         {{"AiCheckAgc", "bUsrMode: 2 error!\n"}}},
        {"AGC max gain 31", [](AI_VQE_CONFIG_S& v) { v.stAgcCfg.s8MaxGain = 31; }, 0xA0158003,
         {{"AiCheckAgc", "Ai dev: 0, ai chn:1, enable agc failed because of wrong param!\n"},
          {"AiCheckAgc", "s16NoiseSupSwitch: 1 [0,1]\n"},
          {"AiCheckAgc", "s8ImproveSNR: 1 [0,2]\n"},
          {"AiCheckAgc", "s8AdjustSpeed: 5 [0,10]\n"},
          {"AiCheckAgc", "s8MaxGain: 31[0,30]\n"},
          {"AiCheckAgc", "s8NoiseFloor: -40[-65,-20]\n"},
          {"AiCheckAgc", "s8OutputMode: 1 [0,1]\n"},
          {"AiCheckAgc", "s8TargetLevel: -10 [-40,-1]\n"},
          {"AiCheckAgc", "s8UseHighPassFilt: 2 [0,5]\n"}}},
        {"AEC with reference frames", [](AI_VQE_CONFIG_S& v) { v.bAecOpen = 1; }, 0xA0158008,
         {{"AiCheckVqeAec", "Aec do not support open when aec reference frame is enable, ai chn:1\n"}}},
        {"AEC ERL band order",
         [](AI_VQE_CONFIG_S& v) {
             v.bAecOpen = 1;
             good_aec(v.stAecCfg);
             // Equal to s16ERLBand[4], so the bands no longer rise strictly.
             v.stAecCfg.s16ERLBand[5] = 5;
         },
         0xA0158003, {{"AiCheckVqeAec", ""}, {"AiCheckVqeAec", "s16ERLBand[5]: 5 <= s16ERLBand[4]: 5\n"}}},
        {"AEC band above 127",
         [](AI_VQE_CONFIG_S& v) {
             v.bAecOpen = 1;
             good_aec(v.stAecCfg);
             // 128 is past 127, and the check then prints every band field with its range.
             v.stAecCfg.s16EchoBandHigh = 128;
         },
         0xA0158003,
         {{"AiCheckVqeAec", ""},
          {"AiCheckVqeAec", "s16EchoBandHigh: 128 (1,127]\n"},
          {"AiCheckVqeAec", "s16EchoBandLow: 10 [1,127)\n"},
          {"AiCheckVqeAec", "s16EchoBandHigh2: 50 (1,127]\n"},
          {"AiCheckVqeAec", "s16EchoBandLow2: 20 [1,127)\n"},
          {"AiCheckVqeAec", "s16VioceProtectFreqL1: 9 [1,127]\n"},
          {"AiCheckVqeAec", "s16VioceProtectFreqL: 3 [1,127)\n"}}},
        {"AEC ERL 19",
         [](AI_VQE_CONFIG_S& v) {
             v.bAecOpen = 1;
             good_aec(v.stAecCfg);
             // 19 lies outside s16ERL's range of [0,18].
             v.stAecCfg.s16ERL[6] = 19;
         },
         0xA0158003, {{"AiCheckVqeAec", ""}, {"AiCheckVqeAec", "s16ERL[6]: 19 [0,18]\n"}}},
        {"AEC voice band order",
         [](AI_VQE_CONFIG_S& v) {
             v.bAecOpen = 1;
             good_aec(v.stAecCfg);
             // 3 is not above s16VioceProtectFreqL, which is also 3.
             v.stAecCfg.s16VioceProtectFreqL1 = 3;
         },
         0xA0158003, {{"AiCheckVqeAec", ""}, {"AiCheckVqeAec", "s16VioceProtectFreqL1: 3 <= s16VioceProtectFreqL: 3\n"}}},
        {"HPF 100 Hz", [](AI_VQE_CONFIG_S& v) { v.bAgcOpen = 0, v.bHpfOpen = 1, v.stHpfCfg = {1, 100}; }, 0xA0158003,
         {{"AiCheckHpf", "hpf freq: 100 is invalid, ai chn:1.\n"}}},
        {"RNR mode 1 at 48000",
         [](AI_VQE_CONFIG_S& v) {
             // AGC is switched off so RNR can run alone at 48000, where NrMode 1 is refused.
             v.bAgcOpen = 0, v.bRnrOpen = 1, v.s32WorkSampleRate = 48000;
             v.stRnrCfg = {1, 1, 10, -40};
         },
         0xA0158003, {{"AiCheckRnr", "rnr NrMode: 1 NOT support WorkSampleRate(48000), ai chn:1.\n"}}},
        {"ANR threshold 61", [](AI_VQE_CONFIG_S& v) { v.bAnrOpen = 1, v.stAnrCfg = {1, 10, 61, 0, {}}; }, 0xA0158003,
         {{"AiCheckAnr", "Anr NoiseDbThr: 61 is invalid, ai chn:1.\n"}}},
        {"HDR mode 2", [](AI_VQE_CONFIG_S& v) { v.bHdrOpen = 1, v.stHdrCfg.bUsrMode = 2; }, 0xA0158003,
         {{"AiCheckHdr", "stHdrCfg.bUsrMode: 2 error!\n"}}},
        {"EQ -101", [](AI_VQE_CONFIG_S& v) { v.bEqOpen = 1, v.stEqCfg.s8GaindB[3] = -101; }, 0xA0158003,
         {{"AiCheckEq", "eq s8GaindB[3]: -101[-100,20] is invalid, ai chn:1.\n"}}},
    };
    // The call's closing line names the check that failed.
    const std::map<std::string, std::string> closing = {
        {"AiCheckVqe", "check vqe parameter failed!\n"},  {"AiCheckAgc", "check vqe agc parameter failed!\n"},
        {"AiCheckVqeAec", "check vqe aec parameter failed!\n"}, {"AiCheckHpf", "check vqe hpf parameter failed!\n"},
        {"AiCheckRnr", "check vqe rnr parameter failed!\n"}, {"AiCheckAnr", "check vqe Anr parameter failed!\n"},
        {"AiCheckHdr", "check vqe Hdr parameter failed!\n"}, {"AiCheckEq", "check vqe eq parameter failed!\n"},
    };
    // Each row starts from agc_at(16000) and applies its edit. The expected lines are the row's
    // lines plus the closing line chosen by the first line's function. After a refused set,
    // bVqeCfg must stay 0.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        AI_VQE_CONFIG_S v = agc_at(16000);
        r.edit(v);
        const bool refs = std::string(r.what) == "AEC with reference frames";
        if (refs) {
            // Only the AEC row with reference frames turns them on first, and it turns them off
            // again once stderr is read.
            ASSERT_EQ(VX_MPI_AI_EnableAecRefFrame(0, 1, 0, 0), 0);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &v)), r.code);
        ai_lines_t got = lines_of(testing::internal::GetCapturedStderr());
        if (refs) VX_MPI_AI_DisableAecRefFrame(0, 1);
        ai_lines_t want = r.lines;
        for (auto& l : want)
            if (l.second.empty()) l.second = aecf;
        want.push_back({"VX_MPI_AI_SetVqeAttr", "AI chn 1 " + closing.at(want[0].first)});
        EXPECT_EQ(got, want);
        EXPECT_EQ(ai::chn(ai::index_of(0, 1)).bVqeCfg, 0u);
    }

    // Accepted: HPF and RNR (mode 0) at 48000, EQ with AGC, HDR without user mode (a warning).
    AI_VQE_CONFIG_S ok = agc_at(16000);
    // EQ is accepted with AGC on. HPF plus RNR at 48000 is accepted with 480-sample frames. HDR
    // without user mode is accepted with one warning line.
    ok.bEqOpen = 1;
    EXPECT_EQ(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &ok), 0);
    AI_VQE_CONFIG_S rnr{};
    rnr.bHpfOpen = rnr.bRnrOpen = 1;
    rnr.s32WorkSampleRate = 48000;
    rnr.s32FrameSample = 480;
    EXPECT_EQ(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &rnr), 0);
    AI_VQE_CONFIG_S hdr = agc_at(16000);
    hdr.bHdrOpen = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &hdr), 0);
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
              (ai_lines_t{{"AiCheckHdr", "bUsrMode of Hdr cannot be VX_FALSE without ACODEC!\n"}}));
}

TEST_F(ai_vqe, engine_life_and_debug_records) {
    open(16000);
    AI_VQE_CONFIG_S v = agc_at(16000);
    v.bHpfOpen = 1;
    v.stHpfCfg = {1, 120};
    ASSERT_EQ(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &v), 0);
    // Setting the attributes creates the engine but does not enable it, and setting the same
    // configuration again keeps the same handle.
    const UPVQE_HANDLE first = g_astVqeState[0][1].hUpVqe;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_astVqeState[0][1].bVqeEnable, 0u);
    EXPECT_EQ(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &v), 0);
    EXPECT_EQ(g_astVqeState[0][1].hUpVqe, first) << "the same configuration keeps the engine";

    AI_VQE_CONFIG_S back;
    // The 0x5a fill makes any field the query leaves unwritten show up in the checks.
    memset(&back, 0x5a, sizeof back);
    ASSERT_EQ(VX_MPI_AI_GetVqeAttr(0, 1, &back), 0);
    EXPECT_EQ(back.bAgcOpen, 1u);
    EXPECT_EQ(back.bHpfOpen, 1u);
    EXPECT_EQ(back.bAecOpen + back.bAnrOpen + back.bRnrOpen + back.bEqOpen + back.bHdrOpen, 0u);
    EXPECT_EQ(back.s32FrameSample, 160);
    EXPECT_EQ(back.s32WorkSampleRate, 16000);
    EXPECT_EQ(memcmp(&back.stAgcCfg, &v.stAgcCfg, sizeof v.stAgcCfg), 0);
    EXPECT_EQ(back.stHpfCfg.enHpfFreq, 120u);

    // Enabling sets bVqeEnable and logs a 'Z' 19 record carrying the configuration, with input
    // rate, output rate and channel count all 0.
    ASSERT_EQ(VX_MPI_AI_EnableVqe(0, 1), 0);
    EXPECT_EQ(g_astVqeState[0][1].bVqeEnable, 1u);
    AI_VQE_DBG_S rec;
    // The ASSERT inside the lambda returns only from the lambda, so an empty log leaves rec
    // unchanged and the test goes on.
    auto last_z19 = [&] {
        auto rs = media::requests_of("/dev/ai", 'Z', 19);
        ASSERT_FALSE(rs.empty());
        memcpy(&rec, rs.back().in.data(), sizeof rec);
    };
    last_z19();
    EXPECT_EQ(rec.bEnable, 1u);
    EXPECT_EQ(rec.stConfig.bAgcOpen, 1u);
    EXPECT_EQ(rec.stConfig.bHpfOpen, 1u);
    EXPECT_EQ(rec.stConfig.s32WorkSampleRate, 16000);
    EXPECT_EQ(rec.stConfig.s32FrameSample, 160);
    EXPECT_EQ(rec.stConfig.s32InSampleRate + rec.stConfig.s32OutSampleRate + rec.stConfig.s32InChnCnt, 0);
    EXPECT_EQ(rec.stConfig.bModulePath, 0u);
    EXPECT_EQ(rec.stConfig.stAecCfg.s8CngMode, 2) << "echo cancellation off";
    EXPECT_EQ(rec.stConfig.stAgcCfg.s8MaxGain, 20);
    testing::internal::CaptureStderr();
    // Once enhancement is enabled, setting attributes is refused until it is disabled.
    EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &v)), 0xA0158009u);
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
              (ai_lines_t{{"VX_MPI_AI_SetVqeAttr", "AI chn 1 has enable vqe! Please disable vqe then config it!\n"}}));

    ASSERT_EQ(VX_MPI_AI_DisableVqe(0, 1), 0);
    EXPECT_EQ(g_astVqeState[0][1].bVqeEnable, 0u);
    last_z19();
    // The disable record is all zero except a work rate of 64001 and s8CngMode 2.
    AI_VQE_DBG_S off;
    memset(&off, 0, sizeof off);
    off.stConfig.s32WorkSampleRate = 64001;
    off.stConfig.stAecCfg.s8CngMode = 2;
    EXPECT_EQ(memcmp(&rec, &off, sizeof rec), 0) << "the VQE-off record";
    // The attributes survive the disable, so enabling again needs no new set, and disabling the
    // channel destroys the engine.
    EXPECT_EQ(VX_MPI_AI_EnableVqe(0, 1), 0) << "the attributes stay set";
    ASSERT_EQ(VX_MPI_AI_DisableChn(0, 1), 0);
    EXPECT_EQ(g_astVqeState[0][1].hUpVqe, nullptr);

    // Stereo devices never run enhancement; a channel without attributes neither.
    ASSERT_EQ(VX_MPI_AI_Disable(0), 0);
    open(16000, 1);
    testing::internal::CaptureStderr();
    // On a stereo device, enabling without attributes returns 0xA0158007, and with attributes
    // returns 0xA0158003.
    EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_EnableVqe(0, 1)), 0xA0158007u);
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
              (ai_lines_t{{"VX_MPI_AI_EnableVqe", "AI chn 1 is not config vqe attr!\n"}}));
    ASSERT_EQ(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &v), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_EnableVqe(0, 1)), 0xA0158003u);
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
              (ai_lines_t{{"VX_MPI_AI_EnableVqe", "vqe don't support stereo!\n"}}));
}

// Mean-square power in dB relative to 1, not to full scale; only differences between two calls are
// used.
double level_db(const std::vector<short>& x) {
    double sum = 0;
    for (short v : x) sum += double(v) * v;
    return 10 * log10(sum / x.size());
}

// -6 dB through the board's "GAIN", loaded once whatever the volume calls.
TEST_F(ai_vqe, volume) {
    open(16000);
    AI_VQE_CONFIG_S v{};
    v.bHpfOpen = 1;
    v.s32WorkSampleRate = 16000;
    v.s32FrameSample = 160;
    ASSERT_EQ(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &v), 0);
    struct row {
        VX_S32 db;
        VX_U32 code;
    } checks[] = {{-21, 0xA0158003}, {11, 0xA0158003}, {-20, 0}, {10, 0}};
    testing::internal::CaptureStderr();
    // Before enhancement is enabled, setting the volume returns 0xA0158009.
    EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_SetVqeVolume(0, 1, 0)), 0xA0158009u);
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
              (ai_lines_t{{"VX_MPI_AI_SetVqeVolume", "AI chn 1 is not config vqe!\n"}}));
    ASSERT_EQ(VX_MPI_AI_EnableVqe(0, 1), 0);
    for (const row& r : checks) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(static_cast<VX_U32>(VX_MPI_AI_SetVqeVolume(0, 1, r.db)), r.code) << r.db;
        std::string err = testing::internal::GetCapturedStderr();
        if (r.code) {
            EXPECT_EQ(lines_of(err), (ai_lines_t{{"VX_MPI_AI_SetVqeVolume", "s32VolumeDb " + std::to_string(r.db) +
                                                                             " is illegal!\n"}}));
        }
    }
    auto read = [&](int frames) {
        std::vector<short> out;
        for (int i = 0; i < frames; ++i) {
            AUDIO_FRAME_S f;
            EXPECT_EQ(VX_MPI_AI_GetFrame(0, 1, &f, nullptr, -1), 0);
            const short* s = static_cast<const short*>(f.pVirAddr[0]);
            out.insert(out.end(), s, s + f.u32Len / 2);
            EXPECT_EQ(VX_MPI_AI_ReleaseFrame(0, 1, &f, nullptr), 0);
        }
        return out;
    };
    ASSERT_EQ(VX_MPI_AI_SetVqeVolume(0, 1, 0), 0);
    // Two frames are dropped after each volume change before the 16 measured ones, keeping frames
    // near the change out of the measurement.
    read(2);
    const double flat = level_db(read(16));
    ASSERT_EQ(VX_MPI_AI_SetVqeVolume(0, 1, -6), 0);
    read(2);
    const double low = level_db(read(16));
    // A -6 dB setting must lower the level by 6 dB within 0.1 dB.
    EXPECT_NEAR(low - flat, -6.0, 0.1);
    VX_S32 db = 0;
    ASSERT_EQ(VX_MPI_AI_GetVqeVolume(0, 1, &db), 0);
    EXPECT_EQ(db, -6);
    // The board's GAIN module was initialised once, across all six volume calls.
    EXPECT_EQ(vqe_knobs_init_count("GAIN"), 1);
    // The last 'Z' 20 record carries the -6 that was set.
    auto vol = media::requests_of("/dev/ai", 'Z', 20);
    ASSERT_FALSE(vol.empty());
    VX_S32 sent;
    memcpy(&sent, vol.back().in.data(), 4);
    EXPECT_EQ(sent, -6);
}

}  // namespace

namespace {

// Returns -1 when stat fails, for example when the file was never created.
long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An up-sampling channel with enhancement dumps its input at the capture rate
// and its output at the resampled rate, until a file reaches the request's size;
// then it hands the request back switched off.
TEST_F(ai_vqe, dump_files) {
    const std::string dir = vboard::root() + "/tmp/ai-dump";
    // mkdir results are ignored, so directories left by an earlier run do no harm.
    mkdir((vboard::root() + "/tmp").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    // Capture runs at 8000 Hz mono with 320 points and is up-sampled to 16000. HPF runs at 8000 Hz
    // with 80-sample frames.
    open(8000, 0, 320);
    ASSERT_EQ(VX_MPI_AI_EnableReSmp(0, 1, 16000), 0);
    AI_VQE_CONFIG_S v{};
    v.bHpfOpen = 1;
    v.s32WorkSampleRate = 8000;
    v.s32FrameSample = 80;
    ASSERT_EQ(VX_MPI_AI_SetVqeAttr(0, 1, 0, 0, &v), 0);
    ASSERT_EQ(VX_MPI_AI_EnableVqe(0, 1), 0);
    AUDIO_SAVE_FILE_INFO_S req{};
    req.bCfg = 1;
    snprintf(req.aFilePath, sizeof req.aFilePath, "%s", dir.c_str());
    snprintf(req.aFileName, sizeof req.aFileName, "t");
    req.u32FileSize = 2;
    ASSERT_EQ(VX_MPI_AI_SaveFile(0, 1, &req), 0);
    std::string out;
    int frames = 0;
    // The loop stops at the second 'Z' 26 record, and fails after 50 frames.
    while (media::requests_of("/dev/ai", 'Z', 26).size() < 2) {
        ASSERT_LT(frames, 50) << "the dump never ended";
        AUDIO_FRAME_S f;
        ASSERT_EQ(VX_MPI_AI_GetFrame(0, 1, &f, nullptr, -1), 0);
        out.append(static_cast<const char*>(f.pVirAddr[0]), f.u32Len);
        ASSERT_EQ(VX_MPI_AI_ReleaseFrame(0, 1, &f, nullptr), 0);
        ++frames;
    }
    AUDIO_SAVE_FILE_INFO_S back;
    memcpy(&back, media::requests_of("/dev/ai", 'Z', 26).back().in.data(), sizeof back);
    EXPECT_EQ(back.bCfg, 0u);
    EXPECT_EQ(back.u32FileSize, 1u);
    EXPECT_GE(out.size(), 2048u);
    // The 16K output file holds exactly the bytes handed out by GetFrame. The 8K input file holds
    // 640 bytes per frame, 320 samples of 2 bytes. The echo reference file stays empty.
    EXPECT_EQ(file_bytes(dir + "/Sou_AiDev0_Chn1_16K_t.pcm"), out);
    EXPECT_EQ(file_size(dir + "/Sin_AiDev0_Chn1_8K_t.pcm"), 640L * frames);
    EXPECT_EQ(file_size(dir + "/Rin_AiDev0_Chn1_8K_t.pcm"), 0) << "no echo reference";
    // Once the dump ends, channel 1's input file handle is cleared.
    EXPECT_EQ(pfdAiIn[1], nullptr);
}

}  // namespace
