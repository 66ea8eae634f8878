// A transcribed table of a module's calls: the request each sends (type letter,
// number, direction, record size) and whether it checks a record pointer. The
// tests compare it with the board's request log, so a slip in the library's own
// table (a swapped number, a wrong direction or size) shows.
#pragma once

#include <gtest/gtest.h>
#include <linux/ioctl.h>

#include <functional>
#include <string>
#include <vector>

#include "vboard/media.h"

enum { kNone = 0, kW = _IOC_WRITE, kR = _IOC_READ, kRW = _IOC_READ | _IOC_WRITE };

struct request_case {
    const char* name;
    std::function<int(void*)> call;  // called with a record buffer, or null
    char type;
    unsigned nr;
    unsigned dir;
    size_t size;
    bool null_checked;
};

// Runs every case on a clean log and checks the request that reached `node`
// last, skipping the descriptor binds (bind_nr) and the chip-id queries.
inline void check_requests(const std::string& node, unsigned bind_nr, const std::vector<request_case>& cases,
                           uint32_t null_code) {
    alignas(16) static uint8_t buf[4096];
    for (const request_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        memset(buf, 0, sizeof buf);
        vboard::media::clear_requests();
        tc.call(buf);
        std::vector<vboard::media::request> log;
        for (const auto& r : vboard::media::requests(node))
            if (!(r.nr == bind_nr && r.type == tc.type)) log.push_back(r);
        ASSERT_FALSE(log.empty());
        const auto& r = log.back();
        EXPECT_EQ(r.type, tc.type);
        EXPECT_EQ(r.nr, tc.nr);
        EXPECT_EQ(_IOC_DIR(r.code), tc.dir);
        EXPECT_EQ(_IOC_SIZE(r.code), tc.size);
        if (!tc.null_checked) continue;
        vboard::media::clear_requests();
        testing::internal::CaptureStderr();
        uint32_t code = static_cast<uint32_t>(tc.call(nullptr));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, null_code);
        for (const auto& q : vboard::media::requests(node)) EXPECT_FALSE(q.type == tc.type && q.nr == tc.nr);
    }
}
