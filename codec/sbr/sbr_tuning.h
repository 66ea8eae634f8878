// SBR tuning: per bit-rate range, core rate and channel count, the SBR header
// settings the encoder opens with. SBR runs only with a core at 16000, 22050
// or 24000 Hz (input 32000, 44100 or 48000 Hz).
#pragma once
#include <cstdint>

namespace aacenc {

struct SbrTuningRow {
    uint32_t bitRateFrom;  // inclusive
    uint32_t bitRateTo;    // exclusive
    uint32_t coreSampleRate;
    uint16_t channels;
    uint16_t startFreq;
    uint16_t stopFreq;
    uint16_t noiseBands;
    int16_t noiseFloorOffset;
    int16_t noiseMaxLevel;
    uint32_t stereoMode;  // 0 mono, 1 left/right, 2 coupled, 3 chosen per frame
    uint16_t freqScale;
};

constexpr int kSbrTuningRowCount = 20;
extern const SbrTuningRow sbrTuningRows[kSbrTuningRowCount];

// The first row for the channel count, core rate and bit rate; null if none.
const SbrTuningRow* SbrFindTuningRow(uint32_t bitRate, int channels, uint32_t coreSampleRate);
// 1 with *coreSampleRate = half the input rate when a row exists; 0 (output
// untouched) below 32000 Hz input or without a row.
int SbrTuningAvailable(uint32_t bitRate, int channels, uint32_t sampleRate, uint32_t* coreSampleRate);

}  // namespace aacenc
