// Matches each group's left (channel 2g) and right (2g + 1) PCM frames by their
// capture stamps and hands each matched pair to the group's software encoders.
// Entries share the frames' data blocks; nothing is copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffers/shared_buffer.h"

void audio_pair_cache(const dizu::shared_buffer& entry);
// Drops every entry (process exit).
void audio_pair_cache_release();
// Entries waiting on one side of a group, for tests and diagnostics.
size_t audio_pair_cache_size(int group, int side);
// Tests: called (on the stream loop's thread) with the group and stamp of each
// frame that was encoded alone as both channels; null for none.
void audio_pair_cache_set_lone_hook(void (*hook)(int group, int64_t pts));
