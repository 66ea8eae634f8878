// Shared pieces of the media library tests: a fixture that starts every test
// from a clean board, and helpers to read the board's request log.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vboard/media.h"
#include "vx_common.h"

inline uint32_t u32(int32_t r) { return static_cast<uint32_t>(r); }

inline bool same_chn(const MPP_CHN_S& a, const MPP_CHN_S& b) {
    return a.enModId == b.enModId && a.s32DevId == b.s32DevId && a.s32ChnId == b.s32ChnId;
}

inline MPP_CHN_S chn(int mod, int dev, int ch) { return MPP_CHN_S{static_cast<MOD_ID_E>(mod), dev, ch}; }

// A record of type T from the bytes of a logged request.
template <typename T>
T record_of(const std::vector<uint8_t>& bytes) {
    T rec;
    memset(&rec, 0, sizeof rec);
    EXPECT_EQ(bytes.size(), sizeof rec);
    memcpy(&rec, bytes.data(), std::min(bytes.size(), sizeof rec));
    return rec;
}

template <typename T>
std::vector<uint8_t> bytes_of(const T& rec) {
    const auto* p = reinterpret_cast<const uint8_t*>(&rec);
    return std::vector<uint8_t>(p, p + sizeof rec);
}

inline size_t count_requests(const std::string& node, char type, unsigned nr) {
    return vboard::media::requests_of(node, type, nr).size();
}

class media_test : public ::testing::Test {
protected:
    void SetUp() override { vboard::media::reset(); }
};
