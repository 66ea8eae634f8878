// The voice-quality step of the frame path with a real record engine: when
// echo cancellation takes the reference, the dumps it writes and their limit,
// up-sampling into a pool block, and the step's refusals.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "aenc_vqe_fixture.h"
#include "ai_internal.h"
#include "mpi_vb.h"
#include "vboard/vqe_knobs.h"

namespace {

constexpr int kDev = 2, kChn = 4;

AEC_FRAME_S reference(std::vector<int16_t>& pcm, VX_U64 stamp, VX_U32 valid, VX_U32 sys_bind) {
    AEC_FRAME_S r;
    memset(&r, 0, sizeof r);
    r.stRefFrame = aenc_frame(pcm, stamp);
    r.bValid = valid;
    r.bSysBind = sys_bind;
    return r;
}

// The next packet of channel `c`, released.
std::vector<VX_U8> take_packet(int c) {
    AUDIO_STREAM_S s;
    if (VX_MPI_AENC_GetStream(c, &s, 0) != 0) return {};
    std::vector<VX_U8> out(s.pStream, s.pStream + s.u32Len);
    EXPECT_EQ(VX_MPI_AENC_ReleaseStream(c, &s), 0);
    return out;
}

class aenc_vqe_step : public aenc_vqe_test {
protected:
    void SetUp() override {
        aenc_vqe_test::SetUp();
        vqe_test::install_modules();
        bind(kDev, kChn, 0);
    }
    void create(VX_U32 points) {
        AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, points, 30);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(0, &attr), 0);
    }
};

TEST_F(aenc_vqe_step, echo_cancellation_takes_only_a_bound_reference_within_120_ms) {
    place_engine(kDev, kChn, vqe_config(8000, 8000, 80, true));
    create(160);
    const VX_U64 at = 5000000;
    struct row {
        const char* name;
        bool given;
        VX_U32 valid, sys_bind;
        VX_U64 ref_stamp;
        bool cancels;
    } rows[] = {
        {"same instant", true, 1, 1, at, true},
        {"119999 us later", true, 1, 1, at + 119999, true},
        {"120000 us later", true, 1, 1, at + 120000, false},
        {"1 us earlier", true, 1, 1, at - 1, false},
        {"not bound by the system", true, 1, 0, at, false},
        {"not valid", true, 0, 1, at, false},
        {"no reference", false, 1, 1, at, false},
    };
    int16_t first = 0;
    for (const row& r : rows) {
        std::vector<int16_t> pcm = aenc_ramp(160, first), ref_pcm = aenc_ramp(160, -5000);
        first = static_cast<int16_t>(first + 160);
        AUDIO_FRAME_S f = aenc_frame(pcm, at);
        AEC_FRAME_S ref = reference(ref_pcm, r.ref_stamp, r.valid, r.sys_bind);
        const int before = vqe_knobs_process_count("AEC");
        ASSERT_EQ(VX_MPI_AENC_SendFrame(0, &f, r.given ? &ref : nullptr), 0) << r.name;
        EXPECT_EQ(vqe_knobs_process_count("AEC") > before, r.cancels) << r.name;
        // Processed by the pass-through module or not, the frame is encoded whole.
        EXPECT_EQ(take_packet(0), pcm_bytes(pcm)) << r.name;
    }
}

TEST_F(aenc_vqe_step, dumps_stop_after_the_write_that_reaches_one_kib) {
    place_engine(kDev, kChn, vqe_config(8000, 8000, 80, true));
    create(160);
    const std::string dir = vboard::root() + "/tmp/aenc-vqe-limit";
    AUDIO_SAVE_FILE_INFO_S req = dump_request(dir, "lim", 1);
    ASSERT_EQ(VX_MPI_AENC_SaveFile(0, &req), 0);
    std::vector<VX_U8> in_all, ref_all;
    // 320 bytes a frame: the fourth write reaches 1024 bytes, the fifth finds
    // the request withdrawn.
    for (int k = 0; k < 5; ++k) {
        std::vector<int16_t> pcm = aenc_ramp(160, static_cast<int16_t>(160 * k));
        std::vector<int16_t> ref_pcm = aenc_ramp(160, static_cast<int16_t>(-8000 - 160 * k));
        AUDIO_FRAME_S f = aenc_frame(pcm, 1000);
        AEC_FRAME_S ref = reference(ref_pcm, 1000, 1, 1);
        ASSERT_EQ(VX_MPI_AENC_SendFrame(0, &f, &ref), 0) << k;
        EXPECT_EQ(take_packet(0), pcm_bytes(pcm)) << k;
        if (k < 4) {
            append(in_all, pcm);
            append(ref_all, ref_pcm);
        }
    }
    EXPECT_EQ(file_bytes(dump_path(dir, "Sin", kDev, kChn, "lim")), in_all);
    EXPECT_EQ(file_bytes(dump_path(dir, "Rin", kDev, kChn, "lim")), ref_all);
    // The identity engine's output is its input.
    EXPECT_EQ(file_bytes(dump_path(dir, "Sou", kDev, kChn, "lim")), in_all);
    EXPECT_EQ(pfdAencIn[0], nullptr);
    VX_U32 saving = 1;
    ASSERT_EQ(VX_MPI_AENC_QueryFileStatus(0, &saving), 0);
    EXPECT_EQ(saving, 0u);
    auto back = vboard::media::requests_of("/dev/aenc", 'A', 14);
    ASSERT_EQ(back.size(), 2u);
    const auto handed_back = record_of<AUDIO_SAVE_FILE_INFO_S>(back[1].in);
    EXPECT_EQ(handed_back.bCfg, 0u);
    EXPECT_EQ(handed_back.u32FileSize, 1u);
}

TEST_F(aenc_vqe_step, upsampled_frames_come_from_the_pool_and_dumps_keep_to_their_sources) {
    const VX_S32 pool = resample_pool();
    place_engine(kDev, kChn, vqe_config(8000, 16000, 80, true), pool);
    create(1600);
    const std::string dir = vboard::root() + "/tmp/aenc-vqe-up";
    AUDIO_SAVE_FILE_INFO_S req = dump_request(dir, "up", 64);
    ASSERT_EQ(VX_MPI_AENC_SaveFile(0, &req), 0);
    std::vector<VX_U8> in_all, ref_all, out_all;
    for (int k = 0; k < 3; ++k) {
        std::vector<int16_t> pcm = aenc_ramp(800, static_cast<int16_t>(800 * k));
        std::vector<int16_t> ref_pcm = aenc_ramp(800, static_cast<int16_t>(-9000 - 800 * k));
        AUDIO_FRAME_S f = aenc_frame(pcm, 2000);
        AEC_FRAME_S ref = reference(ref_pcm, 2000, 1, 1);
        ASSERT_EQ(VX_MPI_AENC_SendFrame(0, &f, &ref), 0) << k;
        // 800 points at 8 kHz are 1600 at 16 kHz.
        std::vector<VX_U8> packet = take_packet(0);
        EXPECT_EQ(packet.size(), 3200u) << k;
        append(in_all, pcm);
        append(ref_all, ref_pcm);
        out_all.insert(out_all.end(), packet.begin(), packet.end());
        EXPECT_EQ(vboard::media::vb_blocks_in_use(static_cast<uint32_t>(pool)), 0u) << k;
    }
    // Destruction closes the files. Each grew by what its own source held,
    // not by the longer output.
    ASSERT_EQ(VX_MPI_AENC_DestroyChn(0), 0);
    EXPECT_EQ(file_bytes(dump_path(dir, "Sin", kDev, kChn, "up")).size(), 3 * 1600u);
    EXPECT_EQ(file_bytes(dump_path(dir, "Rin", kDev, kChn, "up")).size(), 3 * 1600u);
    EXPECT_EQ(file_bytes(dump_path(dir, "Sin", kDev, kChn, "up")), in_all);
    EXPECT_EQ(file_bytes(dump_path(dir, "Rin", kDev, kChn, "up")), ref_all);
    EXPECT_EQ(file_bytes(dump_path(dir, "Sou", kDev, kChn, "up")), out_all);
}

TEST_F(aenc_vqe_step, refusals) {
    struct row {
        const char* name;
        int out_rate;
        bool pool;
        VX_U32 points;
        VX_U32 ref_len;  // bytes; 0 fails the reference's check
        VX_U32 code;
        std::vector<std::string> lines;
    } rows[] = {
        {"no resample pool", 16000, false, 1600, 1600, 0xA017800C,
         {"[Func]:MPI_AENC_GetReSmpVb", "[Info]:cannot fine vb for resample!\n", "[Info]:aenc1 get vb error\n"}},
        {"result longer than the encoder frame", 16000, true, 1024, 1600, 0xA0178040,
         {"[Info]:SamplePoint(1600) is larger than aenc u32PtNumPerFrm(1024)!\n"}},
        {"empty reference", 8000, false, 800, 0, 0xA0178003, {"[Info]:invalid param, AeChn:3, pData->u32Len:0\n"}},
    };
    // Row i on encoder channel i + 1, fed by input channel 10 + i.
    for (int i = 0; i < 3; ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.name);
        const int c = i + 1, ai = 10 + i;
        bind(kDev, ai, c);
        place_engine(kDev, ai, vqe_config(8000, r.out_rate, 80, true), r.pool ? resample_pool() : -1);
        AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, r.points, 30);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(c, &attr), 0);
        std::vector<int16_t> pcm = aenc_ramp(800, 0), ref_pcm = aenc_ramp(800, 100);
        AUDIO_FRAME_S f = aenc_frame(pcm, 10);
        AEC_FRAME_S ref = reference(ref_pcm, 10, 1, 1);
        ref.stRefFrame.u32Len = r.ref_len;
        const int processed = vqe_knobs_process_count("AEC");
        testing::internal::CaptureStderr();
        const VX_S32 ret = VX_MPI_AENC_SendFrame(c, &f, &ref);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(u32(ret), r.code);
        for (const std::string& l : r.lines) EXPECT_NE(err.find(l), std::string::npos) << l << " in " << err;
        EXPECT_TRUE(take_packet(c).empty());
        if (r.ref_len == 0) {
            // Dropped before the engine saw it, and counted as an error.
            EXPECT_EQ(vqe_knobs_process_count("AEC"), processed);
            std::vector<uint32_t> st;
            ASSERT_TRUE(vboard::media::aenc_stat(c, st));
            EXPECT_EQ(st[2], 1u) << "error frames";
        }
    }
}

// The whole way in: the input library enables capture device 2 at 8 kHz, the
// board's fetch hands the channel ramp frames with an echo reference, and the
// engine doubles the rate with echo cancellation on.
TEST_F(aenc_vqe_step, captured_frames_with_reference_upsampled_and_dumped) {
    vboard::set_setting("input0.signal", "1");
    vboard::media::audio_ramp(true);
    vboard::media::aenc_echo_ref(true, 0, 1, 1);
    vboard::media::aenc_hold(0, false);
    const VX_S32 pool = resample_pool();
    ASSERT_EQ(MPI_AI_Init(), 0);
    ai::drop_fds();
    AIO_ATTR_S a{8000, 1, 1, 0, 1, 30, 1024, 8, 0, 0};
    ASSERT_EQ(VX_MPI_AI_SetPubAttr(kDev, &a), 0);
    ASSERT_EQ(VX_MPI_AI_Enable(kDev), 0);
    ASSERT_EQ(VX_MPI_AI_EnableChn(kDev, kChn), 0);
    place_engine(kDev, kChn, vqe_config(8000, 16000, 80, true), pool);
    const std::string dir = vboard::root() + "/tmp/aenc-vqe-board";
    // The output grows about twice as fast as the input: it ends the dump.
    AUDIO_SAVE_FILE_INFO_S req = dump_request(dir, "cap", 16);
    create(2048);
    ASSERT_EQ(VX_MPI_AENC_SaveFile(0, &req), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    VX_U32 saving = 1;
    while (saving && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(VX_MPI_AENC_QueryFileStatus(0, &saving), 0);
        if (saving) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(saving, 0u) << "the dump never reached its limit";
    ASSERT_EQ(VX_MPI_AENC_DestroyChn(0), 0);
    EXPECT_EQ(VX_MPI_AI_DisableChn(kDev, kChn), 0);
    EXPECT_EQ(VX_MPI_AI_Disable(kDev), 0);
    MPI_AI_Exit();

    const std::vector<VX_U8> in = file_bytes(dump_path(dir, "Sin", kDev, kChn, "cap"));
    const std::vector<VX_U8> ref = file_bytes(dump_path(dir, "Rin", kDev, kChn, "cap"));
    const std::vector<VX_U8> out = file_bytes(dump_path(dir, "Sou", kDev, kChn, "cap"));
    // Whole captured frames of 1024 points in the input and reference files,
    // about twice that in the output, which reached the limit.
    ASSERT_GE(in.size(), 2048u);
    EXPECT_EQ(in.size() % 2048, 0u);
    EXPECT_EQ(ref.size(), in.size());
    EXPECT_GE(out.size(), 16384u);
    EXPECT_LE(out.size(), 2 * in.size());
    EXPECT_GT(out.size() + 4096, 2 * in.size());
    // The input is the ramp, frame after frame; the reference its echo signal.
    std::vector<int16_t> pcm(in.size() / 2), echo(ref.size() / 2);
    memcpy(pcm.data(), in.data(), in.size());
    memcpy(echo.data(), ref.data(), ref.size());
    const uint64_t first = static_cast<uint16_t>(pcm[0] - vboard::media::audio_ramp_sample(kDev, kChn, 0));
    for (size_t i = 0; i < pcm.size(); ++i) {
        ASSERT_EQ(pcm[i], vboard::media::audio_ramp_sample(kDev, kChn, first + i)) << i;
        ASSERT_EQ(echo[i], vboard::media::audio_echo_sample(kDev, kChn, first + i, 8000)) << i;
    }
    EXPECT_EQ(vboard::media::vb_blocks_in_use(static_cast<uint32_t>(pool)), 0u);
}

}  // namespace
