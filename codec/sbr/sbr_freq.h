// SBR frequency band tables: start and stop QMF bands from the header's start
// and stop frequencies, the master table, and the high- and low-resolution
// tables built from it exactly as a decoder builds them, so that both work on
// the same bands. Tables hold QMF band indices 0..64.
#pragma once
#include <cstdint>

namespace aacenc {

constexpr int kSbrMaxMasterBands = 64;

// Start frequency in Hz of start band startFreq (0..15), -1 above.
int16_t GetSbrStartFreqHz(int startFreq, int qmfBands, int sampleRate);
// Stop frequency in Hz of stop band stopFreq (0..13), -1 above.
int16_t GetSbrStopFreqHz(int stopFreq, int qmfBands, int sampleRate);
// 0, or 1 when the range is invalid (k0 above half the bands at dual rate,
// k2 below k0 or more than 27 bands above it).
int FindSbrStartStopBands(int sampleRate, int qmfBands, int startFreq, int stopFreq, int dualRate,
                          int16_t* k0, int16_t* k2);
// masterTable gets bandCount + 1 borders (room for kSbrMaxMasterBands + 1); 1 when invalid.
int BuildSbrMasterTable(int16_t* masterTable, int16_t* bandCount, int k0, int k2, int freqScale,
                        int alterScale);
int BuildSbrHiResTable(int16_t* hiRes, int16_t* hiCount, const int16_t* masterTable, int numMaster,
                       int16_t* xoverBand, int dualRate, int qmfBands);
void BuildSbrLoResTable(int16_t* loRes, int16_t* loCount, const int16_t* hiRes, int hiCount);

}  // namespace aacenc
