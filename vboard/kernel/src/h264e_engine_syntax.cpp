/*
 * Reads and writes H.264 bit syntax. A bit_reader pulls MSB-first fields and Exp-Golomb codes from
 * an unescaped RBSP, and a bit_writer appends them to a growing byte vector. split_annexb cuts a
 * stream into NAL units and unescape turns one into an RBSP. parse_sps, parse_pps and parse_slice
 * then read the few fields the engine model keeps and skip the rest in syntax order. A slice
 * header needs its sps_fields and pps_fields parsed first, since field widths and presence depend
 * on them.
 */
#include "h264e_engine_syntax.h"

namespace vxk_h264e {

// Reads n bits MSB first. Running past the end sets the sticky overrun flag and returns 0,
// dropping any bits already gathered, so callers check overrun() once after a run of reads.
uint32_t bit_reader::bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (pos_ >= n_) {
            over_ = true;
            return 0;
        }
        v = (v << 1) | ((d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
        ++pos_;
    }
    return v;
}

// Counts leading zeros up to the first 1, then adds that many suffix bits to 2^zeros - 1; for
// 00111, zeros is 2 and the result is 3 + 3 = 6. More than 31 zeros cannot fit a uint32_t and
// counts as an overrun.
uint32_t bit_reader::ue() {
    int zeros = 0;
    while (bits(1) == 0) {
        if (over_ || ++zeros > 31) {
            over_ = true;
            return 0;
        }
    }
    return ((1u << zeros) - 1) + bits(zeros);
}

// Maps the unsigned code to alternating signs: k = 1, 2, 3, 4 give 1, -1, 2, -2.
int32_t bit_reader::se() {
    uint32_t k = ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
}

// Appends the low n bits of value, opening a zero byte at each byte boundary, so the unused tail
// bits of the last byte stay zero.
void bit_writer::bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if ((pos_ & 7) == 0) out_.push_back(0);
        if ((value >> i) & 1u) out_.back() |= static_cast<uint8_t>(0x80u >> (pos_ & 7));
        ++pos_;
    }
}

// Writes v + 1 in len + 1 bits after len zeros, where len is the index of its top bit; for v = 25,
// x = 26 (11010) and len = 4, giving 0000 11010.
void bit_writer::ue(uint32_t v) {
    uint64_t x = static_cast<uint64_t>(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    bits(0, len);
    bits(static_cast<uint32_t>(x), len + 1);
}

// Inverse of bit_reader::se: 2 becomes 3 and -2 becomes 4.
void bit_writer::se(int32_t v) { ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v)); }

void bit_writer::align_ones() {
    while (pos_ & 7) bits(1, 1);
}

// Stop bit plus zero padding; a writer that is already aligned gains a whole 0x80 byte.
void bit_writer::trailing() {
    bits(1, 1);
    while (pos_ & 7) bits(0, 1);
}

// A unit runs from just after one 00 00 01 to the next start code; bytes before the first start
// code are dropped.
std::vector<std::vector<uint8_t>> split_annexb(const uint8_t* d, size_t len) {
    std::vector<std::vector<uint8_t>> out;
    size_t i = 0, start = 0;
    bool in = false;
    while (i + 2 < len) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if (in) {
                size_t end = i;
                while (end > start && d[end - 1] == 0) --end;  // the zero of a four-byte start code
                out.emplace_back(d + start, d + end);
            }
            i += 3;
            start = i;
            in = true;
        } else {
            ++i;
        }
    }
    // The last unit runs untrimmed to the buffer's end; a start code in the final three bytes adds
    // no unit.
    if (in && start < len) out.emplace_back(d + start, d + len);
    return out;
}

std::vector<uint8_t> unescape(const std::vector<uint8_t>& nal) {
    std::vector<uint8_t> out;
    out.reserve(nal.size());
    int zeros = 0;
    for (uint8_t b : nal) {
        // Drops a 03 that follows two or more zeros and restarts the count, so 00 00 03 01 becomes
        // 00 00 01.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

void append_escaped(std::vector<uint8_t>& out, const std::vector<uint8_t>& nal) {
    static const uint8_t sc[4] = {0, 0, 0, 1};
    out.insert(out.end(), sc, sc + 4);
    int zeros = 0;
    for (uint8_t b : nal) {
        // Inserts 03 before any byte 00 to 03 that follows two zeros, so 00 00 01 is written as 00
        // 00 03 01; the header byte is escaped like the rest.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
}

bool parse_sps(const std::vector<uint8_t>& rbsp, sps_fields& s) {
    if (rbsp.size() < 4) return false;
    bit_reader r(rbsp.data() + 1, rbsp.size() - 1);
    uint32_t profile = r.bits(8);
    r.bits(16);
    r.ue();
    // These profiles carry chroma format, bit depths and the bypass flag first; chroma_format_idc
    // 3 adds one more flag.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128) {
        if (r.ue() == 3) r.bits(1);
        r.ue();
        r.ue();
        r.bits(1);
        if (r.bits(1)) return false;  // scaling matrices: libx264 is opened without them
    }
    // Stored with the offset applied, so a coded 0 gives 4.
    s.log2_max_frame_num = r.ue() + 4;
    s.poc_type = r.ue();
    if (s.poc_type == 0) {
        s.log2_max_poc_lsb = r.ue() + 4;
    } else if (s.poc_type == 1) {
        s.delta_pic_order_always_zero = r.bits(1);
        r.se();
        r.se();
        uint32_t n = r.ue();
        // The loop also stops on overrun, so a corrupt count cannot run through billions of reads.
        for (uint32_t i = 0; i < n && !r.overrun(); ++i) r.se();
    }
    // Reference count, gaps flag and picture size are skipped; nothing after frame_mbs_only is
    // read.
    r.ue();
    r.bits(1);
    r.ue();
    r.ue();
    s.frame_mbs_only = r.bits(1);
    s.valid = !r.overrun();
    return s.valid;
}

bool parse_pps(const std::vector<uint8_t>& rbsp, pps_fields& p) {
    if (rbsp.size() < 2) return false;
    bit_reader r(rbsp.data() + 1, rbsp.size() - 1);
    r.ue();
    r.ue();
    p.entropy = r.bits(1);
    p.bottom_field_pic_order = r.bits(1);
    if (r.ue() != 0) return false;  // slice groups
    p.num_ref_idx_l0_default = r.ue() + 1;
    r.ue();
    p.weighted_pred = r.bits(1);
    r.bits(2);
    // Stored as the QP itself; pic_init_qs is skipped.
    p.pic_init_qp = 26 + r.se();
    r.se();
    p.chroma_qp_index_offset = r.se();
    p.deblocking_control = r.bits(1);
    p.constrained_intra = r.bits(1);
    p.redundant_pic_cnt = r.bits(1);
    size_t end = stop_bit(rbsp);
    // The flag exists only if bits remain before the stop bit: position plus 8 header bits indexes
    // rbsp, and end - 1 is the stop bit.
    if (end > 0 && r.pos() + 8 < end - 1) p.transform_8x8 = r.bits(1);
    p.valid = !r.overrun();
    return p.valid;
}

bool parse_slice(const std::vector<uint8_t>& rbsp, const sps_fields& s, const pps_fields& p, slice_fields& f) {
    if (rbsp.size() < 2 || !s.valid || !p.valid) return false;
    // nal_ref_idc sits in bits 6-5 and the type in bits 4-0; type 5 is IDR.
    f.nal_ref_idc = (rbsp[0] >> 5) & 3u;
    f.nal_type = rbsp[0] & 31u;
    bit_reader r(rbsp.data() + 1, rbsp.size() - 1);
    f.first_mb = r.ue();
    // Kept raw (0 to 9); the tests take it mod 5, so 5 and 0 both mean P.
    f.slice_type = r.ue();
    r.ue();
    r.bits(static_cast<int>(s.log2_max_frame_num));
    if (!s.frame_mbs_only && r.bits(1)) r.bits(1);
    if (f.nal_type == 5) r.ue();
    if (s.poc_type == 0) {
        r.bits(static_cast<int>(s.log2_max_poc_lsb));
        if (p.bottom_field_pic_order) r.se();
    } else if (s.poc_type == 1 && !s.delta_pic_order_always_zero) {
        r.se();
        if (p.bottom_field_pic_order) r.se();
    }
    if (p.redundant_pic_cnt) r.ue();
    // B slices carry direct_spatial_mv_pred_flag, and an override adds an unkept list-1 count.
    bool b = f.slice_type % 5 == 1;
    if (b) r.bits(1);
    f.num_ref_idx_active = p.num_ref_idx_l0_default;
    if (f.is_p() || b) {
        if (r.bits(1)) {
            f.num_ref_idx_active = r.ue() + 1;
            if (b) r.ue();
        }
    }
    if (!f.is_i()) {
        // Each list's flag opens idc, value pairs ending at idc 3.
        for (int list = 0; list < (b ? 2 : 1); ++list) {
            if (!r.bits(1)) continue;
            for (uint32_t idc = r.ue(); idc != 3 && !r.overrun(); idc = r.ue()) r.ue();
        }
    }
    if (p.weighted_pred && f.is_p()) return false;  // libx264 is opened without weighted prediction
    // IDR carries two flags; other slices carry an adaptive flag and operations ending at 0, with
    // op 3 taking two values.
    if (f.nal_ref_idc) {
        if (f.nal_type == 5) {
            r.bits(2);
        } else if (r.bits(1)) {
            for (uint32_t op = r.ue(); op != 0 && !r.overrun(); op = r.ue()) {
                if (op == 1 || op == 2 || op == 3 || op == 6 || op == 4) r.ue();
                if (op == 3) r.ue();
            }
        }
    }
    f.cabac_init_idc = 0;
    if (p.entropy && !f.is_i()) f.cabac_init_idc = r.ue();
    // For example, 26 plus a delta of -4 gives 22.
    f.qp = p.pic_init_qp + r.se();
    // Offsets follow unless the filter is disabled (idc 1).
    if (p.deblocking_control && r.ue() != 1) {
        r.se();
        r.se();
    }
    // Adds the header byte's 8 bits, so data_bit indexes rbsp itself; a 30-bit header gives 38.
    f.data_bit = 8 + r.pos();
    return !r.overrun();
}

size_t stop_bit(const std::vector<uint8_t>& rbsp) {
    // Skips trailing zero bytes and takes the lowest set bit k of the last nonzero byte; an rbsp
    // of 3 bytes ending in 0x80 gives 24 - 7 = 17.
    for (size_t i = rbsp.size(); i > 0; --i) {
        uint8_t b = rbsp[i - 1];
        if (b == 0) continue;
        int k = 0;
        while (!((b >> k) & 1u)) ++k;
        return i * 8 - static_cast<size_t>(k);
    }
    return 0;
}

}  // namespace vxk_h264e
