// System module, memory: physical mappings, cache flushes and memory-zone
// buffers, checked against the board's arena.
#include <string.h>
#include <sys/mman.h>

#include "media_fixture.h"
#include "mpi_sys.h"

using vboard::media::requests_of;

namespace {

// Plain media fixture: each test starts from a reset board.
class sys_mem_test : public media_test {};

// One mapping request: its offset into a page, its byte count, and how many whole pages the
// mapping must cover.
struct map_case {
    uint32_t offset;  // from a page start
    uint32_t size;
    size_t pages;
};

TEST_F(sys_mem_test, mmap_covers_whole_pages_and_returns_the_offset) {
    const map_case cases[] = {
        {0x234, 16, 1},           // 16 bytes 0x234 into a page
        {4096 - 16, 32, 2},       // 32 bytes across a page end
        {0, 4096, 1},             // exactly one page
        {0, 4097, 2},
        {0xFFC, 4, 1},            // the last word of a page
    };
    // Four pages; each case starts in the second page, so a mapping that rounds down or crosses a
    // page end stays inside the block.
    uint32_t block = vboard::media::arena_alloc(4 * 4096);
    ASSERT_NE(block, 0u);
    for (const map_case& tc : cases) {
        SCOPED_TRACE(tc.offset);
        vboard::media::clear_requests();
        // For example 4096 - 16 + 32 = 4112 bytes from the page start needs two pages, while 0xFFC
        // + 4 ends exactly at 4096 and needs one.
        uint32_t phys = block + 4096 + tc.offset;
        for (bool cached : {false, true}) {
            // Both calls map whole pages from the page start and return a pointer moved by the
            // same offset into the page, which the low 12 bits check.
            auto* p = static_cast<uint8_t*>(cached ? VX_MPI_SYS_MmapCache(phys, tc.size)
                                                   : VX_MPI_SYS_Mmap(phys, tc.size));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 0xFFF, tc.offset);
            // Written through the mapping, read at the same physical address.
            memset(p, 0xA5, tc.size);
            auto* board = static_cast<uint8_t*>(vboard::media::arena_ptr(phys, tc.size));
            EXPECT_EQ(board[0], 0xA5);
            EXPECT_EQ(board[tc.size - 1], 0xA5);
            // Zeroing before the unmap leaves the arena clean for the next case.
            memset(p, 0, tc.size);
            EXPECT_EQ(VX_MPI_SYS_Munmap(p, tc.size), 0);
        }
        auto maps = vboard::media::mappings();
        // Requests were cleared at the top of the case, leaving this case's two mappings: the
        // uncached one through "/dev/mem" first, then the cached one through "/dev/sys".
        ASSERT_EQ(maps.size(), 2u);
        EXPECT_EQ(maps[0].node, "/dev/mem");
        EXPECT_EQ(maps[1].node, "/dev/sys");
        for (const auto& m : maps) {
            EXPECT_EQ(m.phys, block + 4096u);
            EXPECT_EQ(m.len, tc.pages * 4096);
        }
    }
    EXPECT_TRUE(vboard::media::arena_free(block));
}

TEST_F(sys_mem_test, mapping_failures_return_zero) {
    testing::internal::CaptureStdout();
    // A zero size is refused before any mapping, with a message on standard output and a null
    // pointer.
    EXPECT_EQ(VX_MPI_SYS_MmapCache(vboard::media::kPhysBase, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Func: VX_MPI_SYS_MmapCache u32Size can't be 0.\n");
    // Physical 0x1000 is outside the arena, so Mmap fails and reports "mmap error" on standard
    // error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VX_MPI_SYS_Mmap(0x1000, 16), nullptr);  // nothing there on the board
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("mmap error"), std::string::npos) << err;
}

TEST_F(sys_mem_test, flush_of_a_mapped_range) {
    uint32_t block = vboard::media::arena_alloc(8192);
    auto* p = static_cast<uint8_t*>(VX_MPI_SYS_Mmap(block + 0x104, 100));
    ASSERT_NE(p, nullptr);
    // The flush covers whole pages: 0x104 + 100 ends at 0x168, inside the first page, so the
    // record holds the page start, the pointer moved back by 0x104 and a size of 4096.
    EXPECT_EQ(VX_MPI_SYS_MflushCache(block + 0x104, p, 100), 0);
    auto y17 = requests_of("/dev/sys", 'Y', 17);
    ASSERT_EQ(y17.size(), 1u);
    auto rec = record_of<SYS_MFLUSH_S>(y17[0].in);
    EXPECT_EQ(rec.u32PhyAddr, block);
    EXPECT_EQ(rec.pVirAddr, p - 0x104);
    EXPECT_EQ(rec.u32Size, 4096u);

    // Each bad flush returns 0xA0028003 with its own message on standard output; with both faults
    // present the size message wins, so size is checked before alignment.
    struct bad {
        uint32_t phys, size;
        const char* message;
    } cases[] = {
        {block + 2, 16, "Func: VX_MPI_SYS_MflushCache u32PhyAddr should be 4 bytes align!\n"},
        {block + 1, 16, "Func: VX_MPI_SYS_MflushCache u32PhyAddr should be 4 bytes align!\n"},
        {block + 2, 0, "Func: VX_MPI_SYS_MflushCache u32Size can't be 0.\n"},  // size is tested first
        {block, 0, "Func: VX_MPI_SYS_MflushCache u32Size can't be 0.\n"},
    };
    for (const bad& b : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(u32(VX_MPI_SYS_MflushCache(b.phys, p, b.size)), 0xA0028003u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), b.message);
    }
    // None of the refused calls reached the driver: the log still holds one Y 17 request.
    EXPECT_EQ(count_requests("/dev/sys", 'Y', 17), 1u);
    // A range outside media memory: the board's refusal comes back unchanged.
    int dummy = 0;
    EXPECT_EQ(u32(VX_MPI_SYS_MflushCache(0x1000, &dummy, 16)), 0xA0028003u);
    EXPECT_EQ(VX_MPI_SYS_Munmap(p, 100), 0);
}

TEST_F(sys_mem_test, mmz_buffer_round_trip) {
    VX_U32 phys = 0;
    VX_VOID* user = nullptr;
    ASSERT_EQ(VX_MPI_SYS_MmzAlloc(&phys, &user, "jpeg-buf", "anonymous", 10000), 0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(vboard::media::mmz_live(), 1u);
    auto m10 = requests_of("/dev/mmz_userdev", 'm', 10);
    ASSERT_EQ(m10.size(), 1u);
    auto rec = record_of<MMZ_USER_BUF_S>(m10[0].in);
    EXPECT_EQ(rec.u32Len, 10000u);
    // The m 10 request carries the length, the attribute word 0x103 and both names; the uncached
    // allocation then maps the buffer with one m 20.
    EXPECT_EQ(rec.u32Attr, 0x103u);
    EXPECT_STREQ(rec.acBufName, "jpeg-buf");
    EXPECT_STREQ(rec.acZoneName, "anonymous");
    EXPECT_EQ(count_requests("/dev/mmz_userdev", 'm', 20), 1u);

    // Bytes written through the buffer's mapping read back through "/dev/mem".
    for (size_t i = 0; i < 10000; ++i) static_cast<uint8_t*>(user)[i] = static_cast<uint8_t>(i * 7);
    auto* again = static_cast<uint8_t*>(VX_MPI_SYS_Mmap(phys + 9000, 1000));
    ASSERT_NE(again, nullptr);
    for (size_t i = 9000; i < 10000; ++i) ASSERT_EQ(again[i - 9000], static_cast<uint8_t>(i * 7));
    EXPECT_EQ(VX_MPI_SYS_Munmap(again, 1000), 0);

    // With a physical address the flush goes out as d 50; with 0 it flushes the whole cache as c
    // 40.
    EXPECT_EQ(VX_MPI_SYS_MmzFlushCache(phys, user, 10000), 0);
    EXPECT_EQ(VX_MPI_SYS_MmzFlushCache(0, user, 10000), 0);  // the whole cache
    EXPECT_EQ(count_requests("/dev/mmz_userdev", 'd', 50), 1u);
    EXPECT_EQ(count_requests("/dev/mmz_userdev", 'c', 40), 1u);

    EXPECT_EQ(VX_MPI_SYS_MmzFree(phys), 0);
    EXPECT_EQ(vboard::media::mmz_live(), 0u);
    // The second free finds nothing to release: it returns -1 and prints both the unmap and the
    // free message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VX_MPI_SYS_MmzFree(phys), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "System unmap mmz memory failed!\nSystem free mmz memory failed!\n");

    // Long names are cut at 16 and 32 characters.
    ASSERT_EQ(VX_MPI_SYS_MmzAllocCached(&phys, &user, "0123456789abcdefXYZ", std::string(40, 'z').c_str(), 1), 0);
    rec = record_of<MMZ_USER_BUF_S>(requests_of("/dev/mmz_userdev", 'm', 10).back().in);
    EXPECT_STREQ(rec.acBufName, "0123456789abcdef");
    EXPECT_EQ(std::string(rec.acZoneName), std::string(32, 'z'));
    EXPECT_EQ(count_requests("/dev/mmz_userdev", 'm', 21), 1u);
    EXPECT_EQ(VX_MPI_SYS_MmzFree(phys), 0);
}

TEST_F(sys_mem_test, failed_mapping_frees_the_new_buffer) {
    VX_U32 phys = 0;
    VX_VOID* user = nullptr;
    // m 20 maps the uncached allocation and m 21 the cached one; when that mapping fails, the
    // buffer just allocated must be freed again.
    for (unsigned nr : {20u, 21u}) {
        vboard::media::fail_next("/dev/mmz_userdev", 'm', nr, static_cast<int>(0xA002800Cu));
        testing::internal::CaptureStderr();
        VX_S32 r = nr == 20 ? VX_MPI_SYS_MmzAlloc(&phys, &user, nullptr, nullptr, 4096)
                            : VX_MPI_SYS_MmzAllocCached(&phys, &user, nullptr, nullptr, 4096);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "System remap mmz memory failed!\n");
        // No zone buffer and no arena memory is left behind.
        EXPECT_EQ(vboard::media::mmz_live(), 0u);
        EXPECT_EQ(vboard::media::arena_live(), 0u);
    }
    // A refused allocation itself returns -1 with its own message.
    vboard::media::fail_next("/dev/mmz_userdev", 'm', 10, -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VX_MPI_SYS_MmzAlloc(&phys, &user, nullptr, nullptr, 4096), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "System alloc mmz memory failed!\n");
}

}  // namespace
