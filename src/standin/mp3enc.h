// The MP3 encoder library's calls, answered by a stand-in until the encoder
// itself is built: open succeeds, a frame encodes to no bytes.
#pragma once

#include <cstdint>

struct Mp3EncConfig {
    int32_t bitRate;         // bit/s
    int16_t nChannels;       // 1 or 2
    int32_t sampleRate;      // Hz
    int16_t bitsPerSample;   // 16
    int16_t mode;            // set to 3 by the caller
    int16_t quality;         // set to 1 by the caller
};

struct Mp3Encoder;

int32_t Mp3EncDefaultConfig(Mp3EncConfig* config);
int32_t Mp3EncOpen(Mp3Encoder** handle, Mp3EncConfig* config);
// `input`: 1152 left samples then 1152 right ones; the encoder may use it as
// scratch. Stores the byte count written to `output` (possibly 0).
int32_t Mp3EncEncodeFrame(Mp3Encoder* handle, int16_t* input, uint8_t* output, int32_t* length);
void Mp3EncClose(Mp3Encoder* handle);
