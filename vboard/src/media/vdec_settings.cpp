// "/dev/vdec": the channel requests that only keep a setting or report one
// (D6, D13-D37), and the refusal of numbers the driver has no request for.
#include <string.h>

#include "vdec_dev.h"

namespace vboard {
namespace media {
namespace {

template <typename T>
int put(T& kept, const void* arg) {
    memcpy(&kept, arg, sizeof kept);
    return 0;
}

template <typename T>
int get(const T& kept, void* arg) {
    memcpy(arg, &kept, sizeof kept);
    return 0;
}

}  // namespace

int vdec_node::setting(channel& c, unsigned long request, void* arg) {
    settings& s = c.set;
    switch (request) {
        case VDEC_SET_CHN_PARAM:
            return put(s.chn_param, arg);
        case VDEC_GET_CHN_PARAM:
            return get(s.chn_param, arg);
        case VDEC_SET_PRTCL_PARAM:
            return put(s.prtcl_param, arg);
        case VDEC_GET_PRTCL_PARAM:
            return get(s.prtcl_param, arg);
        case VDEC_SET_USER_PIC:
            s.user_pic_set = true;
            return put(s.user_pic, arg);
        case VDEC_ENABLE_USER_PIC:
            // Nothing to show until a picture was given.
            if (!s.user_pic_set) return board_err(VX_ID_VDEC, kDuplicate);
            s.user_pic_on = true;
            return put(s.user_pic_instant, arg);
        case VDEC_DISABLE_USER_PIC:
            s.user_pic_on = false;
            return 0;
        case VDEC_SET_DISPLAY_MODE:
            return put(s.display_mode, arg);
        case VDEC_GET_DISPLAY_MODE:
            return get(s.display_mode, arg);
        case VDEC_SET_ROTATION:
            return put(s.rotation, arg);
        case VDEC_GET_ROTATION:
            return get(s.rotation, arg);
        case VDEC_SET_DEPTH:
            return put(s.depth, arg);
        case VDEC_GET_DEPTH:
            return get(s.depth, arg);
        case VDEC_GET_CHN_INFO:
        case VDEC_QUERY: {
            // The query's 88 bytes start with the same six words.
            uint32_t waiting = 0;
            for (const packet& p : c.packets) waiting += !p.taken && !p.done;
            const uint32_t words[6] = {c.attr.enType,
                                       c.recv ? 1u : 0u,
                                       waiting,
                                       static_cast<uint32_t>(c.ready.size()),
                                       static_cast<uint32_t>(c.out.size()),
                                       s.user_pic_on ? 1u : 0u};
            memset(arg, 0, _IOC_SIZE(request));
            memcpy(arg, words, sizeof words);
            return 0;
        }
        case VDEC_SET_PAIR:
            return put(s.pair, arg);
        default:
            // D37 and the numbers between the driver's requests mean nothing here.
            return unknown_request();
    }
}

}  // namespace media
}  // namespace vboard
