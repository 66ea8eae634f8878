// System module, memory: physical mappings through "/dev/mem" (uncached) and
// "/dev/sys" (cached), cache flushes, and named buffers of the memory zones.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "mpi_internal.h"
#include "mpi_sys.h"
#include "platform/platform.h"
#include "sys_internal.h"

namespace mpi {
namespace sys {

// Maps physical memory into the process and handles memory-zone buffers; g_mem_fd stays -1 until
// the first VX_MPI_SYS_Mmap opens "/dev/mem". Both mapping calls go through map_phys, fed either
// by that descriptor or by the "/dev/sys" descriptor from open_sys, and VX_MPI_SYS_Munmap releases
// by rounding the user pointer out to page bounds. Zone buffers are allocated, remapped, unmapped,
// freed and flushed with requests on the "/dev/mmz_userdev" descriptor, each whole call held under
// g_mmz_lock.
std::atomic<int> g_mem_fd{-1};

namespace {

// Descriptor for "/dev/mmz_userdev", -1 until mmz_fd opens it; every zone call uses it.
std::atomic<int> g_mmz_fd{-1};
std::mutex g_mmz_lock;  // whole memory-zone calls; taken before g_sys_lock

VX_S32 null_point() {
    fprintf(stderr, "Null point \n");
    return VX_ERR_SYS_NULL_PTR;
}

// Opens "/dev/mmz_userdev" when needed; a failure is left for the first request
// to report, and the next call tries again.
int mmz_fd() {
    open_once(g_mmz_fd, g_sys_lock, "/dev/mmz_userdev", O_RDWR);
    return g_mmz_fd.load();
}

// Maps page_span bytes starting at page_of(phys) and returns the mapped base moved forward by
// page_offset(phys), so the pointer addresses phys itself rather than the start of the mapping;
// nullptr after perror on failure.
VX_VOID* map_phys(int fd, VX_U32 phys, VX_U32 size) {
    VX_U32 offset = page_offset(phys);
    size_t len = page_span(offset, size);
    void* p = plat_mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(page_of(phys)));
    if (p == MAP_FAILED) {
        perror("mmap error");
        return nullptr;
    }
    return static_cast<char*>(p) + offset;
}

// The caller picks the remap request, uncached or cached. The record is zeroed before the names
// are copied with one byte to spare, so both names stay terminated and longer ones are cut. On
// either failure -1 is returned and the outputs are left untouched.
VX_S32 mmz_alloc(VX_U32* phys, VX_VOID** user, const VX_CHAR* buf_name, const VX_CHAR* zone, VX_U32 len,
                 unsigned long remap) {
    MMZ_USER_BUF_S rec;
    memset(&rec, 0, sizeof rec);
    if (!phys || !user) return null_point();
    std::lock_guard<std::mutex> lk(g_mmz_lock);
    int fd = mmz_fd();
    rec.u32Attr = MMZ_ATTR_DEFAULT;
    rec.u32Len = len;
    if (buf_name) strncpy(rec.acBufName, buf_name, MMZ_BUF_NAME_LEN - 1);
    if (zone) strncpy(rec.acZoneName, zone, MMZ_ZONE_NAME_LEN - 1);
    if (plat_ioctl(fd, IOC_MMB_ALLOC, &rec) != 0) {
        fprintf(stderr, "System alloc mmz memory failed!\n");
        return -1;
    }
    if (plat_ioctl(fd, remap, &rec) != 0) {
        fprintf(stderr, "System remap mmz memory failed!\n");
        // Nobody else knows the buffer's address: free it rather than lose it.
        plat_ioctl(fd, IOC_MMB_FREE, &rec);
        return -1;
    }
    *phys = rec.u32PhyAddr;
    *user = rec.pUserAddr;
    return 0;
}

}  // namespace
}  // namespace sys
}  // namespace mpi

using namespace mpi;
using namespace mpi::sys;

extern "C" {

// Opening happens under g_sys_lock so two first callers don't both open "/dev/mem"; the mapping
// itself runs outside the lock. A size of 0 is not checked here, unlike in MmapCache.
VX_VOID* VX_MPI_SYS_Mmap(VX_U32 u32PhyAddr, VX_U32 u32Size) {
    {
        std::lock_guard<std::mutex> lk(g_sys_lock);
        if (g_mem_fd.load() <= 0) {
            // synchronous: the device gives an uncached mapping
            int fd = plat_open("/dev/mem", O_RDWR | O_CREAT | O_DSYNC, 0777);
            if (fd < 0) {
                perror("Open dev/mem error");
                return nullptr;
            }
            g_mem_fd.store(fd);
        }
    }
    return map_phys(g_mem_fd.load(), u32PhyAddr, u32Size);
}

VX_VOID* VX_MPI_SYS_MmapCache(VX_U32 u32PhyAddr, VX_U32 u32Size) {
    if (u32Size == 0) {
        printf("Func: %s u32Size can't be 0.\n", "VX_MPI_SYS_MmapCache");
        return nullptr;
    }
    if (open_sys() != 0) return nullptr;
    return map_phys(g_sys_fd.load(), u32PhyAddr, u32Size);
}

// Rounds the pointer down to its page and the range end up past its last page. With 4096-byte
// pages, pointer 0x1234 and size 0x100 give start 0x1000 and end 0x2000, so one whole page is
// unmapped.
VX_S32 VX_MPI_SYS_Munmap(VX_VOID* pVirAddr, VX_U32 u32Size) {
    if (!pVirAddr) return null_point();
    uintptr_t addr = reinterpret_cast<uintptr_t>(pVirAddr);
    uintptr_t start = addr & ~static_cast<uintptr_t>(kPageSize - 1);
    uintptr_t end = ((addr + u32Size - 1) & ~static_cast<uintptr_t>(kPageSize - 1)) + kPageSize;
    return plat_munmap(reinterpret_cast<void*>(start), end - start);
}

// The device is opened before the arguments are checked, so an open failure is reported first.
// Size 0 and a physical address with either low bit set are refused. Both addresses move back by
// the same in-page offset and the length is widened by page_span, so the flush covers whole pages
// around the range.
VX_S32 VX_MPI_SYS_MflushCache(VX_U32 u32PhyAddr, VX_VOID* pVirAddr, VX_U32 u32Size) {
    if (!pVirAddr) return null_point();
    VX_S32 ret = open_sys();
    if (ret != 0) return ret;
    if (u32Size == 0) {
        printf("Func: %s u32Size can't be 0.\n", "VX_MPI_SYS_MflushCache");
        return VX_ERR_SYS_ILLEGAL_PARAM;
    }
    if (u32PhyAddr & 3) {
        printf("Func: %s u32PhyAddr should be 4 bytes align!\n", "VX_MPI_SYS_MflushCache");
        return VX_ERR_SYS_ILLEGAL_PARAM;
    }
    VX_U32 offset = page_offset(u32PhyAddr);
    SYS_MFLUSH_S rec;
    rec.u32PhyAddr = page_of(u32PhyAddr);
    rec.pVirAddr = static_cast<char*>(pVirAddr) - offset;
    rec.u32Size = page_span(offset, u32Size);
    return plat_ioctl(g_sys_fd.load(), SYS_MFLUSH_CACHE, &rec);
}

VX_S32 VX_MPI_SYS_MmzAlloc(VX_U32* pu32PhyAddr, VX_VOID** ppVirAddr, const VX_CHAR* pcMmb,
                           const VX_CHAR* pcZone, VX_U32 u32Len) {
    return mmz_alloc(pu32PhyAddr, ppVirAddr, pcMmb, pcZone, u32Len, IOC_MMB_USER_REMAP);
}

VX_S32 VX_MPI_SYS_MmzAllocCached(VX_U32* pu32PhyAddr, VX_VOID** ppVirAddr, const VX_CHAR* pcMmb,
                                 const VX_CHAR* pcZone, VX_U32 u32Len) {
    return mmz_alloc(pu32PhyAddr, ppVirAddr, pcMmb, pcZone, u32Len, IOC_MMB_USER_REMAP_CACHED);
}

// Both requests are always sent, so a failed unmap does not stop the free; -1 if either failed.
VX_S32 VX_MPI_SYS_MmzFree(VX_U32 u32PhyAddr) {
    MMZ_USER_BUF_S rec;
    memset(&rec, 0, sizeof rec);
    rec.u32PhyAddr = u32PhyAddr;
    std::lock_guard<std::mutex> lk(g_mmz_lock);
    int fd = mmz_fd();
    VX_S32 result = 0;
    if (plat_ioctl(fd, IOC_MMB_USER_UNMAP, &rec) != 0) {
        fprintf(stderr, "System unmap mmz memory failed!\n");
        result = -1;
    }
    if (plat_ioctl(fd, IOC_MMB_FREE, &rec) != 0) {
        fprintf(stderr, "System free mmz memory failed!\n");
        result = -1;
    }
    return result;
}

// A physical address of 0 sends the plain flush request with no record instead of the ranged one,
// yet pVirAddr must still be non-null; otherwise only the given address and length are flushed.
VX_S32 VX_MPI_SYS_MmzFlushCache(VX_U32 u32PhyAddr, VX_VOID* pVirAddr, VX_U32 u32Len) {
    if (!pVirAddr) return null_point();
    std::lock_guard<std::mutex> lk(g_mmz_lock);
    int fd = mmz_fd();
    if (u32PhyAddr == 0) return plat_ioctl(fd, IOC_MMB_FLUSH_DCACHE, nullptr);
    MMZ_FLUSH_S rec;
    rec.u32PhyAddr = u32PhyAddr;
    rec.pUserAddr = pVirAddr;
    rec.u32Len = u32Len;
    return plat_ioctl(fd, IOC_MMB_FLUSH_DCACHE_DIRTY, &rec);
}

}  // extern "C"
