// Display-output helpers and the spare bind / memory-zone helpers on the
// virtual board: the timing table, the display request sequences, and the
// bindings each bind helper leaves on the board; the display start and the
// guarded display stop of the pipeline control built on them.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/pipeline.h"
#include "capture/vx88xxx_comm.h"
#include "pipeline_fixture.h"
#include "mkp_sys.h"
#include "mkp_vo.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

class vo_helpers : public ::testing::Test {
protected:
    // Starts a small system and then clears the log, so each test sees only the requests it
    // caused.
    void SetUp() override {
        vboard::media::reset();
        ASSERT_EQ(start_small_sys(2), 0);
        vboard::media::clear_requests();
    }
    void TearDown() override {
        VX88XXX_COMM_SYS_Exit();
        vboard::media::reset();
    }
    // Display request numbers made since the last clear, descriptor binds left out.
    static std::vector<unsigned> vo_requests() {
        // Descriptor binds are dropped, so the expected lists depend only on the display calls
        // made.
        std::vector<unsigned> out;
        for (const auto& r : vboard::media::requests("/dev/vo"))
            if (r.nr != _IOC_NR(VO_BIND_FD)) out.push_back(r.nr);
        return out;
    }
};

// Each supported code gives its size and rate and prints nothing. Codes 11 and 12 repeat the
// values of 9 and 10, and code 33 repeats code 0.
TEST_F(vo_helpers, timing_codes) {
    struct row {
        uint32_t code, w, h, f;
    };
    const row rows[] = {
        {0, 720, 576, 25},     {1, 720, 480, 30},     {4, 1920, 1080, 24},  {5, 1920, 1080, 25},
        {6, 1920, 1080, 30},   {7, 1280, 720, 50},    {8, 1280, 720, 60},   {9, 1920, 1080, 50},
        {10, 1920, 1080, 60},  {11, 1920, 1080, 50},  {12, 1920, 1080, 60}, {13, 720, 576, 50},
        {14, 720, 480, 60},    {15, 640, 480, 60},    {16, 800, 600, 60},   {17, 1024, 768, 60},
        {18, 1280, 1024, 60},  {19, 1366, 768, 60},   {20, 1440, 900, 60},  {21, 1280, 800, 60},
        {22, 1680, 1050, 60},  {24, 1600, 1200, 60},  {25, 1920, 1200, 60}, {30, 3840, 2160, 30},
        {32, 3840, 2160, 60},  {33, 720, 576, 25},
    };
    for (const row& r : rows) {
        uint32_t w = 0, h = 0, f = 0;
        testing::internal::CaptureStdout();
        const int32_t ret = VX88XXX_COMM_VO_GetWH(r.code, &w, &h, &f);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << r.code;
        EXPECT_EQ(ret, 0) << r.code;
        EXPECT_EQ(w, r.w) << r.code;
        EXPECT_EQ(h, r.h) << r.code;
        EXPECT_EQ(f, r.f) << r.code;
    }
    // Unsupported codes, including 0xFFFFFFFF, return -1 and print one message. The outputs are
    // pre-set to 7, 8 and 9, and their unchanged sum of 24 shows none was written.
    for (uint32_t code : {2u, 3u, 23u, 31u, 34u, 0xFFFFFFFFu}) {
        uint32_t w = 7, h = 8, f = 9;
        testing::internal::CaptureStdout();
        EXPECT_EQ(VX88XXX_COMM_VO_GetWH(code, &w, &h, &f), -1) << code;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[VX88XXX_COMM_VO_GetWH]-52: vo enIntfSync not support!\n")
            << code;
        EXPECT_EQ(w + h + f, 7u + 8u + 9u) << "outputs untouched for " << code;
    }
}

TEST_F(vo_helpers, binds_leave_source_to_destination_records) {
    struct row {
        const char* name;
        std::function<int32_t()> bind, unbind;
        MPP_CHN_S src, dst;
    };
    // The arguments are (display device, channel, group, channel), and so on per helper.
    // VENC_BindVo(1, 4, 6) records display 1 channel 0, so the 4 does not reach the record.
    // Vpss_BindVpss has no unbind, so its binding stays until TearDown resets the board.
    const row rows[] = {
        {"VO_BindVpss", [] { return VX88XXX_COMM_VO_BindVpss(1, 3, 2, 1); },
         [] { return VX88XXX_COMM_VO_UnBindVpss(1, 3, 2, 1); }, {VX_ID_VPSS, 2, 1}, {VX_ID_VO, 1, 3}},
        {"VO_BindVi", [] { return VX88XXX_COMM_VO_BindVi(0, 2, 8); }, [] { return VX88XXX_COMM_VO_UnBindVi(0, 2, 8); },
         {VX_ID_VI, 0, 8}, {VX_ID_VO, 0, 2}},
        {"VO_BindVo", [] { return VX88XXX_COMM_VO_BindVo(2, 1, 5); }, [] { return VX88XXX_COMM_VO_UnBindVo(2, 1, 5); },
         {VX_ID_VO, 2, 0}, {VX_ID_VO, 1, 5}},
        {"VENC_BindVo", [] { return VX88XXX_COMM_VENC_BindVo(1, 4, 6); },
         [] { return VX88XXX_COMM_VENC_UnBindVo(1, 4, 6); }, {VX_ID_VO, 1, 0}, {VX_ID_VENC, 0, 6}},
        {"VDEC_BindVenc", [] { return VX88XXX_COMM_VDEC_BindVenc(3, 9); },
         [] { return VX88XXX_COMM_VDEC_UnBindVenc(3, 9); }, {VX_ID_VDEC, 0, 3}, {VX_ID_VENC, 0, 9}},
        {"Vpss_BindVpss", [] { return VX88XXX_COMM_Vpss_BindVpss(1, 2, 3, 1); }, nullptr, {VX_ID_VPSS, 1, 2},
         {VX_ID_VPSS, 3, 0}},
    };
    // The media library records a display source by layer (channel 0) and a
    // process destination by group (channel 0).
    for (const row& r : rows) {
        MPP_CHN_S src = {};
        // No destination may already have a source. This also shows that no row inherits a binding
        // from an earlier row.
        ASSERT_FALSE(vboard::media::bound_source(r.dst, src)) << r.name;
        ASSERT_EQ(r.bind(), 0) << r.name;
        ASSERT_TRUE(vboard::media::bound_source(r.dst, src)) << r.name;
        EXPECT_EQ(src.enModId, r.src.enModId) << r.name;
        EXPECT_EQ(src.s32DevId, r.src.s32DevId) << r.name;
        EXPECT_EQ(src.s32ChnId, r.src.s32ChnId) << r.name;
        if (!r.unbind) continue;
        ASSERT_EQ(r.unbind(), 0) << r.name;
        EXPECT_FALSE(vboard::media::bound_source(r.dst, src)) << r.name << " unbound";
        // a second unbind finds nothing and reports it
        testing::internal::CaptureStdout();
        // The second unbind finds no binding, returns -1 and prints the helper's "failed with 0x"
        // message.
        EXPECT_EQ(r.unbind(), -1) << r.name;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("failed with 0x"), std::string::npos) << r.name << ": " << out;
    }
}

TEST_F(vo_helpers, bind_failure_carries_function_and_line) {
    ASSERT_EQ(VX88XXX_COMM_VO_BindVi(0, 0, 0), 0);
    testing::internal::CaptureStdout();
    // the destination already has a source
    EXPECT_EQ(VX88XXX_COMM_VO_BindVi(0, 0, 0), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind(prefix, 0) == 0 means the output starts with the prefix. The message carries the
    // helper's name and the number 313, followed by the library's code.
    EXPECT_EQ(out.rfind("[VX88XXX_COMM_VO_BindVi]-313: failed with 0x", 0), 0u) << out;
}

TEST_F(vo_helpers, display_start_and_stop_sequences) {
    VO_PUB_ATTR_S pub;
    memset(&pub, 0, sizeof pub);
    VO_VIDEO_LAYER_ATTR_S layer;
    memset(&layer, 0, sizeof layer);
    VO_WBC_ATTR_S wbc;
    memset(&wbc, 0, sizeof wbc);
    VO_WBC_SOURCE_S wsrc;
    memset(&wsrc, 0, sizeof wsrc);

    ASSERT_EQ(VX88XXX_COMM_VO_StartDev(0, &pub), 0);
    ASSERT_EQ(VX88XXX_COMM_VO_StartLayer(0, &layer), 0);
    ASSERT_EQ(VX88XXX_COMM_VO_StartWbc(0, &wbc), 0);
    ASSERT_EQ(VX88XXX_COMM_WBC_BindVo(0, &wsrc), 0);
    ASSERT_EQ(VX88XXX_COMM_VO_StopWbc(0), 0);
    ASSERT_EQ(VX88XXX_COMM_VO_StopChn(0), 0);
    ASSERT_EQ(VX88XXX_COMM_VO_StopLayer(0), 0);
    ASSERT_EQ(VX88XXX_COMM_VO_StopDev(0), 0);
    // Each start sends its attribute request before its enable. The stops go in reverse:
    // write-back, channel, layer, then device.
    const std::vector<unsigned> want = {
        _IOC_NR(VO_SET_PUB_ATTR),  _IOC_NR(VO_ENABLE),     _IOC_NR(VO_SET_VIDEO_LAYER_ATTR),
        _IOC_NR(VO_ENABLE_VIDEO_LAYER), _IOC_NR(VO_SET_WBC_ATTR), _IOC_NR(VO_ENABLE_WBC),
        _IOC_NR(VO_SET_WBC_SOURCE), _IOC_NR(VO_DISABLE_WBC), _IOC_NR(VO_DISABLE_CHN),
        _IOC_NR(VO_DISABLE_VIDEO_LAYER), _IOC_NR(VO_DISABLE),
    };
    EXPECT_EQ(vo_requests(), want);
}

TEST_F(vo_helpers, channel_covers_the_layer_image_rounded_to_even) {
    // the layer reports a 1365 x 767 image
    std::vector<uint8_t> size(8);
    const uint32_t wh[2] = {1365, 767};
    memcpy(size.data(), wh, 8);
    // The reply's two words are placed at byte offset 4 × kVoLayerImageWidthWord, so they land as
    // the layer's image width and height.
    vboard::media::script_next("/dev/vo", 'O', _IOC_NR(VO_GET_VIDEO_LAYER_ATTR), size, 4 * kVoLayerImageWidthWord);
    ASSERT_EQ(VX88XXX_COMM_VO_StartChn(1), 0);
    const std::vector<unsigned> want = {_IOC_NR(VO_GET_VIDEO_LAYER_ATTR), _IOC_NR(VO_SET_CHN_ATTR),
                                        _IOC_NR(VO_ENABLE_CHN)};
    EXPECT_EQ(vo_requests(), want);
    const auto set = vboard::media::requests_of("/dev/vo", 'O', _IOC_NR(VO_SET_CHN_ATTR));
    ASSERT_EQ(set.size(), 1u);
    ASSERT_EQ(set[0].in.size(), sizeof(VO_CHN_ATTR_S));
    uint32_t w[6];
    memcpy(w, set[0].in.data(), sizeof w);
    EXPECT_EQ(w[0], 0u);  // priority
    EXPECT_EQ(w[1], 0u);
    EXPECT_EQ(w[2], 0u);
    // The channel rectangle rounds the odd image size down to even: 1365 becomes 1364 and 767
    // becomes 766. It starts at (0, 0).
    EXPECT_EQ(w[3], 1364u);
    EXPECT_EQ(w[4], 766u);
}

TEST_F(vo_helpers, failures_stop_the_sequence_with_their_message) {
    VO_PUB_ATTR_S pub;
    memset(&pub, 0, sizeof pub);
    vboard::media::fail_next("/dev/vo", 'O', _IOC_NR(VO_SET_PUB_ATTR), static_cast<int>(0xA00F8003u));
    testing::internal::CaptureStdout();
    EXPECT_EQ(VX88XXX_COMM_VO_StartDev(0, &pub), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[VX88XXX_COMM_VO_StartDev]-88: failed with 0xa00f8003!\n");
    // A failed attribute request stops StartDev before the enable, and the message shows the code
    // in lower-case hex.
    EXPECT_EQ(vo_requests(), std::vector<unsigned>{_IOC_NR(VO_SET_PUB_ATTR)}) << "not enabled after a failed set";

    vboard::media::clear_requests();
    vboard::media::fail_next("/dev/vo", 'O', _IOC_NR(VO_SET_CHN_ATTR), static_cast<int>(0xA00F8003u));
    testing::internal::CaptureStdout();
    EXPECT_EQ(VX88XXX_COMM_VO_StartChn(0), -1);
    // StartChn prints its failure in a different format, "name(line):", and stops before the
    // enable.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VX88XXX_COMM_VO_StartChn(182):failed with 0xa00f8003!\n");
    const std::vector<unsigned> want = {_IOC_NR(VO_GET_VIDEO_LAYER_ATTR), _IOC_NR(VO_SET_CHN_ATTR)};
    EXPECT_EQ(vo_requests(), want);
}

TEST_F(vo_helpers, memory_zones) {
    const unsigned nr = _IOC_NR(SYS_SET_MEM_CONF);
    const char t = static_cast<char>(_IOC_TYPE(SYS_SET_MEM_CONF));
    // Collects every memory-zone request payload and clears the log, so each call to confs sees
    // only what followed the previous one.
    auto confs = [&] {
        std::vector<MPP_MEM_CONF_S> out;
        for (const auto& r : vboard::media::requests_of("/dev/sys", t, nr)) {
            MPP_MEM_CONF_S c;
            EXPECT_EQ(r.in.size(), sizeof c);
            memcpy(&c, r.in.data(), sizeof c);
            out.push_back(c);
        }
        vboard::media::clear_requests();
        return out;
    };
    ASSERT_EQ(VX88XXX_COMM_VENC_MemConfig(), 0);
    auto v = confs();
    // The encoder config sends 64 zones, one per channel on device 0, each with an empty zone
    // name.
    ASSERT_EQ(v.size(), 64u);
    for (int c = 0; c < 64; ++c) {
        EXPECT_EQ(v[c].stChn.enModId, VX_ID_VENC);
        EXPECT_EQ(v[c].stChn.s32DevId, 0);
        EXPECT_EQ(v[c].stChn.s32ChnId, c);
        EXPECT_STREQ(v[c].acMmzName, "");
    }
    ASSERT_EQ(VX88XXX_COMM_VPSS_MemConfig(), 0);
    v = confs();
    ASSERT_EQ(v.size(), 256u);
    for (int g = 0; g < 256; ++g) {
        EXPECT_EQ(v[g].stChn.enModId, VX_ID_VPSS);
        EXPECT_EQ(v[g].stChn.s32DevId, g);
        // The process config sends 256 zones, one per group. Odd groups get "ddr1" and even groups
        // an empty name.
        EXPECT_STREQ(v[g].acMmzName, (g & 1) ? "ddr1" : "") << g;
    }
    ASSERT_EQ(VX88XXX_COMM_VO_MemConfig(2, "ddr1"), 0);
    v = confs();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].stChn.enModId, VX_ID_VO);
    EXPECT_EQ(v[0].stChn.s32DevId, 2);
    EXPECT_EQ(v[0].stChn.s32ChnId, 0);
    EXPECT_STREQ(v[0].acMmzName, "ddr1");

    // a refused zone stops the walk with the helper's message
    vboard::media::fail_next("/dev/sys", t, nr, -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(VX88XXX_COMM_VENC_MemConfig(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[VX88XXX_COMM_VENC_MemConfig]-45: VX_MPI_SYS_SetMemConf with ", 0), 0u);
    // The refused request is still logged, and nothing follows it: the walk stops at the first
    // refusal.
    EXPECT_EQ(confs().size(), 1u);
    vboard::media::fail_next("/dev/sys", t, nr, -1);
    testing::internal::CaptureStdout();
    // A refusal gives this helper its own fixed message, with no error code in it.
    EXPECT_EQ(VX88XXX_COMM_VO_MemConfig(0, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[VX88XXX_COMM_VO_MemConfig]-74: VX_MPI_SYS_SetMemConf ERR !\n");
}

// Display and bind requests in order, descriptor binds and lookups left out:
// "O<nr>" on the display device, "bind" / "unbind" on the system device.
std::vector<std::string> display_log() {
    // The log keeps the order of the requests, so a list comparison checks both which requests
    // were made and their sequence.
    std::vector<std::string> out;
    for (const auto& r : vboard::media::requests()) {
        if (r.node == "/dev/vo" && r.nr != _IOC_NR(VO_BIND_FD)) out.push_back("O" + std::to_string(r.nr));
        if (r.node == "/dev/sys" && r.code == SYS_BIND_CTRL) out.push_back("bind");
        if (r.node == "/dev/sys" && r.code == SYS_UNBIND_CTRL) out.push_back("unbind");
    }
    return out;
}

std::string O(unsigned long code) { return "O" + std::to_string(_IOC_NR(code)); }

// Returns an empty vector unless exactly one such request was made. The payload is read as 32-bit
// words, and any trailing bytes past a multiple of 4 are dropped.
std::vector<uint32_t> words_of(unsigned long code) {
    const auto reqs = vboard::media::requests_of("/dev/vo", 'O', _IOC_NR(code));
    if (reqs.size() != 1) return {};
    std::vector<uint32_t> w(reqs[0].in.size() / 4);
    memcpy(w.data(), reqs[0].in.data(), w.size() * 4);
    return w;
}

// Reports what is bound to display device 0, channel 0, the channel that StartVo and StopVo_Safety
// use.
bool display_source(MPP_CHN_S& src) { return vboard::media::bound_source({VX_ID_VO, 0, 0}, src); }

TEST_F(vo_helpers, display_start_picks_the_timing_and_fills_device_and_layer) {
    struct row {
        uint32_t w, h;
        int32_t timing;
        uint32_t sync, out_w, out_h, fps;  // expected timing and its size and rate
    };
    // A timing up to 32 is used as given, so timing 0 gives 720 × 576 even for a 1920 × 1080
    // request. Above 32, or negative (compared unsigned, so -1 becomes 0xFFFFFFFF), the timing
    // comes from the size. Any size outside that table falls back to 12, which is 1920 × 1080 at
    // 60.
    const row rows[] = {
        // given timings, up to 32
        {1920, 1080, 0, 0, 720, 576, 25},
        {1920, 1080, 5, 5, 1920, 1080, 25},
        {640, 480, 32, 32, 3840, 2160, 60},
        // above 32, or -1 compared unsigned: from the size
        {640, 480, 33, 15, 640, 480, 60},
        {640, 480, -1, 15, 640, 480, 60},
        {800, 600, -1, 16, 800, 600, 60},
        {1280, 720, -1, 8, 1280, 720, 60},
        {1920, 1080, -1, 12, 1920, 1080, 60},
        {1024, 768, -1, 17, 1024, 768, 60},
        {1280, 1024, -1, 18, 1280, 1024, 60},
        {1366, 768, -1, 19, 1366, 768, 60},
        {1440, 900, -1, 20, 1440, 900, 60},
        {1280, 800, -1, 21, 1280, 800, 60},
        {1600, 1200, -1, 24, 1600, 1200, 60},
        {1680, 1050, -1, 22, 1680, 1050, 60},
        // any other size
        {1920, 1200, -1, 12, 1920, 1080, 60},
        {720, 1280, 1000, 12, 1920, 1080, 60},
        {0, 0, -2, 12, 1920, 1080, 60},
    };
    for (const row& r : rows) {
        const std::string id = std::to_string(r.w) + "x" + std::to_string(r.h) + " timing " + std::to_string(r.timing);
        vboard::media::clear_requests();
        testing::internal::CaptureStdout();
        const int ret = StartVo(r.w, r.h, r.timing);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << id;
        ASSERT_EQ(ret, 0) << id;
        // One successful start sends nine requests: device, partition mode, layer, the layer
        // read-back, channel, and the capture bind.
        const std::vector<std::string> want = {
            O(VO_SET_PUB_ATTR),         O(VO_ENABLE),      O(VO_SET_PARTITION_MODE),
            O(VO_SET_VIDEO_LAYER_ATTR), O(VO_ENABLE_VIDEO_LAYER), O(VO_GET_VIDEO_LAYER_ATTR),
            O(VO_SET_CHN_ATTR),         O(VO_ENABLE_CHN),  "bind",
        };
        EXPECT_EQ(display_log(), want) << id;

        const std::vector<uint32_t> pub = words_of(VO_SET_PUB_ATTR);
        ASSERT_EQ(pub.size(), 15u) << id;
        EXPECT_EQ(pub[kVoPubBgColourWord], 255u) << id;
        EXPECT_EQ(pub[kVoPubIntfTypeWord], 4u) << id;
        EXPECT_EQ(pub[kVoPubIntfSyncWord], r.sync) << id;

        const std::vector<uint32_t> part = words_of(VO_SET_PARTITION_MODE);
        EXPECT_EQ(part, std::vector<uint32_t>{0u}) << id;

        const std::vector<uint32_t> layer = words_of(VO_SET_VIDEO_LAYER_ATTR);
        // The layer's display and image rectangles both take the chosen timing's size, not the
        // requested one. The rate is the timing's rate.
        const std::vector<uint32_t> want_layer = {0, 0, r.out_w, r.out_h, r.out_w, r.out_h, r.fps, 23, 0, 0};
        EXPECT_EQ(layer, want_layer) << id;

        MPP_CHN_S src = {};
        ASSERT_TRUE(display_source(src)) << id;
        EXPECT_EQ(src.enModId, VX_ID_VI) << id;
        EXPECT_EQ(src.s32DevId, 0) << id;
        EXPECT_EQ(src.s32ChnId, 0) << id;

        // the guarded stop takes the whole display down again
        vboard::media::clear_requests();
        testing::internal::CaptureStdout();
        // The start bound capture channel 0, so the guarded stop applies: it prints its name and
        // removes the binding.
        EXPECT_EQ(StopVo_Safety(), 0) << id;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "StopVo_Safety\n") << id;
        EXPECT_FALSE(display_source(src)) << id;
    }
}

TEST_F(vo_helpers, display_start_failures_stop_with_their_message) {
    const int bad = static_cast<int>(0xA00F8003u);
    struct row {
        const char* what;
        std::function<void()> fault;
        int32_t timing;
        int ret;
        std::string out;      // exact, or a prefix ending in "0x" for a bind refusal
        size_t requests;      // display and bind requests made
        bool bound;           // capture channel 0 shows on the display afterwards
    };
    // The request counts follow the start order. A device failure stops at request 1. An unknown
    // timing stops after the set and enable (2). A layer-enable failure stops at 5, and a
    // channel-enable failure at 8. A partition-mode failure is only printed: the start goes on
    // through all 9 requests and returns 0.
    const row rows[] = {
        {"device", [&] { vboard::media::fail_next("/dev/vo", 'O', _IOC_NR(VO_SET_PUB_ATTR), bad); }, -1, -1,
         "[VX88XXX_COMM_VO_StartDev]-88: failed with 0xa00f8003!\nStart VX88XXX_COMM_VO_StartDev failed!\n", 1,
         false},
        {"unknown timing", [] {}, 2, -1,
         "[VX88XXX_COMM_VO_GetWH]-52: vo enIntfSync not support!\nStart VX88XXX_COMM_VO_GetWH failed!\n", 2, false},
        {"partition mode",
         [&] { vboard::media::fail_next("/dev/vo", 'O', _IOC_NR(VO_SET_PARTITION_MODE), bad); }, -1, 0,
         "VX_MPI_VO_SetVideoLayerPartitionMode failed! a00f8003\n", 9, true},
        {"layer", [&] { vboard::media::fail_next("/dev/vo", 'O', _IOC_NR(VO_ENABLE_VIDEO_LAYER), bad); }, -1, -1,
         "[VX88XXX_COMM_VO_StartLayer]-128: failed with 0xa00f8003!\nStart VX88XXX_COMM_VO_StartLayer failed!\n", 5,
         false},
        {"channel", [&] { vboard::media::fail_next("/dev/vo", 'O', _IOC_NR(VO_ENABLE_CHN), bad); }, -1, -1,
         "[VX88XXX_COMM_VO_StartChn]-189: failed with 0xa00f8003!\nStart VX88XXX_COMM_VO_StartChn failed!\n", 8,
         false},
        {"bind", [] { ASSERT_EQ(VX88XXX_COMM_VO_BindVpss(0, 0, 1, 0), 0); }, -1, -1,
         "[VX88XXX_COMM_VO_BindVi]-313: failed with 0x", 9, false},
    };
    // In the "bind" row, the process binding is made before the log is cleared. Only the refused
    // capture bind is counted, after the eight display requests.
    for (const row& r : rows) {
        vboard::media::reset();
        r.fault();
        vboard::media::clear_requests();
        testing::internal::CaptureStdout();
        EXPECT_EQ(StartVo(1920, 1080, r.timing), r.ret) << r.what;
        const std::string out = testing::internal::GetCapturedStdout();
        // An expected text ending in "0x" is checked as a prefix, since the refusal code after it
        // is not fixed by the row. The caller's "Start VO failed!" line must follow it.
        if (r.out.size() >= 2 && r.out.compare(r.out.size() - 2, 2, "0x") == 0) {
            EXPECT_EQ(out.rfind(r.out, 0), 0u) << r.what << ": " << out;
            EXPECT_NE(out.find("!\nStart VO failed!\n"), std::string::npos) << r.what << ": " << out;
        } else {
            EXPECT_EQ(out, r.out) << r.what;
        }
        EXPECT_EQ(display_log().size(), r.requests) << r.what;
        MPP_CHN_S src = {};
        const bool shown = display_source(src) && src.enModId == VX_ID_VI;
        EXPECT_EQ(shown, r.bound) << r.what;
    }
}

// The stop acts only when display 0 channel 0 shows capture channel 0 or process group 0 channel
// 0. Any other source, channel or layer, or no source at all, is left alone.
TEST_F(vo_helpers, display_stop_only_takes_down_its_own_source) {
    struct row {
        const char* what;
        std::function<int32_t()> bind;  // what shows on the display, or nothing
        bool stopped;
    };
    const row rows[] = {
        {"capture channel 0", [] { return VX88XXX_COMM_VO_BindVi(0, 0, 0); }, true},
        {"process group 0 channel 0", [] { return VX88XXX_COMM_VO_BindVpss(0, 0, 0, 0); }, true},
        {"process group 0 channel 1", [] { return VX88XXX_COMM_VO_BindVpss(0, 0, 0, 1); }, false},
        {"process group 1 channel 0", [] { return VX88XXX_COMM_VO_BindVpss(0, 0, 1, 0); }, false},
        {"capture channel 8", [] { return VX88XXX_COMM_VO_BindVi(0, 0, 8); }, false},
        {"another layer", [] { return VX88XXX_COMM_VO_BindVo(1, 0, 0); }, false},
        {"capture channel 0 on display channel 1", [] { return VX88XXX_COMM_VO_BindVi(0, 1, 0); }, false},
        {"nothing", nullptr, false},
    };
    for (const row& r : rows) {
        vboard::media::reset();
        if (r.bind) {
            ASSERT_EQ(r.bind(), 0) << r.what;
        }
        MPP_CHN_S before = {};
        const bool had = display_source(before);
        vboard::media::clear_requests();
        testing::internal::CaptureStdout();
        EXPECT_EQ(StopVo_Safety(), 0) << r.what;
        const std::string out = testing::internal::GetCapturedStdout();
        MPP_CHN_S after = {};
        if (r.stopped) {
            EXPECT_EQ(out, "StopVo_Safety\n") << r.what;
            // the channel stops before its source is unbound, then layer and device
            const std::vector<std::string> want = {O(VO_DISABLE_CHN), "unbind", O(VO_DISABLE_VIDEO_LAYER),
                                                   O(VO_DISABLE)};
            EXPECT_EQ(display_log(), want) << r.what;
            EXPECT_FALSE(display_source(after)) << r.what;
        } else {
            // When the stop does not apply, it prints nothing, sends no display or bind request,
            // and leaves any existing binding exactly as it was.
            EXPECT_EQ(out, "") << r.what;
            EXPECT_TRUE(display_log().empty()) << r.what;
            ASSERT_EQ(display_source(after), had) << r.what;
            if (had) {
                EXPECT_EQ(after.enModId, before.enModId) << r.what;
                EXPECT_EQ(after.s32DevId, before.s32DevId) << r.what;
                EXPECT_EQ(after.s32ChnId, before.s32ChnId) << r.what;
            }
        }
    }
}

}  // namespace
