/*
 * Turns muxer output bytes into what the stream sinks take. HLS bytes gather in a per-stream ring
 * until a null write closes a segment for hls_sink. FLV bytes are cut into whole tags, and the
 * file header plus up to three leading header tags go out as one header piece before any media tag
 * reaches flv_sink. The muxer callbacks carry the stream number in their opaque pointer.
 */
#include "delivery/packaging.h"

#include <cstdint>
#include <vector>

#include "delivery/stream_sinks.h"

namespace {
// Out-of-range streams share entry 0, so instance never indexes outside its table.
int entry_index(int stream) { return stream >= 0 && stream < 16 ? stream : 0; }
const int flv_piece_other_video = 0;
const int flv_piece_key_video = 1;
const int flv_piece_other = 2;
const int flv_piece_header = 3;
int opaque_stream(void* opaque) { return static_cast<int>(reinterpret_cast<intptr_t>(opaque)); }
}  // namespace

// Doubles the ring until the write fits; it returns false, with the bytes dropped, once doubling
// no longer raises the capacity. For example, 100 KB that a 64 KB ring refuses fits after one
// doubling to 128 KB.
bool ring_append(circular_buffer& ring, const uint8_t* data, uint32_t length) {
    if (length == 0) return true;
    while (ring.write(data, length) < 0) {
        uint32_t before = ring.capacity();
        ring.double_buffer();
        if (ring.capacity() == before) return false;
    }
    return true;
}

// ---- HLS ------------------------------------------------------------------------

hls_segment_buffer& hls_segment_buffer::instance(int stream) {
    static hls_segment_buffer entries[streams];
    return entries[entry_index(stream)];
}

int hls_segment_buffer::write(int stream, const uint8_t* data, int length) {
    if (stream < 0 || stream >= streams) return 0;
    hls_segment_buffer& e = instance(stream);
    if (data) {
        if (length > 0) ring_append(e.ring_, data, static_cast<uint32_t>(length));
        return 0;
    }
    // A null write closes the segment, even an empty one; spare carries the caller's length, and
    // pts carries the entry's running segment count rather than a time.
    hls_segment segment;
    segment.index = stream;
    uint32_t held = e.ring_.size();
    // A block that cannot be had leaves the bytes at the head of the next segment.
    if (held > 0 && segment.buffer->resize(held)) e.ring_.read(segment.buffer->data, held);
    segment.spare = length;
    segment.pts = static_cast<int64_t>(e.number_);
    ++e.number_;
    hls_sink(stream, segment);
    return 0;
}

int hls_segment_buffer::on_write(void* opaque, uint8_t* data, int length) {
    return write(opaque_stream(opaque), data, length);
}

void hls_segment_buffer::clear_all() {
    for (int s = 0; s < streams; ++s) instance(s).ring_.clear();
}

// Group g covers streams 4g to 4g+3, so group 2 clears streams 8 to 11; segment numbers are kept.
void hls_segment_buffer::clear_input(int group) {
    if (group < 0 || group > 3) return;
    for (int i = 0; i < 4; ++i) instance(4 * group + i).ring_.clear();
}

// ---- FLV ------------------------------------------------------------------------

flv_tag_splitter& flv_tag_splitter::instance(int stream) {
    static flv_tag_splitter entries[streams];
    return entries[entry_index(stream)];
}

int flv_tag_splitter::on_write(void* opaque, uint8_t* data, int length) {
    int stream = opaque_stream(opaque);
    if (stream < 0 || stream >= streams || length <= 0) return 0;
    write(stream, data, static_cast<uint32_t>(length));
    return 0;
}

// Script data and sequence headers; a media tag ends the stream header.
static bool is_flv_header_tag(const uint8_t* tag, uint32_t length) {
    // A tag too short to hold two body bytes is judged by its type byte alone.
    if (length < 13) return tag[0] == 18;
    const uint8_t* body = tag + 11;
    switch (tag[0]) {
    case 18: return true;  // script data
    case 9: {
        const int codec = body[0] & 0x0F;
        return (codec == 7 || codec == 12) && body[1] == 0;  // AVC/HEVC sequence header
    }
    case 8: return (body[0] >> 4) == 10 && body[1] == 0;  // AAC sequence header
    default: return false;
    }
}

void flv_tag_splitter::write(int stream, const uint8_t* data, uint32_t length) {
    flv_tag_splitter& e = instance(stream);
    // Only the first write of more than 12 bytes after a reset supplies the 13-byte file header.
    if (!e.header_taken_ && length > 12) {
        // File header (9 bytes) and the first previous-tag-size (4).
        e.header_taken_ = 1;
        e.header_.assign(reinterpret_cast<const char*>(data), 13);
        data += 13;
        length -= 13;
    }
    ring_append(e.ring_, data, length);
    // A tag is 11 header bytes plus data_size plus a 4-byte size trailer, so data_size 100 gives
    // 115; an incomplete tag waits in the ring.
    while (e.ring_.size() > 14) {
        uint8_t head[12];
        e.ring_.peek(head, sizeof head);
        uint32_t data_size = (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
        uint32_t whole = data_size + 15;
        if (e.ring_.size() < whole) break;
        dizu::shared_buffer tag;
        tag.index = stream;
        if (!tag.buffer->resize(whole)) break;  // keeps the bytes for a later try
        e.ring_.read(tag.buffer->data, whole);
        if (e.countdown_ > 0) {
            // Without an audio sequence header (MP3, G.711, no audio) the third
            // tag is the first key frame: kept in the header, every client would
            // start on that stale picture, seconds before the live tags.
            const bool header_tag = is_flv_header_tag(tag.buffer->data, whole);
            if (header_tag) e.header_.append(reinterpret_cast<const char*>(tag.buffer->data), whole);
            // The header piece goes out at the third header tag or at the first media tag, which
            // is then sent on its own, for example after a script tag and an AVC header.
            if (!header_tag || --e.countdown_ == 0) {
                e.countdown_ = 0;
                flv_sink(stream, reinterpret_cast<const uint8_t*>(e.header_.data()),
                         static_cast<uint32_t>(e.header_.size()), flv_piece_header);
                e.header_.clear();
            }
            if (header_tag) continue;
        }
        int type = flv_piece_other;
        // The high nibble of the first video body byte is 1 for a key frame.
        if (head[0] == 9) type = (head[11] >> 4) == 1 ? flv_piece_key_video : flv_piece_other_video;
        flv_sink(stream, tag.buffer->data, whole, type);
    }
}

void flv_tag_splitter::reset() {
    // drop_muxer_after_failure calls this, so the next muxer's header is gathered afresh.
    countdown_ = 3;
    header_taken_ = 0;
    header_.clear();
    ring_.clear();
}

void flv_tag_splitter::reset_all() {
    for (int s = 0; s < streams; ++s) instance(s).reset();
}

void flv_tag_splitter::reset_input(int group) {
    if (group < 0 || group > 3) return;
    for (int i = 0; i < 4; ++i) instance(4 * group + i).reset();
}
