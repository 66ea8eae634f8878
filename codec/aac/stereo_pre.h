// Side-signal attenuation of a channel pair at low bit rates, and the spreading
// of band thresholds/energies to neighbouring bands.
#pragma once
#include <cstdint>

#include "aac_types.h"

namespace aacenc {

int stereoAttenuationInit(StereoAttenuationState* st, int channels, int32_t bitRate, int32_t sampleRate,
                          int16_t bandShare);
void stereoAttenuationApply(StereoAttenuationState* st, int stride, const AacEncElementInfo* element,
                            int16_t* samples, int count);
void stereoAttenuationUpdate(const AacEncPsyOutChannel* psyOut, const AacEncQcOutElement* qcOut,
                             StereoAttenuationState* st, int16_t peWeight);
void spreadBandThresholds(int n, const int16_t* lowSlopes, const int16_t* highSlopes, int32_t* values);

}  // namespace aacenc
