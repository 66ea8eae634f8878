// A diagnostic reader of TS packets: splits a packet, reports malformed ones
// on standard output, reads and writes PCRs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsmux {

// Wall-clock µs at which the first PCR was seen; 0 until then, never reset.
extern int64_t ts_first_pcr_time;

void ts_check_buffer(const uint8_t* data, size_t length);
void ts_check_packet(const uint8_t* packet);
// 0, or 1 when the packet is malformed. adaptation is the field's flags byte
// (null when there is none); payload null with length 0 when there is none.
int ts_split_packet(const uint8_t* packet, int* pid, int* payload_unit_start, const uint8_t** adaptation,
                    int* adaptation_length, const uint8_t** payload, int* payload_length);
void ts_pcr_parts(const uint8_t* adaptation, int adaptation_length, int* got, uint64_t* base, int* extension);
void ts_pcr_27mhz(const uint8_t* adaptation, int adaptation_length, int* got, uint64_t* pcr);
void ts_set_pcr(uint8_t* adaptation, uint64_t base, int extension);

}  // namespace tsmux
