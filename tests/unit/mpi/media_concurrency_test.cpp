// Threads of the library at once: senders on their own source channels while
// another thread binds and unbinds, and modules opened and used from many
// threads. Also run under ThreadSanitizer.
#include <atomic>
#include <thread>
#include <vector>

#include "media_fixture.h"
#include "mpi_bind.h"
#include "mpi_region.h"
#include "mpi_sys.h"
#include "mpi_vb.h"

namespace {

// Incremented from every sender thread at once, hence atomic.
std::atomic<int> g_received{0};

// Counts only audio frames that have data. It always answers 0, so a nonzero send result comes
// from the binder itself.
VX_S32 count_frame(VX_S32, VX_S32, VX_U32, MPP_DATA_TYPE_E type, VX_VOID* data) {
    if (type == MPP_DATA_AUDIO_FRAME && data) g_received++;
    return 0;
}

class media_concurrency_test : public media_test {};

TEST_F(media_concurrency_test, senders_while_bindings_change) {
    ASSERT_EQ(MPI_SYS_BIND_Init(), 0);
    MPP_BIND_SENDER_S s = {VX_ID_ADEC, 1, 4, nullptr};
    MPP_BIND_RECEIVER_S r = {static_cast<MOD_ID_E>(30), 1, 16, count_frame, nullptr};
    ASSERT_EQ(MPI_SYS_BIND_RegisterSender(&s), 0);
    ASSERT_EQ(MPI_SYS_BIND_RegisterReceiver(&r), 0);
    // Every source keeps one fixed destination, so each send reaches at least it.
    for (int c = 0; c < 4; ++c) {
        // Destinations 0 to 3 are never touched by the binder thread below.
        MPP_CHN_S src = chn(24, 0, c), d = chn(30, 0, c);
        ASSERT_EQ(MPI_SYS_Bind(&src, &d), 0);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    constexpr int kSends = 2000;
    for (int c = 0; c < 4; ++c)
        senders.emplace_back([c, &failures] {
            int frame = 0;
            for (int i = 0; i < kSends; ++i)
                if (MPI_SYS_BIND_SendData(VX_ID_ADEC, 0, c, 0, MPP_DATA_AUDIO_FRAME, &frame) != 0) failures++;
        });
    // It works only on destinations 4 to 15, and its results are ignored because binds to taken
    // destinations are refused. For example, i = 1 binds (24,0,1)→(30,0,5) and then unbinds
    // (30,0,11).
    std::thread binder([&stop] {
        int i = 0;
        while (!stop) {
            MPP_CHN_S src = chn(24, 0, i % 4), d = chn(30, 0, 4 + i % 12);
            MPI_SYS_Bind(&src, &d);
            MPP_BIND_DEST_S list;
            MPI_SYS_GetBindBySrc(&src, &list);
            MPP_CHN_S other = chn(30, 0, 4 + (i * 7) % 12), got;
            MPI_SYS_GetBindByDest(&other, &got);
            MPI_SYS_UnBind(nullptr, &other);
            ++i;
        }
    });
    // Messages from refused binds during the run are captured and thrown away.
    testing::internal::CaptureStderr();
    for (auto& t : senders) t.join();
    stop = true;
    binder.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(failures.load(), 0);
    // Each send reaches at least its fixed destination. Extra deliveries come from bindings the
    // binder thread added.
    EXPECT_GE(g_received.load(), 4 * kSends);
    // All 16 destinations are cleared, including ones the binder thread left bound.
    for (int c = 0; c < 16; ++c) {
        MPP_CHN_S d = chn(30, 0, c);
        MPI_SYS_UnBind(nullptr, &d);
    }
    EXPECT_EQ(MPI_SYS_BIND_UnRegisterSender(VX_ID_ADEC), 0);
    EXPECT_EQ(MPI_SYS_BIND_UnRegisterReceiver(static_cast<MOD_ID_E>(30)), 0);
    MPI_SYS_BIND_Exit();
}

TEST_F(media_concurrency_test, modules_used_from_many_threads) {
    ASSERT_EQ(MPI_VB_InitMapTables(), 0);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Six threads each run 20 rounds of chip id, MMZ allocation, a pool with one block and a
    // region, all at the same time.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 20; ++i) {
                VX_U32 chip = 0;
                if (VX_MPI_SYS_GetChipId(&chip) != 0) failures++;
                VX_U32 phys = 0;
                VX_VOID* user = nullptr;
                if (VX_MPI_SYS_MmzAlloc(&phys, &user, "t", nullptr, 4096) != 0) {
                    failures++;
                    continue;
                }
                // Writing one byte checks that the returned mapping is usable.
                static_cast<uint8_t*>(user)[0] = static_cast<uint8_t>(t);
                if (VX_MPI_SYS_MmzFree(phys) != 0) failures++;
                VB_POOL pool = MPI_VB_CreatePool(4096, 2, nullptr);
                if (pool == VB_INVALID_POOLID || MPI_VB_MmapPool(pool) != 0) {
                    failures++;
                    continue;
                }
                VB_BLOCK b = MPI_VB_GetBlock(pool, 4096, nullptr);
                VX_VOID* va = nullptr;
                if (b == VB_INVALID_HANDLE || MPI_VB_GetBlockVirAddr(pool, MPI_VB_GetBlockPhysAddr(b), &va) != 0)
                    failures++;
                else
                    static_cast<uint8_t*>(va)[0] = 1;
                MPI_VB_ReleaseBlock(b);
                if (MPI_VB_MunmapPool(pool) != 0 || MPI_VB_DestroyPool(pool) != 0) failures++;
                RGN_ATTR_S a = {0, 8, 0, 32, 16, 0};
                // Handles t × 100 + i never collide between threads, since i stays below 20.
                RGN_HANDLE h = static_cast<RGN_HANDLE>(t * 100 + i);
                RGN_CANVAS_INFO_S c;
                if (VX_MPI_RGN_Create(h, &a) != 0 || VX_MPI_RGN_GetCanvasInfo(h, &c) != 0) {
                    failures++;
                } else {
                    static_cast<uint16_t*>(c.pVirtAddr)[0] = 0x8000;
                    VX_MPI_RGN_UpdateCanvas(h);
                }
                if (VX_MPI_RGN_Destroy(h) != 0) failures++;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Every allocation was freed, so nothing is left live in MMZ or the arena.
    EXPECT_EQ(vboard::media::mmz_live(), 0u);
    EXPECT_EQ(vboard::media::arena_live(), 0u);
}

}  // namespace
