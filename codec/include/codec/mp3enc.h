// Fixed-point MPEG-1 Layer III encoder: planar 16-bit PCM in (one or two
// channels at 32000, 44100 or 48000 Hz), a constant-bit-rate elementary stream
// out (32 to 320 kbit/s, long blocks, bit reservoir).
//
// Calling order: Mp3EncDefaultConfig, Mp3EncOpen, any number of
// Mp3EncEncodeFrame, Mp3EncClose. A handle is used by one thread at a time.
#pragma once
#include <cstdint>

struct Mp3EncConfig {
    int32_t bitRate;       // bit/s; taken in whole kbit/s
    int16_t numChannels;   // 1 or 2
    uint32_t sampleRate;   // 32000, 44100 or 48000
    int16_t bitsPerSample; // 16
    int16_t quality;       // kept, never consulted
    int16_t mpegVersion;   // set by the encoder in its own copy (1 = MPEG-1)
};

struct Mp3EncInstance;
typedef Mp3EncInstance* Mp3EncHandle;

// Output area every Mp3EncEncodeFrame call needs.
constexpr int32_t kMp3EncMinOutputBytes = 2048;
// Samples per channel of one call; the PCM area holds two channels' worth
// (channel 1 after channel 0) even for one channel, as the encoder uses it as scratch.
constexpr int32_t kMp3EncFrameSamples = 1152;
constexpr int32_t kMp3EncPcmAreaSamples = 2 * kMp3EncFrameSamples;

// Zeroes the record and fills 128000 bit/s, 2 channels, 44100 Hz, 16 bits,
// quality 3. Null: nothing.
void Mp3EncDefaultConfig(Mp3EncConfig* cfg);
// 0 and a handle; -4 for null arguments, a failed allocation or a bit rate that
// is no MPEG-1 rate; -2 for a rate, channel count, bit-rate range or sample
// width out of range. At 32000 Hz a bit rate above 256000 is lowered to 256000
// in the caller's record.
int32_t Mp3EncOpen(Mp3EncHandle* out, Mp3EncConfig* cfg);
// Encodes 1152 samples per channel from the planar area `pcm`
// (kMp3EncPcmAreaSamples, overwritten) into `out` (kMp3EncMinOutputBytes) and
// stores the byte count, which may be 0: the bytes are the next piece of one
// continuous stream. 0 on success, -1 for a null argument, -3 for a broken
// instance or a failed frame (count 0).
int32_t Mp3EncEncodeFrame(Mp3EncHandle h, int16_t* pcm, uint8_t* out, uint16_t* outLen);
// Releases the instance; samples and reservoir bits not yet output are dropped.
void Mp3EncClose(Mp3EncHandle h);
