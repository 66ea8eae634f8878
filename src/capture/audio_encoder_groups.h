// What each group's software encoders produce now, for the outputs that must
// declare it (muxer slots) and for tests.
#pragma once

#include <cstdint>

struct audio_group_output {
    struct stream {
        int codec;             // -1 when nothing opened
        uint32_t sample_rate;  // Hz
        int channels;
    };
    stream first;   // the group's codec, as opened
    stream flv;     // what the FLV-based outputs get (the second encoder when used)
    bool second_used;
};

int audio_encoders_open_pair(int group);
audio_group_output audio_encoders_output(int group);
