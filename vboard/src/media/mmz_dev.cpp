// "/dev/mmz_userdev": m10 allocates, m20/m21 map into the process, m22 unmaps,
// m12 frees; d50 checks a flush range, c40 flushes everything.
#include <sys/mman.h>

#include <cstring>

#include "mkp_jpeg.h"
#include "mkp_mmz.h"
#include "mmz_dev.h"

namespace vboard {
namespace media {
namespace {
// All refusals from this node use the VX_ID_SYS module code.
int err(int code) { return board_err(VX_ID_SYS, code); }
}  // namespace

void mmz_node::unmap(buffer& b) {
    // After this, user is null, so a second call does nothing.
    if (b.user) ::munmap(b.user, b.len);
    b.user = nullptr;
}

int mmz_node::alloc_buffer(uint64_t len, uint32_t& phys_out) {
    uint32_t phys = arena_alloc(len);
    if (phys == 0) return err(kNoRoom);
    // The recorded length is the block length reported by the arena, not the requested len.
    buffers_[phys].len = arena_block_len(phys);
    phys_out = phys;
    return 0;
}

int mmz_node::map_buffer(uint32_t phys, void*& user) {
    auto it = buffers_.find(phys);
    if (it == buffers_.end()) return err(kNoObject);
    // A buffer is mapped once; later map requests return the same address.
    if (!it->second.user) {
        void* p = arena_map(nullptr, it->second.len, PROT_READ | PROT_WRITE, MAP_SHARED, it->first);
        if (p == MAP_FAILED) return err(kNoRoom);
        it->second.user = p;
    }
    user = it->second.user;
    return 0;
}

int mmz_node::unmap_buffer(uint32_t phys) {
    auto it = buffers_.find(phys);
    if (it == buffers_.end()) return err(kNoObject);
    unmap(it->second);
    return 0;
}

int mmz_node::free_buffer(uint32_t phys) {
    auto it = buffers_.find(phys);
    if (it == buffers_.end()) return err(kNoObject);
    // Unmapping happens before arena_free, and the record is erased last.
    unmap(it->second);
    arena_free(it->first);
    buffers_.erase(it);
    return 0;
}

void mmz_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    // Buffers are unmapped but not freed here; reset calls arena_reset afterwards.
    for (auto& kv : buffers_) unmap(kv.second);
    buffers_.clear();
    jpeg_zone_.clear();
}

void mmz_node::set_jpeg_zone(const std::string& zone) {
    std::lock_guard<std::mutex> lk(mutex_);
    jpeg_zone_ = zone;
}

// The decoder's 76-byte record: the same buffers, other request numbers.
int mmz_node::jpeg_request(unsigned long request, void* arg) {
    auto* rec = static_cast<MMZ_JPEG_BUF_S*>(arg);
    switch (request) {
        case IOC_JPEG_MMB_ALLOC: {
            // The extra zeroed byte keeps the zone name terminated even when the record's field is
            // full. An empty jpeg_zone_ accepts any zone.
            char zone[sizeof rec->acZoneName + 1] = {};
            memcpy(zone, rec->acZoneName, sizeof rec->acZoneName);
            if (rec->u32Size == 0 || (!jpeg_zone_.empty() && jpeg_zone_ != zone)) return err(kNoRoom);
            return alloc_buffer(rec->u32Size, rec->u32PhyAddr);
        }
        case IOC_JPEG_MMB_REMAP_CACHED:
            return map_buffer(rec->u32PhyAddr, rec->pUserAddr);
        case IOC_JPEG_MMB_UNMAP:
            return unmap_buffer(rec->u32PhyAddr);
        case IOC_JPEG_MMB_FREE:
            return free_buffer(rec->u32PhyAddr);
        case IOC_JPEG_MMB_PHYS_OF: {
            // Only addresses inside a buffer this node mapped have a physical address.
            auto* user = static_cast<uint8_t*>(rec->pUserAddr);
            for (const auto& kv : buffers_) {
                auto* base = static_cast<uint8_t*>(kv.second.user);
                // Only mapped buffers can match. For a buffer at phys 0x100000, the address
                // base+0x40 gives 0x100040.
                if (base && user >= base && user < base + kv.second.len) {
                    rec->u32PhyAddr = kv.first + static_cast<uint32_t>(user - base);
                    return 0;
                }
            }
            return err(kNoObject);
        }
        default:
            return unknown_request();
    }
}

size_t mmz_node::live() {
    std::lock_guard<std::mutex> lk(mutex_);
    return buffers_.size();
}

int mmz_node::handle(device_file&, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lk(mutex_);
    // A full flush is accepted without checks.
    if (request == IOC_MMB_FLUSH_DCACHE) return 0;
    if (request == IOC_MMB_FLUSH_DCACHE_DIRTY) {
        auto* rec = static_cast<MMZ_FLUSH_S*>(arg);
        for (const auto& kv : buffers_) {
            uint64_t start = kv.first, end = start + kv.second.len;
            // The range must lie inside one buffer, and the sum is taken in 64 bits. A buffer at
            // 0x1000 of length 0x2000 accepts 0x1800 with length 0x800.
            if (rec->u32PhyAddr >= start && rec->u32PhyAddr + static_cast<uint64_t>(rec->u32Len) <= end) return 0;
        }
        return err(kBadValue);
    }
    // JPEG requests are recognised by the size of their record.
    if (_IOC_SIZE(request) == sizeof(MMZ_JPEG_BUF_S)) return jpeg_request(request, arg);
    auto* rec = static_cast<MMZ_USER_BUF_S*>(arg);
    switch (request) {
        case IOC_MMB_ALLOC:
            // A zero length is refused before the arena is asked.
            if (rec->u32Len == 0) return err(kBadValue);
            return alloc_buffer(rec->u32Len, rec->u32PhyAddr);
        case IOC_MMB_USER_REMAP:
        case IOC_MMB_USER_REMAP_CACHED:
            return map_buffer(rec->u32PhyAddr, rec->pUserAddr);
        case IOC_MMB_USER_UNMAP:
            return unmap_buffer(rec->u32PhyAddr);
        case IOC_MMB_FREE:
            return free_buffer(rec->u32PhyAddr);
        default:
            return unknown_request();
    }
}

size_t mmz_live() { return mmz().live(); }
void mmz_set_jpeg_zone(const std::string& zone) { mmz().set_jpeg_zone(zone); }

}  // namespace media
}  // namespace vboard
