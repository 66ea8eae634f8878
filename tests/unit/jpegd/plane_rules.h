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

}  // namespace jpeg_fixture
