#include "vo_dev.h"

namespace vboard {
namespace media {
namespace {

// d << 16 | l << 8 | c, a graphic layer 0x80000000 | g << 28, or the write-back unit.
bool valid_word(uint32_t w) {
    if (w == VO_WBC_BIND_WORD) return true;
    if (w & VO_GFX_BIND_FLAG) return (w & 0x0FFFFFFF) == 0 && ((w >> 28) & 7) < VO_MAX_GRAPHICS_LAYER_NUM;
    return (w >> 24) == 0 && ((w >> 16) & 0xFF) < VO_MAX_DEV_NUM && ((w >> 8) & 0xFF) < VO_MAX_LAYER_NUM &&
           (w & 0xFF) < VO_MAX_CHN_NUM;
}

}  // namespace

int vo_node::handle(device_file& f, unsigned long request, void* arg) {
    if (request == VO_BIND_FD) {
        if (!valid_word(*static_cast<uint32_t*>(arg))) return board_err(VX_ID_VO, kBadValue);
        f.context = std::make_shared<uint32_t>(*static_cast<uint32_t*>(arg));
        return 0;
    }
    return f.context ? 0 : board_err(VX_ID_VO, 16);
}

}  // namespace media
}  // namespace vboard
