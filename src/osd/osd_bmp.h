// BMP logos: the check an uploaded logo passes before it is kept, and the
// reader that loads a logo's pixels for the overlay. Both take only 24-bit
// uncompressed bottom-up files of at most 3840 x 2160 whose pixel rows lie
// wholly inside the file, so neither a hostile upload nor any file named as a
// logo can make them read past the data or size a buffer from a bogus header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "buffers/buffer.h"

static const uint32_t kBmpHeaderBytes = 54;
static const int32_t kBmpMaxWidth = 3840;
static const int32_t kBmpMaxHeight = 2160;

// Where the rows of an accepted file are.
struct bmp_layout {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t offset = 0;     // first byte of the bottom row
    uint32_t row_bytes = 0;  // width x 3
    uint32_t stride = 0;     // row_bytes padded to a multiple of 4
};

// nullptr when the 54-byte header describes a file of file_len bytes we can
// read; else the message that says why not.
const char* bmp_layout_of(const uint8_t* header, uint64_t file_len, bmp_layout* out);

// 1 when the uploaded bytes are a logo we accept (width and height stored),
// 0 after printing why not.
int bmp_check_logo(const uint8_t* data, size_t len, int32_t* width, int32_t* height);

// 0 or -1. Width and height are stored when both pointers are given; with a
// buffer the pixels follow as top-down B, G, R rows without padding.
int bmp_read(dizu::buffer* pixels, int32_t* width, int32_t* height, const char* path);
// The same on an open stream (read from its start).
int bmp_read_stream(FILE* f, dizu::buffer* pixels, int32_t* width, int32_t* height);
