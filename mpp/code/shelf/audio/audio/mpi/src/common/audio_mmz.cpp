// Named media-memory buffers for the encoder's stream and circular buffers and
// the output's circular buffers, on the memory-zone device.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "platform/platform.h"
#include "vx_comm_audio.h"

namespace {

std::atomic<int> g_mmz_fd{-1};
std::mutex g_mmz_open_lock;

int mmz_fd() {
    std::lock_guard<std::mutex> lk(g_mmz_open_lock);
    if (g_mmz_fd.load() < 0) {
        int fd = plat_open("/dev/mmz_userdev", O_RDWR);
        if (fd < 0) {
            perror("open /dev/mmz_userdev");
            return -1;
        }
        g_mmz_fd.store(fd);
    }
    return g_mmz_fd.load();
}

}  // namespace

extern "C" {

VX_S32 MPI_AUDIO_MmzAlloc(const VX_CHAR* pszName, VX_U32* pu32PhyAddr, VX_VOID** ppVirAddr, VX_U32 u32Size) {
    int fd = mmz_fd();
    if (fd < 0) return -1;
    AUDIO_MMZ_REQ_S req;
    memset(&req, 0, sizeof req);
    req.u32Len = u32Size;
    req.u32Attr = MMZ_ATTR_DEFAULT;
    // 16 characters at most, and always a terminating NUL.
    if (pszName) strncpy(req.acBufName, pszName, sizeof req.acBufName - 1);
    if (plat_ioctl(fd, IOC_MMB_ALLOC, &req) != 0) return -1;
    if (plat_ioctl(fd, IOC_MMB_USER_REMAP, &req) != 0) {
        // An allocated buffer that nobody can address would stay for good.
        AUDIO_MMZ_REQ_S fr;
        memset(&fr, 0, sizeof fr);
        fr.u32PhyAddr = req.u32PhyAddr;
        plat_ioctl(fd, IOC_MMB_FREE, &fr);
        return -1;
    }
    *pu32PhyAddr = req.u32PhyAddr;
    *ppVirAddr = req.pUserAddr;
    return 0;
}

VX_S32 MPI_AUDIO_MmzFree(VX_U32 u32PhyAddr, VX_VOID* pVirAddr) {
    (void)pVirAddr;
    int fd = mmz_fd();
    if (fd < 0) return -1;
    AUDIO_MMZ_REQ_S req;
    memset(&req, 0, sizeof req);
    req.u32PhyAddr = u32PhyAddr;
    if (plat_ioctl(fd, IOC_MMB_USER_UNMAP, &req) != 0) return -1;
    if (plat_ioctl(fd, IOC_MMB_FREE, &req) != 0) return -1;
    return 0;
}

}  // extern "C"
