// "/dev/mmz_userdev" driver: named buffers in the arena, mapped on request.
#pragma once

#include <map>
#include <string>

#include "media_internal.h"

namespace vboard {
namespace media {

class mmz_node : public media_node {
public:
    mmz_node() : media_node("/dev/mmz_userdev") {}
    void reset_state() override;
    size_t live();
    void set_jpeg_zone(const std::string& zone);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    struct buffer {
        uint64_t len = 0;
        void* user = nullptr;
    };
    void unmap(buffer& b);
    int jpeg_request(unsigned long request, void* arg);
    // Both records' requests, under the node's lock.
    int alloc_buffer(uint64_t len, uint32_t& phys);
    int map_buffer(uint32_t phys, void*& user);
    int unmap_buffer(uint32_t phys);
    int free_buffer(uint32_t phys);
    std::string jpeg_zone_;
    std::map<uint32_t, buffer> buffers_;  // by physical address
};

}  // namespace media
}  // namespace vboard
