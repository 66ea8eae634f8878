/*
 * Checks 24-bit uncompressed BMP headers and reads their pixel rows. bmp_layout_of is the one gate
 * for both uses: bmp_check_logo runs it on uploaded bytes, and bmp_read_stream runs it on the
 * 54-byte header, using the file length found by seeking to the end, before it sizes any buffer.
 * Accepted rows are read one at a time at offset + stride × i and stored top-down without padding.
 * bmp_read only opens and closes the file around bmp_read_stream.
 */
#include "osd/osd_bmp.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// Little-endian 32-bit read. The top byte is cast to unsigned before its shift by 24, so that
// shift does not land in the sign bit of a promoted int.
uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// The checks run in order and the first failure's message is returned; out is written only when
// every check passes.
const char* bmp_layout_of(const uint8_t* h, uint64_t file_len, bmp_layout* out) {
    // Static so the formatted message outlives the call; each later unsupported-format call
    // overwrites it.
    static char msg[64];
    if (file_len < kBmpHeaderBytes || h[0] != 'B' || h[1] != 'M') return "not bitmap file\n";
    const int bits = h[28] | h[29] << 8;
    if (bits != 24) {
        snprintf(msg, sizeof msg, "bitmap format(%d) not supported!\n", bits);
        return msg;
    }
    if (le32(h + 30) != 0) return "not support compressed bitmap file!\n";
    const int32_t width = static_cast<int32_t>(le32(h + 18));
    const int32_t height = static_cast<int32_t>(le32(h + 22));
    // A negative (top-down) height gets its own message before the range check.
    if (height < 0) return "bmpInfo.bmiHeader.biHeight < 0\n";
    if (width < 1 || width > kBmpMaxWidth || height < 1 || height > kBmpMaxHeight)
        return "bitmap size not supported!\n";
    const uint32_t offset = le32(h + 10);
    // 64-bit arithmetic for the size check. Example: offset 54, width 5, height 2 gives row_bytes
    // 15 and stride 16, so 54 + 16 + 15 = 85 bytes are needed; an 84-byte file is truncated.
    const uint64_t row_bytes = static_cast<uint64_t>(width) * 3;
    const uint64_t stride = (row_bytes + 3) & ~static_cast<uint64_t>(3);
    // The last row needs only its pixels, not its padding.
    if (offset < kBmpHeaderBytes || offset + stride * (height - 1) + row_bytes > file_len)
        return "bitmap file truncated!\n";
    out->width = width;
    out->height = height;
    out->offset = offset;
    out->row_bytes = static_cast<uint32_t>(row_bytes);
    out->stride = static_cast<uint32_t>(stride);
    return nullptr;
}

int bmp_check_logo(const uint8_t* data, size_t len, int32_t* width, int32_t* height) {
    bmp_layout l;
    // A null pointer gets the same message as a non-bitmap; len serves as the file length.
    const char* why = data ? bmp_layout_of(data, len, &l) : "not bitmap file\n";
    if (why) {
        printf("%s", why);
        return 0;
    }
    // Each out pointer is optional on its own here, unlike in bmp_read_stream.
    if (width) *width = l.width;
    if (height) *height = l.height;
    printf("bitmap %d x %d\n", l.width, l.height);
    return 1;
}

int bmp_read_stream(FILE* f, dizu::buffer* pixels, int32_t* width, int32_t* height) {
    // Any failed seek, tell or short read gives -1; the stream's position is left wherever the
    // last read stopped.
    if (fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = ftell(f);
    uint8_t header[kBmpHeaderBytes];
    if (end < 0 || fseek(f, 0, SEEK_SET) != 0 || fread(header, 1, sizeof header, f) != sizeof header) return -1;
    bmp_layout l;
    if (bmp_layout_of(header, static_cast<uint64_t>(end), &l)) return -1;
    // Both pointers are needed; a single one receives nothing.
    if (width && height) {
        *width = l.width;
        *height = l.height;
    }
    // Without a buffer only the header is checked and no rows are read.
    if (!pixels) return 0;
    if (!pixels->resize(l.row_bytes * static_cast<uint32_t>(l.height))) return -1;
    // Bottom row first in the file.
    for (int32_t i = 0; i < l.height; ++i) {
        // File row i is stored at buffer row height-1-i. Example: with height 3, the first row in
        // the file becomes the last row in memory.
        uint8_t* row = pixels->data + static_cast<size_t>(l.height - 1 - i) * l.row_bytes;
        // Each row is sought on its own, so the padding between rows is skipped.
        const long at = static_cast<long>(l.offset + static_cast<uint64_t>(l.stride) * i);
        if (fseek(f, at, SEEK_SET) != 0 || fread(row, 1, l.row_bytes, f) != l.row_bytes) return -1;
    }
    return 0;
}

int bmp_read(dizu::buffer* pixels, int32_t* width, int32_t* height, const char* path) {
    // A null path fails with -1 without opening anything.
    FILE* f = path ? plat_fopen(path, "rb") : nullptr;
    if (!f) return -1;
    const int r = bmp_read_stream(f, pixels, width, height);
    fclose(f);
    return r;
}
