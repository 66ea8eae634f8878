// "/dev/vb" driver: pools as arena ranges, blocks by handle.
#pragma once

#include <vector>

#include "media_internal.h"
#include "mkp_vb.h"

namespace vboard {
namespace media {

class vb_node : public media_node {
public:
    vb_node() : media_node("/dev/vb") { reset_state(); }
    void reset_state() override;
    uint32_t create_pool(uint32_t blk_size, uint32_t blk_cnt, bool common);  // id or -1
    int destroy_pool(uint32_t id);
    size_t in_use(uint32_t id);
    // Board drivers' blocks: a free block of pool `id` (its physical address,
    // 0 when none is free), and back by any address inside it.
    uint32_t take_block(uint32_t id);
    bool release_block(uint32_t phys);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    struct pool {
        bool exists = false;
        bool common = false;  // made by B8 from the configuration
        uint32_t blk_size = 0, blk_cnt = 0, stride = 0, phys = 0;
        uint64_t len = 0;
        std::vector<bool> used;
        size_t in_use = 0;
    };
    uint32_t create_locked(uint32_t blk_size, uint32_t blk_cnt, bool common);
    int destroy_locked(uint32_t id);
    int get_block(VB_BLOCK_REQ_S* rec);
    pool* pool_of_handle(uint32_t handle, uint32_t* index);

    pool pools_[VB_MAX_POOLS];
    VB_POOL_CONF_S conf_{};
    VB_POOL_CONF_S user_conf_[VB_MAX_USER]{};
    bool user_init_[VB_MAX_USER]{};
};

}  // namespace media
}  // namespace vboard
