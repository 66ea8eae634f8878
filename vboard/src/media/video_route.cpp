// Picture routing along the kernel bindings made through "/dev/sys".
#include "video_route.h"

#include "vboard/media.h"

namespace vboard {
namespace media {

void video_deliver(const MPP_CHN_S& src, const picture_ptr& pic) {
    for (const MPP_CHN_S& d : bound_destinations(src)) {
        if (d.enModId == VX_ID_VPSS)
            vpss_take(d.s32DevId, pic);
        else if (d.enModId == VX_ID_VENC)
            venc_take(d.s32ChnId, pic);
    }
}

}  // namespace media
}  // namespace vboard
