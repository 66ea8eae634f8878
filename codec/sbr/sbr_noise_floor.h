// SBR noise-floor estimation: per noise band and noise envelope, how much
// noise the decoder must add to the transposed band so that its tonality
// matches the input's, smoothed over the last four noise envelopes.
#pragma once
#include <cstdint>

#include "sbr_frame_gen.h"

namespace aacenc {

constexpr int kSbrMaxNoiseFloorBands = 10;

struct SbrNoiseFloorEstimator {
    int32_t history[4][kSbrMaxNoiseFloorBands];  // oldest row first
    int16_t noiseBandBorders[kSbrMaxNoiseFloorBands + 1];
    int32_t maxLevel;
    int32_t weight;
    int16_t noiseBandCount;
    int16_t noiseBandsPerOctave;
    int32_t bandFactor[kSbrMaxNoiseFloorBands];
    const int32_t* smoothFilter;
    int32_t invfThreshold;
};

extern const int32_t sbrNoiseSmoothFilter[4];

// 1 when the noise band table cannot be built.
int SbrCreateNoiseFloorEstimator(SbrNoiseFloorEstimator* est, int maxLevelSetting, const int16_t* lowTable,
                                 int lowBandCount, int noiseBandsPerOctave, int offsetSetting,
                                 int lowBitRate);
int SbrResetNoiseFloorEstimator(SbrNoiseFloorEstimator* est, const int16_t* lowTable, int lowBandCount);
void SbrDeleteNoiseFloorEstimator(SbrNoiseFloorEstimator* est);
// levels: noiseBandCount values per noise envelope of the grid.
void SbrEstimateNoiseFloor(SbrNoiseFloorEstimator* est, const SbrEnvLayout* grid, int32_t* levels,
                           int32_t** tonality, const int16_t* source, int missingHarmonics, int firstEstimate,
                           const int32_t* prevInvfLevels);

}  // namespace aacenc
