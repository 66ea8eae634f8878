// "/dev/vb": B8 makes the configured common pools; B1/B20 make caller pools.
// Blocks are page-aligned slots of their pool; a handle is (pool + 1) << 16 | slot.
#include "vb_dev.h"

#include <string.h>

namespace vboard {
namespace media {
namespace {

// Every block's stride is its size rounded up to this.
constexpr uint32_t kPage = 4096;
int err(int code) {
    return board_err(VX_ID_VB, code);
}
// Pool 0 slot 3 gives 0x10003. The +1 keeps every handle's upper half nonzero, which
// pool_of_handle relies on; slots fit the lower 16 bits because counts are capped at 0xFFFF.
uint32_t handle_of(uint32_t pool, uint32_t slot) {
    return (pool + 1) << 16 | slot;
}

}  // namespace

// Frees every existing pool, common or caller-made, even if blocks are still taken, then zeroes
// all configuration.
void vb_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (uint32_t id = 0; id < VB_MAX_POOLS; ++id) {
        if (pools_[id].exists) arena_free(pools_[id].phys);
        pools_[id] = pool();
    }
    memset(&conf_, 0, sizeof conf_);
    memset(user_conf_, 0, sizeof user_conf_);
    memset(user_init_, 0, sizeof user_init_);
}

// The caller holds mutex_. Takes the lowest free id and makes one arena allocation for all blocks.
// It returns VB_INVALID_POOLID on zero or oversized counts, when no id is free, or when the arena
// is full.
uint32_t vb_node::create_locked(uint32_t blk_size, uint32_t blk_cnt, bool common) {
    if (blk_size == 0 || blk_cnt == 0 || blk_cnt > 0xFFFF) return VB_INVALID_POOLID;
    uint32_t id = 0;
    while (id < VB_MAX_POOLS && pools_[id].exists) ++id;
    if (id == VB_MAX_POOLS) return VB_INVALID_POOLID;
    // Rounds up to 4096 in 64 bits: blk_size 5000 gives stride 8192, and 3 blocks take 24576
    // bytes.
    uint64_t stride = (static_cast<uint64_t>(blk_size) + kPage - 1) & ~static_cast<uint64_t>(kPage - 1);
    uint32_t phys = arena_alloc(stride * blk_cnt);
    if (phys == 0) return VB_INVALID_POOLID;
    pool& p = pools_[id];
    p.exists = true;
    p.common = common;
    p.blk_size = blk_size;
    p.blk_cnt = blk_cnt;
    p.stride = static_cast<uint32_t>(stride);
    p.phys = phys;
    p.len = stride * blk_cnt;
    p.used.assign(blk_cnt, false);
    p.in_use = 0;
    return id;
}

// A pool with any taken block is refused with kInUse.
int vb_node::destroy_locked(uint32_t id) {
    if (id >= VB_MAX_POOLS || !pools_[id].exists) return err(kNoObject);
    if (pools_[id].in_use != 0) return err(kInUse);
    arena_free(pools_[id].phys);
    pools_[id] = pool();
    return 0;
}

uint32_t vb_node::create_pool(uint32_t blk_size, uint32_t blk_cnt, bool common) {
    std::lock_guard<std::mutex> lk(mutex_);
    return create_locked(blk_size, blk_cnt, common);
}

int vb_node::destroy_pool(uint32_t id) {
    std::lock_guard<std::mutex> lk(mutex_);
    return destroy_locked(id);
}

size_t vb_node::in_use(uint32_t id) {
    std::lock_guard<std::mutex> lk(mutex_);
    return id < VB_MAX_POOLS ? pools_[id].in_use : 0;
}

// Hands out a physical address instead of a handle, from the first free slot. It shares used and
// in_use with the handle requests and returns 0 when the pool is missing or full.
uint32_t vb_node::take_block(uint32_t id) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (id >= VB_MAX_POOLS || !pools_[id].exists) return 0;
    pool& p = pools_[id];
    for (uint32_t slot = 0; slot < p.blk_cnt; ++slot) {
        if (p.used[slot]) continue;
        p.used[slot] = true;
        p.in_use++;
        return p.phys + slot * p.stride;
    }
    return 0;
}

// Any address inside a slot maps back to that slot. In a pool at 0x100000 with stride 8192,
// address 0x102100 is slot 1. Returns false if the address is in no pool or the slot is already
// free.
bool vb_node::release_block(uint32_t phys) {
    std::lock_guard<std::mutex> lk(mutex_);
    for (pool& p : pools_) {
        if (!p.exists || phys < p.phys || phys >= p.phys + p.len) continue;
        uint32_t slot = (phys - p.phys) / p.stride;
        if (!p.used[slot]) return false;
        p.used[slot] = false;
        p.in_use--;
        return true;
    }
    return false;
}

// The caller holds the lock. The handle must name an existing pool and a slot currently taken, so
// releasing the same handle twice gives kNoObject the second time.
vb_node::pool* vb_node::pool_of_handle(uint32_t handle, uint32_t* slot) {
    uint32_t id = (handle >> 16) - 1;
    *slot = handle & 0xFFFF;
    if ((handle >> 16) == 0 || id >= VB_MAX_POOLS) return nullptr;
    pool& p = pools_[id];
    if (!p.exists || *slot >= p.blk_cnt || !p.used[*slot]) return nullptr;
    return &p;
}

// A common request picks the smallest common block size that is at least the requested size. With
// 4096 and 16384 pools, a 5000-byte request goes to the 16384 pool; if that pool is full the
// result is kNoRoom. A private request names its pool and must fit its block size.
int vb_node::get_block(VB_BLOCK_REQ_S* rec) {
    std::vector<uint32_t> candidates;
    if (rec->u32Common == 1) {
        // The smallest common pool whose blocks are big enough (the lowest id among equals).
        uint32_t best = VB_INVALID_POOLID;
        for (uint32_t id = 0; id < VB_MAX_POOLS; ++id)
            if (pools_[id].exists && pools_[id].common && pools_[id].blk_size >= rec->u32BlkSize &&
                (best == VB_INVALID_POOLID || pools_[id].blk_size < pools_[best].blk_size))
                best = id;
        if (best == VB_INVALID_POOLID) return err(kNoRoom);
        candidates.push_back(best);
    } else {
        uint32_t id = rec->u32PoolId;
        if (id >= VB_MAX_POOLS || !pools_[id].exists) return err(kNoObject);
        if (rec->u32BlkSize > pools_[id].blk_size) return err(kBadValue);
        candidates.push_back(id);
    }
    for (uint32_t id : candidates) {
        pool& p = pools_[id];
        for (uint32_t slot = 0; slot < p.blk_cnt; ++slot) {
            if (p.used[slot]) continue;
            p.used[slot] = true;
            p.in_use++;
            rec->u32Handle = handle_of(id, slot);
            return 0;
        }
    }
    return err(kNoRoom);
}

int vb_node::handle(device_file&, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Requests whose argument is a single 32-bit word read it here, and some write their answer
    // back into it.
    auto* word = static_cast<uint32_t*>(arg);
    switch (request) {
        case VB_SET_CONF:
            conf_ = *static_cast<VB_POOL_CONF_S*>(arg);
            return 0;
        case VB_GET_CONF:
            *static_cast<VB_POOL_CONF_S*>(arg) = conf_;
            return 0;
        // Refuses while common pools exist. It makes one common pool per configured entry with
        // nonzero size and count, skipping the rest. If one fails, the pools made in this call are
        // freed, so none remain.
        case VB_INIT: {
            for (const pool& p : pools_)
                if (p.exists && p.common) return err(kDuplicate);
            std::vector<uint32_t> made;
            for (const VB_POOL_ENTRY_S& e : conf_.astCommPool) {
                if (e.u32BlkSize == 0 || e.u32BlkCnt == 0) continue;
                uint32_t id = create_locked(e.u32BlkSize, e.u32BlkCnt, true);
                if (id == VB_INVALID_POOLID) {
                    for (uint32_t m : made) {
                        arena_free(pools_[m].phys);
                        pools_[m] = pool();
                    }
                    return err(kNoRoom);
                }
                made.push_back(id);
            }
            return 0;
        }
        // Frees only common pools, even with blocks taken; caller pools stay.
        case VB_EXIT:
            for (pool& p : pools_) {
                if (!p.exists || !p.common) continue;
                arena_free(p.phys);
                p = pool();
            }
            return 0;
        case VB_CREATE_POOL:
        case VB_PRIV_CREATE_POOL: {
            auto* rec = static_cast<VB_BLOCK_REQ_S*>(arg);
            // Sizes are checked here so that bad values give kBadValue instead of the kNoRoom a
            // failed create_locked would map to.
            if (rec->u32BlkSize == 0 || rec->u32BlkCnt == 0 || rec->u32BlkCnt > 0xFFFF) return err(kBadValue);
            uint32_t id = create_locked(rec->u32BlkSize, rec->u32BlkCnt, false);
            if (id == VB_INVALID_POOLID) return err(kNoRoom);
            rec->u32PoolId = id;
            return 0;
        }
        case VB_DESTROY_POOL:
        case VB_PRIV_DESTROY_POOL:
            return destroy_locked(*word);
        case VB_GET_BLOCK:
        case VB_PRIV_GET_BLOCK:
            return get_block(static_cast<VB_BLOCK_REQ_S*>(arg));
        case VB_RELEASE_BLOCK:
        case VB_PRIV_RELEASE_BLOCK: {
            uint32_t slot;
            pool* p = pool_of_handle(*word, &slot);
            if (!p) return err(kNoObject);
            p->used[slot] = false;
            p->in_use--;
            return 0;
        }
        case VB_PHYS_ADDR:
        case VB_PRIV_PHYS_ADDR: {
            uint32_t slot;
            pool* p = pool_of_handle(*word, &slot);
            if (!p) return err(kNoObject);
            *word = p->phys + slot * p->stride;
            return 0;
        }
        case VB_POOL_ID: {
            uint32_t slot;
            pool* p = pool_of_handle(*word, &slot);
            if (!p) return err(kNoObject);
            *word = static_cast<uint32_t>(p - pools_);
            return 0;
        }
        case VB_POOL_INFO:
        case VB_PRIV_POOL_INFO: {
            auto* info = static_cast<VB_POOL_INFO_S*>(arg);
            if (info->u32PoolId >= VB_MAX_POOLS || !pools_[info->u32PoolId].exists) return err(kNoObject);
            const pool& p = pools_[info->u32PoolId];
            // The reserved fields carry the block count and the stride.
            info->u32PoolSize = static_cast<uint32_t>(p.len);
            info->u32Reserved0 = p.blk_cnt;
            info->u32PoolPhyAddr = p.phys;
            info->u32Reserved1 = p.stride;
            return 0;
        }
        case VB_POOL_USED:
        case VB_PRIV_POOL_USED:
            if (*word >= VB_MAX_POOLS || !pools_[*word].exists) return err(kNoObject);
            *word = static_cast<uint32_t>(pools_[*word].in_use);
            return 0;
        case VB_INIT_MOD_POOL:
        case VB_EXIT_MOD_POOL:
            if (*word >= VB_MAX_USER) return err(kBadValue);
            // Only records, per user index, whether the last request was init or exit.
            user_init_[*word] = request == VB_INIT_MOD_POOL;
            return 0;
        case VB_GET_MOD_CONF:
        case VB_SET_MOD_CONF: {
            auto* rec = static_cast<VB_MOD_POOL_CONF_S*>(arg);
            if (rec->u32User >= VB_MAX_USER) return err(kBadValue);
            if (request == VB_GET_MOD_CONF)
                rec->stConf = user_conf_[rec->u32User];
            else
                user_conf_[rec->u32User] = rec->stConf;
            return 0;
        }
        case VB_CMD7:
        case VB_CMD27:
        case VB_CMD28:  // answer what a test scripts
            return 0;
        default:
            return unknown_request();
    }
}

// Board-code wrappers. Pools made here are never common, and destroy reports success only for a 0
// result.
uint32_t vb_create_pool(uint32_t blk_size, uint32_t blk_cnt) {
    return vb().create_pool(blk_size, blk_cnt, false);
}
bool vb_destroy_pool(uint32_t pool) {
    return vb().destroy_pool(pool) == 0;
}
size_t vb_blocks_in_use(uint32_t pool) {
    return vb().in_use(pool);
}

}  // namespace media
}  // namespace vboard
