// Constant tables of the shared fixed-point primitives and FFT kernels
// (generated into common_tables_gen.cpp by tools/gen_common_tables.py from
// closed formulas).
#pragma once
#include <cstdint>

namespace aacenc {

// Fixed-point primitives.
extern const int32_t pow2Table[256];     // 2^31 * 2^(-i/256)
extern const int16_t log2IntTable[66];   // 4096 * log2(i)
extern const uint8_t recipSeedTable[128];

// FFT: packed twiddle words (cos low, sin high) and bit-reversal pairs.
extern const uint32_t AacEnc_fftFastTwiddleTable[290];
extern const uint8_t AacEnc_fftBitRevPairs64[17];
extern const uint8_t AacEnc_fftBitRevPairs512[129];

}  // namespace aacenc
