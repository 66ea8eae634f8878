// The user device driven through its device node: command words, the dispatch,
// user jobs only, the end command's wait and the not-ready refusal.
#include <errno.h>
#include <fcntl.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "vgs_drv_double.h"
#include "vgs_ioctl_fixture.h"

namespace {

class VgsIoctlTest : public VgsUserDeviceTest {
protected:
    VgsUsrTask scale(int h) {
        if (in_phys_ == 0) {
            in_phys_ = block();
            out_phys_ = block();
        }
        VgsUsrTask t{};
        t.s32Handle = h;
        t.stImgIn = in_block(1920, 1080, in_phys_);
        t.stImgOut = in_block(1280, 720, out_phys_);
        return t;
    }
    // Header planes (128 bytes a row) behind the chroma plane of the input's block.
    void compress(VgsUsrTask& t, VX_U32 mode) const {
        VIDEO_FRAME_S& f = t.stImgIn.stVFrame;
        f.enCompressMode = mode;
        f.u32HeaderStride[0] = f.u32HeaderStride[1] = 128;
        f.u32HeaderPhyAddr[0] = in_phys_ + 1920 * 1080 * 3 / 2;
        f.u32HeaderPhyAddr[1] = f.u32HeaderPhyAddr[0] + 128 * 1080;
    }
    VX_U32 in_phys_ = 0, out_phys_ = 0;
    // Runs the engine's part for a job the driver layer holds: start, then done.
    void run_when_waiting(int h) {
        for (int i = 0; i < 1000000 && vgs_double::waiting() != std::vector<int>{h}; i++) std::this_thread::yield();
        ASSERT_EQ(vgs_double::waiting(), std::vector<int>{h});
        vgs_double::start_waiting();
        vgs_double::finish(h, VGS_JOB_STATE_PROCED);
    }
};

TEST_F(VgsIoctlTest, CommandWords) {
    struct {
        unsigned int cmd, nr, dir;
    } rows[] = {{VGS_BEGIN_JOB_CTRL, 0, _IOC_READ | _IOC_WRITE},
                {VGS_CANCEL_JOB_CTRL, 1, _IOC_WRITE},
                {VGS_END_JOB_CTRL, 2, _IOC_WRITE},
                {VGS_ADD_SCALE_TASK_CTRL, 3, _IOC_WRITE},
                {VGS_ADD_DRAW_LINE_TASK_CTRL, 5, _IOC_WRITE},
                {VGS_ADD_COVER_TASK_CTRL, 6, _IOC_WRITE},
                {VGS_ADD_OSD_TASK_CTRL, 7, _IOC_WRITE}};
    for (auto& r : rows) {
        EXPECT_EQ(_IOC_TYPE(r.cmd), 0x4Au);
        EXPECT_EQ(_IOC_NR(r.cmd), r.nr);
        EXPECT_EQ(_IOC_DIR(r.cmd), r.dir);
    }
    EXPECT_EQ(VGS_BEGIN_JOB_CTRL, 0xC0044A00u);
    EXPECT_EQ(VGS_END_JOB_CTRL, 0x40044A02u);
    // The records' sizes, as the command words carry them.
    EXPECT_EQ(_IOC_SIZE(VGS_ADD_DRAW_LINE_TASK_CTRL) - _IOC_SIZE(VGS_ADD_SCALE_TASK_CTRL), 2728u - 320u);
    EXPECT_EQ(_IOC_SIZE(VGS_ADD_COVER_TASK_CTRL) - _IOC_SIZE(VGS_ADD_SCALE_TASK_CTRL), 5128u - 320u);
    EXPECT_EQ(_IOC_SIZE(VGS_ADD_OSD_TASK_CTRL) - _IOC_SIZE(VGS_ADD_SCALE_TASK_CTRL), 4328u - 320u);
}

// The node exists from load to unload only; its records are copied as the kernel
// copies them, and a descriptor left open across the unload reaches nothing.
TEST_F(VgsIoctlTest, DeviceNodeFromLoadToUnload) {
    errno = 0;
    EXPECT_EQ(plat_open("/dev/vgs", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    load();
    VX_S32 h = -1;
    ASSERT_EQ(ioctl(VGS_BEGIN_JOB_CTRL, &h), 0);
    EXPECT_EQ(h, 0);  // written back: a read-and-write command
    errno = 0;
    EXPECT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    ASSERT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &h), 0);
    unload();
    errno = 0;
    EXPECT_EQ(plat_ioctl(fd_, VGS_BEGIN_JOB_CTRL, &h), -1);
    EXPECT_EQ(errno, ENODEV);
    errno = 0;
    EXPECT_EQ(plat_open("/dev/vgs", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(VgsIoctlTest, BeginScaleEndAndWait) {
    load();
    const int h = user_begin();
    ASSERT_GE(h, 0);
    EXPECT_EQ(job(h)->enModId, VGS_USR_MOD);
    VgsUsrTask t = scale(h);
    ASSERT_EQ(ioctl(VGS_ADD_SCALE_TASK_CTRL, &t), 0);
    const VgsTaskNode* n = osal_list_entry(job(h)->stTaskList.next, VgsTaskNode, stList);
    EXPECT_EQ(n->enTaskType, static_cast<VX_U32>(VGS_TASK_TYPE_ONLINE));
    EXPECT_EQ(n->stTask.u32ImgOwn, static_cast<VX_U32>(VGS_IMG_OWN_LOOKUP));
    EXPECT_EQ(n->stTask.enCallModId, VGS_USR_MOD);
    EXPECT_EQ(n->stTask.pCallBack, nullptr);
    std::atomic<int> ended{1};
    std::thread user([&] {
        VX_S32 hh = h;
        ended = ioctl(VGS_END_JOB_CTRL, &hh);
    });
    run_when_waiting(h);
    user.join();
    EXPECT_EQ(ended.load(), 0);
    EXPECT_EQ(osal_atomic_read(&s_stVgsUserRef), 0);
}

// A job cancelled by another thread while its owner sleeps in end-and-wait: the
// wait ends with 0 and the record is free again.
TEST_F(VgsIoctlTest, EndAndWaitOnAJobCancelledElsewhere) {
    load();
    const int h = user_begin();
    VgsUsrTask t = scale(h);
    ASSERT_EQ(ioctl(VGS_ADD_SCALE_TASK_CTRL, &t), 0);
    std::atomic<int> ended{1};
    std::thread user([&] {
        VX_S32 hh = h;
        ended = ioctl(VGS_END_JOB_CTRL, &hh);
    });
    while ((vxk_sleepers() == 0 || vgs_double::waiting() != std::vector<int>{h}) && ended == 1)
        std::this_thread::yield();
    EXPECT_EQ(ended.load(), 1) << "the end returned before it slept";
    VX_S32 hh = h;
    EXPECT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &hh), 0);
    user.join();
    EXPECT_EQ(ended.load(), 0);
    EXPECT_TRUE(vgs_double::waiting().empty());
    EXPECT_EQ(job(h)->enJobState, static_cast<VX_U32>(VGS_JOB_STATE_FREE));
}

TEST_F(VgsIoctlTest, DispatchRefusals) {
    load();
    const int h = user_begin();
    // The dispatch's -1 reaches the caller as the kernel hands it over: -1, EPERM.
    struct {
        const char* what;
        unsigned int cmd;
        const char* message;
    } rows[] = {
        {"number 4", _IOW('J', 4, VX_S32), "ERR IOCTL CMD 0x40044a04\n"},
        {"other type", _IOW('K', 1, VX_S32), "ERR IOCTL CMD 0x40044b01\n"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        VX_S32 hh = h;
        vxk_log_clear();
        errno = 0;
        EXPECT_EQ(ioctl(r.cmd, &hh), -1);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(vxk_log_count(r.message), 1);
    }
    VgsUsrTask t = scale(h);
    t.stImgOut.stVFrame.enVideoFormat = 2;
    vxk_log_clear();
    EXPECT_EQ(ioctl(VGS_ADD_SCALE_TASK_CTRL, &t), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(vxk_log_count("Task's stImgOut.stVFrame.enVideoFormat 2 err ,must be VIDEO_FORMAT_LINEAR\n"), 1);
    t = scale(h);
    t.stImgIn.stVFrame.u32Stride[0] = 1904;
    vxk_log_clear();
    EXPECT_EQ(ioctl(VGS_ADD_SCALE_TASK_CTRL, &t), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(vxk_log_count("job (0 ) from user check input img err \n"), 1);
    // The device adds a single pass: a scale beyond one pass is refused, not split.
    t = scale(h);
    t.stImgOut = in_block(96, 54, out_phys_);
    vxk_log_clear();
    EXPECT_EQ(ioctl(VGS_ADD_SCALE_TASK_CTRL, &t), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(vxk_log_count("zoom out multiple(in width 1920 ,out width 96)"), 1);
    EXPECT_EQ(job(h)->s32TaskNum, 0);
    VX_S32 bad = 128;
    EXPECT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &bad), VX_ERR_VGS_ILLEGAL_PARAM);
    VX_S32 hh = h;
    EXPECT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &hh), 0);
    EXPECT_EQ(job_calls().size(), 0u);  // user jobs have no callback
}

// Planes, and the header planes of a compressed input, must lie whole in one
// video-buffer block.
TEST_F(VgsIoctlTest, UserPlanesInOneBlock) {
    load();
    const int h = user_begin();
    struct {
        const char* what;
        std::function<void(VgsUsrTask&)> edit;
        VX_S32 code;
    } rows[] = {
        {"inside", [](VgsUsrTask&) {}, 0},
        {"chroma straddles the block's end", [this](VgsUsrTask& t) { t.stImgIn.stVFrame.u32PhyAddr[1] = in_phys_ + kBlock - 1024; },
         VX_ERR_VGS_ILLEGAL_PARAM},
        {"output luma in no block", [this](VgsUsrTask& t) { t.stImgOut.stVFrame.u32PhyAddr[0] = out_phys_ + kBlock + 4096; },
         VX_ERR_VGS_ILLEGAL_PARAM},
        {"luma runs past the end by its stride", [this](VgsUsrTask& t) {
             t.stImgOut.stVFrame.u32PhyAddr[0] = out_phys_ + kBlock - 1280 * 719;
         }, VX_ERR_VGS_ILLEGAL_PARAM},
        {"compressed input, header planes inside", [this](VgsUsrTask& t) { compress(t, 1); }, 0},
        {"compressed input, header 1 straddles the block's end", [this](VgsUsrTask& t) {
             compress(t, 2);
             t.stImgIn.stVFrame.u32HeaderPhyAddr[1] = in_phys_ + kBlock - 1024;
         }, VX_ERR_VGS_ILLEGAL_PARAM},
        {"compressed input, header 0 in no block", [this](VgsUsrTask& t) {
             compress(t, 1);
             t.stImgIn.stVFrame.u32HeaderPhyAddr[0] = 0;
         }, VX_ERR_VGS_ILLEGAL_PARAM},
        {"line-compressed input reads no header", [this](VgsUsrTask& t) {
             compress(t, 3);
             t.stImgIn.stVFrame.u32HeaderPhyAddr[0] = t.stImgIn.stVFrame.u32HeaderPhyAddr[1] = 0;
         }, 0},
    };
    int added = 0;
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        VgsUsrTask t = scale(h);
        r.edit(t);
        vxk_log_clear();
        EXPECT_EQ(ioctl(VGS_ADD_SCALE_TASK_CTRL, &t), r.code);
        added += r.code == 0;
        EXPECT_EQ(job(h)->s32TaskNum, added);
        EXPECT_EQ(vxk_log_count("not in one vb block"), r.code == 0 ? 0 : 1);
    }
    VX_S32 hh = h;
    EXPECT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &hh), 0);
}

// User space names jobs by handle: another module's job is not its to cancel, end
// or add to; the owner then ends it normally.
TEST_F(VgsIoctlTest, OtherModulesJobsAreRefused) {
    load();
    const int h = begin(8, 5, VGS_JOB_TYPE_NORMAL, 9);
    VX_S32 hh = h;
    VgsUsrTask t = scale(h);
    EXPECT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &hh), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(ioctl(VGS_END_JOB_CTRL, &hh), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(ioctl(VGS_ADD_SCALE_TASK_CTRL, &t), VX_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(job(h)->enJobState, static_cast<VX_U32>(VGS_JOB_STATE_CREATED));
    EXPECT_EQ(job(h)->s32TaskNum, 0);
    add_engine_task(h, 9);
    ASSERT_EQ(VGS_EndJob(h, 1, nullptr), 0);
    run_when_waiting(h);
    ASSERT_EQ(job_calls().size(), 1u);
    EXPECT_EQ(job_calls()[0].status, 1u);
}

// The waiter of a job whose record a newer job took since has nothing left to wait for.
TEST_F(VgsIoctlTest, RecycledRecordEndsTheWait) {
    load(20);
    const int a = user_begin();
    VgsUsrWait w{job(a)->u32Generation, job(a)};
    EXPECT_EQ(VGS_WaitConditionCallBack(&w), 0);
    VX_S32 hh = a;
    ASSERT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &hh), 0);
    std::vector<int> others;
    while (others.size() < 20 && (others.empty() || others.back() != a)) others.push_back(user_begin());
    ASSERT_EQ(others.back(), a);
    EXPECT_EQ(job(a)->enJobState, static_cast<VX_U32>(VGS_JOB_STATE_CREATED));
    EXPECT_EQ(VGS_WaitConditionCallBack(&w), 1);
    for (int h : others) {
        hh = h;
        EXPECT_EQ(ioctl(VGS_CANCEL_JOB_CTRL, &hh), 0);
    }
    EXPECT_EQ(VGS_WaitConditionCallBack(nullptr), 0);
}

TEST_F(VgsIoctlTest, NotReadyLeavesTheUserCountAlone) {
    load();
    vxk_base_notify(VX_ID_VGS, VGS_EVENT_STOP);
    ASSERT_NE(g_enVgsModState, static_cast<VX_U32>(VGS_MOD_STATE_READY));
    VX_S32 h = -1;
    vxk_log_clear();
    EXPECT_EQ(ioctl(VGS_BEGIN_JOB_CTRL, &h), VX_ERR_VGS_NOTREADY);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(vxk_log_count("]: "), 0);
    EXPECT_EQ(osal_atomic_read(&s_stVgsUserRef), 0);
}

}  // namespace
