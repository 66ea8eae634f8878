/*
 * Emulates the JPEG engine node. At construction it creates a register page backed by a memfd,
 * which processes map through mmap and write into directly. At each JPEG_IOC_WAIT it reads the
 * chunk kind and bounds from that page and appends the chunk's arena bytes to stream_. On a final
 * chunk it passes the registers and the gathered stream to jpeg_rebuild and then
 * jpeg_engine_decode. The handler, reset_state, decoded and last_rebuilt all take mutex_, so wait,
 * take and finish run under it.
 */
#include "jpeg_dev.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "mkp_jpeg.h"

namespace vboard {
namespace media {
namespace {
constexpr size_t kRegPage = 4096;
// Registers are addressed by byte offset, as in the register map, so offset 8 reads regs[2].
uint32_t reg(const volatile uint32_t* regs, unsigned offset) {
    return regs[offset / 4];
}
}  // namespace

jpeg_node::jpeg_node() : media_node("/dev/jpeg") {
    // Because the page lives in a memfd, the node's own mapping and every mapping made by mmap
    // below share one page. If memfd_create, ftruncate or mmap fails, regs_ stays null and mmap
    // refuses with ENXIO.
    regs_fd_ = memfd_create("vboard-jpeg-regs", MFD_CLOEXEC);
    if (regs_fd_ >= 0 && ftruncate(regs_fd_, kRegPage) == 0) {
        void* p = ::mmap(nullptr, kRegPage, PROT_READ | PROT_WRITE, MAP_SHARED, regs_fd_, 0);
        if (p != MAP_FAILED) {
            regs_ = static_cast<volatile uint32_t*>(p);
        }
    }
}

jpeg_node::~jpeg_node() {
    if (regs_ != nullptr) {
        ::munmap(const_cast<uint32_t*>(regs_), kRegPage);
    }
    if (regs_fd_ >= 0) {
        ::close(regs_fd_);
    }
}

void jpeg_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    stream_.clear();
    rebuilt_.clear();
    decoded_ = 0;
    if (regs_ != nullptr) {
        // This clears the shared page, so processes that still map it also see zeros.
        memset(const_cast<uint32_t*>(regs_), 0, kRegPage);
    }
}

void* jpeg_node::mmap(device_file&, void* addr, size_t len, int prot, int flags, off_t offset) {
    if (regs_ == nullptr || offset != 0 || len == 0 || len > kRegPage) {
        errno = ENXIO;
        return MAP_FAILED;
    }
    return ::mmap(addr, len, prot, flags, regs_fd_, 0);
}

int jpeg_node::decoded() {
    std::lock_guard<std::mutex> lk(mutex_);
    return decoded_;
}

std::vector<uint8_t> jpeg_node::last_rebuilt() {
    std::lock_guard<std::mutex> lk(mutex_);
    return rebuilt_;
}

int jpeg_node::handle(device_file&, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lk(mutex_);
    switch (request) {
        case JPEG_IOC_TAKE:
        case JPEG_IOC_GIVE:
            return 0;
        case JPEG_IOC_WAIT:
            return wait(&static_cast<JPEG_WAIT_S*>(arg)->u32Arg);
        default:
            return unknown_request();
    }
}

int jpeg_node::wait(uint32_t* answer) {
    const uint32_t kind = reg(regs_, JPEG_REG_KIND);
    const uint32_t start = reg(regs_, JPEG_REG_CHUNK_START), end = reg(regs_, JPEG_REG_CHUNK_END);
    // Kinds 0 and 2 begin a new stream and need START to be 1. Kinds 0 and 1 answer CHUNK. Kinds 2
    // and 3 end the picture and decode it.
    if (kind > 3) {
        return board_err(VX_ID_VDEC, kBadValue);
    }
    if (kind == 0 || kind == 2) {
        if (reg(regs_, JPEG_REG_START) != 1) {
            return board_err(VX_ID_VDEC, kBadValue);
        }
        stream_.clear();
    }
    // A chunk that ends below its start wraps round the stream window.
    const uint32_t win_start = reg(regs_, JPEG_REG_WIN_START), win_end = reg(regs_, JPEG_REG_WIN_END);
    const bool wraps = end < start;
    // Example: with a window from 0x1000 to 0x2000, start 0x1F00 and end 0x1100, the code takes
    // 0x1F00 to 0x2000 and then 0x1000 to 0x1100.
    if (wraps && (start >= win_end || end < win_start)) {
        return board_err(VX_ID_VDEC, kBadValue);
    }
    if (!take(start, wraps ? win_end : end) || (wraps && !take(win_start, end))) {
        return board_err(VX_ID_VDEC, kBadValue);
    }
    if (kind == 0 || kind == 1) {
        *answer = JPEG_WAIT_CHUNK;
        return 0;
    }
    return finish() == 0 ? (*answer = JPEG_WAIT_DONE, 0) : board_err(VX_ID_VDEC, kBadValue);
}

bool jpeg_node::take(uint32_t start, uint32_t end) {
    if (end == start) {
        return true;
    }
    const auto* chunk = static_cast<const uint8_t*>(arena_ptr(start, end - start));
    if (chunk == nullptr) {
        return false;
    }
    stream_.insert(stream_.end(), chunk, chunk + (end - start));
    return true;
}

int jpeg_node::finish() {
    // The engine scales in hardware; the board's stand-in does not.
    if ((reg(regs_, JPEG_REG_CTRL) & 3) != 0) {
        return -1;
    }
    rebuilt_ = jpeg_rebuild(regs_, stream_);
    // The stream is emptied whether or not the rebuild and decode succeed.
    stream_.clear();
    if (rebuilt_.empty() || !jpeg_engine_decode(regs_, rebuilt_)) {
        return -1;
    }
    ++decoded_;
    return 0;
}

}  // namespace media
}  // namespace vboard
