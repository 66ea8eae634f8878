/*
 * Builds reference H.264 streams for the driver tests and moves their bytes in and out of the
 * channel ring. bit_writer packs bits MSB first and provides Exp-Golomb codes and the engine's
 * word-string format. engine_simple_slice rebuilds a slice from the context's header fields and
 * engine strings, with I_PCM macroblocks carrying stamp samples, then applies emulation prevention
 * and writes it as a 64-byte-aligned packet. simple_frame runs start, slice and end for one
 * picture, and drain_annexb collects each packet's bytes after its header. write_temp and run_tool
 * hand the bytes to external command-line tools.
 */
#include "h264e_stream.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

namespace h264e_test {

namespace {

struct bit_writer {
    std::vector<VX_U8> bytes;
    // Starting at 8 makes the first bit open a new byte.
    int used = 8;  // bits used in the last byte
    void bit(unsigned b) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        if (b) bytes.back() |= static_cast<VX_U8>(0x80u >> used);
        ++used;
    }
    void bits(VX_U32 v, int n) {
        for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1u);
    }
    // x = v + 1 and n is the index of x's top bit, so n zeros precede the n + 1 bits of x. For
    // example, v = 3 gives x = 4 and n = 2, written as 00100. The 64-bit x keeps v = 0xFFFFFFFF
    // from wrapping to 0.
    void ue(VX_U32 v) {
        VX_U64 x = static_cast<VX_U64>(v) + 1;
        int n = 0;
        while ((x >> (n + 1)) != 0) ++n;
        bits(0, n);
        for (int i = n; i >= 0; --i) bit(static_cast<unsigned>((x >> i) & 1u));
    }
    // Positive v maps to 2v - 1 and others to -2v: 1 becomes 1, -1 becomes 2 and 0 stays 0.
    void se(VX_S32 v) { ue(v > 0 ? static_cast<VX_U32>(2 * v - 1) : static_cast<VX_U32>(-2 * v)); }
    void align_zero() {
        while (used != 8) bit(0);
    }
    // An engine string: `len_word` + 1 bits (none when `empty`), in its word format.
    void string(const VX_U32* w, VX_U32 len_word, bool empty) {
        if (empty) return;
        VX_U32 n = len_word + 1;
        // Whole words give 32 bits, and the last word gives only its low b bits, since partial
        // words are right-aligned. For example, len_word 37 gives 38 bits: all of word 0 and the
        // low 6 bits of word 1.
        for (VX_U32 k = 0; k * 32 < n; ++k) {
            VX_U32 b = n - 32 * k < 32 ? n - 32 * k : 32;
            bits(w[k], static_cast<int>(b));
        }
    }
};

// A byte of 3 or less after two zero bytes gets a 3 inserted first, and the count restarts. For
// example, 00 00 00 00 becomes 00 00 03 00 00.
std::vector<VX_U8> emulation_prevent(const std::vector<VX_U8>& rbsp) {
    std::vector<VX_U8> out;
    int zeros = 0;
    for (VX_U8 c : rbsp) {
        if (zeros == 2 && c <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(c);
        zeros = c == 0 ? zeros + 1 : 0;
    }
    return out;
}

void pcm(bit_writer& w, const std::vector<VX_U8>& samples) {
    w.align_zero();
    for (VX_U8 s : samples) w.bits(s, 8);
}

}  // namespace

// 384 samples fill one 4:2:0 macroblock's I_PCM payload, 256 luma and 128 chroma. Values stay in
// 16..235, luma steps by 1 and chroma by 3, and each picture shifts the start by 37.
std::vector<VX_U8> stamp(int pic) {
    std::vector<VX_U8> s(384);
    unsigned v = static_cast<unsigned>(pic * 37 + 1000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<VX_U8>(16 + (v + i * (i < 256 ? 1 : 3)) % 220);
    return s;
}

bool engine_simple_slice(int chn, int pic, VX_U64 pts) {
    H264eChnCtx* c = ctx(chn);
    const H264eSlcHdr& h = c->stSlcHdr;
    const H264eHwSlcHdr& hw = c->stHwSlcHdr;
    VX_U32 mbs = static_cast<VX_U32>((c->stSps.pic_width_in_mbs_minus1 + 1) * (c->stSps.pic_height_in_map_units_minus1 + 1));
    bool intra = h.slice_type == 2;
    bit_writer w;
    // A four-byte start code, then the NAL header byte built from nal_ref_idc and nal_unit_type.
    w.bits(0, 24);
    w.bits(1, 8);
    w.bits((h.nal_ref_idc << 5) | h.nal_unit_type, 8);
    w.ue(0);
    w.string(hw.au32Hdr, hw.u32HdrLen, false);
    // The reorder string is left out of intra slices, and the marking string is left out of
    // non-reference pictures.
    w.string(hw.au32Reorder, hw.u32ReorderLen, intra);
    w.string(hw.au32Mark, hw.u32MarkLen, h.nal_ref_idc == 0);
    w.se(0);   // slice_qp_delta
    w.ue(1);   // disable_deblocking_filter_idc: the stamps stay exact
    // Macroblock k = pic mod mbs carries this picture's stamp. An intra slice codes every
    // macroblock as I_PCM, the others with stamps of negative index. A P slice skips k
    // macroblocks, codes one I_PCM and skips the rest.
    VX_U32 k = static_cast<VX_U32>(pic) % mbs;
    if (intra) {
        for (VX_U32 m = 0; m < mbs; ++m) {
            w.ue(25);
            pcm(w, m == k ? stamp(pic) : stamp(-1 - static_cast<int>(m)));
        }
    } else {
        w.ue(k);   // mb_skip_run
        w.ue(30);  // I_PCM in a P slice
        pcm(w, stamp(pic));
        if (k + 1 < mbs) w.ue(mbs - k - 1);
    }
    w.bit(1);  // rbsp_stop_one_bit
    w.align_zero();
    // Only bytes after the start code pass through emulation prevention.
    std::vector<VX_U8> rbsp(w.bytes.begin() + 4, w.bytes.end());
    std::vector<VX_U8> nal(w.bytes.begin(), w.bytes.begin() + 4);
    std::vector<VX_U8> body = emulation_prevent(rbsp);
    nal.insert(nal.end(), body.begin(), body.end());

    VX_U32 len = static_cast<VX_U32>(nal.size());
    // Rounded up to a multiple of 64: a 70-byte NAL gives round 128, padding 58 and PackLen 192,
    // which adds the 64-byte header block.
    VX_U32 round = (len + 63) / 64 * 64;
    H264eNaluHead head{};
    head.u32PackLen = round + 64;
    head.u32Padding = round - len;
    head.u8Type = static_cast<VX_U8>(h.nal_unit_type);
    head.bLastSlice = 1;
    head.s32ChnID = chn;
    head.u64PTS = pts;
    nal.resize(round, 0);
    return H264eRingWritePacket(c, &head, nal.data(), round, round) == 0;
}

// Timestamps advance by 3600 per picture; a failed slice write ends the frame with 1 and returns
// -2.
VX_S32 simple_frame(int chn, VX_U32 type, int pic, VX_U32 hold) {
    picture p(type, static_cast<VX_U64>(pic) * 3600);
    p.start.u32SmartPHold = hold;
    VX_S32 r = start(chn, p);
    if (r != 0) return r;
    if (!engine_simple_slice(chn, pic, p.info.stFrame.stVFrame.u64PTS)) {
        end(chn, 1);
        return -2;
    }
    return end(chn, 0);
}

void drain_annexb(int chn, std::vector<VX_U8>& out) {
    H264eStreamDesc d{};
    while (get(chn, d) == 0) {
        // The packet header's offset in the ring locates the data, which follow it and wrap modulo
        // the buffer length; draining stops when get fails or a put fails.
        VX_U32 pos = static_cast<VX_U32>(reinterpret_cast<VX_U8*>(d.pstNaluHead) - ctx(chn)->pu8BufVirAddr);
        std::vector<VX_U8> b = ring_bytes(chn, (pos + H264E_NALU_HEAD_LEN) % ctx(chn)->u32BufLen,
                                          d.u32Len - H264E_NALU_HEAD_LEN);
        out.insert(out.end(), b.begin(), b.end());
        if (put(chn, d) != 0) return;
    }
}

std::string write_temp(const std::string& name, const std::vector<VX_U8>& bytes) {
    // The process id in the name keeps concurrent test processes from sharing a file.
    std::string path = std::string(::testing::TempDir()) + name + "_" + std::to_string(getpid());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

int run_tool(const std::string& cmd, std::string& out) {
    out.clear();
    // stderr is merged into the captured text; the result is pclose's status, or -1 when popen
    // fails.
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p);
}

}  // namespace h264e_test
