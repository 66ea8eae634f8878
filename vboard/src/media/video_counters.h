// The board's video counters (pictures due, made and dropped per capture channel;
// frames encoded and dropped per encoder channel), kept in memory for in-process
// tests and in "<root>/board/video-counters" for tests that run tarkad in another
// process. Counters only grow; the file is rewritten whole (a temporary file, then
// a rename) at most every 100 ms while something changed, and at once when a
// channel is disabled.
#pragma once

#include <cstdint>
#include <string>

namespace vboard {
namespace media {

// Adds to the counter "<unit>.<chn>.<name>" (unit "vi" or "venc").
void count_video(const char* unit, int chn, const char* name, uint64_t n = 1);
uint64_t video_count(const char* unit, int chn, const char* name);
// A channel was disabled or destroyed: the file is brought up to date now.
void flush_video_counters();
// Forgets every counter (board reset); the file is rewritten empty.
void clear_video_counters();
std::string video_counters_path();

}  // namespace media
}  // namespace vboard
