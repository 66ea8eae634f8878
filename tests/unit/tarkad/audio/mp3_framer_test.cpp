// The MP3 framer: an encoder stream cut into pieces of any size comes out as
// the frames it holds, bytes before the first header passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/mp3_framer.h"

namespace {

// A header (MPEG-1 Layer III, no CRC) for bit-rate index b, rate index s, padding p.
std::vector<uint8_t> frame(int b, int s, int p, uint8_t fill) {
    const uint8_t h[4] = {0xFF, 0xFB, static_cast<uint8_t>(b << 4 | s << 2 | p << 1), 0x44};
    std::vector<uint8_t> f(h, h + 4);
    f.resize(mp3_frame_length(h), fill);
    return f;
}

TEST(mp3_framer, header_lengths) {
    struct row {
        uint8_t h[4];
        size_t length;
    };
    const row rows[] = {
        {{0xFF, 0xFB, 0x90, 0x44}, 417},   // 128 kbit/s, 44100 Hz
        {{0xFF, 0xFB, 0x92, 0x44}, 418},   // padded
        {{0xFF, 0xFA, 0x94, 0x44}, 384},   // 128 kbit/s, 48000 Hz, with CRC
        {{0xFF, 0xFB, 0xE8, 0x44}, 1440},  // 320 kbit/s, 32000 Hz
        {{0xFF, 0xFB, 0x18, 0x44}, 144},   // 32 kbit/s, 32000 Hz
        {{0xFF, 0xFB, 0x00, 0x44}, 0},     // free format
        {{0xFF, 0xFB, 0xF0, 0x44}, 0},     // bad bit rate
        {{0xFF, 0xFB, 0x9C, 0x44}, 0},     // reserved rate
        {{0xFF, 0xFD, 0x90, 0x44}, 0},     // Layer II
        {{0xFF, 0xF3, 0x90, 0x44}, 0},     // MPEG-2
        {{0xFE, 0xFB, 0x90, 0x44}, 0},     // no sync
    };
    for (const row& r : rows) EXPECT_EQ(mp3_frame_length(r.h), r.length) << std::hex << int(r.h[1]) << int(r.h[2]);
}

TEST(mp3_framer, pieces_of_any_size_give_the_frames_back) {
    std::vector<std::vector<uint8_t>> frames = {frame(9, 0, 0, 1), frame(9, 0, 1, 2), frame(14, 2, 0, 3),
                                                frame(1, 1, 0, 4), frame(9, 0, 1, 5)};
    std::vector<uint8_t> stream = {0x12, 0xFF, 0x00, 0xFF};  // joined mid-frame: no header yet
    for (const auto& f : frames) stream.insert(stream.end(), f.begin(), f.end());
    for (size_t piece : {size_t(1), size_t(3), size_t(417), size_t(1000), stream.size()}) {
        mp3_framer framer;
        std::vector<std::vector<uint8_t>> out;
        for (size_t at = 0; at < stream.size(); at += piece) {
            framer.append(&stream[at], std::min(piece, stream.size() - at));
            const uint8_t* f = nullptr;
            while (const size_t n = framer.next(&f)) out.emplace_back(f, f + n);
        }
        EXPECT_EQ(out, frames) << "pieces of " << piece;
        // A cleared framer forgets a partial frame.
        framer.append(frames[0].data(), 100);
        framer.clear();
        framer.append(frames[1].data(), frames[1].size());
        const uint8_t* f = nullptr;
        ASSERT_EQ(framer.next(&f), frames[1].size());
        EXPECT_EQ(std::vector<uint8_t>(f, f + frames[1].size()), frames[1]);
    }
}

}  // namespace
