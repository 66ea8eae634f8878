// "/dev/rgn" driver: regions with two canvases each, attachments per channel,
// and the compositing the encoder's board driver runs before each picture.
#pragma once

#include <map>

#include "media_internal.h"
#include "mkp_rgn.h"

namespace vboard {
namespace media {

class rgn_node : public media_node {
public:
    rgn_node() : media_node("/dev/rgn") {}
    void reset_state() override;
    void composite(const MPP_CHN_S& chn, uint8_t* y, int y_stride, uint8_t* u, uint8_t* v, int uv_stride,
                   int width, int height);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    struct region {
        RGN_ATTR_S attr{};
        uint32_t canvas[2] = {0, 0};
        uint32_t canvas_len = 0;
        uint32_t shown = 0;   // canvas composited
        uint32_t next = 0;    // canvas R13 hands out next
        uint32_t handed = 0;  // canvas R13 handed out last
        std::map<chn_key, RGN_CHN_ATTR_S> chans;
    };
    int make_canvases(region& r);
    void free_canvases(region& r);
    int set_bitmap(const RGN_BITMAP_REQ_S& req);
    std::map<uint32_t, region> regions_;
};

}  // namespace media
}  // namespace vboard
