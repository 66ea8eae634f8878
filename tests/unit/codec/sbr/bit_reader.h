// Reads back what the encoder's bit writers wrote: fields most significant bit
// first, and Huffman codewords against a code and a length table.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace codectest {

struct BitReader {
    const uint8_t* data;
    size_t bits;
    size_t pos = 0;
    uint32_t read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos) {
            EXPECT_LT(pos, bits) << "read past the payload";
            v = (v << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1u);
        }
        return v;
    }
    // The codeword's index minus `lav`: the coded value.
    int huff(const uint32_t* code, const uint8_t* len, int entries, int lav) {
        uint32_t v = 0;
        for (int n = 1; n <= 24; ++n) {
            v = (v << 1) | read(1);
            for (int i = 0; i < entries; ++i)
                if (len[i] == n && code[i] == v) return i - lav;
        }
        ADD_FAILURE() << "no codeword";
        return 0;
    }
};

}  // namespace codectest
