// "/dev/vpss": process groups that crop and scale the pictures of the capture
// channel bound to them, one output per enabled channel.
#pragma once

#include <map>
#include <vector>

#include "media_internal.h"
#include "mkp_vpss.h"
#include "video_picture.h"

namespace vboard {
namespace media {

class vpss_node : public media_node {
public:
    vpss_node() : media_node("/dev/vpss") {}
    void reset_state() override;
    void take(int group, const picture_ptr& pic);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    struct chn_state {
        bool enabled = false;
        VPSS_CHN_MODE_S mode{};
        bool has_mode = false;
    };
    struct group {
        bool started = false;
        VPSS_CROP_INFO_S crop{};
        chn_state chns[VPSS_MAX_CHN_NUM];
    };
    int group_request(int grp, unsigned long request, void* arg);
    int chn_request(int grp, int chn, unsigned long request, void* arg);
    std::map<int, group> groups_;
    // Records stored by a set and read back by its get: (group, channel, get nr).
    std::map<std::tuple<int, int, unsigned>, std::vector<uint8_t>> stored_;
};

vpss_node& vpss();

}  // namespace media
}  // namespace vboard
