// In-place fixed-point complex FFT kernels (interleaved real, imaginary).
#pragma once
#include <cstdint>

namespace aacenc {

// Forward FFT of n = 16, 64 or 512 points on 32-bit data, scaled by 1/n.
// Only direction -1 is processed; `flag` is not read.
void FftFront32(int32_t* data, int n, int direction, int flag);
// The radix-2 stages (spans 8..n) after the bit reversal and the radix-4 stage.
void FftRadix2StagesInt32(int32_t* data, int log2n, const uint32_t* twiddles);
// Forward FFT of up to 32 points on 16-bit data, scaled by 1/n.
void Fft16(int16_t* data, int n, int direction);
// 4- and 8-point transforms with the +j sign, scaled by 1/4 and 1/8 when `scale`.
void Dft4(int32_t* data, int scale);
void Dft8(int32_t* data, int scale);

}  // namespace aacenc
