/*
 * Nearest-previous-sample rate conversion. The accumulator gains input_rate for each emitted
 * sample and loses output_rate for each input sample taken, so the ratio of the two rates sets how
 * often the held sample is replaced.
 */
#include "audio/sample_hold.h"

sample_hold_state sample_hold_start(uint32_t input_rate, uint32_t output_rate) {
    // Starting the accumulator at output_rate makes the first pass take in[0] before anything is
    // emitted.
    return sample_hold_state{input_rate, output_rate, 0, static_cast<int32_t>(output_rate)};
}

uint32_t sample_hold_run(sample_hold_state& st, const int16_t* in, uint32_t n, uint32_t* used, int16_t* out,
                         uint32_t capacity) {
    const int32_t out_rate = static_cast<int32_t>(st.output_rate);
    const int32_t in_rate = static_cast<int32_t>(st.input_rate);
    uint32_t i = *used, emitted = 0;
    while (i < n && emitted < capacity) {
        // Example 8000 to 16000: take s0 (accumulator 0), emit s0 (8000), emit s0 (16000), take
        // s1. Each input is emitted twice.
        if (st.accumulator >= out_rate) {
            st.last_sample = in[i++];
            st.accumulator -= out_rate;
        } else {
            out[emitted++] = static_cast<int16_t>(st.last_sample);
            st.accumulator += in_rate;
        }
    }
    *used = i;
    return emitted;
}
