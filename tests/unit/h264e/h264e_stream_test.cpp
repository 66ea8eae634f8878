// Whole streams through the frame cycle with the engine in simple macroblock mode,
// checked by decoders: FFmpeg decodes them under -err_detect explode, and every
// decoded picture equals its expected reference (from the GOP mode tables) with
// its own stamp macroblock replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

#include "h264e_stream.h"

using namespace h264e_test;

namespace {

// W and H give MBW = 16 macroblocks per row and MBS = 16 * 8 = 128 macroblocks, so picture i
// stamps macroblock i % 128; for example, picture 130 stamps macroblock 2, at column 2 of row 0.
constexpr int W = 256, H = 128, MBW = W / 16, MBS = (W / 16) * (H / 16);
constexpr VX_U32 T_IDR = 0, T_P = 1, T_P9 = 6, T_P8 = 8;  // framework picture types

using picture_bytes = std::vector<VX_U8>;

// Copies a 384-byte stamp into a planar picture: Y is W*H bytes with stride W, then Cb and Cr are
// W*H/4 bytes each with stride W/2. Luma rows come from s[16y], Cb rows from s[256 + 8y] and Cr
// rows from s[320 + 8y]. For mb 17 (mx 1, my 1), luma row y starts at (16 + y) * 256 + 16.
void put_mb(picture_bytes& p, int mb, const std::vector<VX_U8>& s) {
    int mx = mb % MBW, my = mb / MBW;
    for (int y = 0; y < 16; ++y)
        std::memcpy(&p[static_cast<size_t>((16 * my + y) * W + 16 * mx)], &s[static_cast<size_t>(16 * y)], 16);
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < 8; ++y)
            std::memcpy(&p[static_cast<size_t>(W * H + c * W * H / 4 + (8 * my + y) * (W / 2) + 8 * mx)],
                        &s[static_cast<size_t>(256 + 64 * c + 8 * y)], 8);
}

class H264eStream : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load(), 0); }
    void TearDown() override { unload(); }

    // Creates channel 0 at 256x128 with a 262144-byte buffer, then checks the ref parameters
    // against the same GOP attributes that are then handed to slot 31; each step must return 0.
    void open(VX_U32 gop_mode, VX_U32 sp, H264eRefParam ref) {
        chn_config cfg;
        cfg.width = W;
        cfg.height = H;
        cfg.profile = 0;
        cfg.buf_size = 262144;
        cfg.gop_mode = gop_mode;
        cfg.sp_interval = sp;
        ASSERT_EQ(create(0, cfg), 0);
        H264eGopAttr gop{gop_mode, sp, 0, 0};
        ASSERT_EQ(H264e_CheckRefParam(&ref, &gop), 0);
        ASSERT_EQ(slot<VX_S32 (*)(VX_S32, const H264eRefParam*, const H264eGopAttr*)>(31)(0, &ref, &gop), 0);
    }
    // Encodes the picture types; returns the Annex B stream.
    std::vector<VX_U8> encode(const std::vector<VX_U32>& types, const std::vector<VX_U32>& hold = {}) {
        // Picture i is coded as picture number i, so the stamp in each decoded picture lines up
        // with its index; hold[i] is 0 past the end of `hold`. Draining after every picture leaves
        // the ring empty before the next one starts.
        std::vector<VX_U8> s;
        for (size_t i = 0; i < types.size(); ++i) {
            EXPECT_EQ(simple_frame(0, types[i], static_cast<int>(i), i < hold.size() ? hold[i] : 0), 0) << i;
            drain_annexb(0, s);
        }
        return s;
    }
    // Decodes under explode; the pictures in output order.
    std::vector<picture_bytes> decode(const std::vector<VX_U8>& stream) {
        // Both the stream file and the raw output live under the test's temporary folder; they are
        // removed only when the raw file could be opened.
        std::string in = write_temp("h264e_stream.h264", stream), out;
        std::string yuv = in + ".yuv";
        int rc = run_tool("ffmpeg -nostdin -v error -err_detect explode -f h264 -i '" + in +
                              "' -f rawvideo -y '" + yuv + "'",
                          out);
        // A nonzero exit or any text on the error log counts as a decoder failure.
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(out, "") << "the decoder reports nothing";
        std::vector<picture_bytes> pics;
        FILE* f = fopen(yuv.c_str(), "rb");
        // With no raw file the list is empty, so the caller's size check reports the failure.
        if (!f) return pics;
        // Reads whole pictures of 256 * 128 * 3 / 2 = 49152 bytes each; a short tail is dropped.
        picture_bytes p(static_cast<size_t>(W * H * 3 / 2));
        while (fread(p.data(), 1, p.size(), f) == p.size()) pics.push_back(p);
        fclose(f);
        unlink(yuv.c_str());
        unlink(in.c_str());
        return pics;
    }
};

struct stream_row {
    const char* what;
    VX_U32 mode, sp;
    H264eRefParam ref;
    std::vector<VX_U32> types;
    // Each entry is an earlier index, because the expected pictures are built in stream order and
    // an entry is read back from them.
    std::vector<int> ref_of;  // the picture each P picture predicts from (-1: IDR)
    std::vector<VX_U32> hold = {};
};

TEST_F(H264eStream, DecodedPicturesAreTheirReferencesWithTheirOwnStamp) {
    const stream_row rows[] = {
        {"normal P {1,0,1}", 0, 0, {1, 0, 1}, {T_IDR, T_P, T_P, T_P, T_IDR, T_P}, {-1, 0, 1, 2, -1, 4}},
        {"normal P {2,1,1}", 0, 0, {2, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P, T_P, T_P, T_P, T_P},
         {-1, 0, 0, 2, 0, 4, 4, 6, 4}},
        {"normal P {1,1,1}", 0, 0, {1, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P}, {-1, 0, 0, 2, 2}},
        {"dual P {1,0,1} with SP interval", 1, 3, {1, 0, 1}, {T_IDR, T_P, T_P, T_P8, T_P, T_P, T_P8},
         {-1, 0, 1, 2, 2, 4, 5}},
        {"dual P {2,1,1} with SP interval", 1, 4, {2, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P, T_P}, {-1, 0, 0, 2, 0, 4}},
        {"SmartP {1,1,1} without hold", 2, 0, {1, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P9, T_P}, {-1, 0, 0, 2, 0, 4}},
        {"SmartP {1,1,1} with hold", 2, 0, {1, 1, 1}, {T_IDR, T_P, T_P, T_P, T_P9, T_P}, {-1, 0, 0, 2, 0, 4},
         {0, 0, 1, 0, 0, 0}},
    };
    // Each row creates and destroys channel 0 itself, so the rows share no encoder state.
    for (const stream_row& r : rows) {
        SCOPED_TRACE(r.what);
        open(r.mode, r.sp, r.ref);
        std::vector<picture_bytes> got = decode(encode(r.types, r.hold));
        ASSERT_EQ(got.size(), r.types.size());
        std::vector<picture_bytes> want;
        for (size_t i = 0; i < r.types.size(); ++i) {
            picture_bytes p(static_cast<size_t>(W * H * 3 / 2), 0);
            // An IDR expects macroblock m to hold stamp(-1 - m), matching what stamp() says an
            // IDR's other macroblocks carry; a P picture starts as a copy of its reference's
            // expected bytes. In {2,1,1}, picture 4 copies picture 0, so it shows none of the
            // stamps of pictures 1 to 3.
            if (r.ref_of[i] < 0) {
                for (int m = 0; m < MBS; ++m) put_mb(p, m, stamp(-1 - m));
            } else {
                p = want[static_cast<size_t>(r.ref_of[i])];
            }
            // Every picture, IDR included, then carries its own stamp at i % MBS.
            put_mb(p, static_cast<int>(i) % MBS, stamp(static_cast<int>(i)));
            want.push_back(p);
            EXPECT_TRUE(got[i] == p) << "picture " << i;
        }
        // The panic counter must stay at zero for the whole row.
        EXPECT_EQ(vxk_panic_count(), 0);
        ASSERT_EQ(destroy(0), 0);
    }
}

}  // namespace

namespace {

// The picture-level slice fields FFmpeg's trace_headers reads, in stream order, one
// string per slice ("name=value ..."), and the SEI recovery_frame_cnt values.
struct trace_result {
    // Fields are joined as "name=value" with single spaces, in the order the trace prints them.
    std::vector<std::string> slices;
    std::vector<long long> recovery;
};

trace_result trace(const std::vector<VX_U8>& stream) {
    // Only these field names reach a slice string; all other slice fields are ignored.
    static const std::set<std::string> keep = {
        "nal_ref_idc", "frame_num", "idr_pic_id", "pic_order_cnt_lsb", "delta_pic_order_cnt[0]",
        "num_ref_idx_active_override_flag", "num_ref_idx_l0_active_minus1", "ref_pic_list_modification_flag_l0",
        "modification_of_pic_nums_idc", "abs_diff_pic_num_minus1", "long_term_pic_num", "no_output_of_prior_pics_flag",
        "long_term_reference_flag", "adaptive_ref_pic_marking_mode_flag", "memory_management_control_operation",
        "difference_of_pic_nums_minus1", "max_long_term_frame_idx_plus1", "long_term_frame_idx"};
    trace_result r;
    std::string in = write_temp("h264e_trace.h264", stream), out;
    EXPECT_EQ(run_tool("ffmpeg -nostdin -hide_banner -loglevel info -f h264 -i '" + in +
                           "' -c copy -bsf:v trace_headers -f null -",
                       out),
              0);
    unlink(in.c_str());
    // Matches a field line "] <bit position> <name> <bits> = <value>" and captures the name and
    // the signed decimal value.
    std::regex field(R"(\] \d+\s+(\S+)\s+[01]+ = (-?\d+)$)");
    std::istringstream lines(out);
    std::string line, section;
    while (std::getline(lines, line)) {
        // Lines that do not come from the trace_headers filter are skipped.
        if (line.find("[trace_headers") == std::string::npos) continue;
        std::smatch m;
        if (std::regex_search(line, m, field)) {
            std::string name = m[1];
            // Only the first nal_ref_idc of a slice is kept. back() is valid here, because the
            // section becomes "slice" only right after a new string is pushed.
            if (section == "slice" && keep.count(name) &&
                !(name == "nal_ref_idc" && r.slices.back().find("nal_ref_idc") != std::string::npos))
                r.slices.back() += (r.slices.back().empty() ? "" : " ") + name + "=" + std::string(m[2]);
            if (section == "sei" && name == "recovery_frame_cnt") r.recovery.push_back(std::stoll(m[2]));
        } else if (line.find("] Slice Header") != std::string::npos) {
            section = "slice";
            r.slices.emplace_back();
        } else if (line.find("] Supplemental Enhancement Information") != std::string::npos) {
            section = "sei";
        } else if (line.find("Parameter Set") != std::string::npos || line.find("] Extradata") != std::string::npos ||
                   line.find("] Packet") != std::string::npos) {
            section.clear();
        }
    }
    return r;
}

// What the trace shows for a P slice from the mode tables' values.
std::string p_slice(int nal, int fn, int lsb, int l0, std::vector<std::pair<int, int>> mods,
                    std::vector<std::pair<int, int>> mmcos) {
    // Indexed by modification_of_pic_nums_idc: values 0 and 1 carry abs_diff_pic_num_minus1, value
    // 2 carries long_term_pic_num. mmco_arg is indexed by the operation; an empty entry adds no
    // argument field.
    static const char* mod_arg[] = {"abs_diff_pic_num_minus1", "abs_diff_pic_num_minus1", "long_term_pic_num"};
    static const char* mmco_arg[] = {"", "difference_of_pic_nums_minus1", "long_term_pic_num", "",
                                     "max_long_term_frame_idx_plus1", "", "long_term_frame_idx"};
    // Every P slice is expected to override the active count. The modification flag is 1 exactly
    // when `mods` is non-empty.
    std::string s = "nal_ref_idc=" + std::to_string(nal) + " frame_num=" + std::to_string(fn) +
                    " pic_order_cnt_lsb=" + std::to_string(lsb) +
                    " num_ref_idx_active_override_flag=1 num_ref_idx_l0_active_minus1=" + std::to_string(l0) +
                    " ref_pic_list_modification_flag_l0=" + (mods.empty() ? "0" : "1");
    for (auto& m : mods)
        s += " modification_of_pic_nums_idc=" + std::to_string(m.first) + " " + mod_arg[m.first] + "=" +
             std::to_string(m.second);
    // A non-empty modification list ends with idc 3.
    if (!mods.empty()) s += " modification_of_pic_nums_idc=3";
    // A non-reference slice (nal 0) carries no marking fields, so `mmcos` is ignored for it.
    if (nal == 0) return s;
    s += std::string(" adaptive_ref_pic_marking_mode_flag=") + (mmcos.empty() ? "0" : "1");
    for (auto& m : mmcos) {
        s += " memory_management_control_operation=" + std::to_string(m.first);
        if (*mmco_arg[m.first]) s += std::string(" ") + mmco_arg[m.first] + "=" + std::to_string(m.second);
    }
    // For example, `close` expands to operations 2 (long_term_pic_num=0), 1 (difference 0), 4
    // (plus1 = 1) and 6 (idx 0), followed by the terminating 0.
    if (!mmcos.empty()) s += " memory_management_control_operation=0";
    return s;
}

// An IDR always expects frame_num 0 and POC lsb 0.
std::string idr_slice(int idr_pic_id, bool long_term) {
    return "nal_ref_idc=3 frame_num=0 idr_pic_id=" + std::to_string(idr_pic_id) +
           " pic_order_cnt_lsb=0 no_output_of_prior_pics_flag=0 long_term_reference_flag=" + (long_term ? "1" : "0");
}

TEST_F(H264eStream, SliceHeadersOfTheTwoLayerGopCarryTheTablesMarking) {
    open(0, 0, {2, 1, 1});
    // The user idr_pic_id is written straight into the channel context, so both IDRs must carry
    // 77.
    ctx(0)->stIdrPicId = H264eIdrPicIdCfg{1, 77};  // user idr_pic_id
    std::vector<VX_U8> s = encode({T_IDR, T_P, T_P, T_P, T_P, T_P, T_P, T_P, T_P, T_IDR});
    trace_result t = trace(s);
    const std::vector<std::pair<int, int>> none, lt0 = {{2, 0}}, close = {{2, 0}, {1, 0}, {4, 1}, {6, 0}};
    // Non-reference pictures (nal 0) share frame_num with the reference picture after them, and
    // the POC lsb equals the picture index. Every reference picture lists long-term 0 first, and
    // pictures 4 and 8 also carry the `close` marking.
    std::vector<std::string> want = {
        idr_slice(77, true),         p_slice(0, 1, 1, 0, none, none), p_slice(3, 1, 2, 0, lt0, none),
        p_slice(0, 2, 3, 0, none, none), p_slice(3, 2, 4, 0, lt0, close), p_slice(0, 3, 5, 0, none, none),
        p_slice(3, 3, 6, 0, lt0, none), p_slice(0, 4, 7, 0, none, none), p_slice(3, 4, 8, 0, lt0, close),
        idr_slice(77, true)};
    EXPECT_EQ(t.slices, want);
    EXPECT_EQ(decode(s).size(), want.size());
}

TEST_F(H264eStream, FrameNumWrapsAfter256ReferencePictures) {
    open(0, 0, {1, 0, 1});
    std::vector<VX_U32> types(300, T_P);
    types[0] = T_IDR;
    std::vector<VX_U8> s = encode(types);
    trace_result t = trace(s);
    ASSERT_EQ(t.slices.size(), 300u);
    // The automatic id is read from the configuration after encoding and compared with the first
    // slice.
    EXPECT_EQ(t.slices[0], idr_slice(static_cast<int>(ctx(0)->stIdrPicId.u32H264eIdrPicId), false))
        << "automatic idr_pic_id, read back from the configuration";
    // With {1,0,1} every picture is a reference, so frame_num is k % 256; picture 257, for
    // example, expects frame_num 1, while the POC lsb stays k.
    for (int k = 1; k < 300; ++k) EXPECT_EQ(t.slices[static_cast<size_t>(k)], p_slice(3, k % 256, k, 0, {}, {})) << k;
    std::vector<picture_bytes> pics = decode(s);
    EXPECT_EQ(pics.size(), 300u);
    std::string probe;
    std::string in = write_temp("h264e_probe.h264", s);
    ASSERT_EQ(run_tool("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=profile,width,height,nb_read_frames -of compact=p=0:nk=1 '" + in + "'",
                       probe),
              0);
    unlink(in.c_str());
    // ffprobe must see the Baseline profile, 256x128 and all 300 pictures decoded.
    EXPECT_EQ(probe, "Baseline|256|128|300\n");
}

TEST_F(H264eStream, RefreshStartCarriesTheRecoveryPointAndIdrPicIdFollowsTheMark) {
    open(0, 0, {1, 0, 1});
    ctx(0)->stIntraRefresh.bIntraRefreshEn = 1;
    // 8 macroblock rows at 3 a picture take ceil(8 / 3) = 3 pictures, so the recovery count
    // expected below is 2.
    ctx(0)->stIntraRefresh.u32RefreshLine = 3;  // 8 rows: 3 pictures
    // The first picture is driven by hand so that u32AutoIdrPicId can be read after start and
    // before its slice is written.
    picture first(T_IDR, 0);
    ASSERT_EQ(start(0, first), 0);
    VX_U32 auto_id = ctx(0)->u32AutoIdrPicId;
    ASSERT_TRUE(engine_simple_slice(0, 0, 0));
    ASSERT_EQ(end(0, 0), 0);
    std::vector<VX_U8> s;
    drain_annexb(0, s);
    for (int i = 1; i < 6; ++i) {
        // With refresh on, the IDR request at picture 3 is expected to come out as a P slice with
        // frame_num 3.
        ASSERT_EQ(simple_frame(0, i == 3 ? T_IDR : T_P, i), 0);  // picture 3 starts a refresh
        drain_annexb(0, s);
    }
    trace_result t = trace(s);
    EXPECT_EQ(t.recovery, std::vector<long long>{2});
    ASSERT_EQ(t.slices.size(), 6u);
    EXPECT_EQ(t.slices[0], idr_slice(static_cast<int>(auto_id), false));
    // The stream mark just before the IDR: 00 00 00 01 06 E5 01 b 80.
    const std::vector<VX_U8> mark = {0, 0, 0, 1, 0x06, 0xE5, 0x01};
    // std::search returns end() when the mark is absent, so the ASSERT must pass before at[7], the
    // byte after the seven matched ones, is read.
    auto at = std::search(s.begin(), s.end(), mark.begin(), mark.end());
    ASSERT_NE(at, s.end());
    EXPECT_EQ(auto_id, h264eEncrypt(at[7], 15, 7)) << "idr_pic_id from the mark byte and the picture size";
    EXPECT_EQ(t.slices[3], p_slice(3, 3, 3, 0, {}, {})) << "a refresh start is a P picture";
    EXPECT_EQ(decode(s).size(), 6u);
}

}  // namespace

namespace {

TEST_F(H264eStream, PocTypesOneAndTwoCarryNoPocFieldsAndDecode) {
    for (VX_S32 type : {1, 2}) {
        SCOPED_TRACE(type);
        open(0, 0, {1, 1, 1});  // every other picture is not a reference
        // The pending POC type is set directly in the context; the first IDR of the stream applies
        // it.
        ctx(0)->stPoc.pending_pic_order_cnt_type = type;
        std::vector<VX_U32> types = {T_IDR, T_P, T_P, T_P, T_P};
        if (type == 2) types = {T_IDR, T_P, T_P};  // type 2 allows no two non-reference pictures in a row
        std::vector<VX_U8> s = encode(types);
        trace_result t = trace(s);
        ASSERT_EQ(t.slices.size(), types.size());
        // Under POC types 1 and 2, no slice may carry a POC lsb or a delta.
        for (const std::string& sl : t.slices) {
            EXPECT_EQ(sl.find("pic_order_cnt_lsb"), std::string::npos) << sl;
            EXPECT_EQ(sl.find("delta_pic_order_cnt"), std::string::npos) << sl;
        }
        // Picture 1 must be a non-reference picture, since the POC types are tested with
        // non-reference pictures in the stream.
        EXPECT_NE(t.slices[1].find("nal_ref_idc=0"), std::string::npos);
        EXPECT_EQ(decode(s).size(), types.size());
        // Destroying the channel frees channel 0 for the next type's open().
        ASSERT_EQ(destroy(0), 0);
    }
}

}  // namespace
