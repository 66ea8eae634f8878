// "/dev/vo": the display device has no caller in the running system; it checks
// descriptor binding words, and logs and answers (from a script, else 0) the rest.
#pragma once

#include "media_internal.h"
#include "mkp_vo.h"

namespace vboard {
namespace media {

class vo_node : public media_node {
public:
    vo_node() : media_node("/dev/vo") {}
    void reset_state() override {}

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;
};

}  // namespace media
}  // namespace vboard
