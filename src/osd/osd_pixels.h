// Overlay pixels: the RGB bitmaps the overlay is built from (B, G, R bytes, rows
// top to bottom, no padding), their ARGB1555 form for the region hardware, and
// the key colour that stands for "transparent".
#pragma once

#include <cstdint>
#include <memory>

#include "buffers/buffer.h"

static const uint32_t osd_key_colour = 0xF1F1F1;
// The background colour that asks for a transparent text box.
static const uint32_t kOsdTransparentBack = osd_key_colour;

struct osd_bitmap {
    std::shared_ptr<dizu::buffer> pixels = std::make_shared<dizu::buffer>();
    uint32_t width = 0;
    uint32_t height = 0;
};

// 16-bit value of a 0xRRGGBB colour, opaque.
uint16_t osd_argb1555_of(uint32_t rgb);
// Every pixel whose reduced value equals the key's becomes transparent.
void rgb24_to_argb1555(const uint8_t* rgb, uint32_t width, uint32_t height, uint16_t* out, uint32_t key);
// The channel value of a text pixel of grey level L between background B and
// foreground F (c = 0 blue, 1 green, 2 red).
uint8_t osd_text_channel(uint8_t grey, uint32_t fore, uint32_t back, int c);
