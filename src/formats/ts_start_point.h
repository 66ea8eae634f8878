// Where a new HTTP-TS client may join a stream: at the piece that holds a PAT
// after which the first video PES to begin is a key frame (the muxer marks
// those with the random-access indicator). Pieces are whole 188-byte packets
// but follow no frame bounds, and the key frame may begin pieces after its
// PAT, so the pieces since the latest PAT are held until that is known.
#pragma once

#include <cstdint>
#include <vector>

#include "buffers/shared_buffer.h"

class ts_start_point {
public:
    static const uint32_t packet_size = 188;
    // A PAT with no video after it (a stream without video) is given up on
    // after this many pieces rather than held for ever.
    static const size_t held_limit = 4096;

    // The stream's next piece. True when held() now runs from a start point
    // up to and including this piece; the caller sends them to the waiting
    // clients and then calls release().
    bool feed(const dizu::shared_buffer& piece);
    const std::vector<dizu::shared_buffer>& held() const { return held_; }
    void release() { held_.clear(); }

private:
    bool candidate_ = false;  // a PAT seen, no video PES begun since
    std::vector<dizu::shared_buffer> held_;
};
