// Stand-ins for the capture subsystem's services that are not built yet: the
// software audio encoders. The pipeline, OSD regions, no-signal picture,
// input monitor, timer, stream loop, frame distribution and
// the audio frame path are real (src/capture/). The audio
// stand-ins record their calls (standin/call_record.h).
#pragma once

#include <cstdint>

#include "foundation/shared_buffer.h"

// The input monitor, the timer and the device helpers are real: capture/input_monitor.h,
// capture/timer_monitor.h, capture/board_devices.h.
#include "capture/input_monitor.h"
#include "capture/board_devices.h"
#include "capture/timer_monitor.h"

// The audio frame path and the software encoders are real: capture/audio_*.h.
#include "capture/audio_encoders.h"
#include "capture/audio_frame_path.h"
#include "capture/audio_pair_cache.h"

// The OSD regions are real: capture/osd_regions.h.
#include "capture/osd_regions.h"

// The no-signal picture is real: capture/nosig_picture.h.
#include "capture/nosig_picture.h"
