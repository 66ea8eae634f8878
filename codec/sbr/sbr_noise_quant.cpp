/*
 * Turns noise floor words into coded levels, and for a coupled pair also into balances snapped to
 * a fixed grid.
 */
#include "sbr_noise_quant.h"

#include "common/fixpoint.h"

namespace aacenc {

namespace {

// Nearest balance grid step to |b|; the smaller one on equal distance.
int nearestStep(int b) {
    static const int kGrid[5] = {0, 2, 4, 8, 12};
    const int a = b < 0 ? -b : b;
    int best = kGrid[0];
    for (int g : kGrid) {
        // Strict < keeps the earlier, smaller step on a tie: |b| = 3 gives 2, and |b| = 6 gives 4.
        const int d = g - a < 0 ? a - g : g - a, bestD = best - a < 0 ? a - best : best - a;
        if (d < bestD) best = g;
    }
    return best;
}

}  // namespace

void SbrQuantiseNoiseLevels(int16_t* levels, const int32_t* floors, int count) {
    for (int i = 0; i < count; ++i) {
        const int v = wrap16(18 - log4Int(floors[i])) >> 2;
        levels[i] = (int16_t)(v < 30 ? v : 30);
    }
}

void SbrCoupleNoiseLevels(int16_t* levels, int16_t* balances, const int32_t* left, const int32_t* right,
                          int count) {
    for (int i = 0; i < count; ++i) {
        // Halving each side before adding keeps the pair's sum in range.
        const int v = wrap16(26 - log4Int((left[i] >> 1) + (right[i] >> 1))) >> 2;
        levels[i] = (int16_t)(v < 30 ? v : 30);
        int b = (log4Int(left[i]) + 2 - log4Int(right[i])) >> 2;
        b = b < -30 ? -30 : (b > 30 ? 30 : b);
        const int g = nearestStep(b);
        // The sign of b picks the side: b = -9 gives step 8 and balance 4, and b = 0 gives 12.
        balances[i] = (int16_t)(b > 0 ? 12 + g : 12 - g);
    }
}

}  // namespace aacenc
