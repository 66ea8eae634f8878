// Static side-information bits, and the dynamic bits of a channel: sections of
// bands sharing a codebook (greedy merging), Huffman and scale-factor bits.
#pragma once
#include <cstdint>

#include "aac_types.h"

namespace aacenc {

int16_t staticSideBits(const AacEncPsyOutChannel* psyOut, int16_t msMode, int channels);
int16_t noiselessCounter(const int16_t* quantSpectrum, const uint16_t* bandMaxValue, const int16_t* scaleFactors,
                         int windowSequence, int bandCount, int maxBandPerGroup, int bandsPerGroup,
                         const int16_t* bandOffsets, AacEncSectionData* sd, const int16_t* sideBitsLong,
                         const int16_t* sideBitsShort);
void initSectionSideBits(int16_t* sideBitsLong, int16_t* sideBitsShort);
// Scale-factor bits of formed sections (also fills firstScfBand).
void countScaleFactorBits(AacEncSectionData* sd, const uint16_t* bandMaxValue, const int16_t* scaleFactors);

}  // namespace aacenc
