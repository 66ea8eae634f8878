// Shared by the decoder's routines, writers and sources.
#pragma once

#include <cstdio>

#include "jpeg_hdec.h"

namespace jpegd {

// The object's context; error 128 when the client data is not ours.
JPEG_HDEC_CTX_S* context_of(j_decompress_ptr cinfo);
// Raises one of the decoder's own errors (48, 124 to 134), so that its text
// comes from our table.
[[noreturn]] void raise(j_decompress_ptr cinfo, int code);
// Checks the picture against the requested output, picks the writer and
// returns the stock space the library must decode to (errors 10, 27, 48).
J_COLOR_SPACE choose_writer(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx);
// After an engine attempt took stream data: a stdio source seeks back to its
// start (error 130 when it cannot), a memory source starts over.
void rewind_source(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx);

// The standard Huffman tables: [0] luma, [1] chroma, the others null.
void standard_tables(const JHUFF_TBL* dc[NUM_HUFF_TBLS], const JHUFF_TBL* ac[NUM_HUFF_TBLS]);
// The file of a stdio source of ours; null for any other source.
FILE* stdio_file(j_decompress_ptr cinfo);

}  // namespace jpegd
