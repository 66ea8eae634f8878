// The record engine through its caches: a FIFO model with no module on, the
// board's identity modules on every path, the gain module.
#include <math.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vboard/vqe_knobs.h"
#include "vqe_fixture.h"
#include "vx_upvqe.h"

namespace {

using vqe_test::config;

// Each test starts from a fresh copy of the board's modules with their knobs reset. TearDown
// destroys whatever `h_` still holds, so a test that destroys its own engine sets `h_` back to
// nullptr first to avoid destroying it a second time.
class UpVqeEngine : public ::testing::Test {
protected:
    void SetUp() override { vqe_test::install_modules(); }
    void TearDown() override { VX_UPVQE_Destroy(h_); }
    void create(const UPVQE_CONFIG_S& c) { ASSERT_EQ(VX_UPVQE_Create(&h_, &c), 0); }
    // Builds a write frame whose sample count is the vector's size. An empty vector is pointed at
    // the static `none`, so the engine always gets a non-null buffer even for a zero-length write.
    // The second buffer is passed only when the caller gives one, and it gets the same
    // substitution when it is empty.
    int write(std::vector<short>& v, std::vector<short>* second = nullptr) {
        static short none = 0; // an empty write still names its buffers
        UPVQE_WRITE_FRAME_S f = {static_cast<VX_S32>(v.size()), v.empty() ? &none : v.data(),
                                 second ? (second->empty() ? &none : second->data()) : nullptr};
        return VX_UPVQE_WriteFrame(h_, &f);
    }
    // Both read buffers are filled with 0x5a5a and sized at least one sample, so a read of n = 0
    // still hands the engine a real pointer. Samples the engine does not overwrite keep the fill
    // pattern. The right buffer is passed only when asked for, and the engine's return value comes
    // back unchanged.
    int read(std::vector<short>& out, int n, bool partial, std::vector<short>* right = nullptr) {
        out.assign(std::max(n, 1), 0x5a5a);
        if (right) right->assign(std::max(n, 1), 0x5a5a);
        UPVQE_READ_FRAME_S f = {n, out.data(), right ? right->data() : nullptr};
        return VX_UPVQE_ReadFrame(h_, &f, partial);
    }
    // The fixture owns this handle, and TearDown releases it.
    UPVQE_HANDLE h_ = nullptr;
};

}  // namespace

// With no module and equal rates the engine is a FIFO that moves whole module
// frames from the input cache (N nodes and a partial frame) to the output cache
// (N nodes); a read takes what the output side holds.
class UpVqeFifo : public UpVqeEngine {
protected:
    // These wrappers pass the left channel only and are what the model's write and read callbacks
    // forward to.
    int WriteFrame(std::vector<short>& v) { return write(v); }
    int ReadFrame(std::vector<short>& out, int n, bool partial) { return read(out, n, partial); }

    // The node count is 13440 / frame by integer division: 168 for 80, 84 for 160, 13 for 1000 and
    // 3 for 4096. The two codes are the ones the model expects for an over-full write and for an
    // exact read that finds too little.
    void run_model(int frame, unsigned seed) {
        vqe_test::FifoEngine e = {13440 / frame, frame, (int)0xA1350006, (int)0xA1350007,
                                  [this](std::vector<short>& v) { return WriteFrame(v); },
                                  [this](std::vector<short>& out, int n, bool partial) { return ReadFrame(out, n, partial); }};
        vqe_test::run_fifo_model(e, seed);
    }
};

// Each frame size gets a fresh engine and its own seed. The engine is destroyed and `h_` is
// cleared inside the loop, so the next `create` and TearDown never see a freed handle.
TEST_F(UpVqeFifo, RandomWritesAndReadsMatchAFifoModel) {
    for (int frame : {80, 160, 1000, 4096}) {
        SCOPED_TRACE(frame);
        create(config(16000, 64001, 16000, frame));
        run_model(frame, 1234u + frame);
        VX_UPVQE_Destroy(h_);
        h_ = nullptr;
    }
}

// With frame 80 there are 168 nodes. Write `a` (13440 samples) is moved whole into the output
// ring. Write `b` (13519 samples) fills the input ring's 168 nodes plus a 79-sample partial frame,
// which is exactly the model's room of 169*80-1. One more sample must then be refused with the
// full code.
TEST_F(UpVqeFifo, AFullInputRingIsNotTakenForAnEmptyOne) {
    create(config(16000, 64001, 16000, 80));
    // Fill the output ring (168 nodes) and then the input ring (168 nodes and 79 partial).
    std::vector<short> all(168 * 80 * 2 + 79);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<short>(i);
    std::vector<short> a(all.begin(), all.begin() + 168 * 80);
    std::vector<short> b(all.begin() + 168 * 80, all.end());
    ASSERT_EQ(WriteFrame(a), 0);
    ASSERT_EQ(WriteFrame(b), 0);
    std::vector<short> one = {1};
    EXPECT_EQ(WriteFrame(one), (int)0xA1350006);
    // Everything comes out, in order, once the output side drains.
    std::vector<short> out, got;
    // Each round takes up to 13440 samples from the output side, then an empty write lets the
    // engine move input nodes across. Round one yields `a`, round two yields the nodes from `b`,
    // and round three finds only what is left.
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(ReadFrame(out, 168 * 80, true), 0);
        got.insert(got.end(), out.begin(), out.begin() + std::min<size_t>(out.size(), 168 * 80));
        std::vector<short> none;
        ASSERT_EQ(WriteFrame(none), 0);
    }
    // The 79-sample tail never completes a frame, so only the two full rings, 26880 samples, are
    // compared.
    got.resize(168 * 80 * 2);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
}

// With frame 80, writing 1024 samples moves 12 frames (960 samples) out, and 64 samples wait. A
// partial read returns that 960. The second write leaves 1088 samples at input, which is 13
// frames, so an exact read of 64 returns 0 and yields input samples 960 to 1023.
TEST_F(UpVqeFifo, WorkedValuesOfTheCaches) {
    create(config(16000, 64001, 16000, 80));
    std::vector<short> out;
    EXPECT_EQ(ReadFrame(out, 100, true), 0);             // partial read on an empty engine
    EXPECT_EQ(ReadFrame(out, 100, false), (int)0xA1350007); // exact read
    auto in = vqe_test::random_samples(2048, 5);
    std::vector<short> first(in.begin(), in.begin() + 1024), second(in.begin() + 1024, in.end());
    ASSERT_EQ(WriteFrame(first), 0);
    ASSERT_EQ(ReadFrame(out, 1024, true), 960);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 960, in.begin()));
    ASSERT_EQ(WriteFrame(second), 0);
    ASSERT_EQ(ReadFrame(out, 64, false), 0);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin() + 960));
}

// Switching on HDR at 8000 gives module frames of 160. So 1024 samples make 6 HDR calls and 960
// output samples.
TEST_F(UpVqeEngine, HdrAtEightKilohertzRunsFramesOf160) {
    auto c = config(8000, 8000, 8000, 1024);
    c.bHdrOpen = 1;
    create(c);
    auto in = vqe_test::random_samples(1024, 9);
    ASSERT_EQ(write(in), 0);
    std::vector<short> out;
    EXPECT_EQ(read(out, 1024, true), 960); // 64 samples wait in the partial buffer
    EXPECT_EQ(vqe_knobs_process_count("HDR"), 6);
}

// Each bad channel layout must fail with -1 and leave the handle null. AEC on the combined path
// fails the same way. A null configuration gets the argument-error code instead.
TEST_F(UpVqeEngine, ChannelRulesRefuseWithMinusOne) {
    struct Case {
        const char* what;
        int in, out, module_path;
        UPVQE_CONFIG_S extra;
    };
    auto base = config(16000, 16000, 16000, 160);
    auto aec_combined = base;
    aec_combined.bModulePath = 0;
    aec_combined.bAecOpen = 1;
    for (auto [what, in, out, path] : std::vector<std::tuple<const char*, int, int, int>>{
             {"2 in, 1 out", 2, 1, 1}, {"two channels on the module path", 2, 2, 1}, {"three channels combined", 3, 3, 0}}) {
        SCOPED_TRACE(what);
        auto c = base;
        c.s32InChnCnt = in;
        c.s32OutChnCnt = out;
        c.bModulePath = path;
        c.bHpfOpen = 1;
        UPVQE_HANDLE h = nullptr;
        EXPECT_EQ(VX_UPVQE_Create(&h, &c), -1);
        EXPECT_EQ(h, nullptr);
    }
    UPVQE_HANDLE h = nullptr;
    EXPECT_EQ(VX_UPVQE_Create(&h, &aec_combined), -1);
    EXPECT_EQ(VX_UPVQE_Create(&h, nullptr), (int)0xA1350002);
}

namespace {

// `frame` turns the first module's process count back into samples when the drain check runs.
struct PathCase {
    const char* name;
    int rate;
    int path; // 1 module path, 0 combined
    int channels;
    std::vector<std::string> modules; // switched on
    int frame;                        // expected module frame
};

// "RNR" and "RNR0" both open RNR but with noise-reduction mode 1 and 0. A name that matches no
// branch leaves the configuration as it was.
void switch_on(UPVQE_CONFIG_S& c, const std::string& m) {
    if (m == "HDR") c.bHdrOpen = 1;
    if (m == "AEC") c.bAecOpen = 1;
    if (m == "HPF") c.bHpfOpen = 1;
    if (m == "ANR") c.bAnrOpen = 1;
    if (m == "RNR") c.bRnrOpen = 1, c.stRnrCfg.s32NrMode = 1;
    if (m == "RNR0") c.bRnrOpen = 1, c.stRnrCfg.s32NrMode = 0;
    if (m == "DRC") c.bDrcOpen = 1;
    if (m == "AGC") c.bAgcOpen = 1;
    if (m == "EQ") c.bEqOpen = 1;
    if (m == "PEQ") c.bPeqOpen = 1;
}

}  // namespace

// Identity modules on every path: whatever the chain, the output is the input,
// sample for sample, and every module switched on has run.
TEST_F(UpVqeEngine, IdentityModulesOnEveryPathGiveOutputEqualToInput) {
    const std::vector<PathCase> cases = {
        {"chain at 8000", 8000, 1, 1, {"AEC", "HPF", "ANR", "DRC", "AGC", "EQ"}, 80},
        {"chain at 8000 with HDR", 8000, 1, 1, {"HDR", "AEC", "HPF", "ANR", "RNR", "DRC", "AGC", "EQ"}, 160},
        {"chain at 16000", 16000, 1, 1, {"HDR", "AEC", "HPF", "ANR", "RNR", "DRC", "AGC", "EQ"}, 320},
        {"RNR mode 0 at 16000", 16000, 1, 1, {"RNR0", "HPF"}, 960},
        {"chain at 48000", 48000, 1, 1, {"HDR", "HPF", "RNR", "DRC"}, 960},
        {"record mono", 16000, 0, 1, {"HDR", "HPF", "RNR", "AGC", "EQ", "DRC"}, 480},
        {"record stereo", 48000, 0, 2, {"HPF", "RNR", "DRC"}, 480},
        {"PEQ chain at 48000", 48000, 1, 1, {"HPF", "RNR", "PEQ"}, 960},
        {"PEQ alone at 48000", 48000, 1, 1, {"PEQ"}, 960},
    };
    // Knobs are reset for each case, so process and live counts belong to that case alone.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        vqe_knobs_reset();
        auto c = config(k.rate, k.rate, k.rate, 1024);
        c.bModulePath = k.path;
        c.s32InChnCnt = c.s32OutChnCnt = k.channels;
        bool aec = false;
        for (const auto& m : k.modules) {
            switch_on(c, m);
            aec = aec || m == "AEC";
        }
        UPVQE_HANDLE h = nullptr;
        ASSERT_EQ(VX_UPVQE_Create(&h, &c), 0);
        h_ = h;
        // A second write buffer goes with every write when AEC is on or the case is stereo. A
        // right read buffer is used only for stereo.
        const bool two = aec || k.channels == 2;
        auto in = vqe_test::random_samples(40000, 77);
        auto in2 = vqe_test::random_samples(40000, 78);
        std::vector<short> got, got_r;
        std::mt19937 rng(3);
        size_t pos = 0;
        while (pos < in.size()) {
            // Chunks of 200 to 1999 samples are written, each followed by a partial read of up to
            // 1500 samples. Part of the signal stays in the caches until the drain below.
            size_t n = std::min<size_t>(in.size() - pos, 200 + rng() % 1800);
            std::vector<short> a(in.begin() + pos, in.begin() + pos + n), b(in2.begin() + pos, in2.begin() + pos + n);
            ASSERT_EQ(write(a, two ? &b : nullptr), 0);
            pos += n;
            std::vector<short> out, out_r;
            int r = read(out, 1500, true, k.channels == 2 ? &out_r : nullptr);
            ASSERT_GE(r, 0);
            got.insert(got.end(), out.begin(), out.begin() + r);
            got_r.insert(got_r.end(), out_r.begin(), out_r.begin() + (k.channels == 2 ? r : 0));
        }
        // At least 30000 of the 40000 samples must have come out before draining.
        ASSERT_GT(got.size(), 30000u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), in.begin()));
        if (k.channels == 2) {
            EXPECT_TRUE(std::equal(got_r.begin(), got_r.end(), in2.begin()));
        }
        // On the combined path (`path` 0) every switched-on module is counted under "record".
        for (const auto& m : k.modules) {
            std::string name = m == "RNR0" ? "RNR" : m;
            if (!k.path) name = "record";
            EXPECT_GT(vqe_knobs_process_count(name.c_str()), 0) << name;
        }
        // Drained, the chain has handed its first module one call per module frame.
        for (;;) {
            std::vector<short> none, out, out_r;
            ASSERT_EQ(write(none, two ? &none : nullptr), 0);
            int r = read(out, 4000, true, k.channels == 2 ? &out_r : nullptr);
            ASSERT_GE(r, 0);
            if (r == 0) break;
            got.insert(got.end(), out.begin(), out.begin() + r);
        }
        EXPECT_TRUE(std::equal(got.begin(), got.end(), in.begin()));
        const std::string first = !k.path ? "record" : k.modules[0] == "RNR0" ? "RNR" : k.modules[0];
        const size_t calls = static_cast<size_t>(vqe_knobs_process_count(first.c_str()));
        // Calls times frame is the number of samples the first module saw. PEQ counts its calls in
        // 256-sample frames, and with PEQ on that total may exceed the output by up to two module
        // frames, for example less than 1920 at frame 960.
        const size_t through = calls * (first == "PEQ" ? 256 : k.frame); // the extended chain's own frames
        if (c.bPeqOpen) {
            EXPECT_GE(through, got.size());
            EXPECT_LT(through, got.size() + 2 * k.frame);
        } else {
            EXPECT_EQ(through, got.size());
        }
        VX_UPVQE_Destroy(h_);
        h_ = nullptr;
        // After Destroy, no instance of any module switched on may still be live.
        for (const auto& m : k.modules) {
            std::string name = m == "RNR0" ? "RNR" : m;
            if (!k.path) name = "record";
            EXPECT_EQ(vqe_knobs_live(name.c_str()), 0) << name;
        }
    }
}

// A 1 kHz sine of amplitude 12000 at 16000 Hz goes through in 16 chunks of 1000 samples with the
// gain set to -6. The output energy, compared sample for sample with the input over the same
// length, must sit within 0.1 dB of -6. The gain module must have been initialised once.
TEST_F(UpVqeEngine, GainScalesTheOutputByItsDecibels) {
    auto c = config(16000, 16000, 16000, 1024);
    c.bHpfOpen = 1;
    create(c);
    ASSERT_EQ(VX_UPVQE_SetGain(h_, -6), 0);
    std::vector<short> in(16000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<short>(lround(12000 * sin(2 * M_PI * 1000 * i / 16000.0)));
    std::vector<short> got;
    for (size_t pos = 0; pos < in.size(); pos += 1000) {
        std::vector<short> a(in.begin() + pos, in.begin() + std::min(in.size(), pos + 1000)), out;
        ASSERT_EQ(write(a), 0);
        int r = read(out, 1000, true);
        ASSERT_GE(r, 0);
        got.insert(got.end(), out.begin(), out.begin() + r);
    }
    ASSERT_GT(got.size(), 14000u);
    double e_in = 0, e_out = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        e_in += double(in[i]) * in[i];
        e_out += double(got[i]) * got[i];
    }
    EXPECT_NEAR(10 * log10(e_out / e_in), -6.0, 0.1);
    EXPECT_EQ(vqe_knobs_init_count("GAIN"), 1);
}

// Conversion on both sides of the chain: what comes out is the converter run
// down to the work rate and back up, over whatever frames the caller uses.
TEST_F(UpVqeEngine, ResamplersOnBothSidesOfTheChain) {
    // The signal is converted from 44100 to a work rate of 16000 and then up to 48000. Reads have
    // random sizes from 1 to 1500 and are either partial or exact.
    auto c = config(44100, 16000, 48000, 1024);
    c.bHpfOpen = 1;
    create(c);
    auto in = vqe_test::random_samples(44100, 21);
    std::vector<short> got;
    std::mt19937 rng(4);
    size_t pos = 0;
    while (pos < in.size()) {
        size_t n = std::min<size_t>(in.size() - pos, 100 + rng() % 2000);
        std::vector<short> a(in.begin() + pos, in.begin() + pos + n), out;
        ASSERT_EQ(write(a), 0);
        pos += n;
        const bool partial = rng() % 2;
        int r = read(out, 1 + rng() % 1500, partial);
        // An exact read that finds too little returns the short code and takes nothing. An exact
        // read that succeeds returns 0, so its full buffer is counted.
        if (!partial && r == (int)0xA1350007) continue;
        ASSERT_GE(r, 0);
        if (!partial) r = static_cast<int>(out.size());
        got.insert(got.end(), out.begin(), out.begin() + r);
    }
    ASSERT_GT(got.size(), 30000u);
    // The same conversions run once on the whole signal.
    std::vector<short> work = vqe_test::resample_once(in, 44100, 16000);
    std::vector<short> back = vqe_test::resample_once(work, 16000, 48000);
    // The streamed output must be a prefix of the one-shot conversion.
    ASSERT_GE(back.size(), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), back.begin()));
}
