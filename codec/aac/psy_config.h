// Psychoacoustic set-up (band tables, Bark values, thresholds in quiet,
// spreading slopes, minimum SNRs) and the per-frame core routines: short-window
// grouping, output assembly, pre-echo limiting, mid/side decision and the
// perceptual-entropy estimate.
#pragma once
#include <cstdint>

#include "aac_types.h"

namespace aacenc {

// Returns 1 for a sample rate without a band table, else 0.
int AacPsyLongSetup(int32_t bitRatePerChannel, int32_t sampleRate, int32_t bandwidth, AacEncPsyConfig* cfg);
int AacPsyShortSetup(int32_t bitRatePerChannel, int32_t sampleRate, int32_t bandwidth, AacEncPsyConfig* cfg);
int16_t AacBarkOfLine(int blockLength, int line, int32_t sampleRate);

void AacCopyInt32(int32_t* dst, int count, const int32_t* src);
void AacPsyGroupWindows(int32_t* spectrum, int32_t* scratch, int32_t* thr, int32_t* en, int32_t* enMs, int32_t* spread,
                        int shortBandCount, const int16_t* shortOffsets, const int16_t* shortMinSnr,
                        int16_t* groupedOffsets, int16_t* bandsUsed, int16_t* groupedMinSnr, int groupCount,
                        const int16_t* groupLengths);
void AacPsyFillOutput(int32_t* spectrum, int16_t mdctScale, int32_t* thr, int32_t* en, int32_t* spread,
                      const int32_t* energySum, const int32_t* energySumMs, int windowSequence, int windowShape,
                      int bandCount, const int16_t* bandOffsets, int maxBandPerGroup, const int16_t* minSnr,
                      int groupCount, const int16_t* groupLengths, AacEncPsyOutChannel* out);
void AacLimitPreEcho(int32_t* prevThr, int bandCount, int unusedFactor, int keepFactor, int32_t* thr, int scale,
                     int prevScale);
void AacMidSideDecide(int32_t* enL, int32_t* enR, const int32_t* enM, const int32_t* enS, int32_t* specL,
                      int32_t* specR, int32_t* thrL, int32_t* thrR, int32_t* spreadL, int32_t* spreadR,
                      int16_t* msMode, int16_t* msBandFlags, int bandCount, int bandsPerGroup, int bandsUsed,
                      const int16_t* bandOffsets, int16_t* msPeWeight);
void AacPeSetup(AacEncPeData* pe, const AacEncPsyOutChannel* out, const int16_t (*logBandEnergy)[kMaxBands],
                int16_t (*relevantLines)[kMaxBands], int channels, int16_t peBias);
void AacPeCompute(AacEncPeData* pe, const AacEncPsyOutChannel* out, int channels);
// Atan-based weight of the mid/side PE proxies' ratio (81..169, 125 at x = 0).
int16_t AacMsAngle(int32_t x);

}  // namespace aacenc
