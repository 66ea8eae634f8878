// When the enhancement step stands aside: a frame whose channel count the
// engine was not made for, an engine whose configuration cannot be read, an
// engine that refuses the frame at equal rates. The frame is then encoded as
// it came and nothing is dumped; the neighbouring failures drop it instead.
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "aenc_vqe_fixture.h"
#include "vboard/vqe_knobs.h"

namespace {

constexpr int kDev = 2;
constexpr VX_U32 kPoints = 320;
constexpr VX_U32 kEngineFrame = 80;
// The engine holds these samples before the frame comes, so a frame that went
// through it comes out behind them.
constexpr int16_t kMarkFirst = 20000;

// The n-th configuration read of the step fails (0: none does).
std::atomic<int> g_reads{0}, g_fail_read{0};
VX_S32 config_failing_once(UPVQE_HANDLE h, UPVQE_CONFIG_S* cfg) {
    if (++g_reads == g_fail_read) return VX_ERR_UPVQE_ILLEGAL_PARAM;
    return VX_UPVQE_GetConfig(h, cfg);
}

// An engine without modules: what is written comes out, converted to the
// output rate, on one or two channels.
UPVQE_CONFIG_S plain_config(int in_rate, int out_rate, int chans) {
    UPVQE_CONFIG_S c = vqe_test::config(in_rate, in_rate, out_rate, kEngineFrame);
    if (chans == 2) {
        c.s32InChnCnt = c.s32OutChnCnt = 2;
        c.bModulePath = 0;  // only the combined path takes two channels
    }
    return c;
}

VX_S32 write_engine(UPVQE_HANDLE h, std::vector<int16_t>& main, std::vector<int16_t>* right) {
    UPVQE_WRITE_FRAME_S w;
    w.s32Samples = static_cast<VX_S32>(main.size());
    w.ps16Main = main.data();
    w.ps16Second = right ? right->data() : nullptr;
    return VX_UPVQE_WriteFrame(h, &w);
}

// Writes whole engine frames until the engine refuses one: its caches are full.
void fill_engine(UPVQE_HANDLE h) {
    VX_S32 r = 0;
    for (int k = 0; k < 1000 && r == 0; ++k) {
        std::vector<int16_t> main = aenc_ramp(kEngineFrame, static_cast<int16_t>(kMarkFirst + k));
        r = write_engine(h, main, nullptr);
    }
    ASSERT_EQ(u32(r), u32(VX_ERR_UPVQE_WRITECACHE_FULL));
}

TEST_F(aenc_vqe_test, the_step_stands_aside_and_the_frame_is_encoded_as_it_came) {
    enum outcome { kProcessed, kAsSent, kDropped };
    struct row {
        const char* name;
        int engine_chans, in_rate, out_rate;
        bool stereo_frame;
        int fail_read;  // which configuration read of the step fails, 0 none
        bool full;      // the engine's caches are full before the frame comes
        VX_U32 code;
        outcome out;
        std::vector<std::string> lines;
    } rows[] = {
        {"the engine takes the frame", 1, 8000, 8000, false, 0, false, 0, kProcessed, {}},
        {"stereo frame, one-channel engine", 1, 8000, 8000, true, 0, false, 0, kAsSent, {}},
        {"mono frame, two-channel engine", 2, 16000, 8000, false, 0, false, 0, kAsSent, {}},
        {"configuration unreadable", 1, 8000, 8000, false, 1, false, 0, kAsSent,
         {"[Func]:AencCheckVqe", "[Info]:Get vqe config error!\n"}},
        {"configuration unreadable on the second read", 1, 8000, 8000, false, 2, false, 0xA0178041, kDropped,
         {"[Info]:VX_UPVQE_GetConfig failed, s32Ret:0xa1350002.!\n"}},
        {"engine full, equal rates", 1, 8000, 8000, false, 0, true, 0, kAsSent, {}},
        {"engine full, rates differ", 1, 16000, 8000, false, 0, true, 0xA0178041, kDropped, {}},
    };
    vqe_test::install_modules();
    aenc::g_vqe_get_config = config_failing_once;
    const std::string dir = vboard::root() + "/tmp/aenc-vqe-skip";
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.name);
        const int c = static_cast<int>(i), ai = static_cast<int>(i);
        bind(kDev, ai, c);
        place_engine(kDev, ai, plain_config(r.in_rate, r.out_rate, r.engine_chans));
        AI_VQE_STATE_S& st = g_astVqeState[kDev][ai];
        AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, kPoints, 30);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(c, &attr), 0);
        const std::string name = "row" + std::to_string(i);
        for (const char* kind : {"Sin", "Rin", "Sou"})
            unlink(dump_path(dir, kind, kDev, ai, name.c_str()).c_str());
        AUDIO_SAVE_FILE_INFO_S req = dump_request(dir, name.c_str(), 64);
        ASSERT_EQ(VX_MPI_AENC_SaveFile(c, &req), 0);

        std::vector<int16_t> mark = aenc_ramp(kPoints, kMarkFirst), mark_r = mark;
        if (r.full)
            fill_engine(st.hUpVqe);
        else
            ASSERT_EQ(write_engine(st.hUpVqe, mark, r.engine_chans == 2 ? &mark_r : nullptr), 0);

        std::vector<int16_t> left = aenc_ramp(kPoints, 0), right = aenc_ramp(kPoints, -3000);
        const std::vector<VX_U8> sent = pcm_bytes(left);
        AUDIO_FRAME_S f = aenc_frame(left, 7000);
        if (r.stereo_frame) {
            f.enSoundmode = AUDIO_SOUND_MODE_STEREO;
            f.pVirAddr[1] = right.data();
        }
        g_reads = 0;
        g_fail_read = r.fail_read;
        testing::internal::CaptureStderr();
        const VX_S32 ret = VX_MPI_AENC_SendFrame(c, &f, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        g_fail_read = 0;
        EXPECT_EQ(u32(ret), r.code);
        for (const std::string& l : r.lines) EXPECT_NE(err.find(l), std::string::npos) << l << " in " << err;

        // Whatever the path, both locks are free again.
        EXPECT_EQ(pthread_mutex_trylock(&st.mutex), 0);
        pthread_mutex_unlock(&st.mutex);
        EXPECT_TRUE(aenc::chn(c).mutex.try_lock());
        aenc::chn(c).mutex.unlock();

        AUDIO_STREAM_S s;
        const VX_S32 got = VX_MPI_AENC_GetStream(c, &s, 0);
        // The dump files open only when the step has run to its end.
        const bool dumped = access(dump_path(dir, "Sin", kDev, ai, name.c_str()).c_str(), F_OK) == 0;
        if (r.out == kDropped) {
            EXPECT_EQ(u32(got), 0xA017800Eu);
            EXPECT_FALSE(dumped);
            continue;
        }
        ASSERT_EQ(got, 0);
        const std::vector<VX_U8> packet(s.pStream, s.pStream + s.u32Len);
        EXPECT_EQ(VX_MPI_AENC_ReleaseStream(c, &s), 0);
        // Reported with the packet: one frame in, one packet out, no error.
        std::vector<uint32_t> stat;
        ASSERT_TRUE(vboard::media::aenc_stat(c, stat));
        EXPECT_EQ(stat[0], 1u);
        EXPECT_EQ(stat[1], 1u);
        EXPECT_EQ(stat[2], 0u);
        EXPECT_EQ(s.u64TimeStamp, 7000u);
        if (r.out == kProcessed) {
            // Out of the engine: the samples that waited in it, and the dumps.
            EXPECT_EQ(packet, pcm_bytes(mark));
            EXPECT_TRUE(dumped);
        } else {
            EXPECT_EQ(packet, sent);
            EXPECT_FALSE(dumped);
        }
    }
}

// Echo cancellation reads as many reference samples as the frame has: a
// reference that holds fewer cannot serve, and the frame goes on as it came
// instead of the engine reading past the reference's end.
TEST_F(aenc_vqe_test, a_reference_shorter_than_its_frame_is_not_used) {
    vqe_test::install_modules();
    const std::string dir = vboard::root() + "/tmp/aenc-vqe-short-ref";
    struct row {
        VX_U32 ref_points;
        bool cancels;
    } rows[] = {{kPoints, true}, {kPoints - 1, false}, {kPoints / 4, false}};
    for (int i = 0; i < 3; ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.ref_points);
        const int c = i, ai = 10 + i;
        bind(kDev, ai, c);
        place_engine(kDev, ai, vqe_config(8000, 8000, kEngineFrame, true));
        AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, kPoints, 30);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(c, &attr), 0);
        const std::string name = "ref" + std::to_string(i);
        const std::string in_dump = dump_path(dir, "Sin", kDev, ai, name.c_str());
        unlink(in_dump.c_str());
        AUDIO_SAVE_FILE_INFO_S req = dump_request(dir, name.c_str(), 64);
        ASSERT_EQ(VX_MPI_AENC_SaveFile(c, &req), 0);

        std::vector<int16_t> pcm = aenc_ramp(kPoints, 0);
        // Exactly as long as it says, so a read past it is caught.
        std::vector<int16_t> echo = aenc_ramp(r.ref_points, -4000);
        AUDIO_FRAME_S f = aenc_frame(pcm, 500);
        AEC_FRAME_S ref;
        memset(&ref, 0, sizeof ref);
        ref.stRefFrame = aenc_frame(echo, 500);
        ref.bValid = ref.bSysBind = 1;
        const int before = vqe_knobs_process_count("AEC");
        ASSERT_EQ(VX_MPI_AENC_SendFrame(c, &f, &ref), 0);
        EXPECT_EQ(vqe_knobs_process_count("AEC") > before, r.cancels);
        EXPECT_EQ(access(in_dump.c_str(), F_OK) == 0, r.cancels);
        AUDIO_STREAM_S s;
        ASSERT_EQ(VX_MPI_AENC_GetStream(c, &s, 0), 0);
        EXPECT_EQ(std::vector<VX_U8>(s.pStream, s.pStream + s.u32Len), pcm_bytes(pcm));
        EXPECT_EQ(VX_MPI_AENC_ReleaseStream(c, &s), 0);
    }
}

}  // namespace
