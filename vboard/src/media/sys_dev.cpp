// "/dev/sys": start/stop, the configuration word, the media clock, kernel
// bindings, memory-zone names, chip id, and cached mappings of the arena.
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include <map>

#include "media_internal.h"
#include "mkp_sys.h"
#include "sys_dev.h"

namespace vboard {
namespace media {
namespace {

// Returned by SYS_GET_CHIPID. reset_state restores it, and set_chip_id replaces it.
constexpr uint32_t kDefaultChipId = 0x88000100u;  // not 0x7600b200: group 0 keeps devices 6/7, channel 24

// The microsecond count comes from CLOCK_MONOTONIC, so wall-clock changes do not move it. For
// example, 2 s and 500000 ns give 2000500.
int64_t monotonic_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int err(int code) { return board_err(VX_ID_SYS, code); }

}  // namespace

// Clears the configuration word, media-clock offset, bindings and zone names, and restores the
// default chip id. The constructor also calls it.
void sys_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    conf_ = 0;
    pts_offset_us_ = 0;
    bindings_.clear();
    zones_.clear();
    chip_id_ = kDefaultChipId;
}

int64_t sys_node::pts_offset() {
    std::lock_guard<std::mutex> lk(mutex_);
    return pts_offset_us_;
}

// The media clock is the monotonic time plus the offset that SYS_INIT_PTSBASE or SYS_SYNC_PTS last
// set.
uint64_t sys_node::pts_now() {
    std::lock_guard<std::mutex> lk(mutex_);
    return static_cast<uint64_t>(monotonic_us() + pts_offset_us_);
}

int sys_node::handle(device_file&, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lk(mutex_);
    switch (request) {
        case SYS_INIT_CTRL:
        case SYS_EXIT_CTRL:
        case SYS_CMD16_CTRL:
        case SYS_CMD18_CTRL:
        case SYS_CMD19_CTRL:  // answers only what a test scripts
            return 0;
        case SYS_SET_CONFIG_CTRL:
            conf_ = *static_cast<uint32_t*>(arg);
            return 0;
        case SYS_GET_CONFIG_CTRL:
            *static_cast<uint32_t*>(arg) = conf_;
            return 0;
        case SYS_INIT_PTSBASE:
        case SYS_SYNC_PTS:
            // The offset is chosen so that the clock reads the given value now. Passing 1000000
            // while the monotonic time is 400000 stores 600000. The offset may be negative.
            pts_offset_us_ = static_cast<int64_t>(*static_cast<uint64_t*>(arg)) - monotonic_us();
            return 0;
        case SYS_GET_CURPTS:
            *static_cast<uint64_t*>(arg) = static_cast<uint64_t>(monotonic_us() + pts_offset_us_);
            return 0;
        case SYS_BIND_CTRL: {
            auto* rec = static_cast<MPP_BIND_PAIR_S*>(arg);
            // Each destination has one binding, while one source may feed many (see
            // destinations_of). Binding a destination again is kDuplicate even with the same
            // source.
            if (bindings_.count(key_of(rec->stDestChn))) return err(kDuplicate);
            bindings_[key_of(rec->stDestChn)] = *rec;
            return 0;
        }
        case SYS_UNBIND_CTRL: {
            auto* rec = static_cast<MPP_BIND_PAIR_S*>(arg);  // source words may carry no meaning
            // Only the destination key is used for the lookup.
            return bindings_.erase(key_of(rec->stDestChn)) ? 0 : err(kNoObject);
        }
        case SYS_GETBINDBYDEST: {
            auto* rec = static_cast<MPP_BIND_PAIR_S*>(arg);
            auto it = bindings_.find(key_of(rec->stDestChn));
            if (it == bindings_.end()) return err(kNoObject);
            rec->stSrcChn = it->second.stSrcChn;
            return 0;
        }
        case SYS_SET_MEM_CONF: {
            auto* rec = static_cast<MPP_MEM_CONF_S*>(arg);
            // The name runs up to the first NUL or the whole array, so an unterminated name is
            // stored in full.
            zones_[key_of(rec->stChn)] = std::string(rec->acMmzName, strnlen(rec->acMmzName, sizeof rec->acMmzName));
            return 0;
        }
        case SYS_GET_MEM_CONF: {
            auto* rec = static_cast<MPP_MEM_CONF_S*>(arg);
            // The name is cleared first, so an unknown channel reads back as all zeros. The stored
            // length came from strnlen on the same array size, so the copy fits.
            memset(rec->acMmzName, 0, sizeof rec->acMmzName);
            auto it = zones_.find(key_of(rec->stChn));
            if (it != zones_.end()) memcpy(rec->acMmzName, it->second.data(), it->second.size());
            return 0;
        }
        case SYS_GET_KERNEL_CONFIG:
            memset(arg, 0, sizeof(SYS_KERNEL_CONF_S));
            // The HR timer flag comes from the "hr_timer" setting, which defaults to 1; any
            // nonzero value becomes 1.
            static_cast<SYS_KERNEL_CONF_S*>(arg)->s32HRTimer = setting_int("hr_timer", 1) != 0 ? 1 : 0;
            return 0;
        case SYS_GET_CHIPID:
            *static_cast<uint32_t*>(arg) = chip_id_;
            return 0;
        case SYS_MFLUSH_CACHE: {
            auto* rec = static_cast<SYS_MFLUSH_S*>(arg);
            // Performs no cache operation; it only checks that the range lies in the arena.
            return in_arena(rec->u32PhyAddr, rec->u32Size) ? 0 : err(kBadValue);
        }
        default:
            return unknown_request();
    }
}

// The file offset is taken as the arena offset, and only successful mappings are logged.
void* sys_node::mmap(device_file&, void* addr, size_t len, int prot, int flags, off_t offset) {
    void* p = arena_map(addr, len, prot, flags, static_cast<uint64_t>(offset));
    if (p != MAP_FAILED) log_mapping(path(), static_cast<uint64_t>(offset), len);
    return p;
}

bool sys_node::source_of(const MPP_CHN_S& dest, MPP_CHN_S& src) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = bindings_.find(key_of(dest));
    if (it == bindings_.end()) return false;
    src = it->second.stSrcChn;
    return true;
}

// Scans every binding for a matching source key; results come out in destination-key order.
std::vector<MPP_CHN_S> sys_node::destinations_of(const MPP_CHN_S& src) {
    std::lock_guard<std::mutex> lk(mutex_);
    std::vector<MPP_CHN_S> out;
    for (const auto& b : bindings_)
        if (key_of(b.second.stSrcChn) == key_of(src)) out.push_back(b.second.stDestChn);
    return out;
}

uint32_t sys_node::conf() {
    std::lock_guard<std::mutex> lk(mutex_);
    return conf_;
}

void sys_node::set_chip_id(uint32_t id) {
    std::lock_guard<std::mutex> lk(mutex_);
    chip_id_ = id;
}

// Each free function forwards to the sys() node, which takes its lock.
uint64_t pts_now_us() { return sys().pts_now(); }
int64_t pts_offset_us() { return sys().pts_offset(); }
bool bound_source(const MPP_CHN_S& dest, MPP_CHN_S& src) { return sys().source_of(dest, src); }
std::vector<MPP_CHN_S> bound_destinations(const MPP_CHN_S& src) { return sys().destinations_of(src); }
uint32_t sys_conf() { return sys().conf(); }
void set_chip_id(uint32_t id) { sys().set_chip_id(id); }

}  // namespace media
}  // namespace vboard
