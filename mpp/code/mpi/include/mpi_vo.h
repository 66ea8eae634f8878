/*
 * Video output: output devices, video layers and their channels, the write-back
 * unit and graphic layers. Every call returns 0 or a VX_ERR_CODE (module 15), or
 * the driver's answer unchanged.
 */
#ifndef MPI_VO_H
#define MPI_VO_H

#include "mkp_vo.h"
#include "vx_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each code is VX_MOD_ERR of module 15 and a common error code. The word beside it shows the
   result, whose lowest byte holds the code; for example INVALID_DEVID ends in 01. */
#define VX_ERR_VO_INVALID_DEVID VX_MOD_ERR(VX_ID_VO, VX_ERR_CODE_INVALID_DEVID)   /* 0xA00F8001 */
#define VX_ERR_VO_INVALID_CHNID VX_MOD_ERR(VX_ID_VO, VX_ERR_CODE_INVALID_CHNID)   /* 0xA00F8002 */
#define VX_ERR_VO_ILLEGAL_PARAM VX_MOD_ERR(VX_ID_VO, VX_ERR_CODE_ILLEGAL_PARAM)   /* 0xA00F8003 */
#define VX_ERR_VO_NULL_PTR VX_MOD_ERR(VX_ID_VO, VX_ERR_CODE_NULL_PTR)             /* 0xA00F8006 */
#define VX_ERR_VO_NOTREADY VX_MOD_ERR(VX_ID_VO, VX_ERR_CODE_NOTREADY)             /* 0xA00F8010 */
#define VX_ERR_VO_BUSY VX_MOD_ERR(VX_ID_VO, VX_ERR_CODE_BUSY)                     /* 0xA00F8012 */
/* Three codes are specific to this module and use raw numbers instead of common codes. Their
   values 104, 108 and 109 appear as the low bytes 0x68, 0x6C and 0x6D of the words beside them. */
#define VX_ERR_VO_INVALID_GFX_LAYER VX_MOD_ERR(VX_ID_VO, 104)                     /* 0xA00F8068 */
#define VX_ERR_VO_INVALID_WBC VX_MOD_ERR(VX_ID_VO, 108)                           /* 0xA00F806C */
#define VX_ERR_VO_INVALID_LAYER VX_MOD_ERR(VX_ID_VO, 109)                         /* 0xA00F806D */

/* Devices, layers, channels and write-back units are signed integers. Graphic layers are unsigned,
   so a negative graphic layer number cannot be written and wraps to a large value. */
typedef VX_S32 VO_DEV;
typedef VX_S32 VO_LAYER;
typedef VX_S32 VO_CHN;
typedef VX_S32 VO_WBC;
typedef VX_U32 GRAPHIC_LAYER;

/* Device calls come in enable/disable and set/get pairs, all keyed by the same device number. Each
   get writes through a pointer whose type matches the argument of its set. */
VX_S32 VX_MPI_VO_Enable(VO_DEV VoDev);
VX_S32 VX_MPI_VO_Disable(VO_DEV VoDev);
VX_S32 VX_MPI_VO_SetPubAttr(VO_DEV VoDev, const VO_PUB_ATTR_S* pstPubAttr);
VX_S32 VX_MPI_VO_GetPubAttr(VO_DEV VoDev, VO_PUB_ATTR_S* pstPubAttr);
VX_S32 VX_MPI_VO_SetDevFrameRate(VO_DEV VoDev, VX_U32 u32FrameRate);
VX_S32 VX_MPI_VO_GetDevFrameRate(VO_DEV VoDev, VX_U32* pu32FrameRate);
VX_S32 VX_MPI_VO_SetVtth(VO_DEV VoDev, VX_U32 u32Vtth);
VX_S32 VX_MPI_VO_GetVtth(VO_DEV VoDev, VX_U32* pu32Vtth);
VX_S32 VX_MPI_VO_EnableCascadeDev(VO_DEV VoDev);
VX_S32 VX_MPI_VO_DisableCascadeDev(VO_DEV VoDev);
VX_S32 VX_MPI_VO_SetCascadePattern(VO_DEV VoDev, VX_U32 u32Pattern);
VX_S32 VX_MPI_VO_GetCascadePattern(VO_DEV VoDev, VX_U32* pu32Pattern);
VX_S32 VX_MPI_VO_SetVgaParam(VO_DEV VoDev, const VO_VGA_PARAM_S* pstVgaParam);
VX_S32 VX_MPI_VO_GetVgaParam(VO_DEV VoDev, VO_VGA_PARAM_S* pstVgaParam);
VX_S32 VX_MPI_VO_SetHdmiParam(VO_DEV VoDev, const VO_HDMI_PARAM_S* pstHdmiParam);
VX_S32 VX_MPI_VO_GetHdmiParam(VO_DEV VoDev, VO_HDMI_PARAM_S* pstHdmiParam);
/* SetVtth2 and GetVtth2 have exactly the form of SetVtth and GetVtth, taking and returning one
   unsigned word. */
VX_S32 VX_MPI_VO_SetVtth2(VO_DEV VoDev, VX_U32 u32Vtth);
VX_S32 VX_MPI_VO_GetVtth2(VO_DEV VoDev, VX_U32* pu32Vtth);

/* Video layer calls are keyed by the layer number, not by a device. A layer is tied to a device
   only through BindVideoLayer below. */
VX_S32 VX_MPI_VO_EnableVideoLayer(VO_LAYER VoLayer);
VX_S32 VX_MPI_VO_DisableVideoLayer(VO_LAYER VoLayer);
VX_S32 VX_MPI_VO_SetVideoLayerAttr(VO_LAYER VoLayer, const VO_VIDEO_LAYER_ATTR_S* pstLayerAttr);
VX_S32 VX_MPI_VO_GetVideoLayerAttr(VO_LAYER VoLayer, VO_VIDEO_LAYER_ATTR_S* pstLayerAttr);
VX_S32 VX_MPI_VO_SetVideoLayerCompressAttr(VO_LAYER VoLayer, const VO_COMPRESS_ATTR_S* pstCompressAttr);
VX_S32 VX_MPI_VO_GetVideoLayerCompressAttr(VO_LAYER VoLayer, VO_COMPRESS_ATTR_S* pstCompressAttr);
VX_S32 VX_MPI_VO_SetVideoLayerPriority(VO_LAYER VoLayer, VX_U32 u32Priority);
VX_S32 VX_MPI_VO_GetVideoLayerPriority(VO_LAYER VoLayer, VX_U32* pu32Priority);
VX_S32 VX_MPI_VO_SetVideoLayerCSC(VO_LAYER VoLayer, const VO_CSC_S* pstVideoCSC);
VX_S32 VX_MPI_VO_GetVideoLayerCSC(VO_LAYER VoLayer, VO_CSC_S* pstVideoCSC);
VX_S32 VX_MPI_VO_SetDispBufLen(VO_LAYER VoLayer, VX_U32 u32BufLen);
VX_S32 VX_MPI_VO_GetDispBufLen(VO_LAYER VoLayer, VX_U32* pu32BufLen);
VX_S32 VX_MPI_VO_SetPlayToleration(VO_LAYER VoLayer, VX_U32 u32Toleration);
VX_S32 VX_MPI_VO_GetPlayToleration(VO_LAYER VoLayer, VX_U32* pu32Toleration);
VX_S32 VX_MPI_VO_GetScreenFrame(VO_LAYER VoLayer, VIDEO_FRAME_INFO_S* pstVFrame, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VO_ReleaseScreenFrame(VO_LAYER VoLayer, const VIDEO_FRAME_INFO_S* pstVFrame);
VX_S32 VX_MPI_VO_SetVideoLayerPartitionMode(VO_LAYER VoLayer, VX_U32 enPartMode);
VX_S32 VX_MPI_VO_GetVideoLayerPartitionMode(VO_LAYER VoLayer, VX_U32* penPartMode);
/* SetAttrBegin and SetAttrEnd carry no attributes of their own; only the layer number is passed. */
VX_S32 VX_MPI_VO_SetAttrBegin(VO_LAYER VoLayer);
VX_S32 VX_MPI_VO_SetAttrEnd(VO_LAYER VoLayer);

/* Binding and unbinding both name the layer and the device, so unbinding needs the same pair that
   was bound. */
VX_S32 VX_MPI_VO_BindVideoLayer(VO_LAYER VoLayer, VO_DEV VoDev);
VX_S32 VX_MPI_VO_UnBindVideoLayer(VO_LAYER VoLayer, VO_DEV VoDev);

/* Every channel call takes the layer first and the channel second. */
VX_S32 VX_MPI_VO_EnableRecvFrameRateMatch(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_DisableRecvFrameRateMatch(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_EnableChn(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_DisableChn(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_SetChnAttr(VO_LAYER VoLayer, VO_CHN VoChn, const VO_CHN_ATTR_S* pstChnAttr);
VX_S32 VX_MPI_VO_GetChnAttr(VO_LAYER VoLayer, VO_CHN VoChn, VO_CHN_ATTR_S* pstChnAttr);
VX_S32 VX_MPI_VO_SetChnParam(VO_LAYER VoLayer, VO_CHN VoChn, const VO_CHN_PARAM_S* pstChnParam);
VX_S32 VX_MPI_VO_GetChnParam(VO_LAYER VoLayer, VO_CHN VoChn, VO_CHN_PARAM_S* pstChnParam);
VX_S32 VX_MPI_VO_SetChnDispPos(VO_LAYER VoLayer, VO_CHN VoChn, const VO_POINT_S* pstDispPos);
VX_S32 VX_MPI_VO_GetChnDispPos(VO_LAYER VoLayer, VO_CHN VoChn, VO_POINT_S* pstDispPos);
VX_S32 VX_MPI_VO_SetChnField(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32 enField);
VX_S32 VX_MPI_VO_GetChnField(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32* penField);
VX_S32 VX_MPI_VO_SendFrame(VO_LAYER VoLayer, VO_CHN VoChn, const VIDEO_FRAME_INFO_S* pstVFrame, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VO_GetChnFrame(VO_LAYER VoLayer, VO_CHN VoChn, VIDEO_FRAME_INFO_S* pstFrame, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VO_ReleaseChnFrame(VO_LAYER VoLayer, VO_CHN VoChn, const VIDEO_FRAME_INFO_S* pstFrame);
VX_S32 VX_MPI_VO_GetChnFrameRate(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32* pu32FrameRate);
VX_S32 VX_MPI_VO_SetChnFrameRate(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32 u32FrameRate);
VX_S32 VX_MPI_VO_PauseChn(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_ResumeChn(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_StepChn(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_RefreshChn(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_SetZoomInWindow(VO_LAYER VoLayer, VO_CHN VoChn, const VO_ZOOM_ATTR_S* pstZoomAttr);
VX_S32 VX_MPI_VO_GetZoomInWindow(VO_LAYER VoLayer, VO_CHN VoChn, VO_ZOOM_ATTR_S* pstZoomAttr);
VX_S32 VX_MPI_VO_ShowChn(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_HideChn(VO_LAYER VoLayer, VO_CHN VoChn);
VX_S32 VX_MPI_VO_GetChnPts(VO_LAYER VoLayer, VO_CHN VoChn, VX_U64* pu64ChnPts);
VX_S32 VX_MPI_VO_QueryChnStat(VO_LAYER VoLayer, VO_CHN VoChn, VO_QUERY_STATUS_S* pstStatus);
/* bClrAll is passed as a 32-bit unsigned word, not a boolean type. */
VX_S32 VX_MPI_VO_ClearChnBuffer(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32 bClrAll);
VX_S32 VX_MPI_VO_SetChnBorder(VO_LAYER VoLayer, VO_CHN VoChn, const VO_BORDER_S* pstBorder);
VX_S32 VX_MPI_VO_GetChnBorder(VO_LAYER VoLayer, VO_CHN VoChn, VO_BORDER_S* pstBorder);
VX_S32 VX_MPI_VO_SetChnReceiveThreshold(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32 u32Threshold);
VX_S32 VX_MPI_VO_GetChnReceiveThreshold(VO_LAYER VoLayer, VO_CHN VoChn, VX_U32* pu32Threshold);
/* pu32LumaData is a caller buffer of 32-bit words that the call writes, and s32MilliSec is passed
   as for the frame calls. */
VX_S32 VX_MPI_VO_GetChnRegionLuma(VO_LAYER VoLayer, VO_CHN VoChn, const VO_REGION_INFO_S* pstRegionInfo,
                                  VX_U32* pu32LumaData, VX_S32 s32MilliSec);

/* Write-back units have their own number type and a full set of calls: source, enable, attributes,
   mode, depth, and frame get and release. */
VX_S32 VX_MPI_VO_SetWbcSource(VO_WBC VoWbc, const VO_WBC_SOURCE_S* pstWbcSource);
VX_S32 VX_MPI_VO_GetWbcSource(VO_WBC VoWbc, VO_WBC_SOURCE_S* pstWbcSource);
VX_S32 VX_MPI_VO_EnableWbc(VO_WBC VoWbc);
VX_S32 VX_MPI_VO_DisableWbc(VO_WBC VoWbc);
VX_S32 VX_MPI_VO_SetWbcAttr(VO_WBC VoWbc, const VO_WBC_ATTR_S* pstWbcAttr);
VX_S32 VX_MPI_VO_GetWbcAttr(VO_WBC VoWbc, VO_WBC_ATTR_S* pstWbcAttr);
VX_S32 VX_MPI_VO_SetWbcMode(VO_WBC VoWbc, VX_U32 enWbcMode);
VX_S32 VX_MPI_VO_GetWbcMode(VO_WBC VoWbc, VX_U32* penWbcMode);
VX_S32 VX_MPI_VO_SetWbcDepth(VO_WBC VoWbc, VX_U32 u32Depth);
VX_S32 VX_MPI_VO_GetWbcDepth(VO_WBC VoWbc, VX_U32* pu32Depth);
VX_S32 VX_MPI_VO_GetWbcFrame(VO_WBC VoWbc, VIDEO_FRAME_INFO_S* pstVFrame, VX_S32 s32MilliSec);
VX_S32 VX_MPI_VO_ReleaseWbcFrame(VO_WBC VoWbc, const VIDEO_FRAME_INFO_S* pstVFrame);

/* Graphic layers bind to a device the same way video layers do, and have only the CSC pair here. */
VX_S32 VX_MPI_VO_BindGraphicLayer(GRAPHIC_LAYER GraphicLayer, VO_DEV VoDev);
VX_S32 VX_MPI_VO_UnBindGraphicLayer(GRAPHIC_LAYER GraphicLayer, VO_DEV VoDev);
VX_S32 VX_MPI_VO_SetGraphicLayerCSC(GRAPHIC_LAYER GraphicLayer, const VO_CSC_S* pstCSC);
VX_S32 VX_MPI_VO_GetGraphicLayerCSC(GRAPHIC_LAYER GraphicLayer, VO_CSC_S* pstCSC);

/* Cascade positions are unsigned and bind a device and channel pair directly, without naming a
   layer. */
VX_S32 VX_MPI_VO_CascadePosBindChn(VX_U32 u32Pos, VO_DEV VoDev, VO_CHN VoChn);
VX_S32 VX_MPI_VO_CascadePosUnBindChn(VX_U32 u32Pos, VO_DEV VoDev, VO_CHN VoChn);

/* Cascade attributes take no device or layer, so they are set for the module as a whole. */
VX_S32 VX_MPI_VO_SetCascadeAttr(const VO_CASCADE_ATTR_S* pstCascadeAttr);
VX_S32 VX_MPI_VO_GetCascadeAttr(VO_CASCADE_ATTR_S* pstCascadeAttr);
/* Cmd91 and Cmd92 take no arguments, so only their return value reports anything. */
VX_S32 VX_MPI_VO_Cmd91(VX_VOID);
VX_S32 VX_MPI_VO_Cmd92(VX_VOID);
/* enIntfType is passed as a plain unsigned word, and the status is written to pu32Status. */
VX_S32 VX_MPI_VO_QueryDevIntfStatus(VX_U32 enIntfType, VX_U32* pu32Status);

/* CloseAllFd takes no number, so it acts on the module rather than on one device, layer or
   channel. */
VX_S32 VX_MPI_VO_CloseAllFd(VX_VOID);

#ifdef __cplusplus
}
#endif

#endif /* MPI_VO_H */
