// "/dev/mem": maps the arena, or a window a board driver added (GPIO pages).
// Any other physical address fails loudly; the host's own node is never reached.
#include <errno.h>
#include <stdio.h>
#include <sys/mman.h>

#include <vector>

#include "mem_dev.h"

namespace vboard {
namespace media {
namespace {

struct window {
    uint64_t phys, len;
    int fd;
    off_t fd_offset;
};

std::mutex& windows_lock() {
    static std::mutex m;
    return m;
}
std::vector<window>& windows() {
    static std::vector<window>* w = new std::vector<window>;
    return *w;
}

}  // namespace

void add_mem_window(uint32_t phys, uint64_t len, int fd, off_t fd_offset) {
    std::lock_guard<std::mutex> lk(windows_lock());
    windows().push_back({phys, len, fd, fd_offset});
}

void* mem_node::mmap(device_file&, void* addr, size_t len, int prot, int flags, off_t offset) {
    uint64_t phys = static_cast<uint64_t>(offset);
    if (in_arena(phys, len)) {
        void* p = arena_map(addr, len, prot, flags, phys);
        if (p != MAP_FAILED) log_mapping(path(), phys, len);
        return p;
    }
    {
        std::lock_guard<std::mutex> lk(windows_lock());
        for (const window& w : windows())
            if (phys >= w.phys && phys - w.phys + len <= w.len) {
                log_mapping(path(), phys, len);
                return ::mmap(addr, len, prot, flags, w.fd, w.fd_offset + static_cast<off_t>(phys - w.phys));
            }
    }
    fprintf(stderr, "vboard: /dev/mem: nothing at physical 0x%llx (+%zu bytes)\n",
            static_cast<unsigned long long>(phys), len);
    errno = ENXIO;
    return MAP_FAILED;
}

}  // namespace media
}  // namespace vboard
