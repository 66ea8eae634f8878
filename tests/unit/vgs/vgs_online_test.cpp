// Online tasks and the two-pass scale: the online option checks, what lands in the
// node, the video-process flag, the borrowed block and the undoing of a half-added
// two-pass scale.
#include <cstring>
#include <functional>

#include "vgs_check.h"
#include "vgs_drv_double.h"
#include "vgs_harness.h"
#include "vgs_task_online.h"

namespace {


// Builds an enabled overlay area at the given rectangle with a fixed address, stride 256 and
// format 5. Tests change only the rectangle, or change the format to 6 to reach the format check.
VgsOsdOpt area(VX_S32 x, VX_S32 y, VX_U32 w, VX_U32 h) {
    VgsOsdOpt a;
    std::memset(&a, 0, sizeof a);
    a.bOsdEn = static_cast<VX_BOOL>(1);
    a.u32PhyAddr = 0x20000000;
    a.u32Stride = 256;
    a.enPixelFormat = 5;
    a.stRect = {x, y, w, h};
    return a;
}

// Two 1920x1080 pictures and zeroed options make the baseline that passes every check, as the
// "plain copy" case shows.
struct Online {
    VIDEO_FRAME_INFO_S in = vgs_picture(1920, 1080), out = vgs_picture(1920, 1080);
    VgsOnlineOpt opt{};
};

const VX_S32 kBad = VX_ERR_VGS_ILLEGAL_PARAM;

class VgsOnlineTest : public VgsTest {
protected:
    // Runs the checks in the order they are chained: VGS_CheckOnlineInfo first, with the counts of
    // enabled covers and overlays, and the HAL image check only if that passes. The function named
    // in a refusal's log prefix therefore shows which stage refused.
    VX_S32 check(Online& o) {
        VX_U32 covers = 0, osds = 0;
        for (auto& c : o.opt.astCover) covers += c.bCoverEn != 0;
        for (auto& a : o.opt.astOsd) osds += a.bOsdEn != 0;
        VX_S32 r = VGS_CheckOnlineInfo(&o.in, &o.out, &o.opt, covers, osds);
        return r != 0 ? r : VGS_HAL_OnlineCheckImage(&o.in, &o.out, &o.opt);
    }
    // Builds task data for the job's own module and channel with tag 1, carrying the case's input
    // and output pictures.
    VgsTaskData online_task(int handle, const Online& o) {
        VgsTaskData t = task_data(job(handle)->enModId, job(handle)->s32ChnId, 1);
        t.stImgIn = o.in;
        t.stImgOut = o.out;
        return t;
    }
    // Walks n links from the head of the job's task list, so n = 0 is the first node added. n must
    // be below the job's task count, because the walk has no end check.
    const VgsTaskNode* node(int handle, int n) {
        const osal_list_head* p = job(handle)->stTaskList.next;
        while (n-- > 0) p = p->next;
        return osal_list_entry(p, VgsTaskNode, stList);
    }
};

TEST_F(VgsOnlineTest, OptionAndOutputRules) {
    struct Case {
        const char* what;
        std::function<void(Online&)> edit;
        VX_S32 code;
        const char* message;
        const char* logged_under;
    };
    // Enables cover i as a 64x64 rectangle at (100,100) and sets the cover flag; quad builds on it
    // with cover 0 of type 1, thickness 2 and four points.
    auto cover = [](Online& o, int i, VX_U32 type) {
        o.opt.bCover = static_cast<VX_BOOL>(1);
        o.opt.astCover[i].bCoverEn = static_cast<VX_BOOL>(1);
        o.opt.astCover[i].enCoverType = type;
        o.opt.astCover[i].stDstRect = {100, 100, 64, 64};
    };
    auto quad = [&cover](Online& o, VX_U32 solid, VgsPoint p0, VgsPoint p1, VgsPoint p2, VgsPoint p3) {
        cover(o, 0, 1);
        o.opt.astCover[0].stQuadRangle.bSolid = static_cast<VX_BOOL>(solid);
        o.opt.astCover[0].stQuadRangle.u32Thick = 2;
        o.opt.astCover[0].stQuadRangle.stPoint[0] = p0;
        o.opt.astCover[0].stQuadRangle.stPoint[1] = p1;
        o.opt.astCover[0].stQuadRangle.stPoint[2] = p2;
        o.opt.astCover[0].stQuadRangle.stPoint[3] = p3;
    };
    // Worked limits: 1920 to 128 is 15 times smaller and passes, while 1920 to 126 is refused.
    // 3000 to 6000 is twice wider and passes, while 12100 is beyond 4 x 3000 and is refused. 2048
    // to 4100 is only about twice wider but is refused because the output passes 4096.
    const std::vector<Case> table = {
        {"plain copy", [](Online&) {}, 0, nullptr, nullptr},
        {"exactly 15 times smaller", [](Online& o) { o.out = vgs_picture(128, 72); }, 0, nullptr, nullptr},
        {"beyond 15 times", [](Online& o) { o.out = vgs_picture(126, 72); }, kBad,
         "illegal param: zoom out multiple(in width 1920 ,out width 126) is too large,should be[1,15]\n", "VGS_CheckOnlineInfo"},
        {"wide input, twice wider", [](Online& o) { o.in = vgs_picture(3000, 1000); o.out = vgs_picture(6000, 1000); }, 0, nullptr, nullptr},
        {"wide input, beyond four times wider", [](Online& o) { o.in = vgs_picture(3000, 1000); o.out = vgs_picture(12100, 1000); }, kBad,
         "illegal param: zoom in multiple(in width 3000 ,out width 12100) is too large,should be[1,4]\n", "VGS_CheckOnlineInfo"},
        {"output 5000 high", [](Online& o) { o.out = vgs_picture(1920, 5000); }, kBad, "illegal param: img size(1920,5000)\n",
         "VGS_CheckOnlineInfo"},
        {"output stride below width", [](Online& o) { o.out.stVFrame.u32Stride[0] = 1904; }, kBad,
         "illegal param: stride[0] 1904\n", "VGS_CheckOnlineInfo"},
        {"output chroma at 0", [](Online& o) { o.out.stVFrame.u32PhyAddr[1] = 0; }, kBad,
         "illegal param: err outimg addr(Y:10000000,C:0)\n", "VGS_CheckOnlineInfo"},
        {"narrow input beyond 4096", [](Online& o) { o.in = vgs_picture(2048, 1080); o.out = vgs_picture(4100, 1080); }, kBad,
         "VGS ZOOMIN can not support width bigger than 4096!\n", "VGS_CheckOnlineInfo"},
        {"flag 2", [](Online& o) { o.opt.bDeflicker = static_cast<VX_BOOL>(2); }, kBad,
         "illegal param: bDeflicker(2) err, should be VX_TRUE or VX_FALSE\n", "VGS_CheckOnlineInfo"},
        {"cover flag without covers", [](Online& o) { o.opt.bCover = static_cast<VX_BOOL>(1); }, kBad,
         "illegal param: u32CoverNum(0) err, should be [1,4]\n", "VGS_CheckOnlineInfo"},
        {"four covers", [&cover](Online& o) { for (int i = 0; i < 4; i++) cover(o, i, 0); }, 0, nullptr, nullptr},
        {"cover colour", [&cover](Online& o) { cover(o, 2, 0); o.opt.astCover[2].u32Color = 0x1000000; }, kBad,
         "illegal param: cover color (0x1000000) err, should be [0x0,0xffffff]\n", "VGS_CheckCover"},
        {"hollow quadrangle", [&quad](Online& o) { quad(o, 0, {0, 0}, {100, 0}, {100, 100}, {0, 100}); },
         VX_ERR_VGS_NOT_SUPPORT, "VGS online task is just support solid cover, hollow cover should use cover task.\n",
         "VGS_CheckOnlineInfo"},
        {"quadrangle on one vertical line", [&quad](Online& o) { quad(o, 1, {10, 0}, {10, 20}, {10, 40}, {10, 60}); },
         VX_ERR_VGS_NOT_PERM, "all the coordinate of quadrangle cover is same, it's not allowed!!\n", "VGS_CheckOnlineInfo"},
        {"solid quadrangle", [&quad](Online& o) { quad(o, 1, {0, 0}, {100, 0}, {100, 100}, {0, 100}); }, kBad,
         "VGS online cover task just support RECT COVER.\n", "VGS_HAL_OnlineCheckImage"},
        {"overlay flag without areas", [](Online& o) { o.opt.bOsd = static_cast<VX_BOOL>(1); }, kBad,
         "illegal param: u32OsdNum(0) err, should be [1,8]\n", "VGS_CheckOnlineInfo"},
        {"overlay at odd x", [](Online& o) { o.opt.bOsd = static_cast<VX_BOOL>(1); o.opt.astOsd[0] = area(3, 0, 64, 64); }, kBad,
         "illegal param: OSD coordinate(3, 0) is not align.\n", "VGS_CheckOnlineInfo"},
        {"overlay format", [](Online& o) { o.opt.bOsd = static_cast<VX_BOOL>(1); o.opt.astOsd[0] = area(0, 0, 64, 64); o.opt.astOsd[0].enPixelFormat = 6; },
         kBad, "input illegal param: err osd enPixelFormat(6)\n", "VGS_CheckOsd"},
        {"crop beyond the input", [](Online& o) { o.opt.bCrop = static_cast<VX_BOOL>(1); o.opt.stCropRect = {1800, 0, 200, 100}; }, kBad,
         "input illegal param: dst rect(1800,0,200,100) pic(w:1920 h:1080)\n", "VGS_CheckOnlineInfo"},
        {"crop narrower than the engine's 32", [](Online& o) { o.opt.bCrop = static_cast<VX_BOOL>(1); o.opt.stCropRect = {0, 0, 16, 100}; o.out = vgs_picture(128, 100); }, kBad,
         "VGS crop task input image width 16 or height 100 error.should be width[32,4096],height[32,4096]\n", "VGS_HAL_OnlineCheckImage"},
        {"contrast histogram", [](Online& o) { o.opt.bDci = static_cast<VX_BOOL>(1); o.opt.stDciOpt.u32HistPhyAddr = 0x100; o.opt.stDciOpt.u32HistSize = 64; },
         kBad, "illegal dci param: u32HistSize (64) err,must be equal or large than 128\n", "VGS_CheckDci"},
        {"border width 3", [](Online& o) { o.opt.bBorder = static_cast<VX_BOOL>(1); o.opt.au32BorderWidth[2] = 3; }, kBad,
         "illegal border param: u32Width[2] (3) err, should be 2 aligned\n", "VGS_CheckOnlineInfo"},
        {"letterbox wider than the output", [](Online& o) { o.opt.bAspectRatio = static_cast<VX_BOOL>(1); o.opt.stVideoRect = {0, 0, 1922, 1080}; }, kBad,
         "illegal param: Aspect Ratio video rect(w:1922, h:1080), displaysize(w:1920, h:1080) err, video rect should be smaller than displaysize\n",
         "VGS_CheckOnlineInfo"},
    };
    // Each case edits a fresh Online and clears the log after the edit, so only lines logged by
    // the checks are counted. A passing case must log no line carrying the "]: " prefix marker. A
    // refused case must log its message once, under the named function, once.
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        Online o;
        c.edit(o);
        vxk_log_clear();
        EXPECT_EQ(check(o), c.code);
        if (c.message == nullptr) {
            EXPECT_EQ(vxk_log_count("]: "), 0);
            continue;
        }
        EXPECT_EQ(vxk_log_count(c.message), 1);
        EXPECT_EQ(vxk_log_count((std::string("[") + c.logged_under + "]: ").c_str()), 1);
    }
}

// A 40x100 cover at (1900,1000) on a 1920x1080 picture is cut to 20x80. The check writes the
// shortened size back into the caller's options.
TEST_F(VgsOnlineTest, CoverOverTheRightEdgeIsShortenedInTheCallersRecord) {
    Online o;
    o.opt.bCover = static_cast<VX_BOOL>(1);
    o.opt.astCover[1].bCoverEn = static_cast<VX_BOOL>(1);
    o.opt.astCover[1].stDstRect = {1900, 1000, 40, 100};
    ASSERT_EQ(check(o), 0);
    EXPECT_EQ(o.opt.astCover[1].stDstRect.u32Width, 20u);
    EXPECT_EQ(o.opt.astCover[1].stDstRect.u32Height, 80u);
}

TEST_F(VgsOnlineTest, OverlayAreasInTheNode) {
    load();
    struct Row {
        const char* what;
        std::vector<VgsOsdOpt> areas;
        VgsRect crop;  // width 0: no crop
        std::vector<VX_U32> enabled, widths;  // in the node, per area
        bool off_message, vpss;
    };
    // Per row: an area starting at x 2000 is off the input, so it is disabled in the node, keeps
    // width 64 and is logged. An area at 1800 that is 200 wide is cut to 120. An area at 700 lies
    // beyond a 640-wide crop, so it is disabled and logged. With two areas both stay enabled, and
    // only that row expects bNeedVpss.
    const std::vector<Row> rows = {
        {"starts beyond the input", {area(2000, 0, 64, 64)}, {0, 0, 0, 0}, {0}, {64}, true, false},
        {"hangs over the right edge", {area(1800, 0, 200, 64)}, {0, 0, 0, 0}, {1}, {120}, false, false},
        {"beyond the crop, inside the input", {area(700, 0, 100, 64)}, {0, 0, 640, 360}, {0}, {100}, true, false},
        {"two areas", {area(0, 0, 64, 64), area(100, 0, 64, 64)}, {0, 0, 0, 0}, {1, 1}, {64, 64}, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Online o;
        o.opt.bOsd = static_cast<VX_BOOL>(1);
        for (size_t i = 0; i < r.areas.size(); i++) o.opt.astOsd[i] = r.areas[i];
        if (r.crop.u32Width) {
            o.opt.bCrop = static_cast<VX_BOOL>(1);
            o.opt.stCropRect = r.crop;
            o.out = vgs_picture(640, 360);
        }
        // A copy of the caller's options, taken before the add so they can be compared after it.
        const VgsOnlineOpt before = o.opt;
        const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
        VgsTaskData t = online_task(h, o);
        vxk_log_clear();
        ASSERT_EQ(VGS_AddOnlineTask(h, &t, &o.opt), 0);
        const VgsTaskNode* n = node(h, 0);
        EXPECT_EQ(n->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_ONLINE));
        EXPECT_EQ(n->stOpt.u32OsdNum, r.areas.size());
        for (size_t i = 0; i < r.areas.size(); i++) {
            EXPECT_EQ(n->stOpt.stOnlineOpt.astOsd[i].bOsdEn, r.enabled[i]) << i;
            EXPECT_EQ(n->stOpt.stOnlineOpt.astOsd[i].stRect.u32Width, r.widths[i]) << i;
        }
        EXPECT_EQ(std::memcmp(&before, &o.opt, sizeof before), 0);  // the caller's record stays
        EXPECT_EQ(vxk_log_count("all the osd area of osd:0 is out of image!"), r.off_message ? 1 : 0);
        // The online task counts as one vpss task, and the input size recorded is 1920 x 1080 =
        // 2073600.
        EXPECT_EQ(job(h)->bNeedVpss, r.vpss ? 1u : 0u);
        EXPECT_EQ(job(h)->s32VpssTaskNum, 1);
        EXPECT_EQ(job(h)->stProcInfo.u32InSize, 1920u * 1080u);
        // Cancelling frees the job and its node before the next row.
        EXPECT_EQ(VGS_CancelJob(h), 0);
    }
}

TEST_F(VgsOnlineTest, OnlineRefusals) {
    load();
    const int bypass = begin(8, 1, VGS_JOB_TYPE_BYPASS, 1);
    const int normal = begin(8, 1, VGS_JOB_TYPE_NORMAL, 2);
    Online o;
    VgsTaskData t = online_task(normal, o);
    vxk_log_clear();
    // An online task is refused on a bypass job, and null options are refused before any other
    // check.
    EXPECT_EQ(VGS_AddOnlineTask(bypass, &t, &o.opt), kBad);
    EXPECT_EQ(vxk_log_count("The online task cannot add to a bypass job .\n"), 1);
    EXPECT_EQ(VGS_AddOnlineTask(normal, &t, nullptr), VX_ERR_VGS_NULL_PTR);
    // A compressed input 2050 wide fails the input image check. The failure is logged with the
    // job's handle, module and channel, and no task is added.
    t.stImgIn.stVFrame.enCompressMode = 1;
    t.stImgIn.stVFrame.u32Width = 2050;
    vxk_log_clear();
    EXPECT_EQ(VGS_AddOnlineTask(normal, &t, &o.opt), kBad);
    EXPECT_EQ(vxk_log_count("job (1 ) from mod[8] dev[1] check input img err \n"), 1);
    EXPECT_EQ(job(normal)->s32TaskNum, 0);
    EXPECT_EQ(VGS_CancelJob(bypass), 0);
    EXPECT_EQ(VGS_CancelJob(normal), 0);
}

// Each two-pass test gets a 4 MiB user pool for the temporary block, so it can count that pool's
// block uses.
class VgsTwoPassTest : public VgsOnlineTest {
protected:
    void SetUp() override {
        VgsOnlineTest::SetUp();
        pool_ = vxk_vb_create_user_pool(4u << 20);
        ASSERT_NE(pool_, VB_INVALID_HANDLE);
    }
    VX_U32 pool_ = 0;
};

TEST_F(VgsTwoPassTest, BlockSizeAndPasses) {
    load();
    struct Row {
        const char* what;
        VX_U32 in_w, in_h, in_fmt, out_w, out_h, out_fmt;
        int tasks;
        VX_U32 tmp_w, tmp_h, asked;
    };
    // 1920x1080 to 96x54 is 20 times smaller, beyond 15, so it passes through 1440x810. The block
    // asked for is 1440 x 810 x 3 / 2 = 1749600 for a 4:2:0 output, or 1440 x 810 x 2 = 2332800
    // for 4:2:2. 64 to 2048 is 32 times larger and goes through 1024x1024.
    const std::vector<Row> rows = {
        {"one pass at exactly 15", 1920, 1080, 23, 128, 72, 23, 1, 0, 0, 0},
        {"down through 1440x810", 1920, 1080, 23, 96, 54, 23, 2, 1440, 810, 1749600},
        {"4:2:2 output needs the larger block", 1920, 1080, 23, 96, 54, 22, 2, 1440, 810, 2332800},
        {"up through 1024x1024", 64, 64, 29, 2048, 2048, 29, 2, 1024, 1024, 1024 * 1024},
    };
    int asks = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
        Online o;
        o.in = vgs_picture(r.in_w, r.in_h, r.in_fmt);
        o.out = vgs_picture(r.out_w, r.out_h, r.out_fmt);
        VgsTaskData t = online_task(h, o);
        // Both pictures are built with format 29 for the Online record, but the task itself is
        // handed format 23.
        if (r.in_fmt == 29) t.stImgIn.stVFrame.enPixelFormat = 23;  // the engine reads 4:2:0
        if (r.in_fmt == 29) t.stImgOut.stVFrame.enPixelFormat = 23;
        ASSERT_EQ(VGS_Add2ScaleTask(h, &t), 0);
        ASSERT_EQ(job(h)->s32TaskNum, r.tasks);
        if (r.tasks == 2) {
            // Reads the size of the n-th block request; only two-pass rows ask for a block, so
            // asks advances only for them. For the upscale row the expected size is 1024 x 1024 x
            // 3 / 2, not the row's field.
            EXPECT_EQ(vxk_vb_by_size_ask(asks++), r.in_fmt == 29 ? 1024u * 1024u * 3 / 2 : r.asked);
            const VgsTaskNode* first = node(h, 0);
            const VgsTaskNode* second = node(h, 1);
            EXPECT_EQ(first->stOpt.u32PassMode, static_cast<VX_U32>(VGS_PASS_FIRST));
            EXPECT_EQ(first->stTask.pCallBack, nullptr);
            EXPECT_EQ(first->stTask.stImgOut.stVFrame.u32Width, r.tmp_w);
            EXPECT_EQ(first->stTask.stImgOut.stVFrame.u32Height, r.tmp_h);
            // The temporary picture's stride is its width rounded up to 16; both 1440 and 1024 are
            // already multiples of 16.
            EXPECT_EQ(first->stTask.stImgOut.stVFrame.u32Stride[0], (r.tmp_w + 15) & ~15u);
            EXPECT_EQ(second->stOpt.u32PassMode, static_cast<VX_U32>(VGS_PASS_SECOND));
            EXPECT_NE(second->s32TmpBlk, -1);
            // The second pass reads the first pass's output block, keeps the caller's original
            // input picture in its options, and writes to the caller's output.
            EXPECT_EQ(second->stTask.stImgIn.stVFrame.u32PhyAddr[0], first->stTask.stImgOut.stVFrame.u32PhyAddr[0]);
            EXPECT_EQ(second->stOpt.stCallerImgIn.stVFrame.u32Width, r.in_w);
            EXPECT_EQ(second->stTask.stImgOut.stVFrame.u32Width, r.out_w);
            // While the job holds the block, the pool has exactly one block in use.
            EXPECT_EQ(vxk_vb_pool_uses(pool_), 1);
        } else {
            EXPECT_EQ(node(h, 0)->stOpt.u32PassMode, static_cast<VX_U32>(VGS_PASS_SINGLE));
        }
        EXPECT_EQ(VGS_CancelJob(h), 0);
        EXPECT_EQ(vxk_vb_pool_uses(pool_), 0);  // the completion gives the block back
    }
}

TEST_F(VgsTwoPassTest, FailedSecondPassTakesTheFirstBack) {
    // Only 20 task records exist and 19 fillers take one each, so the two-pass add gets its first
    // node but not its second.
    load(128, 20);
    std::vector<int> fillers;
    for (int i = 0; i < 19; i++) {  // leave one free task record
        fillers.push_back(begin(8, 2, VGS_JOB_TYPE_NORMAL, 0));
        add_engine_task(fillers.back(), 0);
    }
    const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
    Online o;
    o.out = vgs_picture(96, 54);
    VgsTaskData t = online_task(h, o);
    EXPECT_EQ(VGS_Add2ScaleTask(h, &t), VX_ERR_VGS_NOBUF);
    // The failed add takes the first node back: the task counts and the input size return to 0,
    // one task record is free again, and no block is held.
    EXPECT_EQ(job(h)->s32TaskNum, 0);
    EXPECT_EQ(job(h)->s32VpssTaskNum, 0);
    EXPECT_EQ(job(h)->stProcInfo.s32TaskNum, 0);
    EXPECT_EQ(job(h)->stProcInfo.u32InSize, 0u);
    EXPECT_EQ(VGS_QueryFreeTaskNum(&g_pstVgsCtx->stTaskPool), 1u);
    EXPECT_EQ(vxk_vb_pool_uses(pool_), 0);
    for (int f : fillers) EXPECT_EQ(VGS_CancelJob(f), 0);
    EXPECT_EQ(VGS_CancelJob(h), 0);
}

TEST_F(VgsTwoPassTest, NoBlockAndUnknownFormat) {
    load();
    const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
    Online o;
    o.out = vgs_picture(96, 54);
    VgsTaskData t = online_task(h, o);
    // With the block request made to fail, the add reports no memory and logs the size it asked
    // for. Input format 5 is then refused as illegal, and neither attempt leaves a task or a block
    // behind.
    vxk_inject("vb_get_blk_by_size", 0, 1);
    vxk_log_clear();
    EXPECT_EQ(VGS_Add2ScaleTask(h, &t), VX_ERR_VGS_NOMEM);
    EXPECT_EQ(vxk_log_count("Get VB(1749600Byte) fail\n"), 1);
    t.stImgIn.stVFrame.enPixelFormat = 5;
    EXPECT_EQ(VGS_Add2ScaleTask(h, &t), kBad);
    EXPECT_EQ(job(h)->s32TaskNum, 0);
    EXPECT_EQ(vxk_vb_pool_uses(pool_), 0);
    EXPECT_EQ(VGS_CancelJob(h), 0);
}

}  // namespace
