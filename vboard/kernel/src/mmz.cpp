// Media memory from the board's arena: physical addresses are the board's fake
// 32-bit ones, and each block is mapped through the board's "/dev/mem" below 2 GiB
// (MAP_32BIT), so a kernel address fits the 32-bit words of the shared records as
// on the device, and user space maps the very same bytes by physical address. A
// free or cache operation on an address that no block holds aborts loudly.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "standin_internal.h"
#include "vboard/media.h"
#include "vx_base.h"
#include "vxk_standin.h"

namespace {

constexpr uint32_t kPage = 4096;

// len is the requested size, which all range checks use; mapped is len rounded up to pages, the
// size mapped and unmapped.
struct block {
    uint32_t len;
    uint32_t mapped;
    uint8_t* virt;
    std::string name;
    bool cached;
};
// One record per request, kept even when it fails or has length 0, until reset_mmz_records.
struct alloc_rec {
    std::string zone, name;
    uint32_t len;
};

std::mutex g_m;
int g_mem_fd = -1;
std::map<uint32_t, block> g_blocks;  // physical address -> block
std::vector<alloc_rec> g_allocs;
// Counts only; the cache calls do no cache work.
int g_flush = 0, g_invalid = 0;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "vx_base stand-in: %s\n", what.c_str());
    // Flushed before abort so the message is not lost.
    std::fflush(stderr);
    std::abort();
}

// The block holding physical address phys, or nullptr.
std::pair<const uint32_t, block>* holder(uint32_t phys) {
    // upper_bound finds the first block starting above phys; stepping back gives the last one at
    // or below it. A 100-byte block at 0x1000 holds 0x1063 but not 0x1064.
    auto it = g_blocks.upper_bound(phys);
    if (it == g_blocks.begin()) return nullptr;
    --it;
    if (phys >= it->first + it->second.len) return nullptr;
    return &*it;
}

std::pair<const uint32_t, block>* holder_virt(const void* virt) {
    const uint8_t* v = static_cast<const uint8_t*>(virt);
    // Blocks are keyed by physical address, so a kernel address needs a linear scan.
    for (auto& b : g_blocks)
        if (v >= b.second.virt && v < b.second.virt + b.second.len) return &b;
    return nullptr;
}

}  // namespace

namespace vxk {

int mmz_alloc(const char* zone, const char* name, uint32_t len, bool cached, uint32_t* phys, void** virt) {
    std::lock_guard<std::mutex> g(g_m);
    // Recorded before any check, so a zero-length request still shows in the history.
    g_allocs.push_back(alloc_rec{zone ? zone : "(null)", name ? name : "", len});
    if (len == 0) return -1;
    if (g_mem_fd < 0) {
        // Opened on first allocation and kept for every later mapping.
        g_mem_fd = plat_open("/dev/mem", O_RDWR | O_SYNC);
        if (g_mem_fd < 0) die("cannot open the board's /dev/mem");
    }
    // Rounds up to whole pages: 5000 bytes map 8192.
    uint32_t mapped = (len + kPage - 1) / kPage * kPage;
    uint32_t p = vboard::media::arena_alloc(mapped);
    if (p == 0) return -1;
    // The arena's physical address is the file offset, so user space can map the same bytes by it.
    void* v = plat_mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_32BIT, g_mem_fd, static_cast<off_t>(p));
    if (v == MAP_FAILED) {
        vboard::media::arena_free(p);
        return -1;
    }
    // A mapping that ends past 4 GiB could not fit a 32-bit word.
    if (reinterpret_cast<uintptr_t>(v) + mapped > (uintptr_t(1) << 32)) die("media memory mapped above 4 GiB");
    std::memset(v, 0xA5, len);  // fresh media memory is not zeroed
    // phys and virt are written only on success; each failure returns -1 and leaves them as they
    // were.
    g_blocks[p] = block{len, mapped, static_cast<uint8_t*>(v), name ? name : "", cached};
    *phys = p;
    *virt = v;
    return 0;
}

void mmz_free(uint32_t phys, void* virt) {
    std::lock_guard<std::mutex> g(g_m);
    // phys and virt must both be a block's exact start; interior addresses abort.
    auto it = g_blocks.find(phys);
    if (it == g_blocks.end()) die("CMPI_MmzFree of an unknown physical address");
    if (virt != it->second.virt) die("CMPI_MmzFree with a kernel address that does not match the physical one");
    // Unmaps the page-rounded length, then returns the pages to the arena.
    plat_munmap(it->second.virt, it->second.mapped);
    vboard::media::arena_free(phys);
    g_blocks.erase(it);
}

void mmz_check_range(const char* op, const void* virt, uint32_t phys, uint32_t len) {
    std::lock_guard<std::mutex> g(g_m);
    auto* h = holder_virt(virt);
    if (!h) die(std::string(op) + ": kernel address outside media memory");
    // Both addresses must share one offset: a block at 0x2000 mapped at V pairs V + 0x10 only with
    // 0x2010.
    uint32_t off = static_cast<uint32_t>(static_cast<const uint8_t*>(virt) - h->second.virt);
    if (phys != h->first + off) die(std::string(op) + ": physical and kernel addresses disagree");
    // Checked against the requested length, not the page-rounded mapping.
    if (off + len > h->second.len) die(std::string(op) + ": range outside an allocated block");
}

}  // namespace vxk

extern "C" {

VX_S32 CMPI_MmzMallocNocache(const VX_CHAR* zone, const VX_CHAR* name, VX_U32* phys, VX_VOID** virt, VX_U32 len) {
    vxk::might_sleep("CMPI_MmzMallocNocache");
    // An injected failure is still recorded, so the history counts every attempt.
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
    if (phys == 0 && virt == nullptr) return;  // as the kernel's free of nothing
    // Anything other than both zero reaches mmz_free, which aborts if phys or virt is zero.
    vxk::mmz_free(phys, virt);
}

VX_VOID vxl_mmb_flush_dcache_byaddr(VX_VOID* virt, VX_U32 phys, VX_U32 len) {
    vxk::mmz_check_range("vxl_mmb_flush_dcache_byaddr", virt, phys, len);
    // Locked only after mmz_check_range has released the mutex, which is not recursive.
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
    // Sums requested lengths, not mapped pages.
    for (auto& b : g_blocks) n += b.second.len;
    return n;
}
void* vxk_mmz_phys_to_virt(VX_U32 phys) {
    std::lock_guard<std::mutex> g(g_m);
    auto* h = holder(phys);
    // Any address inside a block maps to the matching kernel address.
    return h ? h->second.virt + (phys - h->first) : nullptr;
}
VX_U32 vxk_mmz_virt_to_phys(const void* virt) {
    std::lock_guard<std::mutex> g(g_m);
    auto* h = holder_virt(virt);
    // 0 means not found; since mmz_alloc treats 0 from arena_alloc as failure, no block starts at
    // 0.
    return h ? h->first + static_cast<uint32_t>(static_cast<const uint8_t*>(virt) - h->second.virt) : 0;
}
int vxk_mmz_alloc_count(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_allocs.size());
}
const char* vxk_mmz_alloc_zone(int n) {
    std::lock_guard<std::mutex> g(g_m);
    // The pointer lives in g_allocs and holds only until another record is added or the records
    // are reset.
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
// Prints each block still held and returns their count, 0 when nothing is left.
int vxk_mmz_leak_report(void) {
    std::lock_guard<std::mutex> g(g_m);
    for (auto& b : g_blocks)
        std::fprintf(stderr, "media memory still allocated: \"%s\" phys 0x%x len %u\n", b.second.name.c_str(),
                     b.first, b.second.len);
    return static_cast<int>(g_blocks.size());
}

}  // extern "C"

namespace vxk {
// Clears the history and counters but leaves live blocks, so block counts and leak reports still
// see them.
void reset_mmz_records() {
    std::lock_guard<std::mutex> g(g_m);
    g_allocs.clear();
    g_flush = g_invalid = 0;
}
}  // namespace vxk
