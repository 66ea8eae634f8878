/*
 * Builds the private-stream frames: each video access unit or audio frame gets a 16-byte
 * little-endian header (length, byte 4 set to 1, channel, stream, flag, 64-bit pts) and goes whole
 * to the HTTP output. When the stream's multicast is on and rtp_multicast is 3, it also goes to
 * the UDP output, cut into numbered pieces. pte_write_video and pte_write_audio choose channel,
 * stream and flag; pte_send_frame writes the real lengths and does the cutting. Both outputs are
 * replaceable function pointers, and every frame and datagram is built in one shared buffer.
 */
#include "delivery/pte_packager.h"

#include <string.h>

#include "delivery/outlets.h"
#include "delivery/stream_sinks.h"
#include "buffers/buffer.h"
#include "config/settings.h"

namespace {

pte_video_observer g_video_observer = nullptr;

void http_output(int stream, const uint8_t* bytes, uint32_t length) { outlets().web_private(stream, bytes, length); }
pte_output g_http = http_output;
pte_output g_udp = private_udp_sink;

// Refilled for every frame and datagram; both receivers copy before returning.
dizu::buffer& reused() {
    static dizu::buffer b;
    return b;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes 0-3 stay 0 here; pte_send_frame overwrites them once the payload size is known. A negative
// pts keeps its two's-complement bits.
void fill_header(uint8_t* h, int channel, int stream, int flag, int64_t pts) {
    put_le32(h, 0);
    h[4] = 1;
    h[5] = static_cast<uint8_t>(channel);
    h[6] = static_cast<uint8_t>(stream);
    h[7] = static_cast<uint8_t>(flag);
    const uint64_t t = static_cast<uint64_t>(pts);
    for (int i = 0; i < 8; ++i) h[8 + i] = static_cast<uint8_t>(t >> (8 * i));
}

}  // namespace

void pte_set_video_observer(pte_video_observer observer) { g_video_observer = observer; }

void pte_set_outputs(pte_output http, pte_output udp) {
    g_http = http ? http : http_output;
    g_udp = udp ? udp : private_udp_sink;
}

// Examples: 0 gives 1400, 70000 gives 65483, 1000 stays 1000.
uint32_t pte_package_size(uint32_t configured) {
    if (configured == 0) return pte_default_package_size;
    return configured > pte_max_package_size ? pte_max_package_size : configured;
}

void pte_write_video(int stream, int payload, const uint8_t* data, uint32_t size, int frame_type, int64_t pts) {
    if (g_video_observer) g_video_observer(stream, payload, data, size, frame_type, pts);
    // The observer sees every call, including frame type 2 and out-of-range streams; those are
    // dropped here because the type-1 call carries the parameter sets again.
    if (frame_type == 2 || stream < 0 || stream > 15) return;
    uint8_t header[pte_header_size];
    fill_header(header, payload == 265 ? 101 : 100, stream, frame_type, pts);
    // Stream 6 uses group 1, streams[2].
    pte_send_frame(g_settings.groups[stream / 4].streams[stream % 4], header, data, size);
}

void pte_write_audio(int group, const uint8_t* data, uint32_t size, int64_t pts, int channel, uint32_t rate) {
    if (group < 0 || group > 3) return;
    const bool g711 = channel == 110;
    // A G.711 frame passes only when the group's pte_g711 is set; any other codec passes only when
    // it is clear.
    if ((g_settings.groups[group].pte_g711 != 0) != g711) return;
    uint8_t header[pte_header_size];
    // The flag holds the rate in kHz: 8000 gives 8, and the 0 of other codecs gives 0.
    fill_header(header, channel, 4 * group, static_cast<int>(rate / 1000), pts);
    pte_send_frame(g_settings.groups[group].streams[0], header, data, size);
}

void pte_send_frame(const stream_settings& settings, const uint8_t* header, const uint8_t* data, uint32_t size) {
    const int stream = header[6];
    dizu::buffer& b = reused();
    if (b.resize(pte_header_size + size)) {
        memcpy(b.data, header, pte_header_size);
        // The length includes the header: a 1000-byte frame gets 1016.
        put_le32(b.data, size + pte_header_size);
        if (size) memcpy(b.data + pte_header_size, data, size);
        g_http(stream, b.data, b.size);
    }
    if (!settings.multicast_enable || g_settings.rtp_multicast != 3 || size == 0) return;
    const uint32_t piece_max = pte_package_size(g_settings.udp_private_package_size);
    // Rounds up: 3000 bytes with 1400-byte pieces gives 3 datagrams of 1400, 1400 and 200.
    const uint32_t count = (size + piece_max - 1) / piece_max;
    uint32_t at = 0;
    for (uint32_t index = 1; index <= count; ++index) {
        const uint32_t piece = size - at < piece_max ? size - at : piece_max;
        if (b.resize(pte_datagram_header_size + piece)) {
            memcpy(b.data, header, pte_header_size);
            // Each datagram has the 16-byte header with its own length (piece + 24), then the
            // count at byte 16 and the 1-based index at byte 20.
            put_le32(b.data, piece + pte_datagram_header_size);
            put_le32(b.data + 16, count);
            put_le32(b.data + 20, index);
            memcpy(b.data + pte_datagram_header_size, data + at, piece);
            g_udp(stream, b.data, b.size);
        }
        // Advances even when resize failed, so later pieces keep their offsets.
        at += piece;
    }
}
