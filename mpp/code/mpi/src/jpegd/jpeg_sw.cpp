// Decompression routines of the decoder over libjpeg-turbo: the private
// context, the picture's format code, forced down-scaling and the choice
// between the engine and the software writers.
#include "jpeg_sw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <jerror.h>
}

#include "jpeg_sw_internal.h"

namespace jpegd {
namespace {

// The library's "header read, ready to start" and "nothing read" states.
constexpr int kStateReady = 202;
constexpr int kStateStart = 200;

// The library keeps Huffman tables from one picture to the next, so a picture
// without its own (motion JPEG leaves them out) would decode with the last
// picture's. Every picture starts from the standard tables instead; the
// tables are rewritten in place, so nothing piles up in the object's pool.
void standard_huffman_tables(j_decompress_ptr cinfo) {
    const JHUFF_TBL* std_dc[NUM_HUFF_TBLS] = {};
    const JHUFF_TBL* std_ac[NUM_HUFF_TBLS] = {};
    standard_tables(std_dc, std_ac);
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
        if (cinfo->dc_huff_tbl_ptrs[t] != nullptr) {
            *cinfo->dc_huff_tbl_ptrs[t] = *std_dc[t < 2 ? t : 0];
        }
        if (cinfo->ac_huff_tbl_ptrs[t] != nullptr) {
            *cinfo->ac_huff_tbl_ptrs[t] = *std_ac[t < 2 ? t : 0];
        }
    }
}

const char* const kMessages[] = {
    "JPEG_HDEC_Init failure",
    "lack of mem to alloc stream memory",
    "lack of mem to alloc yuv middle memory",
    "lack of mem to alloc output memory",
    "the client data is different with our data",
    "this picture is ycck or cmyk picture",
    "this stream back failure,no soft dec again",
    "the hard color convert failure,so the dec failure",
    "can not support crop",
    "JPGE_HENC_Init failure",
    "jpeg encode input colorspace is not support",
    nullptr,
};
const char kNotImplemented[] = "Not implemented yet";

// The library's own formatter, the same for every error manager; taken once,
// as parse and decode threads build their managers side by side.
void (*stock_format())(j_common_ptr, char*) {
    static void (*const fn)(j_common_ptr, char*) = [] {
        jpeg_error_mgr err{};
        return ::jpeg_std_error(&err)->format_message;
    }();
    return fn;
}

// Our codes share numbers with stock ones (48, and 124 to 128 are the
// library's last warnings), so a raise of ours carries a mark in the last
// parameter word, cleared whenever one of our routines starts.
constexpr int kOwnMark = 0x4A504744;

void format_message(j_common_ptr cinfo, char* buffer) {
    const jpeg_error_mgr* err = cinfo->err;
    if (err->msg_parm.i[7] == kOwnMark) {
        const char* text = message_text(err, err->msg_code);
        if (text != nullptr) {
            snprintf(buffer, JMSG_LENGTH_MAX, "%s", text);
            return;
        }
    }
    stock_format()(cinfo, buffer);
}

bool is_ours(int space) {
    return space >= 6;
}
bool is_yuv_sp(int space) {
    return space >= JCS_OUT_GRAY_SP && space <= JCS_OUT_YUV444_SP;
}

// Components of the output spaces the library does not know.
int own_components(int space) {
    switch (space) {
        case 8:
        case 9:
            return 4;
        case 10:
        case 11:
            return 2;
        default:
            return 3;
    }
}

// The library works on a stock space while our routines run; the caller's
// value goes back into the object afterwards, so it reads as it was set.
class space_guard {
public:
    space_guard(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx, J_COLOR_SPACE for_library) : cinfo_(cinfo) {
        const int space = static_cast<int>(cinfo->out_color_space);
        ctx->s32OutSpace = space;
        ctx->bOutYuvSp = is_yuv_sp(space) ? VX_TRUE : VX_FALSE;
        own_ = is_ours(space);
        if (own_) {
            cinfo->out_color_space = for_library;
        }
        space_ = space;
    }
    ~space_guard() {
        if (own_) {
            cinfo_->out_color_space = static_cast<J_COLOR_SPACE>(space_);
        }
    }
    space_guard(const space_guard&) = delete;
    space_guard& operator=(const space_guard&) = delete;

private:
    j_decompress_ptr cinfo_;
    int space_ = 0;
    bool own_ = false;
};

J_COLOR_SPACE calc_space(j_decompress_ptr cinfo) {
    const int space = static_cast<int>(cinfo->out_color_space);
    if (space == JCS_OUT_GRAY_SP && cinfo->jpeg_color_space == JCS_GRAYSCALE) {
        return JCS_GRAYSCALE;
    }
    return is_yuv_sp(space) ? JCS_YCbCr : JCS_RGB;
}

// Format code and sampling factors from the frame header, then the kind of a
// four-component picture.
void note_header(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx) {
    const jpeg_component_info* comp = cinfo->comp_info;
    if (comp == nullptr) {
        return;
    }
    if (cinfo->num_components == 1) {
        if (comp[0].h_samp_factor == comp[0].v_samp_factor) {
            ctx->s32Format = JPEG_FMT_GRAY;
            ctx->au8HFactor[0] = ctx->au8VFactor[0] = 1;
            ctx->au8HFactor[1] = ctx->au8VFactor[1] = ctx->au8HFactor[2] = ctx->au8VFactor[2] = 0;
        } else {
            ctx->s32Format = JPEG_FMT_UNKNOWN;
        }
    } else if (cinfo->num_components == 3) {
        if (comp[1].h_samp_factor == comp[2].h_samp_factor &&
            comp[1].v_samp_factor == comp[2].v_samp_factor) {
            const int h0 = comp[0].h_samp_factor, v0 = comp[0].v_samp_factor;
            const int h = comp[1].h_samp_factor, v = comp[1].v_samp_factor;
            if (h0 == 2 * h && v0 == 2 * v) {
                ctx->s32Format = JPEG_FMT_YUV420;
            } else if (h0 == 2 * h && v0 == v) {
                ctx->s32Format = JPEG_FMT_YUV422_21;
            } else if (h0 == h && v0 == 2 * v) {
                ctx->s32Format = JPEG_FMT_YUV422_12;
            } else if (h0 == h && v0 == v) {
                ctx->s32Format = JPEG_FMT_YUV444;
            }
            for (int i = 0; i < 3; ++i) {
                ctx->au8HFactor[i] = static_cast<VX_U8>(comp[i].h_samp_factor);
                ctx->au8VFactor[i] = static_cast<VX_U8>(comp[i].v_samp_factor);
            }
        } else {
            ctx->s32Format = JPEG_FMT_UNKNOWN;
        }
    } else {
        ctx->s32Format = JPEG_FMT_UNKNOWN;
    }
    if (cinfo->num_components == 4) {
        ctx->s32Format =
            (cinfo->saw_Adobe_marker && cinfo->Adobe_transform != 0) ? JPEG_FMT_YCCK : JPEG_FMT_CMYK;
    }
}

// The stock rule for merged upsampling: only plain RGB output of 2x1 or 2x2
// YCbCr without fancy upsampling, which the library converts itself.
bool merged_upsampling(j_decompress_ptr cinfo) {
    const jpeg_component_info* c = cinfo->comp_info;
    return !cinfo->do_fancy_upsampling && !cinfo->CCIR601_sampling && cinfo->jpeg_color_space == JCS_YCbCr &&
           cinfo->num_components == 3 && static_cast<int>(cinfo->out_color_space) == JCS_RGB &&
           c[0].h_samp_factor == 2 && c[1].h_samp_factor == 1 && c[2].h_samp_factor == 1 &&
           (c[0].v_samp_factor == 1 || c[0].v_samp_factor == 2) && c[1].v_samp_factor == 1 &&
           c[2].v_samp_factor == 1;
}

}  // namespace

void standard_tables(const JHUFF_TBL* dc[NUM_HUFF_TBLS], const JHUFF_TBL* ac[NUM_HUFF_TBLS]) {
    // As the library's compressor sets them by default.
    static JHUFF_TBL tables[4];
    static std::once_flag once;
    std::call_once(once, [] {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = ::jpeg_std_error(&err);
        jpeg_create_compress(&c);
        c.in_color_space = JCS_RGB;
        c.input_components = 3;
        jpeg_set_defaults(&c);
        for (int i = 0; i < 2; ++i) {
            tables[i] = *c.dc_huff_tbl_ptrs[i];
            tables[2 + i] = *c.ac_huff_tbl_ptrs[i];
        }
        jpeg_destroy_compress(&c);
    });
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
        dc[t] = t < 2 ? &tables[t] : nullptr;
        ac[t] = t < 2 ? &tables[2 + t] : nullptr;
    }
}

JPEG_HDEC_CTX_S* context_of(j_decompress_ptr cinfo) {
    cinfo->err->msg_parm.i[7] = 0;
    JPEG_HDEC_CTX_S* ctx = JPEG_HDEC_Ctx(cinfo);
    if (ctx == nullptr) {
        raise(cinfo, JERR_CLIENT_DATA);
    }
    return ctx;
}

void raise(j_decompress_ptr cinfo, int code) {
    cinfo->err->msg_code = code;
    cinfo->err->msg_parm.i[7] = kOwnMark;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    // An error exit must not return.
    std::abort();
}

jpeg_error_mgr* jpeg_std_error(jpeg_error_mgr* err) {
    ::jpeg_std_error(err);
    err->format_message = format_message;
    err->addon_message_table = kMessages;
    err->first_addon_message = JERR_HDEC_INIT;
    err->last_addon_message = JERR_ENC_SPACE;
    return err;
}

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int, size_t) {
    // The library keeps the error manager and client data while it clears
    // the object; the context then takes the client data.
    ::jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(*cinfo));
    if (JPEG_HDEC_Init(cinfo) != 0) {
        raise(cinfo, JERR_HDEC_INIT);
    }
}

void jpeg_destroy_decompress(j_decompress_ptr cinfo) {
    JPEG_HDEC_Free(cinfo);
    ::jpeg_destroy_decompress(cinfo);
}

void jpeg_abort(j_common_ptr cinfo) {
    ::jpeg_abort(cinfo);
    if (cinfo->is_decompressor) {
        auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
        JPEG_HDEC_CloseDev(dinfo);
        JPEG_HDEC_Reset(dinfo);
    }
}

void jpeg_abort_decompress(j_decompress_ptr cinfo) {
    jpegd::jpeg_abort(reinterpret_cast<j_common_ptr>(cinfo));
}

int jpeg_consume_input(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = context_of(cinfo);
    const int ret = ::jpeg_consume_input(cinfo);
    if (ret == JPEG_REACHED_SOS) {
        note_header(cinfo, ctx);
    }
    return ret;
}

int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image) {
    JPEG_HDEC_CTX_S* ctx = context_of(cinfo);
    if (cinfo->global_state == kStateStart) {
        standard_huffman_tables(cinfo);
    }
    const int ret = ::jpeg_read_header(cinfo, require_image);
    if (ret == JPEG_HEADER_OK) {
        note_header(cinfo, ctx);
    }
    return ret;
}

void jpeg_calc_output_dimensions(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = context_of(cinfo);
    {
        space_guard guard(cinfo, ctx, calc_space(cinfo));
        ::jpeg_calc_output_dimensions(cinfo);
        // Large pictures are scaled down unless they go straight into
        // semi-planar planes; 1/2 first, then 1/4, never further.
        while ((cinfo->output_width >= 4096 || cinfo->output_height >= 4096) && !ctx->bOutYuvSp &&
               cinfo->scale_denom < 4 * cinfo->scale_num) {
            const bool half = cinfo->scale_denom < 2 * cinfo->scale_num;
            cinfo->scale_num = 1;
            cinfo->scale_denom = half ? 2 : 4;
            ::jpeg_calc_output_dimensions(cinfo);
        }
    }
    if (is_ours(ctx->s32OutSpace)) {
        cinfo->out_color_components = own_components(ctx->s32OutSpace);
        cinfo->output_components = cinfo->out_color_components;
    }
}

boolean jpeg_start_decompress(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = context_of(cinfo);
    if (ctx->bHardAllowed && cinfo->global_state == kStateReady) {
        space_guard guard(cinfo, ctx, calc_space(cinfo));
        if (JPEG_HDEC_Start(cinfo) == 0) {
            return TRUE;
        }
    }
    if (ctx->bStreamConsumed) {
        if (!ctx->stStream.bTracked) {
            // The engine took data that this source cannot give again.
            ctx->bHardAllowed = VX_FALSE;
            return FALSE;
        }
        rewind_source(cinfo, ctx);
    }
    // Scaling the same way as jpeg_calc_output_dimensions, before the library
    // works the sizes out again for its own space.
    jpegd::jpeg_calc_output_dimensions(cinfo);
    if (merged_upsampling(cinfo)) {
        ctx->pfnWriter = nullptr;
        return ::jpeg_start_decompress(cinfo);
    }
    const J_COLOR_SPACE space = choose_writer(cinfo, ctx);
    space_guard guard(cinfo, ctx, space);
    const boolean ret = ::jpeg_start_decompress(cinfo);
    ctx->ppRow = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                             cinfo->output_width * cinfo->output_components, 1);
    return ret;
}

JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines) {
    JPEG_HDEC_CTX_S* ctx = context_of(cinfo);
    if (ctx->bHardDecoded) {
        return JPEG_HDEC_ReadRows(cinfo, scanlines, max_lines);
    }
    if (ctx->pfnWriter == nullptr) {
        return ::jpeg_read_scanlines(cinfo, scanlines, max_lines);
    }
    JDIMENSION done = 0;
    while (done < max_lines && cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION row = cinfo->output_scanline;
        if (::jpeg_read_scanlines(cinfo, ctx->ppRow, 1) != 1) {
            break;
        }
        ctx->pfnWriter(ctx, row, ctx->ppRow[0], cinfo->output_width);
        ++done;
    }
    return done;
}

boolean jpeg_finish_decompress(j_decompress_ptr cinfo) {
    JPEG_HDEC_CTX_S* ctx = context_of(cinfo);
    if (ctx->bHardDecoded) {
        // The library never started on this picture; the abort that follows
        // resets it.
        return TRUE;
    }
    return ::jpeg_finish_decompress(cinfo);
}

const char* message_text(const jpeg_error_mgr* err, int code) {
    if (code >= err->first_addon_message && code <= err->last_addon_message && err->addon_message_table) {
        return err->addon_message_table[code - err->first_addon_message];
    }
    if (code == JERR_OUT_NOTIMPL) {
        return kNotImplemented;
    }
    return (code >= 0 && code <= err->last_jpeg_message) ? err->jpeg_message_table[code] : nullptr;
}

}  // namespace jpegd
