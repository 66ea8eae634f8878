// The video decoder's descriptors: one per channel, opened and bound on the
// first call that needs it and kept until VX_MPI_VDEC_CloseFd; one more for the
// module parameters. The module mutex covers only their opening and closing.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>

#include "mpi_vdec.h"
#include "platform/platform.h"
#include "vdec_fd.h"
#include "vdec_internal.h"
#include "vx_errno.h"

namespace mpi {
namespace vdec {

std::atomic<int> g_s32Vdecfd[VDEC_MAX_CHN_NUM];
std::atomic<int> g_s32VdecModParamfd{-1};
std::mutex g_stVdecMutex;

namespace {

struct fds_init {
    fds_init() {
        for (auto& fd : g_s32Vdecfd) fd.store(-1);
    }
} g_fds_init;

const char kVdecPath[] = "/dev/vdec";

// stat, then open; -1 with the messages written when the node is unusable.
int open_node() {
    struct stat st;
    if (plat_stat(kVdecPath, &st) != 0) {
        const int e = errno;
        fprintf(stderr, "Cannot identify '%s': %d, %s\n", kVdecPath, e, strerror(e));
        return -1;
    }
    if (!S_ISCHR(st.st_mode)) {
        fprintf(stderr, "%s is no device\n", kVdecPath);
        return -1;
    }
    return plat_open(kVdecPath, O_RDWR);
}

}  // namespace

VX_S32 chn_fd(VX_S32 chn, int& fd) {
    if (static_cast<VX_U32>(chn) >= VDEC_MAX_CHN_NUM) return kErrChn;
    std::lock_guard<std::mutex> lk(g_stVdecMutex);
    fd = g_s32Vdecfd[chn].load();
    if (fd >= 0) return 0;
    int f = open_node();
    if (f < 0) {
        perror("open vdec err\n");
        return kErrNotOpen;
    }
    VX_S32 word = chn;
    if (plat_ioctl(f, VDEC_BIND_CHN, &word) != 0) {
        perror("can't bind channel\n");
        plat_close(f);
        return kErrNotOpen;
    }
    g_s32Vdecfd[chn].store(f);
    fd = f;
    return 0;
}

VX_S32 mod_fd(int& fd) {
    std::lock_guard<std::mutex> lk(g_stVdecMutex);
    fd = g_s32VdecModParamfd.load();
    if (fd >= 0) return 0;
    int f = open_node();
    if (f < 0) {
        puts("open vdec err");
        return kErrNotOpen;
    }
    g_s32VdecModParamfd.store(f);
    fd = f;
    return 0;
}

}  // namespace vdec
}  // namespace mpi

extern "C" {

VX_S32 VX_MPI_VDEC_GetFd(VDEC_CHN VdChn) {
    int fd = -1;
    const VX_S32 ret = mpi::vdec::chn_fd(VdChn, fd);
    return ret != 0 ? ret : fd;
}

VX_S32 VX_MPI_VDEC_CloseFd(VDEC_CHN VdChn) {
    using namespace mpi::vdec;
    if (static_cast<VX_U32>(VdChn) >= VDEC_MAX_CHN_NUM) return kErrChn;
    std::lock_guard<std::mutex> lk(g_stVdecMutex);
    const int fd = g_s32Vdecfd[VdChn].load();
    if (fd < 0) return 0;
    const int ret = plat_close(fd);
    if (ret == 0) {
        g_s32Vdecfd[VdChn].store(-1);
    } else {
        printf("Close VDEC Channel %d Fd Fail\n", VdChn);
    }
    return ret;
}

}  // extern "C"
