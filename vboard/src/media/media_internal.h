// Pieces shared by the board's media drivers: the node base class that logs every
// request and applies the fault knobs, the arena, and the board's error codes.
#pragma once

#include <linux/ioctl.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>

#include "vboard/board.h"
#include "vboard/media.h"
#include "vx_errno.h"

namespace vboard {
namespace media {

// A media node: ioctl() logs the request, answers a pending knob or hands the
// request to handle(). Requests with a record and no argument fail with EFAULT;
// unknown requests with ENOTTY, as a kernel driver would.
class media_node : public device_driver {
public:
    explicit media_node(std::string path) : path_(std::move(path)) {}
    int ioctl(device_file& f, unsigned long request, void* arg) final;
    virtual void reset_state() = 0;
    const std::string& path() const { return path_; }

protected:
    virtual int handle(device_file& f, unsigned long request, void* arg) = 0;
    // The object a descriptor is bound to (a node's own numbering), -1 if none.
    virtual int bound_index(device_file&) { return -1; }
    int unknown_request();
    // A bind request: from now on `f` stands for object `*arg` (32 bits)
    // when it is below `count`; `refused` otherwise.
    static int bind(device_file& f, const void* arg, uint32_t count, int refused);
    // The object a bind request tied `f` to, -1 when none.
    static int bound(const device_file& f);
    std::mutex mutex_;

private:
    std::string path_;
};

// The PTS clock's distance from CLOCK_MONOTONIC (moved by Y4/Y5).
int64_t pts_offset_us();

void log_mapping(const std::string& node, uint64_t phys, size_t len);

// The board's own refusals: its module's code at level 4.
inline int board_err(MOD_ID_E mod, int code) { return VX_DEF_ERR(mod, VX_ERR_LEVEL_ERROR, code); }
enum board_code { kBadValue = 3, kNoObject = 5, kDuplicate = 9, kNoRoom = 12, kNothingReady = 14, kInUse = 18 };

// Arena internals for the drivers.
int arena_fd();
bool in_arena(uint64_t phys, uint64_t len);
// Maps [phys, phys + len) of the arena into the process; MAP_FAILED otherwise.
void* arena_map(void* addr, size_t len, int prot, int flags, uint64_t phys);
void arena_reset();
// Size of the allocation that starts at phys (0 when none).
uint64_t arena_block_len(uint32_t phys);

// Node instances, for reset() and the board-side API.
class sys_node;
class vb_node;
class rgn_node;
class mmz_node;
sys_node& sys();
vb_node& vb();
rgn_node& rgn();
mmz_node& mmz();

using chn_key = std::tuple<int, int, int>;
inline chn_key key_of(const MPP_CHN_S& c) { return chn_key{c.enModId, c.s32DevId, c.s32ChnId}; }

}  // namespace media
}  // namespace vboard
