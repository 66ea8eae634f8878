/*
 * A sliding playlist window of HLS segments is kept under a recursive mutex, segments pushed out
 * of it are held in a retired list, and the M3U text is rebuilt each time a segment arrives.
 * hls_parse_segment_name reverses the stream_number.ts naming that the playlist writes.
 */
#include "web/hls.h"

#include <boost/thread/lock_guard.hpp>
#include <cerrno>
#include <cstdlib>
#include <sstream>

void hls_update_playlist(hls_state& state, const hls_segment& segment, uint32_t buffer_number,
                         uint32_t splitter_time)
{
    boost::lock_guard<boost::recursive_mutex> l(state.mutex);
    state.window.push_back(segment);
    // The window holds at most buffer_number segments, and each one pushed out advances the media
    // sequence by one; the retired list is capped at the same count.
    if (state.window.size() > buffer_number) {
        state.retired.push_back(state.window.front());
        state.window.pop_front();
        ++state.sequence;
    }
    if (state.retired.size() > buffer_number)
        state.retired.pop_front();

    std::ostringstream text;
    // Widening before adding 1 keeps a splitter_time of UINT32_MAX from wrapping to 0.
    text << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:" << state.sequence << "\n#EXT-X-TARGETDURATION:"
         << uint64_t(splitter_time) + 1 << "\n";
    for (const hls_segment& s : state.window)
        text << "#EXTINF:" << s.spare / 1000 << ",\n" << state.stream << "_" << s.pts << ".ts\n";
    state.playlist = text.str();
}

namespace {

// strtol/strtoll of the text: 0 for no number, saturated at the type's limits.
int64_t decimal_value(const std::string& text)
{
    errno = 0;
    // Digits are read up to the first other character, so "12ab" gives 12.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return int64_t(v);
}

} // namespace

bool hls_parse_segment_name(const std::string& path, uint32_t& stream, int64_t& number)
{
    // For example, "/live/3_9000.ts" gives stream text "3" and number text "9000", so stream is 3
    // and number is 9000.
    size_t underscore = path.rfind('_');
    size_t ts = path.rfind(".ts");
    if (underscore == std::string::npos || ts == std::string::npos)
        return false;
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Out of order ("/a_1.ts/x", "/3_x.ts_") names no segment.
    if (start > underscore || underscore > ts)
        return false;
    std::string stream_text = path.substr(start, underscore - start);
    std::string number_text = path.substr(underscore + 1, ts - underscore - 1);
    if (stream_text.empty() || number_text.empty())
        return false;
    int64_t s = decimal_value(stream_text);
    // Only streams 0 to 15 are accepted, but the number may be any value, including 0 for text
    // without digits.
    if (s < 0 || s > 15)
        return false;
    stream = uint32_t(s);
    number = decimal_value(number_text);
    return true;
}
