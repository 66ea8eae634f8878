// Media memory: one arena of shared memory mapped below 2 GiB (MAP_32BIT), so a
// kernel address fits the 32-bit words of the shared records as on the device.
// Physical addresses are fake: a fixed base plus the offset in the arena. A free or
// cache operation on an address that no block holds aborts loudly.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standin_internal.h"
#include "vx_base.h"
#include "vxk_standin.h"

namespace {

constexpr uint32_t kPhysBase = 0x80000000u;
constexpr uint32_t kAlign = 4096;

struct block {
    uint32_t len;
    std::string name;
    bool cached;
};
struct alloc_rec {
    std::string zone, name;
    uint32_t len;
};

std::mutex g_m;
uint8_t* g_base = nullptr;
uint32_t g_size = 0;
std::map<uint32_t, block> g_blocks;  // offset -> block
std::vector<alloc_rec> g_allocs;
int g_flush = 0, g_invalid = 0;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "vx_base stand-in: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void ensure_arena() {
    if (g_base) return;
    long mb = 256;
    if (const char* e = std::getenv("VXK_MMZ_MB")) mb = std::atol(e);
    if (mb < 16) mb = 16;
    if (mb > 900) mb = 900;
    g_size = static_cast<uint32_t>(mb) << 20;
    void* p = mmap(nullptr, g_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) die("cannot map the media-memory arena below 2 GiB");
    g_base = static_cast<uint8_t*>(p);
}

// First fit over the gaps between blocks.
bool find_gap(uint32_t len, uint32_t* off) {
    uint32_t at = 0;
    for (auto& b : g_blocks) {
        if (b.first - at >= len) {
            *off = at;
            return true;
        }
        at = b.first + ((b.second.len + kAlign - 1) / kAlign) * kAlign;
    }
    if (g_size - at >= len) {
        *off = at;
        return true;
    }
    return false;
}

const std::pair<const uint32_t, block>* holder(uint32_t off) {
    auto it = g_blocks.upper_bound(off);
    if (it == g_blocks.begin()) return nullptr;
    --it;
    if (off >= it->first + it->second.len) return nullptr;
    return &*it;
}

}  // namespace

namespace vxk {

int mmz_alloc(const char* zone, const char* name, uint32_t len, bool cached, uint32_t* phys, void** virt) {
    std::lock_guard<std::mutex> g(g_m);
    ensure_arena();
    g_allocs.push_back(alloc_rec{zone ? zone : "(null)", name ? name : "", len});
    if (len == 0) return -1;
    uint32_t rounded = ((len + kAlign - 1) / kAlign) * kAlign;
    uint32_t off;
    if (!find_gap(rounded, &off)) return -1;
    g_blocks[off] = block{len, name ? name : "", cached};
    std::memset(g_base + off, 0xA5, len);  // fresh media memory is not zeroed
    *phys = kPhysBase + off;
    *virt = g_base + off;
    return 0;
}

void mmz_free(uint32_t phys, void* virt) {
    std::lock_guard<std::mutex> g(g_m);
    uint32_t off = phys - kPhysBase;
    auto it = g_blocks.find(off);
    if (phys < kPhysBase || it == g_blocks.end()) die("CMPI_MmzFree of an unknown physical address");
    if (virt != g_base + off) die("CMPI_MmzFree with a kernel address that does not match the physical one");
    g_blocks.erase(it);
}

void mmz_check_range(const char* op, const void* virt, uint32_t phys, uint32_t len) {
    std::lock_guard<std::mutex> g(g_m);
    const uint8_t* v = static_cast<const uint8_t*>(virt);
    if (!g_base || v < g_base || v >= g_base + g_size) die(std::string(op) + ": kernel address outside media memory");
    uint32_t off = static_cast<uint32_t>(v - g_base);
    if (phys != kPhysBase + off) die(std::string(op) + ": physical and kernel addresses disagree");
    auto* h = holder(off);
    if (!h || off + len > h->first + h->second.len) die(std::string(op) + ": range outside an allocated block");
}

}  // namespace vxk

extern "C" {

VX_S32 CMPI_MmzMallocNocache(const VX_CHAR* zone, const VX_CHAR* name, VX_U32* phys, VX_VOID** virt, VX_U32 len) {
    vxk::might_sleep("CMPI_MmzMallocNocache");
    if (vxk::should_fail("mmz_nocache")) {
        std::lock_guard<std::mutex> g(g_m);
        g_allocs.push_back(alloc_rec{zone ? zone : "(null)", name ? name : "", len});
        return -1;
    }
    return vxk::mmz_alloc(zone, name, len, false, phys, virt);
}

VX_S32 CMPI_MmzMallocCached(const VX_CHAR* zone, const VX_CHAR* name, VX_U32* phys, VX_VOID** virt, VX_U32 len) {
    vxk::might_sleep("CMPI_MmzMallocCached");
    if (vxk::should_fail("mmz_cached")) {
        std::lock_guard<std::mutex> g(g_m);
        g_allocs.push_back(alloc_rec{zone ? zone : "(null)", name ? name : "", len});
        return -1;
    }
    return vxk::mmz_alloc(zone, name, len, true, phys, virt);
}

VX_VOID CMPI_MmzFree(VX_U32 phys, VX_VOID* virt) {
    vxk::might_sleep("CMPI_MmzFree");
    vxk::mmz_free(phys, virt);
}

VX_VOID vxl_mmb_flush_dcache_byaddr(VX_VOID* virt, VX_U32 phys, VX_U32 len) {
    vxk::mmz_check_range("vxl_mmb_flush_dcache_byaddr", virt, phys, len);
    std::lock_guard<std::mutex> g(g_m);
    ++g_flush;
}

VX_VOID vxl_mmb_invalid_cache_byaddr(VX_VOID* virt, VX_U32 phys, VX_U32 len) {
    vxk::mmz_check_range("vxl_mmb_invalid_cache_byaddr", virt, phys, len);
    std::lock_guard<std::mutex> g(g_m);
    ++g_invalid;
}

int vxk_mmz_blocks(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_blocks.size());
}
size_t vxk_mmz_bytes(void) {
    std::lock_guard<std::mutex> g(g_m);
    size_t n = 0;
    for (auto& b : g_blocks) n += b.second.len;
    return n;
}
void* vxk_mmz_phys_to_virt(VX_U32 phys) {
    std::lock_guard<std::mutex> g(g_m);
    if (!g_base || phys < kPhysBase) return nullptr;
    uint32_t off = phys - kPhysBase;
    return holder(off) ? g_base + off : nullptr;
}
VX_U32 vxk_mmz_virt_to_phys(const void* virt) {
    std::lock_guard<std::mutex> g(g_m);
    const uint8_t* v = static_cast<const uint8_t*>(virt);
    if (!g_base || v < g_base || v >= g_base + g_size) return 0;
    return kPhysBase + static_cast<uint32_t>(v - g_base);
}
int vxk_mmz_alloc_count(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_allocs.size());
}
const char* vxk_mmz_alloc_zone(int n) {
    std::lock_guard<std::mutex> g(g_m);
    return n >= 0 && static_cast<size_t>(n) < g_allocs.size() ? g_allocs[static_cast<size_t>(n)].zone.c_str() : nullptr;
}
const char* vxk_mmz_alloc_name(int n) {
    std::lock_guard<std::mutex> g(g_m);
    return n >= 0 && static_cast<size_t>(n) < g_allocs.size() ? g_allocs[static_cast<size_t>(n)].name.c_str() : nullptr;
}
VX_U32 vxk_mmz_alloc_len(int n) {
    std::lock_guard<std::mutex> g(g_m);
    return n >= 0 && static_cast<size_t>(n) < g_allocs.size() ? g_allocs[static_cast<size_t>(n)].len : 0;
}
int vxk_cache_flush_count(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_flush;
}
int vxk_cache_invalid_count(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_invalid;
}
int vxk_mmz_leak_report(void) {
    std::lock_guard<std::mutex> g(g_m);
    for (auto& b : g_blocks)
        std::fprintf(stderr, "media memory still allocated: \"%s\" phys 0x%x len %u\n", b.second.name.c_str(),
                     kPhysBase + b.first, b.second.len);
    return static_cast<int>(g_blocks.size());
}

}  // extern "C"

namespace vxk {
void reset_mmz_records() {
    std::lock_guard<std::mutex> g(g_m);
    g_allocs.clear();
    g_flush = g_invalid = 0;
}
}  // namespace vxk
