// The payload of an RTP packet.
#pragma once

#include <cstdint>

// Where an RTP packet's payload lies (after CSRCs, header extension, before
// padding). False for a packet too short for what its header declares.
bool rtp_payload_of(const uint8_t* packet, int length, uint32_t& offset, uint32_t& size);
