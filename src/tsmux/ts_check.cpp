/*
 * Parses TS packets to report malformed ones on standard output and to record the wall-clock time
 * of the first PCR seen. ts_check_buffer walks aligned 188-byte packets, passing each to
 * ts_check_packet, which splits it with ts_split_packet and reads any PCR through ts_pcr_parts.
 * ts_pcr_27mhz and ts_set_pcr convert a PCR and write it back, using the same byte layout from the
 * adaptation field's flags byte. ts_first_pcr_time is the only state, set once.
 */
#include "tsmux/ts_check.h"

#include <sys/time.h>

#include <cstdio>

namespace tsmux {

int64_t ts_first_pcr_time = 0;

int ts_split_packet(const uint8_t* p, int* pid, int* payload_unit_start, const uint8_t** adaptation,
                    int* adaptation_length, const uint8_t** payload, int* payload_length) {
    *adaptation = nullptr;
    *adaptation_length = 0;
    *payload = nullptr;
    *payload_length = 0;
    if (p[0] != 0x47) {
        std::printf("### TS packet starts %02x, not %02x\n", p[0], 0x47);
        return 1;
    }
    *payload_unit_start = (p[1] >> 6) & 1;
    *pid = ((p[1] << 8) | p[2]) & 0x1fff;
    // Null packets return with no adaptation field or payload.
    if (*pid == 0x1fff) return 0;
    const int control = (p[3] >> 4) & 3;
    switch (control) {
    // Control 1: payload only, all 184 bytes after the header; 2 is adaptation only, 3 both.
    case 1:
        *payload = p + 4;
        *payload_length = 184;
        return 0;
    case 2:
    case 3: {
        const int length = p[4];
        // Beyond 183 the field would run past the packet (and leave a
        // negative payload).
        if (length > 183) {
            std::printf("### Packet PID %04x has adaptation field length %d, more than 183\n", *pid, length);
            return 1;
        }
        *adaptation_length = length;
        if (length) *adaptation = p + 5;
        // The payload follows the length byte and the field: with length 7 it starts at p + 12 and
        // holds 176 bytes.
        if (control == 3) {
            *payload = p + 5 + length;
            *payload_length = 183 - length;
        }
        return 0;
    }
    default:
        std::printf("### Packet PID %04x has adaptation field control = 0\n"
                    "    which is a reserved value (no payload, no adaptation field)\n",
                    *pid);
        return 0;
    }
}

// The 33-bit base is a[1..4] shifted up one plus the top bit of a[5]; the 9-bit extension is the
// low bit of a[5] and a[6]. 0x10 in the flags byte marks a PCR.
void ts_pcr_parts(const uint8_t* a, int adaptation_length, int* got, uint64_t* base, int* extension) {
    *got = 0;
    // Flags byte and six PCR bytes: a shorter field holds no PCR.
    if (!a || adaptation_length < 7 || !(a[0] & 0x10)) return;
    *base = static_cast<uint64_t>(a[1]) << 25 | static_cast<uint64_t>(a[2]) << 17 | static_cast<uint64_t>(a[3]) << 9 |
            static_cast<uint64_t>(a[4]) << 1 | static_cast<uint64_t>(a[5] >> 7);
    *extension = (a[5] & 1) << 8 | a[6];
    *got = 1;
}

// The base counts at 90 kHz, so base × 300 + extension gives 27 MHz units: base 90,000 with
// extension 0 is 27,000,000, one second.
void ts_pcr_27mhz(const uint8_t* adaptation, int adaptation_length, int* got, uint64_t* pcr) {
    uint64_t base = 0;
    int extension = 0;
    ts_pcr_parts(adaptation, adaptation_length, got, &base, &extension);
    if (*got) *pcr = base * 300 + static_cast<uint64_t>(extension);
}

// a[1] takes base bit 32 in its top bit and bits 25 to 31 below it, the reverse of ts_pcr_parts.
void ts_set_pcr(uint8_t* a, uint64_t base, int extension) {
    a[1] = static_cast<uint8_t>((base >> 32 & 1) << 7 | (base >> 25 & 0x7f));
    a[2] = static_cast<uint8_t>(base >> 17);
    a[3] = static_cast<uint8_t>(base >> 9);
    a[4] = static_cast<uint8_t>(base >> 1);
    // The six middle bits of a[5] are kept as they were.
    a[5] = static_cast<uint8_t>((base & 1) << 7 | (a[5] & 0x7e) | (extension >> 8 & 1));
    a[6] = static_cast<uint8_t>(extension);
}

void ts_check_packet(const uint8_t* packet) {
    int pid = 0, start = 0, adaptation_length = 0, payload_length = 0;
    const uint8_t* adaptation = nullptr;
    const uint8_t* payload = nullptr;
    if (ts_split_packet(packet, &pid, &start, &adaptation, &adaptation_length, &payload, &payload_length)) {
        std::printf("### Error interpreting TS packet\n");
        return;
    }
    if (!adaptation || adaptation_length == 0) return;
    int got = 0;
    uint64_t base = 0;
    int extension = 0;
    ts_pcr_parts(adaptation, adaptation_length, &got, &base, &extension);
    // Only the first PCR sets the time, in µs since the epoch; later PCRs leave it alone.
    if (got && ts_first_pcr_time == 0) {
        timeval tv;
        gettimeofday(&tv, nullptr);
        ts_first_pcr_time = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    }
}

void ts_check_buffer(const uint8_t* data, size_t length) {
    // Packets must start at data; a trailing remainder shorter than 188 bytes is skipped.
    for (size_t i = 0; i + 188 <= length; i += 188) ts_check_packet(data + i);
}

}  // namespace tsmux
