// Spectrum quantiser q = floor((|x| * 2^(-g/4) / 2^31)^(3/4) + 0.4054) and the
// band distortion used by the searching scale-factor estimation.
#pragma once
#include <cstdint>

namespace aacenc {

// Quantises every band below maxBandPerGroup of each group. The quantised
// values are stored in 16 bits; bandMax receives each band's largest magnitude
// taken from the full value (before the 16-bit store), so the caller's range
// test sees values that would not fit.
void AacEncQuantizeSpectrum(int bandCount, int maxBandPerGroup, int bandsPerGroup, const int16_t* bandOffsets,
                            const int32_t* spectrum, int globalGain, const int16_t* scaleFactors,
                            int16_t* quantSpectrum, int32_t* bandMax);
int32_t AacEncQuantizeLine(int32_t x, int gain);
int32_t AacEncBandDistortion(const int32_t* lines, int count, int gain);

}  // namespace aacenc
