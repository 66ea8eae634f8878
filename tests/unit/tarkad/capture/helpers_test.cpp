// Pipeline helpers on the virtual board: block sizes and pools, the encoder
// record, rate-control, super-frame and VUI adjustments, crops, capture devices
// and pin set-up, indicators. Worked values are the documented ones.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "board/board_registers.h"
#include "capture/pipeline.h"
#include "capture/vx88xxx_comm.h"
#include "vboard/board.h"
#include "vboard/gpio.h"
#include "vboard/media.h"

namespace {

// memcpy reads four bytes at any offset, aligned or not, in host byte order.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v = 0;
    memcpy(&v, b.data() + off, 4);
    return v;
}

class helpers : public ::testing::Test {
protected:
    // Each check starts from a reset virtual board, with the system set up on the small pool
    // configuration; TearDown exits the system and resets the board again.
    void SetUp() override {
        vboard::media::reset();
        vboard::clear_settings();
        vboard::clear_commands();
        vboard::gpio::clear();
        VX88XXX_COMM_SYS_Init(&conf_small());
    }
    void TearDown() override {
        VX88XXX_COMM_SYS_Exit();
        vboard::clear_settings();
        vboard::media::reset();
    }
    static const VB_POOL_CONF_S& conf_small() {
        // Built once, on first use: at most 16 pools and one common pool of four 1 MiB blocks (1
        // << 20 bytes). memset leaves every other field zero.
        static VB_POOL_CONF_S c = [] {
            VB_POOL_CONF_S x;
            memset(&x, 0, sizeof x);
            x.u32MaxPoolCnt = 16;
            x.astCommPool[0].u32BlkSize = 1 << 20;
            x.astCommPool[0].u32BlkCnt = 4;
            return x;
        }();
        return c;
    }
    static group_settings cap1080() {
        group_settings g;
        g.vi_cap_width = 1920;
        g.vi_cap_height = 1080;
        g.vi_cap_framerate = 30;
        return g;
    }
    static stream_settings h264_stream() {
        stream_settings s;
        s.venc_enable = 1;
        s.venc_codec = 96;
        s.venc_width = 320;
        s.venc_height = 240;
        s.venc_framerate = 30;
        s.venc_gop = 30;
        s.venc_bitrate = 3200;
        s.venc_profile = 1;
        return s;
    }
};

TEST_F(helpers, picture_block_sizes) {
    struct row {
        uint32_t w, h, fmt, align, compress;
        int32_t size;
    };
    const row rows[] = {
        {1920, 1200, 23, 16, 1, 3484800}, {704, 576, 23, 16, 1, 635904}, {720, 576, 23, 16, 1, 635904},
        {1920, 1080, 22, 16, 1, 4212736}, {1920, 1080, 23, 8, 1, -1},   {1920, 1080, 24, 16, 1, -1},
        {1920, 540, 23, 16, 1, 1579776},  {1920, 1080, 23, 16, 0, 3133440},
    };
    // The uncompressed 1920x1080 size, 3133440, equals 1920 * 1088 * 3 / 2, that is 1080 rounded
    // up to a multiple of 16. Widths 704 and 720 at 576 lines give the same size. Alignment 8 and
    // format 24 are refused with -1.
    for (const row& r : rows)
        EXPECT_EQ(VX88XXX_COMM_SYS_CalcPicVbBlkSize(r.w, r.h, r.fmt, r.align, r.compress), r.size)
            << r.w << "x" << r.h << " fmt " << r.fmt << " align " << r.align;
}

TEST_F(helpers, pool_configuration_totals_1037_mebibytes) {
    VB_POOL_CONF_S conf;
    pipeline_pool_conf(&conf);
    EXPECT_EQ(conf.u32MaxPoolCnt, 256u);
    uint64_t per_block = 0;
    // The first six pools hold 60 blocks each and the other ten hold none. Summing the block sizes
    // of all sixteen gives the bytes taken by one block of every pool.
    for (int i = 0; i < 16; ++i) {
        if (i < 6) EXPECT_EQ(conf.astCommPool[i].u32BlkCnt, 60u);
        else EXPECT_EQ(conf.astCommPool[i].u32BlkCnt, 0u);
        per_block += conf.astCommPool[i].u32BlkSize;
    }
    EXPECT_EQ(conf.astCommPool[4].u32BlkSize, 784u);
    EXPECT_EQ(per_block, 18135568u);
    // 18135568 * 60 = 1088134080 bytes. Shifting right by 20 divides by 1048576 and truncates
    // 1037.7 to 1037 MiB.
    EXPECT_EQ((per_block * 60) >> 20, 1037u);
}

TEST_F(helpers, encoder_record_per_codec_and_rate_control) {
    device_settings globals;
    globals.i_qp = 28;
    globals.p_qp = 30;
    group_settings cap = cap1080();
    cap.vi_cap_framerate = 60;
    stream_settings s;
    s.venc_codec = 96;
    s.venc_width = 1920;
    s.venc_height = 1080;
    s.venc_framerate = 30;
    s.venc_gop = 60;
    s.venc_bitrate = 4000;
    s.venc_profile = 2;
    VENC_CHN_ATTR_S a;
    ASSERT_EQ(venc_build_chn_attr(cap, s, globals, &a), 0);
    // The record is read as a plain array of 32-bit words, so these checks depend on the struct
    // layout. The seven words not listed in want are expected to be zero.
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&a);
    // Word 3 is 4147200 = 1920 * 1080 * 2. Word 12 is 30, the stream's rate, which is lower than
    // the capture's 60.
    const uint32_t want[22] = {96, 1920, 1080, 4147200, 2, 1, 1920, 1080, 1, 60, 1, 60, 30, 4000, 1};
    for (int i = 0; i < 22; ++i) EXPECT_EQ(w[i], want[i]) << "word " << i;

    cap.vi_cap_framerate = 25;  // the encoder never runs faster than the input
    ASSERT_EQ(venc_build_chn_attr(cap, s, globals, &a), 0);
    EXPECT_EQ(w[12], 25u);

    // Codec 1002 with rate-control mode 4 changes words 8 to 11. The picture size moves to words 5
    // and 6.
    s.venc_codec = 1002;
    s.venc_rc_mode = 4;
    ASSERT_EQ(venc_build_chn_attr(cap, s, globals, &a), 0);
    EXPECT_EQ(w[8], 9u);
    EXPECT_EQ(w[9], 25u);
    EXPECT_EQ(w[10], 25u);
    EXPECT_EQ(w[11], 90u);
    EXPECT_EQ(w[5], 1920u);
    EXPECT_EQ(w[6], 1080u);

    // With codec 265, words 12 and 13 take globals.i_qp 28 and p_qp 30, and word 14 takes the
    // capture rate 25.
    s.venc_codec = 265;
    ASSERT_EQ(venc_build_chn_attr(cap, s, globals, &a), 0);
    EXPECT_EQ(w[8], 14u);
    EXPECT_EQ(w[12], 28u);
    EXPECT_EQ(w[13], 30u);
    EXPECT_EQ(w[14], 25u);

    s.venc_codec = 96;
    s.venc_rc_mode = 2;
    // Mode 2 with codec 96 is refused with -1. Codec 97 returns a nonzero status instead of a
    // record.
    EXPECT_EQ(venc_build_chn_attr(cap, s, globals, &a), -1);
    s.venc_codec = 97;
    s.venc_rc_mode = 0;
    EXPECT_EQ(venc_build_chn_attr(cap, s, globals, &a), static_cast<int32_t>(0xA0088008u));
}

TEST_F(helpers, super_frame_threshold_in_64_bits) {
    // 3199980 equals 3200000 / 30 truncated to 106666, times 30. The second row's value does not
    // fit 32 bits and is expected as the all-ones maximum. A frame rate of 0 gives 0.
    EXPECT_EQ(venc_super_frame_threshold(3200, 30, 30), 3199980u);
    EXPECT_EQ(venc_super_frame_threshold(90000, 1, 300), 0xFFFFFFFFu);
    EXPECT_EQ(venc_super_frame_threshold(3200, 0, 30), 0u);
}

TEST_F(helpers, encoder_start_sets_super_frame_rate_control_and_vui) {
    device_settings globals;
    globals.max_qp = 51;
    globals.min_qp = 0;
    globals.auto_super_frame_reencode = 1;
    globals.sar_present = 1;
    globals.sar_width = 16;
    globals.sar_height = 11;
    const group_settings cap = cap1080();
    stream_settings s = h264_stream();
    // Start writes back into globals: the 51 and 0 passed in are expected to come back as 45 and
    // 5.
    ASSERT_EQ(VX88XXX_COMM_VENC_Start(5, cap, s, globals), 0);
    EXPECT_EQ(globals.max_qp, 45u);
    EXPECT_EQ(globals.min_qp, 5u);

    // requests_of lists the requests the virtual board recorded on a device for a given type
    // letter and number, each with its input bytes.
    auto sf = vboard::media::requests_of("/dev/venc", 'E', 99);
    ASSERT_EQ(sf.size(), 1u);
    EXPECT_EQ(u32_at(sf[0].in, 0), 2u);
    // The threshold word equals venc_super_frame_threshold(3200, 30, 30), built from the
    // h264_stream bitrate, rate and gop.
    EXPECT_EQ(u32_at(sf[0].in, 4), 3199980u);

    auto rc = vboard::media::requests_of("/dev/venc", 'E', 2);
    ASSERT_EQ(rc.size(), 1u);
    // The rate-control request carries 5 at offsets 384, 404 and 412 and 51 at offsets 400 and
    // 408, not the 45 written back to globals.
    EXPECT_EQ(u32_at(rc[0].in, 384), 5u);
    EXPECT_EQ(u32_at(rc[0].in, 400), 51u);
    EXPECT_EQ(u32_at(rc[0].in, 404), 5u);
    EXPECT_EQ(u32_at(rc[0].in, 408), 51u);
    EXPECT_EQ(u32_at(rc[0].in, 412), 5u);

    auto vui = vboard::media::requests_of("/dev/venc", 'E', 39);
    ASSERT_EQ(vui.size(), 4u);  // aspect, SAR, timing, clear
    const std::vector<uint8_t>& last = vui.back().in;
    // In the last VUI request, aspect byte 255 comes with the 16 by 11 ratio from globals. The
    // ratio sits in the two little-endian 16-bit fields at offsets 4 and 6.
    EXPECT_EQ(last[0], 1);
    EXPECT_EQ(last[1], 255);
    EXPECT_EQ(last[4] | last[5] << 8, 16);
    EXPECT_EQ(last[6] | last[7] << 8, 11);
    EXPECT_EQ(last[8], 1);
    EXPECT_EQ(last[9], 1);
    EXPECT_EQ(u32_at(last, 12), 1u);
    EXPECT_EQ(u32_at(last, 16), 60u);
    EXPECT_EQ(VX88XXX_COMM_VENC_Stop(5), 0);

    // A frame rate of 0 from a hand-edited file: no threshold is set at all.
    vboard::media::clear_requests();
    s.venc_framerate = 0;
    // SetSuperFrame is called directly, outside Start. It still returns 0 when the rate is 0.
    EXPECT_EQ(SetSuperFrame(5, s), 0);
    EXPECT_TRUE(vboard::media::requests_of("/dev/venc", 'E', 99).empty());
}

TEST_F(helpers, square_pixels_keep_aspect_idc_1) {
    device_settings globals;
    globals.sar_present = 1;
    globals.sar_width = 1;
    globals.sar_height = 1;
    ASSERT_EQ(VX88XXX_COMM_VENC_Start(6, cap1080(), h264_stream(), globals), 0);
    auto vui = vboard::media::requests_of("/dev/venc", 'E', 39);
    // With a 1:1 ratio, one request fewer is made and the aspect byte stays at 1.
    ASSERT_EQ(vui.size(), 3u);  // no SAR step
    EXPECT_EQ(vui.back().in[1], 1);
    VX88XXX_COMM_VENC_Stop(6);
}

TEST_F(helpers, group_crop) {
    struct row {
        uint32_t x, y, w, h;
        VPSS_CROP_INFO_S want;
    };
    // Traced rows: x 1921 lies past the 1920 width, so the whole frame is kept. Width 1919 becomes
    // 1916, a multiple of 4. x 101 and y 51 become the even 100 and 50, leaving 1920 - 100 = 1820
    // by 1080 - 50 = 1030.
    const row rows[] = {
        {0, 0, 0, 0, {0, 1, 0, 0, 1920, 1080}},
        {1921, 0, 0, 0, {0, 1, 0, 0, 1920, 1080}},
        {0, 0, 1919, 0, {0, 1, 0, 0, 1916, 1080}},
        {101, 51, 0, 0, {0, 1, 100, 50, 1820, 1030}},
    };
    VPSS_GRP_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    attr.au32Word[0] = 3840;
    attr.au32Word[1] = 2160;
    attr.au32Word[2] = 23;
    // The group is created at 3840x2160, larger than the capture, so each crop must be judged
    // against the 1920x1080 capture size rather than the group's size.
    ASSERT_EQ(VX_MPI_VPSS_CreateGrp(2, &attr), 0);
    for (const row& r : rows) {
        group_settings g = cap1080();
        g.vi_crop_x = r.x;
        g.vi_crop_y = r.y;
        g.vi_crop_width = r.w;
        g.vi_crop_height = r.h;
        EXPECT_EQ(VX88XXX_COMM_VPSS_SetCrop(2, g), 0);
        VPSS_CROP_INFO_S got;
        ASSERT_EQ(VX_MPI_VPSS_GetGrpCrop(2, &got), 0);
        EXPECT_EQ(memcmp(&got, &r.want, sizeof got), 0)
            << r.x << "," << r.y << "," << r.w << " -> " << got.s32X << "," << got.s32Y << "," << got.u32Width << ","
            << got.u32Height;
    }
    VX_MPI_VPSS_DestroyGrp(2);
}

TEST_F(helpers, capture_device_choice_and_pin_set_up) {
    struct row {
        const char* name;
        int gv7601;
        uint32_t strap;
        uint32_t width;
        int dev;         // of port 1
        int32_t word0;   // template
        int32_t word4;
        std::vector<std::string> cmds;
    };
    // Port 1's device and the pin commands depend on the GV7601 setting, the word at 0x12240100
    // and the capture width. With the setting on and that word clear, an SD width picks device 3
    // and an HD width picks device 2, each with its own command values. A nonzero word (0x40)
    // gives device 2 with no commands, as with the setting off, but word 4 then stays 0.
    const row rows[] = {
        {"no SDI receiver", 0, 0, 720, 2, 3, 2, {}},
        {"SDI, SD width", 1, 0, 720, 3, 0, 0, {"vxmm 0x120f004c 1", "vxmm 0x120f0070 0", "vxmm 0x12240010 0"}},
        {"SDI, HD width", 1, 0, 1920, 2, 3, 0, {"vxmm 0x120f004c 1", "vxmm 0x120f0070 2", "vxmm 0x12240010 0x4"}},
        {"strap set", 1, 0x40, 720, 2, 3, 0, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        vboard::set_setting("GV7601", std::to_string(r.gv7601));
        vboard::gpio::write_word(0x12240100, r.strap);
        // The command and request logs are cleared after the setting and word are written, so only
        // this start's output is compared.
        vboard::clear_commands();
        vboard::media::clear_requests();
        group_settings g = cap1080();
        g.vi_cap_width = r.width;
        g.vi_cap_height = 576;
        device_settings globals;
        testing::internal::CaptureStdout();
        ASSERT_EQ(VX88XXX_COMM_VI_Start(1, g, globals), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(vboard::commands(), r.cmds);
        // The "pinmux_sdi 1 " line appears in stdout exactly when pin commands were issued.
        EXPECT_EQ(out.find("pinmux_sdi 1 ") != std::string::npos, !r.cmds.empty()) << out;
        VI_CHN_BIND_ATTR_S bind;
        // Port 1's binding is read from channel 8, and its device must match the row.
        ASSERT_EQ(VX_MPI_VI_GetChnBind(8, &bind), 0);
        EXPECT_EQ(bind.s32ViDev, r.dev);
        VI_DEV_ATTR_S dev;
        ASSERT_EQ(VX_MPI_VI_GetDevAttr(r.dev, &dev), 0);
        EXPECT_EQ(dev.as32Word[0], r.word0);
        EXPECT_EQ(dev.as32Word[4], r.word4);
        // Words 17 and 20 are 3840 and 2160 in every row, whatever the capture width.
        EXPECT_EQ(dev.as32Word[17], 3840);
        EXPECT_EQ(dev.as32Word[20], 2160);
        // The board's copy of the strap was read, not a default.
        EXPECT_EQ(board_variant_strap(), r.strap ? 1 : 0);
        VX88XXX_COMM_VI_Stop(1);
    }
}

TEST_F(helpers, interlaced_input_with_the_defaults_takes_the_bottom_field) {
    group_settings g = cap1080();
    g.vi_cap_interlaced = 1;
    device_settings globals;
    globals.interlaced_only_bottom = 1;
    globals.field_to_frame = 0;
    ASSERT_EQ(VX88XXX_COMM_VI_Start(0, g, globals), 0);
    VI_CHN_ATTR_S a;
    ASSERT_EQ(VX_MPI_VI_GetChnAttr(0, &a), 0);
    // The capture rectangle keeps all 1080 lines, while the destination has 540, half of them,
    // since only the bottom field is taken.
    EXPECT_EQ(a.stCapRect.u32Width, 1920u);
    EXPECT_EQ(a.stCapRect.u32Height, 1080u);
    EXPECT_EQ(a.u32DestWidth, 1920u);
    EXPECT_EQ(a.u32DestHeight, 540u);
    EXPECT_EQ(a.enCapSel, 1);
    EXPECT_EQ(a.enScanMode, 0);
    EXPECT_EQ(a.enPixFormat, 23);
    // Rotation 0: the rotation request is not made at all.
    EXPECT_TRUE(vboard::media::requests_of("/dev/vi", 'I', 43).empty());
    VX88XXX_COMM_VI_Stop(0);
}

TEST_F(helpers, indicators_write_their_level_once_per_change) {
    // Group: register, dark level.
    const uint32_t regs[4] = {0x12290008, 0x12290004, 0x12240008, 0x12240004};
    const uint32_t dark[4] = {2, 1, 2, 1};
    // For each group, switching on writes 0. 0xAA is loaded before the repeat call to show that an
    // unchanged state writes nothing. Switching off writes that group's dark level from dark.
    for (int g = 0; g < 4; ++g) {
        vboard::gpio::write_word(regs[g], 0xAA);
        board_video_led_set(g, 1);
        EXPECT_EQ(vboard::gpio::read_word(regs[g]), 0u) << g;
        EXPECT_EQ(board_video_led_state(g), 1);
        vboard::gpio::write_word(regs[g], 0xAA);
        board_video_led_set(g, 1);  // unchanged: no write
        EXPECT_EQ(vboard::gpio::read_word(regs[g]), 0xAAu) << g;
        board_video_led_set(g, 0);
        EXPECT_EQ(vboard::gpio::read_word(regs[g]), dark[g]) << g;
        EXPECT_EQ(board_video_led_state(g), 0);
    }
    vboard::gpio::clear();
    // Indices 4 and -1 lie outside the four groups, so every register must keep the 0 the clear
    // left.
    board_led_write(4, 0);
    board_led_write(-1, 0);
    for (uint32_t r : regs) EXPECT_EQ(vboard::gpio::read_word(r), 0u);
}

TEST_F(helpers, memmap_shares_a_mapping_and_refuses_size_0) {
    // A size of 0 is refused with nullptr.
    EXPECT_EQ(memmap(0x12290000, 0), nullptr);
    // A page of media memory nobody else maps.
    const uint32_t page = vboard::media::kPhysBase + 0x7F000000u;
    const size_t before = memmap_node_count();
    auto* a = static_cast<uint8_t*>(memmap(page + 0x10, 8));
    ASSERT_NE(a, nullptr);
    auto* b = static_cast<uint8_t*>(memmap(page + 0x40, 4));  // inside the same page
    // Both addresses lie in one page, so b is a plus 0x40 - 0x10 = 0x30, and only one node is
    // added.
    EXPECT_EQ(b, a + 0x30);
    EXPECT_EQ(memmap_node_count(), before + 1);
    // The node is shared by reference count. It goes only when the last of the two mappings is
    // unmapped, and unmapping a third time fails with -1.
    EXPECT_EQ(memunmap(b), 0);
    EXPECT_EQ(memmap_node_count(), before + 1);  // still referenced once
    EXPECT_EQ(memunmap(a), 0);
    EXPECT_EQ(memmap_node_count(), before);
    EXPECT_EQ(memunmap(a), -1);
}

}  // namespace
