// Band form factors and scale-factor estimation (quick closed formula, or a
// search by trial quantisation when quality is 0).
#pragma once
#include <cstdint>

#include "aac_types.h"

namespace aacenc {

void computeBandFormFactors(int16_t (*logBandFormFactor)[kMaxBands], int16_t (*relevantLines)[kMaxBands],
                            int16_t (*logBandEnergy)[kMaxBands], const AacEncPsyOutChannel* psyOut, int channels);
void quickScaleFactors(AacEncPsyOutChannel* psyOut, AacEncQcOutChannel* qcOut,
                       const int16_t (*logBandEnergy)[kMaxBands], const int16_t (*logBandFormFactor)[kMaxBands],
                       const int16_t (*relevantLines)[kMaxBands], int channels);
void searchScaleFactors(AacEncPsyOutChannel* psyOut, AacEncQcOutChannel* qcOut,
                        const int16_t (*logBandEnergy)[kMaxBands], const int16_t (*logBandFormFactor)[kMaxBands],
                        const int16_t (*relevantLines)[kMaxBands], int channels);
// Clips the estimates to smallest + 60, turns them into the coded form
// (global gain minus estimate) and clears the bands without one.
void finishScaleFactors(const AacEncPsyOutChannel& psy, int16_t* scf, int16_t* globalGain);

}  // namespace aacenc
