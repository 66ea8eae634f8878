// Huffman bit counting per band and codebook, and the spectral codeword writer.
#pragma once
#include <cstdint>

#include "common/bitbuf.h"

namespace aacenc {

// row[k] = bits of the band's lines in codebook k (0..11); entries of books
// that cannot code the band are left as the caller set them (8191).
int AacEncBandBitCount(const int16_t* lines, int width, int maxMagnitude, int16_t* row);
int16_t AacEncScfBitCount(int d);
int AacEncWriteSpectralCodewords(const int16_t* lines, int width, int codebook, AacEncBitBuffer* bb);

}  // namespace aacenc
