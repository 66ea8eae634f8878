// Two channels dumping at once through their own engines: the byte counters
// that decide when dump files are flushed are shared by all channels.
#include <thread>

#include "aenc_vqe_fixture.h"

namespace {

TEST_F(aenc_vqe_test, two_channels_dump_at_once) {
    constexpr int kFrames = 100, kPoints = 160;
    const std::string dir = vboard::root() + "/tmp/aenc-vqe-two";
    const char* names[2] = {"a", "b"};
    for (int c = 0; c < 2; ++c) {
        // Encoder channel c takes input channel 4 + c on device 2, so each channel has its own
        // engine and its own dump file names.
        bind(2, 4 + c, c);
        place_engine(2, 4 + c, vqe_config(8000, 8000, kPoints, false));
        AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, kPoints, 300);
        ASSERT_EQ(VX_MPI_AENC_CreateChn(c, &attr), 0);
        // The 1024 KiB limit is far above the 100 × 320 = 32000 bytes each file receives, so the
        // dumps never stop.
        AUDIO_SAVE_FILE_INFO_S req = dump_request(dir, names[c], 1024);
        ASSERT_EQ(VX_MPI_AENC_SaveFile(c, &req), 0);
    }
    // Together the two pass the shared flush mark more than once.
    auto send = [&](int c) {
        for (int k = 0; k < kFrames; ++k) {
            // Start values differ by channel and by frame, so any bytes swapped between the two
            // channels would show in the files.
            std::vector<int16_t> pcm = aenc_ramp(kPoints, static_cast<int16_t>(1000 * c + kPoints * k));
            std::vector<int16_t> ref_pcm = aenc_ramp(kPoints, static_cast<int16_t>(-1000 * c - kPoints * k));
            AUDIO_FRAME_S f = aenc_frame(pcm, 0);
            AEC_FRAME_S ref;
            memset(&ref, 0, sizeof ref);
            ref.stRefFrame = aenc_frame(ref_pcm, 0);
            ref.bValid = ref.bSysBind = 1;
            EXPECT_EQ(VX_MPI_AENC_SendFrame(c, &f, &ref), 0);
            AUDIO_STREAM_S s;
            ASSERT_EQ(VX_MPI_AENC_GetStream(c, &s, 0), 0);
            // LPCM packets carry 2 bytes per point: 160 × 2 = 320.
            EXPECT_EQ(s.u32Len, kPoints * 2u);
            EXPECT_EQ(VX_MPI_AENC_ReleaseStream(c, &s), 0);
        }
    };
    std::thread t0(send, 0), t1(send, 1);
    t0.join();
    t1.join();
    // Destroying the channels closes the dump files, so they are read whole below.
    for (int c = 0; c < 2; ++c) ASSERT_EQ(VX_MPI_AENC_DestroyChn(c), 0);
    for (int c = 0; c < 2; ++c) {
        std::vector<VX_U8> in_all, ref_all;
        for (int k = 0; k < kFrames; ++k) {
            append(in_all, aenc_ramp(kPoints, static_cast<int16_t>(1000 * c + kPoints * k)));
            append(ref_all, aenc_ramp(kPoints, static_cast<int16_t>(-1000 * c - kPoints * k)));
        }
        EXPECT_EQ(file_bytes(dump_path(dir, "Sin", 2, 4 + c, names[c])), in_all) << c;
        EXPECT_EQ(file_bytes(dump_path(dir, "Rin", 2, 4 + c, names[c])), ref_all) << c;
        EXPECT_EQ(file_bytes(dump_path(dir, "Sou", 2, 4 + c, names[c])), in_all) << c;
    }
}

}  // namespace
