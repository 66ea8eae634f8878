// Dump files of the enhancement step: names, limits, the request handed back,
// and writes bounded by what each source holds when the step lengthened the
// frame.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "aenc_fixture.h"
#include "vboard/board.h"

namespace {

// Inside the board's root: the library writes where the request says.
std::string dump_dir() {
    std::string dir = vboard::root() + "/tmp/aenc-dump";
    mkdir(dir.c_str(), 0755);
    return dir;
}

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

AUDIO_SAVE_FILE_INFO_S request(const std::string& dir, VX_U32 kib) {
    AUDIO_SAVE_FILE_INFO_S r;
    memset(&r, 0, sizeof r);
    r.bCfg = 1;
    snprintf(r.aFilePath, sizeof r.aFilePath, "%s", dir.c_str());
    snprintf(r.aFileName, sizeof r.aFileName, "t");
    r.u32FileSize = kib;
    return r;
}

TEST_F(aenc_test, dumps_stop_at_their_limit_and_hand_the_request_back) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 4);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(0, &attr), 0);
    const std::string dir = dump_dir();
    for (const char* k : {"Sin", "Sou", "Rin"}) remove((dir + "/" + k + "_AiDev2_AiChn4_t.pcm").c_str());
    AUDIO_SAVE_FILE_INFO_S req = request(dir, 4);
    ASSERT_EQ(VX_MPI_AENC_SaveFile(0, &req), 0);
    VX_U32 saving = 0;
    ASSERT_EQ(VX_MPI_AENC_QueryFileStatus(0, &saving), 0);
    EXPECT_EQ(saving, 1u);

    // The step turned 800 points into 1024: the input copy and the reference
    // hold 1600 bytes, the output 2048.
    std::vector<VX_U8> input(1600, 0x11);
    std::vector<int16_t> out_pcm(1024, 0x2222), ref_pcm(800, 0x3333);
    AUDIO_FRAME_S out = aenc_frame(out_pcm);
    AEC_FRAME_S ref;
    memset(&ref, 0, sizeof ref);
    ref.stRefFrame = aenc_frame(ref_pcm);
    ref.bValid = 1;
    for (int i = 0; i < 3; ++i) aenc::AencSaveFile(0, 2, 4, input.data(), 1600, out, &ref);

    // The second call reached 4096 bytes of output: the files closed there.
    EXPECT_EQ(file_size(dir + "/Sou_AiDev2_AiChn4_t.pcm"), 4096);
    EXPECT_EQ(file_size(dir + "/Sin_AiDev2_AiChn4_t.pcm"), 3200);
    EXPECT_EQ(file_size(dir + "/Rin_AiDev2_AiChn4_t.pcm"), 3200);
    EXPECT_EQ(pfdAencOut[0], nullptr);
    ASSERT_EQ(VX_MPI_AENC_QueryFileStatus(0, &saving), 0);
    EXPECT_EQ(saving, 0u);
    auto back = vboard::media::requests_of("/dev/aenc", 'A', 14);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(record_of<AUDIO_SAVE_FILE_INFO_S>(back[1].in).u32FileSize, 1u);
    std::ifstream in(dir + "/Sin_AiDev2_AiChn4_t.pcm", std::ios::binary);
    EXPECT_EQ(in.get(), 0x11);
}

TEST_F(aenc_test, dump_directory_that_cannot_be_opened_withdraws_the_request) {
    AENC_CHN_ATTR_S attr = aenc_attr(PT_LPCM, 1024, 4);
    ASSERT_EQ(VX_MPI_AENC_CreateChn(1, &attr), 0);
    AUDIO_SAVE_FILE_INFO_S req = request(dump_dir() + "/missing/dir", 4);
    ASSERT_EQ(VX_MPI_AENC_SaveFile(1, &req), 0);
    std::vector<int16_t> pcm(1024);
    AUDIO_FRAME_S out = aenc_frame(pcm);
    testing::internal::CaptureStdout();
    aenc::AencSaveFile(1, 2, 4, reinterpret_cast<VX_U8*>(pcm.data()), 2048, out, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("AeChn:1, open file failed when save vqe data!"),
              std::string::npos);
    EXPECT_EQ(pfdAencIn[1], nullptr);
    VX_U32 saving = 1;
    ASSERT_EQ(VX_MPI_AENC_QueryFileStatus(1, &saving), 0);
    EXPECT_EQ(saving, 0u);
}

}  // namespace
