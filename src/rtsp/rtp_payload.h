// The payload of an RTP packet, and RTCP told apart from RTP.
#pragma once

#include <cstdint>

// Where an RTP packet's payload lies (after CSRCs, header extension, before
// padding). False for a packet too short for what its header declares.
bool rtp_payload_of(const uint8_t* packet, int length, uint32_t& offset, uint32_t& size);

// An RTCP packet rather than RTP, by its second byte (RTCP's packet type
// where RTP has its marker and payload type): 192 to 195 or 200 to 210.
bool rtp_packet_is_rtcp(const uint8_t* packet, int length);
