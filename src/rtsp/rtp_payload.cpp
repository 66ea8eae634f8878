/*
 * Finds an RTP payload: it needs version 2, skips CSRCs and any extension, trims padding, and
 * checks each step against the length.
 */
#include "rtsp/rtp_payload.h"

bool rtp_payload_of(const uint8_t* p, int length, uint32_t& offset, uint32_t& size) {
    if (length < 12 || (p[0] & 0xC0) != 0x80) return false;
    uint32_t at = 12 + 4u * (p[0] & 0x0F);
    uint32_t end = uint32_t(length);
    if ((p[0] & 0x10) != 0) {
        if (at + 4 > end) return false;
        // Bytes 2-3 of the extension count 32-bit words after its 4-byte header.
        at += 4 + 4 * (uint32_t(p[at + 2]) << 8 | p[at + 3]);
    }
    if ((p[0] & 0x20) != 0 && end > at) {
        if (p[end - 1] > end - at) return false;
        end -= p[end - 1];
    }
    if (at > end) return false;
    offset = at;
    size = end - at;
    return true;
}

bool rtp_packet_is_rtcp(const uint8_t* p, int length) {
    if (length < 2) return false;
    const uint8_t type = p[1];
    return (type >= 192 && type <= 195) || (type >= 200 && type <= 210);
}
