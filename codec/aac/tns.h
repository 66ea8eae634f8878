// Temporal noise shaping: configuration, detection, quantisation and lattice
// filtering. The core opens it disabled (mask 0), so frames carry no TNS data,
// but the configuration runs at every open.
#pragma once
#include <cstdint>

#include "aac_types.h"

namespace aacenc {

struct AacTnsBandTable {
    int16_t bandCount;
    int16_t activeBands;
    const int16_t* bandOffsets;
};

int tnsInitLong(int32_t bitRate, int32_t sampleRate, int channels, AacEncTnsConfig* cfg, AacTnsBandTable bands,
                int enable);
int tnsInitShort(int32_t bitRate, int32_t sampleRate, int channels, AacEncTnsConfig* cfg, AacTnsBandTable bands,
                 int enable);
void tnsLagWindow(int32_t* win, int length, int32_t sampleRate, int blockType, int32_t timeResolution);
int tnsAnalyseWindow(AacEncTnsData* data, const AacEncTnsConfig& cfg, int32_t* scratch, const int16_t* bandOffsets,
                     const int32_t* spectrum, int window, int blockType, const int32_t* bandEnergy);
int tnsQuantiseAndFilter(AacEncTnsInfo* info, AacEncTnsData* data, int bandCount, const AacEncTnsConfig& cfg,
                         int lowpassLine, int32_t* spectrum, int window, int blockType);
void tnsMatchPair(AacEncTnsData* dst, const AacEncTnsData* src, const AacEncTnsConfig& cfg, int window,
                  int blockType);
void tnsScaleThresholds(int first, int end, const AacEncTnsWindow* win, int32_t* thresholds);
int16_t tnsLpcAnalysis(const int16_t* signal, const int32_t* lagWindow, int lines, int order, int32_t* reflection);
void tnsLatticeFilter(const int32_t* in, int lines, const int32_t* k, int order, int32_t* out);

}  // namespace aacenc
