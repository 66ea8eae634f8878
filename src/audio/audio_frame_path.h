// What the application does with each captured PCM frame before its own
// encoders: the volume gain, the per-group frame counters and the G.711 path
// (right channel, sample-and-hold to its own rate, A-law or mu-law codes).
#pragma once

#include <cstdint>

#include "audio/sample_hold.h"

// Rate 0 means 48000 on this path (the encoders take 0 as 44100).
constexpr uint32_t kG711DefaultRate = 48000;
// Codes handed to audio_out_g711 per call at most; a call that resamples to
// more is split at this size.
constexpr uint32_t kG711ChunkSamples = 8192;

void g711_tables_init();
void g711_encode_alaw(const int16_t* samples, uint32_t bytes, uint8_t* out);
void g711_encode_ulaw(const int16_t* samples, uint32_t bytes, uint8_t* out);
void g711_decode_alaw(const uint8_t* codes, uint32_t count, int16_t* out);
// The 16384-entry linear-to-code tables (position (sample + 32768) >> 2) and
// the 256-entry A-law expansion, for tests.
const uint8_t* g711_alaw_table();
const uint8_t* g711_ulaw_table();
const int16_t* g711_alaw_linear_table();

void audio_set_group_rates(int group, uint32_t capture_rate, uint32_t encoder_rate);
sample_hold_state audio_group_rate_state(int group);

void audio_frame_counters_reset();
void audio_frame_counter_add(int group);
int audio_frame_counter(int group);

// `volume` in tenths: +10 doubles, -10 halves.
void audio_gain(uint8_t* samples, uint32_t bytes, int32_t volume);
void g711_encode_group(int group, const uint8_t* samples, uint32_t bytes, int64_t pts);
