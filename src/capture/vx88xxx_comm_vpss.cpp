// Process-group helpers: create, crop and start the group that scales one
// input for its four encoder streams.
#include <string.h>

#include "capture/comm_print.h"
#include "capture/vx88xxx_comm.h"

// Builds the group crop from the capture settings, prints it, sets it, then reads it back and
// prints what the device actually holds. Failures of set or get are only printed; the result is
// always 0.
int32_t VX88XXX_COMM_VPSS_SetCrop(int32_t grp, const group_settings& cap) {
    uint32_t x = cap.vi_crop_x & ~1u;
    // An origin at or past the capture edge falls back to 0. Even origins come from clearing bit
    // 0, so a crop_x of 101 becomes 100.
    if (x >= cap.vi_cap_width) x = 0;
    uint32_t y = cap.vi_crop_y & ~1u;
    if (y >= cap.vi_cap_height) y = 0;
    // An explicit size is rounded down to a multiple of 4. A zero size means the rest of the
    // capture from the origin, which is not rounded again: a width of 1920 with x = 102 gives
    // 1818.
    uint32_t w = cap.vi_crop_width & ~3u;
    if (w == 0) {
        w = cap.vi_cap_width - x;
        // Reached only when the capture width is 0, since x is then forced to 0; the same holds
        // for the 240 height below.
        if (w == 0) w = 320;
    }
    uint32_t h = cap.vi_crop_height & ~3u;
    if (h == 0) {
        h = cap.vi_cap_height - y;
        if (h == 0) h = 240;
    }
    VPSS_CROP_INFO_S crop = {cap.vi_crop_enable, 1, static_cast<VX_S32>(x), static_cast<VX_S32>(y), w, h};
    printf("crop(%d): %d,%d,%d,%d,%d\n", grp, crop.bEnable, crop.s32X, crop.s32Y, crop.u32Width, crop.u32Height);
    int32_t ret = VX_MPI_VPSS_SetGrpCrop(grp, &crop);
    if (ret != 0) printf("VX_MPI_VPSS_SetGrpCrop %#x\n", ret);
    ret = VX_MPI_VPSS_GetGrpCrop(grp, &crop);
    if (ret != 0) printf("VX_MPI_VPSS_GetGrpCrop %#x\n", ret);
    printf("crop(%d): %d,%d,%d,%d,%d\n", grp, crop.bEnable, crop.s32X, crop.s32Y, crop.u32Width, crop.u32Height);
    return 0;
}

// Order is create group, read-modify-write its parameters, crop, set and enable each channel, then
// start the group. Each failure returns -1 at once, and steps already done stay in place.
int32_t VX88XXX_COMM_VPSS_Start(int32_t grp, int32_t chn_cnt, const group_settings& cap,
                                const device_settings& globals) {
    VPSS_GRP_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    attr.au32Word[0] = 3840;
    attr.au32Word[1] = 2160;
    attr.au32Word[2] = 23;
    attr.au32Word[3] = 1;
    attr.au32Word[8] = 1;
    int32_t ret = VX_MPI_VPSS_CreateGrp(grp, &attr);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VPSS_Start", 128, "VX_MPI_VPSS_CreateGrp failed with %#x!\n", ret);
        return -1;
    }
    VPSS_GRP_PARAM_S param;
    memset(&param, 0, sizeof param);
    ret = VX_MPI_VPSS_GetGrpParam(grp, &param);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VPSS_Start", 136, "failed with %#x!\n", ret);
        return -1;
    }
    // The picture strengths come straight from the settings, which config_validate has already
    // limited, for example contrast to at most 63.
    param.au32Word[0] = globals.vpss_contrast;
    param.au32Word[2] = globals.vpss_ie_strength;
    param.au32Word[3] = globals.vpss_sf_strength;
    param.au32Word[4] = globals.vpss_tf_strength;
    param.au32Word[5] = globals.vpss_cf_strength;
    param.au32Word[6] = globals.vpss_ctf_strength;
    printf("Contrast:%d\n", globals.vpss_contrast);
    ret = VX_MPI_VPSS_SetGrpParam(grp, &param);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VPSS_Start", 153, "failed with %#x!\n", ret);
        return -1;
    }
    // The crop's return value is ignored; a crop failure is only printed and does not stop the
    // start.
    VX88XXX_COMM_VPSS_SetCrop(grp, cap);
    VPSS_CHN_ATTR_S chn_attr;
    memset(&chn_attr, 0, sizeof chn_attr);
    for (int i = 3; i <= 6; ++i) chn_attr.au32Word[i] = 2;
    chn_attr.au32Word[7] = 0xFF00;
    // Every channel from 0 to chn_cnt-1 gets the same attributes and is enabled before the group
    // starts.
    for (int32_t c = 0; c < chn_cnt; ++c) {
        ret = VX_MPI_VPSS_SetChnAttr(grp, c, &chn_attr);
        if (ret != 0) {
            COMM_PRT("VX88XXX_COMM_VPSS_Start", 176, "VX_MPI_VPSS_SetChnAttr failed with %#x\n", ret);
            return -1;
        }
        ret = VX_MPI_VPSS_EnableChn(grp, c);
        if (ret != 0) {
            COMM_PRT("VX88XXX_COMM_VPSS_Start", 183, "VX_MPI_VPSS_EnableChn failed with %#x\n", ret);
            return -1;
        }
    }
    ret = VX_MPI_VPSS_StartGrp(grp);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VPSS_Start", 192, "VX_MPI_VPSS_StartGrp failed with %#x\n", ret);
        return -1;
    }
    return 0;
}

// Reverses Start: stop the group, disable channels 0 to chn_cnt-1, then destroy. The first failure
// returns -1 and leaves later steps undone.
int32_t VX88XXX_COMM_VPSS_Stop(int32_t grp, int32_t chn_cnt) {
    int32_t ret = VX_MPI_VPSS_StopGrp(grp);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VPSS_Stop", 210, "failed with %#x!\n", ret);
        return -1;
    }
    for (int32_t c = 0; c < chn_cnt; ++c) {
        ret = VX_MPI_VPSS_DisableChn(grp, c);
        if (ret != 0) {
            COMM_PRT("VX88XXX_COMM_VPSS_Stop", 219, "failed with %#x!\n", ret);
            return -1;
        }
    }
    ret = VX_MPI_VPSS_DestroyGrp(grp);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VPSS_Stop", 227, "failed with %#x!\n", ret);
        return -1;
    }
    return 0;
}
