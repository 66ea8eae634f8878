// System module: start/stop, configuration, time stamps, bindings, memory-zone
// assignment, kernel configuration, chip id, version and the descriptors.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "mpi_bind.h"
#include "mpi_internal.h"
#include "mpi_peers.h"
#include "mpi_sys.h"
#include "platform/platform.h"
#include "sys_internal.h"

// Copied from the kernel configuration during VX_MPI_SYS_Init, before the audio and video modules
// start. The JPEG parse loop reads it for its pause.
VX_S32 g_s32HRTimer = 0;

namespace mpi {
namespace sys {

// Opened once by open_sys. g_sys_lock serialises its opening and VX_MPI_SYS_CloseDevices.
std::atomic<int> g_sys_fd{-1};
std::mutex g_sys_lock;
// Serialises system init and exit with MPI_SYS_LibInit and MPI_SYS_LibExit.
std::mutex g_start_lock;
// This is the descriptor kept in mpi_sys_mem.cpp, separate from the region module's own.
extern std::atomic<int> g_mem_fd;  // mpi_sys_mem.cpp

// Returns 0, or the errno from a failed open. Callers pass that errno straight back instead of a
// module error code.
VX_S32 open_sys() {
    if (open_once(g_sys_fd, g_sys_lock, "/dev/sys", O_RDWR) < 0) {
        int e = errno;
        perror("open sys");
        return e;
    }
    return 0;
}

namespace {

const char kVersion[48] = VX_MPP_VERSION;

// Called only after open_sys has succeeded.
int fd() { return g_sys_fd.load(); }

// Sources of video input and video decoder have one device; video output
// sources one channel; video process destinations are addressed by group.
void normalise_src(MPP_CHN_S& c) {
    // For example, {VX_ID_VI, device 2, channel 3} becomes {VX_ID_VI, 0, 3}.
    if (c.enModId == VX_ID_VI || c.enModId == VX_ID_VDEC) c.s32DevId = 0;
    if (c.enModId == VX_ID_VO) c.s32ChnId = 0;
}
void normalise_dest(MPP_CHN_S& c) {
    if (c.enModId == VX_ID_MOD6 || c.enModId == VX_ID_VPSS) c.s32ChnId = 0;
}

VX_S32 null_point() {
    fprintf(stderr, "Null point \n");
    return VX_ERR_SYS_NULL_PTR;
}

}  // namespace
}  // namespace sys
}  // namespace mpi

using namespace mpi::sys;

extern "C" {

// The descriptor is opened before taking the start lock. The steps run in order: kernel init,
// kernel config, audio, video encoder, video decoder. A failure returns at once, and the modules
// already started stay started.
VX_S32 VX_MPI_SYS_Init(VX_VOID) {
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    std::lock_guard<std::mutex> start(g_start_lock);
    ret = plat_ioctl(fd(), SYS_INIT_CTRL, nullptr);
    if (ret != 0) return ret;
    SYS_KERNEL_CONF_S conf;
    memset(&conf, 0, sizeof conf);
    if (MPI_SYS_GetKernelConfig(&conf) != 0) {
        fprintf(stderr, "Get Kernel Config failed!\n");
        return -1;
    }
    g_s32HRTimer = conf.s32HRTimer;
    if (MPI_AUDIO_Init() != 0) {
        fprintf(stderr, "initialize audio mpi failed!\n");
        return -1;
    }
    if (MPI_VENC_Init() != 0) {
        fprintf(stderr, "initialize venc mpi failed!\n");
        return -1;
    }
    if (MPI_VDEC_Init() != 0) {
        fprintf(stderr, "initialize jpeg mpi failed!\n");
        return -1;
    }
    return 0;
}

// The modules stop under the start lock; the kernel's exit request is sent after it is released.
VX_S32 VX_MPI_SYS_Exit(VX_VOID) {
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    {
        std::lock_guard<std::mutex> start(g_start_lock);
        MPI_AUDIO_Exit();
        MPI_VENC_Exit();
        MPI_VDEC_Exit();
    }
    return plat_ioctl(fd(), SYS_EXIT_CTRL, nullptr);
}

VX_S32 VX_MPI_SYS_SetConf(const VX_U32* pu32Conf) {
    if (!pu32Conf) {
        fprintf(stderr, "null ptr!\n");
        return VX_ERR_SYS_NULL_PTR;
    }
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    // Only the first word is sent.
    VX_U32 word = *pu32Conf;
    return plat_ioctl(fd(), SYS_SET_CONFIG_CTRL, &word);
}

VX_S32 VX_MPI_SYS_GetConf(VX_U32* pu32Conf) {
    if (!pu32Conf) {
        fprintf(stderr, "null ptr!\n");
        return VX_ERR_SYS_NULL_PTR;
    }
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    // The kernel writes its answer into the caller's word.
    return plat_ioctl(fd(), SYS_GET_CONFIG_CTRL, pu32Conf);
}

VX_S32 VX_MPI_SYS_InitPtsBase(VX_U64 u64PtsBase) {
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    return plat_ioctl(fd(), SYS_INIT_PTSBASE, &u64PtsBase);
}

VX_S32 VX_MPI_SYS_SyncPts(VX_U64 u64PtsBase) {
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    return plat_ioctl(fd(), SYS_SYNC_PTS, &u64PtsBase);
}

VX_S32 VX_MPI_SYS_GetCurPts(VX_U64* pu64CurPts) {
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    // The descriptor is opened before the pointer is checked.
    if (!pu64CurPts) return VX_ERR_SYS_NULL_PTR;
    return plat_ioctl(fd(), SYS_GET_CURPTS, pu64CurPts);
}

// The copies are normalised and the caller's structures are left as they are. Bindings from an
// audio decoder source go to the library's binder instead of the kernel.
VX_S32 VX_MPI_SYS_Bind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn) {
    if (!pstSrcChn || !pstDestChn) return null_point();
    MPP_BIND_PAIR_S rec;
    rec.stSrcChn = *pstSrcChn;
    rec.stDestChn = *pstDestChn;
    normalise_src(rec.stSrcChn);
    normalise_dest(rec.stDestChn);
    // The audio decoder's outputs never pass through the kernel.
    if (rec.stSrcChn.enModId == VX_ID_ADEC) return MPI_SYS_Bind(&rec.stSrcChn, &rec.stDestChn);
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    return plat_ioctl(fd(), SYS_BIND_CTRL, &rec);
}

// A null source is allowed. The kernel then gets a zeroed source with only the destination filled
// in.
VX_S32 VX_MPI_SYS_UnBind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn) {
    if (!pstDestChn) return null_point();
    MPP_BIND_PAIR_S rec;
    memset(&rec, 0, sizeof rec);
    rec.stDestChn = *pstDestChn;
    normalise_dest(rec.stDestChn);
    if (pstSrcChn) {
        rec.stSrcChn = *pstSrcChn;
        normalise_src(rec.stSrcChn);
        if (rec.stSrcChn.enModId == VX_ID_ADEC) return MPI_SYS_UnBind(&rec.stSrcChn, &rec.stDestChn);
    }
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    return plat_ioctl(fd(), SYS_UNBIND_CTRL, &rec);
}

// The caller's source is copied in as well as the destination. For an audio output destination the
// library's binder is asked first, and the kernel is asked if that fails.
VX_S32 VX_MPI_SYS_GetBindByDest(const MPP_CHN_S* pstDestChn, MPP_CHN_S* pstSrcChn) {
    if (!pstDestChn || !pstSrcChn) return null_point();
    MPP_BIND_PAIR_S rec;
    rec.stSrcChn = *pstSrcChn;
    rec.stDestChn = *pstDestChn;
    normalise_src(rec.stSrcChn);
    normalise_dest(rec.stDestChn);
    if (pstDestChn->enModId == VX_ID_AO && MPI_SYS_GetBindByDest(&rec.stDestChn, &rec.stSrcChn) == 0) {
        *pstSrcChn = rec.stSrcChn;
        return 0;
    }
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    ret = plat_ioctl(fd(), SYS_GETBINDBYDEST, &rec);
    if (ret != 0) return ret;
    *pstSrcChn = rec.stSrcChn;
    return 0;
}

// Normalises the caller's structure in place. Only an audio decoder source is answered; every
// other module gets VX_ERR_SYS_NOT_PERM.
VX_S32 VX_MPI_SYS_GetBindBySrc(MPP_CHN_S* pstSrcChn, MPP_BIND_DEST_S* pstBindDest) {
    if (!pstSrcChn || !pstBindDest) return null_point();
    normalise_src(*pstSrcChn);
    if (pstSrcChn->enModId == VX_ID_ADEC) return MPI_SYS_GetBindBySrc(pstSrcChn, pstBindDest);
    fprintf(stderr, "Wrong ModId!\n");
    return VX_ERR_SYS_NOT_PERM;
}

VX_S32 VX_MPI_SYS_SetMemConf(const MPP_CHN_S* pstMppChn, const VX_CHAR* pcMmzName) {
    if (!pstMppChn) return null_point();
    MPP_MEM_CONF_S rec;
    memset(&rec, 0, sizeof rec);
    // rec is zeroed first, so a name shorter than 16 characters ends in zeros.
    if (pcMmzName) strncpy(rec.acMmzName, pcMmzName, 16);
    rec.stChn = *pstMppChn;
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    return plat_ioctl(fd(), SYS_SET_MEM_CONF, &rec);
}

VX_S32 VX_MPI_SYS_GetMemConf(const MPP_CHN_S* pstMppChn, VX_CHAR* pcMmzName) {
    if (!pstMppChn) return null_point();
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    MPP_MEM_CONF_S rec;
    memset(&rec, 0, sizeof rec);
    rec.stChn = *pstMppChn;
    ret = plat_ioctl(fd(), SYS_GET_MEM_CONF, &rec);
    if (ret != 0) return ret;
    // Callers size the buffer for 16 characters and a zero; the kernel's field
    // is longer, so never copy more than 16.
    if (pcMmzName) memcpy(pcMmzName, rec.acMmzName, strnlen(rec.acMmzName, 16));
    return 0;
}

VX_S32 MPI_SYS_GetKernelConfig(SYS_KERNEL_CONF_S* pstConf) {
    if (!pstConf) return null_point();
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    // Any kernel failure is reported as VX_ERR_SYS_NOTREADY.
    if (plat_ioctl(fd(), SYS_GET_KERNEL_CONFIG, pstConf) != 0) {
        fprintf(stderr, "System get Kernel Config failed!\n");
        return VX_ERR_SYS_NOTREADY;
    }
    return 0;
}

VX_S32 VX_MPI_SYS_GetChipId(VX_U32* pu32ChipId) {
    if (!pu32ChipId) return null_point();
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    return plat_ioctl(fd(), SYS_GET_CHIPID, pu32ChipId);
}

VX_S32 VX_MPI_SYS_Cmd16(VX_VOID) {
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    return plat_ioctl(fd(), SYS_CMD16_CTRL, nullptr);
}

VX_S32 VX_MPI_SYS_Cmd18(const VX_VOID* pIn8, const VX_VOID* pIn16) {
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    if (!pIn8 || !pIn16) return null_point();
    SYS_CMD_REC_S rec;
    // Exactly the size of each field is copied, so each caller buffer must hold at least that many
    // bytes.
    memcpy(rec.au8In, pIn8, sizeof rec.au8In);
    memcpy(rec.au8Data, pIn16, sizeof rec.au8Data);
    return plat_ioctl(fd(), SYS_CMD18_CTRL, &rec);
}

VX_S32 VX_MPI_SYS_Cmd19(const VX_VOID* pIn8, VX_VOID* pOut16) {
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    if (!pIn8 || !pOut16) return null_point();
    SYS_CMD_REC_S rec;
    memset(&rec, 0, sizeof rec);
    memcpy(rec.au8In, pIn8, sizeof rec.au8In);
    ret = plat_ioctl(fd(), SYS_CMD19_CTRL, &rec);
    if (ret == 0) memcpy(pOut16, rec.au8Data, sizeof rec.au8Data);
    return ret;
}

VX_S32 VX_MPI_SYS_GetVersion(VX_CHAR* pcVersion) {
    if (!pcVersion) return VX_ERR_SYS_NULL_PTR;
    // The copy is cut to VX_VERSION_BUF_LEN bytes, including the terminating zero.
    snprintf(pcVersion, VX_VERSION_BUF_LEN, "%s", kVersion);
    return 0;
}

VX_S32 VX_MPI_SYS_CloseDevices(VX_VOID) {
    std::lock_guard<std::mutex> lk(g_sys_lock);
    // Only descriptors above 0 are closed. A failed close returns at once and leaves the stored
    // descriptor unchanged.
    if (g_sys_fd.load() > 0) {
        int r = plat_close(g_sys_fd.load());
        if (r != 0) {
            perror("Close SYS Fail");
            return r;
        }
        g_sys_fd.store(-1);
    }
    if (g_mem_fd.load() > 0) {
        int r = plat_close(g_mem_fd.load());
        if (r != 0) {
            perror("Close mem/dev Fail");
            return r;
        }
        g_mem_fd.store(-1);
    }
    return 0;
}

// Returns the descriptor, or the errno from a failed open.
VX_S32 VX_MPI_SYS_GetDeviceFd(VX_VOID) {
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    return fd();
}

}  // extern "C"
