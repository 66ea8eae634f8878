// The encode engine model: libx264 codes the picture, the slices are rewritten with
// the driver's header strings and written into the channel's stream ring.
#include "vxk_h264e_engine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "h264e_chn_ext.h"
#include "h264e_engine_simple.h"
#include "h264e_engine_syntax.h"
#include "vxk_standin.h"

using namespace vxk_h264e;

namespace {

// Bytes 0..3 of a reconstruction buffer hold this magic and bytes 4..7 the picture number.
const uint32_t kTagMagic = 0x54414752u;  // "RGAT" in memory: a tagged reconstruction picture
// Every packet in the ring starts with a head of this many bytes; write_ring also keeps more than
// this many bytes free.
const uint32_t kHeadLen = 64;

// memcpy allows reads at any alignment; the word is taken in host byte order.
uint32_t r32(const uint8_t* b, uint32_t off) {
    uint32_t v;
    memcpy(&v, b + off, 4);
    return v;
}
uint32_t r16(const uint8_t* b, uint32_t off) { return static_cast<uint32_t>(b[off] | (b[off + 1] << 8)); }
// Sign-extends the low `bits` bits. For example, sext(0x1E, 5): m = 0x10, v ^ m = 0x0E = 14, and
// 14 - 16 = -2.
int32_t sext(uint32_t v, int bits) {
    uint32_t m = 1u << (bits - 1);
    v &= (1u << bits) - 1;
    return static_cast<int32_t>((v ^ m)) - static_cast<int32_t>(m);
}

// What the image and block ask libx264 to code with.
struct settings {
    bool cabac = false, t8x8 = false, constrained = false;
    int chroma_qp = 0, refs = 1, deblock_idc = 0, alpha = 0, beta = 0;
    // The slice QP; rewrite_slice writes it as a delta from 26.
    int qp = 26;
    uint32_t cabac_init_idc = 0;
    // Slice splitting from block byte 0x206 (enable bit 1, mode bit 0) and the 16-bit count at
    // 0x204 plus 1.
    uint32_t split_en = 0, split_mode = 0, split_size = 0;
    uint32_t width = 0, height = 0;
};

// One record per channel number in g_chn. opened keeps the settings of the last open, and sps/pps
// are the last parameter sets libx264 produced, needed to parse its slices. refs holds one
// reference pair per coded picture, and x264 collects libx264's output unchanged.
struct channel {
    AVCodecContext* enc = nullptr;
    AVFrame* frame = nullptr;
    settings opened;
    sps_fields sps;
    pps_fields pps;
    int pictures = 0, mismatches = 0, ref_misses = 0;
    std::vector<std::pair<VX_U32, VX_U32>> refs;
    std::vector<uint8_t> x264;
    bool decompress_error = false, no_end_of_frame = false, simple_mb = false;
    // Frees the libav objects, so the temporary record in refresh_slices releases its intra
    // instance when it goes out of scope.
    ~channel() { close(); }
    void close() {
        if (enc) avcodec_free_context(&enc);
        if (frame) av_frame_free(&frame);
    }
};

// Held for a whole run, so the channel map and every libx264 instance are used by one thread at a
// time.
std::mutex g_lock;
std::map<int, channel> g_chn;

bool open_x264(channel& c, const settings& s) {
    // Closes any earlier instance first, so a failed open leaves the channel without an encoder
    // and the next run opens it again.
    c.close();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return false;
    av_log_set_level(AV_LOG_ERROR);  // libx264's statistics at every close
    c.enc = avcodec_alloc_context3(codec);
    c.enc->width = static_cast<int>(s.width);
    c.enc->height = static_cast<int>(s.height);
    c.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    c.enc->time_base = AVRational{1, 25};
    c.enc->max_b_frames = 0;
    c.enc->gop_size = -1;
    c.enc->thread_count = 1;
    // A fixed QP, no B pictures and an infinite key interval: an IDR comes only when code_picture
    // forces one through pict_type.
    std::string p = "qp=" + std::to_string(s.qp) +
                    ":ipratio=1:pbratio=1:aq-mode=0:psy=0:keyint=infinite:bframes=0:rc-lookahead=0:"
                    "sync-lookahead=0:mbtree=0:weightp=0:scenecut=0:forced-idr=1:threads=1";
    p += ":ref=" + std::to_string(s.refs);
    p += std::string(":cabac=") + (s.cabac ? "1" : "0");
    if (s.cabac) p += ":cabac-idc=" + std::to_string(s.cabac_init_idc);
    p += std::string(":8x8dct=") + (s.t8x8 ? "1" : "0");
    if (s.constrained) p += ":constrained-intra=1";
    p += ":chroma-qp-offset=" + std::to_string(s.chroma_qp);
    if (s.deblock_idc == 1)
        p += ":no-deblock=1";
    else
        p += ":deblock=" + std::to_string(s.alpha) + "," + std::to_string(s.beta);
    // In row mode the size counts macroblock rows. For example, width 1920 gives 120 macroblocks
    // per row, so split_size 2 gives slice-max-mbs=240; otherwise the size is a byte limit.
    if (s.split_en && s.split_mode == 1)
        p += ":slice-max-mbs=" + std::to_string(s.split_size * ((s.width + 15) / 16));
    else if (s.split_en)
        p += ":slice-max-size=" + std::to_string(s.split_size);
    av_opt_set(c.enc->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c.enc->priv_data, "x264-params", p.c_str(), 0);
    if (avcodec_open2(c.enc, codec, nullptr) < 0) {
        avcodec_free_context(&c.enc);
        return false;
    }
    c.frame = av_frame_alloc();
    c.frame->format = AV_PIX_FMT_YUV420P;
    c.frame->width = c.enc->width;
    c.frame->height = c.enc->height;
    if (av_frame_get_buffer(c.frame, 0) < 0) return false;
    c.opened = s;
    return true;
}

// Y plane, then V,U pairs: into libx264's planar picture.
bool load_source(channel& c, const uint8_t* blk) {
    // Luma and interleaved chroma are found through the physical addresses at 0x084 and 0x088,
    // with strides at 0x09A (luma) and 0x098 (chroma); an address outside media memory fails the
    // load.
    uint8_t* y = static_cast<uint8_t*>(vxk_mmz_phys_to_virt(r32(blk, 0x084)));
    uint8_t* vu = static_cast<uint8_t*>(vxk_mmz_phys_to_virt(r32(blk, 0x088)));
    if (!y || !vu || av_frame_make_writable(c.frame) < 0) return false;
    uint32_t ys = r16(blk, 0x09A), cs = r16(blk, 0x098);
    AVFrame* f = c.frame;
    for (int row = 0; row < f->height; ++row) memcpy(f->data[0] + row * f->linesize[0], y + row * ys, f->width);
    for (int row = 0; row < f->height / 2; ++row)
        for (int x = 0; x < f->width / 2; ++x) {
            // The first byte of each pair goes to plane 2 (V) and the second to plane 1 (U).
            f->data[2][row * f->linesize[2] + x] = vu[row * cs + 2 * x];
            f->data[1][row * f->linesize[1] + x] = vu[row * cs + 2 * x + 1];
        }
    return true;
}

// A string of the block: `words` words at `off`, `bits` long.
void put_string(bit_writer& w, const uint8_t* blk, uint32_t off, uint32_t bits) {
    // Whole words first, then the low bits of the next word. For example, 40 bits write one full
    // word and then the low 8 bits of the following word.
    uint32_t k = 0;
    for (; bits >= 32; bits -= 32, ++k) w.bits(r32(blk, off + 4 * k), 32);
    if (bits) w.bits(r32(blk, off + 4 * k) & ((1u << bits) - 1), static_cast<int>(bits));
}

// Per-picture fields from the control register and the block; prefix_word and svc only shape the
// prefix NAL that rewrite_slice writes.
struct picture_fields {
    bool idr, cavlc;
    uint32_t nal_ref_idc, cabac_init_idc, prefix_word;
    bool svc;
};

// A slice as the model writes it: libx264's slice (or, in simple macroblock mode,
// macroblocks first_mb..end_mb of the model's own data) under the driver's header
// strings; `refresh_i`: an I slice of a refresh start, under strings 4 and 5.
struct slice_job {
    // libx264's slice NAL with emulation bytes removed; simple mode leaves it empty and builds its
    // own data.
    std::vector<uint8_t> rbsp;
    slice_fields f;
    bool refresh_i = false;
    // Used only in simple macroblock mode, as the end of the macroblock range.
    uint32_t end_mb = 0;
};

// simple: the picture number for simple macroblock mode's slice data, else 0.
std::vector<uint8_t> rewrite_slice(const slice_job& j, const uint8_t* blk, const picture_fields& pf,
                                   const settings& s, const AVFrame* src, VX_U32 simple) {
    const slice_fields& f = j.f;
    const std::vector<uint8_t>& rbsp = j.rbsp;
    bit_writer w;
    // The NAL header byte holds nal_ref_idc in bits 6..5 and type 5 for IDR or 1 otherwise;
    // nal_ref_idc 3 on an IDR gives 0x65.
    w.bits((pf.nal_ref_idc << 5) | (pf.idr ? 5u : 1u), 8);
    // first_mb_in_slice is taken from libx264's slice, so every slice keeps its position in the
    // picture.
    w.ue(f.first_mb);
    if (j.refresh_i) {
        // Slice type, PPS id, frame_num and POC fields; the marking is never empty.
        put_string(w, blk, 0x128, (blk[0x14A] & 0x7Fu) + 1);
        if (pf.nal_ref_idc) put_string(w, blk, 0x140, (blk[0x148] & 0x3Fu) + 1);
    } else {
        put_string(w, blk, 0x100, (blk[0x122] & 0x7Fu) + 1);
        // The 0x110 string goes only into non-IDR slices, the 0x118 string only into reference
        // pictures, and cabac_init_idc only into CABAC non-IDR slices.
        if (!pf.idr) put_string(w, blk, 0x110, (blk[0x121] & 0x3Fu) + 1);
        if (pf.nal_ref_idc) put_string(w, blk, 0x118, (blk[0x120] & 0x3Fu) + 1);
        if (!pf.cavlc && !pf.idr) w.ue(pf.cabac_init_idc);
    }
    // QP 30 is written as +4.
    w.se(s.qp - 26);
    w.ue(static_cast<uint32_t>(s.deblock_idc));
    // The alpha and beta offsets are present only when the filter is not switched off (idc 1).
    if (s.deblock_idc != 1) {
        w.se(s.alpha);
        w.se(s.beta);
    }
    if (simple) {
        simple_slice_data(w, src, s.width, s.height, pf.idr || j.refresh_i, simple, f.first_mb, j.end_mb);
    } else if (pf.cavlc) {
        // The new header can have a different length from libx264's, so CAVLC data is copied bit
        // by bit, from data_bit up to but not including libx264's stop bit, and then closed with
        // fresh trailing bits.
        size_t end = stop_bit(rbsp);
        bit_reader r(rbsp.data(), rbsp.size());
        r.bits(0);
        for (size_t i = 0; i < f.data_bit; ++i) r.bits(1);
        for (size_t i = f.data_bit; i + 1 < end; ++i) w.bits(r.bits(1), 1);
        w.trailing();
    } else {
        // CABAC data starts byte-aligned, so the header is padded with one bits and libx264's
        // bytes are copied from the first byte boundary at or after data_bit: data_bit 37 starts
        // the copy at byte 5.
        w.align_ones();
        size_t from = (f.data_bit + 7) / 8;
        std::vector<uint8_t>& out = w.bytes();
        out.insert(out.end(), rbsp.begin() + static_cast<long>(from), rbsp.end());
    }
    std::vector<uint8_t> nal;
    // A type-14 prefix NAL goes before the slice: three bytes of prefix_word, then 0x20 for
    // reference pictures or 0x80 otherwise.
    if (pf.svc) {
        std::vector<uint8_t> prefix = {static_cast<uint8_t>((pf.nal_ref_idc << 5) | 14u),
                                       static_cast<uint8_t>(pf.prefix_word >> 16),
                                       static_cast<uint8_t>(pf.prefix_word >> 8), static_cast<uint8_t>(pf.prefix_word),
                                       static_cast<uint8_t>(pf.nal_ref_idc ? 0x20 : 0x80)};
        append_escaped(nal, prefix);
    }
    append_escaped(nal, w.bytes());
    return nal;
}

VX_U32 tag_of(VX_U32 phys) {
    const uint8_t* p = static_cast<const uint8_t*>(vxk_mmz_phys_to_virt(phys));
    // 0 when the address is outside media memory or untagged, so a missing reference reads as
    // picture 0.
    if (!p || r32(p, 0) != kTagMagic) return 0;
    return r32(p, 4);
}

void write_tag(VX_U32 phys, VX_U32 number) {
    uint8_t* p = static_cast<uint8_t*>(vxk_mmz_phys_to_virt(phys));
    if (!p) return;
    memcpy(p, &kTagMagic, 4);
    memcpy(p + 4, &number, 4);
}

// Writes the packets at the ring's write head; false (nothing written) when short.
bool write_ring(const uint8_t* blk, int chn, const std::vector<std::vector<uint8_t>>& nals, bool idr, VX_U64 pts) {
    // The block gives physical addresses of the ring area (0x038), the write-head word (0x03C) and
    // the read-tail word (0x040), plus the ring size (0x044).
    uint8_t* area = static_cast<uint8_t*>(vxk_mmz_phys_to_virt(r32(blk, 0x038)));
    VX_U32* wh = static_cast<VX_U32*>(vxk_mmz_phys_to_virt(r32(blk, 0x03C)));
    VX_U32* rt = static_cast<VX_U32*>(vxk_mmz_phys_to_virt(r32(blk, 0x040)));
    uint32_t s = r32(blk, 0x044);
    if (!area || !wh || !rt || s == 0) return false;
    uint32_t need = 0;
    // Each packet takes a head plus its payload rounded up to 64 bytes: a 100-byte NAL needs 64 +
    // 128 = 192.
    for (const auto& n : nals) need += kHeadLen + (static_cast<uint32_t>(n.size()) + 63) / 64 * 64;
    // Free bytes from the head round to the tail; equal head and tail count as the whole ring
    // free.
    uint32_t gap = *rt > *wh ? *rt - *wh : *rt + s - *wh;
    // Keeping more than one head free means the head never lands on the tail, which would read as
    // empty. For example, with size 4096, head 4000 and tail 100, the gap is 196, so at most 132
    // bytes fit.
    if (gap <= kHeadLen || need > gap - kHeadLen) return false;
    uint32_t pos = *wh;
    auto put = [&](const uint8_t* d, uint32_t len) {
        // Writes byte by byte modulo the ring size, so a packet can wrap the end; a null source
        // writes zero padding.
        for (uint32_t i = 0; i < len; ++i) area[(pos + i) % s] = d ? d[i] : 0;
        pos = (pos + len) % s;
    };
    for (size_t i = 0; i < nals.size(); ++i) {
        uint32_t len = static_cast<uint32_t>(nals[i].size()), round = (len + 63) / 64 * 64;
        H264eNaluHead h{};
        h.u32PackLen = round + kHeadLen;
        h.u32Padding = round - len;
        h.u8Type = idr ? 5 : 1;
        // u32PackLen counts the head and the padding, and only the picture's last packet has
        // bLastSlice set.
        h.bLastSlice = i + 1 == nals.size() ? 1 : 0;
        h.s32ChnID = chn;
        h.u64PTS = pts;
        put(reinterpret_cast<const uint8_t*>(&h), kHeadLen);
        put(nals[i].data(), len);
        put(nullptr, round - len);
    }
    *wh = pos;
    return true;
}

bool mismatch(const pps_fields& pps, const slice_fields& f, const settings& s, uint32_t cabac_init_idc) {
    // Compares libx264's parameter set and slice with what the image asks for; the active
    // reference count and cabac_init_idc are checked only on P slices.
    bool bad = pps.entropy != (s.cabac ? 1u : 0u) || pps.transform_8x8 != (s.t8x8 ? 1u : 0u) ||
               pps.constrained_intra != (s.constrained ? 1u : 0u) || pps.chroma_qp_index_offset != s.chroma_qp ||
               f.qp != s.qp;
    if (f.is_p()) bad = bad || f.num_ref_idx_active != static_cast<uint32_t>(s.refs);
    if (s.cabac && f.is_p()) bad = bad || f.cabac_init_idc != cabac_init_idc;
    return bad;
}

// Codes the loaded picture; libx264's Annex B output.
std::vector<uint8_t> code_picture(channel& c, bool idr) {
    c.frame->pts = c.pictures;
    c.frame->pict_type = idr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    AVPacket* pkt = av_packet_alloc();
    std::vector<uint8_t> out;
    // Drains every packet ready after the send; a failed send gives empty output, which later
    // yields no slices.
    if (avcodec_send_frame(c.enc, c.frame) == 0)
        while (avcodec_receive_packet(c.enc, pkt) == 0) {
            out.insert(out.end(), pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    av_packet_free(&pkt);
    return out;
}

// The slices of libx264's output, its parameter sets taken in on the way.
bool slices_of(channel& c, const std::vector<uint8_t>& out, std::vector<slice_job>& jobs) {
    // Parameter sets are parsed into the channel as they appear, before the slices after them are
    // parsed; other NAL types are dropped, and one unparsable slice fails the whole run.
    for (const auto& nal : split_annexb(out.data(), out.size())) {
        if (nal.empty()) continue;
        slice_job j;
        j.rbsp = unescape(nal);
        uint32_t type = j.rbsp[0] & 31u;
        if (type == 7) parse_sps(j.rbsp, c.sps);
        if (type == 8) parse_pps(j.rbsp, c.pps);
        if (type != 1 && type != 5) continue;
        if (!parse_slice(j.rbsp, c.sps, c.pps, j.f)) return false;
        jobs.push_back(std::move(j));
    }
    return true;
}

// Macroblocks of a refresh start's I slice (block 0x020 bit 0): the slice at the
// index in bits 8..1, slices of 0x204 + 1 macroblock rows.
void refresh_range(const uint8_t* blk, const settings& s, uint32_t total, uint32_t& from, uint32_t& to) {
    // One step is split_size rows in row mode, else one row. For example, width 1280 gives 80
    // macroblocks, so 2 rows give 160; index 3 gives 480..640, clamped to the picture.
    uint32_t step = (s.split_en && s.split_mode ? s.split_size : 1) * ((s.width + 15) / 16);
    from = std::min(total, ((r16(blk, 0x020) >> 1) & 0xFFu) * step);
    to = std::min(total, from + step);
}

// The refresh step's slice is coded by a second, intra-only libx264 instance;
// libx264's own P slices cover the rest when its slicing has boundaries at the
// step's ends, else the intra instance's slices cover the whole picture. The main
// instance still predicts from its own P coding of the step (drift, accepted).
bool refresh_slices(channel& c, const uint8_t* blk, const settings& s, uint32_t total, std::vector<slice_job>& p) {
    uint32_t from = 0, to = 0;
    refresh_range(blk, s, total, from, to);
    channel in;
    settings si = s;
    si.refs = 1;
    // A separate channel record coded as IDR gives intra slices without touching the main
    // instance's state; refs 1 suits an IDR.
    if (!open_x264(in, si) || !load_source(in, blk)) return false;
    std::vector<slice_job> i;
    if (!slices_of(in, code_picture(in, true), i)) return false;
    bool at_from = from == 0, at_to = to == total;
    for (const auto& j : p) {
        at_from = at_from || j.f.first_mb == from;
        at_to = at_to || j.f.first_mb == to;
    }
    // The P slices are kept only if libx264 started slices at both ends of the step, either at the
    // picture's edges or at a slice of its own.
    bool boundary = at_from && at_to;
    std::vector<slice_job> out;
    for (auto& j : p)
        if (boundary && (j.f.first_mb >= to || j.f.first_mb < from)) out.push_back(std::move(j));
    for (auto& j : i)
        if (!boundary || (j.f.first_mb >= from && j.f.first_mb < to)) {
            // cabac_init_idc 0 is passed because these are intra slices, for which it is not
            // checked.
            if (mismatch(in.pps, j.f, s, 0)) ++c.mismatches;
            j.refresh_i = true;
            out.push_back(std::move(j));
        }
    // Stable, so slices with equal first_mb keep their order; packets must follow picture order.
    std::stable_sort(out.begin(), out.end(),
                     [](const slice_job& a, const slice_job& b) { return a.f.first_mb < b.f.first_mb; });
    p = std::move(out);
    return true;
}

}  // namespace

extern "C" int vxk_h264e_engine_run(const void* regs_v, void* readback_v) {
    const uint8_t* regs = static_cast<const uint8_t*>(regs_v);
    uint8_t* rb = static_cast<uint8_t*>(readback_v);
    // The configuration block is reached through the physical address at register 0x188; the
    // channel number is block byte 0x04E.
    const uint8_t* blk = static_cast<const uint8_t*>(vxk_mmz_phys_to_virt(r32(regs, 0x188)));
    if (!blk) return -1;
    int chn = blk[0x04E];
    uint32_t ctl = r32(regs, 0x014);
    picture_fields pf{};
    // Control-word bits: 16 is IDR, 12 is CAVLC, 14 asks for a second reference, and bits 19..18
    // equal to 1 switch the 8x8 transform off.
    pf.idr = (ctl >> 16) & 1u;
    pf.cavlc = (ctl >> 12) & 1u;
    pf.nal_ref_idc = blk[0x048] & 3u;
    pf.cabac_init_idc = (blk[0x048] >> 4) & 3u;
    pf.svc = blk[0x124] & 1u;
    pf.prefix_word = (r32(blk, 0x124) >> 1) & 0xFFFFFFu;
    settings s;
    s.cabac = !pf.cavlc;
    s.cabac_init_idc = pf.cabac_init_idc;
    s.t8x8 = ((ctl >> 18) & 3u) != 1;
    s.constrained = (blk[0x214] >> 3) & 1u;
    s.chroma_qp = sext(r32(regs, 0x020), 5);
    // The settings checked on slices ask for one reference on an IDR. The open below uses 1 plus
    // bit 14 even on an IDR, so the instance kept for the next P pictures already has their
    // reference count.
    s.refs = pf.idr ? 1 : 1 + static_cast<int>((ctl >> 14) & 1u);
    s.deblock_idc = blk[0x209] & 3;
    s.alpha = sext(blk[0x208] >> 4, 4);
    s.beta = sext(blk[0x208], 4);
    s.qp = static_cast<int>(r32(regs, VXK_H264E_QP_WORD));
    s.split_en = (blk[0x206] >> 1) & 1u;
    s.split_mode = blk[0x206] & 1u;
    s.split_size = r16(blk, 0x204) + 1;
    // 13 bits plus 1: 0x077F gives 1920.
    s.width = (r16(blk, 0x000) & 0x1FFFu) + 1;
    s.height = (r16(blk, 0x002) & 0x1FFFu) + 1;
    VX_U64 pts = r32(blk, 0x050) | (static_cast<VX_U64>(r32(blk, 0x054)) << 32);

    std::lock_guard<std::mutex> g(g_lock);
    channel& c = g_chn[chn];
    // The encoder is reopened only at an IDR or when none is open, so settings changed on a P
    // picture are not applied; the mismatch count shows where this happens.
    if (pf.idr || !c.enc) {
        settings o = s;
        o.refs = 1 + static_cast<int>((ctl >> 14) & 1u);
        if (!open_x264(c, o)) return -1;
    }
    if (!load_source(c, blk)) return -1;
    std::vector<uint8_t> out = code_picture(c, pf.idr);
    // The whole output is kept, parameter sets included, even when the ring later turns the
    // picture away.
    c.x264.insert(c.x264.end(), out.begin(), out.end());

    VX_U32 number = static_cast<VX_U32>(++c.pictures);
    VX_U32 ref0 = 0, ref1 = 0;
    if (!pf.idr) {
        // The reference tags come from buffers 0x0B8 and 0x0E4. Picture 5 expects reference 0 to
        // carry tag 4; anything else counts as a miss.
        ref0 = tag_of(r32(blk, 0x0B8));
        if ((ctl >> 14) & 1u) ref1 = tag_of(r32(blk, 0x0E4));
        if (ref0 != number - 1) ++c.ref_misses;
    }
    c.refs.emplace_back(ref0, ref1);
    // The reconstruction buffer is tagged and the picture counted before the ring check, so a run
    // that returns 0 still uses up a picture number.
    write_tag(r32(blk, 0x0A0), number);

    // 1920x1080 gives 120 * 68 = 8160 macroblocks.
    uint32_t total = ((s.width + 15) / 16) * ((s.height + 15) / 16);
    bool refresh_i = !pf.idr && (blk[0x020] & 1u);
    // Simple mode needs the knob, CAVLC, the filter off (idc 1) and libx264's last parameter set
    // without the 8x8 transform.
    bool simple = c.simple_mb && pf.cavlc && s.deblock_idc == 1 && !c.pps.transform_8x8;
    std::vector<slice_job> jobs;
    if (!slices_of(c, out, jobs)) return -1;
    if (simple) {
        // One slice for the whole picture; a refresh start: P, its step's I slice, P.
        uint32_t from = 0, to = 0;
        if (refresh_i) refresh_range(blk, s, total, from, to);
        // With a refresh from 480 to 640 of 8160, the slices are P 0..480, I 480..640 and P
        // 640..8160; without one, from and to are 0, so one slice covers 0..8160.
        const uint32_t edge[4] = {0, from, to, total};
        jobs.clear();
        for (int k = 0; k < 3; ++k) {
            if (edge[k] == edge[k + 1]) continue;
            slice_job j;
            j.f.first_mb = edge[k];
            j.end_mb = edge[k + 1];
            j.refresh_i = k == 1;
            jobs.push_back(j);
        }
    } else {
        if (refresh_i && !refresh_slices(c, blk, s, total, jobs)) return -1;
        for (const auto& j : jobs)
            if (!j.refresh_i && mismatch(c.pps, j.f, s, pf.cabac_init_idc)) ++c.mismatches;
    }
    std::vector<std::vector<uint8_t>> nals;
    for (const auto& j : jobs) nals.push_back(rewrite_slice(j, blk, pf, s, c.frame, simple ? number : 0));
    // The read-back is cleared before the ring check, so a 0 result leaves word 0x000 at 0,
    // meaning no end of frame.
    memset(rb, 0, 0x1638);
    if (nals.empty() || !write_ring(blk, chn, nals, pf.idr, pts)) return 0;
    uint32_t bytes = 0;
    // Word 0x044 gets the bytes of the NALs alone, without heads or padding.
    for (const auto& n : nals) bytes += static_cast<uint32_t>(n.size());
    uint32_t eof = c.no_end_of_frame ? 0u : 1u, bad = c.decompress_error ? 1u : 0u;
    memcpy(rb + 0x000, &eof, 4);
    memcpy(rb + 0x4AC, &bad, 4);
    memcpy(rb + 0x044, &bytes, 4);
    return static_cast<int>(nals.size());
}

extern "C" void vxk_h264e_engine_reset(void) {
    // The model thread is stopped first so no queued run uses a channel while the map is cleared.
    vxk_h264e_engine_stop_thread();
    std::lock_guard<std::mutex> g(g_lock);
    g_chn.clear();
}

namespace {
template <typename F>
auto with_chn(int chn, F f) -> decltype(f(std::declval<channel&>())) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_chn.find(chn);
    // An unknown channel gives a value-initialised result (0) without creating a record.
    if (it == g_chn.end()) return decltype(f(std::declval<channel&>()))();
    return f(it->second);
}
}  // namespace

extern "C" int vxk_h264e_engine_pictures(int chn) {
    return with_chn(chn, [](channel& c) { return c.pictures; });
}
extern "C" int vxk_h264e_engine_mismatches(int chn) {
    return with_chn(chn, [](channel& c) { return c.mismatches; });
}
extern "C" int vxk_h264e_engine_ref_misses(int chn) {
    return with_chn(chn, [](channel& c) { return c.ref_misses; });
}
// n counts from 0 for the first coded picture.
extern "C" int vxk_h264e_engine_refs(int chn, int n, VX_U32* ref0, VX_U32* ref1) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_chn.find(chn);
    if (it == g_chn.end() || n < 0 || static_cast<size_t>(n) >= it->second.refs.size()) return -1;
    *ref0 = it->second.refs[static_cast<size_t>(n)].first;
    *ref1 = it->second.refs[static_cast<size_t>(n)].second;
    return 0;
}
extern "C" size_t vxk_h264e_engine_x264_stream(int chn, VX_U8* buf, size_t len) {
    return with_chn(chn, [&](channel& c) {
        // Copies at most len bytes and returns the full size, so a null buf just asks for the
        // length.
        if (buf) memcpy(buf, c.x264.data(), len < c.x264.size() ? len : c.x264.size());
        return c.x264.size();
    });
}
extern "C" void vxk_h264e_engine_knob(int chn, const char* name, int on) {
    std::lock_guard<std::mutex> g(g_lock);
    // Creates the record if absent, so knobs can be set before the first run; unknown names are
    // ignored, and knobs stay on across IDR reopens until the engine reset.
    channel& c = g_chn[chn];
    if (strcmp(name, "decompress_error") == 0) c.decompress_error = on != 0;
    if (strcmp(name, "no_end_of_frame") == 0) c.no_end_of_frame = on != 0;
    if (strcmp(name, "simple_mb") == 0) c.simple_mb = on != 0;
}
