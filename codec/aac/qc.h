// Quantisation and coding control: frame budget, threshold adjustment, scale
// factors, the quantise-and-count loop, fill bits and the bit reservoir.
#pragma once
#include <cstdint>

#include "aac_types.h"

namespace aacenc {

struct AacEncQcInitValues {
    const AacEncElementInfo* element;
    int32_t maxBits;
    int32_t averageBits;
    int32_t bitRes;
    int32_t meanPe;
    int32_t maxBitFactor;
    int32_t bitRate;
    int32_t sampleRate;
};

int AacEncQcReset(AacEncQcState* qc);
int AacEncQcOutAssignBuffers(AacEncQcOut* out, int channels, int16_t* quantSpectrum, int16_t* scaleFactors,
                             uint16_t* bandMaxValue);
int AacEncQcInit(AacEncQcState* qc, const AacEncQcInitValues& init);
int AacEncInitElementBits(AacEncElementBits* eb, const AacEncElementInfo* element, int32_t bitRate,
                          int32_t averageBits, int32_t staticBits);
int AacEncQcAdjustBitrate(AacEncQcState* qc, int32_t bitRate, int32_t sampleRate);
int AacEncQcEncode(AacEncQcState* qc, int channels, AacEncElementBits* eb, AacEncAdjThrState* adj,
                   AacEncPsyOutChannel* psyOut, const AacEncPsyOutElement* psyElement, AacEncQcOutChannel* qcOut,
                   AacEncQcOutElement* qcElement, int sbrBytes);
int AacEncQcFinalize(AacEncQcState* qc, AacEncQcOut* out);
void AacEncQcUpdateReservoir(AacEncQcState* qc, AacEncQcOut* out);
// Largest global_gain value the stream can carry (an 8-bit field).
constexpr int kMaxWrittenGain = 255;

}  // namespace aacenc
