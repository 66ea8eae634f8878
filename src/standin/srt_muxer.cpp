/*
 * Never opens; every push fails with -1, and status is always 0.
 */
#include "standin/srt_muxer.h"

int srt_muxer::open(int, int, const std::string&) { return -1; }
int srt_muxer::push(const uint8_t*, uint32_t) { return -1; }
void srt_muxer::close() {}
int srt_muxer::status() const { return 0; }
