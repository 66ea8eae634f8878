// Routing of pictures along the kernel bindings: a capture channel's pictures go
// to the process group bound to it, a process channel's to the encoder channel
// bound to it. Also the board's video timing controls (step mode).
#pragma once

#include "video_picture.h"
#include "vx_common.h"

namespace vboard {
namespace media {

// Hands a picture to every destination bound to src.
void video_deliver(const MPP_CHN_S& src, const picture_ptr& pic);
// Process group g takes a picture; encoder channel c takes a picture.
void vpss_take(int group, const picture_ptr& pic);
void venc_take(int chn, const picture_ptr& pic);
// True while any encoder channel still has pictures to encode.
bool venc_busy();

// The error of a board video driver: its module's code at level 4.
constexpr int kNotReady = 16;

}  // namespace media
}  // namespace vboard
