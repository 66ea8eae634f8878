// SBR envelope and noise-floor delta coding: each envelope's values become
// differences along frequency or along time, whichever the Huffman books price
// lower; and the books for the amplitude resolution in force.
#pragma once
#include <cstdint>

#include "sbr_env_data.h"

namespace aacenc {

struct SbrDeltaCoder {
    int16_t offset;  // 2 x low-resolution bands - high-resolution bands
    int16_t timeAllowed;
    int16_t bandsLo;
    int16_t bandsHi;
    int16_t prev[kSbrMaxHiBands];  // what the decoder holds per high-resolution band
    int16_t deltaAcrossFrames;
    int16_t lavTime, lavFreq;
    int16_t lavLevelTime, lavLevelFreq;
    int16_t lavBalanceTime, lavBalanceFreq;
    int16_t startBits, startBitsBalance;
    const uint8_t* timeLen;
    const uint8_t* freqLen;
    const uint8_t* levelTimeLen;
    const uint8_t* balanceTimeLen;
    const uint8_t* levelFreqLen;
    const uint8_t* balanceFreqLen;
};

// bandCounts = {low, high}.
int SbrInitDeltaCoder(SbrDeltaCoder* coder, const int16_t* bandCounts, int deltaAcrossFrames);
void SbrFreeDeltaCoder(SbrDeltaCoder* coder);
// 1 for a null pointer or a resolution other than 0 (1.5 dB) and 1 (3.0 dB).
int SbrSelectCodebooks(SbrEnvData* data, SbrDeltaCoder* envCoder, SbrDeltaCoder* noiseCoder, int ampRes);
// Bits of one difference; 10000 outside the book.
int SbrDeltaBits(int delta, int levelLav, int balanceLav, const uint8_t* levelLen, const uint8_t* balanceLen,
                 int coupling, int channel);
// Codes every envelope's values in place (bands per envelope from its
// resolution) and writes its direction: 0 frequency, 1 time.
void SbrDeltaCode(int16_t* values, const int32_t* freqRes, SbrDeltaCoder* coder, int16_t* directions,
                  int coupling, int envCount, int channel, int headerActive);

}  // namespace aacenc
