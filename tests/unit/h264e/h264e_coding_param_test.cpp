// Coding-parameter Sets and Gets: one table of records against each check's code
// and message (a refused record leaves the context and both counters untouched),
// round trips with their counters, the IDR request, scene mode and the values
// that need no channel.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "h264e_stream.h"

using namespace h264e_test;

namespace {

// Drives the encoder's coding-parameter Sets and Gets through numbered slots, with `set` and `get`
// casting each slot to the signature of the record it takes. The fixture creates three channels
// that differ in profile and size, so that profile and size limits can be reached. The check table
// runs each Set against a byte snapshot of the channel context and both per-channel counters, and
// counts the log lines that Set produced. The other tests use channel 1 for round trips and IDR
// requests and channel 0 for scene mode, and they probe paths that need no channel or that receive
// null records.
const VX_S32 kBad = static_cast<VX_S32>(0xA00A8003);
const VX_S32 kNotSupport = static_cast<VX_S32>(0xA00A8008);
const VX_S32 kNull = static_cast<VX_S32>(0xA00A8006);

// Sets a record by address. The slot's function type is picked from R, so a slot must be called
// with the record type it actually takes.
template <typename R>
VX_S32 set(int s, int chn, const R& r) {
    return slot<VX_S32 (*)(VX_S32, const R*)>(s)(chn, &r);
}
template <typename R>
R get(int s, int chn) {
    R r{};
    // EXPECT is used here rather than ASSERT because the function returns a value. A failing Get
    // is reported, and the zero-initialised record is still returned, which then fails the
    // caller's comparison.
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, R*)>(s)(chn, &r), 0);
    return r;
}

class H264eCodingParam : public ::testing::Test {
protected:
    // Channels 0 and 1 differ in profile (0 and 2) and in size, so checks that depend on either
    // can be reached from one fixture. Later tests rely on channel 1 accepting fields that channel
    // 0's profile refuses, such as CABAC.
    void SetUp() override {
        ASSERT_EQ(load(), 0);
        chn_config base;  // baseline 1920x1080
        base.profile = 0;
        base.width = 1920;
        base.height = 1080;
        ASSERT_EQ(create(0, base), 0);
        chn_config high;  // high 320x240
        high.profile = 2;
        high.width = 320;
        high.height = 240;
        ASSERT_EQ(create(1, high), 0);
        // Channels start at 256 wide; the byte-split refusal below that is
        // reached by narrowing a main channel's recorded width.
        ASSERT_EQ(create(2), 0);
        ctx(2)->stAttr.u32PicWidth = 240;
    }
    void TearDown() override { unload(); }
};

// Builds {enable, mode, size} in field order. As the table's messages show, mode 0 splits by bytes
// and mode 1 by macroblock lines.
H264eSliceSplitCfg split(VX_U32 en, VX_U32 mode, VX_U32 size) { return {en, mode, size}; }
H264eTransCfg trans(VX_U32 intra, VX_U32 inter, VX_U32 scaling, VX_S32 chroma) {
    H264eTransCfg t{};
    t.IntraTransMode = intra;
    t.InterTransMode = inter;
    t.bScalingListValid = scaling;
    t.chroma_qp_index_offset = chroma;
    return t;
}
// Starts from a zeroed record and lets the caller set only the fields a row is about. Every other
// field stays zero, which is how the sar 0 and time_scale 0 cases arise.
H264eVuiCfg vui(std::function<void(H264eVuiCfg&)> f) {
    H264eVuiCfg v{};
    f(v);
    return v;
}
// Treats the record as an array of VX_U32 and writes one value into the word-th word of an
// otherwise zero record. Per the messages below, word 3 lands in the second u32RdoOffsetIntra8
// value and word 8 lands in u32RdoSkip.
H264ePredModeCfg pred(int word, VX_U32 v) {
    H264ePredModeCfg p{};
    reinterpret_cast<VX_U32*>(&p)[word] = v;
    return p;
}
// The last four fields are the region's x, y, width and height; the first two are fixed at 0 and 1
// for every row.
H264eSseCfg sse(VX_U32 x, VX_U32 y, VX_U32 w, VX_U32 h) { return {0, 1, x, y, w, h}; }

TEST_F(H264eCodingParam, CheckTable) {
    struct row {
        const char* name;
        // Must be the channel the closure writes, because the snapshot and the counter checks read
        // this channel.
        int chn;
        std::function<VX_S32()> run;
        VX_S32 want;
        const char* msg;  // the check's line, then `summary`
        // Null where the check logs no summary line; msg is then the only line counted.
        const char* summary;
    };
    const char* ss = "User slice split cfg is invalid";
    const char* tr = "User trans cfg is invalid";
    const char* en = "User entropy cfg is invalid";
    const char* vu = "User Vui cfg is invalid";
    const char* pm = "H264eCheckPredMode err";
    // Wraps a slice-split record into a closure for channel 0. Rows for other channels spell the
    // call out so that their channel matches chn.
    auto S = [](auto r) { return [r] { return set(19, 0, r); }; };
    // Worked limits: 1080 lines make ceil(1080/16) = 68 macroblock rows, so a split by lines
    // accepts 1 to 68. By bytes, 1920x1080 is capped at 65535, while 320x240 (76800 pixels) is
    // capped at 57600. With the split disabled, no other field is checked, so mode 7 and size 0
    // pass. SSE: 1904+16 = 1920 fits exactly, 1912 is not a multiple of 16, and 1904+32 = 1936
    // runs past the width.
    std::vector<row> rows = {
        // Slice split: 1920x1080 by bytes tops out at 0xFFFF, 320x240 at t/4.
        {"split bytes 128", 0, S(split(1, 0, 128)), 0, nullptr, nullptr},
        {"split bytes 65535", 0, S(split(1, 0, 65535)), 0, nullptr, nullptr},
        {"split bytes 127", 0, S(split(1, 0, 127)), kBad,
         "Set slice split size:127 out [MinSliceSize:128,MaxSliceSize:65535] byte", ss},
        {"split bytes 65536", 0, S(split(1, 0, 65536)), kBad,
         "Set slice split size:65536 out [MinSliceSize:128,MaxSliceSize:65535] byte", ss},
        {"split bytes 57601 at 320x240", 1, [] { return set(19, 1, split(1, 0, 57601)); }, kBad,
         "Set slice split size:57601 out [MinSliceSize:128,MaxSliceSize:57600] byte", ss},
        {"split bytes 57600 at 320x240", 1, [] { return set(19, 1, split(1, 0, 57600)); }, 0, nullptr, nullptr},
        {"split bytes below 256 wide", 2, [] { return set(19, 2, split(1, 0, 200)); }, kNotSupport,
         "When u32PicWidth is less than 256, slice split mode only support 1", ss},
        {"split lines 68", 0, S(split(1, 1, 68)), 0, nullptr, nullptr},
        {"split lines 69", 0, S(split(1, 1, 69)), kBad, "Set slice split size out [1,picheightinMbs:68]", ss},
        {"split lines 0", 0, S(split(1, 1, 0)), kBad, "Set slice split size out [1,picheightinMbs:68]", ss},
        {"split mode 2", 0, S(split(1, 2, 1)), kBad, "Set slice split mode err,out of [0,1]", ss},
        {"split off, anything", 0, S(split(0, 7, 0)), 0, nullptr, nullptr},
        {"split enable 2", 0, S(split(2, 1, 1)), kBad, "SplitEnable is err, should be VX_TRUE or VX_FALSE", ss},
        // Inter and intra prediction.
        {"inter 16x16 off", 0, [] { return set(21, 0, H264eInterPredCfg{9, 9, 0, 7, 7, 1, 1}); }, kBad,
         "bInter16x16PredEn is err, should be VX_TRUE", "User inter prediction cfg is invalid"},
        {"inter 8x8 2", 0, [] { return set(21, 0, H264eInterPredCfg{0, 0, 1, 1, 1, 2, 1}); }, kBad,
         "bInter8x8PredEn is err, should be VX_TRUE or VX_FALSE", "User inter prediction cfg is invalid"},
        {"inter extedge 2", 0, [] { return set(21, 0, H264eInterPredCfg{0, 0, 1, 1, 1, 1, 2}); }, kBad,
         "bExtedgeEn is err, should be VX_TRUE or VX_FALSE", "User inter prediction cfg is invalid"},
        {"intra none", 0, [] { return set(23, 0, H264eIntraPredCfg{0, 0, 0, 1}); }, kBad,
         "At least one of the two (16x16,NxN) prediction mode should be enabled",
         "User intra prediction cfg is invalid"},
        {"intra NxN 2", 0, [] { return set(23, 0, H264eIntraPredCfg{1, 2, 0, 1}); }, kBad,
         "IntraNxNPredEn is err, should be VX_TRUE or VX_FALSE", "User intra prediction cfg is invalid"},
        {"intra constrained 2", 0, [] { return set(23, 0, H264eIntraPredCfg{1, 1, 2, 1}); }, kBad,
         "constrained_intra_pred_flag is err, should be in[0,1]", "User intra prediction cfg is invalid"},
        {"intra ipcm 2", 0, [] { return set(23, 0, H264eIntraPredCfg{1, 1, 0, 2}); }, kBad, "bIpcm 2 is err.",
         "User intra prediction cfg is invalid"},
        {"intra ex 16 mod3 first", 0, [] { return set(48, 0, H264eIntraPredExCfg{1, 2, 2, 2, 9}); }, kBad,
         "bIntra16Mod3En is err, should be VX_TRUE or VX_FALSE", "User intra prediction ex cfg is invalid"},
        {"intra ex 4 mod3 last", 0, [] { return set(48, 0, H264eIntraPredExCfg{1, 2, 0, 0, 9}); }, kBad,
         "bIntra4Mod3En is err, should be VX_TRUE or VX_FALSE", "User intra prediction ex cfg is invalid"},
        // Transform and entropy against the profile.
        {"trans 8x8 baseline", 0, [] { return set(25, 0, trans(0, 1, 0, 0)); }, kBad,
         "Baseline and main profile don't surpport 8x8 transform", tr},
        {"trans 8x8 high", 1, [] { return set(25, 1, trans(0, 2, 0, -12)); }, 0, nullptr, nullptr},
        {"trans chroma 13", 1, [] { return set(25, 1, trans(0, 0, 0, 13)); }, kBad,
         "chroma_qp_index_offset err, should in [-12,12]", tr},
        {"trans scaling high", 1, [] { return set(25, 1, trans(0, 0, 1, 0)); }, kBad,
         "bScalingListValid err, should be  VX_FALSE", tr},
        {"trans inter 3", 1, [] { return set(25, 1, trans(0, 3, 0, 0)); }, kBad, "InterTransMode err, should in [0,2]",
         tr},
        {"cabac baseline", 0, [] { return set(27, 0, H264eEntropyCfg{0, 1, 0, 0, 0}); }, kBad,
         "u32EntropyEncMode err, profile:0 don't surpprot cabac", en},
        {"cabac high", 1, [] { return set(27, 1, H264eEntropyCfg{1, 1, 0, 1, 2}); }, 0, nullptr, nullptr},
        {"cabac init 3", 1, [] { return set(27, 1, H264eEntropyCfg{1, 1, 0, 0, 3}); }, kBad,
         "cabac_init_idc err, should in [0,2]", en},
        {"entropy B 2", 1, [] { return set(27, 1, H264eEntropyCfg{1, 1, 2, 0, 0}); }, kBad,
         "u32EntropyEncModeB err, should in [0,1]", en},
        // VUI.
        {"sar 4:2", 0, [] { return set(36, 0, vui([](H264eVuiCfg& v) { v.aspect_ratio_info_present_flag = 1,
                                                      v.aspect_ratio_idc = 255, v.sar_width = 4, v.sar_height = 2; })); },
         kBad, "sar_width(4) and sar_height(2) err! should be relatively prime", vu},
        {"sar 16:11", 0, [] { return set(36, 0, vui([](H264eVuiCfg& v) { v.aspect_ratio_info_present_flag = 1,
                                                        v.aspect_ratio_idc = 255, v.sar_width = 16, v.sar_height = 11; })); },
         0, nullptr, nullptr},
        {"sar 0 ignored for idc 1", 0, [] { return set(36, 0, vui([](H264eVuiCfg& v) {
                                                 v.aspect_ratio_info_present_flag = 1, v.aspect_ratio_idc = 1; })); },
         0, nullptr, nullptr},
        {"sar 0:1", 0, [] { return set(36, 0, vui([](H264eVuiCfg& v) { v.aspect_ratio_info_present_flag = 1,
                                                      v.aspect_ratio_idc = 255, v.sar_height = 1; })); },
         kBad, "sar_width(0) and sar_height(1) err! should be larger than 0", vu},
        {"time_scale 0", 0, [] { return set(36, 0, vui([](H264eVuiCfg& v) { v.timing_info_present_flag = 1,
                                                           v.num_units_in_tick = 1; })); },
         kBad, "time_scale(0) err! should > 0.", vu},
        {"timing off ignores ticks", 0, [] { return set(36, 0, vui([](H264eVuiCfg&) {})); }, 0, nullptr, nullptr},
        {"video_format 8", 0, [] { return set(36, 0, vui([](H264eVuiCfg& v) { v.video_signal_type_present_flag = 1,
                                                             v.video_format = 8; })); },
         kBad, "video_format(8) err! should be [0,7]", vu},
        {"restriction 2", 0, [] { return set(36, 0, vui([](H264eVuiCfg& v) { v.bitstream_restriction_flag = 2; })); },
         kBad, "bitstream_restriction_flag(2) err! should be [0,1]", vu},
        // RDO offsets: both words of a pair are shown.
        {"rdo intra8 second word", 0, [] { return set(56, 0, pred(3, 8)); }, kBad,
         "u32RdoOffsetIntra8(0, 8) err! should be [0, 7].", pm},
        {"rdo skip 8", 0, [] { return set(56, 0, pred(8, 8)); }, kBad, "u32RdoSkip(8) err! should be [0, 7].", pm},
        {"rdo all 7", 0, [] { H264ePredModeCfg p; std::memset(&p, 0, sizeof p);
                              // Walks from u32RdoOffsetIntra4[0] to u32RdoSkip as contiguous words
                              // and sets each to 7, the top of the allowed [0, 7] range.
                              for (auto* w = &p.u32RdoOffsetIntra4[0]; w <= &p.u32RdoSkip; ++w) *w = 7;
                              return set(56, 0, p); }, 0, nullptr, nullptr},
        // SSE against 1920x1080.
        {"sse corner", 0, [] { return set(67, 0, sse(1904, 1056, 16, 16)); }, 0, nullptr, nullptr},
        {"sse x 1912", 0, [] { return set(67, 0, sse(1912, 0, 16, 16)); }, kBad,
         "SSE 0 (StartX(1912),StartY(0)) error! Should be multi of 16!", "Chnl:0,User SSE cfg is invalid"},
        {"sse out of picture", 0, [] { return set(67, 0, sse(1904, 0, 32, 16)); }, kBad, "SSE 0 out of the pic!",
         "Chnl:0,User SSE cfg is invalid"},
        // Values checked inline.
        {"pskip 2", 0, [] { return slot<VX_S32 (*)(VX_S32, VX_U32)>(51)(0, 2); }, kBad, "User EnablePskip(2)  error",
         nullptr},
        {"adv smartp in NormalP", 0, [] { return slot<VX_S32 (*)(VX_S32, VX_U32)>(66)(0, 1); }, kNotSupport,
         "chn 0 GopMode 0 not support set SmartPParam!", nullptr},
    };
    // Accepted rows leave their records in place, so each row starts from the context left by the
    // rows before it; that is why the snapshot is taken per row.
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Copies the whole context byte by byte, so a refused Set that touched any field, not only
        // the record's own, shows up in the memcmp.
        std::vector<unsigned char> before(sizeof(H264eChnCtx));
        std::memcpy(before.data(), ctx(r.chn), before.size());
        VX_U32 uid = u32H264eChnUniqeIndex[r.chn], upd = u32H264IntraUpdateIndex[r.chn];
        // Clearing the log for each row makes the counts below refer to this row's call alone.
        vxk_log_clear();
        EXPECT_EQ(r.run(), r.want);
        if (r.want != 0) {
            EXPECT_EQ(std::memcmp(before.data(), ctx(r.chn), before.size()), 0) << "nothing stored";
            EXPECT_EQ(u32H264eChnUniqeIndex[r.chn], uid);
            EXPECT_EQ(u32H264IntraUpdateIndex[r.chn], upd);
            // Requiring exactly 1, rather than any nonzero count, also catches a check that logs
            // its message twice.
            EXPECT_EQ(vxk_log_count(r.msg), 1) << r.msg;
            if (r.summary) {
                EXPECT_EQ(vxk_log_count(r.summary), 1) << r.summary;
            }
        } else {
            EXPECT_EQ(vxk_log_count(""), 0) << "an accepted record logs nothing";
        }
    }
}

// Each record comes back as stored and bumps the counter of its row.
TEST_F(H264eCodingParam, RoundTripsAndCounters) {
    // Names which per-channel counter a Set must bump: none, u32H264eChnUniqeIndex or
    // u32H264IntraUpdateIndex.
    enum { none, unique, intra };
    // Runs one Set on channel 1 and requires the counter chosen by `counter` to rise by exactly
    // one and the other to stay put; each bool comparison adds 0 or 1. When a changed flag is
    // given, it is cleared first, so reading 1 afterwards proves this Set raised it.
    auto check = [](const char* name, std::function<VX_S32()> s, std::function<bool()> stored, int counter,
                    VX_U32* changed) {
        SCOPED_TRACE(name);
        VX_U32 uid = u32H264eChnUniqeIndex[1], upd = u32H264IntraUpdateIndex[1];
        if (changed) *changed = 0;
        ASSERT_EQ(s(), 0);
        EXPECT_TRUE(stored());
        EXPECT_EQ(u32H264eChnUniqeIndex[1], uid + (counter == unique));
        EXPECT_EQ(u32H264IntraUpdateIndex[1], upd + (counter == intra));
        if (changed) {
            EXPECT_EQ(*changed, 1u);
        }
    };
    // Compares raw bytes, so whole records, including arrays such as the scaling list, must come
    // back byte for byte.
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Every record here goes to channel 1, whose profile admits transform modes and CABAC settings
    // that channel 0's profile refuses.
    H264eChnCtx* c = ctx(1);
    H264eSliceSplitCfg sp{1, 1, 15};
    check("slice split", [&] { return set(19, 1, sp); }, [&] { return same(get<H264eSliceSplitCfg>(20, 1), sp); },
          unique, nullptr);
    H264eInterPredCfg ip{64, 32, 1, 0, 1, 0, 1};
    check("inter", [&] { return set(21, 1, ip); }, [&] { return same(get<H264eInterPredCfg>(22, 1), ip); }, unique,
          &c->bInterPredChanged);
    H264eIntraPredCfg ia{1, 0, 1, 0};
    check("intra", [&] { return set(23, 1, ia); }, [&] { return same(get<H264eIntraPredCfg>(24, 1), ia); }, intra,
          nullptr);
    H264eIntraPredExCfg ix{0, 1, 1, 1, 0x55};
    check("intra ex", [&] { return set(48, 1, ix); }, [&] { return same(get<H264eIntraPredExCfg>(49, 1), ix); },
          intra, nullptr);
    H264eTransCfg t = trans(2, 0, 0, -3);
    // The scaling list is filled with 1..64 while bScalingListValid stays 0, so the round trip
    // shows the list is stored as given whatever that flag holds.
    for (int i = 0; i < 64; ++i) t.au8IntraScalingList8x8[i] = static_cast<VX_U8>(i + 1);
    check("trans", [&] { return set(25, 1, t); }, [&] { return same(get<H264eTransCfg>(26, 1), t); }, intra,
          &c->bTransChanged);
    H264eEntropyCfg e{1, 0, 0, 1, 2};
    check("entropy", [&] { return set(27, 1, e); }, [&] { return same(get<H264eEntropyCfg>(28, 1), e); }, intra,
          nullptr);
    H264eVuiCfg v = vui([](H264eVuiCfg& x) { x.timing_info_present_flag = 1, x.num_units_in_tick = 1001,
                                             x.time_scale = 60000, x.colour_primaries = 200; });
    check("vui", [&] { return set(36, 1, v); }, [&] { return same(get<H264eVuiCfg>(37, 1), v); }, intra, nullptr);
    // Puts 5 in the seventh word. RDO offsets move neither counter and raise only
    // bPredModeChanged.
    H264ePredModeCfg p = pred(6, 5);
    check("rdo", [&] { return set(56, 1, p); }, [&] { return same(get<H264ePredModeCfg>(57, 1), p); }, none,
          &c->bPredModeChanged);
    H264eIntraRefreshCfg r{1, 1, 0, 33};
    check("intra refresh", [&] { return set(54, 1, r); }, [&] { return same(get<H264eIntraRefreshCfg>(55, 1), r); },
          intra, nullptr);
    EXPECT_EQ(get<H264eIntraRefreshCfg>(55, 1).u32RefreshLine, 0u) << "a line count of 0 reads back as given";
    H264eLowPowerCfg lp{};
    for (int i = 0; i < H264E_LOWPOWER_WORDS; ++i) lp.au32Word[i] = static_cast<VX_U32>(i * 3);
    check("low power", [&] { return set(62, 1, lp); }, [&] { return same(get<H264eLowPowerCfg>(63, 1), lp); }, none,
          &c->bLowPowerChanged);
    // Scalar Sets take the value itself rather than a pointer, so the slot type is written out in
    // full.
    check("max stream", [] { return slot<VX_S32 (*)(VX_S32, VX_U32)>(15)(1, 7); },
          [] { return get<VX_U32>(16, 1) == 7; }, unique, nullptr);
    H264eColor2GreyCfg g{1};
    check("grey", [&] { return set(42, 1, g); }, [&] { return get<H264eColor2GreyCfg>(43, 1).bColor2GreyEn == 1; },
          unique, nullptr);
    check("pskip", [] { return slot<VX_S32 (*)(VX_S32, VX_U32)>(51)(1, 0); }, [&] { return c->bPskipEnable == 0; },
          unique, nullptr);
    H264eRoiBgFrameRate bg{30, 10};
    // The Set stores the record and also the difference of its two rates: 30 − 10 = 20 in
    // s32RoiBgDiff.
    check("roi background", [&] { return set(44, 1, bg); },
          [&] { return same(c->stRoiBg, bg) && c->s32RoiBgDiff == 20; }, unique, nullptr);
    // Of the two words, only the second (6) is expected in u32SmartPParam, and this Set bumps the
    // intra-update counter.
    VX_U32 smartp[2] = {99, 6};
    check("smartp param", [&] { return slot<VX_S32 (*)(VX_S32, const VX_U32*)>(58)(1, smartp); },
          [&] { return c->u32SmartPParam == 6; }, intra, nullptr);
}

// Changes that wait for an IDR ask for one while intra refresh runs; a refusal is
// logged and the Set still succeeds (colour-to-grey stays silent about it).
TEST_F(H264eCodingParam, IdrRequestDuringIntraRefresh) {
    // asks: whether a Set made while refresh is on must call the rate-control IDR request. logs:
    // whether a failure of that request is logged.
    struct row {
        const char* name;
        std::function<VX_S32()> run;
        bool asks;
        bool logs;
    } rows[] = {
        {"trans", [] { return set(25, 1, trans(0, 0, 0, 0)); }, true, true},
        {"entropy", [] { return set(27, 1, H264eEntropyCfg{1, 1, 0, 0, 0}); }, true, true},
        {"intra", [] { return set(23, 1, H264eIntraPredCfg{1, 1, 0, 1}); }, true, true},
        {"vui", [] { return set(36, 1, H264eVuiCfg{}); }, true, true},
        {"grey", [] { return set(42, 1, H264eColor2GreyCfg{1}); }, true, false},
        {"intra ex", [] { return set(48, 1, H264eIntraPredExCfg{1, 0, 0, 0, 1}); }, false, false},
        {"inter", [] { return set(21, 1, H264eInterPredCfg{0, 0, 1, 1, 1, 1, 1}); }, false, false},
    };
    // Making every IDR request fail is what exposes the log line. The result is reset at the end,
    // and because the loop uses only EXPECTs, that reset always runs.
    vxk_rc_set_request_idr_result(-1);
    // Refresh off runs first, and no row may ask then; the same rows then repeat with refresh on.
    for (VX_U32 refresh : {0u, 1u}) {
        ctx(1)->stIntraRefresh.bIntraRefreshEn = refresh;
        for (auto& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (refresh ? " refresh on" : " refresh off"));
            // Requests are counted per row as a difference, because they accumulate across both
            // passes.
            int calls = vxk_rc_calls("idr", 1);
            vxk_log_clear();
            EXPECT_EQ(r.run(), 0);
            EXPECT_EQ(vxk_rc_calls("idr", 1), calls + (refresh && r.asks ? 1 : 0));
            EXPECT_EQ(vxk_log_count("rc requiring Idr failed"), refresh && r.logs ? 1 : 0);
        }
    }
    vxk_rc_set_request_idr_result(0);
}

TEST_F(H264eCodingParam, SceneModeAndLowPower) {
    H264eChnCtx* c = ctx(0);
    // Captures the channel's low-power words before any scene change, so the zeroed and the
    // restored states can both be compared against them.
    H264eLowPowerCfg defaults = c->stLowPower;
    VX_U32 uid = u32H264eChnUniqeIndex[0], upd = u32H264IntraUpdateIndex[0];
    VX_S32 mode = 0;
    c->bLowPowerChanged = 0;
    // Mode 0 is the channel's current mode, so setting it again leaves bLowPowerChanged cleared.
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, const VX_S32*)>(69)(0, &mode), 0);
    EXPECT_EQ(c->bLowPowerChanged, 0u) << "the current mode changes nothing";
    mode = 2;
    // Mode 2 zeroes six words and keeps the rest. The steps must run in this order, because the
    // next mode-0 Set is tested as restoring from this state.
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, const VX_S32*)>(69)(0, &mode), 0);
    EXPECT_EQ(get<VX_S32>(70, 0), 2);
    for (int w = 0; w < H264E_LOWPOWER_WORDS; ++w) {
        bool power_switch = w == 0 || w == 24 || w == 34 || w == 37 || w == 43 || w == 50;
        EXPECT_EQ(c->stLowPower.au32Word[w], power_switch ? 0u : defaults.au32Word[w]) << "word " << w;
    }
    EXPECT_EQ(c->bLowPowerChanged, 1u);
    mode = 0;
    c->bLowPowerChanged = 0;
    // Going back to mode 0 restores every word to the captured defaults and raises the flag again.
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, const VX_S32*)>(69)(0, &mode), 0);
    EXPECT_EQ(std::memcmp(&c->stLowPower, &defaults, sizeof defaults), 0);
    EXPECT_EQ(c->bLowPowerChanged, 1u);
    mode = 5;
    c->bLowPowerChanged = 0;
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, const VX_S32*)>(69)(0, &mode), 0);
    EXPECT_EQ(c->bLowPowerChanged, 0u) << "other modes are only stored";
    // None of the four scene-mode Sets moves either counter; both are checked against the values
    // captured at the start.
    EXPECT_EQ(u32H264eChnUniqeIndex[0], uid);
    EXPECT_EQ(u32H264IntraUpdateIndex[0], upd);
}

TEST_F(H264eCodingParam, UniqueIdNeedsNoChannelAndNullRecordsAreRefused) {
    // Slots 38 and 39 keep an id per channel index without needing a created channel. Channels 5
    // and 127 were never created, yet their ids round-trip, while 128 is refused.
    auto set_id = slot<VX_S32 (*)(VX_S32, VX_U32)>(38);
    auto get_id = slot<VX_S32 (*)(VX_S32, VX_U32*)>(39);
    for (int chn : {0, 5, 127}) {
        ASSERT_EQ(set_id(chn, 1000u + static_cast<VX_U32>(chn)), 0);
        VX_U32 id = 0;
        ASSERT_EQ(get_id(chn, &id), 0);
        EXPECT_EQ(id, 1000u + static_cast<VX_U32>(chn));
    }
    EXPECT_EQ(set_id(128, 1), static_cast<VX_S32>(0xA00A8002));
    EXPECT_EQ(get_id(0, nullptr), kNull);
    // Records the framework always passes are tested all the same.
    for (int s : {16, 44, 54, 55, 58, 62, 63, 69, 70}) {
        // On created channel 0, each listed slot answers a null record with kNull, whether it is a
        // Set or a Get.
        EXPECT_EQ(slot<VX_S32 (*)(VX_S32, void*)>(s)(0, nullptr), kNull) << "slot " << s;
    }
    // On channel 5, which was never created, slot 21 returns a code other than kNull. There the
    // channel is judged before the null record.
    EXPECT_EQ(slot<VX_S32 (*)(VX_S32, void*)>(21)(5, nullptr), static_cast<VX_S32>(0xA00A8005));
}

}  // namespace
