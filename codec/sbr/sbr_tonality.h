// SBR tonality correction: per QMF band and half frame how predictable the
// signal is, the patch layout that maps each high band to the low band the
// decoder copies it from, and the per-frame drive of the inverse-filtering,
// missing-harmonics and noise-floor detectors.
#pragma once
#include <cstdint>

#include "sbr_frame_gen.h"
#include "sbr_harmonics.h"
#include "sbr_invf.h"
#include "sbr_noise_floor.h"

namespace aacenc {

struct SbrPatch {
    int16_t srcStart;
    int16_t srcStop;
    int16_t guardFirst;
    int16_t dstStart;
    int16_t bandShift;
    int16_t bandCount;
};

struct SbrTonalityCorr {
    int16_t useInvfDetector;
    int16_t qmfChannels;
    int16_t columnsPerFrame;
    int16_t estimateStep;
    int16_t estimateCount;
    int16_t estimatesPerFrame;
    int16_t blockLength;
    int16_t firstSample;
    int16_t keepCount;
    int16_t noiseStartIdx;
    int16_t writeStartIdx;
    int16_t invfStartIdx;
    int16_t lateTransient;
    int16_t transientSlotOffset;
    int32_t* tonality[4];  // 64 measures each; 2048: predicted = residual energy
    int32_t energy[4];
    int16_t sourceBand[64];
    SbrPatch patches[6];
    int16_t guardBands;
    int16_t shiftStartBand;
    int16_t patchCount;
    int32_t invfLevels[kSbrMaxInvfBands];  // the last frame's, for the noise floor
    SbrHarmonicsDetector harmonics;
    SbrNoiseFloorEstimator noiseFloor;
    SbrInvfDetector invf;
};

// quotaScratch: 256 words per channel. bandTables/bandCounts: {low, high}.
int CreateSbrTonalityCorr(int channel, SbrTonalityCorr* tc, int timeSlots, int columnsPerFrame,
                          int sampleRate, int qmfChannels, int transposerControl, int highBandStart,
                          const int16_t* masterTable, int numMaster, int noiseMaxLevel,
                          const int16_t* const* bandTables, const int16_t* bandCounts, int noiseBands,
                          int noiseFloorOffset, int speechMode, int32_t* quotaScratch);
int ResetSbrTonalityCorr(SbrTonalityCorr* tc, int transposerControl, int highBandStart,
                         const int16_t* masterTable, int numMaster, int sampleRate, int qmfChannels,
                         const int16_t* const* bandTables, const int16_t* bandCounts);
void DeleteSbrTonalityCorr(SbrTonalityCorr* tc);
// 1 when more than six patches would be needed.
int BuildSbrPatches(SbrTonalityCorr* tc, int transposerControl, int highBandStart, const int16_t* masterTable,
                    int numMaster, int sampleRate, int qmfChannels);
void CalcSbrTonalityQuotas(SbrTonalityCorr* tc, int16_t** realRows, int16_t** imagRows, int usb,
                           int qmfScale);
void ExtractSbrTonalityParams(SbrTonalityCorr* tc, int32_t* invfLevels, int32_t* noiseLevels,
                              int16_t* harmonicsFlag, int16_t* harmonicsIndex, int16_t* envCompensation,
                              const SbrEnvLayout* layout, const int16_t* transientInfo,
                              const int16_t* bandTable, int bandCount, int transposerMode);

}  // namespace aacenc
