// Board around the SoC: GPIO registers mapped through "/dev/mem" for the four
// signal indicators and the board-variant input, the indicator states the status
// page shows, and board hooks that do nothing on this board.
#pragma once

#include <cstddef>
#include <cstdint>

// User address of physical address `phys` (size bytes), or null. Mappings are
// shared by reference count; the list is safe to build from several threads.
void* memmap(uint32_t phys, uint32_t size);
// 0, or -1 when addr lies in no mapping.
int memunmap(void* addr);
// Number of mapping nodes (for tests of the list).
size_t memmap_node_count();

// 1 when the board-variant input reads non-zero (no SDI pin multiplexing), else 0.
int board_variant_strap();
void board_led_write(int group, int lit);
void board_video_led_set(int group, int signal);
int board_video_led_state(int group);
void board_audio_led_set(int flag);
int board_audio_led_state();

int board_hook_ifconfig(int v);
int board_hook_clock(int v);
int board_hook_ping(int v);
int board_hook_record_button(int v);
int board_hook_record_led(int v);
int board_hook_push_state(int v);
int board_hook_modem_state(int v);
int board_hook_net_state(int v);
