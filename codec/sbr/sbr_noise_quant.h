// Quantisation of SBR noise floors into the levels (and, for a coupled pair,
// balances) the delta coder codes.
#pragma once
#include <cstdint>

namespace aacenc {

// One channel: level = min((18 - log4(x)) >> 2, 30) per noise floor word.
void SbrQuantiseNoiseLevels(int16_t* levels, const int32_t* floors, int count);
// A coupled pair: levels of the mean and balances on the grid 12 +- {0, 2, 4, 8, 12}.
void SbrCoupleNoiseLevels(int16_t* levels, int16_t* balances, const int32_t* left, const int32_t* right,
                          int count);

}  // namespace aacenc
