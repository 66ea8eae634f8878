// "/dev/jpeg": the JPEG decoder engine. The decoder writes the picture's
// tables into a mapped register block and feeds the entropy-coded data in
// chunks; stores to the mapped page are not trapped, so the engine acts at
// each wait: it takes the chunk and, at the last one, rebuilds a baseline
// JPEG from the registers, decodes it with libavcodec and writes the 4:2:0
// semi-planar planes, the MCU counts and the luma sum.
#pragma once

#include <vector>

#include "media_internal.h"

namespace vboard {
namespace media {

class jpeg_node : public media_node {
public:
    jpeg_node();
    ~jpeg_node() override;
    void reset_state() override;
    void* mmap(device_file& f, void* addr, size_t len, int prot, int flags, off_t offset) override;
    // Pictures the engine has finished since the last reset.
    int decoded();
    // The JPEG it rebuilt last (for tests).
    std::vector<uint8_t> last_rebuilt();

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    int wait(uint32_t* answer);
    int finish();
    bool take(uint32_t start, uint32_t end);
    int regs_fd_ = -1;
    volatile uint32_t* regs_ = nullptr;
    std::vector<uint8_t> stream_;
    std::vector<uint8_t> rebuilt_;
    int decoded_ = 0;
};

// Rebuilds a baseline JPEG from the register block and the entropy-coded
// data (empty when the registers describe none).
std::vector<uint8_t> jpeg_rebuild(const volatile uint32_t* regs, const std::vector<uint8_t>& entropy);
// Decodes `jpeg` and writes the planes where the registers say; false when
// the picture cannot be decoded or does not fit the arena.
bool jpeg_engine_decode(volatile uint32_t* regs, const std::vector<uint8_t>& jpeg);

}  // namespace media
}  // namespace vboard
