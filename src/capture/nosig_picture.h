// The no-signal picture: a 1280 x 720 raw picture ("nosig.yuv", planar 4:2:0)
// loaded into one video-buffer block at each pipeline start and shown by a
// group's capture channel instead of live video while the group has no signal.
#pragma once

#include <cstdint>

#include "mkp_video.h"

// Loads the picture unless one is held; 0, or -1 with nothing held.
int nosig_picture_load();
// Gives the block back (teardown).
void nosig_picture_release();
// Declares the picture to group g's capture channel; -1 while none is loaded.
int nosig_set_user_pic(int group);
// Switch the picture on or off; enabling returns -1 while none is loaded.
int nosig_enable_user_pic(int group);
int nosig_disable_user_pic(int group);

// The record handed to the capture channels (zero while nothing is loaded).
const VIDEO_FRAME_INFO_S& nosig_frame();

// Semi-planar chroma from the two planar 640 x 360 planes: pairs V, U.
void nosig_interleave_chroma(const uint8_t* u, const uint8_t* v, uint8_t* out, uint32_t pairs);
