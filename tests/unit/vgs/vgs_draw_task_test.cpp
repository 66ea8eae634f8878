// Cover, overlay, line and luma statistics tasks: fitting, switching off, the
// node's copy, the counts, and refusals with the operation's own lines.
#include <cstring>
#include <functional>
#include <string>

#include "vgs_harness.h"
#include "vgs_task.h"

namespace {

// An enabled overlay area with a fixed address, stride 256 and format 10; the memset leaves every
// other field zero.
VgsOsdOpt osd_area(VX_S32 x, VX_S32 y, VX_U32 w, VX_U32 h) {
    VgsOsdOpt a;
    std::memset(&a, 0, sizeof a);
    a.bOsdEn = VX_TRUE;
    a.u32PhyAddr = 0x20000000;
    a.u32Stride = 256;
    a.enPixelFormat = 10;
    a.stRect = {x, y, w, h};
    return a;
}

// An enabled cover whose type stays zero, with its rectangle set to the given position and size.
VgsCoverOpt rect_cover(VX_S32 x, VX_S32 y, VX_U32 w, VX_U32 h) {
    VgsCoverOpt c;
    std::memset(&c, 0, sizeof c);
    c.bCoverEn = VX_TRUE;
    c.stDstRect = {x, y, w, h};
    return c;
}

// A quadrangle cover (type 1) with thickness 2 and corners (x0,100), (2000,100), (2000,300),
// (x0,300). The right side at 2000 lies beyond a 1920-wide picture.
VgsCoverOpt quad_cover(bool solid, VX_S32 x0) {
    VgsCoverOpt c;
    std::memset(&c, 0, sizeof c);
    c.bCoverEn = VX_TRUE;
    c.enCoverType = 1;
    c.stQuadRangle.bSolid = solid ? VX_TRUE : VX_FALSE;
    c.stQuadRangle.u32Thick = 2;
    c.stQuadRangle.stPoint[0] = {x0, 100};
    c.stQuadRangle.stPoint[1] = {2000, 100};
    c.stQuadRangle.stPoint[2] = {2000, 300};
    c.stQuadRangle.stPoint[3] = {x0, 300};
    return c;
}

class VgsDrawTaskTest : public VgsTest {
protected:
    // The output is a copy of the input, so both share addresses and the draw is in place. The
    // module and channel are taken from the job so those checks pass.
    VgsTaskData in_place(int handle) {
        VgsTaskData t = task_data(job(handle)->enModId, job(handle)->s32ChnId, 1);
        t.stImgIn = vgs_picture(1920, 1080);
        t.stImgOut = t.stImgIn;
        return t;
    }
    // The first task node of the job, the one added first.
    const VgsTaskNode* node(int handle) {
        return osal_list_entry(job(handle)->stTaskList.next, VgsTaskNode, stList);
    }
    // The lead line of a refusal names the operation or check, then the message.
    static void expect_refusal(const char* name, const char* message, const char* job_line) {
        EXPECT_EQ(vxk_log_count((std::string("[") + name + "]: ").c_str()), 1) << name;
        EXPECT_EQ(vxk_log_count(message), 1) << message;
        // Counts every lead line: one for the check, plus one when the operation logs its own job
        // line. Any other lead line fails.
        EXPECT_EQ(vxk_log_count("]: "), job_line ? 2 : 1);
        if (job_line) {
            EXPECT_EQ(vxk_log_count(job_line), 1) << job_line;
        }
    }
};

// Right edge: 1800 + 300 > 1920, so the width is cut to 1920 - 1800 = 120. Bottom: 1060 + 40 >
// 1080, so the height is cut to 20. An area starting at x 1920 keeps its size, but the node's copy
// is switched off with a warning. A tile64 input counts the whole 1920*1080 picture rather than
// the area.
TEST_F(VgsDrawTaskTest, OverlayAreaFittedOrSwitchedOff) {
    struct Case {
        const char* what;
        VgsOsdOpt area;
        bool tile;      // a tile64 input drawn into a separate output
        VX_U32 width;   // caller's and node's width afterwards
        VX_U32 height;
        bool on;
        VX_U32 counted;
    };
    const Case cases[] = {
        {"inside", osd_area(10, 20, 64, 32), false, 64, 32, true, 64 * 32},
        {"over the right edge", osd_area(1800, 20, 300, 32), false, 120, 32, true, 120 * 32},
        {"over the bottom edge", osd_area(0, 1060, 64, 40), false, 64, 20, true, 64 * 20},
        {"at the right edge", osd_area(1920, 20, 64, 32), false, 64, 32, false, 64 * 32},
        {"tile64 input counts the picture", osd_area(10, 20, 64, 32), true, 64, 32, true, 1920 * 1080},
    };
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
        VgsTaskData t = in_place(h);
        // A tile64 input gets output addresses of its own, so the task is not in place.
        if (c.tile) {
            t.stImgIn.stVFrame.enVideoFormat = 2;
            t.stImgOut.stVFrame.u32PhyAddr[0] = 0x30000000;
            t.stImgOut.stVFrame.u32PhyAddr[1] = 0x30400000;
        }
        VgsOsdOpt area = c.area;
        vxk_log_clear();
        ASSERT_EQ(VGS_AddOSDTask(h, &t, &area), 0);
        const VgsTaskNode* n = node(h);
        EXPECT_EQ(n->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_OSD));
        // The fitted size is written back to the caller's record as well as to the node's copy.
        EXPECT_EQ(area.stRect.u32Width, c.width);
        EXPECT_EQ(area.stRect.u32Height, c.height);
        EXPECT_EQ(n->stOpt.stOsdOpt.stRect.u32Width, c.width);
        EXPECT_EQ(n->stOpt.stOsdOpt.stRect.u32Height, c.height);
        // Only the node's copy is switched off; the caller's bOsdEn stays 1.
        EXPECT_EQ(n->stOpt.stOsdOpt.bOsdEn, c.on ? 1u : 0u);
        EXPECT_EQ(area.bOsdEn, 1u);
        EXPECT_EQ(vxk_log_count("vgs OSD task, all the OSD area is out of image!\n"), c.on ? 0 : 1);
        // Every overlay adds one to the job's VPSS task count, even when switched off.
        EXPECT_EQ(job(h)->s32VpssTaskNum, 1);
        // Input and output sizes both count either the fitted area or, for tile64, the picture.
        EXPECT_EQ(job(h)->stProcInfo.u32InSize, c.counted);
        EXPECT_EQ(job(h)->stProcInfo.u32OutSize, c.counted);
        EXPECT_EQ(VGS_CancelJob(h), 0);
    }
}

TEST_F(VgsDrawTaskTest, LineAndLumaTasksCountTheirOwnWay) {
    load();
    const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
    VgsTaskData t = in_place(h);
    VgsLineOpt lines;
    std::memset(&lines, 0, sizeof lines);
    lines.bLineEn[2] = VX_TRUE;
    lines.stLine[2] = {{10, 96}, {200, 96}, 6, 0x00FF00};
    ASSERT_EQ(VGS_AddLineTask(h, &t, &lines), 0);
    EXPECT_EQ(node(h)->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_LINE));
    // The node holds a byte-for-byte copy of the caller's line options.
    EXPECT_EQ(std::memcmp(&node(h)->stOpt.stLineOpt, &lines, sizeof lines), 0);
    EXPECT_EQ(job(h)->s32VpssTaskNum, 1);
    EXPECT_EQ(job(h)->stProcInfo.s32TaskNum, 0);  // lines add no processing area

    VX_U32 result = 0;
    // A statistics rectangle of 640x360 at (100,50), with a pointer to the result word and an
    // address.
    VgsLumaStatOpt luma{{100, 50, 640, 360}, &result, 0x30000000};
    ASSERT_EQ(VGS_AddGetLumaStatTask(h, &t, &luma), 0);
    // prev is the last node, which is the luma task appended after the line task.
    const VgsTaskNode* n = osal_list_entry(job(h)->stTaskList.prev, VgsTaskNode, stList);
    EXPECT_EQ(n->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_LUMASTAT));
    EXPECT_EQ(std::memcmp(&n->stOpt.stLumaOpt, &luma, sizeof luma), 0);
    // Two tasks in the job. The luma task leaves the VPSS count at the line's 1 but adds one
    // processing task with 640*360 = 230400 in and nothing out.
    EXPECT_EQ(job(h)->s32TaskNum, 2);
    EXPECT_EQ(job(h)->s32VpssTaskNum, 1);
    EXPECT_EQ(job(h)->stProcInfo.s32TaskNum, 1);
    EXPECT_EQ(job(h)->stProcInfo.u32InSize, 640u * 360u);
    EXPECT_EQ(job(h)->stProcInfo.u32OutSize, 0u);
    EXPECT_EQ(VGS_CancelJob(h), 0);
}

TEST_F(VgsDrawTaskTest, RefusalsNameTheJob) {
    load();
    const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
    const int b = begin(8, 1, VGS_JOB_TYPE_BYPASS, 2);
    // The expected job lines print handle 0, so this job must take the first slot.
    ASSERT_EQ(h, 0);
    VgsLineOpt lines;
    std::memset(&lines, 0, sizeof lines);
    lines.bLineEn[0] = VX_TRUE;
    lines.stLine[0] = {{10, 20}, {300, 400}, 2, 0};
    VX_U32 result = 0;
    // A 2050-wide, 2-high rectangle. It is only used with a 4096-wide picture, so it fits the
    // picture, and the engine's [2,2048] range is what refuses it.
    VgsLumaStatOpt luma{{0, 0, 2050, 2}, &result, 0x30000000};

    struct Case {
        const char* what;
        std::function<VX_S32(VgsTaskData&)> add;
        VX_S32 code;
        const char* name;
        const char* message;
        const char* job_line;
    };
    const VX_S32 kBad = VX_ERR_VGS_ILLEGAL_PARAM;
    // The "line, bad line first" row also narrows the output, yet expects the line message, so the
    // line check runs before the picture comparison. The compressed slanted row also moves the
    // output chroma address, yet expects the engine's straight-line message rather than the in/out
    // mismatch.
    const Case cases[] = {
        {"overlay without options", [&](VgsTaskData& t) { return VGS_AddOSDTask(h, &t, nullptr); }, VX_ERR_VGS_NULL_PTR,
         "VGS_CheckJobHead", "input NULL Ptr\n", nullptr},
        {"overlay, bad input picture", [&](VgsTaskData& t) { VgsOsdOpt a = osd_area(10, 20, 64, 32); t.stImgIn.stVFrame.u32Stride[0] = 12; return VGS_AddOSDTask(h, &t, &a); },
         kBad, "VGS_CheckImage", "illegal param: stride[0] 12\n", "job (0) from mod[8] dev[1] check input img err \n"},
        {"overlay, odd area", [&](VgsTaskData& t) { VgsOsdOpt a = osd_area(10, 20, 63, 32); return VGS_AddOSDTask(h, &t, &a); },
         kBad, "VGS_HAL_OSDCheckImage", "VGS OSD task input OSD width:63, height:32 is not align.\n",
         "job(0) from mod[8] dev[1] check osd param err \n"},
        {"overlay, bitmap format", [&](VgsTaskData& t) { VgsOsdOpt a = osd_area(10, 20, 64, 32); a.enPixelFormat = 23; return VGS_AddOSDTask(h, &t, &a); },
         kBad, "VGS_CheckOsd", "input illegal param: err osd enPixelFormat(23)\n", "job(0) from mod[8] dev[1] check osd param err \n"},
        {"overlay on a bypass job", [&](VgsTaskData& t) { VgsOsdOpt a = osd_area(10, 20, 64, 32); return VGS_AddOSDTask(b, &t, &a); },
         kBad, "VGS_AddOSDTask", "The osd task cannot add to a bypass job .\n", nullptr},
        {"line, bad line first", [&](VgsTaskData& t) { VgsLineOpt l = lines; l.stLine[0].u32Thick = 3; t.stImgOut.stVFrame.u32Width = 1904; return VGS_AddLineTask(h, &t, &l); },
         kBad, "VGS_CheckLine", "illegal param: u32Thick(3) of line[0] err!\n", nullptr},
        {"line, output apart", [&](VgsTaskData& t) { t.stImgOut.stVFrame.u32PhyAddr[1] = 0x30400000; return VGS_AddLineTask(h, &t, &lines); },
         kBad, "VGS_AddLineTask", "job(0) from mod[8] dev[1] input img not the same with out img \n", nullptr},
        {"line, compressed slanted", [&](VgsTaskData& t) { t.stImgIn.stVFrame.enCompressMode = 1; t.stImgOut.stVFrame.u32PhyAddr[1] = 0x30400000; return VGS_AddLineTask(h, &t, &lines); },
         kBad, "VGS_HAL_LineCheckImage", "if image compress, only straight line supported.\n", nullptr},
        {"luma on a bypass job", [&](VgsTaskData& t) { return VGS_AddGetLumaStatTask(b, &t, &luma); },
         kBad, "VGS_AddGetLumaStatTask", "The GetLumaStat task cannot add to a bypass job .\n", nullptr},
        {"luma, video format 3", [&](VgsTaskData& t) { t.stImgIn.stVFrame.enVideoFormat = 3; return VGS_AddGetLumaStatTask(h, &t, &luma); },
         kBad, "VGS_AddGetLumaStatTask", "input illegal param: in img VideoFormat 3\n", nullptr},
        {"luma 2050 wide", [&](VgsTaskData& t) { t.stImgIn = t.stImgOut = vgs_picture(4096, 64); return VGS_AddGetLumaStatTask(h, &t, &luma); },
         kBad, "VGS_HAL_CheckLumaStatInfo", "width 2050 or height 2 err,should be [2,2048] .\n",
         "job (0) from mod[8] dev[1] hal check lumastate err \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from an in-place task on the normal job, so one row's edit never reaches
        // another.
        VgsTaskData t = in_place(h);
        vxk_log_clear();
        EXPECT_EQ(c.add(t), c.code);
        expect_refusal(c.name, c.message, c.job_line);
        // No refusal may leave a task on either job.
        EXPECT_EQ(job(h)->s32TaskNum, 0);
        EXPECT_EQ(job(b)->s32TaskNum, 0);
    }
    EXPECT_EQ(VGS_CancelJob(h), 0);
    EXPECT_EQ(VGS_CancelJob(b), 0);
}

// Left edge: x -100 with width 300 becomes x 0 and width 200. Right edge: 1800 + 300 gives width
// 120. Bottom: 1000 + 200 gives height 80. A rectangle ending at x 0 or lying wholly outside keeps
// the caller's record, and its copy is switched off. The counted area stays the requested size
// even then. A quadrangle counts (300-100+2)*(2000-1800+2) = 202*202 = 40804 and adds nothing to
// the VPSS count.
TEST_F(VgsDrawTaskTest, AreaFittedAndCounted) {
    struct Case {
        const char* what;
        VgsCoverOpt cover;
        VgsRect caller;  // the caller's record afterwards
        bool on;         // the node's copy still drawn
        VgsRect copy;    // the node's copy, when drawn
        int vpss;
        VX_U32 area;
    };
    const Case cases[] = {
        {"left edge", rect_cover(-100, 40, 300, 100), {0, 40, 200, 100}, true, {0, 40, 200, 100}, 1, 200 * 100},
        {"right edge", rect_cover(1800, 40, 300, 100), {1800, 40, 120, 100}, true, {1800, 40, 120, 100}, 1, 120 * 100},
        {"bottom edge", rect_cover(10, 1000, 20, 200), {10, 1000, 20, 80}, true, {10, 1000, 20, 80}, 1, 20 * 80},
        {"ends at the left edge", rect_cover(-200, 40, 200, 100), {-200, 40, 200, 100}, false, {}, 1, 200 * 100},
        // Wholly before the picture by more than its size: the caller's record stays.
        {"far left", rect_cover(-300, 40, 200, 100), {-300, 40, 200, 100}, false, {}, 1, 200 * 100},
        {"right of the picture", rect_cover(1920, 40, 200, 100), {1920, 40, 200, 100}, false, {}, 1, 200 * 100},
        {"hollow quadrangle, not counted", quad_cover(false, 1800), {}, true, {}, 0, (300 - 100 + 2) * (2000 - 1800 + 2)},
        {"quadrangle outside", quad_cover(false, 1920), {}, false, {}, 0, (300 - 100 + 2) * (2000 - 1920 + 2)},
    };
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VgsCoverOpt cover = c.cover;
        const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
        VgsTaskData t = in_place(h);
        vxk_log_clear();
        ASSERT_EQ(VGS_AddCoverTask(h, &t, &cover), 0);
        const VgsTaskNode* n = node(h);
        EXPECT_EQ(n->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_COVER));
        const VgsCoverOpt& copy = n->stOpt.stCoverOpt;
        // Rectangles are compared only for type 0; quadrangles are checked only through bCoverEn
        // and the counts.
        if (cover.enCoverType == 0) {
            EXPECT_EQ(std::memcmp(&cover.stDstRect, &c.caller, sizeof c.caller), 0)
                << cover.stDstRect.s32X << " " << cover.stDstRect.u32Width;
            // The node's rectangle is compared only when it is still drawn, since rows that switch
            // it off leave their copy zeroed.
            if (c.on) {
                EXPECT_EQ(std::memcmp(&copy.stDstRect, &c.copy, sizeof c.copy), 0);
            }
        }
        EXPECT_EQ(copy.bCoverEn, c.on ? 1u : 0u);
        EXPECT_EQ(vxk_log_count("vgs cover task, all the cover area is out of image!\n"), c.on ? 0 : 1);
        EXPECT_EQ(job(h)->s32VpssTaskNum, c.vpss);
        // Every cover adds one processing task, including covers switched off as outside the
        // picture.
        EXPECT_EQ(job(h)->stProcInfo.s32TaskNum, 1);
        EXPECT_EQ(job(h)->stProcInfo.u32InSize, c.area);
        EXPECT_EQ(job(h)->stProcInfo.u32OutSize, c.area);
        EXPECT_EQ(VGS_CancelJob(h), 0);
    }
}

// The order of rows matters. The second row breaks both the module and the output format but
// expects the module message, so the module check comes first. The input width of 1921 is refused
// by the picture check. Video format 1 passes that check but fails the engine check, which adds a
// job line. A colour of 0x1000000 lies just above the 0xffffff limit.
TEST_F(VgsDrawTaskTest, RefusalsInOrderLeaveEverythingUnchanged) {
    struct Case {
        const char* what;
        std::function<void(VgsTaskData&, VgsCoverOpt&)> edit;
        const char* name;     // logged under
        const char* message;
        const char* job_line;  // the operation's own line after the check's, or nullptr
    };
    const Case cases[] = {
        {"caller module", [](VgsTaskData& t, VgsCoverOpt&) { t.enCallModId = 9; },
         "VGS_AddCoverTask", "input illegal param: task callmodid 9 (not equal job modid:8)\n", nullptr},
        {"luma-only output", [](VgsTaskData& t, VgsCoverOpt&) { t.enCallModId = 9; t.stImgOut.stVFrame.enPixelFormat = 29; },
         "VGS_AddCoverTask", "input illegal param: task callmodid 9 (not equal job modid:8)\n", nullptr},
        {"luma-only input", [](VgsTaskData& t, VgsCoverOpt&) { t.stImgIn.stVFrame.enPixelFormat = 29; },
         "VGS_AddCoverTask", "input or output illegal param: in img fmt 29, out img fmt 23\n", nullptr},
        {"input picture", [](VgsTaskData& t, VgsCoverOpt&) { t.stImgIn.stVFrame.u32Width = 1921; },
         "VGS_CheckImage", "illegal param: img size(1921,1080)\n", nullptr},
        {"engine picture", [](VgsTaskData& t, VgsCoverOpt&) { t.stImgIn.stVFrame.enVideoFormat = 1; },
         "VGS_HAL_CheckImage", "VGS input image do not support video format 1.\n",
         "job (0) from mod[8] dev[1] hal check input img err \n"},
        {"cover colour", [](VgsTaskData&, VgsCoverOpt& c) { c.u32Color = 0x1000000; },
         "VGS_CheckCover", "illegal param: cover color (0x1000000) err, should be [0x0,0xffffff]\n", nullptr},
        {"hollow on tile64", [](VgsTaskData& t, VgsCoverOpt& c) { c = quad_cover(false, 10); t.stImgIn.stVFrame.enVideoFormat = 2; },
         "VGS_AddCoverTask", "hollow cover task input img video format:2 is not support!\n", nullptr},
        {"hollow, compressed output", [](VgsTaskData& t, VgsCoverOpt& c) { c = quad_cover(false, 10); t.stImgOut.stVFrame.enCompressMode = 1; },
         "VGS_AddCoverTask", "hollow cover task output img compress mode:1 is not support!\n", nullptr},
        {"cover apart from a linear input", [](VgsTaskData& t, VgsCoverOpt&) { t.stImgOut.stVFrame.u32PhyAddr[0] = 0x20000000; },
         "VGS_HAL_CoverCheckImage", "VGS cover input img not the same with out img, it's not allowed when input img video format is linear.\n",
         "job(0) from mod[8] dev[1] check cover param err \n"},
        // The engine draws quadrangles only as outlines.
        {"solid quadrangle", [](VgsTaskData&, VgsCoverOpt& c) { c = quad_cover(true, 10); },
         "VGS_HAL_CoverCheckImage", "VGS cover task cover type error, COVER_QUAD_RANGLE must be hollow.\n",
         "job(0) from mod[8] dev[1] check cover param err \n"},
        {"output stride", [](VgsTaskData& t, VgsCoverOpt&) { t.stImgOut.stVFrame.u32Stride[1] = 2048; },
         "VGS_AddCoverTask",
         "job(0) from mod[8] dev[1] input img(w:1920, h:1080, stride0:1920, stride1:1920) not the same with out img(w:1920, h:1080, stride0:1920, stride1:2048)\n",
         nullptr},
    };
    load();
    const int h = begin(8, 1, VGS_JOB_TYPE_NORMAL, 1);
    // Job lines in the table expect handle 0, so this job must take the first slot.
    ASSERT_EQ(h, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VgsTaskData t = in_place(h);
        // An add that succeeded would fit this cover from x -100 to x 0. The memcmp below proves
        // that each refusal leaves it unchanged.
        VgsCoverOpt cover = rect_cover(-100, 40, 300, 100);
        c.edit(t, cover);
        // The snapshot is taken after the row's edit, so only changes made by the add are caught.
        const VgsCoverOpt before = cover;
        vxk_log_clear();
        EXPECT_EQ(VGS_AddCoverTask(h, &t, &cover), VX_ERR_VGS_ILLEGAL_PARAM);
        expect_refusal(c.name, c.message, c.job_line);
        EXPECT_EQ(std::memcmp(&before, &cover, sizeof before), 0);
        EXPECT_EQ(job(h)->s32TaskNum, 0);
        EXPECT_EQ(job(h)->stProcInfo.s32TaskNum, 0);
    }
    // A cover that is valid in every other way, still refused because the job is a bypass job.
    VgsCoverOpt bypass_cover = rect_cover(0, 0, 2, 2);
    const int b = begin(8, 1, VGS_JOB_TYPE_BYPASS, 2);
    VgsTaskData t = in_place(b);
    vxk_log_clear();
    EXPECT_EQ(VGS_AddCoverTask(b, &t, &bypass_cover), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(vxk_log_count("The cover task cannot add to a bypass job .\n"), 1);
    // A null cover gets the null-pointer code, not the illegal-parameter one.
    EXPECT_EQ(VGS_AddCoverTask(h, &t, nullptr), VX_ERR_VGS_NULL_PTR);
    EXPECT_EQ(VGS_CancelJob(h), 0);
    EXPECT_EQ(VGS_CancelJob(b), 0);
}

}  // namespace
