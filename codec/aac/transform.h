// MDCT with windowing, folding and block exponent, built from a pre-rotation,
// a complex FFT and a post-rotation.
#pragma once
#include <cstdint>

namespace aacenc {

enum AacWindowSequence : int16_t { kLongWindow = 0, kStartWindow = 1, kShortWindows = 2, kStopWindow = 3 };

constexpr int kOverlapSamples = 1600;

// Headroom of a strided 16-bit vector: 14 - floor(log2 max|y|), 15 for silence.
int shortVectorHeadroom(const int16_t* x, int count, int stride);
// Pre- and post-rotation of the MDCT core (W read as int16[n], T as n/4 + 1 pairs).
void AacEncMdctPreRotate(int32_t* v, int n, const int16_t* W);
void AacEncMdctPostRotate(int32_t* v, int n, const int16_t* T);
void AacEncMdctCore(int32_t* v, const int16_t* W, int n, int log2n);
// One channel's transform of 1024 new samples; a sequence outside 0..3 does nothing.
void AacEncTransform(int16_t* mdctOverlap, const int16_t* samples, int sampleStride, int32_t* spectrum,
                     int16_t* mdctScale, int windowSequence);

}  // namespace aacenc
