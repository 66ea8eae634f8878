// Parameter calls of the encoder module: the channel prologue, a pointer check
// and one request with the caller's record. One table line per call.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"
#include "venc_internal.h"

namespace mpi {
namespace venc {
namespace {

std::mutex g_mod_mutex;  // the module-parameter descriptor's opening
// The module-parameter descriptor, separate from every channel descriptor. Nothing in this file
// closes it.
int s32VencModFd = -1;

// Runs the channel prologue, then the null check, then one request. The const is cast away only
// because plat_ioctl takes a plain pointer; getters have the driver fill the record.
VX_S32 param_call(const char* fn, VENC_CHN chn, unsigned long code, const void* rec) {
    int fd = -1;
    VX_S32 ret = prologue(fn, chn, fd);
    if (ret != 0) return ret;
    if (!rec) return null_ptr(fn);
    return plat_ioctl(fd, code, const_cast<void*>(rec));
}

// The value travels as the address of this by-value copy, so the caller's variable is never
// touched.
VX_S32 value_call(const char* fn, VENC_CHN chn, unsigned long code, VX_U32 value) {
    int fd = -1;
    VX_S32 ret = prologue(fn, chn, fd);
    return ret != 0 ? ret : plat_ioctl(fd, code, &value);
}

// Only the first letter of what picks the message: 'R' gives the ROI text, and anything else the
// SSE text.
VX_S32 bad_index(const char* fn, const char* what, VX_U32 idx) {
    if (what[0] == 'R')
        fprintf(stderr, "func:%s, RoiIndex  %d err,should in [0,VENC_MAX_ROI_NUM)\n", fn, static_cast<int>(idx));
    else
        fprintf(stderr, "func:%s, SseIndex  %d err,should in [0,VENC_MAX_SSE_NUM)\n", fn, static_cast<int>(idx));
    return VX_ERR_VENC_ILLEGAL_PARAM;
}

// ROI getters: the index before the pointer, then written into word 0.
VX_S32 roi_get(const char* fn, VENC_CHN chn, unsigned long code, VX_U32 idx, VX_U32* rec) {
    int fd = -1;
    VX_S32 ret = prologue(fn, chn, fd);
    if (ret != 0) return ret;
    // The index is tested before the pointer, so a bad index with a null record gives
    // ILLEGAL_PARAM, not NULL_PTR.
    if (idx >= VENC_MAX_ROI_NUM) return bad_index(fn, "Roi", idx);
    if (!rec) return null_ptr(fn);
    *rec = idx;
    return plat_ioctl(fd, code, rec);
}

// ROI and SSE setters, and the SSE getter: the pointer, then the index.
VX_S32 indexed(const char* fn, const char* what, VENC_CHN chn, unsigned long code, VX_U32* rec, const VX_U32* idx) {
    // The pointer is tested before the index. idx, when given, overrides the index already in the
    // record.
    int fd = -1;
    VX_S32 ret = prologue(fn, chn, fd);
    if (ret != 0) return ret;
    if (!rec) return null_ptr(fn);
    VX_U32 i = idx ? *idx : *rec;
    // The same bound of 8 applies to ROI and SSE slots. For example, index 8 is refused and index
    // 7 is passed on.
    if (i >= 8) return bad_index(fn, what, i);
    *rec = i;
    return plat_ioctl(fd, code, rec);
}

// Takes no channel and no module init. Only the pointer is checked, before the descriptor is
// opened.
VX_S32 mod_call(const char* fn, unsigned long code, const void* rec) {
    if (!rec) return null_ptr(fn);
    int fd;
    {
        std::lock_guard<std::mutex> lk(g_mod_mutex);
        // A stored value of 0 or below counts as not yet opened, so any such call tries the open
        // again.
        if (s32VencModFd <= 0) {
            int f = plat_open("/dev/venc", O_RDWR);
            s32VencModFd = f;
            if (f <= 0) {
                printf("open venc err\n");
                if (f < 0) s32VencModFd = -1;
                return VX_ERR_VENC_NOTREADY;
            }
        }
        fd = s32VencModFd;
    }
    // The request runs outside the lock, using the descriptor copied while it was held.
    return plat_ioctl(fd, code, const_cast<void*>(rec));
}

}  // namespace
}  // namespace venc
}  // namespace mpi

using namespace mpi::venc;

// The stringized function name becomes the name printed in error messages.
#define VENC_PARAM(name, rec_t, code) \
    VX_S32 name(VENC_CHN VeChn, rec_t p) { return param_call(#name, VeChn, code, p); }

extern "C" {

// Each line defines one exported call that forwards the caller's record unchanged under its
// request code.
VENC_PARAM(VX_MPI_VENC_GetChnAttr, VENC_CHN_ATTR_S*, VENC_GET_CHN_ATTR)
VENC_PARAM(VX_MPI_VENC_SetChnAttr, const VENC_CHN_ATTR_S*, VENC_SET_CHN_ATTR)
VENC_PARAM(VX_MPI_VENC_SetRcParam, const VENC_RC_PARAM_S*, VENC_SET_RC_PARAM)
VENC_PARAM(VX_MPI_VENC_GetRcParam, VENC_RC_PARAM_S*, VENC_GET_RC_PARAM)
VENC_PARAM(VX_MPI_VENC_SetFrameRate, const VENC_FRAME_RATE_S*, VENC_SET_FRAME_RATE)
VENC_PARAM(VX_MPI_VENC_GetFrameRate, VENC_FRAME_RATE_S*, VENC_GET_FRAME_RATE)
VENC_PARAM(VX_MPI_VENC_SetRoiBgFrameRate, const VENC_ROIBG_FRAME_RATE_S*, VENC_SET_ROIBG_FRAME_RATE)
VENC_PARAM(VX_MPI_VENC_GetRoiBgFrameRate, VENC_ROIBG_FRAME_RATE_S*, VENC_GET_ROIBG_FRAME_RATE)
VENC_PARAM(VX_MPI_VENC_SetH264SliceSplit, const VENC_H264_SLICE_SPLIT_S*, VENC_SET_H264_SLICE_SPLIT)
VENC_PARAM(VX_MPI_VENC_GetH264SliceSplit, VENC_H264_SLICE_SPLIT_S*, VENC_GET_H264_SLICE_SPLIT)
VENC_PARAM(VX_MPI_VENC_SetH264InterPred, const VENC_H264_INTER_PRED_S*, VENC_SET_H264_INTER_PRED)
VENC_PARAM(VX_MPI_VENC_GetH264InterPred, VENC_H264_INTER_PRED_S*, VENC_GET_H264_INTER_PRED)
VENC_PARAM(VX_MPI_VENC_SetH264IntraPred, const VENC_H264_INTRA_PRED_S*, VENC_SET_H264_INTRA_PRED)
VENC_PARAM(VX_MPI_VENC_GetH264IntraPred, VENC_H264_INTRA_PRED_S*, VENC_GET_H264_INTRA_PRED)
VENC_PARAM(VX_MPI_VENC_SetH264Trans, const VENC_H264_TRANS_S*, VENC_SET_H264_TRANS)
VENC_PARAM(VX_MPI_VENC_GetH264Trans, VENC_H264_TRANS_S*, VENC_GET_H264_TRANS)
VENC_PARAM(VX_MPI_VENC_SetH264Entropy, const VENC_H264_ENTROPY_S*, VENC_SET_H264_ENTROPY)
VENC_PARAM(VX_MPI_VENC_GetH264Entropy, VENC_H264_ENTROPY_S*, VENC_GET_H264_ENTROPY)
VENC_PARAM(VX_MPI_VENC_SetH264Poc, const VENC_H264_POC_S*, VENC_SET_H264_POC)
VENC_PARAM(VX_MPI_VENC_GetH264Poc, VENC_H264_POC_S*, VENC_GET_H264_POC)
VENC_PARAM(VX_MPI_VENC_SetH264Dblk, const VENC_H264_DBLK_S*, VENC_SET_H264_DBLK)
VENC_PARAM(VX_MPI_VENC_GetH264Dblk, VENC_H264_DBLK_S*, VENC_GET_H264_DBLK)
VENC_PARAM(VX_MPI_VENC_SetH264Vui, const VENC_H264_VUI_S*, VENC_SET_H264_VUI)
VENC_PARAM(VX_MPI_VENC_GetH264Vui, VENC_H264_VUI_S*, VENC_GET_H264_VUI)
VENC_PARAM(VX_MPI_VENC_SetH264IdrPicId, const VENC_H264_IDRPICID_S*, VENC_SET_H264_IDRPICID)
VENC_PARAM(VX_MPI_VENC_GetH264IdrPicId, VENC_H264_IDRPICID_S*, VENC_GET_H264_IDRPICID)
VENC_PARAM(VX_MPI_VENC_SetJpegParam, const VENC_JPEG_PARAM_S*, VENC_SET_JPEG_PARAM)
VENC_PARAM(VX_MPI_VENC_GetJpegParam, VENC_JPEG_PARAM_S*, VENC_GET_JPEG_PARAM)
VENC_PARAM(VX_MPI_VENC_SetMjpegParam, const VENC_MJPEG_PARAM_S*, VENC_SET_MJPEG_PARAM)
VENC_PARAM(VX_MPI_VENC_GetMjpegParam, VENC_MJPEG_PARAM_S*, VENC_GET_MJPEG_PARAM)
VENC_PARAM(VX_MPI_VENC_StartRecvPicEx, const VENC_RECV_PIC_PARAM_S*, VENC_START_RECV_EX)
VENC_PARAM(VX_MPI_VENC_SetRefParam, const VENC_REF_PARAM_S*, VENC_SET_REF_PARAM)
VENC_PARAM(VX_MPI_VENC_GetRefParam, VENC_REF_PARAM_S*, VENC_GET_REF_PARAM)
VENC_PARAM(VX_MPI_VENC_SetCrop, const VENC_CROP_CFG_S*, VENC_SET_CROP)
VENC_PARAM(VX_MPI_VENC_GetCrop, VENC_CROP_CFG_S*, VENC_GET_CROP)
VENC_PARAM(VX_MPI_VENC_SetColor2Grey, const VENC_COLOR2GREY_S*, VENC_SET_COLOR2GREY)
VENC_PARAM(VX_MPI_VENC_GetColor2Grey, VENC_COLOR2GREY_S*, VENC_GET_COLOR2GREY)
VENC_PARAM(VX_MPI_VENC_SetH265SliceSplit, const VENC_H265_SLICE_SPLIT_S*, VENC_SET_H265_SLICE_SPLIT)
VENC_PARAM(VX_MPI_VENC_GetH265SliceSplit, VENC_H265_SLICE_SPLIT_S*, VENC_GET_H265_SLICE_SPLIT)
VENC_PARAM(VX_MPI_VENC_SetH265PredUnit, const VENC_H265_PU_S*, VENC_SET_H265_PU)
VENC_PARAM(VX_MPI_VENC_GetH265PredUnit, VENC_H265_PU_S*, VENC_GET_H265_PU)
VENC_PARAM(VX_MPI_VENC_SetH265Trans, const VENC_H265_TRANS_S*, VENC_SET_H265_TRANS)
VENC_PARAM(VX_MPI_VENC_GetH265Trans, VENC_H265_TRANS_S*, VENC_GET_H265_TRANS)
VENC_PARAM(VX_MPI_VENC_SetH265Entropy, const VENC_H265_ENTROPY_S*, VENC_SET_H265_ENTROPY)
VENC_PARAM(VX_MPI_VENC_GetH265Entropy, VENC_H265_ENTROPY_S*, VENC_GET_H265_ENTROPY)
VENC_PARAM(VX_MPI_VENC_SetH265Dblk, const VENC_H265_DBLK_S*, VENC_SET_H265_DBLK)
VENC_PARAM(VX_MPI_VENC_GetH265Dblk, VENC_H265_DBLK_S*, VENC_GET_H265_DBLK)
VENC_PARAM(VX_MPI_VENC_SetH265Sao, const VENC_H265_SAO_S*, VENC_SET_H265_SAO)
VENC_PARAM(VX_MPI_VENC_GetH265Sao, VENC_H265_SAO_S*, VENC_GET_H265_SAO)
VENC_PARAM(VX_MPI_VENC_SetH265Timing, const VENC_H265_TIMING_S*, VENC_SET_H265_TIMING)
VENC_PARAM(VX_MPI_VENC_GetH265Timing, VENC_H265_TIMING_S*, VENC_GET_H265_TIMING)
VENC_PARAM(VX_MPI_VENC_SetH265Vui, const VENC_H265_VUI_S*, VENC_SET_H265_VUI)
VENC_PARAM(VX_MPI_VENC_GetH265Vui, VENC_H265_VUI_S*, VENC_GET_H265_VUI)
VENC_PARAM(VX_MPI_VENC_SetFrameLostStrategy, const VENC_FRAMELOST_S*, VENC_SET_FRAMELOST_STRATEGY)
VENC_PARAM(VX_MPI_VENC_GetFrameLostStrategy, VENC_FRAMELOST_S*, VENC_GET_FRAMELOST_STRATEGY)
VENC_PARAM(VX_MPI_VENC_SetSuperFrameCfg, const VENC_SUPERFRAME_CFG_S*, VENC_SET_SUPERFRAME_CFG)
VENC_PARAM(VX_MPI_VENC_GetSuperFrameCfg, VENC_SUPERFRAME_CFG_S*, VENC_GET_SUPERFRAME_CFG)
VENC_PARAM(VX_MPI_VENC_SetIntraRefresh, const VENC_INTRA_REFRESH_S*, VENC_SET_INTRA_REFRESH)
VENC_PARAM(VX_MPI_VENC_GetIntraRefresh, VENC_INTRA_REFRESH_S*, VENC_GET_INTRA_REFRESH)
VENC_PARAM(VX_MPI_VENC_SetRcAdvParam, const VENC_RC_ADVPARAM_S*, VENC_SET_RC_ADVPARAM)
VENC_PARAM(VX_MPI_VENC_GetRcAdvParam, VENC_RC_ADVPARAM_S*, VENC_GET_RC_ADVPARAM)
VENC_PARAM(VX_MPI_VENC_SetHierarchicalQp, const VENC_HIERARCHICAL_QP_S*, VENC_SET_HIERARCHICAL_QP)
VENC_PARAM(VX_MPI_VENC_GetHierarchicalQp, VENC_HIERARCHICAL_QP_S*, VENC_GET_HIERARCHICAL_QP)

VX_S32 VX_MPI_VENC_EnableIDR(VENC_CHN VeChn, VX_U32 v) { return value_call("VX_MPI_VENC_EnableIDR", VeChn, VENC_ENABLE_IDR, v); }
VX_S32 VX_MPI_VENC_SetChnlPriority(VENC_CHN VeChn, VX_U32 v) {
    return value_call("VX_MPI_VENC_SetChnlPriority", VeChn, VENC_SET_CHN_PRIORITY, v);
}
VX_S32 VX_MPI_VENC_AttachVbPool(VENC_CHN VeChn, VX_U32 v) { return value_call("VX_MPI_VENC_AttachVbPool", VeChn, VENC_ATTACH_VB_POOL, v); }
VX_S32 VX_MPI_VENC_EnableAdvSmartP(VENC_CHN VeChn, VX_U32 v) {
    return value_call("VX_MPI_VENC_EnableAdvSmartP", VeChn, VENC_ENABLE_ADV_SMARTP, v);
}
// Detaching sends no argument, so it cannot use value_call.
VX_S32 VX_MPI_VENC_DetachVbPool(VENC_CHN VeChn) {
    int fd = -1;
    VX_S32 ret = prologue("VX_MPI_VENC_DetachVbPool", VeChn, fd);
    return ret != 0 ? ret : plat_ioctl(fd, VENC_DETACH_VB_POOL, nullptr);
}

VX_S32 VX_MPI_VENC_GetChnlPriority(VENC_CHN VeChn, VX_U32* pu32Priority) {
    const char* fn = "VX_MPI_VENC_GetChnlPriority";
    // The channel and pointer are checked here before param_call runs the prologue. That prologue
    // repeats both checks.
    if (static_cast<VX_U32>(VeChn) >= VENC_MAX_CHN_NUM) {
        fprintf(stderr, "func:%s, chnid %d err,should in [0,VENC_MAX_CHN_NUM)\n", fn, VeChn);
        return VX_ERR_VENC_INVALID_CHNID;
    }
    if (!pu32Priority) return null_ptr(fn);  // before the module init
    return param_call(fn, VeChn, VENC_GET_CHN_PRIORITY, pu32Priority);
}

VX_S32 VX_MPI_VENC_GetRoiCfg(VENC_CHN VeChn, VX_U32 u32Index, VENC_ROI_CFG_S* p) {
    // A null p is passed as a null record, which roi_get reports only after the index test passes.
    return roi_get("VX_MPI_VENC_GetRoiCfg", VeChn, VENC_GET_ROI_CFG, u32Index, p ? &p->u32Index : nullptr);
}
VX_S32 VX_MPI_VENC_GetRoiCfgEx(VENC_CHN VeChn, VX_U32 u32Index, VENC_ROI_CFG_EX_S* p) {
    return roi_get("VX_MPI_VENC_GetRoiCfgEx", VeChn, VENC_GET_ROI_CFG_EX, u32Index, p ? &p->u32Index : nullptr);
}
VX_S32 VX_MPI_VENC_SetRoiCfg(VENC_CHN VeChn, const VENC_ROI_CFG_S* p) {
    return indexed("VX_MPI_VENC_SetRoiCfg", "Roi", VeChn, VENC_SET_ROI_CFG,
                   p ? const_cast<VX_U32*>(&p->u32Index) : nullptr, nullptr);
}
VX_S32 VX_MPI_VENC_SetRoiCfgEx(VENC_CHN VeChn, const VENC_ROI_CFG_EX_S* p) {
    return indexed("VX_MPI_VENC_SetRoiCfgEx", "Roi", VeChn, VENC_SET_ROI_CFG_EX,
                   p ? const_cast<VX_U32*>(&p->u32Index) : nullptr, nullptr);
}
VX_S32 VX_MPI_VENC_GetSSERegion(VENC_CHN VeChn, VX_U32 u32Index, VENC_SSE_CFG_S* p) {
    // The argument index is passed separately so that it replaces whatever u32Index the caller's
    // record held.
    return indexed("VX_MPI_VENC_GetSSERegion", "Sse", VeChn, VENC_GET_SSE_REGION, p ? &p->u32Index : nullptr, &u32Index);
}
VX_S32 VX_MPI_VENC_SetSSERegion(VENC_CHN VeChn, const VENC_SSE_CFG_S* p) {
    return indexed("VX_MPI_VENC_SetSSERegion", "Sse", VeChn, VENC_SET_SSE_REGION,
                   p ? const_cast<VX_U32*>(&p->u32Index) : nullptr, nullptr);
}

// Both module calls go through the one descriptor that mod_call opens on first use.
VX_S32 VX_MPI_VENC_SetModParam(const VENC_PARAM_MOD_S* p) { return mod_call("VX_MPI_VENC_SetModParam", VENC_SET_MOD_PARAM, p); }
VX_S32 VX_MPI_VENC_GetModParam(VENC_PARAM_MOD_S* p) { return mod_call("VX_MPI_VENC_GetModParam", VENC_GET_MOD_PARAM, p); }

}  // extern "C"
