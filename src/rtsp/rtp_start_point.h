// Where a new client of an RTP video track may join: at the first packet of a
// picture that a decoder can start from. For H.264 and H.265 that is a picture
// whose first slice is an IDR / IRAP slice, taken with the parameter sets and
// other units that come before that slice in the picture, so those packets are
// held until the slice shows what the picture is. Any other picture (JPEG,
// where each picture stands alone) starts at its first packet. Pictures end
// with the RTP marker bit.
#pragma once

#include <cstdint>
#include <vector>

#include "buffers/shared_buffer.h"

class rtp_start_point {
public:
    enum codec { other = 0, h264 = 1, h265 = 2 };
    // Units ahead of a picture's first slice held at most; a picture with more
    // is no start point.
    static const size_t held_limit = 64;

    // The track's next RTP packet; `hold` false while no client waits (only the
    // picture bounds are followed then). True when held() now runs from a
    // start point up to and including this packet; the caller sends them to
    // the waiting clients and then calls release().
    bool feed(codec kind, const uint8_t* packet, int length, bool hold);
    const std::vector<dizu::shared_buffer>& held() const { return held_; }
    void release() { held_.clear(); }

private:
    bool at_picture_start_ = true;  // the next packet begins a picture
    bool deciding_ = false;         // held_ runs from a picture start, no slice seen yet
    std::vector<dizu::shared_buffer> held_;
};
