// Recorder of the audio frames that leave through audio_out_*: while a test
// has it on, every call is kept with its group, frame id (110 G.711 ... 115
// Opus), bytes, pts and rate. It watches through the audio output observer.
#pragma once

#include <cstdint>
#include <vector>

struct audio_out_call {
    int group = 0;
    int id = 0;
    std::vector<uint8_t> bytes;
    int64_t pts = 0;
    uint32_t rate = 0;
};

void audio_test_sink_enable(bool on);
void audio_test_sink_write(int group, int id, const uint8_t* data, uint32_t size, int64_t pts, uint32_t rate);
std::vector<audio_out_call> audio_test_sink_calls();
void audio_test_sink_clear();
