/*
 * Maps physical register ranges through /dev/mem into a list of page-aligned nodes shared by
 * reference count. memmap reuses a node that covers the request, otherwise maps new pages.
 * memunmap releases the node holding an address and unmaps it when the last reference goes. The
 * LED and variant functions map their registers once, in function-local statics, and then read or
 * write them directly. The indicator states are kept in atomics for readers.
 */
#include "board/board_registers.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace {

// base and len describe a page-aligned mapping at addr; refs counts the memmap calls it satisfied.
struct board_map_node {
    uint32_t base;
    uint8_t* addr;
    uint32_t len;
    int refs;
    board_map_node* next;
};

// Both the timer and the main thread map on first use: one lock for the list.
std::mutex g_map_mutex;
board_map_node* g_map_head = nullptr;
int g_mem_fd = -1;

constexpr uint32_t kPage = 4096;

std::atomic<uint8_t> g_video_led[4];
std::atomic<uint8_t> g_audio_led{0};

}  // namespace

void* memmap(uint32_t phys, uint32_t size) {
    if (size == 0) {
        puts("memmap():size can't be zero!");
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(g_map_mutex);
    board_map_node* tail = nullptr;
    for (board_map_node* n = g_map_head; n; n = n->next) {
        tail = n;
        // Only a request lying wholly inside an existing node reuses it; a partial overlap maps
        // new pages.
        if (phys >= n->base && uint64_t(phys) + size <= uint64_t(n->base) + n->len) {
            ++n->refs;
            return n->addr + (phys - n->base);
        }
    }
    if (g_mem_fd < 0) {
        g_mem_fd = plat_open("/dev/mem", O_RDWR | O_SYNC);
        if (g_mem_fd < 0) {
            printf("memmap():open %s error!\n", "/dev/mem");
            return nullptr;
        }
    }
    const uint32_t base = phys & ~(kPage - 1);
    // Example: phys 0x12290008, size 4: base 0x12290000, (4+8-1)&~4095 = 0, so len 4096. With page
    // offset 4094 and size 4 the range crosses a page, giving 8192.
    const uint32_t len = ((size + (phys % kPage) - 1) & ~(kPage - 1)) + kPage;
    void* p = plat_mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, g_mem_fd, static_cast<off_t>(base));
    if (p == MAP_FAILED || p == nullptr) {
        printf("memmap():mmap @ 0x%x error!\n", base);
        return nullptr;
    }
    // Nodes come from malloc and go back through free in memunmap.
    auto* node = static_cast<board_map_node*>(malloc(sizeof(board_map_node)));
    if (!node) {
        puts("memmap():malloc new node failed!");
        plat_munmap(p, len);
        return nullptr;
    }
    *node = {base, static_cast<uint8_t*>(p), len, 1, nullptr};
    // New nodes go on the tail, so the first node found by a lookup is the oldest covering one.
    if (tail)
        tail->next = node;
    else
        g_map_head = node;
    return node->addr + (phys % kPage);
}

int memunmap(void* addr) {
    std::lock_guard<std::mutex> lk(g_map_mutex);
    auto* a = static_cast<uint8_t*>(addr);
    board_map_node* prev = nullptr;
    for (board_map_node* n = g_map_head; n; prev = n, n = n->next) {
        // Any address inside a node matches, not only the exact pointer memmap returned.
        if (a < n->addr || a >= n->addr + n->len) continue;
        if (--n->refs > 0) return 0;
        puts("memunmap(): map node will be remove!");
        if (prev)
            prev->next = n->next;
        else
            g_map_head = n->next;
        if (plat_munmap(n->addr, n->len) != 0) puts("memunmap(): munmap failed!");
        free(n);
        return 0;
    }
    puts("memunmap(): address have not been mmaped!");
    return -1;
}

size_t memmap_node_count() {
    std::lock_guard<std::mutex> lk(g_map_mutex);
    size_t count = 0;
    for (board_map_node* n = g_map_head; n; n = n->next) ++count;
    return count;
}

int board_variant_strap() {
    // Mapped on the first call only; the reference is kept for the life of the process.
    static volatile uint32_t* reg = static_cast<volatile uint32_t*>(memmap(0x12240100, 4));
    // An unmapped register reads as a board without SDI multiplexing.
    if (!reg) return 1;
    return *reg != 0 ? 1 : 0;
}

void board_led_write(int group, int lit) {
    struct led {
        uint32_t reg;
        uint32_t dark;
    };
    // Each entry holds a register address and the value that darkens it; lit writes 0.
    static const led kLeds[4] = {{0x12290008, 2}, {0x12290004, 1}, {0x12240008, 2}, {0x12240004, 1}};
    static volatile uint32_t* regs[4] = {
        static_cast<volatile uint32_t*>(memmap(kLeds[0].reg, 4)),
        static_cast<volatile uint32_t*>(memmap(kLeds[1].reg, 4)),
        static_cast<volatile uint32_t*>(memmap(kLeds[2].reg, 4)),
        static_cast<volatile uint32_t*>(memmap(kLeds[3].reg, 4)),
    };
    if (group < 0 || group > 3 || !regs[group]) return;
    *regs[group] = lit ? 0 : kLeds[group].dark;
}

void board_video_led_set(int group, int signal) {
    if (group < 0 || group > 3) return;
    const uint8_t flag = signal ? 1 : 0;
    // The register is written only when the state changes. The atomics start at 0, so a first call
    // with signal 0 writes nothing.
    if (g_video_led[group].load() == flag) return;
    g_video_led[group].store(flag);
    board_led_write(group, flag);
}

int board_video_led_state(int group) {
    if (group < 0 || group > 3) return 0;
    return g_video_led[group].load();
}

// Only records the state; no register is written.
void board_audio_led_set(int flag) { g_audio_led.store(flag ? 1 : 0); }
int board_audio_led_state() { return g_audio_led.load(); }

// These hooks return their argument unchanged, except the record-button hook, which returns 0.
int board_hook_ifconfig(int v) { return v; }
int board_hook_clock(int v) { return v; }
int board_hook_ping(int v) { return v; }
int board_hook_record_button(int) { return 0; }
int board_hook_record_led(int v) { return v; }
int board_hook_push_state(int v) { return v; }
int board_hook_modem_state(int v) { return v; }
int board_hook_net_state(int v) { return v; }
