// Module loading: missing libraries, libraries without a descriptor, failing
// inits, and what each module is handed at init.
#include <dlfcn.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vboard/vqe_knobs.h"
#include "vqe_fixture.h"
#include "vx_upvqe.h"

namespace {

using vqe_test::config;

// Each test starts from a fresh copy of the modules with knobs reset.
class VqeLoader : public ::testing::Test {
protected:
    void SetUp() override { vqe_test::install_modules(); }
};

// With RTLD_NOLOAD, `dlopen` returns a handle only if the library is already in the process.
// Closing drops the reference that call added, so the check changes nothing.
bool loaded(const std::string& name) {
    void* h = dlopen(("libvxve_" + name + ".so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// The start and end of the framed error box that some failures print on stderr. Cases match the
// text inside it.
const std::string kBoxStart = "\n\n\033[40m\033[31m\033[1m**Err In ";
const std::string kBoxEnd = "**\033[0m\n\n";

// All rates are 16000 with frame 320, and HDR, AEC, HPF, ANR, AGC and EQ are on.
UPVQE_CONFIG_S chain16k() {
    auto c = config(16000, 16000, 16000, 320);
    c.bHdrOpen = c.bAecOpen = c.bHpfOpen = c.bAnrOpen = c.bAgcOpen = c.bEqOpen = 1;
    return c;
}

}  // namespace

TEST_F(VqeLoader, MissingOrDescriptorlessModulesFailCreationAndLeaveNothingLoaded) {
    struct Case {
        const char* module;
        bool nodesc;
        UPVQE_CONFIG_S cfg;
        int code;
        std::vector<std::string> messages;
    };
    auto rates = chain16k();
    // The input rate differs from the work rate, so the converter is needed.
    rates.s32InSampleRate = 48000; // needs "RES" in front of the chain
    auto combined = config(16000, 16000, 16000, 480);
    combined.bModulePath = 0;
    combined.bHpfOpen = 1;
    auto peq = config(48000, 48000, 48000, 960);
    peq.bRnrOpen = peq.bPeqOpen = 1;
    const std::vector<Case> cases = {
        {"AEC", false, chain16k(), (int)0xA1350009, {"dlopen libvxve_common.so or libvxve_AEC.so failed\n"}},
        {"EQ", false, chain16k(), (int)0xA1350009, {"dlopen libvxve_common.so or libvxve_EQ.so failed\n"}},
        {"HPF", false, chain16k(), (int)0xA1350009, {"dlopen libvxve_HPF.so failed\n"}},
        {"ANR",
         true,
         chain16k(),
         (int)0xA1350009,
         {kBoxStart + "DL_VX_Audio_Dlsym-", "g_Audio_ANR_WorkHandle" + kBoxEnd, "VX_Audio_Dlsym Fail Msg is "}},
        {"record", false, combined, (int)0xA1350009, {"dlopen libvxve_record.so failed\n"}},
        {"RES",
         false,
         rates,
         -1,
         {"dlopen libvxve_RES.so failed\n", "Resample Module Init Fail!\n", "UPVQE_ResampleCreate Failed!\n"}},
        {"PEQ",
         true,
         peq,
         -1,
         {"UPVQE_CreateExtendVQE Failed(0xffffffff)!\n", kBoxStart + "create_extended-",
          "UPVQE_CreateExtVqe Failed!" + kBoxEnd}},
    };
    // Each case either deletes the module or replaces it with the spare library that has no
    // descriptor. Creation must return the case's code, print each expected message, leave the
    // handle null, and leave no module loaded or live. The board's copy is restored before the
    // next case.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.module);
        if (k.nodesc)
            vqe_test::swap_in_nodesc(k.module);
        else
            vqe_test::remove_module(k.module);
        // The handle starts non-null, so the null check proves that Create cleared it.
        UPVQE_HANDLE h = reinterpret_cast<UPVQE_HANDLE>(0x1);
        ::testing::internal::CaptureStderr();
        int ret = VX_UPVQE_Create(&h, &k.cfg);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ret, k.code);
        EXPECT_EQ(h, nullptr);
        for (const auto& m : k.messages) EXPECT_NE(err.find(m), std::string::npos) << m << " in:\n" << err;
        for (const char* m : {"HDR", "AEC", "HPF", "ANR", "AGC", "EQ", "RNR", "RES", "record", "PEQ"}) {
            EXPECT_FALSE(loaded(m)) << m;
            EXPECT_EQ(vqe_knobs_live(m), 0) << m;
        }
        vqe_test::restore_module(k.module);
    }
}

// AGC's init code 0x1234 must come back from Create unchanged, with every module of the chain
// released.
TEST_F(VqeLoader, AFailingInitIsReturnedAndEveryModuleIsReleased) {
    vqe_knobs_fail_init("AGC", 0x1234);
    auto c = chain16k();
    UPVQE_HANDLE h = nullptr;
    EXPECT_EQ(VX_UPVQE_Create(&h, &c), 0x1234);
    EXPECT_EQ(h, nullptr);
    for (const char* m : {"HDR", "AEC", "HPF", "ANR", "AGC", "EQ"}) {
        EXPECT_EQ(vqe_knobs_live(m), 0) << m;
        EXPECT_FALSE(loaded(m)) << m;
    }
    // A failing "RES" init is the resampler's module error.
    vqe_knobs_fail_init("AGC", 0);
    vqe_knobs_fail_init("RES", -1);
    c.s32OutSampleRate = 8000;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(VX_UPVQE_Create(&h, &c), (int)0xA3340004);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("UPVQE_ResampleCreate Failed!\n"), std::string::npos);
    EXPECT_FALSE(loaded("RES"));
}

// A missing GAIN library gives the load-error code. A failing init returns its own code and
// unloads the library. After that, two successful calls initialise the module only once, and
// GetGain reports the last value stored.
TEST_F(VqeLoader, TheGainModuleLoadsOnceAndItsFailuresAreReported) {
    auto c = config(16000, 16000, 16000, 160);
    c.bHpfOpen = 1;
    UPVQE_HANDLE h = nullptr;
    ASSERT_EQ(VX_UPVQE_Create(&h, &c), 0);
    vqe_test::remove_module("GAIN");
    EXPECT_EQ(VX_UPVQE_SetGain(h, -6), (int)0xA1350009);
    vqe_test::restore_module("GAIN");
    vqe_knobs_fail_init("GAIN", 0x77);
    EXPECT_EQ(VX_UPVQE_SetGain(h, -6), 0x77);
    EXPECT_FALSE(loaded("GAIN"));
    vqe_knobs_fail_init("GAIN", 0);
    EXPECT_EQ(VX_UPVQE_SetGain(h, -6), 0);
    EXPECT_EQ(VX_UPVQE_SetGain(h, 3), 0);
    EXPECT_EQ(vqe_knobs_init_count("GAIN"), 1);
    int gain = 0;
    EXPECT_EQ(VX_UPVQE_GetGain(h, &gain), 0);
    EXPECT_EQ(gain, 3);
    // Destroy releases the gain module together with the engine.
    VX_UPVQE_Destroy(h);
    EXPECT_EQ(vqe_knobs_live("GAIN"), 0);
    EXPECT_FALSE(loaded("GAIN"));
    EXPECT_EQ(VX_UPVQE_SetGain(nullptr, 1), (int)0xA1350002);
    // A null handle gives the argument-error code for both calls. `h` is set to nullptr inside the
    // call.
    EXPECT_EQ(VX_UPVQE_GetGain(h = nullptr, &gain), (int)0xA1350002);
}

// Each module's last init record must carry the work rate and `enWorkstate` (2) as its mode, with
// both tails -1. Its section must be a byte copy of its own configuration block. EQ gets kind 1
// and the others 0, and AGC gets auxiliary 1 while EQ is on.
TEST_F(VqeLoader, EachModuleGetsItsParameterBlockAndSection) {
    auto c = chain16k();
    c.bAecOpen = 0;
    c.enWorkstate = 2;
    c.stAgcCfg.bUsrMode = 1;
    c.stAgcCfg.s8TargetLevel = -7;
    c.stEqCfg.s8GaindB[9] = 5;
    c.stHpfCfg.enHpfFreq = 150;
    c.stHdrCfg.s32MicGaindB = 11;
    c.stAnrCfg.s16NrIntensity = 13;
    UPVQE_HANDLE h = nullptr;
    ASSERT_EQ(VX_UPVQE_Create(&h, &c), 0);
    struct Want {
        const char* module;
        int kind, aux;
        const void* section;
        size_t len;
    } const wants[] = {
        {"HDR", 0, 0, &c.stHdrCfg, sizeof c.stHdrCfg}, {"HPF", 0, 0, &c.stHpfCfg, sizeof c.stHpfCfg},
        {"ANR", 0, 0, &c.stAnrCfg, sizeof c.stAnrCfg}, {"AGC", 0, 1, &c.stAgcCfg, sizeof c.stAgcCfg},
        {"EQ", 1, 0, &c.stEqCfg, sizeof c.stEqCfg},
    };
    for (const auto& w : wants) {
        SCOPED_TRACE(w.module);
        vqe_knobs_init_rec rec{};
        ASSERT_EQ(vqe_knobs_last_init(w.module, &rec), 0);
        EXPECT_EQ(rec.rate, 16000);
        EXPECT_EQ(rec.kind, w.kind);
        EXPECT_EQ(rec.aux, w.aux);
        EXPECT_EQ(rec.mode, 2);
        EXPECT_EQ(rec.tail0, -1);
        EXPECT_EQ(rec.tail1, -1);
        ASSERT_EQ(static_cast<size_t>(rec.section_len), w.len);
        EXPECT_EQ(memcmp(rec.section, w.section, w.len), 0);
    }
    VX_UPVQE_Destroy(h);
    // AGC without EQ: auxiliary 0.
    c.bEqOpen = 0;
    ASSERT_EQ(VX_UPVQE_Create(&h, &c), 0);
    vqe_knobs_init_rec rec{};
    ASSERT_EQ(vqe_knobs_last_init("AGC", &rec), 0);
    EXPECT_EQ(rec.aux, 0);
    VX_UPVQE_Destroy(h);
    // AEC was switched off in both engines, so no init record for it exists.
    EXPECT_EQ(vqe_knobs_last_init("AEC", &rec), -1); // off: never loaded
}

// The combined path makes one "record" init for the whole chain. Its section starts with eight
// words: the six switches, then the input and output channel counts. HPF's block follows at 32
// bytes plus the HDR block. The byte set at DRC data index 27 must be the section's last byte.
TEST_F(VqeLoader, TheCombinedModuleGetsOneConfiguration) {
    auto c = config(48000, 48000, 48000, 480);
    c.bModulePath = 0;
    c.s32InChnCnt = c.s32OutChnCnt = 2;
    c.bHpfOpen = c.bDrcOpen = 1;
    c.stHpfCfg.enHpfFreq = 120;
    c.stDrcCfg.au8Data[27] = 0x5e;
    c.enWorkstate = 1;
    UPVQE_HANDLE h = nullptr;
    ASSERT_EQ(VX_UPVQE_Create(&h, &c), 0);
    vqe_knobs_init_rec rec{};
    ASSERT_EQ(vqe_knobs_last_init("record", &rec), 0);
    EXPECT_EQ(rec.mode, 1);
    int words[8];
    memcpy(words, rec.section, sizeof words);
    const int want[8] = {0, 1, 0, 0, 0, 1, 2, 2}; // HDR HPF RNR AGC EQ DRC switches, channels in and out
    EXPECT_EQ(memcmp(words, want, sizeof want), 0);
    const size_t hpf = 32 + sizeof(VQE_HDR_CONFIG_S);
    EXPECT_EQ(memcmp(rec.section + hpf, &c.stHpfCfg, sizeof c.stHpfCfg), 0);
    EXPECT_EQ(rec.section[rec.section_len - 1], 0x5e); // the DRC section closes it
    VX_UPVQE_Destroy(h);
    EXPECT_FALSE(loaded("record"));
}
