// Display-output helpers and the bind / memory-zone helpers nothing in the
// running pipeline uses: timing codes, device, layer, channel and write-back
// start and stop, and the bindings into and out of the display.
#include <string.h>

#include "capture/comm_print.h"
#include "capture/vx88xxx_comm.h"

namespace {

// Shared by every Bind/UnBind helper below: `on` picks VX_MPI_SYS_Bind or VX_MPI_SYS_UnBind on the
// same source/destination pair, so a bind and its unbind always use identical triples. Any nonzero
// SDK code is logged in hex under the caller's name and collapsed to -1.
int32_t bind(const char* func, int line, const MPP_CHN_S& src, const MPP_CHN_S& dst, bool on) {
    const int32_t ret = on ? VX_MPI_SYS_Bind(&src, &dst) : VX_MPI_SYS_UnBind(&src, &dst);
    if (ret != 0) {
        COMM_PRT(func, line, "failed with %#x!\n", ret);
        return -1;
    }
    return 0;
}

// Turns an SDK return code into this file's convention: 0 stays 0, anything else is logged in hex
// and becomes -1, so callers can chain steps and stop at the first failure.
int32_t step(const char* func, int line, int32_t ret) {
    if (ret != 0) {
        COMM_PRT(func, line, "failed with %#x!\n", ret);
        return -1;
    }
    return 0;
}

}  // namespace

// Maps a sync code to its size and frame rate by linear search of the table. Several codes share a
// result: 0 and 33 both give 720x576 at 25, and 9 and 11 both give 1920x1080 at 50. A code missing
// from the table, such as 2, leaves the three outputs untouched and returns -1. Example: sync 7
// yields 1280, 720 and 50.
int32_t VX88XXX_COMM_VO_GetWH(uint32_t sync, uint32_t* width, uint32_t* height, uint32_t* fps) {
    struct timing {
        uint32_t code, w, h, f;
    };
    static const timing table[] = {
        {0, 720, 576, 25},     {1, 720, 480, 30},     {4, 1920, 1080, 24},   {5, 1920, 1080, 25},
        {6, 1920, 1080, 30},   {7, 1280, 720, 50},    {8, 1280, 720, 60},    {9, 1920, 1080, 50},
        {11, 1920, 1080, 50},  {10, 1920, 1080, 60},  {12, 1920, 1080, 60},  {13, 720, 576, 50},
        {14, 720, 480, 60},    {15, 640, 480, 60},    {16, 800, 600, 60},    {17, 1024, 768, 60},
        {18, 1280, 1024, 60},  {19, 1366, 768, 60},   {20, 1440, 900, 60},   {21, 1280, 800, 60},
        {22, 1680, 1050, 60},  {24, 1600, 1200, 60},  {25, 1920, 1200, 60},  {30, 3840, 2160, 30},
        {32, 3840, 2160, 60},  {33, 720, 576, 25},
    };
    for (const timing& t : table) {
        if (t.code != sync) continue;
        *width = t.w;
        *height = t.h;
        *fps = t.f;
        return 0;
    }
    COMM_PRT("VX88XXX_COMM_VO_GetWH", 52, "vo enIntfSync not support!\n");
    return -1;
}

// Assigns the memory zone `zone` to channel 0 of display device `dev`; the SDK error code is not
// printed, only the fixed message.
int32_t VX88XXX_COMM_VO_MemConfig(int32_t dev, const char* zone) {
    const MPP_CHN_S chn = {VX_ID_VO, dev, 0};
    if (VX_MPI_SYS_SetMemConf(&chn, zone) != 0) {
        COMM_PRT("VX88XXX_COMM_VO_MemConfig", 74, "VX_MPI_SYS_SetMemConf ERR !\n");
        return -1;
    }
    return 0;
}

// Attributes are set before the device is enabled; if setting them fails, enable is never
// attempted.
int32_t VX88XXX_COMM_VO_StartDev(int32_t dev, const VO_PUB_ATTR_S* attr) {
    if (step("VX88XXX_COMM_VO_StartDev", 88, VX_MPI_VO_SetPubAttr(dev, attr)) != 0) return -1;
    return step("VX88XXX_COMM_VO_StartDev", 95, VX_MPI_VO_Enable(dev));
}

int32_t VX88XXX_COMM_VO_StopDev(int32_t dev) {
    return step("VX88XXX_COMM_VO_StopDev", 109, VX_MPI_VO_Disable(dev));
}

// Same two-step order as StartDev: layer attributes first, then enable, stopping at the first
// failure.
int32_t VX88XXX_COMM_VO_StartLayer(int32_t layer, const VO_VIDEO_LAYER_ATTR_S* attr) {
    if (step("VX88XXX_COMM_VO_StartLayer", 121, VX_MPI_VO_SetVideoLayerAttr(layer, attr)) != 0) return -1;
    return step("VX88XXX_COMM_VO_StartLayer", 128, VX_MPI_VO_EnableVideoLayer(layer));
}

int32_t VX88XXX_COMM_VO_StopLayer(int32_t layer) {
    return step("VX88XXX_COMM_VO_StopLayer", 142, VX_MPI_VO_DisableVideoLayer(layer));
}

// Works only on channel 0 of `layer` and needs the layer's attributes to be set already, because
// the channel rectangle is copied from them.
int32_t VX88XXX_COMM_VO_StartChn(int32_t layer) {
    VO_VIDEO_LAYER_ATTR_S la;
    memset(&la, 0, sizeof la);
    if (step("VX88XXX_COMM_VO_StartChn", 164, VX_MPI_VO_GetVideoLayerAttr(layer, &la)) != 0) return -1;
    VO_CHN_ATTR_S ca;
    memset(&ca, 0, sizeof ca);
    // priority 0, then the rectangle over the whole image (even sizes)
    ca.au32Word[1] = 0;
    ca.au32Word[2] = 0;
    // Clearing bit 0 rounds down to even, so an image width of 1921 becomes 1920 and an odd size
    // can never reach the channel.
    ca.au32Word[3] = la.au32Word[kVoLayerImageWidthWord] & ~1u;
    ca.au32Word[4] = la.au32Word[kVoLayerImageWidthWord + 1] & ~1u;
    // This failure is printed directly rather than through step(), but it still returns -1 before
    // the channel is enabled.
    const int32_t ret = VX_MPI_VO_SetChnAttr(layer, 0, &ca);
    if (ret != 0) {
        printf("%s(%d):failed with %#x!\n", "VX88XXX_COMM_VO_StartChn", 182, ret);
        return -1;
    }
    return step("VX88XXX_COMM_VO_StartChn", 189, VX_MPI_VO_EnableChn(layer, 0));
}

int32_t VX88XXX_COMM_VO_StopChn(int32_t layer) {
    return step("VX88XXX_COMM_VO_StopChn", 207, VX_MPI_VO_DisableChn(layer, 0));
}

// Write-back attributes first, then enable; a failed set leaves the write-back disabled.
int32_t VX88XXX_COMM_VO_StartWbc(int32_t wbc, const VO_WBC_ATTR_S* attr) {
    if (step("VX88XXX_COMM_VO_StartWbc", 220, VX_MPI_VO_SetWbcAttr(wbc, attr)) != 0) return -1;
    return step("VX88XXX_COMM_VO_StartWbc", 227, VX_MPI_VO_EnableWbc(wbc));
}

int32_t VX88XXX_COMM_VO_StopWbc(int32_t wbc) {
    return step("VX88XXX_COMM_VO_StopWbc", 241, VX_MPI_VO_DisableWbc(wbc));
}

// Only records which source the write-back reads; it does not start it, so StartWbc is still
// needed.
int32_t VX88XXX_COMM_WBC_BindVo(int32_t wbc, const VO_WBC_SOURCE_S* source) {
    return step("VX88XXX_COMM_WBC_BindVo", 264, VX_MPI_VO_SetWbcSource(wbc, source));
}

// Processing group `grp`, channel `vpss_chn` feeds display layer `layer`, channel `chn`.
int32_t VX88XXX_COMM_VO_BindVpss(int32_t layer, int32_t chn, int32_t grp, int32_t vpss_chn) {
    return bind("VX88XXX_COMM_VO_BindVpss", 289, {VX_ID_VPSS, grp, vpss_chn}, {VX_ID_VO, layer, chn}, true);
}
int32_t VX88XXX_COMM_VO_UnBindVpss(int32_t layer, int32_t chn, int32_t grp, int32_t vpss_chn) {
    return bind("VX88XXX_COMM_VO_UnBindVpss", 289, {VX_ID_VPSS, grp, vpss_chn}, {VX_ID_VO, layer, chn}, false);
}
// The capture source is always device 0; only its channel varies.
int32_t VX88XXX_COMM_VO_BindVi(int32_t layer, int32_t chn, int32_t vi_chn) {
    return bind("VX88XXX_COMM_VO_BindVi", 313, {VX_ID_VI, 0, vi_chn}, {VX_ID_VO, layer, chn}, true);
}
int32_t VX88XXX_COMM_VO_UnBindVi(int32_t layer, int32_t chn, int32_t vi_chn) {
    return bind("VX88XXX_COMM_VO_UnBindVi", 313, {VX_ID_VI, 0, vi_chn}, {VX_ID_VO, layer, chn}, false);
}
// The source layer's channel is fixed at 0, which matches the only channel StartChn sets up.
int32_t VX88XXX_COMM_VO_BindVo(int32_t src_layer, int32_t layer, int32_t chn) {
    return bind("VX88XXX_COMM_VO_BindVo", 325, {VX_ID_VO, src_layer, 0}, {VX_ID_VO, layer, chn}, true);
}
int32_t VX88XXX_COMM_VO_UnBindVo(int32_t src_layer, int32_t layer, int32_t chn) {
    return bind("VX88XXX_COMM_VO_UnBindVo", 325, {VX_ID_VO, src_layer, 0}, {VX_ID_VO, layer, chn}, false);
}

// ---- uncalled encoder / process helpers ------------------------------------------
int32_t VX88XXX_COMM_VENC_MemConfig() {
    // Clears the zone (null) on channels 0 through 63 of encoder device 0. The first failure stops
    // the loop, so the channels before it keep the new setting.
    for (int32_t c = 0; c < 64; ++c) {
        const MPP_CHN_S chn = {VX_ID_VENC, 0, c};
        const int32_t ret = VX_MPI_SYS_SetMemConf(&chn, nullptr);
        if (ret != 0) {
            COMM_PRT("VX88XXX_COMM_VENC_MemConfig", 45, "VX_MPI_SYS_SetMemConf with %#x!\n", ret);
            return -1;
        }
    }
    return 0;
}

int32_t VX88XXX_COMM_VPSS_MemConfig() {
    for (int32_t g = 0; g < 256; ++g) {
        const MPP_CHN_S chn = {VX_ID_VPSS, g, 0};
        // Odd groups go to "ddr1" and even groups get null: group 3 uses "ddr1" and group 4 does
        // not. Stops at the first failing group out of 0 to 255.
        if (VX_MPI_SYS_SetMemConf(&chn, (g & 1) ? "ddr1" : nullptr) != 0) {
            COMM_PRT("VX88XXX_COMM_VPSS_MemConfig", 50, "Vpss VX_MPI_SYS_SetMemConf ERR !\n");
            return -1;
        }
    }
    return 0;
}

int32_t VX88XXX_COMM_VENC_BindVo(int32_t layer, int32_t vo_chn, int32_t venc_chn) {
    // The display channel is the source here, and the encoder on device 0 is the sink.
    return bind("VX88XXX_COMM_VENC_BindVo", 73, {VX_ID_VO, layer, vo_chn}, {VX_ID_VENC, 0, venc_chn}, true);
}
int32_t VX88XXX_COMM_VENC_UnBindVo(int32_t layer, int32_t vo_chn, int32_t venc_chn) {
    return bind("VX88XXX_COMM_VENC_UnBindVo", 100, {VX_ID_VO, layer, vo_chn}, {VX_ID_VENC, 0, venc_chn}, false);
}
int32_t VX88XXX_COMM_VDEC_BindVenc(int32_t vdec_chn, int32_t venc_chn) {
    return bind("VX88XXX_COMM_VDEC_BindVenc", 73, {VX_ID_VDEC, 0, vdec_chn}, {VX_ID_VENC, 0, venc_chn}, true);
}
int32_t VX88XXX_COMM_VDEC_UnBindVenc(int32_t vdec_chn, int32_t venc_chn) {
    return bind("VX88XXX_COMM_VDEC_UnBindVenc", 100, {VX_ID_VDEC, 0, vdec_chn}, {VX_ID_VENC, 0, venc_chn}, false);
}
// Chains two processing groups, so the source channel's output becomes the destination's input.
int32_t VX88XXX_COMM_Vpss_BindVpss(int32_t src_grp, int32_t src_chn, int32_t dst_grp, int32_t dst_chn) {
    return bind("VX88XXX_COMM_Vpss_BindVpss", 73, {VX_ID_VPSS, src_grp, src_chn}, {VX_ID_VPSS, dst_grp, dst_chn},
                true);
}
