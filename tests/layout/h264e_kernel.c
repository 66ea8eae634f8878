/* The H.264 driver's records at the device's 32-bit layouts: including the headers
 * runs their static assertions under the ARM compiler. */
#include "../../vboard/kernel/include/vx_base.h"
#include "../../vboard/kernel/include/vx_osal.h"
#include "../../vboard/kernel/include/vx_peer.h"
#include "h264e_chn_ext.h"
#include "h264e_err.h"
#include "h264e_param_ext.h"
#include "valg_ext.h"
#include "../../mpp/code/shelf/venc2/h264e/include/h264e_ctx.h"

/* Every size and offset below holds only with 4-byte pointers, so a build for another pointer
   width stops on this assertion first. */
_Static_assert(sizeof(void *) == 4, "compiled for the 32-bit device");
_Static_assert(sizeof(H264eStreamDesc) == 104, "hand-out descriptor");
_Static_assert(sizeof(H264eFrameStartInfo) == 100, "frame-start record");
_Static_assert(sizeof(RC_FRAME_START_S) == 24, "rate-control frame-start record: six words");
/* The two context lengths differ by 128 bytes: 12536 − 12408. */
_Static_assert(H264E_CTX_LEN == 12536u && H264E_CTX_CLEAR_LEN == 12408u, "context allocation");
/* These offsets are counted from the start of H264ePicInfo through its stFrame member, so they pin
   both records' layouts at once. */
_Static_assert(offsetof(H264ePicInfo, stFrame.stVFrame.u64PTS) == 104, "source time stamp");
_Static_assert(offsetof(H264ePicInfo, stFrame.stVFrame.u32PhyAddr) == 24, "source plane addresses");
_Static_assert(offsetof(H264ePicInfo, stFrame.stVFrame.u32HeaderPhyAddr) == 60, "source header addresses");
_Static_assert(sizeof(VIDEO_FRAME_INFO_S) == 144 && sizeof(H264ePicInfo) == 184, "picture record");
