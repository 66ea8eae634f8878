// Picture checks of the task operations: each rule's code, message and the name
// it is logged under, and the quick copy built on them.
#include <cstring>
#include <functional>
#include <string>

#include "vgs_check.h"
#include "vgs_drv_double.h"
#include "vgs_harness.h"

namespace {

using Pic = VIDEO_FRAME_INFO_S;
using Edit = std::function<void(Pic&)>;


// One table row: a label for SCOPED_TRACE, an edit applied to a copy of the base picture, the
// expected return code, and the expected log message.
struct Case {
    const char* what;
    Edit edit;
    VX_S32 code;
    const char* message;  // nullptr: passes
};

// Runs a check over a table; a refusal must log its lead line under `name`
// followed by exactly that message.
void run_table(const char* name, const std::function<VX_S32(const Pic*)>& check, const Pic& base,
               const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a fresh copy of base, so one row's edit never carries into the
        // next.
        Pic p = base;
        c.edit(p);
        // Clearing first makes the counts below see only what this one check logged.
        vxk_log_clear();
        EXPECT_EQ(check(&p), c.code);
        if (c.message == nullptr) {
            // "]: " ends every lead line, so a passing check must log no lead line under any name.
            EXPECT_EQ(vxk_log_count("]: "), 0);
            continue;
        }
        // Builds the prefix from the name, e.g. "[VGS_CheckImage]: ", and requires exactly one
        // lead line under it.
        EXPECT_EQ(vxk_log_count((std::string("[") + name + "]: ").c_str()), 1);
        // The message is counted on its own and must also appear exactly once.
        EXPECT_EQ(vxk_log_count(c.message), 1);
    }
}

// The illegal-parameter code that every refusal row in these tables expects.
const VX_S32 kBad = VX_ERR_VGS_ILLEGAL_PARAM;

class VgsCheckTest : public VgsTest {};

// Each refusal row changes one property of the 1920x1080 base, so the message shows which rule
// fired. Widths 4098 and 33 and height 30 are refused while 4096 square passes. Stride 1922 is
// refused as not a multiple of 4 (1922 = 4*480 + 2), and 1904 because it is below the width of
// 1920. The luma-only row passes with a chroma stride of 16, so chroma stride is not checked for
// format 29.
TEST_F(VgsCheckTest, CheckImageRulesInOrder) {
    run_table("VGS_CheckImage", VGS_CheckImage, vgs_picture(1920, 1080), {
        {"1920x1080 4:2:0", [](Pic&) {}, 0, nullptr},
        {"4096 square, stride 4096", [](Pic& p) { p = vgs_picture(4096, 4096); }, 0, nullptr},
        {"luma-only, chroma stride below width", [](Pic& p) { p.stVFrame.enPixelFormat = 29; p.stVFrame.u32Stride[1] = 16; }, 0, nullptr},
        {"tile 4:2:0", [](Pic& p) { p.stVFrame.enVideoFormat = 1; }, 0, nullptr},
        {"compressed 64x64", [](Pic& p) { p = vgs_picture(64, 64); p.stVFrame.enCompressMode = 1; }, 0, nullptr},
        {"format 24", [](Pic& p) { p.stVFrame.enPixelFormat = 24; }, kBad, "illegal param: img fmt 24\n"},
        {"tile 4:2:2", [](Pic& p) { p.stVFrame.enPixelFormat = 22; p.stVFrame.enVideoFormat = 1; }, kBad,
         "illegal param: img fmt 22, when video format is tile.\n"},
        {"tile64 luma", [](Pic& p) { p.stVFrame.enPixelFormat = 29; p.stVFrame.enVideoFormat = 2; }, kBad,
         "illegal param: img fmt 29, when video format is tile64.\n"},
        {"width 4098", [](Pic& p) { p = vgs_picture(4098, 64); }, kBad, "illegal param: img size(4098,64)\n"},
        {"width 33", [](Pic& p) { p = vgs_picture(33, 64); }, kBad, "illegal param: img size(33,64)\n"},
        {"height 30", [](Pic& p) { p = vgs_picture(64, 30); }, kBad, "illegal param: img size(64,30)\n"},
        {"compressed 62 wide", [](Pic& p) { p = vgs_picture(62, 64); p.stVFrame.enCompressMode = 2; }, kBad,
         "illegal param: img size(62,64)\n"},
        {"stride 12", [](Pic& p) { p = vgs_picture(32, 32); p.stVFrame.u32Stride[0] = 12; }, kBad, "illegal param: stride[0] 12\n"},
        {"stride not 4-aligned", [](Pic& p) { p.stVFrame.u32Stride[0] = 1922; }, kBad, "illegal param: stride[0] 1922\n"},
        {"luma stride below width", [](Pic& p) { p.stVFrame.u32Stride[0] = 1904; }, kBad, "illegal param: stride[0] 1904\n"},
        {"chroma stride below width", [](Pic& p) { p.stVFrame.u32Stride[1] = 1904; }, kBad, "illegal param: stride[1] 1904\n"},
        {"chroma stride 8", [](Pic& p) { p.stVFrame.u32Stride[1] = 8; }, kBad, "illegal param: stride[1] 8\n"},
        {"odd chroma address", [](Pic& p) { p.stVFrame.u32PhyAddr[1] = 0x10400001; }, kBad,
         "illegal param: err inimg addr(Y:10000000,C:10400001)\n"},
        {"zero luma address", [](Pic& p) { p.stVFrame.u32PhyAddr[0] = 0; }, kBad, "illegal param: err inimg addr(Y:0,C:10400000)\n"},
        {"video format 3", [](Pic& p) { p.stVFrame.enVideoFormat = 3; }, kBad, "illegal param: in img VideoFormat 3\n"},
    });
}

// Both rows set a stride of 1904 below the width of 1920 and still pass: the luma stride for
// tile64 and the chroma stride for a compressed picture.
TEST_F(VgsCheckTest, TiledAndCompressedStridesMayBeNarrowerThanTheWidth) {
    // The short-stride rule holds linear uncompressed pictures only.
    run_table("VGS_CheckImage", VGS_CheckImage, vgs_picture(1920, 1080), {
        {"tile64", [](Pic& p) { p.stVFrame.enVideoFormat = 2; p.stVFrame.u32Stride[0] = 1904; }, 0, nullptr},
        {"compressed", [](Pic& p) { p.stVFrame.enCompressMode = 1; p.stVFrame.u32Stride[1] = 1904; }, 0, nullptr},
    });
}

// The online check accepts a linear 33x35 picture, which the plain check's rules refuse at width
// 33. It still refuses width 33 in tile64, linear width 31, compressed height 63 and height 4097.
TEST_F(VgsCheckTest, OnlineImageAllowsOddLinearSizes) {
    run_table("VGS_CheckOnlineImage", VGS_CheckOnlineImage, vgs_picture(1920, 1080), {
        {"linear 33x35", [](Pic& p) { p = vgs_picture(33, 35); }, 0, nullptr},
        {"tile 33 wide", [](Pic& p) { p = vgs_picture(33, 64); p.stVFrame.enVideoFormat = 2; }, kBad, "illegal param: img size(33,64)\n"},
        {"linear 31 wide", [](Pic& p) { p = vgs_picture(31, 64); }, kBad, "illegal param: img size(31,64)\n"},
        {"compressed 63 high", [](Pic& p) { p = vgs_picture(64, 63); p.stVFrame.enCompressMode = 1; }, kBad,
         "illegal param: img size(64,63)\n"},
        {"4097 high", [](Pic& p) { p = vgs_picture(64, 4097); }, kBad, "illegal param: img size(64,4097)\n"},
    });
}

// The engine check takes an input and an output picture. The first table varies the input against
// a fixed 1920x1080 output, and the second varies the output against a fixed input. A compressed
// width of 2048 passes (tile64, mode 3), while 2050 with mode 1 is refused.
TEST_F(VgsCheckTest, EngineImageRules) {
    const Pic out = vgs_picture(1920, 1080);
    // Adapts the two-picture check to the table's one-picture signature; out is captured by
    // reference and must outlive the table run.
    auto check = [&out](const Pic* in) { return VGS_HAL_CheckImage(in, &out); };
    run_table("VGS_HAL_CheckImage", check, vgs_picture(1920, 1080), {
        {"linear", [](Pic&) {}, 0, nullptr},
        {"tile64 compressed 2048", [](Pic& p) { p = vgs_picture(2048, 64); p.stVFrame.enVideoFormat = 2; p.stVFrame.enCompressMode = 3; }, 0, nullptr},
        {"tile", [](Pic& p) { p.stVFrame.enVideoFormat = 1; }, kBad, "VGS input image do not support video format 1.\n"},
        {"luma-only", [](Pic& p) { p.stVFrame.enPixelFormat = 29; }, kBad, "VGS input image do not support piexl format 29.\n"},
        {"compress 4", [](Pic& p) { p.stVFrame.enCompressMode = 4; }, kBad, "VGS input image do not support compress format 4.\n"},
        {"compressed 2050", [](Pic& p) { p = vgs_picture(2050, 64); p.stVFrame.enCompressMode = 1; }, kBad,
         "width 2050 error. width must smaller than 2048 when image compress 1\n"},
    });
    const Pic in = vgs_picture(1920, 1080);
    // Mirror of the adapter above: the input stays fixed and each row edits the output.
    auto check_out = [&in](const Pic* o) { return VGS_HAL_CheckImage(&in, o); };
    run_table("VGS_HAL_CheckImage", check_out, vgs_picture(1920, 1080), {
        {"tile64 output", [](Pic& p) { p.stVFrame.enVideoFormat = 2; }, kBad, "VGS output image do not support video format 2.\n"},
        {"bitmap output", [](Pic& p) { p.stVFrame.enPixelFormat = 5; }, kBad, "VGS output image do not support piexl format 5.\n"},
    });
    // A 2050-wide compressed picture: the interface check accepts it, but the engine's online
    // check refuses it.
    Pic wide = vgs_picture(2050, 64);
    wide.stVFrame.enCompressMode = 1;
    vxk_log_clear();
    EXPECT_EQ(VGS_CheckImage(&wide), 0);  // the interface allows what the engine cannot read
    // Only the code and the lead line under the online check's name are checked here, not the
    // message text.
    EXPECT_EQ(VGS_HAL_CheckOnlineImage(&wide, &out), kBad);
    EXPECT_EQ(vxk_log_count("[VGS_HAL_CheckOnlineImage]: "), 1);
}

// The base is a 640x360 format-29 picture. Format 5 passes once its stride is raised to 1280.
// Height 361 is refused. Stride 644, though a multiple of 4, is refused. An odd luma address is
// refused, and its message has an empty chroma field.
TEST_F(VgsCheckTest, QuickCopyPictureRules) {
    run_table("VGS_DRV_CheckImageQuickCopy", VGS_DRV_CheckImageQuickCopy, vgs_picture(640, 360, 29), {
        {"luma-only", [](Pic&) {}, 0, nullptr},
        {"bitmap 1555", [](Pic& p) { p.stVFrame.enPixelFormat = 5; p.stVFrame.u32Stride[0] = 1280; }, 0, nullptr},
        {"4:2:0", [](Pic& p) { p.stVFrame.enPixelFormat = 23; }, kBad, "input illegal param: in img fmt 23\n"},
        {"odd height", [](Pic& p) { p.stVFrame.u32Height = 361; }, kBad, "illegal param: img size(640,361)\n"},
        {"stride 4-aligned only", [](Pic& p) { p.stVFrame.u32Stride[0] = 644; }, kBad, "illegal param: stride[0] 644\n"},
        {"stride below width", [](Pic& p) { p.stVFrame.u32Stride[0] = 624; }, kBad, "illegal param: stride[0] 624\n"},
        {"odd address", [](Pic& p) { p.stVFrame.u32PhyAddr[0] = 0x10000001; }, kBad, "illegal param: err inimg addr(Y:10000001,)\n"},
    });
}

class VgsQuickCopyTest : public VgsTest {
protected:
    // Builds task data for the given module and channel, with matching 640x360 format-29 pictures
    // in and out. The output's luma address is moved so the copy has a separate destination.
    VgsTaskData copy_task(int mod, int chn) const {
        VgsTaskData t = task_data(mod, chn, 1);
        t.stImgIn = vgs_picture(640, 360, 29);
        t.stImgOut = vgs_picture(640, 360, 29);
        t.stImgOut.stVFrame.u32PhyAddr[0] = 0x20000000;
        return t;
    }
};

TEST_F(VgsQuickCopyTest, AddsACountedCopyToANormalJob) {
    load();
    // A normal job on module 8, device 5; the refusal messages later print these as mod[8] dev[5].
    const int h = begin(8, 5, VGS_JOB_TYPE_NORMAL, 1);
    VgsTaskData t = copy_task(8, 7);  // the channel is not compared with the job's
    ASSERT_EQ(VGS_AddQuickCopyTask(h, &t), 0);
    const VgsJob* j = job(h);
    // A quick copy counts as one ordinary task and not as a bypass task.
    EXPECT_EQ(j->s32TaskNum, 1);
    EXPECT_EQ(j->s32BypassTaskNum, 0);
    // The first node on the job's task list is the one just added.
    const VgsTaskNode* n = osal_list_entry(j->stTaskList.next, VgsTaskNode, stList);
    EXPECT_EQ(n->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_QUICKCOPY));
    // The processing info counts one task with 640*360 = 230400 pixels both in and out.
    EXPECT_EQ(j->stProcInfo.s32TaskNum, 1);
    EXPECT_EQ(j->stProcInfo.u32InSize, 640u * 360u);
    EXPECT_EQ(j->stProcInfo.u32OutSize, 640u * 360u);
    // Slot 12 of the export table must point at this operation.
    EXPECT_EQ(s_stExportFuncs[12], reinterpret_cast<VX_EXPORT_FN>(&VGS_AddQuickCopyTask));
    // Cancelling returns the job and its task node, so the next test starts with a full pool.
    EXPECT_EQ(VGS_CancelJob(h), 0);
}

// Every refusal row must leave the task pool full. After the table, a null task gets the
// null-pointer code, and a host without quick-copy support gets the not-supported code.
TEST_F(VgsQuickCopyTest, Refusals) {
    load();
    const int normal = begin(8, 5, VGS_JOB_TYPE_NORMAL, 1);
    const int bypass = begin(8, 5, VGS_JOB_TYPE_BYPASS, 2);
    struct Refusal {
        const char* what;
        int handle;
        std::function<void(VgsTaskData&)> edit;
        VX_S32 code;
        const char* message;
    };
    // Handle 128 is beyond the job pool and channel 128 is beyond the caller's range. The input
    // and output rows are logged with the job's handle, module and device.
    const std::vector<Refusal> table = {
        {"handle beyond the pool", 128, [](VgsTaskData&) {}, kBad, "input illegal param: job handle 128\n"},
        {"other module", normal, [](VgsTaskData& t) { t.enCallModId = 26; }, kBad,
         "input illegal param: task callmodid 26 (not equal job modid:8)\n"},
        {"channel beyond the caller's 128", normal, [](VgsTaskData& t) { t.s32CallChnId = 128; }, kBad,
         "input illegal param: job callchnid 128\n"},
        // A bypass job never reaches the engine: the copy would complete without running.
        {"bypass job", bypass, [](VgsTaskData&) {}, kBad, "The quickcopy task cannot add to a bypass job .\n"},
        {"input 4:2:0", normal, [](VgsTaskData& t) { t.stImgIn.stVFrame.enPixelFormat = 23; }, kBad,
         "job (0) from mod[8] dev[5] check input img err \n"},
        {"output stride below width", normal, [](VgsTaskData& t) { t.stImgOut.stVFrame.u32Stride[0] = 624; }, kBad,
         "job (0) from mod[8] dev[5] check output img err \n"},
        {"formats differ", normal, [](VgsTaskData& t) {
             t.stImgOut.stVFrame.enPixelFormat = 10;
             t.stImgOut.stVFrame.u32Stride[0] = 1280;
         }, kBad, "input img PixelFormat:29, not the same as out img PixelFormat:10\n"},
    };
    for (const Refusal& r : table) {
        SCOPED_TRACE(r.what);
        // Each row starts from a task that matches the job's module 8 and channel 5, so only the
        // row's edit can cause the refusal.
        VgsTaskData t = copy_task(8, 5);
        r.edit(t);
        vxk_log_clear();
        EXPECT_EQ(VGS_AddQuickCopyTask(r.handle, &t), r.code);
        EXPECT_EQ(vxk_log_count(r.message), 1);
        // The free count equals max_vgs_task after each refusal, so no refused add keeps a task
        // node.
        EXPECT_EQ(VGS_QueryFreeTaskNum(&g_pstVgsCtx->stTaskPool), max_vgs_task);
    }
    EXPECT_EQ(VGS_AddQuickCopyTask(normal, nullptr), VX_ERR_VGS_NULL_PTR);
    // With this switch off, VGS_HAL_IsSupportOSDMode returns 0, and an otherwise valid task is
    // refused as not supported.
    vgs_double::support_quick_copy(false);
    VgsTaskData t = copy_task(8, 5);
    EXPECT_EQ(VGS_AddQuickCopyTask(normal, &t), VX_ERR_VGS_NOT_SUPPORT);
    // Neither job gained a task from any of the calls above.
    EXPECT_EQ(job(normal)->s32TaskNum, 0);
    EXPECT_EQ(job(bypass)->s32TaskNum, 0);
    EXPECT_EQ(VGS_CancelJob(normal), 0);
    EXPECT_EQ(VGS_CancelJob(bypass), 0);
}

}  // namespace
