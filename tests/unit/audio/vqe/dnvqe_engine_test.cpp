// The playback engine on the shared caches and module slots: a FIFO model with
// no module, the board's identity modules in chain order with what each is
// handed, conversion on both sides, and the refusals of creation and calls.
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vboard/vqe_knobs.h"
#include "vqe_fixture.h"
#include "vx_dnvqe.h"

namespace {

// Zeroing the whole struct leaves every module's open flag off, so only the three rates and the
// frame size are set.
DNVQE_CONFIG_S dn_config(int in_rate, int work_rate, int out_rate, int frame) {
    DNVQE_CONFIG_S c;
    memset(&c, 0, sizeof c);
    c.s32InSampleRate = in_rate;
    c.s32WorkSampleRate = work_rate;
    c.s32OutSampleRate = out_rate;
    c.s32FrameSample = frame;
    return c;
}

// Holds one engine handle. SetUp installs the board's modules before each test, and TearDown
// destroys whatever handle is left. drop() destroys the handle and nulls it so the same test can
// create again.
class DnVqeEngine : public ::testing::Test {
protected:
    void SetUp() override { vqe_test::install_modules(); }
    void TearDown() override { VX_DNVQE_Destroy(h_); }
    void create(const DNVQE_CONFIG_S& c) { ASSERT_EQ(VX_DNVQE_Create(&h_, &c), 0); }
    void drop() {
        VX_DNVQE_Destroy(h_);
        h_ = nullptr;
    }
    int write(std::vector<short>& v) {
        static short none = 0;
        // A null sample pointer is refused (see CallRefusalsAndVersion), so an empty vector passes
        // a static dummy sample with count 0. This is how pass_through writes nothing while
        // draining.
        return VX_DNVQE_WriteFrame(h_, v.empty() ? &none : v.data(), static_cast<int>(v.size()));
    }
    int read(std::vector<short>& out, int n, bool partial) {
        // The buffer is prefilled with 0x5a5a and holds at least one sample, so data() is usable
        // even for n of 0. A partial read returns the count delivered; an exact read returns 0 or
        // a refusal code.
        out.assign(std::max(n, 1), 0x5a5a);
        return VX_DNVQE_ReadFrame(h_, out.data(), n, partial);
    }
    // Feeds `in` in random pieces, reading partially after each; then drains.
    std::vector<short> pass_through(const std::vector<short>& in, unsigned seed) {
        std::vector<short> got, out;
        std::mt19937 rng(seed);
        for (size_t pos = 0; pos < in.size();) {
            // Pieces are 100 to 2099 samples, cut short at the end of the input. Each is followed
            // by a partial read of 1 to 1500 samples.
            size_t n = std::min<size_t>(in.size() - pos, 100 + rng() % 2000);
            std::vector<short> a(in.begin() + pos, in.begin() + pos + n);
            EXPECT_EQ(write(a), 0);
            pos += n;
            int r = read(out, 1 + rng() % 1500, true);
            EXPECT_GE(r, 0);
            // A negative return is already flagged by the check above. Clamping it to 0 keeps it
            // from being used as a count.
            got.insert(got.end(), out.begin(), out.begin() + std::max(r, 0));
        }
        // Draining repeats an empty write and a partial read of up to 4000 samples until a read
        // delivers nothing.
        for (int r = 1; r > 0;) {
            std::vector<short> none;
            EXPECT_EQ(write(none), 0);
            r = read(out, 4000, true);
            EXPECT_GE(r, 0);
            got.insert(got.end(), out.begin(), out.begin() + std::max(r, 0));
        }
        return got;
    }
    DNVQE_HANDLE h_ = nullptr;
};

}  // namespace

// For each frame size the engine is run against the FIFO model with 12288 / frame nodes: 153 for
// 80, 76 for 160, 25 for 480 and 3 for 4096. The model is also given the two codes the engine
// refuses with. With no module open, the odd work rate 64001 is accepted.
TEST_F(DnVqeEngine, RandomWritesAndReadsMatchAFifoModel) {
    for (int frame : {80, 160, 480, 4096}) {
        SCOPED_TRACE(frame);
        create(dn_config(16000, 64001, 16000, frame));
        vqe_test::FifoEngine e = {12288 / frame, frame, (int)0xA1360006, (int)0xA1360007,
                                  [this](std::vector<short>& v) { return write(v); },
                                  [this](std::vector<short>& out, int n, bool partial) { return read(out, n, partial); }};
        // The seed depends on the frame size, so each run draws its own sequence.
        vqe_test::run_fifo_model(e, 99u + frame);
        drop();
    }
}

// The module frame and the node count show in what the caches take before
// they are full: both rings and one partial frame.
TEST_F(DnVqeEngine, ModuleFrameAndCacheDepth) {
    struct Case {
        const char* what;
        int rate, frame;
        bool hpf, mbc;
        int module_frame;
    };
    const Case cases[] = {
        {"MBC alone keeps the caller's frame", 8000, 100, false, true, 100},
        {"no module", 16000, 1000, false, false, 1000},
        {"HPF at 8000", 8000, 1000, true, false, 80},
        {"HPF at 16000", 16000, 1000, true, true, 160},
        {"HPF at 48000", 48000, 1000, true, false, 480},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        vqe_knobs_reset();
        auto c = dn_config(k.rate, k.rate, k.rate, k.frame);
        c.bHpfOpen = k.hpf;
        c.bMbcOpen = k.mbc;
        create(c);
        // Each cache holds 12288 / module_frame nodes: 12 for 1000, 122 for 100, and 153 for 80.
        const int nodes = 12288 / k.module_frame;
        // The input is two full rings plus module_frame - 1 samples, one short of another whole
        // module frame. For 480 that is 2 x 25 x 480 + 479 = 24479 samples.
        std::vector<short> all = vqe_test::random_samples(2 * nodes * k.module_frame + k.module_frame - 1, 3);
        // The first half fills the output ring, the second the input ring.
        std::vector<short> a(all.begin(), all.begin() + nodes * k.module_frame), b(all.begin() + a.size(), all.end());
        ASSERT_EQ(write(a), 0);
        ASSERT_EQ(write(b), 0);
        std::vector<short> one = {7};
        // With both rings full and a partial frame pending, even a single extra sample is refused.
        EXPECT_EQ(write(one), (int)0xA1360006);
        // Only the opened modules were initialised, each exactly once.
        EXPECT_EQ(vqe_knobs_init_count("MBC"), k.mbc ? 1 : 0);
        EXPECT_EQ(vqe_knobs_init_count("HPF"), k.hpf ? 1 : 0);
        std::vector<short> out;
        // An exact read of the whole output ring returns 0. The identity modules leave it equal to
        // the first part of the input.
        ASSERT_EQ(read(out, nodes * k.module_frame, false), 0);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), all.begin()));
        // Once the output ring is emptied, one more exact sample is refused with 0xA1360007, even
        // though the input ring is full.
        EXPECT_EQ(read(out, 1, false), (int)0xA1360007);
        if (k.mbc || k.hpf) {
            // Each node was processed once on its way into the output ring. When HPF and MBC are
            // both open, only HPF's count is checked.
            EXPECT_EQ(vqe_knobs_process_count(k.hpf ? "HPF" : "MBC"), nodes);
        }
        drop();
    }
    // The worked case: 480-sample frames at 48000 with HPF, 25 nodes a cache.
    EXPECT_EQ(12288 / 480, 25);
}

// Every playback module on: each is handed its section, kind, auxiliary word
// and work mode (MBC 0), and identity modules give output equal to input.
TEST_F(DnVqeEngine, IdentityModulesInChainOrderGetTheirSections) {
    for (int rate : {8000, 16000}) {
        SCOPED_TRACE(rate);
        vqe_knobs_reset();
        auto c = dn_config(rate, rate, rate, 1024);
        // All five playback modules are opened. enWorkstate 2 is the mode every module is handed
        // except MBC, which is expected at 0.
        c.bHpfOpen = c.bAnrOpen = c.bAgcOpen = c.bEqOpen = c.bMbcOpen = 1;
        c.enWorkstate = 2;
        c.stHpfCfg = {1, 120};
        c.stAnrCfg.bUsrMode = 1;
        c.stAnrCfg.s16NrIntensity = 17;
        c.stAgcCfg.s8TargetLevel = -9;
        c.stEqCfg.s8GaindB[9] = -33;
        // Each position gets a distinct byte (i x 13 mod 256), so a shifted or truncated copy of
        // the MBC section fails the memcmp.
        for (int i = 0; i < DNVQE_MBC_CONFIG_LEN; ++i) c.au8MbcCfg[i] = static_cast<unsigned char>(i * 13);
        create(c);
        struct Want {
            const char* name;
            int kind, aux, mode;
            const void* section;
            int len;
        };
        // EQ alone gets kind 1 and AGC alone gets aux 1. The sections are compared over 8, 16, 20
        // and 16 bytes of their structs, and MBC's over VQE_KNOBS_SECTION_MAX bytes.
        const Want wants[] = {
            {"HPF", 0, 0, 2, &c.stHpfCfg, 8},         {"ANR", 0, 0, 2, &c.stAnrCfg, 16},
            {"AGC", 0, 1, 2, &c.stAgcCfg, 20},        {"EQ", 1, 0, 2, &c.stEqCfg, 16},
            {"MBC", 0, 0, 0, c.au8MbcCfg, VQE_KNOBS_SECTION_MAX},
        };
        for (const auto& w : wants) {
            SCOPED_TRACE(w.name);
            vqe_knobs_init_rec rec;
            ASSERT_EQ(vqe_knobs_last_init(w.name, &rec), 0);
            EXPECT_EQ(rec.rate, rate);
            EXPECT_EQ(rec.kind, w.kind);
            EXPECT_EQ(rec.aux, w.aux);
            EXPECT_EQ(rec.mode, w.mode);
            EXPECT_EQ(rec.tail0, -1);
            ASSERT_EQ(rec.section_len, w.len);
            EXPECT_EQ(memcmp(rec.section, w.section, w.len), 0);
        }
        auto in = vqe_test::random_samples(30000, 11);
        auto got = pass_through(in, 5);
        // The module frame is 10 ms at the rate: 80 at 8000 and 160 at 16000, whatever the
        // caller's 1024.
        const int frame = rate / 100;
        // 30000 samples make 375 whole frames at 8000, with nothing left. At 16000 they make 187
        // frames, or 29920 samples, leaving 80 unprocessed.
        ASSERT_EQ(got.size(), in.size() / frame * frame); // what is left is a partial module frame
        EXPECT_TRUE(std::equal(got.begin(), got.end(), in.begin()));
        // Every module ran once per module frame that passed through.
        for (const auto& w : wants) EXPECT_EQ(vqe_knobs_process_count(w.name), static_cast<int>(in.size()) / frame);
        drop();
        // After destruction no instance of any module remains live.
        for (const auto& w : wants) EXPECT_EQ(vqe_knobs_live(w.name), 0) << w.name;
    }
}

// Conversion on both sides of the chain: the output is the converter run down
// to the work rate and back up, whatever frames the caller uses, exact or not.
TEST_F(DnVqeEngine, ResamplersOnBothSidesOfTheChain) {
    // Input is at 8000, work at 16000 and output at 48000, with HPF as the chain.
    auto c = dn_config(8000, 16000, 48000, 1024);
    c.bHpfOpen = 1;
    create(c);
    auto in = vqe_test::random_samples(16000, 21);
    std::vector<short> got;
    std::mt19937 rng(4);
    for (size_t pos = 0; pos < in.size();) {
        size_t n = std::min<size_t>(in.size() - pos, 100 + rng() % 1000);
        std::vector<short> a(in.begin() + pos, in.begin() + pos + n), out;
        ASSERT_EQ(write(a), 0);
        pos += n;
        const bool partial = rng() % 2;
        // Each read is randomly partial or exact and asks for 1 to 7000 samples.
        int r = read(out, 1 + rng() % 7000, partial);
        // An exact read that cannot be filled is refused with 0xA1360007 and yields nothing, so
        // the loop just writes more.
        if (!partial && r == (int)0xA1360007) continue;
        ASSERT_GE(r, 0);
        // A successful exact read returns 0, so the count taken is the whole requested size.
        if (!partial) r = static_cast<int>(out.size());
        got.insert(got.end(), out.begin(), out.begin() + r);
    }
    // 16000 input samples at 8000 scale to 96000 at 48000. More than 70000 must have come out
    // despite what the caches still hold.
    ASSERT_GT(got.size(), 70000u);
    // The reference converts the whole input twice in a row, 8000 to 16000 and then 16000 to
    // 48000. The identity HPF leaves the output to the converters alone.
    auto back = vqe_test::resample_once(vqe_test::resample_once(in, 8000, 16000), 16000, 48000);
    // The engine's output must be a prefix of the reference; what the engine still holds is not
    // compared.
    ASSERT_GE(back.size(), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), back.begin()));
}

TEST_F(DnVqeEngine, CreationRefusalsLeaveNoModuleBehind) {
    struct Case {
        const char* what;
        DNVQE_CONFIG_S cfg;
        const char* fail_init; // module whose init the knob fails
        const char* missing;   // module removed from the folder
        std::string message;
    };
    // Each config opens HPF and AGC, so every refusal can be checked to leave neither module live.
    auto hpf = [](int work, int frame) {
        auto c = dn_config(16000, work, 16000, frame);
        c.bHpfOpen = c.bAgcOpen = 1;
        return c;
    };
    // MBC alone at 22050. The third case shows 22050 refused as a work rate when HPF is open.
    auto mbc_odd_rate = dn_config(16000, 22050, 22050, 256);
    mbc_odd_rate.bMbcOpen = 1;
    // Frames 79 and 4097 lie just outside the sizes the FIFO test accepts, 80 through 4096.
    const std::vector<Case> cases = {
        {"frame 79", hpf(16000, 79), nullptr, nullptr, "DNVQE invalid s32FrameSample(79)\n"},
        {"frame 4097", hpf(16000, 4097), nullptr, nullptr, "DNVQE invalid s32FrameSample(4097)\n"},
        {"work rate 22050", hpf(22050, 320), nullptr, nullptr, "DNVQE invalid s32WorkSampleRate(22050)\n"},
        {"AGC init fails", hpf(16000, 320), "AGC", nullptr, "AGC_Init Fail!\n"},
        {"AGC missing", hpf(16000, 320), nullptr, "AGC", "libvxve_AGC.so"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from freshly installed modules, and a removed library is restored at
        // the end of its own case.
        vqe_test::install_modules();
        if (k.fail_init) vqe_knobs_fail_init(k.fail_init, 0x1234);
        if (k.missing) vqe_test::remove_module(k.missing);
        // A non-null starting handle shows that a refused creation writes null back.
        DNVQE_HANDLE h = reinterpret_cast<DNVQE_HANDLE>(1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(VX_DNVQE_Create(&h, &k.cfg), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(h, nullptr);
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
        // Whichever step refused, no HPF or AGC instance is left behind.
        EXPECT_EQ(vqe_knobs_live("HPF"), 0);
        EXPECT_EQ(vqe_knobs_live("AGC"), 0);
        if (k.missing) vqe_test::restore_module(k.missing);
    }
    // MBC does not count for the work rate: any rate will do.
    DNVQE_HANDLE h = nullptr;
    ASSERT_EQ(VX_DNVQE_Create(&h, &mbc_odd_rate), 0);
    VX_DNVQE_Destroy(h);
    // A null config or a null handle pointer is refused with 0xA1360002 rather than -1.
    EXPECT_EQ(VX_DNVQE_Create(&h, nullptr), (int)0xA1360002);
    EXPECT_EQ(VX_DNVQE_Create(nullptr, &mbc_odd_rate), (int)0xA1360002);
}

TEST_F(DnVqeEngine, CallRefusalsAndVersion) {
    auto c = dn_config(16000, 16000, 16000, 320);
    c.bHpfOpen = 1;
    // At 16000 the module frame is 160, the unit the refusal messages and the direct processing
    // below are measured in.
    create(c);
    short buf[480] = {};
    // The start of the boxed error banner, ANSI colour escapes included. The no-handle cases match
    // it followed by the function name.
    const std::string box = "\n\n\033[40m\033[31m\033[1m**Err In ";
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
        std::string message;
    };
    // An empty expected message matches any stderr, because find of an empty string returns 0.
    // With nothing written, an exact read of one sample is refused, while a partial read returns 0
    // samples. 240 is not a whole number of 160-sample frames, so direct processing refuses it.
    const std::vector<Case> cases = {
        {"write, no handle", [&] { return VX_DNVQE_WriteFrame(nullptr, buf, 160); }, (int)0xA1360002,
         box + "VX_DNVQE_WriteFrame-"},
        {"write, no samples", [&] { return VX_DNVQE_WriteFrame(h_, nullptr, 160); }, (int)0xA1360002,
         ":  DNVQE invalid ps16SinBuf**"},
        {"read, no handle", [&] { return VX_DNVQE_ReadFrame(nullptr, buf, 160, 1); }, (int)0xA1360002,
         box + "VX_DNVQE_ReadFrame-"},
        {"read, no buffer", [&] { return VX_DNVQE_ReadFrame(h_, nullptr, 160, 1); }, (int)0xA1360002,
         ":  DNVQE invalid ps16SouBuf**"},
        {"process, no handle", [&] { return VX_DNVQE_ProcessFrame(nullptr, buf, buf, 160); }, (int)0xA1360002,
         box + "VX_DNVQE_ProcessFrame-"},
        {"process, no output", [&] { return VX_DNVQE_ProcessFrame(h_, buf, nullptr, 160); }, (int)0xA1360002,
         ":  DNVQE invalid ps16SinBuf/ps16SouBuf\n**"},
        {"process, not whole frames", [&] { return VX_DNVQE_ProcessFrame(h_, buf, buf, 240); }, (int)0xA1360002,
         "DNVQE invalid inputSample(240), VqeFrame(160)\n"},
        {"exact read, nothing there", [&] { return VX_DNVQE_ReadFrame(h_, buf, 1, 0); }, (int)0xA1360007, ""},
        {"partial read, nothing there", [&] { return VX_DNVQE_ReadFrame(h_, buf, 100, 1); }, 0, ""},
        {"config, no buffer", [&] { return VX_DNVQE_GetConfig(h_, nullptr); }, (int)0xA1360002, ""},
        {"version, no buffer", [&] { return VX_DNVQE_GetVersion(nullptr); }, (int)0xA1360002, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(k.call(), k.code);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
    }
    // Direct processing of whole frames runs the chain once per frame.
    vqe_knobs_reset();
    auto in = vqe_test::random_samples(480, 8);
    std::vector<short> out(480);
    // 480 samples are three 160-sample frames, so HPF runs three times and the identity chain
    // copies input to output.
    ASSERT_EQ(VX_DNVQE_ProcessFrame(h_, in.data(), out.data(), 480), 0);
    EXPECT_EQ(in, out);
    EXPECT_EQ(vqe_knobs_process_count("HPF"), 3);
    DNVQE_CONFIG_S back;
    ASSERT_EQ(VX_DNVQE_GetConfig(h_, &back), 0);
    // GetConfig gives back, byte for byte, the config given to create.
    EXPECT_EQ(memcmp(&back, &c, sizeof c), 0);
    char version[128];
    ASSERT_EQ(VX_DNVQE_GetVersion(version), 0);
    EXPECT_STREQ(version, "VxKit_AUDIO_VERSION_V3.0.7.33 Build Time:[Mar 16 2018, 17:31:15]");
}
