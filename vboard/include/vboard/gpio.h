// The board's GPIO pages (banks 0x12220000, 0x12240000, 0x12290000): plain
// memory behind "/dev/mem", so tests read what the system wrote (indicator
// levels) and set what it reads (the board-variant strap at 0x12240100).
#pragma once

#include <cstdint>

namespace vboard {
namespace gpio {

// The 32-bit word at a physical address inside one of the three pages; reads
// of any other address give 0 and writes are ignored.
uint32_t read_word(uint32_t phys);
void write_word(uint32_t phys, uint32_t value);
// Zeroes all three pages.
void clear();

}  // namespace gpio
}  // namespace vboard
