// Pool module requests: pools, blocks, configuration and pool users.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "mpi_internal.h"
#include "mpi_vb.h"
#include "platform/platform.h"
#include "vb_internal.h"

namespace mpi {
namespace vb {

namespace {
// Turns each pool call into one request on "/dev/vb", which open_vb opens on first use; g_vb_fd
// stays -1 until then. Helpers fill a zeroed VB_BLOCK_REQ_S or a single word, send it, and read
// the answer (pool id, block handle or physical address) back out of the same record. The public
// VX_MPI_VB_ calls and the private MPI_VB_ calls share these helpers and differ in request code
// and, for GetBlock, in the value returned when the device can't be opened. Zone names are
// length-checked before anything is sent, and VX_MPI_VB_Init clears the map tables before asking
// the driver.
std::atomic<int> g_vb_fd{-1};
std::mutex g_vb_lock;  // guards only the opening

// strnlen stops at field, so an unterminated field is never read past its end. Any name longer
// than 15 characters is refused: a 16-character name gives len 16 and true.
bool zone_too_long(const VX_CHAR* name, size_t field) {
    size_t len = strnlen(name, field);
    if (len > 15) {
        printf("mmz name len:%d,it's too long\n", static_cast<int>(len));
        return true;
    }
    return false;
}

// Only entries whose block size and count are both nonzero are checked; one long name fails the
// whole configuration.
bool conf_zone_too_long(const VB_POOL_CONF_S* conf) {
    for (const VB_POOL_ENTRY_S& e : conf->astCommPool) {
        if (e.u32BlkSize == 0 || e.u32BlkCnt == 0) continue;  // empty entries are not looked at
        if (zone_too_long(e.acMmzName, sizeof e.acMmzName)) return true;
    }
    return false;
}

// Accepts ids 0 to VB_MAX_USER - 1.
bool bad_user(VX_U32 user) {
    if (user >= VB_MAX_USER) {
        fprintf(stderr, "Illegal user id %d!\n", static_cast<int>(user));
        return true;
    }
    return false;
}

// Every failure, whether of the device, the name check or the driver, returns VB_INVALID_POOLID;
// on success the driver writes the new id into u32PoolId, which was preset to invalid.
VB_POOL create_pool(unsigned long request, VX_U32 size, VX_U32 count, const VX_CHAR* zone) {
    int fd = open_vb();
    if (fd < 0) return VB_INVALID_POOLID;
    if (zone && zone_too_long(zone, strlen(zone))) return VB_INVALID_POOLID;
    VB_BLOCK_REQ_S rec;
    memset(&rec, 0, sizeof rec);
    rec.u32PoolId = VB_INVALID_POOLID;
    rec.u32BlkSize = size;
    rec.u32BlkCnt = count;
    rec.u32Handle = VB_INVALID_HANDLE;
    rec.u32Common = 0;
    if (zone) strncpy(rec.acMmzName, zone, VB_MMZ_NAME_LEN);
    if (plat_ioctl(fd, request, &rec) != 0) return VB_INVALID_POOLID;
    return rec.u32PoolId;
}

// open_fail is returned only when "/dev/vb" can't be opened; a refused request gives
// VB_INVALID_HANDLE. A zone name is sent, with u32Common set, only when no pool is named; with a
// real pool id the name is ignored.
VB_BLOCK get_block(unsigned long request, VB_BLOCK open_fail, VB_POOL pool, VX_U32 size, const VX_CHAR* zone) {
    int fd = open_vb();
    if (fd < 0) return open_fail;
    VB_BLOCK_REQ_S rec;
    memset(&rec, 0, sizeof rec);
    rec.u32PoolId = pool;
    rec.u32BlkSize = size;
    rec.u32BlkCnt = 0;
    rec.u32Handle = VB_INVALID_HANDLE;
    if (pool == VB_INVALID_POOLID) {
        rec.u32Common = 1;
        if (zone) strncpy(rec.acMmzName, zone, VB_MMZ_NAME_LEN);
    }
    if (plat_ioctl(fd, request, &rec) != 0) return VB_INVALID_HANDLE;
    return rec.u32Handle;
}

// A one-word request whose result is the kernel's answer.
VX_S32 word_request(unsigned long request, VX_U32 word) {
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    // The word is passed by address; anything the driver writes back into it is dropped.
    return plat_ioctl(fd, request, &word);
}

// The word carries the block handle in and the physical address out; 0 stands for any failure.
VX_U32 phys_addr(unsigned long request, VB_BLOCK block) {
    int fd = open_vb();
    if (fd < 0) return 0;
    VX_U32 word = block;
    if (plat_ioctl(fd, request, &word) != 0) return 0;
    return word;
}

}  // namespace

int open_vb() {
    int fd = open_once(g_vb_fd, g_vb_lock, "/dev/vb", O_RDWR);
    if (fd < 0) perror("open err\n");
    return fd;
}

}  // namespace vb
}  // namespace mpi

using namespace mpi::vb;

extern "C" {

VB_POOL VX_MPI_VB_CreatePool(VX_U32 u32BlkSize, VX_U32 u32BlkCnt, const VX_CHAR* pcMmzName) {
    return create_pool(VB_CREATE_POOL, u32BlkSize, u32BlkCnt, pcMmzName);
}

VX_S32 VX_MPI_VB_DestroyPool(VB_POOL Pool) { return word_request(VB_DESTROY_POOL, Pool); }

VB_BLOCK VX_MPI_VB_GetBlock(VB_POOL Pool, VX_U32 u32BlkSize, const VX_CHAR* pcMmzName) {
    return get_block(VB_GET_BLOCK, VB_INVALID_HANDLE, Pool, u32BlkSize, pcMmzName);
}

VX_S32 VX_MPI_VB_ReleaseBlock(VB_BLOCK Block) { return word_request(VB_RELEASE_BLOCK, Block); }

VX_U32 VX_MPI_VB_GetBlockPhysAddr(VB_BLOCK Block) { return phys_addr(VB_PHYS_ADDR, Block); }

// Same in-and-out word as phys_addr, but failure gives VB_INVALID_POOLID.
VB_POOL VX_MPI_VB_GetBlockPoolId(VB_BLOCK Block) {
    int fd = open_vb();
    if (fd < 0) return VB_INVALID_POOLID;
    VX_U32 word = Block;
    if (plat_ioctl(fd, VB_POOL_ID, &word) != 0) return VB_INVALID_POOLID;
    return word;
}

// -1 when the driver refuses; otherwise the word the driver wrote back, read as signed.
VX_S32 VX_MPI_VB_Cmd7(VX_U32 u32Word) {
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    if (plat_ioctl(fd, VB_CMD7, &u32Word) != 0) return -1;
    return static_cast<VX_S32>(u32Word);
}

// If clearing the map tables fails, no request is sent.
VX_S32 VX_MPI_VB_Init(VX_VOID) {
    if (MPI_VB_InitMapTables() != 0) return -1;
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    return plat_ioctl(fd, VB_INIT, nullptr);
}

VX_S32 VX_MPI_VB_Exit(VX_VOID) {
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    // The tables are cleared whether or not VB_EXIT succeeds; its result is still what is
    // returned.
    VX_S32 ret = plat_ioctl(fd, VB_EXIT, nullptr);
    MPI_VB_ResetMapTables();  // mappings still in place are forgotten, not unmapped
    return ret;
}

// The descriptor is opened before the zone check, so a missing device reports NOTREADY first; the
// configuration is copied so the driver gets a writable record while the caller's stays const.
VX_S32 VX_MPI_VB_SetConf(const VB_POOL_CONF_S* pstConf) {
    if (!pstConf) return VX_ERR_VB_NULL_PTR;
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    if (conf_zone_too_long(pstConf)) return VX_ERR_VB_ILLEGAL_PARAM;
    VB_POOL_CONF_S rec = *pstConf;
    return plat_ioctl(fd, VB_SET_CONF, &rec);
}

// The driver writes straight into the caller's record.
VX_S32 VX_MPI_VB_GetConf(VB_POOL_CONF_S* pstConf) {
    if (!pstConf) return VX_ERR_VB_NULL_PTR;
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    return plat_ioctl(fd, VB_GET_CONF, pstConf);
}

VX_S32 VX_MPI_VB_InitModPool(VX_U32 u32User) {
    if (bad_user(u32User)) return VX_ERR_VB_ILLEGAL_PARAM;
    return word_request(VB_INIT_MOD_POOL, u32User);
}

VX_S32 VX_MPI_VB_ExitModPool(VX_U32 u32User) {
    if (bad_user(u32User)) return VX_ERR_VB_ILLEGAL_PARAM;
    return word_request(VB_EXIT_MOD_POOL, u32User);
}

// The caller's record is overwritten whether the request succeeds or not, with zeros where the
// driver wrote nothing, since rec starts zeroed.
VX_S32 VX_MPI_VB_GetModPoolConf(VX_U32 u32User, VB_POOL_CONF_S* pstConf) {
    if (bad_user(u32User)) return VX_ERR_VB_ILLEGAL_PARAM;
    if (!pstConf) return VX_ERR_VB_NULL_PTR;
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    VB_MOD_POOL_CONF_S rec;
    memset(&rec, 0, sizeof rec);
    rec.u32User = u32User;
    VX_S32 ret = plat_ioctl(fd, VB_GET_MOD_CONF, &rec);
    *pstConf = rec.stConf;
    return ret;
}

VX_S32 VX_MPI_VB_SetModPoolConf(VX_U32 u32User, const VB_POOL_CONF_S* pstConf) {
    if (bad_user(u32User)) return VX_ERR_VB_ILLEGAL_PARAM;
    if (!pstConf) return VX_ERR_VB_NULL_PTR;
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    if (conf_zone_too_long(pstConf)) return VX_ERR_VB_ILLEGAL_PARAM;
    VB_MOD_POOL_CONF_S rec;
    rec.u32User = u32User;
    rec.stConf = *pstConf;
    return plat_ioctl(fd, VB_SET_MOD_CONF, &rec);
}

VB_POOL MPI_VB_CreatePool(VX_U32 u32BlkSize, VX_U32 u32BlkCnt, const VX_CHAR* pcMmzName) {
    return create_pool(VB_PRIV_CREATE_POOL, u32BlkSize, u32BlkCnt, pcMmzName);
}

VX_S32 MPI_VB_DestroyPool(VB_POOL Pool) { return word_request(VB_PRIV_DESTROY_POOL, Pool); }

VB_BLOCK MPI_VB_GetBlock(VB_POOL Pool, VX_U32 u32BlkSize, const VX_CHAR* pcMmzName) {
    // Unlike the public call, a device that can't be opened returns VX_ERR_VB_NOTREADY cast to a
    // handle.
    return get_block(VB_PRIV_GET_BLOCK, static_cast<VB_BLOCK>(VX_ERR_VB_NOTREADY), Pool, u32BlkSize, pcMmzName);
}

VX_S32 MPI_VB_ReleaseBlock(VB_BLOCK Block) { return word_request(VB_PRIV_RELEASE_BLOCK, Block); }

VX_U32 MPI_VB_GetBlockPhysAddr(VB_BLOCK Block) { return phys_addr(VB_PRIV_PHYS_ADDR, Block); }

// The word travels in the block-count field with no pool and no block size; the answer is read
// from u32PoolId, and -1 means the driver refused.
VX_S32 MPI_VB_Cmd27(VX_U32 u32Word, const VX_CHAR* pcMmzName) {
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    VB_BLOCK_REQ_S rec;
    memset(&rec, 0, sizeof rec);
    rec.u32PoolId = VB_INVALID_POOLID;
    rec.u32BlkSize = 0;
    rec.u32BlkCnt = u32Word;
    rec.u32Handle = VB_INVALID_HANDLE;
    if (pcMmzName) strncpy(rec.acMmzName, pcMmzName, VB_MMZ_NAME_LEN);
    if (plat_ioctl(fd, VB_CMD27, &rec) != 0) return -1;
    return static_cast<VX_S32>(rec.u32PoolId);
}

// Rejects an invalid pool, physical address 0 and size 0, each with -1; the record carries pool,
// size and address, and the handle the driver writes back is returned.
VX_S32 MPI_VB_Cmd28(VB_POOL Pool, VX_U32 u32PhyAddr, VX_U32 u32Size) {
    int fd = open_vb();
    if (fd < 0) return VX_ERR_VB_NOTREADY;
    if (Pool == VB_INVALID_POOLID) {
        fprintf(stderr, "Pool id %d is invalid !\n", static_cast<int>(Pool));
        return -1;
    }
    if (u32PhyAddr == 0) {
        fprintf(stderr, "phyaddr 0x%x is error !\n", u32PhyAddr);
        return -1;
    }
    if (u32Size == 0) {
        fprintf(stderr, "phyaddr size %d is error !\n", static_cast<int>(u32Size));
        return -1;
    }
    VB_BLOCK_REQ_S rec;
    memset(&rec, 0, sizeof rec);
    rec.u32PoolId = Pool;
    rec.u32BlkSize = u32Size;
    rec.u32BlkCnt = 0;
    rec.u32Handle = VB_INVALID_HANDLE;
    rec.u32PhyAddr = u32PhyAddr;
    if (plat_ioctl(fd, VB_CMD28, &rec) != 0) return -1;
    return static_cast<VX_S32>(rec.u32Handle);
}

}  // extern "C"
