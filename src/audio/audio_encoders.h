// The software audio encoders: two per input group, the first in the group's
// codec, the second in HE-AAC for the FLV-based outputs when the group's
// codec is MP2, AC-3 or Opus. Every call runs in the main thread.
#pragma once

#include "buffers/shared_buffer.h"

void audio_encoders_open_all();
void audio_encoders_close_all();
void audio_encoders_open_group(int group);
void audio_encoders_close_group(int group);
// A matched pair from the pair cache (left == right for a lone side).
void audio_encoders_encode(int group, const dizu::shared_buffer& left, const dizu::shared_buffer& right);
