/*
 * Drives the hardware overlay regions for four groups of four streams through the VX_MPI_RGN
 * calls. render_locked paints every enabled item into the per-stream caches. osd_upload_canvases
 * sends each canvas to its stream's static region and frees the canvas. osd_refresh is called
 * repeatedly: it creates a dynamic region for a group's scrolling or time item and sends it new
 * frames. The rendered and uploaded flags make rendering and uploading run once, until
 * osd_destroy_all clears rendered. The osd_create, osd_destroy, render, upload and refresh entry
 * points take the OSD mutex, and the _locked helpers expect it held.
 */
#include "osd/osd_regions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "osd/osd_bmp.h"
#include "osd/osd_caches.h"
#include "osd/osd_text.h"
#include "config/settings.h"
#include "mpi_region.h"

namespace {

// Region state; guarded by osd_mutex().
struct region_state {
    // Each flag is 1 while the dynamic region for that stream exists. rendered marks caches
    // painted since the last osd_destroy_all; uploaded marks canvases sent since that render.
    int item_created[16] = {};  // dynamic region of (g, s), index 4g + s
    int rendered = 0;
    int uploaded = 0;
} g_state;

std::mutex& osd_mutex() {
    static std::mutex m;
    return m;
}

// Logs with the caller's name and the number passed as line.
#define RGN_LOG(line, fn, ...) printf("[%s]-%d: " fn, __func__, line, __VA_ARGS__)

MPP_CHN_S channel_of(int g, int r) {
    MPP_CHN_S c;
    c.enModId = VX_ID_VENC;
    c.s32DevId = 0;
    // Example: g 1, r 5 gives 12 - 4 + 1 = channel 9. Regions r and r + 4 share a channel.
    c.s32ChnId = 12 - 4 * g + r % 4;
    return c;
}

const stream_settings& stream_of(int g, int s) {
    return g_settings.groups[g].streams[s];
}

// Item settings with their texts copied under the settings lock.
osd_settings item_copy(int g, int s, int k) {
    // The recursive settings lock is held only for the copy, so the caller works on a value that
    // cannot change under it.
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    return stream_of(g, s).osd[k];
}

// A failed detach returns -1 without destroying; 0 only when both steps succeed.
int destroy_locked(int g, int r) {
    const MPP_CHN_S chn = channel_of(g, r);
    const uint32_t handle = osd_region_handle(g, r);
    if (VX_MPI_RGN_DetachFromChn(handle, &chn) != 0) return -1;
    const int32_t ret = VX_MPI_RGN_Destroy(handle);
    if (ret != 0) {
        RGN_LOG(121, "VX_MPI_RGN_Destroy (%d) failed with %#x\n", handle, ret);
        return -1;
    }
    return 0;
}

// Dynamic regions use r = s + 4. The flag is cleared even when the destroy fails.
void destroy_item_locked(int g, int s) {
    destroy_locked(g, s + 4);
    g_state.item_created[4 * g + s] = 0;
}

// Other types, or zero sizes, return 0 without creating anything; callers check item_created to
// tell these cases from success.
int create_item_locked(int g, int s) {
    const stream_settings& ss = stream_of(g, s);
    const int64_t W = ss.venc_width, H = ss.venc_height;
    const osd_settings item = item_copy(g, s, 0);
    const int n = 4 * g + s;
    uint32_t width = 0, height = 0;
    int x = 0, y = 0;
    if (item.type == 11) {
        width = osd_time_width(n);
        height = osd_time_height(n);
        if (width == 0 || height == 0) return 0;
        // Compared unsigned, so a negative position is pulled in as well; the
        // settings keep the corrected place.
        x = item.x;
        y = item.y;
        // Example: with H 1080 any y above 1070 becomes 1070, and y = -5 compared as unsigned does
        // too; with W 1920, x = -1 becomes 1820.
        if (uint32_t(y) > uint32_t(H - 10)) y = int(H - 10);
        if (uint32_t(x) > uint32_t(W - 100)) x = int(W - 100);
        osd_settings& live = g_settings.groups[g].streams[s].osd[0];
        live.x = x;
        live.y = y;
    } else if (item.type == 10) {
        width = static_cast<uint32_t>(std::min<int64_t>(osd_scroll_width(n), W));
        // Rounds y up to a multiple of 4 (5 becomes 8), so RgnCreate's rounding down leaves it
        // unchanged.
        y = (item.y + 3) / 4 * 4;
        if (y >= H) return 0;
        // Height is clipped to the rows left below y.
        const int64_t h = std::min<int64_t>(osd_scroll_height(n), H - y);
        if (h <= 0 || width == 0) return 0;
        height = static_cast<uint32_t>(h);
    } else {
        return 0;
    }
    // Any earlier region is removed first so the handle is free to create.
    destroy_item_locked(g, s);
    const int r = RgnCreate(g, s + 4, width, height, static_cast<uint32_t>(item.alpha), 1, x, y);
    if (r == 0) g_state.item_created[n] = 1;
    return r;
}

void render_locked() {
    // Runs once until osd_destroy_all clears rendered.
    if (g_state.rendered) return;
    osd_canvas_reset_all();
    for (int g = 0; g < 4; ++g)
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 4; ++k) {
                const osd_settings item = item_copy(g, s, k);
                if (!item.enable) continue;
                const int n = 4 * g + s;
                osd_bitmap bm;
                // Type 0 is static text painted onto the canvas; a type other than 0, 10 or 11
                // with a bmp path is loaded as a logo.
                if (item.type == 0) {
                    if (item.txt.empty()) continue;
                    if (font_render_text(item.font_size, item.txt, &bm, item.color, item.bcolor, "utf-8") == 0)
                        osd_canvas_blit(n, item.x, item.y, bm.width, bm.height, bm.pixels->data);
                } else if (item.type == 10) {
                    if (item.txt.empty()) continue;
                    // A gap after the text before it comes round again.
                    const std::string text = item.txt + std::string(38, ' ');
                    if (font_render_text(item.font_size, text, &bm, item.color, item.bcolor, "utf-8") == 0)
                        osd_scroll_set(n, bm);
                } else if (item.type == 11) {
                    osd_time_setup(n, item);
                } else if (!item.bmp.empty()) {
                    bmp_load_logo(&bm, item.bmp.c_str());
                    if (bm.width) osd_canvas_blit(n, item.x, item.y, bm.width, bm.height, bm.pixels->data);
                }
            }
    // A fresh render makes the previous upload stale.
    g_state.uploaded = 0;
    g_state.rendered = 1;
}

}  // namespace

int RgnCreate(int g, int r, uint32_t width, uint32_t height, uint32_t alpha, uint32_t dynamic, int x, int y) {
    const uint32_t handle = osd_region_handle(g, r);
    // Sizes are rounded down to even: 1921 becomes 1920.
    RGN_ATTR_S attr = {0, RGN_PIXEL_FORMAT_ARGB1555, 0, width & ~1u, height & ~1u, 0};
    int32_t ret = VX_MPI_RGN_Create(handle, &attr);
    if (ret != 0) {
        RGN_LOG(64, "VX_MPI_RGN_Create (%d)(%dx%d) failed with %#x!\n", handle, width, height, ret);
        // The handle is destroyed after either failure so a later create can use it.
        VX_MPI_RGN_Destroy(handle);
        return -1;
    }
    RGN_CHN_ATTR_S ca;
    memset(&ca, 0, sizeof ca);
    ca.bShow = 1;
    // Example: -3 gives 0 and 7 gives 4.
    ca.s32PointX = x / 4 * 4;  // toward zero
    ca.s32PointY = y / 4 * 4;
    ca.u32Alpha = alpha;
    ca.u32Dynamic = dynamic;
    const MPP_CHN_S chn = channel_of(g, r);
    ret = VX_MPI_RGN_AttachToChn(handle, &chn, &ca);
    if (ret != 0) {
        RGN_LOG(89, "VX_MPI_RGN_AttachToChn (%d) failed with %#x!\n", handle, ret);
        VX_MPI_RGN_Destroy(handle);
        return -1;
    }
    return 0;
}

int RgnDestroy(int g, int r) {
    return destroy_locked(g, r);
}

int RgnSetBitMap(int g, int r, uint32_t width, uint32_t height, const uint16_t* pixels) {
    const uint32_t handle = osd_region_handle(g, r);
    RGN_BITMAP_S bm = {RGN_PIXEL_FORMAT_ARGB1555, width, height, const_cast<uint16_t*>(pixels)};
    const int32_t ret = VX_MPI_RGN_SetBitMap(handle, &bm);
    if (ret != 0) {
        RGN_LOG(153, "VX_MPI_RGN_SetBitMap(%d) failed with %#x, %p!\n", handle, ret, static_cast<const void*>(pixels));
        return -1;
    }
    return 0;
}

int osd_create_region(int g, int s) {
    std::lock_guard<std::mutex> lk(osd_mutex());
    const stream_settings& ss = stream_of(g, s);
    // The static region covers the whole encoded picture at 0,0, is not dynamic and takes item 0's
    // alpha.
    return RgnCreate(g, s, ss.venc_width, ss.venc_height, static_cast<uint32_t>(ss.osd[0].alpha), 0, 0, 0);
}

int osd_destroy_region(int g, int s) {
    std::lock_guard<std::mutex> lk(osd_mutex());
    return destroy_locked(g, s);
}

int osd_create_item_region(int g, int s) {
    std::lock_guard<std::mutex> lk(osd_mutex());
    return create_item_locked(g, s);
}

void osd_destroy_item_region(int g, int s) {
    std::lock_guard<std::mutex> lk(osd_mutex());
    destroy_item_locked(g, s);
}

void osd_destroy_all() {
    std::lock_guard<std::mutex> lk(osd_mutex());
    for (int n = 0; n < 16; ++n)
        if (g_state.item_created[n]) destroy_locked(n / 4, n % 4 + 4);
    memset(g_state.item_created, 0, sizeof g_state.item_created);
    g_state.rendered = 0;
}

void osd_render_all() {
    std::lock_guard<std::mutex> lk(osd_mutex());
    render_locked();
}

void osd_upload_canvases() {
    std::lock_guard<std::mutex> lk(osd_mutex());
    render_locked();
    // After one upload, calls do nothing until the next render.
    if (g_state.uploaded) return;
    for (int g = 0; g < 4; ++g)
        for (int s = 0; s < 4; ++s) {
            const stream_settings& ss = stream_of(g, s);
            RgnSetBitMap(g, s, ss.venc_width, ss.venc_height, osd_canvas_argb(4 * g + s));
        }
    g_state.uploaded = 1;
    osd_canvas_release_all();
}

void osd_refresh() {
    std::lock_guard<std::mutex> lk(osd_mutex());
    for (int g = 0; g < 4; ++g) {
        const int n = 4 * g;
        // Only item 0 of stream 0 in each group is shown dynamically.
        const osd_settings& item = stream_of(g, 0).osd[0];
        const int32_t type = item.type;
        if (item.enable && (type == 10 || type == 11)) {
            // Ends the whole pass, not just this group, until the canvases have been rendered and
            // uploaded.
            if (!g_state.rendered || !g_state.uploaded) return;
            if (!g_state.item_created[n]) create_item_locked(g, 0);
            if (!g_state.item_created[n]) continue;
            osd_bitmap bm;
            int got = 0;
            if (type == 10) {
                bm.width = stream_of(g, 0).venc_width;
                // The window is the encoded width, and item.x is the step, with 0 meaning 1.
                got = osd_scroll_frame(n, &bm, item.x != 0 ? item.x : 1);
            } else {
                got = osd_time_frame(n, &bm);
            }
            if (got)
                RgnSetBitMap(g, 4, bm.width, bm.height, reinterpret_cast<const uint16_t*>(bm.pixels->data));
        } else if (g_state.item_created[n]) {
            // The item is disabled or not of a dynamic type, so its region goes.
            destroy_locked(g, 4);
            g_state.item_created[n] = 0;
        }
    }
}

void bmp_load_logo(osd_bitmap* bitmap, const char* path) {
    // Width is zeroed first so any failure leaves width 0, which render_locked checks.
    bitmap->width = bitmap->height = 0;
    int32_t w = 0, h = 0;
    std::string used = path;
    // Header-only reads try the path as given and then under "/tarka/"; the pixels are then read
    // from whichever one opened.
    if (bmp_read(nullptr, &w, &h, used.c_str()) != 0) {
        used = std::string("/tarka/") + path;
        if (bmp_read(nullptr, &w, &h, used.c_str()) != 0) return;
    }
    if (bmp_read(bitmap->pixels.get(), &w, &h, used.c_str()) != 0) return;
    bitmap->width = static_cast<uint32_t>(w);
    bitmap->height = static_cast<uint32_t>(h);
    printf("bmp %s:%d x %d\n", used.c_str(), w, h);
}
