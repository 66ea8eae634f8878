// Resampling and playback enhancement of an output channel through the
// board's modules: attribute checks, the engine's rates, what the sink plays,
// the debug records, frames the engine cannot take, and the dump files.
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "ao_test_util.h"
#include "mpi_sys.h"
#include "vboard/board.h"
#include "vboard/vqe_knobs.h"
#include "vqe_fixture.h"

using namespace ao_test;

namespace {

// SetUp installs the enhancement modules first, so the base SetUp's board reset, step mode and
// MPI_AO_Init all run after them.
class ao_vqe : public module {
protected:
    void SetUp() override {
        vqe_test::install_modules();
        module::SetUp();
    }
};

// The high-pass switch is on, with the given work rate and 160 samples per frame; every other
// field is zero, and each row below changes it in one place.
AO_VQE_CONFIG_S hpf_only(int rate) {
    AO_VQE_CONFIG_S v{};
    v.bHpfOpen = 1;
    v.s32WorkSampleRate = rate;
    v.s32FrameSample = 160;
    return v;
}

// Reinterprets the bytes as native-order 16-bit samples and drops an odd trailing byte, so 7 bytes
// give 3 samples.
std::vector<int16_t> samples_of(const std::vector<uint8_t>& b) {
    std::vector<int16_t> v(b.size() / 2);
    memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

}  // namespace

TEST_F(ao_vqe, AttributeChecksInOrder) {
    // Device 0 runs at 16000 Hz with 16-bit frames of 320 points and a queue of 30, with channel 2
    // enabled.
    start(0, attr(16000, 1, 0, 30, 320), 2);
    auto base = hpf_only(16000);
    struct row {
        const char* what;
        std::function<void(AO_VQE_CONFIG_S&)> change;
        VX_U32 code;
        std::string fn, info; // the check's own line; the call's line follows
        std::string tail;
    } rows[] = {
        {"frame 79", [](AO_VQE_CONFIG_S& v) { v.s32FrameSample = 79; }, 0xA0168003, "AoCheckVqe",
         "frame length: 79 is invalid, ao chn:2.\n", "check vqe parameter failed!\n"},
        {"work mode 3", [](AO_VQE_CONFIG_S& v) { v.enWorkstate = 3; }, 0xA0168003, "AoCheckVqe",
         "work mode: 3 is invalid, ao chn:2.\n", "check vqe parameter failed!\n"},
        {"rate 32000", [](AO_VQE_CONFIG_S& v) { v.s32WorkSampleRate = 32000; }, 0xA0168003, "AoCheckVqe",
         "work sample rate: 32000 is invalid, ao chn:2.\n", "check vqe parameter failed!\n"},
        {"AGC at 48000", [](AO_VQE_CONFIG_S& v) { v.s32WorkSampleRate = 48000, v.bAgcOpen = 1; }, 0xA0168003, "AoCheckVqe",
         " work sample rate: 48000 is valid only for hpf, ao chn:2.\n", "check vqe parameter failed!\n"},
        {"switch 2", [](AO_VQE_CONFIG_S& v) { v.bAnrOpen = 2; }, 0xA0168003, "AoCheckVqe",
         "flag of agc: 0, anr: 2, hpf: 1  eq: 0 is invalid, ao chn:2\n", "check vqe parameter failed!\n"},
        {"all off", [](AO_VQE_CONFIG_S& v) { v.bHpfOpen = 0; }, 0xA0168009, "AoCheckVqe",
         "all flag of agc: 0, anr: 0, hpf: 0, eq: 0 is false, ao chn:2\n", "check vqe parameter failed!\n"},
        {"EQ alone", [](AO_VQE_CONFIG_S& v) { v.bHpfOpen = 0, v.bEqOpen = 1; }, 0xA0168009, "AoCheckVqe",
         " eq cannot be open when agc close, , ao chn:2\n", "check vqe parameter failed!\n"},
        {"HPF user mode 2", [](AO_VQE_CONFIG_S& v) { v.stHpfCfg.bUsrMode = 2; }, 0xA0168003, "AoCheckHpf",
         "bUsrMode: 2 error!\n", "check vqe hpf parameter failed!\n"},
        {"HPF 100 Hz", [](AO_VQE_CONFIG_S& v) { v.stHpfCfg = {1, 100}; }, 0xA0168003, "AoCheckHpf",
         "hpf freq: 100 is invalid, ai chn:2.\n", "check vqe hpf parameter failed!\n"},
        {"ANR intensity -1 read unsigned", [](AO_VQE_CONFIG_S& v) { v.bAnrOpen = 1, v.stAnrCfg = {1, -1, 40, 0, {}}; },
         0xA0168003, "AoCheckAnr", "Anr NrIntensity: -1 is invalid, ao chn:2.\n", "check vqe anr parameter failed!\n"},
        {"ANR threshold 61", [](AO_VQE_CONFIG_S& v) { v.bAnrOpen = 1, v.stAnrCfg = {1, 5, 61, 0, {}}; }, 0xA0168003,
         "AoCheckAnr", "Anr NoiseDbThr: 61 is invalid, ao chn:2.\n", "check vqe anr parameter failed!\n"},
        {"ANR switch 2", [](AO_VQE_CONFIG_S& v) { v.bAnrOpen = 1, v.stAnrCfg = {1, 5, 30, 2, {}}; }, 0xA0168003,
         "AoCheckAnr", "Anr SpProSwitch: 2 is invalid, ao chn:2.\n", "check vqe anr parameter failed!\n"},
        {"EQ band 3 at -101",
         [](AO_VQE_CONFIG_S& v) { v.bAgcOpen = v.bEqOpen = 1, v.stEqCfg.s8GaindB[3] = -101, v.stEqCfg.s8GaindB[5] = 21; },
         0xA0168003, "AoCheckEq", "eq s8GaindB[3]: -101[-100,20] is invalid, ao chn:2.\n",
         "check vqe eq parameter failed!\n"},
        {"AGC user mode 3 before a bad HPF", [](AO_VQE_CONFIG_S& v) { v.bAgcOpen = 1, v.stAgcCfg.bUsrMode = 3, v.stHpfCfg.bUsrMode = 9; },
         0xA0168003, "AoCheckAgc", "bUsrMode: 3 error!\n", "check vqe agc parameter failed!\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from the valid base, so its change alone decides which check fails.
        AO_VQE_CONFIG_S v = base;
        r.change(v);
        result got = run([&] { return VX_MPI_AO_SetVqeAttr(0, 2, &v); });
        EXPECT_EQ((VX_U32)got.ret, r.code);
        const std::string check = "[Func]:" + r.fn + " ";
        // The failing check's own line must appear, and the last line printed must be the call's,
        // ending with the row's tail.
        ASSERT_NE(got.err.find(check), std::string::npos) << got.err;
        EXPECT_NE(got.err.find("[Info]:" + r.info), std::string::npos) << got.err;
        expect_line(got, "VX_MPI_AO_SetVqeAttr", "AO chn 2 " + r.tail);
        // Finding no further AoCheck line after the first shows that checking stops at the first
        // failure. The EQ row's band 5 at 21 goes unreported, and so does the last row's bad HPF
        // mode, so AGC is checked before HPF.
        EXPECT_EQ(got.err.find("[Func]:AoCheck", got.err.find(check) + 1), std::string::npos) << "one check only";
    }
    // An AGC in user mode with a target of 0 prints all eight values.
    AO_VQE_CONFIG_S v = base;
    // A user-mode AGC with a target of 0, outside [-40,-1], is refused, and every AGC value is
    // printed with its range.
    v.bAgcOpen = 1;
    v.stAgcCfg.bUsrMode = 1;
    v.stAgcCfg.s8TargetLevel = 0;
    v.stAgcCfg.s8NoiseFloor = -40;
    result got = run([&] { return VX_MPI_AO_SetVqeAttr(0, 2, &v); });
    EXPECT_EQ((VX_U32)got.ret, 0xA0168003u);
    for (const char* line : {"enable agc failed because of wrong param!\n", "s16NoiseSupSwitch: 0 [0,1]\n",
                             "s8ImproveSNR: 0 [0,2]\n", "s8AdjustSpeed: 0 [0,10]\n", "s8MaxGain: 0[0,30]\n",
                             "s8NoiseFloor: -40[-65,-20]\n", "s8OutputMode: 0 [0,1]\n", "s8TargetLevel: 0 [-40,-1]\n",
                             "s8UseHighPassFilt: 0 [0,5]\n"})
        EXPECT_NE(got.err.find(line), std::string::npos) << line;
    // HPF alone at 48000 is accepted.
    AO_VQE_CONFIG_S ok = hpf_only(48000);
    // Unlike AGC, HPF alone is allowed at 48000, which agrees with the "valid only for hpf" row.
    EXPECT_EQ(VX_MPI_AO_SetVqeAttr(0, 2, &ok), 0);
}

TEST_F(ao_vqe, AttributesKeepRunningResamplingAndEnableOnlyOnce) {
    start(1, attr(16000, 1, 0, 30, 320), 0);
    // The 8000 Hz frames are the input and the 16000 Hz device rate is the output.
    ASSERT_EQ(VX_MPI_AO_EnableReSmp(1, 0, 8000), 0);
    // Enabling again at the same rate is accepted; a different rate is refused, and 8000 is kept.
    EXPECT_EQ(VX_MPI_AO_EnableReSmp(1, 0, 8000), 0);
    result again = run([] { return VX_MPI_AO_EnableReSmp(1, 0, 12000); });
    EXPECT_EQ((VX_U32)again.ret, 0xA0168009u);
    expect_line(again, "VX_MPI_AO_EnableReSmp", "Resmp has been enable but the resamplerate:12000 not the same as before:8000.\n");
    std::vector<uint8_t> rec;
    // Record 14 shows the running resampler: 320 points per frame, 8000 in and 16000 out.
    ASSERT_TRUE(media::ao_debug_record(1, 0, 14, rec));
    AO_RESMP_DBG_S dbg;
    memcpy(&dbg, rec.data(), sizeof dbg);
    EXPECT_EQ(dbg.bEnable, 1u);
    EXPECT_EQ(dbg.u32PtNumPerFrm, 320u);
    EXPECT_EQ(dbg.u32InRate, 8000u);
    EXPECT_EQ(dbg.u32OutRate, 16000u);
    // Resampling only: switches 0, the device rate as work rate, frame 80.
    AO_VQE_CONFIG_S back{};
    ASSERT_EQ(VX_MPI_AO_GetVqeAttr(1, 0, &back), 0);
    EXPECT_EQ(back.bHpfOpen, 0u);
    EXPECT_EQ(back.s32WorkSampleRate, 16000);
    EXPECT_EQ(back.s32FrameSample, 80);

    AO_VQE_CONFIG_S v = hpf_only(16000);
    v.stHpfCfg = {1, 150};
    ASSERT_EQ(VX_MPI_AO_SetVqeAttr(1, 0, &v), 0);
    DNVQE_CONFIG_S cfg;
    // Setting attributes only stores them: the engine keeps the resampler's rates, and the HPF
    // stays off with no instance created until EnableVqe.
    ASSERT_EQ(ao::get_engine_config(1, 0, &cfg), 0);
    EXPECT_EQ(cfg.s32InSampleRate, 8000);
    EXPECT_EQ(cfg.s32OutSampleRate, 16000);
    EXPECT_EQ(cfg.bHpfOpen, 0u); // set, not enabled
    EXPECT_EQ(vqe_knobs_init_count("HPF"), 0);

    // The request-15 count is taken first, so that its growth shows that each real state change
    // sends exactly one record.
    const size_t x15 = ao_requests(15);
    ASSERT_EQ(VX_MPI_AO_EnableVqe(1, 0), 0);
    // A second enable creates no second HPF instance and sends no further request.
    ASSERT_EQ(VX_MPI_AO_EnableVqe(1, 0), 0);
    EXPECT_EQ(vqe_knobs_init_count("HPF"), 1);
    EXPECT_EQ(ao_requests(15), x15 + 1);
    ASSERT_TRUE(media::ao_debug_record(1, 0, 15, rec));
    AO_VQE_DBG_S on;
    memcpy(&on, rec.data(), sizeof on);
    EXPECT_EQ(on.bVqeEnable, 1u);
    EXPECT_EQ(on.stConfig.bHpfOpen, 1u);
    EXPECT_EQ(on.stConfig.s32WorkSampleRate, 16000);
    EXPECT_EQ(on.stConfig.stHpfCfg.enHpfFreq, 150u);
    EXPECT_EQ(on.stConfig.s32InSampleRate, 0); // not filled
    // The attributes cannot change while enhancement runs.
    result busy = run([&] { return VX_MPI_AO_SetVqeAttr(1, 0, &v); });
    EXPECT_EQ((VX_U32)busy.ret, 0xA0168009u);

    ASSERT_EQ(VX_MPI_AO_DisableVqe(1, 0), 0);
    EXPECT_EQ(ao_requests(15), x15 + 2);
    ASSERT_TRUE(media::ao_debug_record(1, 0, 15, rec));
    // Bytes 28 to 30 of the record sent on disable, read little-endian, must give 64001.
    EXPECT_EQ(rec[28] | rec[29] << 8 | rec[30] << 16, 64001);
    // A second disable sends nothing, so the count stays two above its start.
    ASSERT_EQ(VX_MPI_AO_DisableVqe(1, 0), 0);
    EXPECT_EQ(ao_requests(15), x15 + 2);
    ASSERT_EQ(ao::get_engine_config(1, 0, &cfg), 0);
    EXPECT_EQ(cfg.s32InSampleRate, 8000); // resampling continues
}

TEST_F(ao_vqe, ResamplingRatesAndChecks) {
    start(0, attr(16000, 1, 0, 30, 320), 0);
    // A 16000 Hz device accepts 64000 as input; the device is then restarted at 48000 for the
    // refusals below.
    EXPECT_EQ(VX_MPI_AO_EnableReSmp(0, 0, 64000), 0);
    ASSERT_EQ(VX_MPI_AO_DisableReSmp(0, 0), 0);
    ASSERT_EQ(VX_MPI_AO_DisableChn(0, 0), 0);
    ASSERT_EQ(VX_MPI_AO_Disable(0), 0);
    start(0, attr(48000, 1, 0, 30, 320), 0);
    struct row {
        VX_U32 rate;
        VX_U32 code;
        std::string info;
    } rows[] = {
        {64000, 0xA0168003, "resample only support 64k->8k/16k!\n"},
        {96000, 0xA0168003, "AoChn 0 resample in rate:96000 is illegal!\n"},
        {48000, 0xA0168009, "resample out rate is the same as resample in rate, it's not allowed!\n"},
    };
    // Each refusal's last line comes from MPI_AO_CheckReSmp. 64000 is refused on a 48000 Hz
    // device, 96000 outright, and 48000 with another code because it equals the device rate.
    for (const auto& r : rows) {
        result got = run([&] { return VX_MPI_AO_EnableReSmp(0, 0, r.rate); });
        EXPECT_EQ((VX_U32)got.ret, r.code) << r.rate;
        expect_line(got, "MPI_AO_CheckReSmp", r.info);
    }
}

// 8 kHz frames of random sizes into a 16 kHz device: the sink plays the
// converter run once on the whole input.
TEST_F(ao_vqe, ResampledFramesPlayTheConverterOutput) {
    start(2, attr(16000, 1, 0, 30, 320), 1);
    ASSERT_EQ(VX_MPI_AO_EnableReSmp(2, 1, 8000), 0);
    auto in = vqe_test::random_samples(8000, 3);
    std::mt19937 rng(9);
    for (size_t pos = 0; pos < in.size();) {
        // Frames run from 80 to 679 samples, capped by what remains, so the frame borders fall
        // anywhere; seq and the timestamp carry the sample position.
        size_t n = std::min<size_t>(in.size() - pos, 80 + rng() % 600);
        AUDIO_FRAME_S f = frame(1, 0, in.data() + pos, nullptr, n * 2, pos);
        ASSERT_EQ(VX_MPI_AO_SendFrame(2, 1, &f, 0), 0);
        // Stepping after each send plays everything queued, so the queue of 30 never fills.
        media::ao_step(2, 1, 100);
        pos += n;
    }
    auto got = samples_of(played(2, 1));
    auto want = vqe_test::resample_once(in, 8000, 16000);
    // Doubling 8000 samples gives about 16000, and at least 15000 must have played. The count can
    // be no more than the one-shot output, because the converter may still hold a tail.
    ASSERT_GT(got.size(), 15000u);
    ASSERT_LE(got.size(), want.size());
    // What played must be an exact prefix of converting the whole input at once, so splitting it
    // into frames changes nothing.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
}

// The engine takes 16-bit samples only: other widths are refused while it runs.
TEST_F(ao_vqe, EightBitFramesAreRefusedWhileResampling) {
    // Width 0 makes 8-bit samples; 320 bytes of one value form one frame.
    start(1, attr(16000, 0, 0, 30, 320), 0);
    ASSERT_EQ(VX_MPI_AO_EnableReSmp(1, 0, 8000), 0);
    std::vector<uint8_t> pcm(320, 0x40);
    AUDIO_FRAME_S f = frame(0, 0, pcm.data(), nullptr, 320, 0);
    result got = run([&] { return VX_MPI_AO_SendFrame(1, 0, &f, 0); });
    EXPECT_EQ((VX_U32)got.ret, 0xA0168003u);
    ASSERT_EQ(VX_MPI_AO_DisableReSmp(1, 0), 0);
    // With resampling off, the same frame is accepted.
    EXPECT_EQ(VX_MPI_AO_SendFrame(1, 0, &f, 0), 0);
}

// With enhancement on, the output file holds exactly the processed samples:
// those played and those still buffered.
TEST_F(ao_vqe, OutputDumpHoldsWhatWasProcessed) {
    start(0, attr(16000, 1, 0, 30, 320), 1);
    ASSERT_EQ(VX_MPI_AO_EnableReSmp(0, 1, 8000), 0);
    AO_VQE_CONFIG_S v = hpf_only(16000);
    ASSERT_EQ(VX_MPI_AO_SetVqeAttr(0, 1, &v), 0);
    ASSERT_EQ(VX_MPI_AO_EnableVqe(0, 1), 0);
    // The dump request's path is relative to the board root, and the directory is made before any
    // frame is sent.
    const std::string dir = vboard::root() + "/tmp/ao-dump";
    mkdir(dir.c_str(), 0755);
    AUDIO_SAVE_FILE_INFO_S req{};
    req.bCfg = 1;
    snprintf(req.aFilePath, sizeof req.aFilePath, "/tmp/ao-dump");
    snprintf(req.aFileName, sizeof req.aFileName, "t");
    req.u32FileSize = 1024;
    media::ao_set_dump_request(0, 1, &req);
    auto in = vqe_test::random_samples(4000, 5);
    for (size_t pos = 0; pos < in.size(); pos += 500) {
        // The 4000 samples go as eight frames of 500 samples (1000 bytes), each played at once.
        AUDIO_FRAME_S f = frame(1, 0, in.data() + pos, nullptr, 1000, pos);
        ASSERT_EQ(VX_MPI_AO_SendFrame(0, 1, &f, 0), 0);
        media::ao_step(0, 1, 100);
    }
    const auto& c = ao::chn(ao::index_of(0, 1));
    // Counts the bytes in the first circular buffer from read to write, wrapping at its size:
    // write 100, read 900 and size 1000 give 200. It is taken before DisableChn.
    const size_t buffered = (c.stCirBuf[0].u32Write + c.stCirBuf[0].u32Size - c.stCirBuf[0].u32Read) %
                            c.stCirBuf[0].u32Size;
    ASSERT_EQ(VX_MPI_AO_DisableChn(0, 1), 0); // closes the files
    std::ifstream sin(dir + "/Sin_AoDev0_Chn1_16K_t.pcm", std::ios::binary | std::ios::ate);
    std::ifstream sou(dir + "/Sou_AoDev0_Chn1_16K_t.pcm", std::ios::binary | std::ios::ate);
    ASSERT_TRUE(sin.is_open());
    ASSERT_TRUE(sou.is_open());
    // The input file holds all 8000 bytes sent.
    EXPECT_EQ(static_cast<size_t>(sin.tellg()), in.size() * 2);
    const size_t out = played(0, 1).size();
    // The output exceeds the input because 8000 Hz is doubled to 16000 Hz. The output file equals
    // what played plus what the buffer still held.
    EXPECT_GT(out, in.size() * 2);
    EXPECT_EQ(static_cast<size_t>(sou.tellg()), out + buffered);
}

// The media system's restart with a channel left enabled, resampling and
// enhancement on: each stop gives back the block, work buffers and engine
// (LeakSanitizer sees the heap, the board's counts the memory zone).
TEST_F(ao_vqe, RestartsWithAnEnabledChannelLeaveNothingBehind) {
    // The base SetUp already initialised the module. Exiting here lets each cycle begin with
    // MPI_AUDIO_Init, and mmz0 is measured with nothing held.
    MPI_AO_Exit();
    const size_t mmz0 = media::mmz_live();
    std::vector<int16_t> pcm(320, 5);
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(MPI_AUDIO_Init(), 0);
        // Only the first cycle sets attributes and enables the device; every cycle enables the
        // channel, and the repeat in cycle 0 is accepted.
        if (cycle == 0) start(0, attr(16000, 1, 0, 30, 320), 1);
        ASSERT_EQ(VX_MPI_AO_EnableChn(0, 1), 0);
        ASSERT_EQ(VX_MPI_AO_EnableReSmp(0, 1, 8000), 0);
        AO_VQE_CONFIG_S v = hpf_only(16000);
        ASSERT_EQ(VX_MPI_AO_SetVqeAttr(0, 1, &v), 0);
        ASSERT_EQ(VX_MPI_AO_EnableVqe(0, 1), 0);
        AUDIO_FRAME_S f = frame(1, 0, pcm.data(), nullptr, 640, cycle);
        ASSERT_EQ(VX_MPI_AO_SendFrame(0, 1, &f, 0), 0);
        // While the module runs, exactly one memory-zone block is live above the baseline.
        EXPECT_EQ(media::mmz_live(), mmz0 + 1);
        ASSERT_EQ(MPI_AUDIO_Exit(), 0);
        // Each exit must return that block and release the HPF and resampler instances; the cycle
        // number identifies a failing round.
        ASSERT_EQ(media::mmz_live(), mmz0) << cycle;
        ASSERT_EQ(vqe_knobs_live("HPF"), 0) << cycle;
        ASSERT_EQ(vqe_knobs_live("RES"), 0) << cycle;
    }
    // Initialises again so that TearDown's disables and MPI_AO_Exit find the module running.
    ASSERT_EQ(MPI_AO_Init(), 0);
}
