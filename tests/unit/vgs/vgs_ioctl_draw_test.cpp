// The user device's line, cover and overlay commands: how an array becomes
// tasks, the in-place pictures of a tile input, the refusals, and bitmaps that
// must lie in video-buffer blocks.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vgs_ioctl_fixture.h"

namespace {

// Each test gets a loaded driver, three 4 MiB blocks (picture, tile output, overlay bitmaps) and
// one open user job in handle_.
class VgsIoctlDrawTest : public VgsUserDeviceTest {
protected:
    void SetUp() override {
        VgsUserDeviceTest::SetUp();
        load();
        pic_phys_ = block();
        out_phys_ = block();
        bitmap_phys_ = block();
        // If the begin fails, handle_ stays -1 and TearDown skips the cancel.
        handle_ = user_begin();
    }
    void TearDown() override {
        VX_S32 h = handle_;
        if (handle_ >= 0) {
            // Cancelling gives the job's tasks and record back to the pools before the base
            // TearDown counts them.
            EXPECT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &h), 0);
        }
        VgsUserDeviceTest::TearDown();
    }
    // A linear picture drawn in place, or a tile64 input drawn into a linear output.
    void head(VgsUsrTask& t, bool tile) const {
        t.s32Handle = handle_;
        t.stImgIn = in_block(1920, 1080, pic_phys_);
        t.stImgOut = t.stImgIn;
        // With tile, the input keeps the picture block and is marked format 2, while the output
        // becomes its own linear picture in the output block.
        if (tile) {
            t.stImgIn.stVFrame.enVideoFormat = 2;
            t.stImgOut = in_block(1920, 1080, out_phys_);
        }
    }
    std::vector<const VgsTaskNode*> tasks() const {
        std::vector<const VgsTaskNode*> v;
        // Walks from the list head's next pointer back to the head, which gives the tasks in the
        // order they were added.
        for (osal_list_head* p = job(handle_)->stTaskList.next; p != &job(handle_)->stTaskList; p = p->next)
            v.push_back(osal_list_entry(p, VgsTaskNode, stList));
        return v;
    }
    VgsUsrOsd osd(VX_U32 fmt, VX_U32 bg, VX_U32 fg) const {
        VgsUsrOsd o{};
        // A 128x64 rectangle at (64,32) with a 512-byte stride makes each bitmap 64 rows of 512
        // bytes; the block-end rows in the overlay test are worked from this.
        o.stRect = {64, 32, 128, 64};
        o.enPixelFormat = fmt;
        o.u32PhyAddr = bitmap_phys_;
        o.u32Stride = 512;
        o.u32BgAlpha = bg;
        o.u32FgAlpha = fg;
        return o;
    }
    static VgsLine line(int k) {
        // Line k runs from (2k,4k) to 100 and 50 further, the third field cycles 0, 2, 4, and the
        // colour is k times 0x010203. For example, k=2 gives (4,8) to (104,58), 4 and 0x020406, so
        // every line is distinct.
        return VgsLine{{2 * k, 4 * k}, {2 * k + 100, 4 * k + 50}, static_cast<VX_U32>(2 * (k % 3)), 0x010203u * k};
    }
    static std::string log() {
        std::string s(1 << 16, '\0');
        s.resize(vxk_log_text(&s[0], s.size()));
        return s;
    }
    VX_U32 pic_phys_ = 0, out_phys_ = 0, bitmap_phys_ = 0;
    int handle_ = -1;
};

// Lines go four to a task in array order; a remainder fills a last task with
// the other lines off.
TEST_F(VgsIoctlDrawTest, LinesFourToATask) {
    // The record is static and outlives a test, so it is zeroed before it is filled.
    static VgsUsrLineTask r;
    std::memset(&r, 0, sizeof r);
    head(r.stHead, false);
    for (int k = 0; k < 9; k++) r.astLine[k] = line(k);
    r.u32ArraySize = 9;
    ASSERT_EQ(ioctl(VGS_ADD_DRAW_LINE_TASK_CTRL, &r), 0) << log();
    const auto v = tasks();
    ASSERT_EQ(v.size(), 3u);
    for (size_t t = 0; t < v.size(); t++) {
        SCOPED_TRACE(t);
        EXPECT_EQ(v[t]->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_LINE));
        EXPECT_EQ(v[t]->stTask.enCallModId, VGS_USR_MOD);
        for (size_t k = 0; k < 4; k++) {
            const size_t idx = t * 4 + k;
            const bool on = idx < 9;
            EXPECT_EQ(v[t]->stOpt.stLineOpt.bLineEn[k], on ? VX_TRUE : VX_FALSE) << k;
            if (!on) continue;
            const VgsLine want = line(static_cast<int>(idx));
            EXPECT_EQ(std::memcmp(&v[t]->stOpt.stLineOpt.stLine[k], &want, sizeof want), 0) << k;
        }
    }
}

// Array counts and output rules each command refuses before adding anything.
TEST_F(VgsIoctlDrawTest, CountAndOutputRefusals) {
    // These records persist across rows; the loop zeroes all three and rebuilds their heads before
    // each row.
    static VgsUsrLineTask lines;
    static VgsUsrCoverTask covers;
    static VgsUsrOsdTask osds;
    struct {
        const char* what;
        std::function<int()> run;
        VX_S32 code;
        const char* message;
    } rows[] = {
        {"no line", [&] { lines.u32ArraySize = 0; return ioctl(VGS_ADD_DRAW_LINE_TASK_CTRL, &lines); },
         VX_ERR_VGS_ILLEGAL_PARAM, "u32ArraySize:0 is bigger than max_line_array_size:100, or u32ArraySize is 0!\n"},
        {"101 lines", [&] { lines.u32ArraySize = 101; return ioctl(VGS_ADD_DRAW_LINE_TASK_CTRL, &lines); },
         VX_ERR_VGS_ILLEGAL_PARAM, "u32ArraySize:101 is bigger than max_line_array_size:100, or u32ArraySize is 0!\n"},
        {"101 covers", [&] { covers.u32ArraySize = 101; return ioctl(VGS_ADD_COVER_TASK_CTRL, &covers); },
         VX_ERR_VGS_ILLEGAL_PARAM, "u32ArraySize:101 is too large, can't do all the cover in one task!\n"},
        {"no cover on a linear input", [&] { covers.u32ArraySize = 0; return ioctl(VGS_ADD_COVER_TASK_CTRL, &covers); },
         0, nullptr},
        {"101 overlays", [&] { osds.u32ArraySize = 101; return ioctl(VGS_ADD_OSD_TASK_CTRL, &osds); },
         VX_ERR_VGS_ILLEGAL_PARAM, "u32ArraySize:101 is too large, can't do all the osd in one task!\n"},
        {"no overlay on a linear input", [&] { osds.u32ArraySize = 0; return ioctl(VGS_ADD_OSD_TASK_CTRL, &osds); },
         0, nullptr},
        {"overlay output compressed", [&] {
             // Count 1 with the valid overlay in element 0, so only the output's compress mode can
             // fail.
             osds.u32ArraySize = 1;
             osds.stHead.stImgOut.stVFrame.enCompressMode = 3;
             return ioctl(VGS_ADD_OSD_TASK_CTRL, &osds);
         }, VX_ERR_VGS_ILLEGAL_PARAM, "Task's stImgOut.stVFrame.enCompressMode 3 err ,must be COMPRESS_MODE_NONE\n"},
        {"lines on a picture past its block", [&] {
             lines.u32ArraySize = 1;
             // Chroma placed 4096 bytes before the block's end is far less room than a 1920x1080
             // chroma plane needs.
             lines.stHead.stImgIn.stVFrame.u32PhyAddr[1] = pic_phys_ + kBlock - 4096;
             lines.stHead.stImgOut = lines.stHead.stImgIn;
             return ioctl(VGS_ADD_DRAW_LINE_TASK_CTRL, &lines);
         }, VX_ERR_VGS_ILLEGAL_PARAM, "not in one vb block"},
        {"covers with a bad handle", [&] {
             covers.u32ArraySize = 1;
             // 128 is one past the last handle when load uses its default of 128 jobs.
             covers.stHead.s32Handle = 128;
             return ioctl(VGS_ADD_COVER_TASK_CTRL, &covers);
         }, VX_ERR_VGS_ILLEGAL_PARAM, "input illegal param: job handle 128\n"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::memset(&lines, 0, sizeof lines);
        std::memset(&covers, 0, sizeof covers);
        std::memset(&osds, 0, sizeof osds);
        head(lines.stHead, false);
        head(covers.stHead, false);
        head(osds.stHead, false);
        // Element 0 gets a valid overlay, so rows with a count of 1 fail only on what they edit.
        osds.astOsd[0] = osd(10, 0, 0);
        vxk_log_clear();
        EXPECT_EQ(r.run(), r.code);
        // Every row, accepted or refused, leaves the job with no tasks; the zero-count rows on a
        // linear input add none.
        EXPECT_EQ(job(handle_)->s32TaskNum, 0);
        if (r.message) {
            EXPECT_EQ(vxk_log_count(r.message), 1);
        }
    }
}

// A linear input keeps the task's pictures for every cover. A tile input draws
// its first cover from input to output, the rest in place on the output; only
// the last write keeps the output's compress mode. A count of 0 still applies
// element 0 of a tile input.
TEST_F(VgsIoctlDrawTest, CoversOnLinearAndTileInputs) {
    static VgsUsrCoverTask r;
    struct {
        const char* what;
        bool tile;
        VX_U32 count, out_mode;
        size_t tasks;
        VX_S32 code;
    } rows[] = {
        {"linear, three covers", false, 3, 0, 3, 0},
        {"tile64, three covers", true, 3, 0, 3, 0},
        // The engine writes no compressed cover output: the first two write
        // uncompressed and go in, the last is refused.
        {"tile64, line-compressed output", true, 3, 3, 2, VX_ERR_VGS_ILLEGAL_PARAM},
        {"tile64, no cover", true, 0, 0, 1, 0},
    };
    for (auto& c : rows) {
        SCOPED_TRACE(c.what);
        std::memset(&r, 0, sizeof r);
        head(r.stHead, c.tile);
        r.stHead.stImgOut.stVFrame.enCompressMode = c.out_mode;
        // Element 0 is a type-0 rectangle, element 1 a type-1 quadrangle and element 2 a
        // rectangle, each with its own colour, so each task can be matched to its element.
        r.astCover[0] = VgsUsrCover{0, {}, 0xFF0000};
        r.astCover[0].stDstRect = {10, 20, 100, 50};
        r.astCover[1].enCoverType = 1;
        r.astCover[1].stQuadRangle = {VX_FALSE, 2, {{100, 100}, {300, 100}, {300, 300}, {100, 300}}};
        r.astCover[1].u32Color = 0x00FF00;
        r.astCover[2].stDstRect = {200, 200, 40, 40};
        r.astCover[2].u32Color = 0x0000FF;
        r.u32ArraySize = c.count;
        vxk_log_clear();
        // In the compressed-output row, the first two covers go in and the third is refused, so
        // the job keeps 2 tasks.
        ASSERT_EQ(ioctl(VGS_ADD_COVER_TASK_CTRL, &r), c.code) << log();
        EXPECT_EQ(vxk_log_count("VGS output image do not support compress format 3.\n"), c.code ? 1 : 0);
        const auto v = tasks();
        ASSERT_EQ(v.size(), c.tasks);
        for (size_t i = 0; i < v.size(); i++) {
            SCOPED_TRACE(i);
            const VgsCoverOpt& o = v[i]->stOpt.stCoverOpt;
            const VIDEO_FRAME_S& in = v[i]->stTask.stImgIn.stVFrame;
            const VIDEO_FRAME_S& out = v[i]->stTask.stImgOut.stVFrame;
            EXPECT_EQ(v[i]->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_COVER));
            EXPECT_EQ(o.bCoverEn, VX_TRUE);
            EXPECT_EQ(o.enCoverType, r.astCover[i].enCoverType);
            EXPECT_EQ(o.u32Color, r.astCover[i].u32Color);
            // Compares only the bytes of the element's shape: a rectangle for type 0, a quadrangle
            // for type 1.
            const size_t shape = o.enCoverType == 0 ? sizeof(VgsRect) : sizeof(VgsQuadRangle);
            EXPECT_EQ(std::memcmp(&o.stDstRect, &r.astCover[i].stDstRect, shape), 0);
            // With a count of 0, the max with 1 makes the single tile task both first and last.
            const bool first = i == 0, last = i + 1 == std::max<VX_U32>(c.count, 1);
            // On a tile input, task 0 reads the picture block and each later task reads the output
            // block; on a linear input, every task works in place on the picture block.
            const VX_U32 in_phys = c.tile && !first ? out_phys_ : pic_phys_;
            EXPECT_EQ(in.u32PhyAddr[0], in_phys);
            EXPECT_EQ(in.enVideoFormat, c.tile && first ? 2u : 0u);
            EXPECT_EQ(in.enCompressMode, 0u);
            EXPECT_EQ(out.u32PhyAddr[0], c.tile ? out_phys_ : pic_phys_);
            // In the refused row, tasks 0 and 1 are not last, so both expect mode 0.
            EXPECT_EQ(out.enCompressMode, c.tile && !last ? 0u : c.out_mode);
        }
        // Cancelling and beginning again gives each row an empty job; the new handle is read back
        // rather than assumed.
        VX_S32 h = handle_;
        ASSERT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &h), 0);
        handle_ = user_begin();
    }
}

// Overlay records: word 4 is 255; format 8 carries its two alphas with the
// extension on. An alpha above 255 is refused on every element, after its line,
// where it used to be cut to its low byte (or, on element 0 of a tile input,
// not checked at all). Bitmaps must lie whole in one video-buffer block.
TEST_F(VgsIoctlDrawTest, OverlayRecordsAlphasAndBitmaps) {
    static VgsUsrOsdTask r;
    struct {
        const char* what;
        bool tile;
        std::function<void(VgsUsrOsdTask&)> edit;
        VX_S32 code;
        size_t tasks;
        const char* message;
    } rows[] = {
        {"three formats", false, [](VgsUsrOsdTask&) {}, 0, 3, nullptr},
        {"alpha 300 on a linear input", false, [](VgsUsrOsdTask& t) { t.astOsd[1].u32FgAlpha = 300; },
         VX_ERR_VGS_ILLEGAL_PARAM, 1, "astVgsAddOsd[1], bgalpha 7 or fgalpha 300 error, must be [0,255]\n"},
        {"alpha 300 on element 0 of a tile64 input", true, [](VgsUsrOsdTask& t) { t.astOsd[0] = t.astOsd[1]; t.astOsd[0].u32BgAlpha = 300; },
         VX_ERR_VGS_ILLEGAL_PARAM, 0, "astVgsAddOsd[0], bgalpha 300 or fgalpha 200 error, must be [0,255]\n"},
        {"alpha above 255 on format 10 is not read", false, [](VgsUsrOsdTask& t) { t.astOsd[0].u32FgAlpha = 300; }, 0, 3, nullptr},
        {"bitmap past its block's end", false, [this](VgsUsrOsdTask& t) { t.astOsd[2].u32PhyAddr = bitmap_phys_ + kBlock - 512 * 63; },
         VX_ERR_VGS_ILLEGAL_PARAM, 2, "illegal param: osd 2 bitmap"},
        {"bitmap rows wider than the stride", false, [this](VgsUsrOsdTask& t) {
             t.astOsd[0].u32Stride = 256;
             t.astOsd[0].u32PhyAddr = bitmap_phys_ + kBlock - 256 * 64;  // 63 rows of 256, then 512 bytes
         }, VX_ERR_VGS_ILLEGAL_PARAM, 0, "illegal param: osd 0 bitmap"},
        {"bitmap at its block's last row", false, [this](VgsUsrOsdTask& t) { t.astOsd[2].u32PhyAddr = bitmap_phys_ + kBlock - 512 * 64; },
         0, 3, nullptr},
        {"bitmap in no block", false, [](VgsUsrOsdTask& t) { t.astOsd[1].u32PhyAddr = 0x2000; }, VX_ERR_VGS_ILLEGAL_PARAM, 1,
         "illegal param: osd 1 bitmap"},
    };
    for (auto& c : rows) {
        SCOPED_TRACE(c.what);
        std::memset(&r, 0, sizeof r);
        head(r.stHead, c.tile);
        // Formats 10, 8 and 5; only element 1, format 8, has alphas the driver reads (7 and 200).
        r.astOsd[0] = osd(10, 5, 6);
        r.astOsd[1] = osd(8, 7, 200);
        r.astOsd[2] = osd(5, 0, 0);
        r.u32ArraySize = 3;
        c.edit(r);
        vxk_log_clear();
        // EXPECT rather than ASSERT, so the message and the tasks are still checked after a wrong
        // code.
        EXPECT_EQ(ioctl(VGS_ADD_OSD_TASK_CTRL, &r), c.code) << log();
        if (c.message) {
            EXPECT_EQ(vxk_log_count(c.message), 1);
        }
        const auto v = tasks();
        // Elements are checked in order, so a refused element's index equals the number of tasks
        // added before it.
        ASSERT_EQ(v.size(), c.tasks);
        for (size_t i = 0; i < v.size(); i++) {
            SCOPED_TRACE(i);
            const VgsOsdOpt& o = v[i]->stOpt.stOsdOpt;
            const VgsUsrOsd& u = r.astOsd[i];
            // Only format 8 turns the extension on and carries its alphas; element 0's alphas 5
            // and 6 are stored as 0.
            const bool ext = u.enPixelFormat == 8;
            EXPECT_EQ(v[i]->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_OSD));
            EXPECT_EQ(o.bOsdEn, VX_TRUE);
            EXPECT_EQ(o.u32Word4, 255u);
            EXPECT_EQ(o.u32PhyAddr, u.u32PhyAddr);
            EXPECT_EQ(o.enPixelFormat, u.enPixelFormat);
            EXPECT_EQ(o.u32Stride, u.u32Stride);
            EXPECT_EQ(o.bAlphaExt1555, ext ? VX_TRUE : VX_FALSE);
            EXPECT_EQ(o.u8BgAlpha, ext ? u.u32BgAlpha : 0u);
            EXPECT_EQ(o.u8FgAlpha, ext ? u.u32FgAlpha : 0u);
            EXPECT_EQ(std::memcmp(&o.stRect, &u.stRect, sizeof u.stRect), 0);
        }
        // Each row starts again on a fresh, empty job.
        VX_S32 h = handle_;
        ASSERT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &h), 0);
        handle_ = user_begin();
    }
}

}  // namespace
