// Sequence and picture parameter sets written by the driver for a table of channel
// configurations, parsed by FFmpeg's trace_headers bitstream filter: every field
// equal to what the configuration asks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

using nal = std::vector<VX_U8>;

// Maps "SPS" and "PPS<id>" (keyed by pic_parameter_set_id) to each field's last parsed value.
struct parsed {
    // "SPS" / "PPS0" / "PPS1" -> field -> value
    std::map<std::string, std::map<std::string, long long>> sets;
    bool has(const std::string& set, const std::string& f) const {
        auto s = sets.find(set);
        return s != sets.end() && s->second.count(f);
    }
    // On a miss it records a non-fatal failure and returns a sentinel no field takes, so the
    // caller's EXPECT also fails and the test goes on to check the other fields.
    long long at(const std::string& set, const std::string& f) const {
        auto s = sets.find(set);
        if (s == sets.end() || !s->second.count(f)) {
            ADD_FAILURE() << set << "." << f << " not parsed";
            return -999999;
        }
        return s->second.at(f);
    }
};

// Runs trace_headers over a raw stream of the given NAL units.
parsed trace(const std::vector<nal>& nals) {
    // The process id in the name keeps parallel test processes from overwriting each other's file.
    std::string path = std::string(::testing::TempDir()) + "h264e_sps_pps_" + std::to_string(getpid()) + ".h264";
    {
        std::ofstream f(path, std::ios::binary);
        // Each unit already carries its four-byte start code, so plain concatenation yields an
        // Annex B stream.
        for (auto& n : nals) f.write(reinterpret_cast<const char*>(n.data()), static_cast<std::streamsize>(n.size()));
    }
    // Single quotes keep a temp dir containing spaces as one argument.
    std::string cmd = "ffmpeg -hide_banner -nostdin -loglevel info -f h264 -i '" + path +
                      "' -c copy -bsf:v trace_headers -f null - 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    parsed out;
    if (!p) {
        ADD_FAILURE() << "cannot run ffmpeg";
        return out;
    }
    // Matches a field line's tail: bit position, element name, its bit string, then a signed
    // decimal value at the end. For example, "] 24 profile_idc 01100100 = 100" gives name
    // profile_idc and value 100.
    std::regex field(R"(\] \d+\s+(\S+)\s+[01]+ = (-?\d+)$)");
    std::string line, section;
    char buf[512];
    // A line longer than the buffer is read in pieces. The later pieces lack the "[trace_headers"
    // tag and are dropped.
    while (fgets(buf, sizeof buf, p)) {
        line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.find("[trace_headers") == std::string::npos) continue;
        if (line.find("] Sequence Parameter Set") != std::string::npos) {
            section = "SPS";
            // The last copy seen wins, so fields from an earlier copy cannot linger.
            out.sets.erase(section);  // extradata and packets repeat the same sets
            continue;
        }
        if (line.find("] Picture Parameter Set") != std::string::npos) {
            // The PPS id is itself a field of the set, so its fields go under "PPS?" until
            // pic_parameter_set_id is read. NAL header fields stay under that key.
            section = "PPS?";
            continue;
        }
        std::smatch m;
        if (std::regex_search(line, m, field) && !section.empty()) {
            std::string name = m[1];
            long long v = std::stoll(m[2]);
            // From here on, this PPS's fields go under "PPS0" or "PPS1", and any earlier copy of
            // the same id is dropped.
            if (section == "PPS?" && name == "pic_parameter_set_id") {
                section = "PPS" + std::to_string(v);
                out.sets.erase(section);
            }
            out.sets[section][name] = v;
        } else if (line.find("] ") != std::string::npos && line.find(" = ") == std::string::npos) {
            section.clear();  // another header kind
        }
    }
    pclose(p);
    unlink(path.c_str());
    return out;
}

// RBSP bits of a NAL unit without its start code and header byte.
std::vector<bool> rbsp_bits(const nal& n) {
    // Index 5 skips the four-byte start code and the one-byte NAL header. Emulation prevention is
    // undone: in 00 00 03 01, the 03 is dropped, giving 00 00 01.
    std::vector<VX_U8> rbsp;
    int zeros = 0;
    for (size_t i = 5; i < n.size(); i++) {
        // The zero count is reset after a removed 03, so 00 00 03 00 00 03 loses both escape
        // bytes.
        if (zeros >= 2 && n[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = n[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(n[i]);
    }
    std::vector<bool> bits;
    for (VX_U8 b : rbsp)
        for (int k = 7; k >= 0; k--) bits.push_back((b >> k) & 1);
    return bits;
}

// The subset SPS as a plain SPS: header 0x67 and the ten SVC extension bits
// removed (returned through svc), trailing bits and emulation prevention again.
nal subset_to_plain(const nal& n, std::string& svc) {
    // Expects an RBSP ending in a set stop bit with more than ten payload bits before it. Trailing
    // zero padding is removed first, then the stop bit.
    std::vector<bool> bits = rbsp_bits(n);
    while (!bits.empty() && !bits.back()) bits.pop_back();
    bits.pop_back();  // stop bit
    svc.clear();
    // The last ten payload bits are the SVC extension read out as a '0'/'1' string, most
    // significant bit first.
    for (size_t i = bits.size() - 10; i < bits.size(); i++) svc += bits[i] ? '1' : '0';
    bits.resize(bits.size() - 10);
    // Trailing bits are rebuilt as a stop bit, then zeros up to a byte boundary.
    bits.push_back(true);
    while (bits.size() % 8) bits.push_back(false);
    // Start code plus the header byte the test expects of a plain SPS.
    std::vector<VX_U8> raw = {0, 0, 0, 1, 0x67};
    for (size_t i = 0; i < bits.size(); i += 8) {
        VX_U8 b = 0;
        for (int k = 0; k < 8; k++) b = static_cast<VX_U8>((b << 1) | bits[i + k]);
        raw.push_back(b);
    }
    // Sized at twice the raw length for the inserted escape bytes, then cut to the length the scan
    // returns.
    nal out(raw.size() * 2);
    out.resize(H264eScanAndAdd03(raw.data(), out.data(), static_cast<VX_U32>(raw.size()), 4));
    return out;
}

// One table row: the channel's creation settings, the overrides the test writes into the context,
// and the values the SPS and PPS must carry. The sentinels 2 and 9 mean "keep the driver's own
// choice".
struct config {
    const char* name;
    chn_config chn;
    VX_U32 poc_type = 0;
    // Reference parameters in the order base, enhance, prediction enabled.
    H264eRefParam ref{1, 0, 1};
    VX_U32 entropy_i = 2, entropy_p = 2;  // 2: the profile's default
    VX_S32 chroma_offset = 0;
    VX_U32 trans_intra = 9, trans_inter = 9;  // 9: the profile's default
    bool vui_signal = true, timing = false, sar255 = false, overscan = false, restriction = false;
    // expected
    int profile_idc = 0, level_idc = 0, num_ref = 0;
    // The expected value: every row keeps 4 except the prediction-off row, which expects 6.
    int log2_frame_num_minus4 = 4;
};

std::vector<config> configs() {
    std::vector<config> v;
    {
        // Aggregate order: name, channel settings, POC type, reference parameters. The later
        // members keep their defaults unless set below.
        config c{"baseline 1080p", {}, 0, {1, 0, 1}};
        c.chn.width = 1920, c.chn.height = 1080, c.chn.profile = 0;
        c.profile_idc = 66, c.level_idc = 42, c.num_ref = 1;
        v.push_back(c);
    }
    {
        config c{"main 720p poc1 two PPS", {}, 1, {1, 0, 1}};
        c.chn.width = 1280, c.chn.height = 720, c.chn.profile = 1;
        c.entropy_i = 0, c.entropy_p = 1;
        c.profile_idc = 77, c.level_idc = 31, c.num_ref = 1;
        v.push_back(c);
    }
    {
        config c{"high 2160p poc2 sar255 overscan timing restriction", {}, 2, {1, 0, 1}};
        c.chn.width = 3840, c.chn.height = 2160, c.chn.profile = 2;
        c.chroma_offset = -2, c.timing = true, c.sar255 = true, c.overscan = true, c.restriction = true;
        c.profile_idc = 100, c.level_idc = 51, c.num_ref = 1;
        v.push_back(c);
    }
    {
        // 350x286 is not a multiple of 16 in either direction, so this row exercises cropping.
        // DualP with an SP interval lowers the expected max_num_ref_frames from 2 to 1 (see the
        // adjustment in the test body).
        config c{"high 350x286 cropped DualP sp", {}, 0, {1, 1, 1}};
        c.chn.width = 350, c.chn.height = 286, c.chn.profile = 2, c.chn.gop_mode = 1, c.chn.sp_interval = 2;
        c.trans_intra = 1, c.trans_inter = 1;  // 4x4 only: no 8x8 transform
        c.profile_idc = 100, c.level_idc = 20, c.num_ref = 2;
        v.push_back(c);
    }
    {
        config c{"main SmartP restriction only", {}, 0, {1, 1, 1}};
        c.chn.width = 640, c.chn.height = 480, c.chn.profile = 1, c.chn.gop_mode = 2;
        c.vui_signal = false, c.restriction = true;
        c.profile_idc = 77, c.level_idc = 30, c.num_ref = 3;
        v.push_back(c);
    }
    {
        // With prediction off, the expected reference count of 2 matches the {0, 0, {1, 0, 0}} row
        // of the reference-count table below.
        config c{"baseline no VUI, prediction off", {}, 0, {1, 0, 0}};
        c.chn.width = 256, c.chn.height = 128, c.chn.profile = 0;
        c.vui_signal = false;
        c.profile_idc = 66, c.level_idc = 20, c.num_ref = 2, c.log2_frame_num_minus4 = 6;
        v.push_back(c);
    }
    {
        // Profile 3 makes the driver write a subset SPS, which the test rewrites as a plain SPS
        // before parsing.
        config c{"svc-t 1080p subset SPS", {}, 0, {2, 1, 1}};
        c.chn.width = 1920, c.chn.height = 1080, c.chn.profile = 3;
        c.profile_idc = 83, c.level_idc = 42, c.num_ref = 2;
        v.push_back(c);
    }
    return v;
}

// Every test loads the driver afresh. TearDown unloads it even after a failed assertion.
class H264eParamSet : public ::testing::TestWithParam<config> {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }
};

TEST_P(H264eParamSet, ParsedByFfmpegAsConfigured) {
    const config& c = GetParam();
    chn_config cc = c.chn;
    ASSERT_EQ(create(0, cc), 0);
    H264eChnCtx* x = ctx(0);
    // The overrides go into the context after create and before the first start, so the parameter
    // sets written at that start carry them.
    x->stRefParam = c.ref;
    x->stPoc.pending_pic_order_cnt_type = c.poc_type;
    if (c.entropy_i != 2) x->stEntropy.u32EntropyEncModeI = c.entropy_i;
    if (c.entropy_p != 2) x->stEntropy.u32EntropyEncModeP = c.entropy_p;
    if (c.trans_intra != 9) x->stTrans.IntraTransMode = c.trans_intra;
    if (c.trans_inter != 9) x->stTrans.InterTransMode = c.trans_inter;
    x->stTrans.chroma_qp_index_offset = c.chroma_offset;
    x->stVui.video_signal_type_present_flag = c.vui_signal;
    if (c.timing) {
        x->stVui.timing_info_present_flag = 1;
        x->stVui.num_units_in_tick = 1001;
        x->stVui.time_scale = 60000;
        x->stVui.fixed_frame_rate_flag = 1;
    }
    if (c.sar255) {
        x->stVui.aspect_ratio_info_present_flag = 1;
        x->stVui.aspect_ratio_idc = 255;
        x->stVui.sar_width = 4;
        x->stVui.sar_height = 3;
    }
    if (c.overscan) {
        x->stVui.overscan_info_present_flag = 1;
        x->stVui.overscan_appropriate_flag = 1;
    }
    x->stVui.bitstream_restriction_flag = c.restriction;

    picture p(0, 1);
    ASSERT_EQ(start(0, p), 0);
    std::vector<nal> nals;
    // Walks the ring from write tail to write head. Each packet starts with a 64-byte
    // H264eNaluHead whose PackLen counts that head, the payload and the padding. The position
    // wraps modulo the buffer length. Only packets whose head type is 7 or 8 are kept.
    VX_U32 pos = cb(0)->u32WrTail;
    while (pos != cb(0)->u32WrHead) {
        auto* h = reinterpret_cast<H264eNaluHead*>(x->pu8BufVirAddr + pos);
        if (h->u8Type == 7 || h->u8Type == 8)
            nals.push_back(ring_bytes(0, pos + 64, h->u32PackLen - 64 - h->u32Padding));
        pos = (pos + h->u32PackLen) % x->u32BufLen;
    }
    bool two_pps = c.entropy_i != 2 && c.entropy_i != c.entropy_p;
    ASSERT_EQ(nals.size(), two_pps ? 3u : 2u);
    // The subset SPS is turned into a plain one, so every SPS check below runs on it unchanged.
    if (c.profile_idc == 83) {
        ASSERT_EQ(nals[0][4], 0x6F) << "subset SPS";
        std::string svc;
        nals[0] = subset_to_plain(nals[0], svc);
        EXPECT_EQ(svc, "0000000100") << "SVC extension: only slice_header_restriction_flag set";
    } else {
        ASSERT_EQ(nals[0][4], 0x67);
    }
    parsed t = trace(nals);

    // Size in macroblocks, rounded up: 1080 gives 68 and 350 gives 22.
    VX_U32 w16 = (cc.width + 15) / 16, h16 = (cc.height + 15) / 16;
    EXPECT_EQ(t.at("SPS", "profile_idc"), c.profile_idc);
    EXPECT_EQ(t.at("SPS", "level_idc"), c.level_idc);
    EXPECT_EQ(t.at("SPS", "constraint_set0_flag"), 0);
    EXPECT_EQ(t.at("SPS", "seq_parameter_set_id"), 0);
    // Only these profiles carry chroma_format_idc and the scaling-matrix flag in the SPS, and
    // transform_8x8_mode_flag in the PPS.
    bool high = c.profile_idc >= 100 || c.profile_idc == 83;
    EXPECT_EQ(t.has("SPS", "chroma_format_idc"), high);
    if (high) {
        EXPECT_EQ(t.at("SPS", "chroma_format_idc"), 1);
        EXPECT_EQ(t.at("SPS", "seq_scaling_matrix_present_flag"), 0);
    }
    EXPECT_EQ(t.at("SPS", "log2_max_frame_num_minus4"), c.log2_frame_num_minus4);
    EXPECT_EQ(t.at("SPS", "pic_order_cnt_type"), c.poc_type);
    if (c.poc_type == 0) {
        // A value of 12 means a 16-bit POC LSB.
        EXPECT_EQ(t.at("SPS", "log2_max_pic_order_cnt_lsb_minus4"), 12);
    }
    if (c.poc_type == 1) {
        EXPECT_EQ(t.at("SPS", "delta_pic_order_always_zero_flag"), 1);
        EXPECT_EQ(t.at("SPS", "offset_for_non_ref_pic"), 1);
        EXPECT_EQ(t.at("SPS", "offset_for_top_to_bottom_field"), 0);
        EXPECT_EQ(t.at("SPS", "num_ref_frames_in_pic_order_cnt_cycle"), 1);
        EXPECT_EQ(t.at("SPS", "offset_for_ref_frame[0]"), 2);
    }
    int max_ref = c.num_ref;
    // For the 350x286 DualP row (SP interval 2, base 1, enhance 1), the expected count drops from
    // 2 to 1.
    if (c.chn.gop_mode == 1 && c.chn.sp_interval != 0 && c.ref.u32Base == 1 && c.ref.u32Enhance == 1) max_ref -= 1;
    EXPECT_EQ(t.at("SPS", "max_num_ref_frames"), max_ref);
    EXPECT_EQ(t.at("SPS", "gaps_in_frame_num_allowed_flag"), 1);
    EXPECT_EQ(t.at("SPS", "pic_width_in_mbs_minus1"), w16 - 1);
    EXPECT_EQ(t.at("SPS", "pic_height_in_map_units_minus1"), h16 - 1);
    EXPECT_EQ(t.at("SPS", "frame_mbs_only_flag"), 1);
    EXPECT_EQ(t.at("SPS", "direct_8x8_inference_flag"), 1);
    bool crop = cc.width % 16 || cc.height % 16;
    EXPECT_EQ(t.at("SPS", "frame_cropping_flag"), crop);
    if (crop) {
        EXPECT_EQ(t.at("SPS", "frame_crop_left_offset"), 0);
        // Offsets are in the two-pixel crop units of 4:2:0 frames: (352 - 350) / 2 = 1 on the
        // right and (288 - 286) / 2 = 1 at the bottom.
        EXPECT_EQ(t.at("SPS", "frame_crop_right_offset"), (w16 * 16 - cc.width) / 2);
        EXPECT_EQ(t.at("SPS", "frame_crop_top_offset"), 0);
        EXPECT_EQ(t.at("SPS", "frame_crop_bottom_offset"), (h16 * 16 - cc.height) / 2);
    }
    // VUI is present as soon as any part of it is on. The SmartP row has VUI with only
    // bitstream_restriction_flag set.
    bool vui = c.vui_signal || c.timing || c.sar255 || c.overscan || c.restriction;
    EXPECT_EQ(t.at("SPS", "vui_parameters_present_flag"), vui);
    if (vui) {
        EXPECT_EQ(t.at("SPS", "aspect_ratio_info_present_flag"), c.sar255);
        if (c.sar255) {
            EXPECT_EQ(t.at("SPS", "aspect_ratio_idc"), 255);
            EXPECT_EQ(t.at("SPS", "sar_width"), 4);
            EXPECT_EQ(t.at("SPS", "sar_height"), 3);
        }
        EXPECT_EQ(t.at("SPS", "overscan_info_present_flag"), c.overscan);
        if (c.overscan) {
            EXPECT_EQ(t.at("SPS", "overscan_appropriate_flag"), 1);
        }
        EXPECT_EQ(t.at("SPS", "video_signal_type_present_flag"), c.vui_signal);
        if (c.vui_signal) {
            EXPECT_EQ(t.at("SPS", "video_format"), 5);
            EXPECT_EQ(t.at("SPS", "video_full_range_flag"), 1);
            EXPECT_EQ(t.at("SPS", "colour_description_present_flag"), 1);
            EXPECT_EQ(t.at("SPS", "colour_primaries"), 1);
            EXPECT_EQ(t.at("SPS", "transfer_characteristics"), 1);
            EXPECT_EQ(t.at("SPS", "matrix_coefficients"), 1);
        }
        EXPECT_EQ(t.at("SPS", "chroma_loc_info_present_flag"), 0);
        EXPECT_EQ(t.at("SPS", "timing_info_present_flag"), c.timing);
        if (c.timing) {
            EXPECT_EQ(t.at("SPS", "num_units_in_tick"), 1001);
            EXPECT_EQ(t.at("SPS", "time_scale"), 60000);
            EXPECT_EQ(t.at("SPS", "fixed_frame_rate_flag"), 1);
        }
        EXPECT_EQ(t.at("SPS", "nal_hrd_parameters_present_flag"), 0);
        EXPECT_EQ(t.at("SPS", "pic_struct_present_flag"), 0);
        EXPECT_EQ(t.at("SPS", "bitstream_restriction_flag"), c.restriction);
        if (c.restriction) {
            EXPECT_EQ(t.at("SPS", "motion_vectors_over_pic_boundaries_flag"), 1);
            EXPECT_EQ(t.at("SPS", "log2_max_mv_length_horizontal"), 7);
            EXPECT_EQ(t.at("SPS", "log2_max_mv_length_vertical"), 6);
            EXPECT_EQ(t.at("SPS", "max_num_reorder_frames"), 0);
            // Compared with the full reference count, not the max_ref lowered above.
            EXPECT_EQ(t.at("SPS", "max_dec_frame_buffering"), c.num_ref);
        }
    }

    // Sentinel 2 means the profile's default: CAVLC for baseline (66), CABAC otherwise. An
    // explicit 1 selects CABAC.
    bool cabac_i = c.entropy_i == 2 ? c.profile_idc != 66 : c.entropy_i == 1;
    EXPECT_EQ(t.at("PPS0", "seq_parameter_set_id"), 0);
    EXPECT_EQ(t.at("PPS0", "entropy_coding_mode_flag"), cabac_i);
    EXPECT_EQ(t.at("PPS0", "num_slice_groups_minus1"), 0);
    EXPECT_EQ(t.at("PPS0", "pic_init_qp_minus26"), 0);
    EXPECT_EQ(t.at("PPS0", "chroma_qp_index_offset"), c.chroma_offset);
    EXPECT_EQ(t.at("PPS0", "deblocking_filter_control_present_flag"), 1);
    EXPECT_EQ(t.at("PPS0", "constrained_intra_pred_flag"), 0);
    // The second PPS exists only in the two-PPS case and carries the other entropy mode.
    EXPECT_EQ(t.sets.count("PPS1"), two_pps ? 1u : 0u);
    if (two_pps) {
        EXPECT_EQ(t.at("PPS1", "entropy_coding_mode_flag"), !cabac_i);
    }
    EXPECT_EQ(t.has("PPS0", "transform_8x8_mode_flag"), high);
    if (high) {
        // 8x8 transform is off only when both intra and inter are set to 1; the sentinel 9 leaves
        // it on.
        bool t8 = !(c.trans_intra == 1 && c.trans_inter == 1);
        EXPECT_EQ(t.at("PPS0", "transform_8x8_mode_flag"), t8);
        EXPECT_EQ(t.at("PPS0", "pic_scaling_matrix_present_flag"), 0);
        EXPECT_EQ(t.at("PPS0", "second_chroma_qp_index_offset"), c.chroma_offset);
    }
}

// Parameter names may hold only letters, digits and underscores, so "baseline 1080p" becomes
// "baseline_1080p".
INSTANTIATE_TEST_SUITE_P(Table, H264eParamSet, ::testing::ValuesIn(configs()),
                         [](const ::testing::TestParamInfo<config>& i) {
                             std::string n = i.param.name;
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Calls H264eInitSPS on a zeroed context with only size and reference state set, so the level
// depends on the picture size alone. For example, 1920x1080 gives 42, and 4096x4096 stays at 51.
TEST(H264eLevel, FromMacroblockCountAlone) {
    struct row {
        VX_U32 w, h;
        int level;
    } rows[] = {{176, 144, 10}, {352, 288, 20}, {1280, 720, 31}, {1920, 1080, 42}, {3840, 2160, 51}, {4096, 4096, 51}};
    ASSERT_EQ(load(), 0);
    for (auto& r : rows) {
        H264eChnCtx c{};
        c.stAttr.u32PicWidth = r.w;
        c.stAttr.u32PicHeight = r.h;
        c.stRefState.bEnablePred = 1;
        c.stRefState.u32Base = 1;
        c.stRefState.u32Enhance = 1;
        ASSERT_EQ(H264eInitSPS(&c), 0);
        EXPECT_EQ(c.stSps.level_idc, r.level) << r.w << "x" << r.h;
    }
    unload();
}

// Calls the counter directly, with no driver loaded. With DualP and base 1, enhance 3, an SP
// interval of 5 gives 2 where an interval of 0 gives 3.
TEST(H264eRefFrames, CountPerGopMode) {
    struct row {
        VX_U32 mode, sp;
        H264eRefParam ref;
        int n;
    } rows[] = {
        {0, 0, {1, 0, 1}, 1}, {0, 0, {1, 1, 1}, 1}, {0, 0, {1, 2, 1}, 2}, {0, 0, {2, 0, 1}, 2}, {0, 0, {1, 0, 0}, 2},
        {1, 0, {1, 2, 1}, 2}, {1, 0, {1, 3, 1}, 3}, {1, 0, {2, 1, 1}, 2}, {1, 0, {2, 2, 1}, 3}, {1, 5, {1, 3, 1}, 2},
        {1, 0, {1, 2, 0}, 3}, {1, 0, {1, 1, 0}, 2}, {2, 0, {1, 0, 1}, 2}, {2, 0, {1, 1, 1}, 3}, {2, 0, {2, 0, 1}, 3},
        {3, 0, {3, 0, 1}, 3}, {3, 0, {1, 3, 1}, 2}, {3, 0, {1, 4, 1}, 3}, {3, 0, {1, 0, 0}, 3}, {4, 0, {1, 0, 1}, 3},
    };
    for (auto& r : rows) {
        // GOP attribute order: mode, SP interval, B-frame count, and a last member left at 0.
        H264eGopAttr g{r.mode, r.sp, 0, 0};
        EXPECT_EQ(H264eGetNumRefFrames(&r.ref, &g), r.n)
            << "mode " << r.mode << " base " << r.ref.u32Base << " enh " << r.ref.u32Enhance;
    }
}

}  // namespace
