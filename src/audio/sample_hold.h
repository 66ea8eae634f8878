// Sample-and-hold rate conversion with the phase carried across calls: the G.711
// path and the software encoders' resampling both use it.
#pragma once

#include <cstdint>

struct sample_hold_state {
    uint32_t input_rate;
    uint32_t output_rate;
    int32_t last_sample;
    int32_t accumulator;
};

// Fresh state: nothing held, the first input sample is taken at once.
sample_hold_state sample_hold_start(uint32_t input_rate, uint32_t output_rate);

// Converts from in[*used] on, until the input runs out or `capacity` samples
// were emitted; a sample is emitted only while input remains. Advances *used
// and returns the number emitted. Call again while *used < n.
uint32_t sample_hold_run(sample_hold_state& st, const int16_t* in, uint32_t n, uint32_t* used, int16_t* out,
                         uint32_t capacity);
