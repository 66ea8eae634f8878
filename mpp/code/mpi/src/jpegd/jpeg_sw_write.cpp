// The semi-planar writers of the software path: each upsampled YCbCr (or
// grey) row goes straight into the caller's planes. Chroma bytes run V first.
#include <cstring>

extern "C" {
#include <jerror.h>
}

#include "jpeg_sw.h"
#include "jpeg_sw_internal.h"

namespace jpegd {
namespace {

constexpr int kCb = 1;
constexpr int kCr = 2;

VX_U8* luma_row(JPEG_HDEC_CTX_S* ctx, JDIMENSION row) {
    return ctx->stOut.apu8Virt[0] + static_cast<size_t>(row) * ctx->stOut.au32Stride[0];
}

VX_U8* chroma_row(JPEG_HDEC_CTX_S* ctx, JDIMENSION row) {
    return ctx->stOut.apu8Virt[1] + static_cast<size_t>(row) * ctx->stOut.au32Stride[1];
}

void put_luma(JPEG_HDEC_CTX_S* ctx, JDIMENSION row, const JSAMPLE* px, JDIMENSION width, int step) {
    VX_U8* dst = luma_row(ctx, row);
    VX_U64 sum = 0;
    for (JDIMENSION x = 0; x < width; ++x) {
        dst[x] = px[x * step];
        sum += dst[x];
    }
    if (ctx->bLumaSum) {
        ctx->u64LumaSum += sum;
    }
}

// Byte j: Cr of column j when j is even, Cb of column j when j is odd.
void put_alternating(VX_U8* dst, const JSAMPLE* px, JDIMENSION width) {
    for (JDIMENSION j = 0; j < width; ++j) {
        dst[j] = px[j * 3 + ((j & 1) ? kCb : kCr)];
    }
}

// Column j (every one, or even ones only) gives the pair Cr[j], Cb[j].
void put_pairs(VX_U8* dst, const JSAMPLE* px, JDIMENSION width, JDIMENSION column_step) {
    const JDIMENSION out_step = column_step == 1 ? 2 : 1;
    for (JDIMENSION j = 0; j < width; j += column_step) {
        dst[j * out_step] = px[j * 3 + kCr];
        dst[j * out_step + 1] = px[j * 3 + kCb];
    }
}

void write_grey(JPEG_HDEC_CTX_S* ctx, JDIMENSION row, const JSAMPLE* px, JDIMENSION width) {
    put_luma(ctx, row, px, width, 1);
}

void write_420(JPEG_HDEC_CTX_S* ctx, JDIMENSION row, const JSAMPLE* px, JDIMENSION width) {
    put_luma(ctx, row, px, width, 3);
    if ((row & 1) == 0) {
        put_alternating(chroma_row(ctx, row / 2), px, width);
    }
}

void write_422(JPEG_HDEC_CTX_S* ctx, JDIMENSION row, const JSAMPLE* px, JDIMENSION width) {
    put_luma(ctx, row, px, width, 3);
    put_alternating(chroma_row(ctx, row), px, width);
}

void write_440(JPEG_HDEC_CTX_S* ctx, JDIMENSION row, const JSAMPLE* px, JDIMENSION width) {
    put_luma(ctx, row, px, width, 3);
    if ((row & 1) == 0) {
        put_pairs(chroma_row(ctx, row / 2), px, width, 1);
    }
}

void write_444(JPEG_HDEC_CTX_S* ctx, JDIMENSION row, const JSAMPLE* px, JDIMENSION width) {
    put_luma(ctx, row, px, width, 3);
    put_pairs(chroma_row(ctx, row), px, width, 1);
}

// 4:2:0 output of a picture sampled 4:4:4 or 4:2:2 vertically: the pair from
// even columns of even rows.
void write_420_pairs(JPEG_HDEC_CTX_S* ctx, JDIMENSION row, const JSAMPLE* px, JDIMENSION width) {
    put_luma(ctx, row, px, width, 3);
    if ((row & 1) == 0) {
        put_pairs(chroma_row(ctx, row / 2), px, width, 2);
    }
}

using writer_fn = void (*)(JPEG_HDEC_CTX_S*, JDIMENSION, const JSAMPLE*, JDIMENSION);

writer_fn writer_for_space(int space) {
    switch (space) {
        case JCS_OUT_GRAY_SP:
            return write_grey;
        case JCS_OUT_YUV420_SP:
            return write_420;
        case JCS_OUT_YUV422_SP:
            return write_422;
        case JCS_OUT_YUV440_SP:
            return write_440;
        case JCS_OUT_YUV444_SP:
            return write_444;
        default:
            return nullptr;
    }
}

writer_fn writer_for_format(int format) {
    switch (format) {
        case JPEG_FMT_GRAY:
            return write_grey;
        case JPEG_FMT_YUV420:
        case JPEG_FMT_YUV422_21:  // alternate Cr, Cb per column: the same bytes as 4:2:0
            return write_420;
        case JPEG_FMT_YUV422_12:
        case JPEG_FMT_YUV444:
            return write_420_pairs;
        default:
            return nullptr;
    }
}

int components_of(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE:
            return 1;
        case JCS_RGB:
        case JCS_YCbCr:
            return 3;
        case JCS_CMYK:
        case JCS_YCCK:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

J_COLOR_SPACE choose_writer(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx) {
    const int space = ctx->s32OutSpace;
    // No plane to write to and no semi-planar space: only the stock outputs
    // into row buffers would do, and the decoder offers none of them.
    if (ctx->stOut.apu8Virt[0] == nullptr && !(space >= JCS_OUT_GRAY_SP && space <= JCS_OUT_YUV444_SP)) {
        raise(cinfo, JERR_OUT_NOTIMPL);
    }
    const int need = components_of(cinfo->jpeg_color_space);
    if ((need != 0 && cinfo->num_components != need) || cinfo->num_components < 1) {
        ERREXIT(cinfo, JERR_BAD_J_COLORSPACE);
    }
    const writer_fn writer = ctx->bOut420 ? writer_for_format(ctx->s32Format) : writer_for_space(space);
    if (writer == nullptr) {
        ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    }
    const bool grey = writer == write_grey;
    if (grey != (cinfo->jpeg_color_space == JCS_GRAYSCALE) ||
        (!grey && cinfo->jpeg_color_space != JCS_YCbCr)) {
        ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    }
    // A semi-planar space without its planes would write through a null address.
    if (ctx->stOut.apu8Virt[0] == nullptr || (!grey && ctx->stOut.apu8Virt[1] == nullptr)) {
        raise(cinfo, JERR_OUT_NOTIMPL);
    }
    ctx->pfnWriter = writer;
    return grey ? JCS_GRAYSCALE : JCS_YCbCr;
}

}  // namespace jpegd
