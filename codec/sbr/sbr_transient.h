// SBR transient detector and frame splitter: per frame and channel, whether
// (and in which of the 16 time slots) a transient starts, and otherwise
// whether the spectrum changes enough between the frame's halves to code it
// with two envelopes. Both write the transient information {position, flag}.
#pragma once
#include <cstdint>

namespace aacenc {

struct SbrTransientDetector {
    int32_t* candidates;      // 3 x qmfCols: previous frame's tail, then this frame's
    int32_t* bandThresholds;  // per QMF band, adapted over frames
    int32_t transientThr;
    int32_t floorThr;
    int32_t splitThreshold;  // thousandths
    int16_t splitBand;
    int16_t candidateCount;
    int16_t qmfCols;
    int16_t qmfRows;
    int16_t mode;
    int32_t lastLowEnergy;
};

// thresholdArea holds 64 words per channel, transientArea 3 x cols per channel.
int CreateSbrTransientDetector(int channel, SbrTransientDetector* det, int sampleRate, int totalBitrate,
                               int codecBitrate, int transientThreshold, int transientMode, int splitBand,
                               int cols, int rows, int32_t* thresholdArea, int32_t* transientArea);
void DeleteSbrTransientDetector(SbrTransientDetector* det);

// energyRows: 32 rows of 64 band energies; scales[0] applies to rows below 16,
// scales[1] to the others. transientInfo = {position, flag}.
void DetectSbrTransient(int32_t** energyRows, const int16_t* scales, SbrTransientDetector* det,
                        int16_t* transientInfo, int timeStep, int midSlot);
// Without a transient: position 1 to split the frame in two envelopes, else 0.
// bandEnergies: 16 work rows of at least bandCount words.
void SplitSbrFrame(int32_t** energyRows, const int16_t* scales, SbrTransientDetector* det,
                   const int16_t* bandTable, int bandCount, int timeStep, int cols, int16_t* transientInfo,
                   int32_t** bandEnergies);

}  // namespace aacenc
