// The private stream: every video access unit and audio frame prefixed by a
// 16-byte frame header (little-endian), handed whole to the web server's
// private-stream clients and, in UDP mode, cut into numbered datagrams for
// the stream's multicast address. Main thread only.
#pragma once

#include <cstdint>

static const uint32_t pte_header_size = 16;
static const uint32_t pte_datagram_header_size = 24;
static const uint32_t pte_default_package_size = 1400;
// The largest piece whose datagram still fits UDP's 65507 bytes.
static const uint32_t pte_max_package_size = 65507 - pte_datagram_header_size;

struct stream_settings;

void pte_write_video(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type, int64_t pts);
// channel: 110 G.711, 111 AAC, 112 MP2, 113 MP3, 114 AC-3, 115 Opus; rate: G.711's in Hz, else 0.
void pte_write_audio(int group, const uint8_t* data, uint32_t size, int64_t pts, int channel, uint32_t rate);
void pte_send_frame(const stream_settings& settings, const uint8_t* header, const uint8_t* data, uint32_t size);

// The configured piece size, bounded: 0 means the default.
uint32_t pte_package_size(uint32_t configured);

// Where the frames go: the web server's clients and the UDP datagram sink
// (a test replaces them; null restores the real ones).
using pte_output = void (*)(int stream, const uint8_t* bytes, uint32_t length);
void pte_set_outputs(pte_output http, pte_output udp);

// Test seam: sees every pte_write_video call first.
using pte_video_observer = void (*)(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type,
                                    int64_t pts);
void pte_set_video_observer(pte_video_observer observer);
