/*
 * Looks up SBR header settings in a fixed table keyed by channel count, core sample rate and a
 * half-open bit-rate range. SbrTuningAvailable halves the input rate to get the core rate and
 * reports success only when SbrFindTuningRow finds a row for it, so both answers rest on the same
 * table.
 */
#include "sbr_tuning.h"

namespace aacenc {

// For one channel count and core rate, the ranges meet end to end. Because bitRateTo is exclusive,
// 12000 bit/s mono at 16000 Hz matches the second row, not the first.
const SbrTuningRow sbrTuningRows[kSbrTuningRowCount] = {
    {10000, 12000, 16000, 1, 1, 3, 1, 0, 6, 0, 3},   {12000, 16000, 16000, 1, 2, 0, 1, 0, 6, 0, 3},
    {16000, 18000, 16000, 1, 2, 3, 1, 0, 6, 0, 3},   {12000, 18000, 22050, 1, 1, 4, 1, 0, 6, 0, 3},
    {18000, 22000, 22050, 1, 3, 5, 2, 0, 6, 0, 2},   {22000, 28000, 22050, 1, 7, 8, 2, 0, 6, 0, 2},
    {28000, 36000, 22050, 1, 11, 9, 2, 0, 3, 0, 2},  {12000, 18000, 24000, 1, 1, 4, 1, 0, 6, 0, 3},
    {18000, 22000, 24000, 1, 3, 5, 2, 0, 6, 0, 2},   {22000, 28000, 24000, 1, 7, 8, 2, 0, 6, 0, 2},
    {28000, 36000, 24000, 1, 10, 9, 2, 0, 3, 0, 2},  {18000, 24000, 16000, 2, 4, 2, 1, 0, -3, 3, 3},
    {24000, 28000, 22050, 2, 5, 6, 1, 0, -3, 3, 3},  {28000, 36000, 22050, 2, 7, 8, 2, 0, -3, 3, 2},
    {36000, 44000, 22050, 2, 10, 9, 2, 0, -3, 3, 2}, {44000, 52000, 22050, 2, 12, 9, 3, 0, -3, 3, 2},
    {24000, 28000, 24000, 2, 5, 6, 1, 0, -3, 3, 3},  {28000, 36000, 24000, 2, 7, 8, 2, 0, -3, 3, 2},
    {36000, 44000, 24000, 2, 10, 9, 2, 0, -3, 3, 2}, {44000, 52000, 24000, 2, 12, 9, 3, 0, -3, 3, 2},
};

const SbrTuningRow* SbrFindTuningRow(uint32_t bitRate, int channels, uint32_t coreSampleRate) {
    for (const SbrTuningRow& r : sbrTuningRows)
        if (r.channels == channels && r.coreSampleRate == coreSampleRate && r.bitRateFrom <= bitRate &&
            bitRate < r.bitRateTo)
            return &r;
    return nullptr;
}

int SbrTuningAvailable(uint32_t bitRate, int channels, uint32_t sampleRate, uint32_t* coreSampleRate) {
    if (sampleRate < 32000) return 0;
    // 32000, 44100 and 48000 give 16000, 22050 and 24000. A higher input such as 96000 gives
    // 48000, which has no row, so the call returns 0.
    const uint32_t core = sampleRate >> 1;
    if (SbrFindTuningRow(bitRate, channels, core) == nullptr) return 0;
    *coreSampleRate = core;
    return 1;
}

}  // namespace aacenc
