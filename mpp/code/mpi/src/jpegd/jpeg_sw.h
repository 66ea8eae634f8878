// The decoder's own decompression routines over libjpeg-turbo's public API.
// Each keeps the stock name and signature inside namespace jpegd, so callers
// read like plain libjpeg code while the routines add what the decoder needs:
// the private context on the client data, the format code of the picture, the
// forced down-scaling of large pictures, the semi-planar YUV writers that fill
// the caller's planes directly, and sources that track the stream position.
#pragma once

#include "jpeg_hdec.h"

namespace jpegd {

// Output colour spaces beyond the stock ones (values of out_color_space).
enum {
    JCS_OUT_GRAY_SP = 14,    // luma plane only
    JCS_OUT_YUV420_SP = 15,  // chroma rows for even picture rows, half width
    JCS_OUT_YUV422_SP = 16,  // a chroma row for every picture row, half width
    JCS_OUT_YUV440_SP = 17,  // chroma rows for even picture rows, Cr,Cb per column
    JCS_OUT_YUV444_SP = 18,  // a chroma row for every picture row, Cr,Cb per column
};

// Error codes the decoder raises through the library's error manager. The
// library's own numbers serve where they mean the same; these are ours.
enum {
    JERR_OUT_NOTIMPL = 48,
    JERR_HDEC_INIT = 124,
    JERR_STREAM_MEM = 125,
    JERR_YUV_MEM = 126,
    JERR_OUT_MEM = 127,
    JERR_CLIENT_DATA = 128,
    JERR_YCCK_CMYK = 129,
    JERR_STREAM_BACK = 130,
    JERR_HARD_CSC = 131,
    JERR_CROP = 132,
    JERR_HENC_INIT = 133,
    JERR_ENC_SPACE = 134,
};
// Stock codes the decoder raises itself.
enum {
    JERR_DC_SYMBOL = 8,
    JERR_COMPONENTS = 10,
    JERR_CONVERSION = 27,
    JERR_EMPTY_INPUT = 42,
    JERR_QUANT_TABLE = 52,
};

// The library's standard error manager with the decoder's messages added.
jpeg_error_mgr* jpeg_std_error(jpeg_error_mgr* err);
// The message of `code` (ours or the library's), for tests and reports.
const char* message_text(const jpeg_error_mgr* err, int code);

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t structsize);
void jpeg_destroy_decompress(j_decompress_ptr cinfo);
void jpeg_abort_decompress(j_decompress_ptr cinfo);
void jpeg_abort(j_common_ptr cinfo);
int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image);
int jpeg_consume_input(j_decompress_ptr cinfo);
void jpeg_calc_output_dimensions(j_decompress_ptr cinfo);
boolean jpeg_start_decompress(j_decompress_ptr cinfo);
JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines);
boolean jpeg_finish_decompress(j_decompress_ptr cinfo);

void jpeg_stdio_src(j_decompress_ptr cinfo, FILE* infile);
// A source over a memory block that records the position it has handed out.
void jpeg_mem_src(j_decompress_ptr cinfo, const unsigned char* data, unsigned long len);

}  // namespace jpegd
