// GPIO pages of the board: one memfd of three pages, mapped by "/dev/mem" at the
// banks' physical addresses.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

#include "../board_internal.h"
#include "media_internal.h"
#include "vboard/gpio.h"

namespace vboard {
namespace gpio {
namespace {

constexpr uint32_t kBanks[3] = {0x12220000u, 0x12240000u, 0x12290000u};
constexpr uint32_t kPage = 4096;

struct pages {
    int fd = -1;
    uint8_t* mem = nullptr;
};

// Built on first use; any failure leaves mem null instead of aborting, so reads return 0, writes
// are dropped and install_gpio maps nothing.
pages& pg() {
    static pages* p = [] {
        auto* q = new pages;
        q->fd = ::memfd_create("vboard-gpio", MFD_CLOEXEC);
        if (q->fd >= 0 && ::ftruncate(q->fd, 3 * kPage) == 0) {
            void* m = ::mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_SHARED, q->fd, 0);
            if (m != MAP_FAILED) q->mem = static_cast<uint8_t*>(m);
        }
        return q;
    }();
    return *p;
}

// Only aligned 32-bit words inside one of the three bank pages resolve; bank i is backed by the
// page at offset i*4096 in the memfd.
uint32_t* word_at(uint32_t phys) {
    if (!pg().mem || (phys & 3) != 0) return nullptr;
    for (int i = 0; i < 3; ++i)
        if (phys >= kBanks[i] && phys < kBanks[i] + kPage)
            return reinterpret_cast<uint32_t*>(pg().mem + i * kPage + (phys - kBanks[i]));
    return nullptr;
}

}  // namespace

uint32_t read_word(uint32_t phys) {
    uint32_t* w = word_at(phys);
    // Atomic because the same pages are also mapped through "/dev/mem" and may change at any
    // moment.
    return w ? __atomic_load_n(w, __ATOMIC_SEQ_CST) : 0;
}

void write_word(uint32_t phys, uint32_t value) {
    if (uint32_t* w = word_at(phys)) __atomic_store_n(w, value, __ATOMIC_SEQ_CST);
}

void clear() {
    if (pg().mem) memset(pg().mem, 0, 3 * kPage);
}

}  // namespace gpio

namespace media {

// Adds a memory window for each bank's page once per process, each pointing at that bank's page in
// the memfd.
void install_gpio() {
    static std::once_flag once;
    std::call_once(once, [] {
        gpio::pages& p = gpio::pg();
        if (p.fd < 0) return;
        for (int i = 0; i < 3; ++i) add_mem_window(gpio::kBanks[i], gpio::kPage, p.fd, static_cast<off_t>(i * gpio::kPage));
    });
}

}  // namespace media

}  // namespace vboard
