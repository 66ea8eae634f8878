// SBR frame generator: per frame and channel, how the 16 time slots are split
// into envelopes (classes FIXFIX, FIXVAR, VARFIX, VARVAR), as the grid the
// bitstream codes and as the envelope layout the encoder works with. Borders
// that fall into the next frame are carried over to it.
#pragma once
#include <cstdint>

namespace aacenc {

enum SbrFrameClass : int32_t { kFixFix = 0, kFixVar = 1, kVarFix = 2, kVarVar = 3 };

struct SbrGridCode {
    int16_t bufferStart;
    int16_t slotsPerFrame;
    int32_t gridClass;
    int16_t envCount;
    int16_t absBorder;
    int16_t relCount;
    int16_t pointer;
    int16_t relBorders[3];
    int16_t freqResVec[4];
    int16_t absBorderLead;
    int16_t absBorderTrail;
    int16_t relCountLead;
    int16_t relCountTrail;
    int16_t relBordersLead[3];
    int16_t relBordersTrail[3];
    int16_t freqResLR[5];
};

struct SbrEnvLayout {
    int16_t envCount;
    int16_t envBorders[6];
    int32_t envFreqRes[5];
    int16_t shortEnvIdx;
    int16_t noiseEnvCount;
    int16_t noiseBorders[3];
};

struct SbrFrameGen {
    int16_t midSlot;
    int16_t isStaticGrid;
    int16_t staticEnvCount;
    int16_t fixGridFreqRes;
    int16_t minSegment;
    int16_t maxSegment;
    int16_t spreadAllowed;
    int32_t prevClass;
    int16_t spreading;
    int16_t workBorders[11];
    int16_t workBorderCount;
    int16_t workFreqRes[11];
    int16_t workFreqResCount;
    int16_t carryBorders[5];
    int16_t carryBorderCount;
    int16_t carryTransientIdx;
    int16_t carryFillIdx;
    int16_t carryFreqRes[5];
    int16_t carryFreqResCount;
    SbrGridCode grid;
    SbrEnvLayout layout;
};

// The record must be zeroed before (the first frame then follows a FIXFIX one).
void InitSbrFrameGenerator(SbrFrameGen* gen, int spreadAllowed, int staticEnvCount, int isStaticGrid,
                           int slotsPerFrame, int fixGridFreqRes);
SbrFrameGen* FreeSbrFrameGenerator(SbrFrameGen* gen);
// transientInfo = {position, flag}; tuning = segment lengths before, at and
// after the transient, then their frequency resolutions.
const SbrEnvLayout* GenerateSbrFrameInfo(SbrFrameGen* gen, const int16_t* transientInfo,
                                         const int16_t* tuning);

}  // namespace aacenc
