// Shared by the hardware layer's files.
#pragma once

#include "jpeg_hdec_api.h"

// Opens "/dev/mmz_userdev" for the context; -1 with the failure line.
VX_S32 JPEG_HDEC_OpenMmz(JPEG_HDEC_CTX_S* ctx);
// A cached, mapped zone buffer: zone "jpeg", then "graphics", then any.
VX_S32 JPEG_HDEC_AllocBuf(JPEG_HDEC_CTX_S* ctx, VX_U32 size, VX_U32 align, JPEG_HDEC_BUF_S* buf);
void JPEG_HDEC_FlushCache(JPEG_HDEC_CTX_S* ctx);
// Opens "/dev/jpeg", takes the engine and maps its registers.
VX_S32 JPEG_HDEC_OpenDev(JPEG_HDEC_CTX_S* ctx);
// Loads the tables and settings of the picture into the registers; -1 when
// the engine cannot take them (nothing of the stream used yet).
VX_S32 JPEG_HDEC_LoadRegs(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx);
// Feeds the stream and waits for the picture; -1 on any failure.
VX_S32 JPEG_HDEC_Feed(j_decompress_ptr cinfo, JPEG_HDEC_CTX_S* ctx);
