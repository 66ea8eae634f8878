// Capture helpers: ports, channels, the SDI pin set-up, capture-to-process binds.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "board/board_registers.h"
#include "capture/comm_print.h"
#include "capture/vx88xxx_comm.h"
#include "platform/platform.h"

namespace {

// Device record words filled by index. Words 17 and 20 hold 1920 and 1080, which StartDev replaces
// with 3840 and 2160.
VI_DEV_ATTR_S template_hd() {
    VI_DEV_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.as32Word[0] = 3;
    a.as32Word[2] = static_cast<int32_t>(0xFF000000u);
    a.as32Word[3] = 0x00FF0000;
    for (int i = 5; i <= 8; ++i) a.as32Word[i] = -1;
    a.as32Word[9] = 1;
    a.as32Word[10] = 1;
    a.as32Word[17] = 1920;
    a.as32Word[20] = 1080;
    return a;
}

// Differs from the HD template only in leaving words 0 and 3 at zero and in its 720x576 size.
VI_DEV_ATTR_S template_sd() {
    VI_DEV_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.as32Word[2] = static_cast<int32_t>(0xFF000000u);
    for (int i = 5; i <= 8; ++i) a.as32Word[i] = -1;
    a.as32Word[9] = 1;
    a.as32Word[10] = 1;
    a.as32Word[17] = 720;
    a.as32Word[20] = 576;
    return a;
}

// The receiver counts as present exactly when this device node exists.
bool sdi_receiver_present() { return plat_access("/dev/GV7601", F_OK) == 0; }

}  // namespace

// A fixed layout; it never fails.
int32_t VX88XXX_COMM_VI_GetParam(VI_LAYOUT_S* layout) {
    layout->u32DevCnt = 4;
    layout->u32DevInterval = 2;
    layout->u32ChnCnt = 4;
    layout->u32ChnInterval = 8;
    return 0;
}

void VX88XXX_COMM_VI_SetMask(int32_t dev, VI_DEV_ATTR_S* attr) {
    // A negative device prints the assert text, flushes stdout and ends the process with _exit,
    // which skips atexit handlers.
    if (dev < 0) {
        printf("\nASSERT failed at:\n  >File name: %s\n  >Function : %s\n  >Line No. : %d\n  >Condition: %s\n",
               "..//src/vx88xxx_comm_vi", "VX88XXX_COMM_VI_SetMask", 197, "0");
        fflush(stdout);
        _exit(-1);
    }
    // StartDev applies these words before a possible switch to the SD template, so the SD record
    // keeps word 3 at 0.
    attr->as32Word[2] = static_cast<int32_t>(0xFF000000u);
    attr->as32Word[3] = 0x00FF0000;
}

void pinmux_sdi(int32_t port, int32_t sd) {
    static const char* const kCmds[4][2][3] = {
        {{"vxmm 0x120f0000 1", "vxmm 0x120f0024 2", "vxmm 0x12220200 0x80"},
         {"vxmm 0x120f0000 1", "vxmm 0x120f0024 0", "vxmm 0x12220200 0"}},
        {{"vxmm 0x120f004c 1", "vxmm 0x120f0070 2", "vxmm 0x12240010 0x4"},
         {"vxmm 0x120f004c 1", "vxmm 0x120f0070 0", "vxmm 0x12240010 0"}},
        {{"vxmm 0x120f0098 1", "vxmm 0x120f00bc 2", "vxmm 0x12240020 0x8"},
         {"vxmm 0x120f0098 1", "vxmm 0x120f00bc 0", "vxmm 0x12240020 0"}},
        {{"vxmm 0x120f00e4 1", "vxmm 0x120f0108 2", "vxmm 0x12290040 0x10"},
         {"vxmm 0x120f00e4 1", "vxmm 0x120f0108 0", "vxmm 0x12290040 0"}},
    };
    printf("pinmux_sdi %d %d\n", port, sd);
    // Ports outside 0-2, negatives included, use the fourth row. A nonzero sd picks the second
    // command set, and all three commands run in order with results ignored.
    const int p = (port >= 0 && port <= 2) ? port : 3;
    for (const char* cmd : kCmds[p][sd ? 1 : 0]) plat_system(cmd);
}

int vi_sd_sdi_mode(uint32_t width) {
    // Returns 1 only with the receiver present, board strap 0 and width 720; VI_Start adds it to 2
    // * port to pick the port's odd device.
    return sdi_receiver_present() && board_variant_strap() == 0 && width == 720 ? 1 : 0;
}

int32_t VX88XXX_COMM_VI_StartDev(int32_t dev, uint32_t width) {
    VI_DEV_ATTR_S attr = template_hd();
    VX88XXX_COMM_VI_SetMask(dev, &attr);
    // There are three cases. With no receiver, the HD template is used with word 4 set to 2. With
    // the receiver and strap 0, a 720 width takes the SD template and SD pins, and other widths
    // take HD pins. With the receiver and any other strap, the HD template is used unchanged and
    // no pin commands run.
    if (!sdi_receiver_present()) {
        attr.as32Word[4] = 2;
    } else if (board_variant_strap() == 0) {
        if (width == 720) {
            attr = template_sd();
            // dev / 2 recovers the port: device 5 gives port 2.
            pinmux_sdi(dev / 2, 1);
        } else {
            pinmux_sdi(dev / 2, 0);
        }
    }
    // The size words are overwritten after the template is chosen, so every path, SD included,
    // sends 3840x2160.
    attr.as32Word[17] = 3840;
    attr.as32Word[20] = 2160;
    int32_t ret = VX_MPI_VI_SetDevAttr(dev, &attr);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_StartDev", 370, "VX_MPI_VI_SetDevAttr %d failed with %#x!\n", dev, ret);
        return -1;
    }
    ret = VX_MPI_VI_EnableDev(dev);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_StartDev", 377, "VX_MPI_VI_EnableDev failed with %#x!\n", ret);
        return -1;
    }
    return 0;
}

int32_t VX88XXX_COMM_VI_StartChn(int32_t chn, const VI_RECT_S& rect, uint32_t dst_w, uint32_t dst_h,
                                 int32_t scan_mode, uint32_t rotate, uint32_t flip_mirror, int32_t field) {
    VI_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    attr.stCapRect = rect;
    attr.u32DestWidth = dst_w;
    attr.u32DestHeight = dst_h;
    attr.enCapSel = field;
    attr.enScanMode = scan_mode;
    attr.enPixFormat = 23;
    // flip_mirror 1 mirrors, 2 flips, 3 does both, and any other value does neither.
    attr.bMirror = (flip_mirror == 1 || flip_mirror == 3) ? 1 : 0;
    attr.bFlip = (flip_mirror == 2 || flip_mirror == 3) ? 1 : 0;
    attr.s32SrcFrameRate = -1;
    attr.s32DstFrameRate = -1;
    int32_t ret = VX_MPI_VI_SetChnAttr(chn, &attr);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_StartChn", 426, "failed with %#x!\n", ret);
        return -1;
    }
    // Rotation is set only when nonzero; a failure here returns -1 with the channel attributes
    // already set.
    if (rotate != 0) {
        ret = VX_MPI_VI_SetRotate(chn, rotate);
        if (ret != 0) {
            COMM_PRT("VX88XXX_COMM_VI_StartChn", 435, "VX_MPI_VI_SetRotate failed with %#x!\n", ret);
            return -1;
        }
    }
    ret = VX_MPI_VI_EnableChn(chn);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_StartChn", 443, "failed with %#x!\n", ret);
        return -1;
    }
    return 0;
}

int32_t VX88XXX_COMM_VI_Start(int32_t port, const group_settings& cap, const device_settings& globals) {
    // Example: port 1 in SD SDI mode uses device 3, otherwise device 2. The capture channel is 8 *
    // port, matching the layout's channel interval of 8.
    const int32_t dev = 2 * port + vi_sd_sdi_mode(cap.vi_cap_width);
    int32_t ret = VX88XXX_COMM_VI_StartDev(dev, cap.vi_cap_width);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_Start", 465, "VX88XXX_COMM_VI_StartDev %d failed with %#x\n", dev, ret);
        return -1;
    }
    const int32_t chn = 8 * port;
    // The result of the unbind is ignored, so a channel bound earlier is released before the new
    // bind.
    VX_MPI_VI_UnBindChn(chn);
    VI_CHN_BIND_ATTR_S bind = {dev, 0};
    ret = VX_MPI_VI_BindChn(chn, &bind);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_Start", 478, "VX_MPI_VI_BindChn %d failed with %#x\n", port, ret);
        return -1;
    }
    VI_RECT_S rect = {static_cast<VX_S32>(cap.vi_cap_x), static_cast<VX_S32>(cap.vi_cap_y), cap.vi_cap_width,
                      cap.vi_cap_height};
    uint32_t dst_w = cap.vi_cap_width, dst_h = cap.vi_cap_height;
    int32_t scan = 1, field = 2;
    // For interlaced input, bottom-only halves the destination height and selects field 1.
    // field_to_frame halves the capture rectangle height and resets the field to 2, so with both
    // set the field is 2 and the height stays halved. Example: 1080 with only field_to_frame
    // captures 540 rows and outputs 1080.
    if (cap.vi_cap_interlaced != 0) {
        if (globals.interlaced_only_bottom) {
            dst_h /= 2;
            field = 1;
        }
        if (globals.field_to_frame) {
            rect.u32Height /= 2;
            field = 2;
        }
        scan = globals.field_to_frame ? 1 : 0;
    }
    ret = VX88XXX_COMM_VI_StartChn(chn, rect, dst_w, dst_h, scan, cap.vi_rotate, cap.vi_flip_mirror, field);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_Start", 510, "call VX88XXX_COMM_VI_StarChn failed with %#x\n", ret);
        return -1;
    }
    return 0;
}

int32_t VX88XXX_COMM_VI_Stop(int32_t port) {
    const int32_t chn = 8 * port;
    // If the disable fails, the user picture is disabled and the channel disable is retried once,
    // with the result ignored.
    int32_t ret = VX_MPI_VI_DisableChn(chn);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_Stop", 531, "VX_MPI_VI_DisableChn %d failed with %#x\n", chn, ret);
        VX_MPI_VI_DisableUserPic(chn);
        VX_MPI_VI_DisableChn(chn);
    }
    // Both of the port's devices are disabled, whichever one was started. Only the second device's
    // result is returned.
    ret = VX_MPI_VI_DisableDev(2 * port);
    if (ret != 0) COMM_PRT("VX88XXX_COMM_VI_Stop", 540, "VX_MPI_VI_DisableDev %d failed with %#x\n", 2 * port, ret);
    ret = VX_MPI_VI_DisableDev(2 * port + 1);
    if (ret != 0)
        COMM_PRT("VX88XXX_COMM_VI_Stop", 546, "VX_MPI_VI_DisableDev %d failed with %#x\n", 2 * port + 1, ret);
    return ret;
}

int32_t VX88XXX_COMM_VI_BindVpss(int32_t port) {
    // Capture channel 8 * port feeds process group number port, channel 0, so group numbers equal
    // port numbers.
    MPP_CHN_S src = {VX_ID_VI, 0, 8 * port};
    MPP_CHN_S dst = {VX_ID_VPSS, port, 0};
    int32_t ret = VX_MPI_SYS_Bind(&src, &dst);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_BindVpss", 578, "failed with %#x!\n", ret);
        return -1;
    }
    return 0;
}

int32_t VX88XXX_COMM_VI_UnBindVpss(int32_t port) {
    MPP_CHN_S src = {VX_ID_VI, 0, 8 * port};
    MPP_CHN_S dst = {VX_ID_VPSS, port, 0};
    int32_t ret = VX_MPI_SYS_UnBind(&src, &dst);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VI_UnBindVpss", 611, "failed with %#x!\n", ret);
        return -1;
    }
    return 0;
}
