// The two per-stream accumulators between a stream's muxers and the web
// server's stream clients:
//  - hls_segment_buffer collects the MPEG-TS bytes of the HLS muxer and, at
//    each segment cut, hands the whole segment on through hls_sink;
//  - flv_tag_splitter cuts the HTTP-FLV muxer's bytes into whole FLV tags and
//    hands them on through flv_sink: first the stream header (file header and
//    first three tags) as one piece, then one piece per tag.
// Both are fed on the main thread from the muxers' write callbacks.
//
// Hand-off contracts (for the web server):
//  - hls_segment: a dizu::shared_buffer whose bytes are the whole segment,
//    `spare` the duration in milliseconds, `pts` the 64-bit segment number
//    (never reset, counting up across pipeline restarts), `index` the stream.
//  - flv_piece_type: the kind of each FLV piece.
#pragma once

#include <cstdint>
#include <string>

#include "buffers/circular_buffer.h"
#include "buffers/shared_buffer.h"

using hls_segment = dizu::shared_buffer;

// Piece kinds handed to flv_sink (the web server's flv_piece_type):
// 3 stream header, 1 key-frame video tag, 0 other video tag, 2 anything else.

class hls_segment_buffer {
public:
    static const int streams = 16;

    // Stream outside 0-15: entry 0.
    static hls_segment_buffer& instance(int stream);
    // With data: appended to the stream's segment in progress. Without data:
    // the segment ends, `length` being its duration in milliseconds. Streams
    // outside 0-15 are ignored. Returns 0.
    static int write(int stream, const uint8_t* data, int length);
    // Write callback of a custom I/O context whose opaque value is the stream.
    static int on_write(void* opaque, uint8_t* data, int length);
    static void clear_all();
    static void clear_input(int group);

    uint64_t segment_number() const { return number_; }
    uint32_t pending() { return ring_.size(); }

private:
    circular_buffer ring_{circular_buffer::default_capacity};
    uint64_t number_ = 0;
};

class flv_tag_splitter {
public:
    static const int streams = 16;

    static flv_tag_splitter& instance(int stream);
    // Write callback of a custom I/O context whose opaque value is the stream;
    // streams outside 0-15 are ignored. Returns 0.
    static int on_write(void* opaque, uint8_t* data, int length);
    static void write(int stream, const uint8_t* data, uint32_t length);
    // Back to waiting for a file header: must coincide with the start of a new
    // HTTP-FLV muxer for the stream(s) concerned.
    static void reset_all();
    static void reset_input(int group);
    void reset();

private:
    circular_buffer ring_{circular_buffer::default_capacity};
    int header_taken_ = 0;
    std::string header_;
    int countdown_ = 3;
};

// Appends to a ring that doubles when the bytes do not fit. False when it
// could not grow enough: the bytes are lost (the ring reports why).
bool ring_append(circular_buffer& ring, const uint8_t* data, uint32_t length);
