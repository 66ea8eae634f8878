// SBR missing-harmonics detection: tonal components of the high band that
// the transposer cannot copy from the low band get an added sinusoid (one flag
// per high-resolution band). Detections are held over frames by guide values
// and only start where a transient allows; neighbours of a flagged band get an
// envelope compensation.
#pragma once
#include <cstdint>

#include "sbr_frame_gen.h"

namespace aacenc {

constexpr int kSbrHarmBands = 27;
constexpr int kSbrHarmSlots = 4;

struct SbrHarmonicsSlot {
    int32_t tonalityDiff[kSbrHarmBands];
    int32_t flatnessInput[kSbrHarmBands];
    int32_t flatnessSource[kSbrHarmBands];
    int32_t guideDiff[kSbrHarmBands];
    int32_t guideTonality[kSbrHarmBands];
    int16_t detected[kSbrHarmBands];
};

struct SbrHarmonicsDetector {
    int16_t bandCount;
    int16_t estimateBuffers;  // 4
    int16_t moveCount;        // 2: repeated from the previous frame
    int16_t frameEstimates;   // 2: new per frame
    int16_t frameOffset;      // 4
    int16_t timeSlots;        // 16
    SbrHarmonicsSlot slots[kSbrHarmSlots];
    int16_t prevAddHarmonic[kSbrHarmBands];
    int16_t prevCompensation[kSbrHarmBands];
    int16_t prevTransient;
    int16_t prevTransientInside;
    int16_t prevTransientPos;
};

extern const int16_t sbrPow2QuarterTable[4];

int SbrCreateHarmonicsDetector(SbrHarmonicsDetector* det, int bandCount, int moveCount, int frameEstimates);
int SbrResetHarmonicsDetector(SbrHarmonicsDetector* det, int bandCount);
void SbrDeleteHarmonicsDetector(SbrHarmonicsDetector* det);
// tonality rows 0..3 (2048 = tonality 1); source[k]: the low band copied to k,
// or -1; transientInfo = {position, flag}; bandBorders: bandCount + 1 QMF borders.
void SbrDetectMissingHarmonics(SbrHarmonicsDetector* det, int32_t** tonality, const int16_t* source,
                               const SbrEnvLayout* grid, const int16_t* transientInfo, int16_t* anyHarmonic,
                               int16_t* addHarmonic, const int16_t* bandBorders, int bandCount,
                               int16_t* compensation);

}  // namespace aacenc
