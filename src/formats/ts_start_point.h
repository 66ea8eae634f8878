// Where a new client may join an MPEG-TS stream: at the piece that holds a PAT
// after which the first video PES to begin is a key frame (the muxer marks
// those with the random-access indicator, and a key frame carries its
// parameter sets). Pieces are whole 188-byte packets, possibly behind a
// header of their own (an RTP header), but follow no frame bounds, and the key
// frame may begin pieces after its PAT, so the pieces since the latest PAT are
// held until that is known.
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

    // The stream's next piece, its packets from byte `offset` on. True when
    // held() now runs from a start point up to and including this piece; the
    // caller sends them to the waiting clients and then calls release().
    bool feed(const dizu::shared_buffer& piece, uint32_t offset = 0);
    const std::vector<dizu::shared_buffer>& held() const { return held_; }
    // Where the PAT begins in held().front(): a client that starts there gets
    // no tail of a packet run it never saw the start of.
    uint32_t start_offset() const { return start_offset_; }
    void release() { held_.clear(); }
    // Forgets what was seen, for a caller that stops feeding pieces for a while.
    void reset() {
        held_.clear();
        candidate_ = false;
    }

private:
    bool candidate_ = false;  // a PAT seen, no video PES begun since
    uint32_t start_offset_ = 0;
    std::vector<dizu::shared_buffer> held_;
};
