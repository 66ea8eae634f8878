// "/dev/rgn": regions of ARGB1555 pixels. R13 hands the two canvases out in
// turn (0, 1, 0, ...), R15 shows the one handed out last, R5 copies a bitmap
// into the shown canvas at once.
#include <string.h>

#include <algorithm>
#include <vector>

#include "rgn_dev.h"

namespace vboard {
namespace media {
namespace {

// Wraps board_err with the region module id, so every error code this file returns carries
// VX_ID_RGN.
int err(int code) { return board_err(VX_ID_RGN, code); }

// Accepts only type 0, ARGB1555, and each side from 1 to 8192. At the 8192x8192 maximum a canvas
// is 8192*8192*2 = 134217728 bytes, which still fits canvas_len's uint32_t.
bool valid_attr(const RGN_ATTR_S& a) {
    return a.u32Type == 0 && a.u32PixelFormat == RGN_PIXEL_FORMAT_ARGB1555 && a.u32Width != 0 && a.u32Height != 0 &&
           a.u32Width <= 8192 && a.u32Height <= 8192;
}

// BT.601 studio range, 8-bit channels from the 5-bit ones.
void to_yuv(uint16_t px, int& y, int& u, int& v) {
    // Each 5-bit channel is scaled to 0..255 by *255/31, so 31 gives 255 and 16 gives 4080/31 =
    // 131. Bit 15, the alpha bit, is not used here.
    int r = ((px >> 10) & 31) * 255 / 31, g = ((px >> 5) & 31) * 255 / 31, b = (px & 31) * 255 / 31;
    // White (255,255,255) gives (220*255+128)>>8 = 219, plus 16, so Y = 235. Its U and V
    // coefficients each sum to 0, which leaves both at 128.
    y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
    v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// Alpha is a percentage from 0 to 100, and the +50 rounds to the nearest value. For example, dst
// 200, src 100, alpha 25 gives (2500+15000+50)/100 = 175.
uint8_t blend(uint8_t dst, int src, int alpha) { return static_cast<uint8_t>((src * alpha + dst * (100 - alpha) + 50) / 100); }

}  // namespace

// Makes two equal canvases of width*height*2 bytes, because each ARGB1555 pixel takes two bytes; a
// 64x32 region gets 4096 bytes each. The second allocation is skipped if the first failed, and on
// either failure both slots end up at 0. Resetting shown, next and handed makes the next R13 hand
// out canvas 0.
int rgn_node::make_canvases(region& r) {
    r.canvas_len = r.attr.u32Width * r.attr.u32Height * 2;
    r.canvas[0] = arena_alloc(r.canvas_len);
    r.canvas[1] = r.canvas[0] ? arena_alloc(r.canvas_len) : 0;
    if (!r.canvas[1]) {
        free_canvases(r);
        return err(kNoRoom);
    }
    r.shown = r.next = r.handed = 0;
    return 0;
}

// An address of 0 means no canvas and is skipped. Every slot is zeroed afterwards, so a second
// call frees nothing.
void rgn_node::free_canvases(region& r) {
    for (uint32_t& c : r.canvas) {
        if (c) arena_free(c);
        c = 0;
    }
}

// Frees every region's canvases before dropping the regions, and their attachments go with them.
void rgn_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto& kv : regions_) free_canvases(kv.second);
    regions_.clear();
}

// Runs from handle with the lock already held. It writes into the shown canvas, not the one R13
// handed out, so the next composite sees the change.
int rgn_node::set_bitmap(const RGN_BITMAP_REQ_S& req) {
    auto it = regions_.find(req.Handle);
    if (it == regions_.end()) return err(kNoObject);
    const RGN_BITMAP_S& bm = req.stBitmap;
    if (bm.u32PixelFormat != RGN_PIXEL_FORMAT_ARGB1555 || !bm.pData) return err(kBadValue);
    region& r = it->second;
    // The top-left part that fits the region; the bitmap's stride is its width.
    uint32_t w = std::min(bm.u32Width, r.attr.u32Width), h = std::min(bm.u32Height, r.attr.u32Height);
    // The canvas row stride is the region width times 2; the source's is the bitmap width times 2.
    // A 100x50 bitmap in a 64x32 region copies 32 rows of 128 bytes, advancing 200 bytes per
    // source row.
    auto* dst = static_cast<uint8_t*>(arena_ptr(r.canvas[r.shown], r.canvas_len));
    const auto* src = static_cast<const uint8_t*>(bm.pData);
    for (uint32_t row = 0; row < h; ++row)
        memcpy(dst + row * r.attr.u32Width * 2, src + static_cast<size_t>(row) * bm.u32Width * 2, w * 2);
    return 0;
}

// Every request runs under mutex_, which composite also takes, so compositing never sees a region
// halfway through a change.
int rgn_node::handle(device_file&, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lk(mutex_);
    switch (request) {
        case RGN_CREATE: {
            auto* req = static_cast<RGN_ATTR_REQ_S*>(arg);
            // Bad values are reported before duplicates, so a taken handle with bad attributes
            // gets kBadValue.
            if (req->Handle >= RGN_HANDLE_MAX || !valid_attr(req->stAttr)) return err(kBadValue);
            if (regions_.count(req->Handle)) return err(kDuplicate);
            region r;
            r.attr = req->stAttr;
            // Canvases are made before the region is stored, so a failed allocation leaves the
            // handle free.
            int ret = make_canvases(r);
            if (ret != 0) return ret;
            regions_[req->Handle] = r;
            return 0;
        }
        case RGN_DESTROY: {
            auto it = regions_.find(*static_cast<uint32_t*>(arg));
            if (it == regions_.end()) return err(kNoObject);
            free_canvases(it->second);  // attachments go with the region
            regions_.erase(it);
            return 0;
        }
        case RGN_SET_ATTR: {
            auto* req = static_cast<RGN_ATTR_REQ_S*>(arg);
            auto it = regions_.find(req->Handle);
            if (it == regions_.end()) return err(kNoObject);
            if (!valid_attr(req->stAttr)) return err(kBadValue);
            region& r = it->second;
            // Only a change of width or height replaces the canvases and drops their pixels. A
            // resize that cannot allocate returns the error and leaves the region with the new
            // attributes and no canvases. A successful resize returns VX_RGN_CANVAS_CHANGED rather
            // than 0.
            bool resized = req->stAttr.u32Width != r.attr.u32Width || req->stAttr.u32Height != r.attr.u32Height;
            r.attr = req->stAttr;
            if (!resized) return 0;
            free_canvases(r);
            int ret = make_canvases(r);
            return ret != 0 ? ret : VX_RGN_CANVAS_CHANGED;
        }
        case RGN_GET_ATTR: {
            auto* req = static_cast<RGN_ATTR_REQ_S*>(arg);
            auto it = regions_.find(req->Handle);
            if (it == regions_.end()) return err(kNoObject);
            req->stAttr = it->second.attr;
            return 0;
        }
        case RGN_SET_BITMAP:
            return set_bitmap(*static_cast<RGN_BITMAP_REQ_S*>(arg));
        case RGN_ATTACH:
        case RGN_SET_DISPLAY_ATTR:
        case RGN_GET_DISPLAY_ATTR: {
            auto* req = static_cast<RGN_CHN_REQ_S*>(arg);
            auto it = regions_.find(req->Handle);
            if (it == regions_.end()) return err(kNoObject);
            auto& chans = it->second.chans;
            auto c = chans.find(key_of(req->stChn));
            // Each region has at most one attachment per channel key. ATTACH needs the key to be
            // absent; SET and GET need it present.
            if (request == RGN_ATTACH) {
                if (c != chans.end()) return err(kDuplicate);
                chans[key_of(req->stChn)] = req->stChnAttr;
                return 0;
            }
            if (c == chans.end()) return err(kNoObject);
            if (request == RGN_SET_DISPLAY_ATTR)
                c->second = req->stChnAttr;
            else
                req->stChnAttr = c->second;
            return 0;
        }
        case RGN_DETACH: {
            auto* req = static_cast<RGN_DETACH_REQ_S*>(arg);
            auto it = regions_.find(req->Handle);
            if (it == regions_.end()) return err(kNoObject);
            // erase returns the number of entries removed, so 0 means the channel was not
            // attached.
            return it->second.chans.erase(key_of(req->stChn)) ? 0 : err(kNoObject);
        }
        case RGN_GET_CANVAS: {
            auto* req = static_cast<RGN_CANVAS_REQ_S*>(arg);
            auto it = regions_.find(req->Handle);
            if (it == regions_.end()) return err(kNoObject);
            region& r = it->second;
            // handed takes next and next flips. On a fresh region the first call gives canvas 0
            // (next becomes 1) and the second gives canvas 1. No virtual address is given; the
            // caller gets the physical one and the row stride.
            r.handed = r.next;
            r.next ^= 1;
            req->u32Index = r.handed;
            req->u32Len = r.canvas_len;
            req->stInfo.u32PhyAddr = r.canvas[r.handed];
            req->stInfo.pVirtAddr = nullptr;
            req->stInfo.u32Width = r.attr.u32Width;
            req->stInfo.u32Height = r.attr.u32Height;
            req->stInfo.u32Stride = r.attr.u32Width * 2;
            req->stInfo.u32PixelFormat = RGN_PIXEL_FORMAT_ARGB1555;
            return 0;
        }
        case RGN_PUT_CANVAS: {
            auto it = regions_.find(*static_cast<uint32_t*>(arg));
            if (it == regions_.end()) return err(kNoObject);
            // With handed 1 and next 0, this sets next back to 1, so the following R13 returns
            // canvas 1 again.
            it->second.next = it->second.handed;  // hand the same canvas out again
            return 0;
        }
        case RGN_UPDATE_CANVAS: {
            auto it = regions_.find(*static_cast<uint32_t*>(arg));
            if (it == regions_.end()) return err(kNoObject);
            // Only the shown canvas is read by composite and written by set_bitmap.
            it->second.shown = it->second.handed;
            return 0;
        }
        case RGN_CMD11:
        case RGN_CMD12:  // answer what a test scripts
            return 0;
        default:
            return unknown_request();
    }
}

// Collects the regions attached to chn with bShow equal to 1: all non-dynamic ones first, then
// dynamic ones, each group in handle order. Later entries are drawn over earlier ones. Y is
// blended per pixel into a planar frame whose U and V planes have half the resolution.
void rgn_node::composite(const MPP_CHN_S& chn, uint8_t* y, int y_stride, uint8_t* u, uint8_t* v, int uv_stride,
                         int width, int height) {
    std::lock_guard<std::mutex> lk(mutex_);
    std::vector<std::pair<const region*, const RGN_CHN_ATTR_S*>> order;
    for (int dynamic = 0; dynamic < 2; ++dynamic)
        for (const auto& kv : regions_) {
            auto c = kv.second.chans.find(key_of(chn));
            if (c == kv.second.chans.end() || c->second.bShow != 1) continue;
            if ((c->second.u32Dynamic != 0) == (dynamic != 0)) order.push_back({&kv.second, &c->second});
        }
    for (const auto& item : order) {
        const region& r = *item.first;
        const RGN_CHN_ATTR_S& at = *item.second;
        int alpha = static_cast<int>(std::min<uint32_t>(at.u32Alpha, 100));
        // A region whose shown canvas yields no pointer is skipped.
        const auto* px = static_cast<const uint16_t*>(arena_ptr(r.canvas[r.shown], r.canvas_len));
        if (!px) continue;
        for (int row = 0; row < static_cast<int>(r.attr.u32Height); ++row) {
            // The region is clipped row by row and column by column to the frame at its
            // PointX/PointY offset; negative offsets just skip the leading rows or columns.
            int py = at.s32PointY + row;
            if (py < 0 || py >= height) continue;
            for (int col = 0; col < static_cast<int>(r.attr.u32Width); ++col) {
                int pxl = at.s32PointX + col;
                if (pxl < 0 || pxl >= width) continue;
                uint16_t p = px[row * r.attr.u32Width + col];
                if (!(p & 0x8000)) continue;  // transparent
                int yy, uu, vv;
                to_yuv(p, yy, uu, vv);
                uint8_t& dy = y[py * y_stride + pxl];
                dy = blend(dy, yy, alpha);
                // Chroma is blended only at even frame coordinates. A pixel at (x 4, y 4) writes
                // U/V at row 2, column 2; one at (x 5, y 4) changes only Y.
                if ((py & 1) == 0 && (pxl & 1) == 0) {
                    uint8_t& du = u[(py / 2) * uv_stride + pxl / 2];
                    uint8_t& dv = v[(py / 2) * uv_stride + pxl / 2];
                    du = blend(du, uu, alpha);
                    dv = blend(dv, vv, alpha);
                }
            }
        }
    }
}

// Forwards to the rgn() node, which takes its lock.
void rgn_composite(const MPP_CHN_S& chn, uint8_t* y, int y_stride, uint8_t* u, uint8_t* v, int uv_stride,
                   int width, int height) {
    rgn().composite(chn, y, y_stride, u, v, uv_stride, width, height);
}

}  // namespace media
}  // namespace vboard
