// Call record of the test doubles: each double of a neighbouring service notes
// its name and numeric arguments here while recording is on (a test turns it on).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct standin_call {
    std::string name;
    int64_t a = -1, b = -1, c = -1;
    std::vector<uint8_t> bytes;  // data passed, where a stand-in keeps it
    int64_t at_us = 0;           // CLOCK_MONOTONIC when recorded
};

void standin_record_enable(bool on, bool keep_bytes = false);
bool standin_recording();
void standin_record(const char* name, int64_t a = -1, int64_t b = -1, int64_t c = -1, const uint8_t* data = nullptr,
                    uint32_t size = 0);
std::vector<standin_call> standin_calls(const std::string& name = "");
void standin_clear();

// One-shot fault of a stand-in that answers a result: the next call of `name`
// whose first two numeric arguments match (-1 matches any) answers `code`.
void standin_fail_next(const std::string& name, int32_t code, int64_t a = -1, int64_t b = -1);
// What the stand-in answers for this call: a pending fault's code, else 0.
int32_t standin_result(const char* name, int64_t a = -1, int64_t b = -1);
