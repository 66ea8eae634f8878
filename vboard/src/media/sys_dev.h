// "/dev/sys" driver.
#pragma once

#include <map>
#include <vector>

#include "media_internal.h"
#include "vx_comm_bind.h"

namespace vboard {
namespace media {

class sys_node : public media_node {
public:
    // reset_state sets chip_id_ to the default id rather than the member's initial 0.
    sys_node() : media_node("/dev/sys") { reset_state(); }
    void reset_state() override;
    void* mmap(device_file&, void* addr, size_t len, int prot, int flags, off_t offset) override;
    uint64_t pts_now();
    int64_t pts_offset();
    bool source_of(const MPP_CHN_S& dest, MPP_CHN_S& src);
    std::vector<MPP_CHN_S> destinations_of(const MPP_CHN_S& src);
    uint32_t conf();
    void set_chip_id(uint32_t id);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    uint32_t conf_ = 0;
    // Signed microseconds added to the monotonic clock to give the media clock.
    int64_t pts_offset_us_ = 0;
    std::map<chn_key, MPP_BIND_PAIR_S> bindings_;  // by destination
    // Memory-zone names by channel, stored without the trailing NUL.
    std::map<chn_key, std::string> zones_;
    uint32_t chip_id_ = 0;
};

}  // namespace media
}  // namespace vboard
