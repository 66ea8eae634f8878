// Per-frame psychoacoustic driver: block switching, transform with a common
// exponent, band energies and thresholds, pre-echo control, grouping, mid/side.
#pragma once
#include <cstdint>

#include "aac_types.h"

namespace aacenc {

struct AacEncPsyKernel {
    AacEncPsyConfig longCfg;
    AacEncPsyConfig shortCfg;
    AacEncPsyData data[kMaxChannels];
    AacEncTnsData tnsData[kMaxChannels];
    int32_t* tnsScratch;
};

struct AacEncPsyOut {
    AacEncPsyOutChannel channel[kMaxChannels];
    AacEncPsyOutElement element;
};

int AacEncPsyAssignBuffers(AacEncPsyKernel* k, int channels, int16_t* overlap, int32_t* sharedSpectrum,
                           int32_t* sharedScratch);
int AacEncPsyOutReset(AacEncPsyOut* out);
int AacEncPsyInit(AacEncPsyKernel* k, int32_t sampleRate, int32_t bitRate, int channels, int tnsMask,
                  int32_t bandwidth);
int AacEncPsyAnalyse(int stride, const AacEncElementInfo* element, const int16_t* samples, AacEncPsyKernel* k,
                     AacEncPsyOut* out);

}  // namespace aacenc
