// The user device as user space reaches it: its node opened once, every
// command through the platform seam, pictures in video-buffer blocks.
#pragma once

#include <errno.h>
#include <fcntl.h>

#include "platform/platform.h"
#include "vgs_harness.h"
#include "vgs_ioctl.h"

class VgsUserDeviceTest : public VgsTest {
protected:
    void TearDown() override {
        if (fd_ >= 0) {
            EXPECT_EQ(plat_close(fd_), 0);
        }
        VgsTest::TearDown();
    }
    // As user space does it: the node opened once, every command through the seam.
    int ioctl(unsigned int cmd, void* rec) {
        if (fd_ < 0) fd_ = plat_open("/dev/vgs", O_RDWR);
        EXPECT_GE(fd_, 0) << "errno " << errno;
        return plat_ioctl(fd_, cmd, rec);
    }
    int fd_ = -1;
    int user_begin() {
        VX_S32 h = -1;
        EXPECT_EQ(ioctl(VGS_BEGIN_JOB_CTRL, &h), 0);
        return h;
    }
    // A 4 MiB block for each picture, planes packed from its start.
    VX_U32 block() {
        const VX_U32 pool = vxk_vb_create_user_pool(kBlock);
        const VX_EXPORT_FN* vb = CMPI_GetModuleFuncById(VX_ID_VB);
        const VX_U32 blk = reinterpret_cast<FN_VB_GetBlkFromPool>(vb[VB_SLOT_GET_BLK_FROM_POOL])(pool, 0);
        return reinterpret_cast<FN_VB_HandleToU32>(vb[VB_SLOT_HANDLE_TO_PHYS])(blk);
    }
    static VIDEO_FRAME_INFO_S in_block(VX_U32 w, VX_U32 h, VX_U32 phys) {
        VIDEO_FRAME_INFO_S p = vgs_picture(w, h);
        p.stVFrame.u32PhyAddr[0] = phys;
        p.stVFrame.u32PhyAddr[1] = phys + p.stVFrame.u32Stride[0] * h;
        return p;
    }
    static constexpr VX_U32 kBlock = 4u << 20;
};
