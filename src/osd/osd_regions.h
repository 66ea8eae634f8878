// Overlay regions: each stream's canvas region (its static text and logos) and
// each group's dynamic region (time or scrolling text of stream 0's item 0),
// their numbering, creation, upload and per-frame refresh.
//
// Every entry point holds one OSD mutex for its whole run, so osd_destroy_all
// from the web thread cannot interleave with the main thread's render, upload
// or refresh. Lock order: pipeline_mutex() -> OSD mutex -> settings_lock().
#pragma once

#include <cstdint>

#include "osd/osd_pixels.h"

// Region handle of region index r (0..3 canvases, 4 the dynamic region) of group g.
inline uint32_t osd_region_handle(int group, int index) {
    return static_cast<uint32_t>(index + 5 * (3 - group));
}

int RgnCreate(int group, int index, uint32_t width, uint32_t height, uint32_t alpha, uint32_t dynamic, int x, int y);
int RgnDestroy(int group, int index);
int RgnSetBitMap(int group, int index, uint32_t width, uint32_t height, const uint16_t* pixels);

int osd_create_region(int group, int stream);
int osd_destroy_region(int group, int stream);
int osd_create_item_region(int group, int stream);
void osd_destroy_item_region(int group, int stream);
void osd_destroy_all();
void osd_render_all();
void osd_upload_canvases();
void osd_refresh();

// A logo's RGB pixels (0 x 0 when neither the path nor "/tarka/" + path reads).
void bmp_load_logo(osd_bitmap* bitmap, const char* path);
