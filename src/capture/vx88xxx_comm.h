// Pipeline helpers: plain functions that turn the settings into media-library
// calls for the media system, buffer pools, capture, process and encoder
// channels. They keep no state; each prints a diagnostic on failure.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_venc.h"
#include "mpi_vi.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"

// Capture layout: {device count 4, device interval 2, channel count 4, channel interval 8}.
struct VI_LAYOUT_S {
    uint32_t u32DevCnt;
    uint32_t u32DevInterval;
    uint32_t u32ChnCnt;
    uint32_t u32ChnInterval;
};

// ---- system and buffers --------------------------------------------------------
int32_t VX88XXX_COMM_SYS_CalcPicVbBlkSize(uint32_t width, uint32_t height, uint32_t pix_fmt, uint32_t align,
                                          uint32_t compress);
int32_t VX88XXX_COMM_SYS_Init(const VB_POOL_CONF_S* conf);
int32_t VX88XXX_COMM_SYS_Exit();
int32_t VX88XXX_COMM_SYS_MemConfig();

// ---- capture ---------------------------------------------------------------------
int32_t VX88XXX_COMM_VI_GetParam(VI_LAYOUT_S* layout);
void VX88XXX_COMM_VI_SetMask(int32_t dev, VI_DEV_ATTR_S* attr);
int32_t VX88XXX_COMM_VI_StartDev(int32_t dev, uint32_t width);
int32_t VX88XXX_COMM_VI_StartChn(int32_t chn, const VI_RECT_S& rect, uint32_t dst_w, uint32_t dst_h,
                                 int32_t scan_mode, uint32_t rotate, uint32_t flip_mirror, int32_t field);
int32_t VX88XXX_COMM_VI_Start(int32_t port, const group_settings& cap, const device_settings& globals);
int32_t VX88XXX_COMM_VI_Stop(int32_t port);
int32_t VX88XXX_COMM_VI_BindVpss(int32_t port);
int32_t VX88XXX_COMM_VI_UnBindVpss(int32_t port);
void pinmux_sdi(int32_t port, int32_t sd);
int vi_sd_sdi_mode(uint32_t width);

// ---- process -------------------------------------------------------------------------
int32_t VX88XXX_COMM_VPSS_Start(int32_t grp, int32_t chn_cnt, const group_settings& cap,
                                const device_settings& globals);
int32_t VX88XXX_COMM_VPSS_SetCrop(int32_t grp, const group_settings& cap);
int32_t VX88XXX_COMM_VPSS_Stop(int32_t grp, int32_t chn_cnt);

// ---- encoder --------------------------------------------------------------------------
// The channel record as the start builds it: 0, -1 for an unknown rate-control
// setting, 0xA0088008 for an unknown codec.
int32_t venc_build_chn_attr(const group_settings& cap, const stream_settings& st, const device_settings& globals,
                            VENC_CHN_ATTR_S* attr);
// Super-frame threshold in bits: (R * 1000 / f) * G in 64 bits, clamped to 32.
uint32_t venc_super_frame_threshold(uint32_t kbps, uint32_t fps, uint32_t gop);
int32_t VX88XXX_COMM_VENC_Start(int32_t chn, const group_settings& cap, const stream_settings& st,
                                device_settings& globals);
int32_t VX88XXX_COMM_VENC_Stop(int32_t chn);
int32_t VX88XXX_COMM_VENC_BindVpss(int32_t chn, int32_t grp, int32_t vpss_chn);
int32_t VX88XXX_COMM_VENC_UnBindVpss(int32_t chn, int32_t grp, int32_t vpss_chn);
void ReSetEncChnAttr(int32_t chn, const stream_settings& st);
int32_t SetRcParam(int32_t chn, device_settings& globals);
int32_t SetSuperFrame(int32_t chn, const stream_settings& st);
int32_t SetH264VuiAspect(int32_t chn);
int32_t SetH264VuiSar(int32_t chn, const device_settings& globals);
int32_t SetH264VuiTiming(int32_t chn, uint32_t fps);
int32_t ClearH264VuiByte(int32_t chn);
int32_t SetH265VuiTiming(int32_t chn, uint32_t fps);
int32_t ClearH265VuiByte(int32_t chn);
int32_t SetH264IntraPred(int32_t chn);

// ---- display and uncalled binds ----------------------------------------------------
// Device attribute words this system fills: background colour, interface type
// and interface timing.
constexpr int kVoPubBgColourWord = 0;
constexpr int kVoPubIntfTypeWord = 1;
constexpr int kVoPubIntfSyncWord = 2;
// Layer attribute words: display rectangle (x, y, width, height), then the image
// width and height, the display rate and the pixel format.
constexpr int kVoLayerDispRectWord = 0;
constexpr int kVoLayerImageWidthWord = 4;
constexpr int kVoLayerDispRateWord = 6;
constexpr int kVoLayerPixFmtWord = 7;
// Timing code -> width, height, frame rate; -1 for an unknown code.
int32_t VX88XXX_COMM_VO_GetWH(uint32_t sync, uint32_t* width, uint32_t* height, uint32_t* fps);
int32_t VX88XXX_COMM_VO_MemConfig(int32_t dev, const char* zone);
int32_t VX88XXX_COMM_VO_StartDev(int32_t dev, const VO_PUB_ATTR_S* attr);
int32_t VX88XXX_COMM_VO_StopDev(int32_t dev);
int32_t VX88XXX_COMM_VO_StartLayer(int32_t layer, const VO_VIDEO_LAYER_ATTR_S* attr);
int32_t VX88XXX_COMM_VO_StopLayer(int32_t layer);
// Channel 0 of the layer over the layer's whole image.
int32_t VX88XXX_COMM_VO_StartChn(int32_t layer);
int32_t VX88XXX_COMM_VO_StopChn(int32_t layer);
int32_t VX88XXX_COMM_VO_StartWbc(int32_t wbc, const VO_WBC_ATTR_S* attr);
int32_t VX88XXX_COMM_VO_StopWbc(int32_t wbc);
int32_t VX88XXX_COMM_WBC_BindVo(int32_t wbc, const VO_WBC_SOURCE_S* source);
// {7, grp, vpss_chn} -> {15, layer, chn}
int32_t VX88XXX_COMM_VO_BindVpss(int32_t layer, int32_t chn, int32_t grp, int32_t vpss_chn);
int32_t VX88XXX_COMM_VO_UnBindVpss(int32_t layer, int32_t chn, int32_t grp, int32_t vpss_chn);
// {16, 0, vi_chn} -> {15, layer, chn}
int32_t VX88XXX_COMM_VO_BindVi(int32_t layer, int32_t chn, int32_t vi_chn);
int32_t VX88XXX_COMM_VO_UnBindVi(int32_t layer, int32_t chn, int32_t vi_chn);
// {15, src_layer, 0} -> {15, layer, chn}
int32_t VX88XXX_COMM_VO_BindVo(int32_t src_layer, int32_t layer, int32_t chn);
int32_t VX88XXX_COMM_VO_UnBindVo(int32_t src_layer, int32_t layer, int32_t chn);
int32_t VX88XXX_COMM_VENC_MemConfig();
int32_t VX88XXX_COMM_VPSS_MemConfig();
// {15, layer, vo_chn} -> {8, 0, venc_chn}
int32_t VX88XXX_COMM_VENC_BindVo(int32_t layer, int32_t vo_chn, int32_t venc_chn);
int32_t VX88XXX_COMM_VENC_UnBindVo(int32_t layer, int32_t vo_chn, int32_t venc_chn);
// {5, 0, vdec_chn} -> {8, 0, venc_chn}
int32_t VX88XXX_COMM_VDEC_BindVenc(int32_t vdec_chn, int32_t venc_chn);
int32_t VX88XXX_COMM_VDEC_UnBindVenc(int32_t vdec_chn, int32_t venc_chn);
// {7, src_grp, src_chn} -> {7, dst_grp, dst_chn}
int32_t VX88XXX_COMM_Vpss_BindVpss(int32_t src_grp, int32_t src_chn, int32_t dst_grp, int32_t dst_chn);
