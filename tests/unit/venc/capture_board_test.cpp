// The board's capture channel as the signal monitor sees it through I33: the
// live count rises with signal even under the user picture, never counts user
// pictures, freezes with the stall knob; the user picture survives a disable.
#include <dirent.h>
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <set>
#include <string>

#include "mpi_sys.h"
#include "mpi_vi.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "video_pipeline.h"

namespace {

class capture_board_test : public ::testing::Test {
protected:
    void SetUp() override { vboard::media::reset(); }
    void TearDown() override {
        stop_chain();
        vboard::clear_settings();
    }
    VI_CHN_STAT_S query() {
        VI_CHN_STAT_S st;
        memset(&st, 0, sizeof st);
        EXPECT_EQ(VX_MPI_VI_Query(24, &st), 0);
        return st;
    }
};

TEST_F(capture_board_test, live_count_under_the_user_picture_and_the_stall_knob) {
    chain_config cfg;
    ASSERT_EQ(start_chain(cfg), 0);
    vboard::media::video_step(3);
    EXPECT_EQ(query().u32IntCnt, 3u);
    EXPECT_EQ(query().u32FrmRate, 30u);
    EXPECT_EQ(query().u32PicWidth, 320u);
    EXPECT_EQ(query().u32PicHeight, 240u);
    // A user picture over a live input: the count goes on.
    VX_U32 phys = 0;
    VX_VOID* virt = nullptr;
    ASSERT_EQ(VX_MPI_SYS_MmzAlloc(&phys, &virt, "pic", nullptr, 64 * 48 * 3 / 2), 0);
    memset(virt, 128, 64 * 48 * 3 / 2);
    VI_USERPIC_ATTR_S pic;
    memset(&pic, 0, sizeof pic);
    pic.u32Word0 = 1;
    pic.stFrame.stVFrame.u32Width = 64;
    pic.stFrame.stVFrame.u32Height = 48;
    pic.stFrame.stVFrame.u32PhyAddr[0] = phys;
    pic.stFrame.stVFrame.u32PhyAddr[1] = phys + 64 * 48;
    pic.stFrame.stVFrame.u32Stride[0] = 64;
    pic.stFrame.stVFrame.u32Stride[1] = 64;
    ASSERT_EQ(VX_MPI_VI_SetUserPic(24, &pic), 0);
    ASSERT_EQ(VX_MPI_VI_EnableUserPic(24), 0);
    vboard::media::video_step(2);
    EXPECT_EQ(query().u32IntCnt, 5u);
    // Without signal the user picture is still shown, but nothing is counted.
    vboard::set_setting("input0.signal", "0");
    vboard::media::video_step(2);
    EXPECT_EQ(query().u32IntCnt, 5u);
    EXPECT_EQ(query().u32FrmRate, 0u);
    vboard::set_setting("input0.signal", "1");
    vboard::media::vi_set_stall(true);
    vboard::media::video_step(2);
    EXPECT_EQ(query().u32IntCnt, 5u);
    vboard::media::vi_set_stall(false);
    // The user picture record survives a disable and enable of the channel.
    EXPECT_EQ(VX_MPI_VI_DisableChn(24), 0);
    testing::internal::CaptureStderr();
    EXPECT_NE(VX_MPI_VI_DisableChn(24), 0);  // not enabled: refused
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(VX_MPI_VI_EnableChn(24), 0);
    EXPECT_EQ(VX_MPI_VI_EnableUserPic(24), 0);
    EXPECT_EQ(query().u32IntCnt, 0u);  // counted since enable
    vboard::media::video_step(1);
    fetched_frame f;
    ASSERT_TRUE(fetch_frame(12, f, 2000));
    VX_MPI_VI_DisableUserPic(24);
    VX_MPI_SYS_MmzFree(phys);
}

std::set<std::string> thread_names() {
    std::set<std::string> out;
    DIR* d = opendir("/proc/self/task");
    if (!d) return out;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(in, name)) out.insert(name);
    }
    closedir(d);
    return out;
}

// Thread listings tell the board's workers from the system's by their prefix.
TEST_F(capture_board_test, board_workers_carry_the_board_prefix) {
    chain_config cfg;
    ASSERT_EQ(start_chain(cfg), 0);
    vboard::media::video_step(1);
    std::set<std::string> names = thread_names();
    std::string all;
    for (const std::string& n : names) all += n + " ";
    EXPECT_TRUE(names.count("vb-vi-24")) << all;
    EXPECT_TRUE(names.count("vb-venc-12")) << all;
    EXPECT_TRUE(names.count("vb-counters")) << all;
}

}  // namespace
