// The writer thread updates a session's progress while the event thread reads
// it (/up_progress): readings only rise, and end at 100 once the file is whole.
#include <gtest/gtest.h>

#include "web/long_progress.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

TEST(UploadConcurrency, ProgressRisesWhileTheWriterRuns)
{
    fresh_board("upload_concurrency");
    for (int round = 0; round < 3; ++round) {
        const std::string id = "c" + std::to_string(round);
        dizu::shared_buffer data;
        std::string text(2 * 1024 * 1024 + round, char('a' + round));
        ASSERT_TRUE(data.buffer->assign(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
        long_progress::set_progress(id, 50);
        long_progress::start(id, "tarka.ini", data);
        int32_t last = 50;
        while (last != 100) {
            int32_t p = long_progress::get(id);
            ASSERT_GE(p, last) << id;
            ASSERT_LE(p, 100) << id;
            last = p;
        }
        long_progress::join();
        EXPECT_EQ(read_board_file("/tmp/tarka.ini"), text);
    }
}
