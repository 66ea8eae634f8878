// Picture helpers of the board's video path.
#include "video_picture.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <mutex>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

#include "vboard/media.h"

namespace vboard {
namespace media {
namespace {

// 75% colour bars in studio-range Y'CbCr (BT.601): white, yellow, cyan, green,
// magenta, red, blue, black.
const uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                             {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

// 5x7 glyphs for "0123456789:.", one row per byte, bit 4 the leftmost column.
const uint8_t kGlyphs[12][7] = {
    {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},    {14, 17, 1, 2, 4, 8, 31},
    {31, 2, 4, 2, 1, 17, 14},     {2, 6, 10, 18, 31, 2, 2},   {31, 16, 30, 1, 1, 17, 14},
    {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},     {14, 17, 17, 14, 17, 17, 14},
    {14, 17, 17, 15, 1, 2, 12},   {0, 12, 12, 0, 12, 12, 0},  {0, 0, 0, 0, 0, 12, 12}};

// Clips to the picture. Chroma rows and columns round outward to cover every pair the rectangle
// touches. Example: x0 3 and w 4 fill luma columns 3..6 and chroma columns 1..3.
void fill_rect(picture& p, int x0, int y0, int w, int h, uint8_t yy, uint8_t uu, uint8_t vv) {
    int x1 = std::min(p.width, x0 + w), y1 = std::min(p.height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    if (x1 <= x0 || y1 <= y0) return;  // wholly outside (text wider than a portrait picture)
    for (int row = y0; row < y1; ++row) memset(&p.y[static_cast<size_t>(row) * p.width + x0], yy, x1 - x0);
    int cw = p.width / 2;
    for (int row = y0 / 2; row < (y1 + 1) / 2 && row < p.height / 2; ++row) {
        int c0 = x0 / 2, c1 = std::min(cw, (x1 + 1) / 2);
        memset(&p.u[static_cast<size_t>(row) * cw + c0], uu, c1 - c0);
        memset(&p.v[static_cast<size_t>(row) * cw + c0], vv, c1 - c0);
    }
}

void draw_text(picture& p, const std::string& text, int x, int y, int scale) {
    for (char ch : text) {
        // Characters other than digits, ':' and '.' draw nothing but still advance the pen by one
        // glyph.
        int g = ch == ':' ? 10 : ch == '.' ? 11 : (ch >= '0' && ch <= '9') ? ch - '0' : -1;
        if (g >= 0)
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (kGlyphs[g][row] & (16 >> col)) fill_rect(p, x + col * scale, y + row * scale, scale, scale, 235, 128, 128);
        // Each glyph is 5 cells wide plus a 1-cell gap, and each cell is scale pixels square.
        x += 6 * scale;
    }
}

}  // namespace

// The chroma planes are half size in each dimension, rounded down.
picture::picture(int w, int h)
    : width(w), height(h), y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * (h / 2)),
      v(static_cast<size_t>(w / 2) * (h / 2)) {}

void fill(picture& p, uint8_t y, uint8_t u, uint8_t v) {
    std::fill(p.y.begin(), p.y.end(), y);
    std::fill(p.u.begin(), p.u.end(), u);
    std::fill(p.v.begin(), p.v.end(), v);
}

void draw_test_picture(picture& p, uint32_t frame, uint64_t time_us) {
    int bar_w = std::max(1, p.width / 8);
    // The last bar takes the remainder, so the bars cover the full width. At width 1001, seven
    // bars are 125 wide and the last is 126.
    for (int b = 0; b < 8; ++b) fill_rect(p, b * bar_w, 0, b == 7 ? p.width - 7 * bar_w : bar_w, p.height, kBars[b][0], kBars[b][1], kBars[b][2]);
    // The block's side is even and at least 2, and it is 180 for a 1080-line picture. It moves 8
    // pixels per frame, wraps over width minus block, and is kept on even columns to match the
    // chroma.
    int block = std::max(2, p.height / 6) & ~1;
    int span = std::max(1, p.width - block);
    int bx = static_cast<int>((frame * 8u) % static_cast<uint32_t>(span)) & ~1;
    fill_rect(p, bx, (p.height - block) / 2 & ~1, block, block, 235, 128, 128);
    // A band of noise that changes with every picture, so the encoders have
    // detail to spend their bitrate on.
    uint32_t x = frame * 2654435761u + 1;
    int band = std::max(2, p.height / 8) & ~1;
    for (int row = p.height - band; row < p.height; ++row) {
        uint8_t* line = &p.y[static_cast<size_t>(row) * p.width];
        for (int col = 0; col < p.width; ++col) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The noise values fall in 16..235.
            line[col] = static_cast<uint8_t>(16 + (x >> 8) % 220);
        }
    }
    // The text scale is 9 for 1080 lines. The frame number is shown modulo 1000000 to fit six
    // digits, and the hours are taken modulo 24 of the stamp.
    int scale = std::max(1, p.height / 120);
    uint64_t s = time_us / 1000000;
    char text[48];
    snprintf(text, sizeof text, "%06u %02u:%02u:%02u.%03u", frame % 1000000u, static_cast<unsigned>(s / 3600 % 24),
             static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60),
             static_cast<unsigned>(time_us / 1000 % 1000));
    // A dark box sits behind the text: its width is the characters times 6 cells plus a 2-cell
    // margin, and its height is 9 cells, the 7 glyph rows plus a cell above and below.
    fill_rect(p, 0, 0, std::min(p.width, static_cast<int>(strlen(text)) * 6 * scale + 2 * scale), 9 * scale, 16, 128, 128);
    draw_text(p, text, scale, scale, scale);
}

picture scale(const picture& src, int x, int y, int w, int h, int out_w, int out_h) {
    // A non-positive width or height means the whole source.
    if (w <= 0 || h <= 0) {
        x = y = 0;
        w = src.width;
        h = src.height;
    }
    // The crop origin is made even and kept in range, and the size is trimmed to fit and made
    // even. Example: on a 1920-wide source, x 1919 with w 100 becomes x 1918 with w 2.
    x = std::clamp(x & ~1, 0, std::max(0, src.width - 2));
    y = std::clamp(y & ~1, 0, std::max(0, src.height - 2));
    w = std::min(w, src.width - x) & ~1;
    h = std::min(h, src.height - y) & ~1;
    out_w &= ~1;
    out_h &= ~1;
    picture out(out_w, out_h);
    out.pts = src.pts;
    out.seq = src.seq;
    // With no crop and no resize, the planes are copied and no scaler is used.
    if (w == src.width && h == src.height && out_w == src.width && out_h == src.height) {
        out.y = src.y;
        out.u = src.u;
        out.v = src.v;
        return out;
    }
    // One scaler per thread and size pair, kept: setting one up costs more than
    // scaling a picture.
    thread_local std::map<std::tuple<int, int, int, int>, std::unique_ptr<SwsContext, void (*)(SwsContext*)>> scalers;
    auto key = std::make_tuple(w, h, out_w, out_h);
    auto it = scalers.find(key);
    if (it == scalers.end()) {
        // When a new size pair arrives and more than 16 scalers exist, the whole map is dropped.
        if (scalers.size() > 16) scalers.clear();
        SwsContext* made = sws_getContext(w, h, AV_PIX_FMT_YUV420P, out_w, out_h, AV_PIX_FMT_YUV420P,
                                          SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        it = scalers.emplace(key, std::unique_ptr<SwsContext, void (*)(SwsContext*)>(made, sws_freeContext)).first;
    }
    SwsContext* ctx = it->second.get();
    // A failed sws_getContext is cached as null, so that size pair yields a black picture until
    // the map is cleared.
    if (!ctx) {
        fill(out, 16, 128, 128);
        return out;
    }
    int cw = src.width / 2;
    // The chroma origin uses x / 2 and y / 2, which is exact because x and y were made even.
    const uint8_t* in_planes[3] = {&src.y[static_cast<size_t>(y) * src.width + x],
                                   &src.u[static_cast<size_t>(y / 2) * cw + x / 2],
                                   &src.v[static_cast<size_t>(y / 2) * cw + x / 2]};
    const int in_strides[3] = {src.width, cw, cw};
    uint8_t* out_planes[3] = {out.y.data(), out.u.data(), out.v.data()};
    const int out_strides[3] = {out_w, out_w / 2, out_w / 2};
    sws_scale(ctx, in_planes, in_strides, 0, h, out_planes, out_strides);
    return out;
}

// Mirror and flip act on source coordinates and the rotation on destination coordinates; one turn
// is clockwise. Example: a 4x2 picture turned once becomes 2x4, and source pixel row 0, column 3
// lands at row 3, column 1.
picture orient(const picture& src, bool mirror, bool flip, unsigned quarter_turns) {
    quarter_turns &= 3;
    // With nothing to do, the source is returned as is.
    if (!mirror && !flip && quarter_turns == 0) return src;
    bool swap = quarter_turns & 1;
    picture out(swap ? src.height : src.width, swap ? src.width : src.height);
    out.pts = src.pts;
    out.seq = src.seq;
    auto plane = [&](const std::vector<uint8_t>& in, std::vector<uint8_t>& o, int w, int h) {
        // ow comes from each plane's own size, so the half-size chroma planes rotate correctly.
        int ow = swap ? h : w;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                int sr = flip ? h - 1 - r : r, sc = mirror ? w - 1 - c : c;
                int dr = r, dc = c;
                switch (quarter_turns) {
                    case 1: dr = c; dc = h - 1 - r; break;
                    case 2: dr = h - 1 - r; dc = w - 1 - c; break;
                    case 3: dr = w - 1 - c; dc = r; break;
                    default: break;
                }
                o[static_cast<size_t>(dr) * ow + dc] = in[static_cast<size_t>(sr) * w + sc];
            }
    };
    plane(src.y, out.y, src.width, src.height);
    plane(src.u, out.u, src.width / 2, src.height / 2);
    plane(src.v, out.v, src.width / 2, src.height / 2);
    return out;
}

bool import_frame(const VIDEO_FRAME_INFO_S& frame, picture& out) {
    const VIDEO_FRAME_S& f = frame.stVFrame;
    // The size is rounded down to even and limited to 8192. Both strides must be at least the
    // frame width.
    int w = static_cast<int>(f.u32Width) & ~1, h = static_cast<int>(f.u32Height) & ~1;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || f.u32Stride[0] < f.u32Width || f.u32Stride[1] < f.u32Width)
        return false;
    const auto* yp = static_cast<const uint8_t*>(arena_ptr(f.u32PhyAddr[0], static_cast<uint64_t>(f.u32Stride[0]) * h));
    const auto* cp = static_cast<const uint8_t*>(arena_ptr(f.u32PhyAddr[1], static_cast<uint64_t>(f.u32Stride[1]) * (h / 2)));
    // A null from arena_ptr for either plane fails the import, and out is left untouched.
    if (!yp || !cp) return false;
    out = picture(w, h);
    // Copying row by row drops the stride padding.
    for (int r = 0; r < h; ++r) memcpy(&out.y[static_cast<size_t>(r) * w], yp + static_cast<size_t>(r) * f.u32Stride[0], w);
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c) {
            // The second plane interleaves chroma with V in the even byte and U in the odd byte of
            // each pair.
            out.v[static_cast<size_t>(r) * (w / 2) + c] = cp[static_cast<size_t>(r) * f.u32Stride[1] + 2 * c];
            out.u[static_cast<size_t>(r) * (w / 2) + c] = cp[static_cast<size_t>(r) * f.u32Stride[1] + 2 * c + 1];
        }
    return true;
}

}  // namespace media
}  // namespace vboard
