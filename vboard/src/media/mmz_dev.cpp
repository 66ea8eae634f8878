// "/dev/mmz_userdev": m10 allocates, m20/m21 map into the process, m22 unmaps,
// m12 frees; d50 checks a flush range, c40 flushes everything.
#include <sys/mman.h>

#include "mkp_mmz.h"
#include "mmz_dev.h"

namespace vboard {
namespace media {
namespace {
int err(int code) { return board_err(VX_ID_SYS, code); }
}  // namespace

void mmz_node::unmap(buffer& b) {
    if (b.user) ::munmap(b.user, b.len);
    b.user = nullptr;
}

void mmz_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto& kv : buffers_) unmap(kv.second);
    buffers_.clear();
}

size_t mmz_node::live() {
    std::lock_guard<std::mutex> lk(mutex_);
    return buffers_.size();
}

int mmz_node::handle(device_file&, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (request == IOC_MMB_FLUSH_DCACHE) return 0;
    if (request == IOC_MMB_FLUSH_DCACHE_DIRTY) {
        auto* rec = static_cast<MMZ_FLUSH_S*>(arg);
        for (const auto& kv : buffers_) {
            uint64_t start = kv.first, end = start + kv.second.len;
            if (rec->u32PhyAddr >= start && rec->u32PhyAddr + static_cast<uint64_t>(rec->u32Len) <= end) return 0;
        }
        return err(kBadValue);
    }
    auto* rec = static_cast<MMZ_USER_BUF_S*>(arg);
    switch (request) {
        case IOC_MMB_ALLOC: {
            if (rec->u32Len == 0) return err(kBadValue);
            uint32_t phys = arena_alloc(rec->u32Len);
            if (phys == 0) return err(kNoRoom);
            buffers_[phys].len = arena_block_len(phys);
            rec->u32PhyAddr = phys;
            return 0;
        }
        case IOC_MMB_USER_REMAP:
        case IOC_MMB_USER_REMAP_CACHED: {
            auto it = buffers_.find(rec->u32PhyAddr);
            if (it == buffers_.end()) return err(kNoObject);
            if (!it->second.user) {
                void* p = arena_map(nullptr, it->second.len, PROT_READ | PROT_WRITE, MAP_SHARED, it->first);
                if (p == MAP_FAILED) return err(kNoRoom);
                it->second.user = p;
            }
            rec->pUserAddr = it->second.user;
            return 0;
        }
        case IOC_MMB_USER_UNMAP: {
            auto it = buffers_.find(rec->u32PhyAddr);
            if (it == buffers_.end()) return err(kNoObject);
            unmap(it->second);
            return 0;
        }
        case IOC_MMB_FREE: {
            auto it = buffers_.find(rec->u32PhyAddr);
            if (it == buffers_.end()) return err(kNoObject);
            unmap(it->second);
            arena_free(it->first);
            buffers_.erase(it);
            return 0;
        }
        default:
            return unknown_request();
    }
}

size_t mmz_live() { return mmz().live(); }

}  // namespace media
}  // namespace vboard
