// The hardware decode: the picture's tables and settings into the engine's
// registers, then the entropy-coded data in chunks until the engine is done.
#include <cstdio>
#include <cstring>

extern "C" {
#include <jerror.h>
}

#include "jpeg_hdec_internal.h"
#include "jpeg_sw.h"
#include "jpeg_sw_internal.h"
#include "mkp_jpeg.h"
#include "platform/platform.h"

namespace {

// Highest quantisation table index that load_quant accepts.
constexpr int kMaxQuantTable = 3;

// Read-modify-write of the enclosing word, so the register block is only ever accessed a whole
// word at a time. Offset 5 lands in word 1 at shift 8.
void put_byte(volatile VX_U32* regs, unsigned offset, VX_U8 value) {
    volatile VX_U32& w = regs[offset / 4];
    const unsigned shift = 8 * (offset & 3);
    w = (w & ~(0xFFu << shift)) | (static_cast<VX_U32>(value) << shift);
}

// Total of the per-length code counts bits[1..16]; bits[0] is not counted.
unsigned symbols(const JHUFF_TBL& t) {
    unsigned n = 0;
    for (int i = 1; i <= 16; ++i) {
        n += t.bits[i];
    }
    return n;
}

// Writes the 16 per-length counts at byte offset counts and the symbols that follow at byte offset
// values, one byte each through put_byte.
void put_table(volatile VX_U32* regs, const JHUFF_TBL& t, unsigned counts, unsigned values) {
    for (int i = 0; i < 16; ++i) {
        put_byte(regs, counts + i, t.bits[i + 1]);
    }
    const unsigned n = symbols(t);
    for (unsigned i = 0; i < n; ++i) {
        put_byte(regs, values + i, t.huffval[i]);
    }
}

// Quantisation tables: byte c of word i is table of component c at i.
VX_S32 load_quant(j_decompress_ptr cinfo, volatile VX_U32* regs) {
    // The three tables are interleaved: entry i of component c goes in byte lane c of word i.
    VX_U32 words[DCTSIZE2] = {};
    const int ncomp = cinfo->num_components;
    for (int c = 0; c < 3; ++c) {
        // With fewer than three components the missing lanes repeat component 0's table, so a gray
        // picture fills all three lanes.
        const int comp = c < ncomp ? c : 0;
        const int tbl = cinfo->comp_info[comp].quant_tbl_no;
        if (tbl > kMaxQuantTable) {
            printf("Qunant table(index %d ,value %d) is not supported,max %d!\n", comp, tbl, kMaxQuantTable);
            return -1;
        }
        const JQUANT_TBL* q = cinfo->quant_tbl_ptrs[tbl];
        if (q == nullptr) {
            ERREXIT1(cinfo, JERR_NO_QUANT_TABLE, tbl);
        }
        for (int i = 0; i < DCTSIZE2; ++i) {
            // Returning here writes nothing, because the registers are only written after all
            // three tables pass.
            if (q->quantval[i] > 255) {
                return -1;  // 16-bit tables do not fit the engine's bytes
            }
            words[i] |= static_cast<VX_U32>(q->quantval[i]) << (8 * c);
        }
    }
    for (int i = 0; i < DCTSIZE2; ++i) {
        regs[(JPEG_REG_QUANT / 4) + i] = words[i];
    }
    return 0;
}

VX_S32 load_huffman(j_decompress_ptr cinfo, volatile VX_U32* regs) {
    // The selector field has one bit per table class, so only table numbers 0 and 1 can be sent.
    for (int i = 0; i < cinfo->comps_in_scan; ++i) {
        if (cinfo->cur_comp_info[i]->dc_tbl_no > 1 || cinfo->cur_comp_info[i]->ac_tbl_no > 1) {
            return -1;  // one selector bit each
        }
    }
    const JHUFF_TBL* std_dc[NUM_HUFF_TBLS] = {};
    const JHUFF_TBL* std_ac[NUM_HUFF_TBLS] = {};
    jpegd::standard_tables(std_dc, std_ac);
    // A picture without DC table 0, or with a third one, gets the standard set.
    const bool use_std_dc = cinfo->dc_huff_tbl_ptrs[0] == nullptr || cinfo->dc_huff_tbl_ptrs[2] != nullptr;
    const bool use_std_ac = cinfo->ac_huff_tbl_ptrs[0] == nullptr || cinfo->ac_huff_tbl_ptrs[2] != nullptr;
    // Only slots 0 and 1 are loaded. A slot with no table is skipped and its register area keeps
    // its earlier contents.
    for (int t = 0; t < 2; ++t) {
        const JHUFF_TBL* dc = use_std_dc ? std_dc[t] : cinfo->dc_huff_tbl_ptrs[t];
        const JHUFF_TBL* ac = use_std_ac ? std_ac[t] : cinfo->ac_huff_tbl_ptrs[t];
        if (dc != nullptr) {
            // Each DC value area holds 12 bytes (offset 12*t). Too many symbols returns -1 to the
            // caller, while a value over 11 goes to the library's error exit, which does not
            // return.
            if (symbols(*dc) > 12) {
                return -1;
            }
            for (unsigned i = 0; i < symbols(*dc); ++i) {
                if (dc->huffval[i] > 11) {
                    ERREXIT(cinfo, JERR_BAD_HUFF_TABLE);
                }
            }
            put_table(regs, *dc, JPEG_REG_DC_COUNTS + 16 * t, JPEG_REG_DC_VALUES + 12 * t);
        }
        if (ac != nullptr) {
            // Each AC value area is 176 bytes (offset 176*t).
            if (symbols(*ac) > 176) {
                return -1;
            }
            put_table(regs, *ac, JPEG_REG_AC_COUNTS + 16 * t, JPEG_REG_AC_VALUES + 176 * t);
        }
    }
    return 0;
}

// The format code is used directly as an index, so it must be one of the five entries.
VX_U32 sampling_code(int format) {
    static const VX_U32 codes[] = {0, 3, 4, 5, 6};
    return codes[format];
}

// Chunk kinds: first of several, further, first and last, last further.
VX_U32 chunk_kind(bool first, bool last) {
    // First and last gives 2, first only gives 0, a middle chunk gives 1, and a last chunk after
    // others gives 3.
    return first ? (last ? 2 : 0) : (last ? 3 : 1);
}

// Starts (first chunk) and waits for one chunk; the engine's answer or -1.
int run_chunk(JPEG_HDEC_CTX_S* ctx, VX_U32 start, VX_U32 end, bool first, bool last) {
    volatile VX_U32* regs = ctx->pu32Regs;
    regs[JPEG_REG_KIND / 4] = chunk_kind(first, last);
    regs[JPEG_REG_CHUNK_START / 4] = start;
    regs[JPEG_REG_CHUNK_END / 4] = end;
    // Only the first chunk writes the start register. Later chunks only give a new kind and a new
    // address range.
    if (first) {
        regs[JPEG_REG_START / 4] = 1;
    }
    // A failed wait, or any answer other than chunk or done, becomes -1.
    JPEG_WAIT_S wait{0, JPEG_WAIT_TIMEOUT};
    if (plat_ioctl(ctx->s32JpegFd, JPEG_IOC_WAIT, &wait) != 0) {
        return -1;
    }
    if (wait.u32Arg != JPEG_WAIT_CHUNK && wait.u32Arg != JPEG_WAIT_DONE) {
        return -1;
    }
    return static_cast<int>(wait.u32Arg);
}

// Bytes through the stream buffer, piece by piece; `next` copies up to `room`
// bytes and tells whether the data ends with them.
template <typename Next>
VX_S32 feed_copies(JPEG_HDEC_CTX_S* ctx, Next&& next) {
    // Each pass fills the stream buffer and flushes the CPU cache, so the engine reads what was
    // just copied. It then runs the engine over [physical start, start + n). Done returns 0.
    // Anything else fails, and so does a "chunk" answer after the last piece, since nothing is
    // left to send.
    bool first = true;
    for (;;) {
        bool last = false;
        const VX_U32 n = next(ctx->stStreamBuf.pu8Virt, JPEG_HDEC_STREAM_BUF_LEN, &last);
        JPEG_HDEC_FlushCache(ctx);
        const int answer =
            run_chunk(ctx, ctx->stStreamBuf.u32PhyAddr, ctx->stStreamBuf.u32PhyAddr + n, first, last);
        if (answer == JPEG_WAIT_DONE) {
            return 0;
        }
        if (answer != JPEG_WAIT_CHUNK || last) {
            return -1;
        }
        first = false;
    }
}

bool ends_with_eoi(const VX_U8* p, VX_U32 n) {
    // Fewer than two bytes never counts as an end.
    return n >= 2 && p[n - 2] == 0xFF && p[n - 1] == JPEG_EOI;
}

}  // namespace

// Reads stGeom, so JPEG_HDEC_Geometry must have run first. The MCU limit is checked before any
// register is written.
VX_S32 JPEG_HDEC_LoadRegs(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx) {
    volatile VX_U32* regs = ctx->pu32Regs;
    const JPEG_HDEC_GEOMETRY_S& g = ctx->stGeom;
    const VX_U32 mcu_w = g.u32McuCount & 0xFFFF, mcu_h = g.u32McuCount >> 16;
    if (mcu_w > 1023 || mcu_h > 1023) {
        return -1;
    }
    regs[JPEG_REG_FIRST / 4] = 0;
    if (load_quant(cinfo, regs) != 0 || load_huffman(cinfo, regs) != 0) {
        return -1;
    }
    regs[JPEG_REG_SAMPLING / 4] = sampling_code(ctx->s32Format);
    // The low two bits are cleared for the scale code (0 to 3), bit 3 is set, and the other bits
    // are kept.
    regs[JPEG_REG_CTRL / 4] = (regs[JPEG_REG_CTRL / 4] & ~3u) | ctx->u32ScaleCode | 8u;
    regs[JPEG_REG_MCU / 4] = g.u32McuCount;
    // When the context has no luma buffer of its own, the engine writes into the caller's planes
    // with the caller's strides. Otherwise it writes into the context's buffers with the geometry
    // strides.
    const bool caller = ctx->stYuvLuma.u32PhyAddr == 0;
    const VX_U32 luma_stride = caller ? ctx->stOut.au32Stride[0] : g.u32LumaStride;
    const VX_U32 chroma_stride = caller ? ctx->stOut.au32Stride[1] : g.u32ChromaStride;
    regs[JPEG_REG_STRIDE / 4] = luma_stride | (chroma_stride << 16);
    regs[JPEG_REG_RESTART / 4] = cinfo->restart_interval;
    VX_U32 factors = 0, selectors = 0;
    for (int c = 0; c < cinfo->num_components && c < 3; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        // One byte per component, h<<4|v, at bits 16, 8 and 0 for components 0, 1 and 2. A 2x2
        // luma gives 0x22<<16. The DC selector bit is 2c and the AC bit is 2c+1, moved up to bit
        // 24.
        factors |= static_cast<VX_U32>(comp.h_samp_factor << 4 | comp.v_samp_factor) << (16 - 8 * c);
        selectors |= static_cast<VX_U32>(comp.dc_tbl_no & 1) << (2 * c);
        selectors |= static_cast<VX_U32>(comp.ac_tbl_no & 1) << (2 * c + 1);
    }
    regs[JPEG_REG_FACTORS / 4] = factors | (selectors << 24);
    const JPEG_HDEC_STREAM_S& s = ctx->stStream;
    VX_U32 win_start, win_end;
    // A physical stream in one piece gets a window from the 64-aligned address below its start,
    // less 100, to its end plus 100. A wrapped one gets its whole ring. Copied data gets the
    // stream buffer.
    if (s.bPhyKnown && !s.bWrap) {
        win_start = ((s.u32PhyAddr - 1) & ~63u) - 100;
        win_end = s.u32PhyAddr + s.u32DataLen + 100;
    } else if (s.bPhyKnown) {
        win_start = s.u32RingPhyAddr;
        win_end = s.u32RingPhyAddr + s.u32RingLen;
    } else {
        win_start = ctx->stStreamBuf.u32PhyAddr;
        win_end = ctx->stStreamBuf.u32PhyAddr + JPEG_HDEC_STREAM_BUF_LEN;
    }
    regs[JPEG_REG_WIN_START / 4] = win_start;
    regs[JPEG_REG_WIN_END / 4] = win_end;
    regs[JPEG_REG_LUMA / 4] = caller ? ctx->stOut.au32PhyAddr[0] : ctx->stYuvLuma.u32PhyAddr;
    regs[JPEG_REG_CHROMA / 4] = caller ? ctx->stOut.au32PhyAddr[1] : ctx->stYuvChroma.u32PhyAddr;
    if (ctx->bOut420) {
        regs[JPEG_REG_OUT420 / 4] = 4;
    }
    if (ctx->bLumaSum) {
        regs[JPEG_REG_SUM_HIGH / 4] = JPEG_SUM_ON;
    }
    return 0;
}

VX_S32 JPEG_HDEC_Feed(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx) {
    const JPEG_HDEC_STREAM_S& s = ctx->stStream;
    // Bytes the header reader has taken, less those still in the source.
    const VX_U32 read = s.u32Consumed - static_cast<VX_U32>(cinfo->src->bytes_in_buffer);
    // A physical stream goes in one chunk. When it wraps, the end lies in the ring's second part,
    // and a header that already passed the first part moves the start into the ring.
    if (s.bPhyKnown) {
        VX_U32 start = s.u32PhyAddr + read, end = s.u32PhyAddr + s.u32DataLen;
        if (s.bWrap) {
            end = s.u32RingPhyAddr + s.u32SecondLen;
            if (read >= s.u32DataLen) {
                start = s.u32RingPhyAddr + (read - s.u32DataLen);
            }
        }
        return run_chunk(ctx, start, end, true, true) == JPEG_WAIT_DONE ? 0 : -1;
    }
    if (s.bStdio) {
        FILE* f = jpegd::stdio_file(cinfo);
        if (f == nullptr) {
            return -1;
        }
        // Where the software path would carry on, should the engine fail.
        ctx->lStartOffset = ftell(f) - static_cast<long>(cinfo->src->bytes_in_buffer);
        const VX_U8* pending = cinfo->src->next_input_byte;
        size_t pending_len = cinfo->src->bytes_in_buffer;
        return feed_copies(ctx, [&](VX_U8* dst, VX_U32 room, bool* last) {
            VX_U32 n = 0;
            const size_t take = pending_len < room ? pending_len : room;
            if (take != 0) {
                memcpy(dst, pending, take);
                pending += take;
                pending_len -= take;
                n = static_cast<VX_U32>(take);
            }
            if (n < room) {
                n += static_cast<VX_U32>(fread(dst + n, 1, room - n, f));
            }
            *last = ends_with_eoi(dst, n) || (n < room && pending_len == 0);
            return n;
        });
    }
    if (s.pu8Data == nullptr) {
        return -1;
    }
    // A memory block without a physical address: copies, first part then second.
    VX_U32 pos = read;
    const VX_U32 total = s.u32DataLen + (s.bWrap ? s.u32SecondLen : 0);
    return feed_copies(ctx, [&](VX_U8* dst, VX_U32 room, bool* last) {
        VX_U32 n = 0;
        // Copies cross from the first part into the second. With u32DataLen 100, pos 90 and room
        // 64, it takes 10 bytes from the first part, then 54 from the second.
        while (n < room && pos < total) {
            const bool second = pos >= s.u32DataLen;
            const VX_U8* src = second ? s.pu8SecondPart + (pos - s.u32DataLen) : s.pu8Data + pos;
            const VX_U32 left = (second ? total : s.u32DataLen) - pos;
            const VX_U32 take = left < room - n ? left : room - n;
            memcpy(dst + n, src, take);
            n += take;
            pos += take;
        }
        *last = pos >= total || ends_with_eoi(dst, n);
        return n;
    });
}
