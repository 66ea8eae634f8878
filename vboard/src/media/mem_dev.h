// "/dev/mem" driver: mappings only.
#pragma once

#include "media_internal.h"

namespace vboard {
namespace media {

class mem_node : public media_node {
public:
    mem_node() : media_node("/dev/mem") {}
    void reset_state() override {}
    void* mmap(device_file&, void* addr, size_t len, int prot, int flags, off_t offset) override;

protected:
    // The node only serves mmap. Any ioctl not answered by a knob fails with ENOTTY.
    int handle(device_file&, unsigned long, void*) override { return unknown_request(); }
};

}  // namespace media
}  // namespace vboard
