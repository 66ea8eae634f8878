// SBR inverse-filtering detection: per noise band, how tonal the input and the
// transposed (copied-up) signal are, smoothed over frames, mapped through
// region tables to the decoder's inverse-filtering level 0..3.
#pragma once
#include <cstdint>

namespace aacenc {

constexpr int kSbrMaxInvfBands = 10;

struct SbrInvfParams {
    const int32_t* sbrThresholds;
    int32_t sbrThresholdCount;
    const int32_t* inputThresholds;
    int32_t inputThresholdCount;
    const int32_t* energyThresholds;
    int32_t energyThresholdCount;
    int32_t regionSpace[5][5];  // [transposed region][input region]
    int32_t regionSpaceTransient[5][5];
    int32_t energyCompensation[5];
};

struct SbrInvfBandDetector {
    int32_t meanInputHistory[3];  // oldest first
    int32_t meanSbrHistory[3];
    int32_t strongInputHistory[3];
    int32_t strongSbrHistory[3];
    int32_t meanInputSmooth;
    int32_t meanSbrSmooth;
    int32_t strongInputSmooth;
    int32_t strongSbrSmooth;
    int32_t largestInput;
    int32_t largestSbr;
    int32_t meanEnergy;
};

struct SbrInvfDetector {
    int16_t strongestCount;
    int16_t prevRegionSbr[kSbrMaxInvfBands];
    int16_t prevRegionInput[kSbrMaxInvfBands];
    int16_t noiseBandBorders[kSbrMaxInvfBands + 1];
    int16_t noiseBandCount;
    const SbrInvfParams* params;
    SbrInvfBandDetector bands[kSbrMaxInvfBands];
};

extern const SbrInvfParams sbrInvfParamsLowRate;
extern const SbrInvfParams sbrInvfParams;

int SbrCreateInvfDetector(SbrInvfDetector* det, const int16_t* noiseBorders, int noiseBandCount,
                          int lowBitRate);
int SbrResetInvfDetector(SbrInvfDetector* det, const int16_t* noiseBorders, int noiseBandCount);
void SbrDeleteInvfDetector(SbrInvfDetector* det);
// tonality[t][k]: estimate t, QMF band k (2048 = tonality 1); source[k]: the
// low band band k is copied from, or -1.
void SbrCalcInvfDetectorValues(int32_t** tonality, const int16_t* source, const int32_t* energy,
                               SbrInvfBandDetector* band, int firstBand, int stopBand, int firstEstimate,
                               int stopEstimate, int strongestCount);
void SbrDetectInvfLevels(SbrInvfDetector* det, int32_t** tonality, const int32_t* energy,
                         const int16_t* source, int firstEstimate, int stopEstimate, int transient,
                         int32_t* levels);

}  // namespace aacenc
