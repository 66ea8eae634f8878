// The bytes each semi-planar writer must leave in the planes, worked out from
// the stock library's decode of the same picture.
#pragma once

#include <cstdint>
#include <vector>

#include "jpeg_fixture.h"

namespace jpeg_fixture {

enum class rule { grey, alt_half, alt_full, pairs_half, pairs_full, pairs_420 };

struct planes {
    unsigned luma_stride, chroma_stride;
    size_t luma_size;
    std::vector<uint8_t> luma, chroma;
};

constexpr uint8_t kSentinel = 0xA5;

planes make_planes(int width, int height);
// What the writer must leave in the planes, from the reference decode.
planes expected(const picture& ref, rule r, const planes& layout);
uint64_t luma_total(const picture& ref);

// ffmpeg's planar format for a decoder format code, and its chroma subsampling.
struct native {
    const char* pix_fmt;
    int log2w, log2h;
};
native native_of(int format);
// V,U pairs of an engine's 4:2:0 chroma plane that differ from the native
// chroma of ffmpeg's decode `raw` (Y, U, V planes) by the board's rule: each
// sample is the native one covering luma (2x, 2y).
int chroma_mismatches(const uint8_t* vu, size_t stride, int width, int height, const std::vector<uint8_t>& raw,
                      int format);

}  // namespace jpeg_fixture
