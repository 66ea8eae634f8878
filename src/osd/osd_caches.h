// Per-stream overlay caches, indexed by stream number 4g + s (0..15; any other
// number is ignored): the canvas that holds a stream's static items, its
// scrolling text and its time item. The callers serialise all access (the OSD
// mutex of osd_regions.cpp).
#pragma once

#include <cstdint>

#include "osd/osd_pixels.h"
#include "config/settings.h"

// Canvas: every stream's canvas sized to its encoded picture and filled with
// the key colour.
void osd_canvas_reset_all();
void osd_canvas_blit(int stream, int x, int y, uint32_t width, uint32_t height, const uint8_t* rgb);
// The canvas in ARGB1555, converted once after painting; nullptr when empty.
const uint16_t* osd_canvas_argb(int stream);
void osd_canvas_release_all();
// Bytes the canvases hold now (RGB and ARGB1555 buffers).
uint64_t osd_canvas_bytes();

// Scrolling text: the rendered RGB bitmap, stored converted; the offset runs on.
void osd_scroll_set(int stream, const osd_bitmap& rgb);
// 1 with the next window in `out` (its width set by the caller), 0 when the
// stream has no scrolling text.
int osd_scroll_frame(int stream, osd_bitmap* out, int step);
uint32_t osd_scroll_width(int stream);
uint32_t osd_scroll_height(int stream);  // the shown height: one row less

// Time item: rendered at set-up, then again when the second changes.
void osd_time_setup(int stream, const osd_settings& item);
// 1 with a new bitmap (the cached one, shared) when the second changed, else 0.
int osd_time_frame(int stream, osd_bitmap* out);
uint32_t osd_time_width(int stream);
uint32_t osd_time_height(int stream);  // one row less than the bitmap
