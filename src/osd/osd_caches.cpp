/*
 * Keeps three fixed tables of per-stream overlay state, 16 entries each and indexed by 4g + s.
 * Static items are painted onto the canvas by blits after osd_canvas_reset_all sizes it.
 * osd_canvas_argb then converts the canvas once and frees its RGB copy, so further blits are
 * ignored until the next reset. The scroll entry keeps a converted bitmap and a running offset
 * that each frame advances. The time entry keeps its settings and renders again whenever the
 * wall-clock second changes.
 */
#include "osd/osd_caches.h"

#include <algorithm>
#include <cstring>

#include "osd/osd_text.h"
#include "system/sysutil.h"
#include "platform/platform.h"

namespace {

const int kStreams = 16;

// rgb holds the painted B, G, R pixels at the encoded size; argb is allocated alongside it at
// reset and receives the conversion.
struct canvas_entry {
    dizu::buffer rgb;
    dizu::buffer argb;
    uint32_t width = 0;
    uint32_t height = 0;
};

// offset is the column where the next window starts; it survives a new osd_scroll_set.
struct scroll_entry {
    osd_bitmap argb;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t offset = 0;
};

// second is the last second rendered; set is true only after osd_time_setup, and frames are
// refused before then.
struct time_entry {
    osd_bitmap argb;
    uint32_t width = 0;
    uint32_t height = 0;
    time_t second = 0;
    bool set = false;
    osd_settings item;
};

canvas_entry g_canvas[kStreams];
scroll_entry g_scroll[kStreams];
time_entry g_time[kStreams];

bool valid(int stream) {
    return stream >= 0 && stream < kStreams;
}

// The storage and capacity move into a local buffer that goes out of scope, and b is left with the
// empty buffer's pointer and capacity and a size of 0.
void free_buffer(dizu::buffer& b) {
    dizu::buffer empty;
    std::swap(b.data, empty.data);
    std::swap(b.capacity, empty.capacity);
    b.size = 0;
}

// ARGB1555 of an RGB bitmap into `out`; false when it cannot be allocated.
bool to_argb(const osd_bitmap& rgb, osd_bitmap* out) {
    // Counted in 64 bits so an oversize bitmap is refused instead of wrapping. A zero-size bitmap
    // succeeds with empty pixels and no conversion.
    const uint64_t bytes = uint64_t(rgb.width) * rgb.height * 2;
    auto px = std::make_shared<dizu::buffer>();
    if (bytes > UINT32_MAX || !px->resize(static_cast<uint32_t>(bytes))) return false;
    if (bytes) rgb24_to_argb1555(rgb.pixels->data, rgb.width, rgb.height, reinterpret_cast<uint16_t*>(px->data),
                                 osd_key_colour);
    // out changes only on success.
    out->pixels = px;
    out->width = rgb.width;
    out->height = rgb.height;
    return true;
}

// On a render or conversion failure t keeps its previous bitmap and size.
bool render_time(time_entry& t) {
    osd_bitmap rgb;
    if (font_render_text(t.item.font_size, local_time_text(), &rgb, t.item.color, t.item.bcolor, "gbk") != 0)
        return false;
    osd_bitmap argb;
    if (!to_argb(rgb, &argb)) return false;
    t.argb = argb;
    t.width = argb.width;
    t.height = argb.height;
    return true;
}

}  // namespace

void osd_canvas_reset_all() {
    for (int n = 0; n < kStreams; ++n) {
        canvas_entry& c = g_canvas[n];
        // The stream's sizes come from group n / 4, slot n % 4.
        const stream_settings& ss = g_settings.groups[n / 4].streams[n % 4];
        const uint64_t px = uint64_t(ss.venc_width) * ss.venc_height;
        c.width = c.height = 0;
        c.rgb.size = c.argb.size = 0;
        // A zero-area stream, an RGB size past 32 bits or a failed allocation leaves the entry
        // empty with size 0.
        if (px == 0 || px * 3 > UINT32_MAX) continue;
        if (!c.rgb.resize(static_cast<uint32_t>(px * 3)) || !c.argb.resize(static_cast<uint32_t>(px * 2))) {
            c.rgb.size = c.argb.size = 0;
            continue;
        }
        // 0xF1 bytes make every pixel the key colour 0xF1F1F1, so unpainted areas turn transparent
        // when converted.
        memset(c.rgb.data, 0xF1, c.rgb.size);
        c.width = ss.venc_width;
        c.height = ss.venc_height;
    }
}

void osd_canvas_blit(int stream, int x, int y, uint32_t width, uint32_t height, const uint8_t* rgb) {
    if (!valid(stream)) return;
    canvas_entry& c = g_canvas[stream];
    // The origin must lie inside the canvas; the copy below clips at the right and bottom edges.
    if (x < 0 || y < 0 || uint32_t(x) >= c.width || uint32_t(y) >= c.height || c.rgb.size == 0 || !rgb) return;
    // Example: canvas width 1920, x 1900, width 100 gives 20 pixels per row, while the source
    // still steps by the full 100 × 3 bytes.
    const uint32_t n = std::min(width, c.width - uint32_t(x));
    for (uint32_t r = 0; r < height && uint32_t(y) + r < c.height; ++r)
        memcpy(c.rgb.data + (size_t(y + r) * c.width + uint32_t(x)) * 3, rgb + size_t(r) * width * 3, size_t(n) * 3);
}

const uint16_t* osd_canvas_argb(int stream) {
    if (!valid(stream)) return nullptr;
    canvas_entry& c = g_canvas[stream];
    // Conversion happens only on the first call after a reset; later calls return the same ARGB
    // data.
    if (c.rgb.size != 0) {
        rgb24_to_argb1555(c.rgb.data, c.width, c.height, reinterpret_cast<uint16_t*>(c.argb.data), osd_key_colour);
        free_buffer(c.rgb);
    }
    return c.argb.size ? reinterpret_cast<const uint16_t*>(c.argb.data) : nullptr;
}

void osd_canvas_release_all() {
    for (canvas_entry& c : g_canvas) {
        free_buffer(c.rgb);
        free_buffer(c.argb);
        c.width = c.height = 0;
    }
}

uint64_t osd_canvas_bytes() {
    uint64_t n = 0;
    // Counts allocated capacity, not the used size.
    for (const canvas_entry& c : g_canvas) n += c.rgb.capacity + c.argb.capacity;
    return n;
}

void osd_scroll_set(int stream, const osd_bitmap& rgb) {
    if (!valid(stream)) return;
    scroll_entry& s = g_scroll[stream];
    osd_bitmap argb;
    if (!to_argb(rgb, &argb)) return;
    s.argb = argb;
    s.width = argb.width;
    s.height = argb.height;
}

int osd_scroll_frame(int stream, osd_bitmap* out, int step) {
    if (!valid(stream)) return 0;
    scroll_entry& s = g_scroll[stream];
    // At least two rows are needed, because the last row is dropped.
    if (s.width == 0 || s.height < 2) return 0;
    const uint32_t h = s.height - 1;
    const uint32_t wo = out->width;
    // A step of 0 or less advances by 1. Example: width 100, offset 99, step 3 gives 102, which is
    // past the width, so the offset goes back to 0.
    s.offset += step > 0 ? uint32_t(step) : 1;
    if (s.offset > s.width) s.offset = 0;
    const uint64_t bytes = uint64_t(wo) * h * 2;
    if (bytes > UINT32_MAX || !out->pixels->resize(static_cast<uint32_t>(bytes))) return 0;
    const uint16_t* src = reinterpret_cast<const uint16_t*>(s.argb.pixels->data);
    uint16_t* dst = reinterpret_cast<uint16_t*>(out->pixels->data);
    // When the text is narrower than the window, columns past n in each output row are not
    // written.
    const uint32_t n = std::min(s.width, wo);
    // A window past the end of a row goes on with the start of the next one;
    // the stored last row is never shown, so the read stays inside.
    for (uint32_t i = 0; i < h; ++i)
        memcpy(dst + size_t(i) * wo, src + size_t(i) * s.width + s.offset, size_t(n) * 2);
    out->height = h;
    return 1;
}

uint32_t osd_scroll_width(int stream) {
    return valid(stream) ? g_scroll[stream].width : 0;
}

uint32_t osd_scroll_height(int stream) {
    return valid(stream) && g_scroll[stream].height ? g_scroll[stream].height - 1 : 0;
}

void osd_time_setup(int stream, const osd_settings& item) {
    if (!valid(stream)) return;
    time_entry& t = g_time[stream];
    t.item = item;
    t.set = true;
    // Stamping the current second makes a frame call within the same second return 0; rendering
    // now gives sizes before the region is created.
    t.second = plat_time(nullptr);
    render_time(t);
}

int osd_time_frame(int stream, osd_bitmap* out) {
    if (!valid(stream) || !g_time[stream].set) return 0;
    time_entry& t = g_time[stream];
    const time_t now = plat_time(nullptr);
    if (now == t.second) return 0;
    t.second = now;
    // The second is already recorded, so after a failed render the next try waits for the
    // following second.
    if (!render_time(t)) return 0;
    *out = t.argb;
    return 1;
}

uint32_t osd_time_width(int stream) {
    return valid(stream) ? g_time[stream].width : 0;
}

uint32_t osd_time_height(int stream) {
    return valid(stream) && g_time[stream].height ? g_time[stream].height - 1 : 0;
}
