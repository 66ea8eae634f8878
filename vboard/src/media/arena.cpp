// Media memory: one sparse memfd behind fake physical addresses from 0x40000000.
// Allocations are page-aligned and take the lowest free range, so few pages are
// ever touched; a freed range gives its pages back (hole punch).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>

#include "media_internal.h"

namespace vboard {
namespace media {
namespace {

constexpr uint64_t kPage = 4096;

struct arena_state {
    std::mutex mutex;
    int fd = -1;
    uint8_t* view = nullptr;              // the board's own mapping of the whole arena
    std::map<uint64_t, uint64_t> blocks;  // offset -> length
};

// Built on first use and never freed. A failed memfd or resize aborts, because every media address
// depends on the arena. MAP_NORESERVE with the sparse file means pages are backed only once
// touched.
arena_state& a() {
    static arena_state* s = [] {
        auto* st = new arena_state;
        st->fd = memfd_create("vboard-media", MFD_CLOEXEC);
        if (st->fd < 0 || ftruncate(st->fd, static_cast<off_t>(kArenaSize)) != 0) {
            perror("vboard: media arena");
            abort();
        }
        void* v = ::mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, st->fd, 0);
        if (v == MAP_FAILED) {
            perror("vboard: media arena view");
            abort();
        }
        st->view = static_cast<uint8_t*>(v);
        return st;
    }();
    return *s;
}

void punch(uint64_t off, uint64_t len) {
    fallocate(a().fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(off), static_cast<off_t>(len));
}

}  // namespace

int arena_fd() { return a().fd; }

bool in_arena(uint64_t phys, uint64_t len) {
    // Checks len against kArenaSize before subtracting, so the range test never forms phys + len
    // and cannot overflow.
    return phys >= kPhysBase && len <= kArenaSize && phys - kPhysBase <= kArenaSize - len;
}

// Maps the arena at the given physical address into the caller's space; an address outside it
// fails like mmap, with ENXIO and MAP_FAILED.
void* arena_map(void* addr, size_t len, int prot, int flags, uint64_t phys) {
    if (!in_arena(phys, len)) {
        fprintf(stderr, "vboard: no media memory at physical 0x%llx (+%zu bytes)\n",
                static_cast<unsigned long long>(phys), len);
        errno = ENXIO;
        return MAP_FAILED;
    }
    return ::mmap(addr, len, prot, flags, a().fd, static_cast<off_t>(phys - kPhysBase));
}

// First fit over blocks sorted by offset, with at tracking the end of the previous block. With
// blocks at 0 (8192 bytes) and 16384 (4096 bytes), a 5000-byte request rounds to 8192. The gap
// from 8192 to 16384 fits it, so the call returns kPhysBase + 8192. It returns 0 on failure.
uint32_t arena_alloc(uint64_t len) {
    if (len == 0 || len > kArenaSize) return 0;
    len = (len + kPage - 1) & ~(kPage - 1);
    std::lock_guard<std::mutex> lk(a().mutex);
    uint64_t at = 0;
    for (const auto& b : a().blocks) {
        if (b.first - at >= len) break;
        at = b.first + b.second;
    }
    // With no gap found, at is the end of the last block, and the tail must still fit.
    if (at + len > kArenaSize) return 0;
    a().blocks[at] = len;
    return static_cast<uint32_t>(kPhysBase + at);
}

// Only the exact start of a block frees it; its pages are punched out of the memfd before the
// record goes.
bool arena_free(uint32_t phys) {
    std::lock_guard<std::mutex> lk(a().mutex);
    auto it = a().blocks.find(static_cast<uint64_t>(phys) - kPhysBase);
    if (phys < kPhysBase || it == a().blocks.end()) return false;
    punch(it->first, it->second);
    a().blocks.erase(it);
    return true;
}

uint64_t arena_block_len(uint32_t phys) {
    std::lock_guard<std::mutex> lk(a().mutex);
    auto it = a().blocks.find(static_cast<uint64_t>(phys) - kPhysBase);
    return (phys < kPhysBase || it == a().blocks.end()) ? 0 : it->second;
}

size_t arena_live() {
    std::lock_guard<std::mutex> lk(a().mutex);
    return a().blocks.size();
}

void* arena_ptr(uint32_t phys, uint64_t len) {
    if (!in_arena(phys, len)) return nullptr;
    return a().view + (phys - kPhysBase);
}

// Gives back every block's pages and forgets them; the fd and the board's own view stay mapped.
void arena_reset() {
    std::lock_guard<std::mutex> lk(a().mutex);
    for (const auto& b : a().blocks) punch(b.first, b.second);
    a().blocks.clear();
}

}  // namespace media
}  // namespace vboard
