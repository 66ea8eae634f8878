/*
 * Turns colours and B, G, R pixels into ARGB1555 and blends text pixels. pack keeps the top five
 * bits of each channel and sets the alpha bit. Key matching therefore compares reduced values.
 */
#include "osd/osd_pixels.h"

namespace {

uint16_t pack(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

uint8_t channel(uint32_t rgb, int c) {
    // c picks a byte of 0xRRGGBB: 0 blue, 1 green, 2 red.
    return static_cast<uint8_t>(rgb >> (8 * c));
}

}  // namespace

uint16_t osd_argb1555_of(uint32_t rgb) {
    return pack(channel(rgb, 2), channel(rgb, 1), channel(rgb, 0));
}

void rgb24_to_argb1555(const uint8_t* rgb, uint32_t width, uint32_t height, uint16_t* out, uint32_t key) {
    const uint16_t key16 = osd_argb1555_of(key);
    const size_t n = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < n; ++i, rgb += 3) {
        const uint16_t p = pack(rgb[2], rgb[1], rgb[0]);
        // Example: the key 0xF1F1F1 packs to 0xFBDE, and a pixel of 0xF0F0F0 packs to the same
        // value, so it too becomes 0x7BDE.
        out[i] = p == key16 ? static_cast<uint16_t>(p & 0x7FFF) : p;
    }
}

uint8_t osd_text_channel(uint8_t grey, uint32_t fore, uint32_t back, int c) {
    const uint32_t f = channel(fore, c);
    const uint32_t b = channel(back, c);
    if (grey == 0) return static_cast<uint8_t>(b);
    if (grey == 255) return static_cast<uint8_t>(f);
    // No partial pixels on a transparent box: a blend would not be the key.
    if (back == kOsdTransparentBack) return static_cast<uint8_t>(grey <= 16 ? b : f);
    // Example: on white, grey 128 with foreground 0 gives 255 - 128 = 127.
    if (back == 0xFFFFFF) return static_cast<uint8_t>(255 - grey * (255 - f) / 255);
    if (back == 0) return static_cast<uint8_t>(grey * f / 255);
    // On any other background, partial pixels take the background channel.
    return static_cast<uint8_t>(b);
}
