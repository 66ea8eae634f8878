// The board's frame sink: a test aid that, while the folder "/tmp/frame_sink"
// exists in the board root, appends what the board's units produce to files
// there (the public calls are in vboard/media.h). Encoder channels hand it
// every frame they write into their stream ring.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vboard {
namespace media {

// A frame encoder channel `chn` wrote into its ring (payload type: the channel's
// codec), appended to "venc<chn>.<h264|h265|mjpeg>".
void frame_sink_venc(int chn, uint32_t payload, const uint8_t* data, size_t size);

}  // namespace media
}  // namespace vboard
