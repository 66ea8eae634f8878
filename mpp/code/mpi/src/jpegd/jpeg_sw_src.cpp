// Sources of the decoder: a stdio file and a memory block (which may continue
// in a second part where the stream wraps round the driver's ring). Both
// record what they have handed out, so the engine can start where the header
// reader stopped, and both end a short stream with a fake end marker.
#include <cstdio>
#include <cstring>

extern "C" {
#include <jerror.h>
}

#include "jpeg_sw.h"
#include "jpeg_sw_internal.h"

namespace jpegd {
namespace {

// Size of one piece handed to the library. The stdio buffer holds this many bytes, and the memory
// source never hands out more at once, so u32Consumed grows by at most 4096 per fill.
constexpr size_t kPiece = 4096;

// pub must stay first, because source_of casts cinfo->src straight to this type. file serves the
// stdio source, and data, len and pos the memory source, where pos is the offset of the next byte
// not yet handed out. in_second keeps the switch to the second part of a wrapped stream to a
// single time.
struct source_mgr {
    jpeg_source_mgr pub;
    FILE* file;
    const JOCTET* data;
    size_t len;
    size_t pos;
    JOCTET eoi[2];
    JOCTET* buffer;
    boolean start_of_file;
    bool in_second;
};

// Valid only for a manager set up by attach; stdio_file checks init_source before it casts.
source_mgr* source_of(j_decompress_ptr cinfo) {
    return reinterpret_cast<source_mgr*>(cinfo->src);
}

// start_of_file lets an empty first fill raise the empty-input error instead of faking an end
// marker.
void init_source(j_decompress_ptr cinfo) {
    source_of(cinfo)->start_of_file = TRUE;
}

void term_source(j_decompress_ptr) {}

// Hands out the two-byte end marker: the stream ended before its own.
void fake_eoi(source_mgr* src) {
    src->eoi[0] = 0xFF;
    src->eoi[1] = JPEG_EOI;
    src->pub.next_input_byte = src->eoi;
    src->pub.bytes_in_buffer = 2;
}

// Reads up to kPiece bytes. At end of file after some data it hands out the fake end marker, so
// the library still sees a complete stream.
boolean fill_stdio(j_decompress_ptr cinfo) {
    source_mgr* src = source_of(cinfo);
    const size_t got = fread(src->buffer, 1, kPiece, src->file);
    if (got == 0) {
        if (src->start_of_file) {
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        }
        fake_eoi(src);
    } else {
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = got;
        context_of(cinfo)->stStream.u32Consumed += static_cast<VX_U32>(got);
    }
    src->start_of_file = FALSE;
    return TRUE;
}

// Example: a first part of 10000 bytes gives pieces of 4096, 4096 and 1808. On the next call pos
// equals len, so a wrapped stream's second part replaces data and pos restarts at 0. Without a
// wrap, or once the second part is used up, the end marker follows.
boolean fill_memory(j_decompress_ptr cinfo) {
    source_mgr* src = source_of(cinfo);
    JPEG_HDEC_CTX_S* ctx = context_of(cinfo);
    if (src->pos >= src->len && !src->in_second && ctx->stStream.bWrap &&
        ctx->stStream.pu8SecondPart != nullptr) {
        src->data = ctx->stStream.pu8SecondPart;
        src->len = ctx->stStream.u32SecondLen;
        src->pos = 0;
        src->in_second = true;
    }
    if (src->pos < src->len) {
        const size_t piece = (src->len - src->pos < kPiece) ? src->len - src->pos : kPiece;
        src->pub.next_input_byte = src->data + src->pos;
        src->pub.bytes_in_buffer = piece;
        src->pos += piece;
        ctx->stStream.u32Consumed += static_cast<VX_U32>(piece);
    } else {
        if (src->start_of_file) {
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        }
        fake_eoi(src);
    }
    src->start_of_file = FALSE;
    return TRUE;
}

// A zero or negative count does nothing. Each pass drops the whole buffer and refills it. After
// the stream has ended, every refill is the two-byte marker, so a long skip still ends, two bytes
// per pass.
void skip_input(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) {
        return;
    }
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (void)(*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

// The manager and its buffer come from the permanent pool once and are reused whenever the object
// already has one of our sources, recognised by init_source. Every call resets the position, file
// and data, so stdio and memory sources share the same storage.
source_mgr* attach(j_decompress_ptr cinfo, boolean (*fill)(j_decompress_ptr)) {
    if (cinfo->src == nullptr || cinfo->src->init_source != init_source) {
        // Permanent, as the stock sources: the object may read many pictures.
        cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(source_mgr)));
        // Zeroing leaves every field defined, including those the assignments below do not set.
        memset(cinfo->src, 0, sizeof(source_mgr));
        source_of(cinfo)->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kPiece));
    }
    source_mgr* src = source_of(cinfo);
    src->pub.init_source = init_source;
    src->pub.fill_input_buffer = fill;
    src->pub.skip_input_data = skip_input;
    src->pub.resync_to_restart = ::jpeg_resync_to_restart;
    src->pub.term_source = term_source;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->file = nullptr;
    src->data = nullptr;
    src->len = src->pos = 0;
    src->in_second = false;
    src->start_of_file = TRUE;
    return src;
}

}  // namespace

// lStartOffset records where the file stood on entry, so rewind_source can seek back there after
// the engine took data.
void jpeg_stdio_src(j_decompress_ptr cinfo, FILE* infile) {
    JPEG_HDEC_CTX_S* ctx = context_of(cinfo);
    source_mgr* src = attach(cinfo, fill_stdio);
    src->file = infile;
    ctx->stStream.bStdio = VX_TRUE;
    ctx->stStream.bTracked = VX_TRUE;
    ctx->stStream.u32Consumed = 0;
    ctx->lStartOffset = ftell(infile);
}

// pu8Data and u32DataLen describe the first part only; the second part is read from the context
// when the first runs out. The physical address is looked up only when it is not already known.
void jpeg_mem_src(j_decompress_ptr cinfo, const unsigned char* data, unsigned long len) {
    JPEG_HDEC_CTX_S* ctx = context_of(cinfo);
    // Checked before attach, so an empty block never replaces the current source.
    if (data == nullptr || len == 0) {
        ERREXIT(cinfo, JERR_INPUT_EMPTY);
    }
    source_mgr* src = attach(cinfo, fill_memory);
    src->data = data;
    src->len = len;
    ctx->stStream.bStdio = VX_FALSE;
    ctx->stStream.bTracked = VX_TRUE;
    ctx->stStream.pu8Data = data;
    ctx->stStream.u32DataLen = static_cast<VX_U32>(len);
    ctx->stStream.u32Consumed = 0;
    if (!ctx->stStream.bPhyKnown) {
        JPEG_HDEC_LookupStreamPhy(cinfo);
    }
}

FILE* stdio_file(j_decompress_ptr cinfo) {
    if (cinfo->src == nullptr || cinfo->src->init_source != init_source) {
        return nullptr;
    }
    return source_of(cinfo)->file;
}

// Clearing the buffer makes the next read refill from the start offset. start_of_file is set
// false, so an empty read there gives the end marker and not the empty-input error.
void rewind_source(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx) {
    if (!ctx->stStream.bStdio) {
        // The engine read the block in place or from copies: nothing moved.
        return;
    }
    source_mgr* src = source_of(cinfo);
    if (src->file == nullptr || fseek(src->file, ctx->lStartOffset, SEEK_SET) != 0) {
        raise(cinfo, JERR_STREAM_BACK);
    }
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->start_of_file = FALSE;
}

}  // namespace jpegd
