// Bit reading and writing, NAL unit framing and the parameter-set and slice-header
// fields the engine model reads from libx264's stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxk_h264e {

class bit_reader {
public:
    bit_reader(const uint8_t* data, size_t len) : d_(data), n_(len * 8) {}
    uint32_t bits(int n);
    uint32_t ue();
    int32_t se();
    size_t pos() const { return pos_; }
    bool overrun() const { return over_; }

private:
    const uint8_t* d_;
    size_t n_, pos_ = 0;
    bool over_ = false;
};

class bit_writer {
public:
    void bits(uint32_t value, int n);
    void ue(uint32_t v);
    void se(int32_t v);
    void align_ones();
    void trailing();
    size_t pos() const { return pos_; }
    std::vector<uint8_t>& bytes() { return out_; }

private:
    std::vector<uint8_t> out_;
    size_t pos_ = 0;
};

// NAL units of an Annex B buffer (start codes stripped, still escaped).
std::vector<std::vector<uint8_t>> split_annexb(const uint8_t* data, size_t len);
std::vector<uint8_t> unescape(const std::vector<uint8_t>& nal);
// Escapes an RBSP with its NAL header byte(s) and prepends a four-byte start code.
void append_escaped(std::vector<uint8_t>& out, const std::vector<uint8_t>& nal);

struct sps_fields {
    uint32_t log2_max_frame_num = 4, poc_type = 0, log2_max_poc_lsb = 4, delta_pic_order_always_zero = 0;
    uint32_t frame_mbs_only = 1;
    bool valid = false;
};

struct pps_fields {
    uint32_t entropy = 0, bottom_field_pic_order = 0, num_ref_idx_l0_default = 1, weighted_pred = 0;
    int32_t pic_init_qp = 26, chroma_qp_index_offset = 0;
    uint32_t deblocking_control = 0, constrained_intra = 0, redundant_pic_cnt = 0, transform_8x8 = 0;
    bool valid = false;
};

bool parse_sps(const std::vector<uint8_t>& rbsp, sps_fields& s);
bool parse_pps(const std::vector<uint8_t>& rbsp, pps_fields& p);

struct slice_fields {
    uint32_t nal_type = 0, nal_ref_idc = 0;
    uint32_t first_mb = 0, slice_type = 0;
    uint32_t num_ref_idx_active = 1;
    uint32_t cabac_init_idc = 0;
    int32_t qp = 0;
    size_t data_bit = 0;  // first bit after the header (before CABAC alignment)
    bool is_p() const { return slice_type % 5 == 0; }
    bool is_i() const { return slice_type % 5 == 2; }
};

// rbsp: the unescaped NAL unit including its header byte.
bool parse_slice(const std::vector<uint8_t>& rbsp, const sps_fields& s, const pps_fields& p, slice_fields& f);

// Bit index just past the last 1 bit (the stop bit) of an RBSP; 0 when all zero.
size_t stop_bit(const std::vector<uint8_t>& rbsp);

}  // namespace vxk_h264e
