// Every shared record's documented size and offsets, checked by the ARM compiler.
// Each record header carries its own static_asserts; including them here is the check.
#include "platform/platform.h"

static_assert(sizeof(void*) == 4, "compiled for the 32-bit device");
static_assert(sizeof(long long) == 8 && alignof(long long) == 8, "ARM EABI aligns 64-bit words to 8");

// Media platform records shared by the library, the kernel drivers and the board.
#include "vx_type.h"
#include "vx_errno.h"
#include "vx_common.h"
#include "vx_comm_bind.h"
#include "mkp_sys.h"
#include "mkp_mmz.h"
#include "mkp_jpeg.h"
#include "mkp_vdec.h"
#include "mkp_vb.h"
#include "mkp_rgn.h"

// Stream delivery: the RTSP client registry's record (seven 32-bit fields).
#include "rtsp/rtsp_client_table.h"

// Audio encoder: the AAC core's records (the stereo attenuation state is one 68-byte block).
#include "../../codec/aac/aac_types.h"

// Video path records: capture, process, output and encoder.
#include "mkp_video.h"
#include "mkp_vi.h"
#include "mkp_vpss.h"
#include "mkp_vo.h"
#include "mkp_venc.h"
#include "mpi_venc.h"

// Audio library: frames, packets, codec registry entries and the dump request.
#include "vx_comm_audio.h"
#include "mpi_aenc.h"
#include "mkp_aenc.h"
#include "mpi_adec.h"
#include "mkp_adec.h"

// Voice-quality engine configuration and the run-time module descriptor.
#include "vx_upvqe.h"
#include "vx_vqe_module.h"
#include "upvqe_chain.h" // the combined module's 144-byte configuration
#include "mkp_ai.h"
#include "mpi_ai.h" // the input channel's 192-byte enhancement attributes

// Audio output: the driver's records and the playback engine's configuration.
#include "vx_dnvqe.h"
#include "mkp_ao.h"
