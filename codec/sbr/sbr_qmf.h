// Complex QMF banks of the SBR tool: the 64-band analysis of the full-rate input
// (16-bit values with one block exponent per channel and frame), the slot
// energies, and the 32-band synthesis that turns the lower half of a QMF signal
// into half-rate PCM. The banks own no memory: delay lines belong to the caller.
#pragma once
#include <cstdint>

namespace aacenc {

constexpr int kQmfSlots = 32;
constexpr int kQmfBands = 64;
constexpr int kQmfSynthBands = 32;

struct SbrQmfBank {
    int16_t channels;
    int16_t coefficientCount;
    const int16_t* prototype;
    const int16_t* cosTwiddle;     // synthesis pre-rotation (cosine)
    const int16_t* sinTwiddle;     // synthesis pre-rotation (sine)
    const int16_t* altSinTwiddle;  // synthesis post-rotation
    const int16_t* preTwiddle;     // analysis pre-rotation (sine, cosine pairs)
    const int16_t* postTwiddle;    // analysis post-rotation (sine, cosine pairs)
    int16_t* delay;                // analysis: 64 rows of 10, oldest first
    int16_t outExponent;           // stored values = true values * 2^exponent
    int16_t delayExponent;
    int16_t taps;
    int16_t slots;
    int16_t* synthDelay;  // synthesis: 32 rows of 20 (imaginary half, real half)
};

// channel 0 uses delayBuffer[0 .. 640), any other channel [640 .. 1280).
int SbrInitAnalysisQmf(int channel, SbrQmfBank* bank, int16_t* delayBuffer);
// Consumes 32 x 64 samples (stride apart); writes 32 rows of 64 real and
// imaginary values and sets bank->outExponent.
void SbrAnalysisQmf(const int16_t* pcm, int stride, int16_t** realRows, int16_t** imagRows, SbrQmfBank* bank);
// energy[t][k] = sum of the halved squares of slots 2t and 2t + 1.
void SbrGetSlotEnergies(int32_t** energyRows, int16_t** realRows, int16_t** imagRows, int bands, int slots);

int SbrInitSynthesisQmf(SbrQmfBank* bank, int slots, int16_t* delayLine);
// Reads (and overwrites) slots x 32 real and imaginary values of the given QMF
// exponent; writes slots x 32 samples.
void SbrSynthesisQmf(int32_t** realRows, int32_t** imagRows, int exponent, int16_t* out, SbrQmfBank* bank);
void SbrDeleteQmfBank(SbrQmfBank* bank);

}  // namespace aacenc
