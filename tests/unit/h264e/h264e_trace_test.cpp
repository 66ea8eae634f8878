// Slice-header and SEI fields of coded streams as ffmpeg's trace_headers filter
// reads them, against the GOP rules' worked sequences.
#include <gtest/gtest.h>

#include "h264e_harness.h"
#include "h264e_oracle.h"
#include "vxk_h264e_engine.h"

using namespace h264e_test;

namespace {

VX_S32 set_ref(VX_U32 base, VX_U32 enhance, VX_U32 pred, VX_U32 gop_mode = 0) {
    return set_ref_param(0, base, enhance, pred, gop_mode);
}

std::string code(const chn_config& cfg, int pictures, const char* name, const std::vector<VX_U32>& types = {}) {
    int failures = 0;
    std::string f = write_stream(code_pictures(0, cfg, pictures, &failures, types), name);
    EXPECT_EQ(failures, 0);
    return f;
}

// recovery_frame_cnt of every recovery-point SEI, in stream order.
std::vector<long> recovery_counts(const std::string& f) {
    std::vector<long> cnt;
    for (const auto& n : trace_headers(f)) {
        std::vector<long> v = n.all("recovery_frame_cnt");
        cnt.insert(cnt.end(), v.begin(), v.end());
    }
    return cnt;
}

class H264eTrace : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }
};

TEST_F(H264eTrace, NormalPTwoLayersTypesFrameNumPocListsAndMarking) {
    chn_config cfg;
    ASSERT_EQ(create(0, cfg), 0);
    ASSERT_EQ(set_ref(2, 1, 1), 0);
    auto s = traced_slices(code(cfg, 9, "normalp211"));
    ASSERT_EQ(s.size(), 9u);
    // Types after the IDR: 5, 3, 5, 2, ... (5: no reference; 3: base from long-term 0;
    // 2: base closing the period, replacing long-term 0).
    const int type[9] = {0, 5, 3, 5, 2, 5, 3, 5, 2};
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const traced_nal& n = s[static_cast<size_t>(k)];
        EXPECT_EQ(n.get("nal_ref_idc"), type[k] == 5 ? 0 : 3);
        EXPECT_EQ(n.get("nal_unit_type"), k == 0 ? 5 : 1);
        // A non-reference picture shares its frame_num with the one after it.
        EXPECT_EQ(n.get("frame_num"), (k + 1) / 2);
        EXPECT_EQ(n.get("pic_order_cnt_lsb"), k);
        if (k == 0) {
            EXPECT_EQ(n.get("long_term_reference_flag"), 1) << "a long-term IDR";
            continue;
        }
        EXPECT_EQ(n.get("num_ref_idx_l0_active_minus1"), 0);
        if (type[k] == 5) {
            EXPECT_EQ(n.get("ref_pic_list_modification_flag_l0"), 0);
        } else {
            EXPECT_EQ(n.all("modification_of_pic_nums_idc"), (std::vector<long>{2, 3}));
            EXPECT_EQ(n.get("long_term_pic_num"), 0) << "long-term 0 first";
        }
        if (type[k] == 2) {
            // 2(0) 1(0) 4(1) 6(0): long-term 0 dropped, the short-term picture
            // before dropped, one long-term index, this picture becomes long-term 0.
            EXPECT_EQ(n.all("memory_management_control_operation"), (std::vector<long>{2, 1, 4, 6, 0}));
            EXPECT_EQ(n.all("long_term_pic_num"), (std::vector<long>{0, 0}));
            EXPECT_EQ(n.get("difference_of_pic_nums_minus1"), 0);
            EXPECT_EQ(n.get("max_long_term_frame_idx_plus1"), 1);
            EXPECT_EQ(n.get("long_term_frame_idx"), 0);
        } else if (type[k] == 3) {
            EXPECT_EQ(n.get("adaptive_ref_pic_marking_mode_flag"), 0);
        }
    }
}

TEST_F(H264eTrace, FrameNumWrapsAt256AndUserIdrPicId) {
    chn_config cfg;
    cfg.gop = 100000;
    ASSERT_EQ(create(0, cfg), 0);
    ASSERT_EQ(set_param(45, 0, H264eIdrPicIdCfg{1, 77}), 0);
    std::string f = code(cfg, 300, "wrap");
    int rc = 0;
    EXPECT_EQ(decode_errors(f, &rc), "");
    EXPECT_EQ(probe_stream(f).frames, 300);
    auto s = traced_slices(f);
    ASSERT_EQ(s.size(), 300u);
    EXPECT_EQ(s[0].get("idr_pic_id"), 77);
    for (int k = 0; k < 300; ++k) ASSERT_EQ(s[static_cast<size_t>(k)].get("frame_num"), k % 256) << k;
}

}  // namespace

namespace {

// SmartP {1,1,1} without hold: the kind-9 picture after the first base period
// finds two long-term and no short-term frames; marking the absent short-term
// picture unused (1(0)) would be a stream error, so it carries 4(1) 4(2) 6(1) only.
TEST_F(H264eTrace, SmartPKind9WithoutShortTermMarksNoAbsentPicture) {
    // Pictures with two references: simple macroblock mode (libx264 predicts from one).
    chn_config cfg;
    cfg.gop_mode = H264E_GOPMODE_SMARTP;
    cfg.profile = 0;
    cfg.buf_size = 256 * 128 * 6;
    ASSERT_EQ(create(0, cfg), 0);
    ASSERT_EQ(set_ref(1, 1, 1, H264E_GOPMODE_SMARTP), 0);
    ASSERT_EQ(set_param(34, 0, H264eDblkCfg{1, 0, 0}), 0);
    vxk_h264e_engine_knob(0, "simple_mb", 1);
    std::string f = code(cfg, 6, "smartp_kind9", {0, 1, 1, 1, 6, 1});
    int rc = 0;
    EXPECT_EQ(decode_errors(f, &rc), "");
    EXPECT_EQ(rc, 0);
    auto s = traced_slices(f);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[4].get("slice_type") % 5, 0);
    EXPECT_EQ(s[4].all("memory_management_control_operation"), (std::vector<long>{4, 4, 6, 0}));
    EXPECT_EQ(s[4].all("max_long_term_frame_idx_plus1"), (std::vector<long>{1, 2}));
    EXPECT_EQ(s[4].get("long_term_frame_idx"), 1);
}

}  // namespace

namespace {

// A refresh line count of 0 is read as one line: at 1080 lines (68 macroblock rows)
// the refresh start promises recovery after 67 further pictures, one row each.
TEST_F(H264eTrace, RefreshLineZeroRecoversAfterOneRowPerPicture) {
    chn_config cfg;
    cfg.width = 1920;
    cfg.height = 1080;
    cfg.gop = 100000;
    ASSERT_EQ(create(0, cfg), 0);
    ASSERT_EQ(set_param(54, 0, H264eIntraRefreshCfg{1, 0, 0, 30}), 0);
    std::string f = code(cfg, 4, "refresh0", {0, 1, 0, 1});
    int rc = 0;
    EXPECT_EQ(decode_errors(f, &rc), "");
    EXPECT_EQ(recovery_counts(f), (std::vector<long>{67}));
}

}  // namespace

namespace {

struct nal_unit {
    int type = 0, ref_idc = 0;
    std::vector<uint8_t> bytes;  // from the NAL header on, escaped as in the stream
};

std::vector<nal_unit> split_nals(const std::vector<uint8_t>& s) {
    std::vector<nal_unit> v;
    size_t i = 0;
    auto next_start = [&](size_t from) {
        for (size_t k = from; k + 2 < s.size(); ++k)
            if (s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1) return k;
        return s.size();
    };
    i = next_start(0);
    while (i < s.size()) {
        size_t from = i + 3, to = next_start(from);
        size_t end = to;
        while (end > from && s[end - 1] == 0) --end;  // the next start code's leading zero
        nal_unit n;
        n.bytes.assign(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(end));
        if (!n.bytes.empty()) {
            n.type = n.bytes[0] & 0x1F;
            n.ref_idc = (n.bytes[0] >> 5) & 3;
            v.push_back(n);
        }
        i = to;
    }
    return v;
}

// Profile svc-t in NormalP {2,1,1}: every slice follows a type-14 prefix whose
// header extension carries the IDR flag, the temporal layer of the picture's
// reference type and, on a framework IDR of type 5, output_flag 0. ffmpeg cannot
// open a stream whose only SPS is the subset SPS, so the units are read here.
TEST_F(H264eTrace, SvcPrefixBeforeEverySliceCarriesLayerAndIdrFields) {
    chn_config cfg;
    cfg.profile = 3;
    ASSERT_EQ(create(0, cfg), 0);
    int failures = 0;
    const std::vector<VX_U32> types = {0, 1, 1, 1, 1, 5, 1, 1, 1};
    std::vector<uint8_t> stream = code_pictures(0, cfg, static_cast<int>(types.size()), &failures, types);
    EXPECT_EQ(failures, 0);
    // Reference types after each IDR: 0, then 5, 3, 5, 2 (temporal layers 0, 2, 1, 2, 0).
    const int ref_type[9] = {0, 5, 3, 5, 2, 0, 5, 3, 5};
    auto layer = [](int t) { return t == 3 ? 1 : (t == 4 || t == 5) ? 2 : 0; };
    std::vector<nal_unit> nals = split_nals(stream);
    size_t pic = 0;
    for (size_t i = 0; i < nals.size(); ++i) {
        const nal_unit& n = nals[i];
        if (n.type == 14) {
            ASSERT_LT(i + 1, nals.size()) << "a prefix at the end of the stream";
            EXPECT_TRUE(nals[i + 1].type == 1 || nals[i + 1].type == 5) << "prefix before NAL " << nals[i + 1].type;
            continue;
        }
        if (n.type != 1 && n.type != 5) continue;
        SCOPED_TRACE(pic);
        ASSERT_LT(pic, types.size());
        ASSERT_GT(i, 0u);
        const nal_unit& p = nals[i - 1];
        ASSERT_EQ(p.type, 14) << "slice without its prefix";
        ASSERT_EQ(p.bytes.size(), 5u);
        bool idr = n.type == 5;
        EXPECT_EQ(idr, types[pic] == 0 || types[pic] == 5);
        EXPECT_EQ(p.ref_idc, n.ref_idc);
        uint32_t word = (static_cast<uint32_t>(p.bytes[1]) << 16) | (p.bytes[2] << 8) | p.bytes[3];
        uint32_t want = (idr ? 0xC0u : 0x80u) << 16 | 0xC000u | static_cast<uint32_t>(layer(ref_type[pic])) << 5 | 0x8u |
                        (types[pic] == 5 ? 0u : 0x4u) | 0x3u;
        EXPECT_EQ(word, want) << std::hex << word;
        // prefix_nal_unit_svc: store_ref_base_pic_flag and the extension flag 0 on
        // reference pictures, then the stop bit.
        EXPECT_EQ(p.bytes[4], n.ref_idc ? 0x20 : 0x80);
        ++pic;
    }
    EXPECT_EQ(pic, types.size());
}

}  // namespace

namespace {

// A later IDR request with intra refresh on starts a refresh cycle (two lines a
// step, 8 macroblock rows: recovery after 3 further pictures). With I slices the
// step's rows are an I slice under the I-slice header and marking; with slices of
// two lines the rest are P slices, without a split libx264's single P slice has no
// boundary at the step's end and every slice is intra. All slices of the picture
// carry the same frame_num, POC and marking.
TEST_F(H264eTrace, RefreshStartCodesItsStepAsAnISliceWithThePicturesFields) {
    struct refresh_case {
        const char* name;
        VX_U32 profile;
        bool split;
        std::vector<long> slice_types;  // of the refresh start, mod 5
    } cases[] = {
        {"CABAC, no split", 1, false, {2, 2, 2, 2}},
        {"CAVLC, no split", 0, false, {2, 2, 2, 2}},
        {"CABAC, slices of two lines", 1, true, {2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chn_config cfg;
        cfg.profile = c.profile;
        cfg.gop = 1000;
        ASSERT_EQ(create(0, cfg), 0);
        if (c.split) {
            ASSERT_EQ(set_param(19, 0, H264eSliceSplitCfg{1, 1, 2}), 0);
        }
        ASSERT_EQ(set_param(54, 0, H264eIntraRefreshCfg{1, 1, 2, 30}), 0);
        std::string f = code(cfg, 6, "refresh_islice", {0, 1, 1, 0, 1, 1});
        int rc = 0;
        EXPECT_EQ(decode_errors(f, &rc), "");
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(vxk_h264e_engine_mismatches(0), 0);
        EXPECT_EQ(recovery_counts(f), (std::vector<long>{3}));
        auto s = traced_slices(f);
        // Pictures 0..2 and 4..5 are one slice each (split: 4 each); the refresh start has four.
        size_t per = c.split ? 4 : 1, first = 3 * per;
        ASSERT_EQ(s.size(), 5 * per + 4);
        std::vector<long> types;
        for (size_t k = first; k < first + 4; ++k) {
            SCOPED_TRACE(k);
            const traced_nal& n = s[k];
            types.push_back(n.get("slice_type") % 5);
            EXPECT_EQ(n.get("first_mb_in_slice"), static_cast<long>(k - first) * 32);
            EXPECT_EQ(n.get("nal_unit_type"), 1);
            EXPECT_EQ(n.get("nal_ref_idc"), s[first].get("nal_ref_idc"));
            EXPECT_NE(n.get("nal_ref_idc"), 0);
            EXPECT_EQ(n.get("frame_num"), 3);
            EXPECT_EQ(n.get("pic_order_cnt_lsb"), 3);
            EXPECT_EQ(n.get("adaptive_ref_pic_marking_mode_flag"), s[first].get("adaptive_ref_pic_marking_mode_flag"));
            EXPECT_EQ(n.all("memory_management_control_operation"),
                      s[first].all("memory_management_control_operation"));
            EXPECT_EQ(n.get("slice_qp_delta"), 30 - 26);
        }
        EXPECT_EQ(types, c.slice_types);
        // The picture after it predicts from it as a P picture.
        EXPECT_EQ(s[first + 4].get("slice_type") % 5, 0);
        EXPECT_EQ(s[first + 4].get("frame_num"), 4);
        EXPECT_EQ(destroy(0), 0);
        vxk_h264e_engine_reset();
    }
}

}  // namespace

namespace {

// DualP {1,0,1} with SP interval 3 and kind-8 pictures (type 8): the IDR is
// long-term 0; a kind-8 picture drops long-term 0 and becomes it (2(0) 6(0)); the
// list is the short-term picture the sliding window left (two frames), then
// long-term 0, without modification. Pictures with two references need simple
// macroblock mode (libx264 predicts from one).
TEST_F(H264eTrace, DualPKind8PicturesReplaceLongTermZeroAndUseTwoReferences) {
    chn_config cfg;
    cfg.gop_mode = 1;
    cfg.sp_interval = 3;
    cfg.profile = 0;
    cfg.buf_size = 256 * 128 * 6;
    ASSERT_EQ(create(0, cfg), 0);
    ASSERT_EQ(set_ref(1, 0, 1, 1), 0);
    ASSERT_EQ(set_param(34, 0, H264eDblkCfg{1, 0, 0}), 0);
    vxk_h264e_engine_knob(0, "simple_mb", 1);
    const std::vector<VX_U32> types = {0, 1, 1, 8, 1, 1, 8, 1, 1};
    std::string f = code(cfg, 9, "dualp_kind8", types);
    int rc = 0;
    EXPECT_EQ(decode_errors(f, &rc), "");
    EXPECT_EQ(rc, 0);
    // Picture numbers from 1; 0: no second reference.
    const VX_U32 ref0[9] = {0, 1, 2, 3, 3, 5, 6, 6, 8}, ref1[9] = {0, 0, 1, 1, 4, 4, 4, 7, 7};
    auto s = traced_slices(f);
    ASSERT_EQ(s.size(), 9u);
    EXPECT_EQ(s[0].get("long_term_reference_flag"), 1);
    for (size_t k = 1; k < 9; ++k) {
        SCOPED_TRACE(k);
        VX_U32 r0 = 0, r1 = 0;
        ASSERT_EQ(vxk_h264e_engine_refs(0, static_cast<int>(k), &r0, &r1), 0);
        EXPECT_EQ(r0, ref0[k]);
        EXPECT_EQ(r1, ref1[k]);
        const traced_nal& n = s[k];
        EXPECT_EQ(n.get("nal_ref_idc"), 3);
        EXPECT_EQ(n.get("frame_num"), static_cast<long>(k));
        EXPECT_EQ(n.get("num_ref_idx_l0_active_minus1"), ref1[k] ? 1 : 0);
        EXPECT_EQ(n.get("ref_pic_list_modification_flag_l0"), 0);
        if (types[k] == 8) {
            EXPECT_EQ(n.all("memory_management_control_operation"), (std::vector<long>{2, 6, 0}));
            EXPECT_EQ(n.get("long_term_pic_num"), 0);
            EXPECT_EQ(n.get("long_term_frame_idx"), 0);
        } else {
            EXPECT_EQ(n.get("adaptive_ref_pic_marking_mode_flag"), 0);
        }
    }
    EXPECT_EQ(destroy(0), 0);
}

}  // namespace
