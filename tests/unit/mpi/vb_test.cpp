// Pool module against the board's pool driver: checks, request records, the
// application's start/stop, blocks and pool mappings of both families.
#include <string.h>

#include <functional>

#include "media_fixture.h"
#include "mpi_sys.h"
#include "mpi_vb.h"

using vboard::media::requests_of;

namespace {

// Fixture for every pool test: it keeps media_test's set-up and adds a tear-down, so pool and
// mapping state from one test cannot leak into the next.
class vb_test : public media_test {
protected:
    void TearDown() override {
        // The private family's map tables are cleared before the simulated board is reset, so a
        // pool mapped in one test never reads as already mapped in a later one.
        MPI_VB_ResetMapTables();
        vboard::media::reset();
    }
};

// Bytes in a picture of w by h with half as many bytes again after the first plane, for example
// kYuv(1280, 720) = 921600 * 3 / 2 = 1382400, the size the no-signal block asks for.
constexpr uint32_t kYuv(uint32_t w, uint32_t h) { return w * h * 3 / 2; }

// The memset zeroes every entry, so only pools 0 to 5 get a size and 60 blocks each, and entries 6
// and up keep size 0, count 0 and an empty name.
VB_POOL_CONF_S app_conf() {
    VB_POOL_CONF_S conf;
    memset(&conf, 0, sizeof conf);
    conf.u32MaxPoolCnt = 256;
    // Pool ids follow this order, not size order: 3456000, 1382400, 622080, 115200, 784 and
    // 12441600 bytes. The smallest-fit checks depend on the 784-byte pool being id 4 and the
    // largest being id 5.
    const uint32_t sizes[] = {kYuv(1920, 1200), kYuv(1280, 720), kYuv(720, 576), kYuv(320, 240), 784,
                              kYuv(3840, 2160)};
    for (int i = 0; i < 6; ++i) {
        conf.astCommPool[i].u32BlkSize = sizes[i];
        conf.astCommPool[i].u32BlkCnt = 60;
    }
    return conf;
}

// One argument-check case: the call, the code it must return and the exact standard-error text,
// which is empty when the check prints nothing.
struct check_case {
    const char* name;
    std::function<VX_S32()> call;
    uint32_t code;
    const char* message;  // standard error
};

// Pool ids of 256 and above, user ids of 22 and above, and null pointers are all refused in user
// space. User ids 21 and 0 pass the id check, so their cases reach the null check instead.
TEST_F(vb_test, range_and_null_checks_send_nothing) {
    VX_VOID* user = nullptr;
    VB_POOL_CONF_S conf = app_conf();
    const check_case cases[] = {
        {"MmapPool", [] { return VX_MPI_VB_MmapPool(256); }, 0xA0018003, "Illegal poolid 256!\n"},
        {"MunmapPool", [] { return VX_MPI_VB_MunmapPool(256); }, 0xA0018003, "Illegal poolid 256!\n"},
        {"priv MmapPool", [] { return MPI_VB_MmapPool(256); }, 0xA0018003, "Illegal poolid 256!\n"},
        {"priv MunmapPool", [] { return MPI_VB_MunmapPool(300); }, 0xA0018003, "Illegal poolid 300!\n"},
        {"GetBlockVirAddr", [&] { return VX_MPI_VB_GetBlockVirAddr(256, 0, &user); }, 0xA0018003,
         "Illegal poolid 256!\n"},
        {"priv GetBlockVirAddr", [&] { return MPI_VB_GetBlockVirAddr(256, 0, &user); }, 0xA0018003,
         "Illegal poolid 256!\n"},
        {"GetBlockVirAddr null", [] { return VX_MPI_VB_GetBlockVirAddr(1, 0, nullptr); }, 0xA0018006, ""},
        {"priv GetBlockVirAddr null", [] { return MPI_VB_GetBlockVirAddr(1, 0, nullptr); }, 0xA0018006, ""},
        {"SetConf null", [] { return VX_MPI_VB_SetConf(nullptr); }, 0xA0018006, ""},
        {"GetConf null", [] { return VX_MPI_VB_GetConf(nullptr); }, 0xA0018006, ""},
        {"InitModPool", [] { return VX_MPI_VB_InitModPool(22); }, 0xA0018003, "Illegal user id 22!\n"},
        {"ExitModPool", [] { return VX_MPI_VB_ExitModPool(22); }, 0xA0018003, "Illegal user id 22!\n"},
        {"GetModPoolConf", [&] { return VX_MPI_VB_GetModPoolConf(22, &conf); }, 0xA0018003,
         "Illegal user id 22!\n"},
        {"GetModPoolConf null", [] { return VX_MPI_VB_GetModPoolConf(21, nullptr); }, 0xA0018006, ""},
        {"SetModPoolConf", [&] { return VX_MPI_VB_SetModPoolConf(40, &conf); }, 0xA0018003,
         "Illegal user id 40!\n"},
        {"SetModPoolConf null", [] { return VX_MPI_VB_SetModPoolConf(0, nullptr); }, 0xA0018006, ""},
    };
    for (const check_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The request log is cleared for each case, so the emptiness check below sees only this
        // call's traffic.
        vboard::media::clear_requests();
        testing::internal::CaptureStderr();
        VX_S32 r = tc.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), tc.message);
        EXPECT_EQ(u32(r), tc.code);
        // No request reached the pool device, which shows the check ran before any driver call.
        EXPECT_TRUE(vboard::media::requests("/dev/vb").empty());
    }
}

// Public GetBlock sends command 3 and the private one sends command 22. In the record, block count
// 0 and an invalid handle go out with every request.
TEST_F(vb_test, get_block_records) {
    VX_MPI_VB_GetBlock(VB_INVALID_POOLID, 1000, "abc");
    VX_MPI_VB_GetBlock(5, 1000, "abc");
    MPI_VB_GetBlock(VB_INVALID_POOLID, 8192, "0123456789abcdefXYZ");
    auto b3 = requests_of("/dev/vb", 'B', 3);
    ASSERT_EQ(b3.size(), 2u);
    auto any = record_of<VB_BLOCK_REQ_S>(b3[0].in);
    EXPECT_EQ(any.u32PoolId, VB_INVALID_POOLID);
    EXPECT_EQ(any.u32BlkSize, 1000u);
    EXPECT_EQ(any.u32BlkCnt, 0u);
    EXPECT_EQ(any.u32Handle, VB_INVALID_HANDLE);
    // VB_INVALID_POOLID picks from the common pools and sets u32Common to 1, and a given pool id
    // sets it to 0.
    EXPECT_EQ(any.u32Common, 1u);
    EXPECT_STREQ(any.acMmzName, "abc");
    auto given = record_of<VB_BLOCK_REQ_S>(b3[1].in);
    EXPECT_EQ(given.u32PoolId, 5u);
    EXPECT_EQ(given.u32Common, 0u);
    // With a pool id given, the zone name is not copied: all 17 bytes read are zero.
    EXPECT_EQ(std::string(given.acMmzName, 17), std::string(17, '\0'));
    auto b22 = requests_of("/dev/vb", 'B', 22);
    ASSERT_EQ(b22.size(), 1u);
    auto priv = record_of<VB_BLOCK_REQ_S>(b22[0].in);
    // The private family copies at most 16 characters: the 19-character name is cut to its first
    // 16, with a zero in the 17th byte.
    EXPECT_EQ(std::string(priv.acMmzName, 17), std::string("0123456789abcdef") + '\0');
}

// The public CreatePool refuses a 16-character zone name and the private one a 17-character name.
// Each prints to standard output, and neither sends command 1 or 20.
TEST_F(vb_test, zone_name_lengths) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(VX_MPI_VB_CreatePool(4096, 2, "0123456789abcdef"), VB_INVALID_POOLID);
    EXPECT_EQ(MPI_VB_CreatePool(4096, 2, "0123456789abcdefg"), VB_INVALID_POOLID);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "mmz name len:16,it's too long\nmmz name len:17,it's too long\n");
    EXPECT_EQ(count_requests("/dev/vb", 'B', 1) + count_requests("/dev/vb", 'B', 20), 0u);
    VB_POOL id = VX_MPI_VB_CreatePool(4096, 2, "0123456789abcde");
    EXPECT_NE(id, VB_INVALID_POOLID);
    // Command 1 carries the create request with no pool id or handle yet, the block count of 2 and
    // the 15-character name, which passes.
    auto b1 = record_of<VB_BLOCK_REQ_S>(requests_of("/dev/vb", 'B', 1)[0].in);
    EXPECT_EQ(b1.u32PoolId, VB_INVALID_POOLID);
    EXPECT_EQ(b1.u32BlkCnt, 2u);
    EXPECT_EQ(b1.u32Handle, VB_INVALID_HANDLE);
    EXPECT_STREQ(b1.acMmzName, "0123456789abcde");

    VB_POOL_CONF_S conf = app_conf();
    // Pool 9 has size 0 in app_conf, so a name filling the whole field is not checked there and
    // SetConf still succeeds.
    memset(conf.astCommPool[9].acMmzName, 'n', sizeof conf.astCommPool[9].acMmzName);  // an empty entry
    EXPECT_EQ(VX_MPI_VB_SetConf(&conf), 0);
    // Pool 2 is in use, with 60 blocks, so the same unterminated name now fails both SetConf and
    // SetModPoolConf, each reporting length 16.
    memset(conf.astCommPool[2].acMmzName, 'n', sizeof conf.astCommPool[2].acMmzName);  // a used one
    testing::internal::CaptureStdout();
    EXPECT_EQ(u32(VX_MPI_VB_SetConf(&conf)), 0xA0018003u);
    EXPECT_EQ(u32(VX_MPI_VB_SetModPoolConf(3, &conf)), 0xA0018003u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "mmz name len:16,it's too long\nmmz name len:16,it's too long\n");
    // Command 11 went out once, for the accepted SetConf; the two refused calls sent nothing.
    EXPECT_EQ(count_requests("/dev/vb", 'B', 11), 1u);
}

// Follows the application's life cycle: store and read back the configuration, start, take and
// fill the no-signal block, then stop and start again.
TEST_F(vb_test, application_start_no_signal_block_and_stop) {
    VB_POOL_CONF_S conf = app_conf(), back;
    ASSERT_EQ(VX_MPI_VB_SetConf(&conf), 0);
    ASSERT_EQ(VX_MPI_VB_GetConf(&back), 0);
    EXPECT_EQ(memcmp(&conf, &back, sizeof conf), 0);
    ASSERT_EQ(VX_MPI_VB_Init(), 0);

    // The no-signal picture: a 1280x720 block from the common pools, mapped.
    VB_BLOCK blk = VX_MPI_VB_GetBlock(VB_INVALID_POOLID, 1382400, nullptr);
    ASSERT_NE(blk, VB_INVALID_HANDLE);
    // The block goes to the smallest pool that fits. 1382400 equals pool 1's block size exactly,
    // and pool 0 (3456000) would also fit but is larger.
    EXPECT_EQ(VX_MPI_VB_GetBlockPoolId(blk), 1u);  // the smallest pool it fits
    VX_U32 phys = VX_MPI_VB_GetBlockPhysAddr(blk);
    ASSERT_NE(phys, 0u);
    auto* pic = static_cast<uint8_t*>(VX_MPI_SYS_Mmap(phys, 1382400));
    ASSERT_NE(pic, nullptr);
    memset(pic, 0x80, 1382400);
    // The write through the SYS mapping shows in the board's arena at the same physical address.
    // Reading the last byte confirms that the whole length was mapped.
    EXPECT_EQ(static_cast<uint8_t*>(vboard::media::arena_ptr(phys, 1382400))[1382399], 0x80);
    EXPECT_EQ(VX_MPI_SYS_Munmap(pic, 1382400), 0);
    // 700 bytes fit pool 4's 784-byte blocks first. 5000000 is above pool 0's 3456000, so only
    // pool 5 (12441600) fits, and 20000000 fits no pool.
    EXPECT_EQ(VX_MPI_VB_GetBlockPoolId(VX_MPI_VB_GetBlock(VB_INVALID_POOLID, 700, nullptr)), 4u);
    EXPECT_EQ(VX_MPI_VB_GetBlockPoolId(VX_MPI_VB_GetBlock(VB_INVALID_POOLID, 5000000, nullptr)), 5u);
    EXPECT_EQ(VX_MPI_VB_GetBlock(VB_INVALID_POOLID, 20000000, nullptr), VB_INVALID_HANDLE);
    EXPECT_EQ(VX_MPI_VB_ReleaseBlock(blk), 0);
    // Once the handle is given back it is dead: a second release fails, its address reads 0 and
    // its pool reads invalid.
    EXPECT_EQ(u32(VX_MPI_VB_ReleaseBlock(blk)), 0xA0018005u);  // already given back
    EXPECT_EQ(VX_MPI_VB_GetBlockPhysAddr(blk), 0u);
    EXPECT_EQ(VX_MPI_VB_GetBlockPoolId(blk), VB_INVALID_POOLID);

    // Stop: the application's clean-up, results ignored, then a new start.
    EXPECT_EQ(VX_MPI_SYS_Exit(), 0);
    for (VX_U32 user = 0; user < 22; ++user) EXPECT_EQ(VX_MPI_VB_ExitModPool(user), 0);
    for (VB_POOL pool = 0; pool < 256; ++pool) VX_MPI_VB_DestroyPool(pool);
    EXPECT_EQ(VX_MPI_VB_Exit(), 0);
    // After VB exit the arena holds nothing live. A restart with the same configuration allocates
    // one region for each of the six common pools.
    EXPECT_EQ(vboard::media::arena_live(), 0u);
    ASSERT_EQ(VX_MPI_VB_SetConf(&conf), 0);
    ASSERT_EQ(VX_MPI_VB_Init(), 0);
    EXPECT_EQ(vboard::media::arena_live(), 6u);
    EXPECT_EQ(VX_MPI_VB_Exit(), 0);
}

// A created pool of two 1000-byte blocks. Any request up to the block size takes a whole block, so
// the 10-byte request uses the second one.
TEST_F(vb_test, blocks_of_a_created_pool) {
    VB_POOL pool = VX_MPI_VB_CreatePool(1000, 2, nullptr);
    ASSERT_NE(pool, VB_INVALID_POOLID);
    VB_BLOCK a = VX_MPI_VB_GetBlock(pool, 1000, "ignored");
    VB_BLOCK b = VX_MPI_VB_GetBlock(pool, 10, nullptr);
    ASSERT_NE(a, VB_INVALID_HANDLE);
    ASSERT_NE(b, VB_INVALID_HANDLE);
    EXPECT_NE(VX_MPI_VB_GetBlockPhysAddr(a), VX_MPI_VB_GetBlockPhysAddr(b));
    // With both blocks out a further request fails, and 1001 bytes exceeds the block size.
    EXPECT_EQ(VX_MPI_VB_GetBlock(pool, 10, nullptr), VB_INVALID_HANDLE);  // none free
    EXPECT_EQ(VX_MPI_VB_GetBlock(pool, 1001, nullptr), VB_INVALID_HANDLE);  // too big
    // Destroy is refused while blocks are held. After both releases it succeeds, and a second
    // destroy returns the same code as the unknown id 77.
    EXPECT_EQ(u32(VX_MPI_VB_DestroyPool(pool)), 0xA0018012u);            // blocks still out
    EXPECT_EQ(VX_MPI_VB_ReleaseBlock(a), 0);
    EXPECT_EQ(VX_MPI_VB_ReleaseBlock(b), 0);
    EXPECT_EQ(VX_MPI_VB_DestroyPool(pool), 0);
    EXPECT_EQ(u32(VX_MPI_VB_DestroyPool(pool)), 0xA0018005u);
    EXPECT_EQ(u32(MPI_VB_DestroyPool(77)), 0xA0018005u);
}

TEST_F(vb_test, pool_mapping_of_the_private_family) {
    // The private family needs its map tables set up before mapping. Its CreatePool sends command
    // 20.
    ASSERT_EQ(MPI_VB_InitMapTables(), 0);
    VB_POOL pool = MPI_VB_CreatePool(8192, 10, "ai-zone");
    ASSERT_NE(pool, VB_INVALID_POOLID);
    EXPECT_EQ(count_requests("/dev/vb", 'B', 20), 1u);
    ASSERT_EQ(MPI_VB_MmapPool(pool), 0);
    testing::internal::CaptureStderr();
    // A second map of the same pool only prints a notice and returns 0. Command 24 went out just
    // once.
    EXPECT_EQ(MPI_VB_MmapPool(pool), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Pool " + std::to_string(pool) + " has mapped!\n");
    EXPECT_EQ(count_requests("/dev/vb", 'B', 24), 1u);

    VB_BLOCK blk = MPI_VB_GetBlock(pool, 8192, nullptr);
    ASSERT_NE(blk, VB_INVALID_HANDLE);
    VX_U32 phys = MPI_VB_GetBlockPhysAddr(blk);
    VX_VOID* user = nullptr;
    // GetBlockVirAddr turns a physical address inside the mapped pool into a user pointer, and
    // writes through it appear in the arena.
    ASSERT_EQ(MPI_VB_GetBlockVirAddr(pool, phys, &user), 0);
    memset(user, 0x3C, 8192);
    EXPECT_EQ(static_cast<uint8_t*>(vboard::media::arena_ptr(phys, 8192))[8191], 0x3C);

    // Unmapping waits for the blocks to come back.
    testing::internal::CaptureStderr();
    // Unmapping is refused while a block is out, and the mapping stays usable. Note the two spaces
    // in the printed message.
    EXPECT_EQ(u32(MPI_VB_MunmapPool(pool)), 0xA0018012u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Vb pool " + std::to_string(pool) + "  is used by some modules!\n");
    ASSERT_EQ(MPI_VB_GetBlockVirAddr(pool, phys, &user), 0);  // still mapped
    EXPECT_EQ(MPI_VB_ReleaseBlock(blk), 0);
    EXPECT_EQ(MPI_VB_MunmapPool(pool), 0);
    testing::internal::CaptureStderr();
    // Unmapping an unmapped pool returns 0 with a notice. An address lookup then fails with its
    // own code and prints the same notice.
    EXPECT_EQ(MPI_VB_MunmapPool(pool), 0);
    EXPECT_EQ(u32(MPI_VB_GetBlockVirAddr(pool, phys, &user)), 0xA0018010u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pool " + std::to_string(pool) + " hasn't mapped!\nPool " + std::to_string(pool) + " hasn't mapped!\n");
    EXPECT_EQ(MPI_VB_DestroyPool(pool), 0);

    testing::internal::CaptureStderr();
    // Mapping a pool the board does not know fails as soon as the pool info request fails.
    EXPECT_EQ(u32(MPI_VB_MmapPool(200)), 0xA0018005u);  // the board knows no pool 200
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Get vb pool 200's info failed!\n");
}

// Public MmapPool asks for the pool's information with command 12 and maps all of it: 4 blocks *
// 4096 = 16384 bytes.
TEST_F(vb_test, user_address_range_of_the_public_family) {
    VB_POOL pool = VX_MPI_VB_CreatePool(4096, 4, nullptr);
    ASSERT_NE(pool, VB_INVALID_POOLID);
    ASSERT_EQ(VX_MPI_VB_MmapPool(pool), 0);
    VB_POOL_INFO_S info;
    memset(&info, 0, sizeof info);
    auto b12 = requests_of("/dev/vb", 'B', 12);
    ASSERT_EQ(b12.size(), 1u);
    info = record_of<VB_POOL_INFO_S>(b12[0].out);
    ASSERT_EQ(info.u32PoolSize, 4u * 4096);
    VX_VOID* first = nullptr;
    VX_VOID* last = nullptr;
    ASSERT_EQ(VX_MPI_VB_GetBlockVirAddr(pool, info.u32PoolPhyAddr, &first), 0);
    ASSERT_EQ(VX_MPI_VB_GetBlockVirAddr(pool, info.u32PoolPhyAddr + info.u32PoolSize - 1, &last), 0);
    // The lookup keeps offsets: the last valid address, base + 16383, maps to first + 16383.
    EXPECT_EQ(static_cast<char*>(last) - static_cast<char*>(first), static_cast<long>(info.u32PoolSize - 1));
    VX_VOID* out = nullptr;
    // One past the end and one before the base are both refused with a message, and out stays
    // null.
    for (VX_U32 bad : {info.u32PoolPhyAddr + info.u32PoolSize, info.u32PoolPhyAddr - 1}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(u32(VX_MPI_VB_GetBlockVirAddr(pool, bad, &out)), 0xA0018003u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "u32PhyAddr is not in this pool!\n");
    }
    EXPECT_EQ(out, nullptr);
    // The module stop forgets mappings.
    EXPECT_EQ(VX_MPI_VB_Exit(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VB_GetBlockVirAddr(pool, info.u32PoolPhyAddr, &out)), 0xA0018010u);
    testing::internal::GetCapturedStderr();
    VX_MPI_SYS_Munmap(first, info.u32PoolSize);

    // The private form has no range test: one past the end is base + length.
    VB_POOL priv = MPI_VB_CreatePool(4096, 4, nullptr);
    ASSERT_EQ(MPI_VB_MmapPool(priv), 0);
    auto b24 = record_of<VB_POOL_INFO_S>(requests_of("/dev/vb", 'B', 24).back().out);
    ASSERT_EQ(MPI_VB_GetBlockVirAddr(priv, b24.u32PoolPhyAddr, &first), 0);
    ASSERT_EQ(MPI_VB_GetBlockVirAddr(priv, b24.u32PoolPhyAddr + b24.u32PoolSize, &last), 0);
    EXPECT_EQ(static_cast<char*>(last) - static_cast<char*>(first), static_cast<long>(b24.u32PoolSize));
    EXPECT_EQ(MPI_VB_MunmapPool(priv), 0);
}

// The scripted command 12 answer places pool 9 at 0x1000, outside media memory. Mapping fails and
// the pool stays unmapped.
TEST_F(vb_test, mapping_failure_of_a_pool) {
    // The board answers a pool outside media memory: the mapping fails.
    VB_POOL_INFO_S info;
    memset(&info, 0, sizeof info);
    info.u32PoolId = 9;
    info.u32PoolSize = 4096;
    info.u32PoolPhyAddr = 0x1000;
    vboard::media::script_next("/dev/vb", 'B', 12, bytes_of(info));
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VB_MmapPool(9)), 0xA001800Cu);
    std::string err = testing::internal::GetCapturedStderr();
    // The line is searched for anywhere in the captured text rather than compared whole.
    EXPECT_NE(err.find("Get vb pool 9' mmap user addr failed!\n"), std::string::npos) << err;
    VX_VOID* out = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(u32(VX_MPI_VB_GetBlockVirAddr(9, 0x1000, &out)), 0xA0018010u);  // not mapped
    testing::internal::GetCapturedStderr();
}

TEST_F(vb_test, scripted_and_private_commands) {
    // Command 7's four scripted bytes, read little-endian, are returned as 0x12345678. A driver
    // failure yields -1, not the driver's code.
    vboard::media::script_next("/dev/vb", 'B', 7, {0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(VX_MPI_VB_Cmd7(1), 0x12345678);
    vboard::media::fail_next("/dev/vb", 'B', 7, static_cast<int>(0xA0018003u));
    EXPECT_EQ(VX_MPI_VB_Cmd7(1), -1);

    // Cmd27 sends a block request with an invalid pool id, size 0, its first argument as the block
    // count and the zone name. It returns the scripted 42.
    vboard::media::script_next("/dev/vb", 'B', 27, {42, 0, 0, 0});
    EXPECT_EQ(MPI_VB_Cmd27(3, "zone"), 42);
    auto b27 = record_of<VB_BLOCK_REQ_S>(requests_of("/dev/vb", 'B', 27)[0].in);
    EXPECT_EQ(b27.u32PoolId, VB_INVALID_POOLID);
    EXPECT_EQ(b27.u32BlkSize, 0u);
    EXPECT_EQ(b27.u32BlkCnt, 3u);
    EXPECT_STREQ(b27.acMmzName, "zone");

    // Cmd28 checks the pool id, then the physical address, then the size. Each failure prints,
    // returns -1 and sends no command 28; the invalid pool id prints as -1.
    const struct {
        VB_POOL pool;
        VX_U32 phys, size;
        const char* message;
    } bad[] = {
        {VB_INVALID_POOLID, 0x40000000, 16, "Pool id -1 is invalid !\n"},
        {3, 0, 16, "phyaddr 0x0 is error !\n"},
        {3, 0x40000000, 0, "phyaddr size 0 is error !\n"},
    };
    for (const auto& b : bad) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MPI_VB_Cmd28(b.pool, b.phys, b.size), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), b.message);
    }
    EXPECT_EQ(count_requests("/dev/vb", 'B', 28), 0u);
    vboard::media::script_next("/dev/vb", 'B', 28, {0x11, 0, 0, 0}, 12);
    // Once all arguments pass, the request carries the physical address and size with an invalid
    // handle, and the scripted 0x11 is returned.
    EXPECT_EQ(MPI_VB_Cmd28(3, 0x40001000, 64), 0x11);
    auto b28 = record_of<VB_BLOCK_REQ_S>(requests_of("/dev/vb", 'B', 28)[0].in);
    EXPECT_EQ(b28.u32PhyAddr, 0x40001000u);
    EXPECT_EQ(b28.u32BlkSize, 64u);
    EXPECT_EQ(b28.u32Handle, VB_INVALID_HANDLE);
}

TEST_F(vb_test, pool_user_configuration) {
    VB_POOL_CONF_S conf = app_conf(), back;
    // User 21, the highest id accepted, stores its configuration and returns it unchanged, after
    // which InitModPool succeeds.
    EXPECT_EQ(VX_MPI_VB_SetModPoolConf(21, &conf), 0);
    memset(&back, 0, sizeof back);
    EXPECT_EQ(VX_MPI_VB_GetModPoolConf(21, &back), 0);
    EXPECT_EQ(memcmp(&conf, &back, sizeof conf), 0);
    EXPECT_EQ(VX_MPI_VB_InitModPool(21), 0);
    // The record comes back to the caller whatever the kernel answers.
    VB_MOD_POOL_CONF_S answer;
    // Every byte of the scripted answer is 0x6B. back.u32MaxPoolCnt reading 0x6B6B6B6B shows the
    // record was copied to the caller although the call returned the failure code.
    memset(&answer, 0x6B, sizeof answer);
    vboard::media::script_next("/dev/vb", 'B', 16, bytes_of(answer), 0, static_cast<int>(0xA0018005u));
    EXPECT_EQ(u32(VX_MPI_VB_GetModPoolConf(2, &back)), 0xA0018005u);
    EXPECT_EQ(back.u32MaxPoolCnt, 0x6B6B6B6Bu);
}

}  // namespace
