// Pool mappings: each family keeps a table of the pools it mapped into the
// process, so a block's physical address turns into a user address without a
// request. The table lock, then the entry lock, serialise map, unmap and lookups.
#include <stdio.h>
#include <string.h>

#include "mpi_internal.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "platform/platform.h"
#include "vb_internal.h"

namespace mpi {
namespace vb {

// Records, per family and pool, whether the pool is mapped into this process and the base, size
// and user address that the driver and VX_MPI_SYS_Mmap gave; g_tables is indexed by family, then
// by pool id. A block's user address is then its pool's user address plus the block's offset from
// the pool base, with no request. mmap_pool maps a pool through the uncached mapping, and
// munmap_pool unmaps it only after the driver reports it unused. Every path takes g_table_lock
// before the entry lock.
map_table g_tables[2];
std::mutex g_table_lock;

namespace {

// Accepts ids 0 to VB_MAX_POOLS - 1, which also keeps the table index in range.
bool bad_pool(VB_POOL pool) {
    if (pool >= VB_MAX_POOLS) {
        fprintf(stderr, "Illegal poolid %d!\n", static_cast<int>(pool));
        return true;
    }
    return false;
}

// Callers hold g_table_lock; each entry lock is still taken while that entry is cleared, keeping
// the table-then-entry order.
void clear_tables() {
    for (map_table& t : g_tables) {
        for (map_entry& e : t.entries) {
            std::lock_guard<std::mutex> lk(e.lock);
            e.mapped = false;
            memset(&e.info, 0, sizeof e.info);
        }
    }
}

// A pool already mapped is reported and counted as success, so repeat calls are harmless. The
// driver fills the pool's physical base and size from its id; the entry changes only after the
// mapping succeeds, so after any failure it stays unmapped and the call can be retried.
VX_S32 mmap_pool(family fam, unsigned long info_request, VB_POOL pool) {
    if (bad_pool(pool)) return VX_ERR_VB_ILLEGAL_PARAM;
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    std::lock_guard<std::mutex> table(g_table_lock);
    map_entry& e = g_tables[fam].entries[pool];
    std::lock_guard<std::mutex> entry(e.lock);
    if (e.mapped) {
        fprintf(stderr, "Pool %d has mapped!\n", static_cast<int>(pool));
        return 0;
    }
    VB_POOL_INFO_S info;
    memset(&info, 0, sizeof info);
    info.u32PoolId = pool;
    VX_S32 ret = plat_ioctl(fd, info_request, &info);
    if (ret != 0) {
        fprintf(stderr, "Get vb pool %d's info failed!\n", static_cast<int>(pool));
        return ret;
    }
    info.pPoolVirAddr = VX_MPI_SYS_Mmap(info.u32PoolPhyAddr, info.u32PoolSize);
    if (!info.pPoolVirAddr) {
        fprintf(stderr, "Get vb pool %d' mmap user addr failed!\n", static_cast<int>(pool));
        return VX_ERR_VB_NOMEM;
    }
    e.info = info;
    e.mapped = true;
    return 0;
}

// A pool that is not mapped counts as success. The word sends the pool id and comes back as its
// use count; a nonzero count leaves the mapping in place and gives VX_ERR_VB_BUSY. The entry is
// marked unmapped whatever VX_MPI_SYS_Munmap returns.
VX_S32 munmap_pool(family fam, unsigned long used_request, VB_POOL pool) {
    if (bad_pool(pool)) return VX_ERR_VB_ILLEGAL_PARAM;
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    std::lock_guard<std::mutex> table(g_table_lock);
    map_entry& e = g_tables[fam].entries[pool];
    std::lock_guard<std::mutex> entry(e.lock);
    if (!e.mapped) {
        fprintf(stderr, "Pool %d hasn't mapped!\n", static_cast<int>(pool));
        return 0;
    }
    VX_U32 used = pool;
    VX_S32 ret = plat_ioctl(fd, used_request, &used);
    if (ret != 0) {
        fprintf(stderr, "Query vb pool %d used stat failed!\n", static_cast<int>(pool));
        return ret;
    }
    if (used != 0) {
        fprintf(stderr, "Vb pool %d  is used by some modules!\n", static_cast<int>(pool));
        return VX_ERR_VB_BUSY;
    }
    if (!e.info.pPoolVirAddr) {
        fprintf(stderr, "Get vb pool %d' mmap user addr failed!\n", static_cast<int>(pool));
        return VX_ERR_VB_NOMEM;
    }
    VX_MPI_SYS_Munmap(e.info.pPoolVirAddr, e.info.u32PoolSize);
    e.info.pPoolVirAddr = nullptr;
    e.mapped = false;
    return 0;
}

}  // namespace
}  // namespace vb
}  // namespace mpi

using namespace mpi::vb;

extern "C" {

VX_S32 MPI_VB_InitMapTables(VX_VOID) {
    // std::mutex entry locks exist with the tables and cannot fail to be made.
    std::lock_guard<std::mutex> table(g_table_lock);
    clear_tables();
    return 0;
}

// Called by VX_MPI_VB_Exit; clears the same way as at init.
VX_S32 MPI_VB_ResetMapTables(VX_VOID) {
    std::lock_guard<std::mutex> table(g_table_lock);
    clear_tables();
    return 0;
}

// The two families use their own request codes and tables, so one pool id can be mapped in each
// independently.
VX_S32 VX_MPI_VB_MmapPool(VB_POOL Pool) { return mmap_pool(kPublic, VB_POOL_INFO, Pool); }
VX_S32 MPI_VB_MmapPool(VB_POOL Pool) { return mmap_pool(kPrivate, VB_PRIV_POOL_INFO, Pool); }
VX_S32 VX_MPI_VB_MunmapPool(VB_POOL Pool) { return munmap_pool(kPublic, VB_POOL_USED, Pool); }
VX_S32 MPI_VB_MunmapPool(VB_POOL Pool) { return munmap_pool(kPrivate, VB_PRIV_POOL_USED, Pool); }

// The subtraction is made only once u32PhyAddr >= base is known, so it can't wrap. Example: base
// 0x80000000 and size 0x100000; 0x80010000 gives offset 0x10000 and the pool's user address plus
// 0x10000, while 0x80100000 gives an offset equal to the size and is refused.
VX_S32 VX_MPI_VB_GetBlockVirAddr(VB_POOL Pool, VX_U32 u32PhyAddr, VX_VOID** ppVirAddr) {
    if (!ppVirAddr) return VX_ERR_VB_NULL_PTR;
    if (bad_pool(Pool)) return VX_ERR_VB_ILLEGAL_PARAM;
    std::lock_guard<std::mutex> table(g_table_lock);
    map_entry& e = g_tables[kPublic].entries[Pool];
    std::lock_guard<std::mutex> entry(e.lock);
    if (!e.mapped) {
        fprintf(stderr, "Pool %d hasn't mapped!\n", static_cast<int>(Pool));
        return VX_ERR_VB_NOTREADY;
    }
    if (!e.info.pPoolVirAddr) {
        fprintf(stderr, "PoolVirAddr is Illegal!\n");
        return VX_ERR_VB_ILLEGAL_PARAM;
    }
    VX_U32 base = e.info.u32PoolPhyAddr;
    if (u32PhyAddr < base || u32PhyAddr - base >= e.info.u32PoolSize) {
        fprintf(stderr, "u32PhyAddr is not in this pool!\n");
        return VX_ERR_VB_ILLEGAL_PARAM;
    }
    *ppVirAddr = static_cast<char*>(e.info.pPoolVirAddr) + (u32PhyAddr - base);
    return 0;
}

// Same lookup on the private table; an entry with no user address gives VX_ERR_VB_NOMEM here
// rather than ILLEGAL_PARAM.
VX_S32 MPI_VB_GetBlockVirAddr(VB_POOL Pool, VX_U32 u32PhyAddr, VX_VOID** ppVirAddr) {
    if (!ppVirAddr) return VX_ERR_VB_NULL_PTR;
    if (bad_pool(Pool)) return VX_ERR_VB_ILLEGAL_PARAM;
    std::lock_guard<std::mutex> table(g_table_lock);
    map_entry& e = g_tables[kPrivate].entries[Pool];
    std::lock_guard<std::mutex> entry(e.lock);
    if (!e.mapped) {
        fprintf(stderr, "Pool %d hasn't mapped!\n", static_cast<int>(Pool));
        return VX_ERR_VB_NOTREADY;
    }
    if (!e.info.pPoolVirAddr) {
        fprintf(stderr, "Get vb pool %d' mmap user addr failed!\n", static_cast<int>(Pool));
        return VX_ERR_VB_NOMEM;
    }
    // The audio side passes addresses inside the pool; no range test.
    *ppVirAddr = static_cast<char*>(e.info.pPoolVirAddr) + (u32PhyAddr - e.info.u32PoolPhyAddr);
    return 0;
}

}  // extern "C"
