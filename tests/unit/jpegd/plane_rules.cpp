/*
 * Builds the buffers and expected bytes that a semi-planar writer is checked against, plus helpers
 * that compare engine output with ffmpeg's planar decode. make_planes gives a layout filled with
 * kSentinel. expected copies that layout, refills it with the sentinel and writes only the bytes
 * the rule puts there, so any stray write outside the picture shows as a mismatch.
 * chroma_mismatches maps each interleaved 4:2:0 sample back to the native sample that covers it.
 */
#include "plane_rules.h"

#include <algorithm>

namespace jpeg_fixture {

planes make_planes(int width, int height) {
    planes p;
    // Luma stride rounds the width up to a multiple of 64 and the row count up to a multiple of
    // 16. A 33x17 picture gets stride 64 and 32 rows, with chroma stride 128.
    p.luma_stride = (static_cast<unsigned>(width) + 63) & ~63u;
    const size_t aligned_height = (static_cast<size_t>(height) + 15) & ~size_t{15};
    p.chroma_stride = 2 * p.luma_stride;
    p.luma.assign(p.luma_stride * aligned_height, kSentinel);
    p.chroma.assign(p.chroma_stride * aligned_height, kSentinel);
    return p;
}

// What the writer must leave in the planes, from the reference decode.
planes expected(const picture& ref, rule r, const planes& layout) {
    planes e = layout;
    std::fill(e.luma.begin(), e.luma.end(), kSentinel);
    std::fill(e.chroma.begin(), e.chroma.end(), kSentinel);
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            e.luma[y * e.luma_stride + x] = ref.at(y, x)[0];
        }
        if (r == rule::grey) {
            continue;
        }
        // Half rules fill one chroma row per two picture rows, from the even row's samples, into
        // row y/2.
        const bool half = r == rule::alt_half || r == rule::pairs_half || r == rule::pairs_420;
        if (half && (y & 1)) {
            continue;
        }
        uint8_t* c = &e.chroma[static_cast<size_t>(half ? y / 2 : y) * e.chroma_stride];
        for (int j = 0; j < ref.width; ++j) {
            const uint8_t cb = ref.at(y, j)[1], cr = ref.at(y, j)[2];
            switch (r) {
                case rule::alt_half:
                case rule::alt_full:
                    // Alt rules write one byte per pixel, Cr in even columns and Cb in odd ones.
                    // Pairs rules write a Cr,Cb pair for every pixel. pairs_420 writes one pair
                    // for each even column, from that column's samples.
                    c[j] = (j & 1) ? cb : cr;
                    break;
                case rule::pairs_half:
                case rule::pairs_full:
                    c[2 * j] = cr;
                    c[2 * j + 1] = cb;
                    break;
                default:
                    if ((j & 1) == 0) {
                        c[j] = cr;
                        c[j + 1] = cb;
                    }
            }
        }
    }
    return e;
}

uint64_t luma_total(const picture& ref) {
    uint64_t sum = 0;
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            sum += ref.at(y, x)[0];
        }
    }
    return sum;
}

// Format codes above 3 all map to 4:4:4. The two numbers are log2 of the horizontal and vertical
// chroma subsampling.
native native_of(int format) {
    switch (format) {
        case 0:
            return {"gray", 0, 0};
        case 1:
            return {"yuvj420p", 1, 1};
        case 2:
            return {"yuvj422p", 1, 0};
        case 3:
            return {"yuvj440p", 0, 1};
        default:
            return {"yuvj444p", 0, 0};
    }
}

int chroma_mismatches(const uint8_t* vu, size_t stride, int width, int height, const std::vector<uint8_t>& raw,
                      int format) {
    const native n = native_of(format);
    const size_t cw = static_cast<size_t>(width) >> n.log2w, ch = static_cast<size_t>(height) >> n.log2h;
    // In raw, U follows the width*height luma plane, and V follows the cw*ch U plane.
    const uint8_t* u = raw.data() + static_cast<size_t>(width) * height;
    const uint8_t* v = u + cw * ch;
    int diff = 0;
    for (int cy = 0; cy < height / 2; ++cy) {
        for (int cx = 0; cx < width / 2; ++cx) {
            // This is the native sample covering luma (2cx, 2cy). For format 2 (log2w 1, log2h 0),
            // cx 3 and cy 2 give row 4 and column 3, so at = 4*cw + 3.
            const size_t at = (static_cast<size_t>(2 * cy) >> n.log2h) * cw + (static_cast<size_t>(2 * cx) >> n.log2w);
            // Each pair holds V first, then U.
            diff += vu[cy * stride + 2 * cx] != v[at];
            diff += vu[cy * stride + 2 * cx + 1] != u[at];
        }
    }
    return diff;
}

}  // namespace jpeg_fixture
