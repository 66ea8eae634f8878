// Where the software audio encoders' frames go: the muxers of the group's
// streams and the private stream, in the calling thread, without copying.
#pragma once

#include <cstdint>

void audio_out_aac(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_mp3(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_mp2(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_ac3(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_opus(int group, const uint8_t* data, uint32_t size, int64_t pts);
void audio_out_g711(int group, const uint8_t* data, uint32_t size, int64_t pts, uint32_t rate);

// An observer that sees every frame after the outputs, with its frame id (110
// G.711, 111 AAC, 112 MP2, 113 MP3, 114 AC-3, 115 Opus) and rate (G.711 only,
// else 0). None in tarkad; a test sets one while no stream runs.
using audio_out_observer = void (*)(int group, int id, const uint8_t* data, uint32_t size, int64_t pts,
                                    uint32_t rate);
void set_audio_out_observer(audio_out_observer observer);
