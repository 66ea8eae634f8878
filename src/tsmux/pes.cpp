/*
 * Turns one elementary-stream frame into a chain of MPEG-2 PES packets. es_to_pes first puts the
 * format's extra bytes in front of key frames of some codecs, and an access unit delimiter in
 * front of H.264 frames that lack one. It then cuts the payload into pieces of at most
 * max_pes_size bytes. Each piece gets a header from pes_header, but only the first carries
 * PTS/DTS, which put_timestamp encodes. The frame's duration is shared evenly among the pieces.
 */
#include "tsmux/pes.h"

#include <cassert>
#include <cstring>

namespace tsmux {

namespace {

// An H.264 access unit delimiter NAL: the low five bits of its fifth byte give type 9, the type
// es_to_pes tests for before prepending it.
const uint8_t access_unit_delimiter[6] = {0, 0, 0, 1, 0x09, 0xf0};

// Packs a 33-bit timestamp into five bytes as groups of 3, 15 and 15 bits, each followed by a
// marker bit 1; prefix fills the top four bits (2 PTS alone, 3 PTS with DTS, 1 DTS).
void put_timestamp(uint8_t* p, int prefix, int64_t ts) {
    p[0] = static_cast<uint8_t>(prefix << 4 | ((ts >> 29) & 0x0e) | 1);
    p[1] = static_cast<uint8_t>(ts >> 22);
    p[2] = static_cast<uint8_t>(((ts >> 14) & 0xfe) | 1);
    p[3] = static_cast<uint8_t>(ts >> 7);
    p[4] = static_cast<uint8_t>(((ts << 1) & 0xfe) | 1);
}

// Writes the header into hdr (room for 64 bytes) and returns its size.
int pes_header(uint8_t* hdr, int payload, const es_format* fmt, int stream_id, int alignment,
               int header_size, int64_t pts, int64_t dts) {
    // Ids above 0xff carry a sub-id: 0xbdNN writes id 0xbd and a private byte NN after the header,
    // and 0xfdNN writes id 0xfd with NN in a PES extension; e.g. 0xbd20 gives id 0xbd and private
    // byte 0x20.
    int private_id = -1, extension = -1;
    int id = stream_id;
    if ((stream_id >> 8) == 0xbd) {
        private_id = stream_id & 0xff;
        id = 0xbd;
    } else if ((stream_id >> 8) == 0xfd) {
        extension = stream_id & 0x7f;
        id = 0xfd;
    }
    int n = 0;
    hdr[n++] = 0;
    hdr[n++] = 0;
    hdr[n++] = 1;
    hdr[n++] = static_cast<uint8_t>(id);
    switch (id) {
    // These ids get only the length field and no optional header, so payload is the whole length.
    case 0xb0: case 0xb1: case 0xbc: case 0xbe: case 0xbf: case 0xf2:
        hdr[n++] = static_cast<uint8_t>(payload >> 8);
        hdr[n++] = static_cast<uint8_t>(payload);
        return n;
    default: break;
    }
    int pts_dts = 0;
    // A timestamp of 0 counts as absent. DTS is written when it differs from PTS, and for video in
    // any codec but mpgv even when the two are equal.
    if (pts > 0 && dts > 0 && (pts != dts || (fmt->category == es_video && fmt->codec != fourcc("mpgv"))))
        pts_dts = 3;
    else if (pts > 0)
        pts_dts = 2;
    // A nonzero header_size fixes the size of the optional field area; otherwise it fits the
    // timestamps, 10 bytes for both and 5 for PTS alone.
    int hdl = header_size ? header_size : (pts_dts == 3 ? 10 : pts_dts == 2 ? 5 : 0);
    if (extension >= 0) hdl += 3;
    // Private sub-ids 0x80 to 0x8f take four bytes (the id and three zeros); other sub-ids take
    // one.
    int private_bytes = private_id < 0 ? 0 : (private_id >= 0x80 && private_id <= 0x8f ? 4 : 1);
    // Counts every byte after the length field: 1000 payload bytes with PTS alone give 1000 + 3 +
    // 5 = 1008. A payload above pes_payload_default is written with length 0.
    int length = payload + 3 + hdl + private_bytes;
    if (payload > pes_payload_default) length = 0;
    hdr[n++] = static_cast<uint8_t>(length >> 8);
    hdr[n++] = static_cast<uint8_t>(length);
    hdr[n++] = static_cast<uint8_t>(0x80 | (alignment ? 0x04 : 0));
    hdr[n++] = static_cast<uint8_t>(pts_dts << 6 | (extension >= 0 ? 1 : 0));
    hdr[n++] = static_cast<uint8_t>(hdl);
    // The optional fields are padded with 0xff up to hdl, which matters when header_size asks for
    // more room than the timestamps need.
    const int fields_start = n;
    if (pts_dts & 2) {
        put_timestamp(hdr + n, pts_dts == 3 ? 3 : 2, pts);
        n += 5;
    }
    if (pts_dts == 3) {
        put_timestamp(hdr + n, 1, dts);
        n += 5;
    }
    if (extension >= 0) {
        hdr[n++] = 0x01;  // PES_extension_flag_2
        hdr[n++] = 0x81;  // marker, field length 1
        hdr[n++] = static_cast<uint8_t>(0x80 | extension);
    }
    while (n - fields_start < hdl) hdr[n++] = 0xff;
    if (private_id >= 0) {
        hdr[n++] = static_cast<uint8_t>(private_id);
        if (private_bytes == 4) {
            hdr[n++] = 0;
            hdr[n++] = 0;
            hdr[n++] = 0;
        }
    }
    return n;
}

// Puts bytes in front of the payload; null (block released) on failure.
block_t* prepend(block_t* b, const uint8_t* bytes, size_t n) {
    block_t* grown = block_realloc(b, static_cast<int32_t>(n), static_cast<int32_t>(b->i_buffer));
    if (grown) std::memcpy(grown->p_buffer, bytes, n);
    return grown;
}

}  // namespace

int es_to_pes(block_t** out, block_t* block, const es_format* fmt, int stream_id, int mpeg2,
              int alignment, int header_size, int max_pes_size) {
    assert(max_pes_size >= 0);
    assert(header_size >= 0);
    assert(mpeg2);
    (void)mpeg2;
    *out = nullptr;
    // 0 asks for the default size; only video may use PES larger than 65500 bytes, and other
    // categories are capped there.
    if (max_pes_size == 0) max_pes_size = pes_payload_default;
    if (max_pes_size > pes_payload_default && fmt->category != es_video) max_pes_size = pes_payload_default;

    // Key frames of these codecs get the format's extra bytes in front, so each key frame starts
    // with them.
    const bool needs_parameter_sets =
        fmt->codec == fourcc("mp4v") || fmt->codec == fourcc("h264") || fmt->codec == fourcc("hevc");
    if (needs_parameter_sets && (block->flags & block_flag_type_i) && !fmt->extra.empty()) {
        block = prepend(block, fmt->extra.data(), fmt->extra.size());
        if (!block) return 0;
    }
    if (fmt->codec == fourcc("h264")) {
        const uint8_t* p = block->p_buffer;
        const size_t size = block->i_buffer;
        size_t pos = size;
        // Finds the first 00 00 01 start code; pos is the byte after it, or size when there is
        // none.
        for (size_t i = 0; i + 2 < size; ++i) {
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
                pos = i + 3;
                break;
            }
        }
        // size - 4 >= pos keeps p[pos] inside the buffer and fails when no start code was found;
        // the delimiter is added only when the first NAL is not type 9.
        if (size >= 4 && size - 4 >= pos && (p[pos] & 0x1f) != 9) {
            block = prepend(block, access_unit_delimiter, sizeof access_unit_delimiter);
            if (!block) return 0;
        }
    }

    // Block times in µs become 90 kHz ticks: 1,000,000 µs gives 90,000.
    const int64_t pts = block->pts > 0 ? block->pts * 9 / 100 : 0;
    const int64_t dts = block->dts > 0 ? block->dts * 9 / 100 : 0;
    // Read here because the block is resized and consumed below.
    const int64_t first_length = block->length;
    const int64_t first_dts = block->dts;

    // Cut off the pieces beyond the first PES before the block grows.
    size_t total = block->i_buffer;
    size_t first_piece = total < static_cast<size_t>(max_pes_size) ? total : static_cast<size_t>(max_pes_size);
    block_chain rest;
    // With 150,000 bytes and max 65,500, the first piece is 65,500 and this loop makes PES of
    // 65,500 and 19,000 bytes, whose headers carry no timestamps.
    for (size_t off = first_piece; off < total; off += static_cast<size_t>(max_pes_size)) {
        size_t piece = total - off < static_cast<size_t>(max_pes_size) ? total - off : static_cast<size_t>(max_pes_size);
        uint8_t hdr[64];
        int h = pes_header(hdr, static_cast<int>(piece), fmt, stream_id, alignment, header_size, 0, 0);
        block_t* pes = block_create(static_cast<size_t>(h) + piece);
        // Everything built so far and the frame are released, so *out stays null and the frame is
        // dropped.
        if (!pes) {
            rest.release();
            block_release(block);
            return 0;
        }
        std::memcpy(pes->p_buffer, hdr, static_cast<size_t>(h));
        std::memcpy(pes->p_buffer + h, block->p_buffer + off, piece);
        rest.append(pes);
    }
    uint8_t hdr[64];
    int h = pes_header(hdr, static_cast<int>(first_piece), fmt, stream_id, alignment, header_size, pts, dts);
    // Trims the block to the first piece before room for the header is made in front of it.
    block->i_buffer = static_cast<uint32_t>(first_piece);
    block_t* first = block_realloc(block, h, static_cast<int32_t>(first_piece));
    if (!first) {
        rest.release();
        return 0;
    }
    std::memcpy(first->p_buffer, hdr, static_cast<size_t>(h));
    first->next = rest.take_all();

    int k = 0;
    for (block_t* b = first; b; b = b->next) ++k;
    // k is at least 1, since first exists. The frame's duration is shared evenly: 40,000 µs over 3
    // PES gives 13,333 each, with dts first_dts, +13,333 and +26,666.
    const int64_t share = first_length / k;
    int j = 0;
    for (block_t* b = first; b; b = b->next, ++j) {
        b->length = share;
        b->dts = first_dts + j * share;
    }
    *out = first;
    return 0;
}

}  // namespace tsmux
