// What the SBR bitstream writer reads: the header settings and, per channel,
// the coded envelope and noise-floor data with the books they are coded with.
#pragma once
#include <cstdint>

#include "sbr_frame_gen.h"

namespace aacenc {

constexpr int kSbrMaxHiBands = 27;
constexpr int kSbrMaxEnvelopes = 5;
constexpr int kSbrMaxNoiseBands = 5;

struct SbrHeaderData {
    int32_t ampRes;
    int16_t startFreq;
    int16_t stopFreq;
    int16_t xoverBand;
    int16_t noiseBands;
    int32_t dataExtra;
    int32_t headerExtra1;
    int32_t headerExtra2;
    int16_t limiterBands;
    int16_t limiterGains;
    int16_t interpolFreq;
    int16_t smoothingMode;
    int16_t alterScale;
    int16_t freqScale;
    int32_t dualRate;
    int16_t coupling;
    int16_t prevCoupling;
};

struct SbrEnvData {
    int16_t transposerControl;
    int16_t fixFreqResSwitch;
    int32_t invfModeFrame;
    int32_t invfMode[kSbrMaxNoiseBands];
    int32_t transposerMode;
    int32_t envValues[kSbrMaxEnvelopes * kSbrMaxHiBands];  // envelope after envelope
    int16_t balanceLav;
    int16_t levelLav;
    const uint32_t* envTimeCode;
    const uint32_t* envFreqCode;
    const uint8_t* envTimeLen;
    const uint8_t* envFreqLen;
    const uint32_t* envLevelTimeCode;
    const uint32_t* envBalanceTimeCode;
    const uint32_t* envLevelFreqCode;
    const uint32_t* envBalanceFreqCode;
    const uint8_t* envLevelTimeLen;
    const uint8_t* envBalanceTimeLen;
    const uint8_t* envLevelFreqLen;
    const uint8_t* envBalanceFreqLen;
    const uint8_t* noiseTimeLen;
    const uint32_t* noiseTimeCode;
    const uint8_t* noiseFreqLen;
    const uint32_t* noiseFreqCode;
    const uint8_t* noiseLevelTimeLen;
    const uint32_t* noiseLevelTimeCode;
    const uint8_t* noiseBalanceTimeLen;
    const uint32_t* noiseBalanceTimeCode;
    const uint8_t* noiseLevelFreqLen;
    const uint32_t* noiseLevelFreqCode;
    const uint8_t* noiseBalanceFreqLen;
    const uint32_t* noiseBalanceFreqCode;
    const SbrFrameGen* grid;  // grid and envelope layout of the frame
    int16_t numBandsHi;
    int16_t addHarmonicFlag;
    int16_t addHarmonic[kSbrMaxHiBands];
    int16_t startBitsEnvBalance;
    int16_t startBitsEnvLevel;
    int16_t startBitsNoiseBalance;
    int16_t startBitsNoiseLevel;
    int16_t envCount;
    int16_t bandsPerEnv[kSbrMaxEnvelopes];
    int16_t envDirection[kSbrMaxEnvelopes];    // 0 frequency, 1 time
    int16_t noiseDirection[kSbrMaxEnvelopes];  // per noise envelope
    int16_t noiseValues[2 * kSbrMaxNoiseBands];
    int16_t noiseBands;
    int16_t balance;  // 1 for the channel that carries balance values
    int32_t ampRes;
};

}  // namespace aacenc
