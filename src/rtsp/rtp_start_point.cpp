#include "rtsp/rtp_start_point.h"

#include "rtsp/rtp_payload.h"

namespace {

enum { no_slice = 0, start_slice = 1, other_slice = 2 };

int h264_slice(uint8_t type) {
    if (type == 5) return start_slice;  // IDR
    return type >= 1 && type <= 4 ? other_slice : no_slice;
}

int h265_slice(uint8_t type) {
    if (type >= 16 && type <= 21) return start_slice;  // BLA, IDR, CRA
    return type <= 31 ? other_slice : no_slice;
}

// Aggregation packets: units of a 16-bit size and the unit itself, from `at`.
int first_aggregated(rtp_start_point::codec kind, const uint8_t* p, uint32_t at, uint32_t size) {
    while (at + 2 < size) {
        const uint32_t n = uint32_t(p[at]) << 8 | p[at + 1];
        at += 2;
        if (n == 0 || at + n > size) break;
        const int slice =
            kind == rtp_start_point::h264 ? h264_slice(p[at] & 0x1F) : h265_slice((p[at] >> 1) & 0x3F);
        if (slice != no_slice) return slice;
        at += n;
    }
    return no_slice;
}

// A fragment: the unit type in its header, a start only on its first fragment.
int fragment(int slice, bool first) {
    return slice == start_slice && !first ? other_slice : slice;
}

// The first slice in an RTP payload: none (parameter sets, SEI, ...), one a
// decoder can start from, or any other slice or a slice's continuation.
int first_slice(rtp_start_point::codec kind, const uint8_t* p, uint32_t size) {
    if (kind == rtp_start_point::h264) {
        if (size < 1) return no_slice;
        const uint8_t type = p[0] & 0x1F;
        if (type == 24) return first_aggregated(kind, p, 1, size);  // STAP-A
        if (type == 28 || type == 29)                               // FU-A, FU-B
            return size < 2 ? no_slice : fragment(h264_slice(p[1] & 0x1F), (p[1] & 0x80) != 0);
        if (type >= 25 && type <= 27) return other_slice;  // interleaved aggregations: not ours to judge
        return h264_slice(type);
    }
    if (kind == rtp_start_point::h265) {
        if (size < 2) return no_slice;
        const uint8_t type = (p[0] >> 1) & 0x3F;
        if (type == 48) return first_aggregated(kind, p, 2, size);  // AP
        if (type == 49)                                             // FU
            return size < 3 ? no_slice : fragment(h265_slice(p[2] & 0x3F), (p[2] & 0x80) != 0);
        return h265_slice(type);
    }
    return start_slice;
}

}  // namespace

bool rtp_start_point::feed(codec kind, const uint8_t* packet, int length, bool hold) {
    uint32_t offset = 0, size = 0;
    if (!rtp_payload_of(packet, length, offset, size)) return false;
    const bool begins = at_picture_start_;
    at_picture_start_ = (packet[1] & 0x80) != 0;
    if (!hold) {
        held_.clear();
        deciding_ = false;
        return false;
    }
    if (begins) {
        held_.clear();
        deciding_ = true;
    }
    if (!deciding_) return false;
    const int slice = first_slice(kind, packet + offset, size);
    dizu::shared_buffer copy;
    if (slice == other_slice || (slice == no_slice && held_.size() >= held_limit) ||
        !copy.buffer->assign(packet, static_cast<uint32_t>(length))) {
        held_.clear();
        deciding_ = false;
        return false;
    }
    held_.push_back(copy);
    if (slice == no_slice) return false;
    deciding_ = false;
    return true;
}
