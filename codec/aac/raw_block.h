// Writes one raw_data_block: the element, fill elements, the end element and
// byte alignment, and checks the bits written against the QC's budget.
#pragma once
#include <cstdint>

#include "aac_types.h"
#include "common/bitbuf.h"

namespace aacenc {

struct AacEncPsyOut;

int AacEncWriteRawDataBlock(AacEncBitBuffer* bb, AacEncElementInfo element, const AacEncQcOut* qcOut,
                            const AacEncPsyOut* psyOut, int16_t* bitsUsed, const uint8_t* sbrPayload);
int AacEncWriteChannelStream(int commonWindow, int transformShift, int windowShape, int groupingBits,
                             const int16_t* bandOffsets, const int16_t* scaleFactors, const uint16_t* bandMaxValue,
                             int globalGain, const int16_t* quantSpectrum, const AacEncSectionData& sd,
                             AacEncBitBuffer* bb, AacEncTnsInfo tnsInfo);
void AacEncWriteIcsInfo(int windowSequence, int windowShape, int groupingBits, const AacEncSectionData& sd,
                        AacEncBitBuffer* bb);
void AacEncWriteFillElements(const uint8_t* source, int bits, AacEncBitBuffer* bb);

}  // namespace aacenc
