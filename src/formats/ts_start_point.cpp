/*
 * Scans each piece packet by packet for payload-unit starts. A PAT (PID 0) restarts held_ at this
 * piece and makes it a candidate. The first video PES to begin after it settles the candidate: a
 * set random-access flag confirms it, otherwise held_ is dropped. Pieces in between are appended,
 * and held_ is dropped when no candidate remains or when it grows past held_limit unconfirmed.
 */
#include "formats/ts_start_point.h"

namespace {

// A video PES (stream ids 0xE0-0xEF) begins in this packet's payload.
bool video_pes_starts(const uint8_t* p, uint32_t payload) {
    // The 4-byte start code and stream id must lie wholly inside the packet.
    return payload + 4 <= ts_start_point::packet_size && p[payload] == 0 && p[payload + 1] == 0 &&
           p[payload + 2] == 1 && (p[payload + 3] & 0xF0) == 0xE0;
}

}  // namespace

bool ts_start_point::feed(const dizu::shared_buffer& piece, uint32_t offset) {
    const dizu::buffer& b = *piece.buffer;
    bool confirmed = false;
    bool added = false;
    for (uint32_t at = offset; at + packet_size <= b.size && !confirmed; at += packet_size) {
        const uint8_t* p = b.data + at;
        if (p[0] != 0x47) break;  // not packet-aligned: nothing more to learn here
        const bool unit_start = (p[1] & 0x40) != 0;
        if (!unit_start) continue;
        const uint32_t pid = (uint32_t(p[1] & 0x1F) << 8) | p[2];
        const uint32_t control = (p[3] >> 4) & 3;
        const bool has_field = (control & 2) != 0;
        const uint32_t field_length = has_field ? p[4] : 0;
        // An adaptation field longer than the packet can hold marks a damaged packet, which is
        // skipped.
        if (has_field && field_length > packet_size - 5) continue;
        const uint32_t payload = has_field ? 5 + field_length : 4;
        if (pid == 0) {
            held_.clear();
            held_.push_back(piece);
            start_offset_ = at;
            added = true;
            candidate_ = true;
        } else if (candidate_ && (control & 1) && video_pes_starts(p, payload)) {
            candidate_ = false;
            // Bit 0x40 of the adaptation field's flags byte is random_access_indicator; a
            // zero-length field has no flags byte, so it counts as not set.
            const bool random_access = has_field && field_length > 0 && (p[5] & 0x40) != 0;
            if (random_access)
                confirmed = true;
            else
                held_.clear();
        }
    }
    if ((candidate_ || confirmed) && !added) held_.push_back(piece);
    if (!confirmed && held_.size() > held_limit) {
        held_.clear();
        candidate_ = false;
    }
    if (!candidate_ && !confirmed) held_.clear();
    return confirmed;
}
