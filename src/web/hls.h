// HLS delivery: per stream a sliding window of the latest segments, the ones
// that just left it, and the playlist written after every new segment.
#pragma once

#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <deque>
#include <string>

#include "buffers/shared_buffer.h"

// One finished segment from the HLS packaging: the bytes, the duration in
// milliseconds in `spare` and the segment number (from 0, per stream, never
// reset) in `pts`.
using hls_segment = dizu::shared_buffer;

struct hls_state {
    std::deque<hls_segment> window;  // listed in the playlist, oldest first
    std::deque<hls_segment> retired; // left the window, still served
    boost::recursive_mutex mutex;
    int32_t stream = 0;
    // The media sequence number of the first listed segment. It moves only when
    // a segment leaves the window, so every listed segment keeps its number
    // across playlists and a client never fetches a segment twice.
    int32_t sequence = 101;
    std::string playlist;
};

// Adds the segment, retires and drops at most one each, rewrites the playlist.
void hls_update_playlist(hls_state& state, const hls_segment& segment, uint32_t buffer_number,
                         uint32_t splitter_time);

// "<stream>_<number>.ts" at the end of a path: false unless the last "/" (if
// any) comes before the last "_", which comes before the last ".ts", with a
// non-empty text between each; the stream is below 16.
bool hls_parse_segment_name(const std::string& path, uint32_t& stream, int64_t& number);
