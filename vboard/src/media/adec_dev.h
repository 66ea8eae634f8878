// "/dev/adec": the audio decoder library only reports to it. A descriptor is
// bound to a channel (H0); creation (H1), destruction (H2) and statistics (H3)
// are answered 0 and remembered per channel for tests.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "media_internal.h"
#include "mkp_adec.h"

namespace vboard {
namespace media {

class adec_node : public media_node {
public:
    adec_node() : media_node("/dev/adec") {}
    void reset_state() override;
    void close(device_file& f) override;

    bool channel_exists(int chn);
    bool channel_stat(int chn, std::vector<uint32_t>& words);
    bool channel_attr(int chn, std::vector<uint32_t>& words);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;
    int bound_index(device_file& f) override;

private:
    struct channel {
        bool created = false;
        std::vector<uint32_t> attr;  // enType, u32BufSize, enMode of H1
        bool has_stat = false;
        ADEC_CHN_STAT_S stat{};
    };
    std::map<device_file*, int> bound_;
    std::map<int, channel> chans_;
};

adec_node& adec();

}  // namespace media
}  // namespace vboard
