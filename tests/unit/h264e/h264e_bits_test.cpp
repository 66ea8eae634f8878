// Bit writer and emulation prevention against a plain bit-list reference and the
// documented worked values.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

extern "C" {
#include "h264e.h"
}

namespace {

// Plain reference: one bool per bit.
struct ref_writer {
    // Bits are kept in the order written, most significant bit of each value first.
    std::vector<bool> bits;
    void put(uint64_t v, unsigned n) {
        // The i - 1 < 64 guard makes counts above 64 emit leading zeros instead of shifting by 64
        // or more. For example, put(5, 3) appends 1, 0, 1.
        for (unsigned i = n; i > 0; i--) bits.push_back(i - 1 < 64 ? ((v >> (i - 1)) & 1) != 0 : false);
    }
    void ue(uint32_t v) {
        // Exp-Golomb: x = v + 1 is written in len bits after len − 1 zeros. ue(3) gives x = 4, len
        // = 3, so "00100".
        uint64_t x = uint64_t(v) + 1;
        unsigned len = 0;
        while ((x >> len) != 0) len++;
        put(0, len - 1);
        put(x, len);
    }
    void se(int32_t v) {
        // The magnitude goes through int64, so negating INT32_MIN cannot overflow. Positive v maps
        // to x = 2v and the others to 2|v| + 1: se(-3) gives x = 7, "00111".
        uint64_t mag = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
        uint64_t x = v > 0 ? 2 * mag : 2 * mag + 1;
        unsigned len = 0;
        while ((x >> len) != 0) len++;
        put(0, len - 1);
        put(x, len);
    }
    std::vector<uint8_t> bytes() const {
        // Bits are packed MSB-first, and a final partial byte is zero-padded.
        std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); i++)
            if (bits[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
        return out;
    }
};

std::string bit_string(const std::vector<uint8_t>& bytes, size_t nbits) {
    std::string s;
    for (size_t i = 0; i < nbits; i++) s += (bytes[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    return s;
}

// The buffer is read as bytes, ceil(udwNumBits / 8) of them. This relies on the writer storing
// words in stream byte order, as the full-word test shows with p[3] == 1.
std::vector<uint8_t> stream_bytes(const BS_STREAM_S& bs) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bs.pudwBuf);
    return std::vector<uint8_t>(p, p + (bs.udwNumBits + 7) / 8);
}

TEST(H264eBits, WorkedCodes) {
    struct row {
        const char* what;
        int kind;  // 0 ue, 1 se
        int64_t v;
        const char* bits;
    } rows[] = {
        {"ue(0)", 0, 0, "1"},
        {"ue(65535)", 0, 65535, "000000000000000010000000000000000"},
        {"se(1)", 1, 1, "010"},
        {"se(-1)", 1, -1, "011"},
        {"se(0)", 1, 0, "1"},
        {"se(-3)", 1, -3, "00111"},
    };
    for (auto& r : rows) {
        // The buffer is zeroed, and ue(65535) needs 33 bits (x = 65536: 16 zeros then 17 bits), so
        // one row crosses a word boundary.
        VX_U32 buf[8] = {0};
        BS_STREAM_S bs;
        BS_INIT(&bs, buf);
        if (r.kind == 0)
            BS_PUT_UE(&bs, static_cast<VX_U32>(r.v));
        else
            BS_PUT_SE(&bs, static_cast<VX_S32>(r.v));
        // The partial word is flushed so its bytes can be read. udwNumBits stays at the code
        // length, as the next check requires.
        BS_PROC_LAST_BITS(&bs);
        EXPECT_EQ(bs.udwNumBits, std::string(r.bits).size()) << r.what;
        EXPECT_EQ(bit_string(stream_bytes(bs), bs.udwNumBits), r.bits) << r.what;
    }
}

TEST(H264eBits, FullWordIsConvertedAtOnceAndTrailingBitsOnAlignedStream) {
    // A nonzero fill shows exactly which words the writer has stored.
    VX_U32 buf[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    BS_STREAM_S bs;
    BS_INIT(&bs, buf);
    // A 32-bit write completes a word, which is stored at once: byte 0 is 0, byte 3 is 1, and the
    // bit count within the word returns to 0.
    BS_PUT_BITS(&bs, 0x00000001, 32);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(buf);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[3], 1);
    EXPECT_EQ(bs.uwBitsInWord, 0);
    EXPECT_EQ(buf[1], 0u) << "the following word is stored in full";
    // On an aligned stream the trailing bits are a whole byte: a stop bit and seven zeros, 0x80,
    // taking 32 bits to 40.
    H264ePutRbspTrailingBits(&bs);
    EXPECT_EQ(bs.udwNumBits, 40u);
    EXPECT_EQ(p[4], 0x80);
}

// Random sequences of writes (including codes longer than 32 bits and writes that
// end on word boundaries) against the reference, with a sentinel past the end.
TEST(H264eBits, RandomWritesMatchReference) {
    // The fixed seed keeps each round repeatable, so a failing round number can be reproduced.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; round++) {
        std::vector<VX_U32> buf(70, 0xA5A5A5A5u);
        buf[69] = 0x5A5A5A5Au;  // sentinel beyond the writable words
        BS_STREAM_S bs;
        BS_INIT(&bs, buf.data());
        ref_writer ref;
        int n = 1 + int(rng() % 40);
        // Writing stops once 1850 bits (60·32 − 70) are used. The longest write is a 63-bit ue
        // code, so the stream stays within 1913 bits plus trailing bits, inside the first 60 words
        // and far below the sentinel.
        for (int i = 0; i < n && bs.udwNumBits < 60 * 32 - 70; i++) {
            switch (rng() % 4) {
                case 0: {
                    unsigned bits = rng() % 33;
                    uint32_t v = rng();
                    // With bits = 32 the whole value is kept, and 1u << 32 is never evaluated.
                    if (bits < 32) v &= (1u << bits) - 1;
                    BS_PUT_BITS(&bs, v, bits);
                    ref.put(v, bits);
                    break;
                }
                case 1: {
                    // One value in four is large, giving ue codes of up to 63 bits, more than one
                    // word.
                    uint32_t v = rng() % 4 == 0 ? rng() % 0xFFFFFFFEu : rng() % 300;
                    BS_PUT_UE(&bs, v);
                    ref.ue(v);
                    break;
                }
                case 2: {
                    // se values are drawn from [-1000, 1000].
                    int32_t v = int32_t(rng() % 2001) - 1000;
                    BS_PUT_SE(&bs, v);
                    ref.se(v);
                    break;
                }
                default: {
                    // pad is 1..32: an already aligned stream gets a full zero word, which is also
                    // a 32-bit write.
                    unsigned pad = 32 - bs.udwNumBits % 32;
                    BS_PUT_BITS(&bs, 0, pad);  // land exactly on a word boundary
                    ref.put(0, pad);
                }
            }
        }
        // The reference appends the same stop bit and zero-pads to a byte, matching
        // H264ePutRbspTrailingBits.
        H264ePutRbspTrailingBits(&bs);
        ref.put(1, 1);
        while (ref.bits.size() % 8) ref.bits.push_back(false);
        ASSERT_EQ(bs.udwNumBits, ref.bits.size());
        ASSERT_EQ(stream_bytes(bs), ref.bytes()) << "round " << round;
        // The sentinel word must be untouched, so no write ran past the data.
        ASSERT_EQ(buf[69], 0x5A5A5A5Au);
    }
}

// After two zero bytes, any byte ≤ 3 gets a 0x03 inserted before it, while 0,0,4 passes unchanged.
// The zero count restarts after an insertion, so six zeros become 0,0,3,0,0,3,0,0, and the 0x80 in
// the last row breaks a run.
TEST(H264eBits, EmulationPrevention) {
    struct row {
        std::vector<uint8_t> in, out;
    } rows[] = {
        {{0, 0, 0}, {0, 0, 3, 0}},
        {{0, 0, 1}, {0, 0, 3, 1}},
        {{0, 0, 2}, {0, 0, 3, 2}},
        {{0, 0, 3}, {0, 0, 3, 3}},
        {{0, 0, 4}, {0, 0, 4}},
        {{0, 0, 0, 0}, {0, 0, 3, 0, 0}},
        {{0, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0, 0}},
        {{0x11, 0, 0, 0x80, 0, 0, 1}, {0x11, 0, 0, 0x80, 0, 0, 3, 1}},
    };
    for (auto& r : rows) {
        // Each input is prefixed with a start code, which comes out unchanged with 4 as the last
        // argument; scanned, it would have become 0,0,3,0,1.
        std::vector<uint8_t> src = {0, 0, 0, 1};
        src.insert(src.end(), r.in.begin(), r.in.end());
        // The output buffer is twice the input size and filled with 0xEE. The returned length
        // decides how much is compared.
        std::vector<uint8_t> dst(src.size() * 2, 0xEE);
        VX_U32 n = H264eScanAndAdd03(src.data(), dst.data(), static_cast<VX_U32>(src.size()), 4);
        std::vector<uint8_t> want = {0, 0, 0, 1};
        want.insert(want.end(), r.out.begin(), r.out.end());
        ASSERT_EQ(n, want.size());
        dst.resize(n);
        EXPECT_EQ(dst, want);
    }
    // A start code on its own yields exactly its 4 bytes.
    uint8_t sc[4] = {0, 0, 0, 1}, out[4];
    EXPECT_EQ(H264eScanAndAdd03(sc, out, 4, 4), 4u);
}

}  // namespace
