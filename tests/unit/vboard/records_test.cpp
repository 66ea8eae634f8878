// The board's in-memory records (media request log, mapping log, command record)
// keep only the newest "log_entries" entries, in order, so a long run stays flat.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mkp_sys.h"
#include "platform/platform.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

// SetUp writes this value into the "log_entries" setting, so each record should hold exactly 16
// entries after kMade have been made.
constexpr int kLimit = 16;
constexpr int kMade = 40;  // well past the limit

class records_test : public ::testing::Test {
protected:
    // The limit is set before the records are emptied, so every test starts with empty records
    // under that limit. TearDown drops the setting, so no later test inherits it.
    void SetUp() override {
        vboard::set_setting("log_entries", std::to_string(kLimit));
        vboard::media::reset();
        vboard::clear_commands();
    }
    void TearDown() override {
        vboard::clear_settings();
        vboard::media::reset();
        vboard::clear_commands();
    }
};

TEST_F(records_test, request_log_keeps_exactly_the_newest_entries) {
    int fd = plat_open("/dev/sys", O_RDWR);
    ASSERT_GE(fd, 0);
    for (uint32_t i = 0; i < kMade; ++i) {
        uint32_t word = 1000 + i;
        // Each ioctl logs one request whose input is the 4-byte word. With 40 made and 16 kept,
        // the words 1024 to 1039 should remain.
        ASSERT_EQ(plat_ioctl(fd, SYS_SET_CONFIG_CTRL, &word), 0);
    }
    plat_close(fd);
    std::vector<vboard::media::request> log = vboard::media::requests("/dev/sys");
    ASSERT_EQ(log.size(), static_cast<size_t>(kLimit));
    for (int k = 0; k < kLimit; ++k) {
        ASSERT_EQ(log[k].in.size(), 4u);
        uint32_t word;
        memcpy(&word, log[k].in.data(), 4);
        // Entries are oldest first: entry k holds 1000 + 40 - 16 + k, so entry 0 is 1024 and entry
        // 15 is 1039.
        EXPECT_EQ(word, 1000u + kMade - kLimit + k) << "entry " << k;
    }
    EXPECT_EQ(vboard::media::requests_of("/dev/sys", 'Y', 2).size(), static_cast<size_t>(kLimit));
}

TEST_F(records_test, mapping_log_and_command_record_keep_the_newest_entries) {
    // The region spans kMade pages, so each mapping is at a distinct physical offset. A result of
    // 0 counts as a failed allocation.
    uint32_t phys = vboard::media::arena_alloc(4096 * kMade);
    ASSERT_NE(phys, 0u);
    int fd = plat_open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kMade; ++i) {
        void* p = plat_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(phys + 4096u * i));
        ASSERT_NE(p, MAP_FAILED);
        plat_munmap(p, 4096);
    }
    plat_close(fd);
    std::vector<vboard::media::mapping> maps = vboard::media::mappings();
    ASSERT_EQ(maps.size(), static_cast<size_t>(kLimit));
    // Only pages 24 to 39 remain: entry k is phys + 4096 * (24 + k).
    for (int k = 0; k < kLimit; ++k) EXPECT_EQ(maps[k].phys, phys + 4096u * (kMade - kLimit + k)) << "entry " << k;

    for (int i = 0; i < kMade; ++i) vboard::run_command("sync " + std::to_string(i));
    std::vector<std::string> cmds = vboard::commands();
    ASSERT_EQ(cmds.size(), static_cast<size_t>(kLimit));
    for (int k = 0; k < kLimit; ++k) EXPECT_EQ(cmds[k], "sync " + std::to_string(kMade - kLimit + k));
}

TEST_F(records_test, default_limit_holds_everything_a_short_run_makes) {
    // Clearing the settings restores the default limit, which must keep all 40 commands.
    vboard::clear_settings();
    for (int i = 0; i < kMade; ++i) vboard::run_command("sync");
    EXPECT_EQ(vboard::commands().size(), static_cast<size_t>(kMade));
}

}  // namespace
