// The board root is changed by one thread (a test moving to a fresh board)
// while others map device paths through it: every reader sees one whole root.
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vboard/board.h"

namespace {

std::string build_dir() {
    const char* b = getenv("TARKA_BUILD_DIR");
    return b && *b ? b : "/tmp";
}

TEST(board_root, readers_see_a_whole_root_while_it_changes) {
    // Different lengths, both beyond any short-string buffer.
    const std::string a = build_dir() + "/board-roots/vboard_root_race_a";
    const std::string b = build_dir() + "/board-roots/vboard_root_race_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    vboard::set_root(a);
    std::atomic<bool> stop{false};
    std::atomic<int> reading{0};
    std::thread changer([&] {
        while (reading < 2) std::this_thread::yield();
        for (int i = 0; i < 1000; ++i) vboard::set_root(i % 2 ? a : b);
        stop = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> torn{0};
    for (int k = 0; k < 2; ++k)
        readers.emplace_back([&] {
            ++reading;
            while (!stop) {
                const std::string r = vboard::root();
                std::string mapped;
                const bool ok = vboard::map_path("/tarka/tarka.ini", mapped, false);
                if (r != a && r != b) ++torn;
                if (!ok || (mapped != a + "/tarka/tarka.ini" && mapped != b + "/tarka/tarka.ini")) ++torn;
            }
        });
    changer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
