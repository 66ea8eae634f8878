// Threshold adjustment: fits the element's perceptual entropy to the bits the
// reservoir allows (common reduction on the threshold's fourth root, per-band
// correction, minimum-SNR relief and holes), then splits the bits per channel.
#pragma once
#include <cstdint>

#include "aac_types.h"

namespace aacenc {

void AacEncAdjThrInit(AacEncAdjThrState* st, int32_t meanPe, int32_t channelBitRate);
void AacEncAdjustThresholds(AacEncAdjThrState* st, AacEncAdjThrElement* el, AacEncPsyOutChannel* psyOut,
                            const AacEncPsyOutElement* psyElement, int16_t* channelBitShare,
                            const int16_t (*logBandEnergy)[kMaxBands], int16_t (*relevantLines)[kMaxBands],
                            int channels, AacEncQcOutElement* qcOut, int32_t averageBits, int32_t bitResLevel,
                            int32_t maxBits, int32_t maxBitFactor, int32_t sideBits);
void AacEncCorrectThresholds(AacEncPsyOutChannel* psyOut, int16_t (*holeFlag)[kMaxBands], AacEncPeData* pe,
                             const int32_t (*thrRoot4)[kMaxBands], int32_t v, int channels, int32_t deltaPe);

}  // namespace aacenc
