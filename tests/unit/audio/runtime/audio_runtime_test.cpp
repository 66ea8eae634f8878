// The audio modules' shared runtime: memory-zone buffers on the board's
// allocator, the per-channel descriptor step and the assertion block.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "../../mpi/media_fixture.h"
#include "audio_internal.h"
#include "platform/platform.h"
#include "vboard/media.h"
#include "vx_comm_audio.h"

namespace {

using vboard::media::requests_of;

MMZ_USER_BUF_S mmz_record(const std::vector<uint8_t>& bytes) { return record_of<MMZ_USER_BUF_S>(bytes); }

class audio_runtime_test : public media_test {};

TEST_F(audio_runtime_test, named_buffer_is_allocated_mapped_and_freed) {
    size_t live = vboard::media::mmz_live();
    VX_U32 phys = 0;
    VX_VOID* user = nullptr;
    // 20 characters: the allocator sees the first 16 and a NUL.
    ASSERT_EQ(MPI_AUDIO_MmzAlloc("AENC(12)StrmBufXYZW", &phys, &user, 6000), 0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(vboard::media::mmz_live(), live + 1);

    auto alloc = requests_of("/dev/mmz_userdev", 'm', 10);
    auto map = requests_of("/dev/mmz_userdev", 'm', 20);
    ASSERT_EQ(alloc.size(), 1u);
    ASSERT_EQ(map.size(), 1u);
    MMZ_USER_BUF_S a = mmz_record(alloc[0].in);
    EXPECT_EQ(a.u32Len, 6000u);
    EXPECT_EQ(a.u32Attr, 0x103u);
    EXPECT_EQ(std::string(a.acBufName), "AENC(12)StrmBufX");
    EXPECT_EQ(a.acBufName[16], '\0');
    EXPECT_EQ(mmz_record(map[0].in).u32PhyAddr, phys);

    // The mapping is the board's memory at that physical address.
    memset(user, 0x5A, 6000);
    auto* board = static_cast<uint8_t*>(vboard::media::arena_ptr(phys + 5999));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(*board, 0x5A);

    ASSERT_EQ(MPI_AUDIO_MmzFree(phys, user), 0);
    auto unmap = requests_of("/dev/mmz_userdev", 'm', 22);
    auto free_ = requests_of("/dev/mmz_userdev", 'm', 12);
    ASSERT_EQ(unmap.size(), 1u);
    ASSERT_EQ(free_.size(), 1u);
    // Only the physical address identifies the buffer.
    MMZ_USER_BUF_S f = mmz_record(free_[0].in);
    EXPECT_EQ(f.u32PhyAddr, phys);
    EXPECT_EQ(f.pUserAddr, nullptr);
    EXPECT_EQ(f.u32Len, 0u);
    EXPECT_EQ(vboard::media::mmz_live(), live);
    // Freeing it again: the allocator knows it no more.
    EXPECT_EQ(MPI_AUDIO_MmzFree(phys, user), -1);
}

TEST_F(audio_runtime_test, failed_map_frees_the_buffer) {
    size_t live = vboard::media::mmz_live();
    vboard::media::fail_next("/dev/mmz_userdev", 'm', 20, -1);
    VX_U32 phys = 0xDEAD;
    VX_VOID* user = reinterpret_cast<VX_VOID*>(0x1);
    EXPECT_EQ(MPI_AUDIO_MmzAlloc("AENC(0) CirBuf", &phys, &user, 4096), -1);
    EXPECT_EQ(vboard::media::mmz_live(), live);
    EXPECT_EQ(phys, 0xDEADu);
    // An allocation that fails outright leaves nothing either.
    vboard::media::fail_next("/dev/mmz_userdev", 'm', 10, -1);
    EXPECT_EQ(MPI_AUDIO_MmzAlloc("AENC(0) CirBuf", &phys, &user, 4096), -1);
    EXPECT_EQ(vboard::media::mmz_live(), live);
    EXPECT_EQ(requests_of("/dev/mmz_userdev", 'm', 20).size(), 1u);
}

TEST_F(audio_runtime_test, descriptor_is_bound_once_and_a_failed_bind_leaves_the_slot_empty) {
    const VX_S32 notready = VX_ERR_AENC(AUDIO_ERR_SYS_NOTREADY);
    const unsigned long bind = _IOW('A', 9, VX_S32);
    std::atomic<int> fd{-1};

    vboard::media::fail_next("/dev/aenc", 'A', 9, -1);
    EXPECT_EQ(audio::bind_chn_fd(fd, "/dev/aenc", bind, 2, "open aenc dev fail\n", notready), notready);
    EXPECT_EQ(fd.load(), -1);

    ASSERT_EQ(audio::bind_chn_fd(fd, "/dev/aenc", bind, 2, "open aenc dev fail\n", notready), 0);
    int bound = fd.load();
    EXPECT_GE(bound, 0);
    EXPECT_EQ(audio::bind_chn_fd(fd, "/dev/aenc", bind, 2, "open aenc dev fail\n", notready), 0);
    EXPECT_EQ(fd.load(), bound);
    auto binds = requests_of("/dev/aenc", 'A', 9);
    ASSERT_EQ(binds.size(), 2u);  // the failed one and the first success
    VX_S32 arg = 0;
    ASSERT_EQ(binds[1].in.size(), sizeof arg);
    memcpy(&arg, binds[1].in.data(), sizeof arg);
    EXPECT_EQ(arg, 2);
    plat_close(bound);

    // A node the board does not have: the perror line and code 16.
    std::atomic<int> none{-1};
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio::bind_chn_fd(none, "/dev/no_such_audio", bind, 0, "open aenc dev fail\n", notready), notready);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("open aenc dev fail"), std::string::npos);
    EXPECT_EQ(none.load(), -1);
}

TEST(audio_runtime_death_test, assertion_block_names_the_file_from_mpp_and_exits_255) {
    const char* file = "mpp/code/shelf/audio/audio/mpi/audio/audio_voice_adp";
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the block goes to standard output; the matcher reads standard error
            audio::assert_fail(file, "AencCheckFrame", 12, "pEncoder != NULL");
        },
        ::testing::ExitedWithCode(255),
        "\nASSERT failed at:\n  >File name: mpp/code/shelf/audio/audio/mpi/audio/audio_voice_adp\n"
        "  >Function : AencCheckFrame\n  >Line No. : 12\n  >Condition: pEncoder != NULL\n");
}

}  // namespace
