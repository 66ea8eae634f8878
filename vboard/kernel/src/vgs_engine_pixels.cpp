// The board's 2-D engine, pixel work of one node: read the window, scale
// (2-tap bilinear), letterbox, turn, draw covers, the overlay and lines, sum
// luma, draw the border, write.
// Every address is checked against media memory before it is touched.
#include "vgs_engine_pixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vboard/media.h"

namespace vxk {
namespace {

// Reads an unaligned 32-bit word of the node image at a byte offset.
VX_U32 reg(const unsigned char* image, VX_U32 off) {
    VX_U32 v;
    std::memcpy(&v, image + off, 4);
    return v;
}
// Sizes and positions pack two 13-bit fields at bits 0-12 and 16-28; sizes hold the count minus
// one, so a field of 1919 means 1920.
VX_U32 lo13(VX_U32 v) { return v & 0x1FFF; }
VX_U32 hi13(VX_U32 v) { return (v >> 16) & 0x1FFF; }

// Rows of a plane in media memory: rows × stride with the last row `width` bytes.
unsigned char* plane(VX_U32 phys, VX_U32 stride, VX_U32 width, VX_U32 rows) {
    if (rows == 0 || width == 0) return nullptr;
    // The last row needs only width bytes: stride 64, width 50 and 3 rows give 178 bytes. The
    // whole range must lie in the media arena, otherwise the result is null.
    const uint64_t len = static_cast<uint64_t>(stride) * (rows - 1) + width;
    if (phys == 0 || phys + len - 1 < phys) return nullptr;
    return static_cast<unsigned char*>(vboard::media::arena_ptr(phys, len));
}

// A picture being worked on: luma w × h and CbCr pairs (w/2) × ch.
struct Pic {
    VX_U32 w = 0, h = 0;
    bool c420 = true;
    std::vector<uint8_t> y, c;  // c: 2 bytes a pair
    // c420 halves the chroma rows. Chroma is always w / 2 pairs wide, so an odd width drops the
    // chroma of its last column.
    VX_U32 ch() const { return c420 ? h / 2 : h; }
    VX_U32 cw() const { return w / 2; }
};

// Blends a toward b by f / 2^bits with rounding: a 10, b 20 and f of half of 2^20 give (15 × 2^20
// + 2^19) >> 20 = 15.
uint8_t lerp(uint32_t a, uint32_t b, uint32_t f, unsigned bits) {
    return static_cast<uint8_t>((a * ((1u << bits) - f) + b * f + (1u << (bits - 1))) >> bits);
}

// One channel of `src` (elements `n` bytes apart, rows `sstride` bytes) scaled
// to dw × dh: source x = phase + j × hstep (20 fractional bits), y = i × vstep (12).
void scale_channel(const uint8_t* src, VX_U32 sw, VX_U32 sh, VX_U32 sstride, unsigned n, uint8_t* dst, VX_U32 dw,
                   VX_U32 dh, VX_U32 dstride, VX_U32 hstep, VX_U32 phase, VX_U32 vstep) {
    // Rows and columns are clamped to the last source row and column, so the edge is repeated
    // rather than read past.
    for (VX_U32 i = 0; i < dh; ++i) {
        const uint64_t sy = static_cast<uint64_t>(i) * vstep;
        const VX_U32 y0 = std::min<uint64_t>(sy >> 12, sh - 1), y1 = std::min(y0 + 1, sh - 1);
        const VX_U32 fy = static_cast<VX_U32>(sy & 0xFFF);
        for (VX_U32 j = 0; j < dw; ++j) {
            // With hstep 0x180000 (1.5 source pixels per output pixel) and phase 0, output column
            // 3 gives sx 0x480000: x0 is 4 and fx is one half, an even mix of source pixels 4 and
            // 5.
            const uint64_t sx = phase + static_cast<uint64_t>(j) * hstep;
            const VX_U32 x0 = std::min<uint64_t>(sx >> 20, sw - 1), x1 = std::min(x0 + 1, sw - 1);
            const VX_U32 fx = static_cast<VX_U32>(sx & 0xFFFFF);
            const uint8_t* r0 = src + static_cast<size_t>(y0) * sstride;
            const uint8_t* r1 = src + static_cast<size_t>(y1) * sstride;
            const uint8_t top = lerp(r0[x0 * n], r0[x1 * n], fx, 20);
            const uint8_t bot = lerp(r1[x0 * n], r1[x1 * n], fx, 20);
            dst[static_cast<size_t>(i) * dstride + j * n] = lerp(top, bot, fy, 12);
        }
    }
}

// The source window is clamped to the input picture; the output size comes from the node, and the
// output takes the requested chroma layout.
Pic scale(const Pic& in, const unsigned char* img, bool out420) {
    Pic out;
    const VX_U32 s35c = reg(img, 0x35C), s358 = reg(img, 0x358);
    const VX_U32 wi = std::min(lo13(s35c) + 1, in.w), hi = std::min(hi13(s35c) + 1, in.h);
    out.w = lo13(s358) + 1;
    out.h = hi13(s358) + 1;
    out.c420 = out420;
    // hstep has 20 fractional bits and vstep 12, so 1 << 20 and 1 << 12 each mean one source pixel
    // per output pixel.
    const VX_U32 hstep = reg(img, 0x340) & 0xFFFFFF, vstep = reg(img, 0x350) & 0xFFFF;
    out.y.assign(static_cast<size_t>(out.w) * out.h, 0);
    scale_channel(in.y.data(), wi, hi, in.w, 1, out.y.data(), out.w, out.h, out.w, hstep,
                  reg(img, 0x344) & 0x3FFFFFFF, vstep);
    // Chroma: the luma step across pairs, its own phase; the vertical step
    // follows the two formats' chroma heights.
    const VX_U32 vc = vstep * (in.c420 ? 1 : 2) / (out420 ? 1 : 2);
    const VX_U32 chi = in.c420 ? hi / 2 : hi;
    out.c.assign(static_cast<size_t>(out.cw()) * 2 * out.ch(), 0);
    // Cb and Cr are scaled separately, each reading every second byte of the interleaved pairs.
    for (unsigned k = 0; k < 2; ++k)
        scale_channel(in.c.data() + k, wi / 2, chi, in.cw() * 2, 2, out.c.data() + k, out.cw(), out.ch(), out.cw() * 2,
                      hstep, reg(img, 0x348) & 0x3FFFFFFF, vc);
    return out;
}

// Elements of `n` bytes, w × h, turned a quarter (clockwise unless ccw).
std::vector<uint8_t> quarter(const std::vector<uint8_t>& s, VX_U32 w, VX_U32 h, unsigned n, bool ccw) {
    // The output is h elements wide and w tall. Clockwise, output (r, c) takes source row h - 1 -
    // c, column r, so the source's bottom-left element lands at the top left.
    std::vector<uint8_t> d(s.size());
    for (VX_U32 r = 0; r < w; ++r)
        for (VX_U32 c = 0; c < h; ++c) {
            const VX_U32 sr = ccw ? c : h - 1 - c, sc = ccw ? w - 1 - r : r;
            std::memcpy(&d[(static_cast<size_t>(r) * h + c) * n], &s[(static_cast<size_t>(sr) * w + sc) * n], n);
        }
    return d;
}

// Works from a copy, since mirroring in place would read elements that were already overwritten.
void mirror_flip(std::vector<uint8_t>& v, VX_U32 w, VX_U32 h, unsigned n, bool mirror, bool flip) {
    std::vector<uint8_t> s = v;
    for (VX_U32 r = 0; r < h; ++r)
        for (VX_U32 c = 0; c < w; ++c) {
            const VX_U32 sr = flip ? h - 1 - r : r, sc = mirror ? w - 1 - c : c;
            std::memcpy(&v[(static_cast<size_t>(r) * w + c) * n], &s[(static_cast<size_t>(sr) * w + sc) * n], n);
        }
}

// Pixels outside the picture are dropped. Both pixels of a pair (and in 4:2:0 both rows) write the
// same chroma entry, so the last pixel drawn sets it.
void put(Pic& p, int x, int y, uint8_t Y, uint8_t cb, uint8_t cr) {
    if (x < 0 || y < 0 || static_cast<VX_U32>(x) >= p.w || static_cast<VX_U32>(y) >= p.h) return;
    p.y[static_cast<size_t>(y) * p.w + x] = Y;
    const VX_U32 cy = p.c420 ? y / 2 : y, cx = x / 2;
    if (cx < p.cw() && cy < p.ch()) {
        p.c[(static_cast<size_t>(cy) * p.cw() + cx) * 2] = cb;
        p.c[(static_cast<size_t>(cy) * p.cw() + cx) * 2 + 1] = cr;
    }
}

// Covers 0 to 3 are enabled by bits 12 to 15, and their position, size and colour registers are 12
// bytes apart; the colour has Y in bits 16-23, Cb in 8-15 and Cr in 0-7.
void covers(Pic& p, const unsigned char* img) {
    const VX_U32 en = reg(img, 0x560);
    for (unsigned k = 0; k < 4; ++k) {
        if (!(en & (1u << (12 + k)))) continue;
        const VX_U32 pos = reg(img, 0x564 + 12 * k), size = reg(img, 0x568 + 12 * k), col = reg(img, 0x56C + 12 * k);
        // Size is inclusive: x 10 with a width field of 3 fills columns 10 to 13, clipped at the
        // picture's right edge.
        const VX_U32 x0 = lo13(pos), y0 = hi13(pos), x1 = std::min(x0 + lo13(size) + 1, p.w),
                     y1 = std::min(y0 + hi13(size) + 1, p.h);
        for (VX_U32 y = y0; y < y1; ++y)
            for (VX_U32 x = x0; x < x1; ++x)
                put(p, static_cast<int>(x), static_cast<int>(y), (col >> 16) & 0xFF, (col >> 8) & 0xFF, col & 0xFF);
    }
}

// The letterbox: the scaled video placed at its position in a display filled
// with the letterbox colour (0x15C: Y in bits 16-23, Cb 8-15, Cr 0-7).
Pic letterbox(const Pic& v, const unsigned char* img) {
    // The display is filled with the letterbox colour first, and the video is copied over it
    // afterwards.
    const VX_U32 disp = reg(img, 0x150), at = reg(img, 0x154), vsz = reg(img, 0x158), col = reg(img, 0x15C);
    Pic d;
    d.w = lo13(disp) + 1;
    d.h = hi13(disp) + 1;
    d.c420 = v.c420;
    d.y.assign(static_cast<size_t>(d.w) * d.h, static_cast<uint8_t>(col >> 16));
    d.c.resize(static_cast<size_t>(d.cw()) * 2 * d.ch());
    for (size_t i = 0; i < d.c.size(); i += 2) d.c[i] = static_cast<uint8_t>(col >> 8), d.c[i + 1] = static_cast<uint8_t>(col);
    const VX_U32 vx = lo13(at), vy = hi13(at), vw = std::min(lo13(vsz) + 1, v.w), vh = std::min(hi13(vsz) + 1, v.h);
    // A video origin outside the display leaves the display plain.
    if (vx >= d.w || vy >= d.h) return d;
    // Rows and columns are clipped at the display's right and bottom edges; chroma is placed at
    // the pair that holds the video's left column.
    const VX_U32 n = std::min(vw, d.w - vx);
    for (VX_U32 r = 0; r < vh && vy + r < d.h; ++r)
        std::memcpy(&d.y[static_cast<size_t>(vy + r) * d.w + vx], &v.y[static_cast<size_t>(r) * v.w], n);
    const VX_U32 cy = d.c420 ? vy / 2 : vy, crows = d.c420 ? vh / 2 : vh, pairs = std::min(vw / 2, d.cw() - vx / 2);
    for (VX_U32 r = 0; r < crows && cy + r < d.ch(); ++r)
        std::memcpy(&d.c[(static_cast<size_t>(cy + r) * d.cw() + vx / 2) * 2], &v.c[static_cast<size_t>(r) * v.cw() * 2],
                    static_cast<size_t>(pairs) * 2);
    return d;
}

// The border over the written window: left, right, top and bottom widths (0x1B0)
// from the first column (0x1A0 bits 0-12) to the inclusive last one (bits
// 16-28, clipped to the window), colour 0x1B4 with Y in bits 0-7, Cr 16-23.
void border(Pic& p, const unsigned char* img, VX_U32 win_w, VX_U32 win_h) {
    const VX_U32 wd = reg(img, 0x1B0);
    // A zero low half means no border is drawn.
    if (!(wd & 0xFFFF)) return;
    const VX_U32 ends = reg(img, 0x1A0), col = reg(img, 0x1B4), h = std::min(win_h, p.h), w = std::min(win_w, p.w);
    // The four widths are nibbles, so each side is 0 to 15 pixels.
    const VX_U32 l = wd & 0xF, r = (wd >> 4) & 0xF, t = (wd >> 8) & 0xF, b = (wd >> 12) & 0xF;
    if (w == 0) return;
    const VX_U32 x0 = lo13(ends), x1 = std::min(hi13(ends), w - 1);
    // A pixel is painted when it lies within l of the first column, within r of the last, in the
    // top t rows or in the bottom b rows: with columns 0 to 99, l 2 and r 2, columns 0, 1, 98 and
    // 99 are painted on every row.
    for (VX_U32 y = 0; y < h; ++y)
        for (VX_U32 x = x0; x <= x1; ++x)
            if (x < x0 + l || x + r > x1 || y < t || y + b >= h)
                put(p, static_cast<int>(x), static_cast<int>(y), col & 0xFF, (col >> 8) & 0xFF, (col >> 16) & 0xFF);
}

// Lines (or a hollow cover's edges) with a square brush; thickness 0 draws one pixel.
void lines(Pic& p, const unsigned char* img) {
    const VX_U32 en = reg(img, 0x420);
    for (unsigned k = 0; k < 4; ++k) {
        if (!(en & (1u << k))) continue;
        const VX_U32 col = reg(img, 0x424 + 12 * k), a = reg(img, 0x428 + 12 * k), b = reg(img, 0x42C + 12 * k);
        // Thickness sits in the colour's top byte. The brush covers lo to hi around each point:
        // thickness 3 gives -1 to 1, thickness 4 gives -1 to 2, and 0 or 1 gives a single pixel.
        const int t = std::max<int>(1, static_cast<int>(col >> 24)), lo = -(t - 1) / 2, hi = t / 2;
        int x0 = static_cast<int16_t>(a & 0xFFFF), y0 = static_cast<int16_t>(a >> 16);
        const int x1 = static_cast<int16_t>(b & 0xFFFF), y1 = static_cast<int16_t>(b >> 16);
        // Integer line stepping that visits both endpoints and moves x, y or both on each step, so
        // the loop ends exactly on the end point.
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            for (int oy = lo; oy <= hi; ++oy)
                for (int ox = lo; ox <= hi; ++ox) put(p, x0 + ox, y0 + oy, col & 0xFF, (col >> 8) & 0xFF, (col >> 16) & 0xFF);
            if (x0 == x1 && y0 == y1) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    }
}

// Coefficients are 15-bit two's complement with bit 14 as the sign: 0x7FFF is -1 and 0x4000 is
// -16384.
int coef(VX_U32 v) { return (v & 0x4000) ? static_cast<int>(v & 0x7FFF) - 0x8000 : static_cast<int>(v & 0x7FFF); }

// The overlay bitmap, blended through the node's colour matrix.
bool overlay(Pic& p, const unsigned char* img) {
    // Without bit 0 of 0x1D4 no overlay is drawn, and the node carries on.
    if (!(reg(img, 0x1D4) & 1u)) return true;
    const VX_U32 ctl = reg(img, 0x380), size = reg(img, 0x384), pos = reg(img, 0x1D8);
    const VX_U32 w = lo13(size) + 1, h = hi13(size) + 1, ox = pos & 0x1FFF, oy = (pos >> 13) & 0x1FFF;
    // Format code 0 uses 4 bytes per pixel and any other code uses 2.
    const VX_U32 code = (ctl >> 19) & 3, bpp = code == 0 ? 4 : 2, stride = reg(img, 0x38C) & 0xFFFF;
    const unsigned char* bm = plane(reg(img, 0x388), stride, w * bpp, h);
    // A bitmap outside media memory fails the node.
    if (!bm) return false;
    // The matrix has 10 fractional bits, so a coefficient of 1024 passes a channel through
    // unchanged; Cb and Cr get 128 added after the product.
    const int m[9] = {coef(reg(img, 0x408)), coef(reg(img, 0x408) >> 16), coef(reg(img, 0x40C)),
                      coef(reg(img, 0x40C) >> 16), coef(reg(img, 0x410)), coef(reg(img, 0x410) >> 16),
                      coef(reg(img, 0x414)), coef(reg(img, 0x414) >> 16), coef(reg(img, 0x418))};
    const VX_U32 global = reg(img, 0x1F8) & 0xFF;
    for (VX_U32 r = 0; r < h && oy + r < p.h; ++r)
        for (VX_U32 c = 0; c < w && ox + c < p.w; ++c) {
            const unsigned char* s = bm + static_cast<size_t>(r) * stride + c * bpp;
            VX_U32 a, R, G, B;
            if (code == 0) {
                const VX_U32 v = s[0] | s[1] << 8 | s[2] << 16 | static_cast<VX_U32>(s[3]) << 24;
                a = v >> 24, R = (v >> 16) & 0xFF, G = (v >> 8) & 0xFF, B = v & 0xFF;
            } else if (code == 2) {
                const VX_U32 v = s[0] | s[1] << 8;
                // 4-bit fields are widened by 17, so 0xF becomes 255.
                a = ((v >> 12) & 0xF) * 17, R = ((v >> 8) & 0xF) * 17, G = ((v >> 4) & 0xF) * 17, B = (v & 0xF) * 17;
            } else {
                const VX_U32 v = s[0] | s[1] << 8;
                // The alpha bit picks between the node's two alpha bytes.
                a = (v & 0x8000) ? (ctl >> 8) & 0xFF : ctl & 0xFF;
                // 5-bit fields are widened by 255 / 31, so 31 becomes 255 and 16 becomes 131.
                R = ((v >> 10) & 0x1F) * 255 / 31, G = ((v >> 5) & 0x1F) * 255 / 31, B = (v & 0x1F) * 255 / 31;
            }
            // The global alpha scales each pixel's alpha: a global value of 128 with pixel alpha
            // 255 gives 128.
            a = a * global / 255;
            auto clip = [](int v) { return static_cast<VX_U32>(std::min(255, std::max(0, v))); };
            const int iR = static_cast<int>(R), iG = static_cast<int>(G), iB = static_cast<int>(B);
            const VX_U32 Y = clip((m[0] * iR + m[1] * iG + m[2] * iB + 512) >> 10);
            const VX_U32 Cb = clip(((m[3] * iR + m[4] * iG + m[5] * iB + 512) >> 10) + 128);
            const VX_U32 Cr = clip(((m[6] * iR + m[7] * iG + m[8] * iB + 512) >> 10) + 128);
            const VX_U32 x = ox + c, y = oy + r;
            uint8_t& py = p.y[static_cast<size_t>(y) * p.w + x];
            // Blends over the current luma with alpha out of 255, rounded: Y 200 at alpha 255
            // replaces the pixel, and at alpha 0 the pixel stays.
            py = static_cast<uint8_t>((Y * a + py * (255 - a) + 127) / 255);
            // Chroma once per pair (and per pair of rows in 4:2:0): the pair's top-left pixel decides.
            if ((x & 1) || (p.c420 && (y & 1))) continue;
            const VX_U32 cy = p.c420 ? y / 2 : y;
            uint8_t* pc = &p.c[(static_cast<size_t>(cy) * p.cw() + x / 2) * 2];
            pc[0] = static_cast<uint8_t>((Cb * a + pc[0] * (255 - a) + 127) / 255);
            pc[1] = static_cast<uint8_t>((Cr * a + pc[1] * (255 - a) + 127) / 255);
        }
    return true;
}

}  // namespace

namespace {
bool node_pixels(const unsigned char* img) {
    // Mode bits 11-12 choose the planes: 2 works chroma only, 0 works both, and any other value
    // works luma only.
    const VX_U32 ctl = reg(img, 0x000), fmt = reg(img, 0x004), mode = (ctl >> 11) & 3;
    // A format field of zero selects 4:2:0, for the input in bits 16-20 and for the output in bits
    // 12-15.
    const bool in420 = ((fmt >> 16) & 0x1F) == 0, out420 = ((fmt >> 12) & 0xF) == 0;
    const bool luma = mode != 2, chroma = mode == 0 || mode == 2;
    const VX_U32 win = reg(img, 0x020), size = reg(img, 0x00C), strides = reg(img, 0x034);
    Pic p;
    p.w = lo13(size) + 1;
    p.h = hi13(size) + 1;
    p.c420 = in420;
    // The read window's x sits in bits 7-18 and its y in bits 19-30; the luma stride is the low
    // half of 0x034 and the chroma stride the high half.
    const VX_U32 rx = (win >> 7) & 0xFFF, ry = (win >> 19) & 0xFFF, sy = strides & 0xFFFF, sc = strides >> 16;
    p.y.assign(static_cast<size_t>(p.w) * p.h, 0);
    // Chroma starts at 0x80 so that a luma-only node carries neutral chroma through the steps.
    p.c.assign(static_cast<size_t>(p.cw()) * 2 * p.ch(), 0x80);
    if (luma) {
        const unsigned char* s = plane(reg(img, 0x02C) + ry * sy + rx, sy, p.w, p.h);
        if (!s) return false;
        for (VX_U32 r = 0; r < p.h; ++r) std::memcpy(&p.y[static_cast<size_t>(r) * p.w], s + static_cast<size_t>(r) * sy, p.w);
    }
    if (chroma && p.ch() > 0) {
        const VX_U32 cy0 = in420 ? ry / 2 : ry;
        // The chroma read starts at the pair that holds the window's left column, and in 4:2:0 at
        // half the window's row.
        const unsigned char* s = plane(reg(img, 0x030) + cy0 * sc + (rx & ~1u), sc, p.cw() * 2, p.ch());
        if (!s) return false;
        for (VX_U32 r = 0; r < p.ch(); ++r)
            std::memcpy(&p.c[static_cast<size_t>(r) * p.cw() * 2], s + static_cast<size_t>(r) * sc, p.cw() * 2);
    }
    // The luma sum is taken on the input before scaling; its rectangle includes the end given by
    // the size fields and is clipped to the picture, and the result goes to the address held in
    // the node's 0x250 word.
    if (reg(img, 0x008) & (1u << 12)) {
        const VX_U32 wp = reg(img, 0x140), ws = reg(img, 0x144);
        uint64_t sum = 0;
        for (VX_U32 y = hi13(wp); y <= hi13(wp) + hi13(ws) && y < p.h; ++y)
            for (VX_U32 x = lo13(wp); x <= lo13(wp) + lo13(ws) && x < p.w; ++x) sum += p.y[static_cast<size_t>(y) * p.w + x];
        auto* out = static_cast<unsigned char*>(vboard::media::arena_ptr(reg(img, 0x250), 4));
        if (!out) return false;
        // Only the low 32 bits of the sum are kept.
        const VX_U32 v = static_cast<VX_U32>(sum);
        std::memcpy(out, &v, 4);
    }
    // The steps run in a fixed order: scale, letterbox, quarter turn, mirror and flip, covers,
    // overlay and lines; the border is drawn only when the node writes.
    if (reg(img, 0x008) & (1u << 3)) p = scale(p, img, out420);
    if (ctl & (1u << 16)) p = letterbox(p, img);
    // Bit 22 turns the picture a quarter, with bit 21 choosing counter-clockwise; width and height
    // swap afterwards.
    if (ctl & (1u << 22)) {
        const bool ccw = (ctl >> 21) & 1u;
        if (luma) p.y = quarter(p.y, p.w, p.h, 1, ccw);
        if (chroma) p.c = quarter(p.c, p.cw(), p.ch(), 2, ccw);
        std::swap(p.w, p.h);
    }
    const VX_U32 mf = reg(img, 0x068);
    // Bit 4 of 0x068 mirrors and bit 5 flips.
    if (mf & 0x30u) {
        mirror_flip(p.y, p.w, p.h, 1, mf & 0x10u, mf & 0x20u);
        mirror_flip(p.c, p.cw(), p.ch(), 2, mf & 0x10u, mf & 0x20u);
    }
    covers(p, img);
    if (!overlay(p, img)) return false;
    if (ctl & (1u << 10)) lines(p, img);
    // Without bit 3 the node writes nothing and succeeds.
    if (!(ctl & (1u << 3))) return true;
    // Write the window; a buffer smaller than the window writes what it has.
    const VX_U32 wpos = reg(img, 0x06C), wsz = reg(img, 0x070), os = reg(img, 0x07C);
    border(p, img, lo13(wsz) + 1, hi13(wsz) + 1);
    // The written size is the window clipped to the picture.
    const VX_U32 ow = std::min(lo13(wsz) + 1, p.w), oh = std::min(hi13(wsz) + 1, p.h);
    const VX_U32 wx = lo13(wpos), wy = hi13(wpos), osy = os & 0xFFFF, osc = os >> 16;
    if (luma) {
        unsigned char* d = plane(reg(img, 0x074) + wy * osy + wx, osy, ow, oh);
        if (!d) return false;
        for (VX_U32 r = 0; r < oh; ++r) std::memcpy(d + static_cast<size_t>(r) * osy, &p.y[static_cast<size_t>(r) * p.w], ow);
    }
    const VX_U32 och = p.c420 ? oh / 2 : oh;
    if (chroma && och > 0) {
        const VX_U32 cy0 = p.c420 ? wy / 2 : wy;
        // Chroma writes an even byte count, whole pairs only, starting at the pair that holds the
        // window's left column.
        unsigned char* d = plane(reg(img, 0x078) + cy0 * osc + (wx & ~1u), osc, ow / 2 * 2, och);
        if (!d) return false;
        for (VX_U32 r = 0; r < och; ++r)
            std::memcpy(d + static_cast<size_t>(r) * osc, &p.c[static_cast<size_t>(r) * p.cw() * 2], ow / 2 * 2);
    }
    return true;
}

}  // namespace

// Returns 0 on success and 4 when any plane, bitmap or sum address lies outside media memory;
// run_list takes a nonzero result as the chain's status.
VX_U32 vgs_node_pixels(const unsigned char* img) {
    if (reg(img, 0x020) & 0x1u) return 0x80;  // compressed input: not modelled
    return node_pixels(img) ? 0 : 4;
}

}  // namespace vxk
