// Records shared by the stages of the AAC-LC core.
#pragma once
#include <cstddef>
#include <cstdint>

namespace aacenc {

// Every per-channel array below is sized by this, and AacEncOpen rejects more than two input or
// output channels.
constexpr int kMaxChannels = 2;
constexpr int kMaxBands = 60;        // long bands, or 8 short windows' bands grouped
constexpr int kMaxLongBands = 51;
constexpr int kMaxShortBands = 15;
constexpr int kFrameLen = 1024;
constexpr int16_t kNoScf = -32768;   // a band without a scale factor
constexpr int16_t kInvalidBits = 8191;

// --- Temporal noise shaping -------------------------------------------------
struct AacEncTnsParams {
    int32_t gainThreshold100;
    int32_t analysisStartFrequency;
    int32_t analysisStopFrequency;
    int32_t timeResolution;
};

struct AacEncTnsConfig {
    int16_t tnsEnabled;
    int16_t maxBands;
    int16_t maxOrder;
    int16_t startFrequency;
    int16_t coefBits;
    AacEncTnsParams params;
    int32_t acfWindow[13];
    int16_t filterStartBand, filterStartLine;
    int16_t filterStopBand, filterStopLine;
    int16_t analysisStartBand, analysisStartLine;
    int16_t analysisStopBand, analysisStopLine;
    int16_t ratioPatchFirstBand;
    int16_t modifyFirstBand;
    int16_t gainThreshold;
};

struct AacEncTnsWindow {
    int16_t active;
    int32_t reflection[12];
    int16_t predictionGain;
};

struct AacEncTnsData {
    AacEncTnsWindow window[9];  // [0] long block, [1..8] short windows
};

struct AacEncTnsInfo {
    int16_t filterCount[8];
    int16_t coefResolution[8];
    int16_t filterLength[8];
    int16_t filterOrder[8];
    int16_t coefficients[40];
};

// --- Block switching ----------------------------------------------------------
struct AacEncBlockSwitching {
    int32_t invAttackRatio;
    int16_t windowSequence;
    int16_t nextWindowSequence;
    int32_t attack;
    int32_t lastAttack;
    int16_t attackIndex;
    int16_t lastAttackIndex;
    int16_t windowGroupCount;
    int16_t windowGroupLength[8];
    int32_t windowEnergy[2][8];
    int32_t highPassState[2];
    int32_t accWindowEnergy;
};

// --- Psychoacoustic model -----------------------------------------------------
struct AacEncPsyConfig {
    // AacEncOpen reads activeBands and bandCount of the long configuration to pass the active
    // share in percent to the stereo attenuation, e.g. 40 of 49 bands gives 81; bandCount must not
    // be zero there.
    int16_t bandCount;
    int16_t activeBands;
    // One entry more than the band maximum, so the last band has an end offset.
    int16_t bandOffsets[kMaxLongBands + 1];
    int32_t quietThreshold[kMaxLongBands];
    int16_t maxIncreaseFactor;
    int16_t minRemainingFactor;
    int16_t lowpassLine;
    int32_t clipEnergy;
    int16_t ratio;
    int16_t maskLowFactor[kMaxLongBands];
    int16_t maskHighFactor[kMaxLongBands];
    int16_t maskLowFactorSpread[kMaxLongBands];
    int16_t maskHighFactorSpread[kMaxLongBands];
    int16_t minSnr[kMaxLongBands];
    AacEncTnsConfig tnsConfig;
};

struct AacEncPsyData {
    AacEncBlockSwitching blockSwitching;
    int16_t* mdctOverlap;
    int32_t prevThreshold[kMaxLongBands];
    // These four arrays hold kMaxBands plus eight windows of kMaxShortBands: 60 + 8 * 15 = 180
    // entries.
    int32_t bandThreshold[kMaxBands + 8 * kMaxShortBands];
    int32_t bandEnergy[kMaxBands + 8 * kMaxShortBands];
    int32_t bandEnergyMs[kMaxBands + 8 * kMaxShortBands];
    int32_t spreadEnergy[kMaxBands + 8 * kMaxShortBands];
    int32_t energySum[9];
    int32_t energySumMs[9];
    int32_t* spectrum;
    int16_t mdctScale;
    int16_t prevMdctScale;
    int16_t maxBand;  // highest coded band + 1 of this frame
};

struct AacEncPsyOutChannel {
    int16_t bandCount;
    int16_t bandsPerGroup;
    int16_t maxBandPerGroup;
    int16_t windowSequence;
    int16_t windowShape;
    int16_t groupingBits;
    // kMaxBands + 1 offsets for kMaxBands minSnr values, one extra to close the last band.
    int16_t bandOffsets[kMaxBands + 1];
    int16_t minSnr[kMaxBands];
    int32_t* spectrum;
    int32_t* bandThreshold;
    int32_t* bandEnergy;
    int32_t* spreadEnergy;
    int16_t mdctScale;
    int32_t energySum;
    int32_t energySumMs;
    AacEncTnsInfo tnsInfo;
};

struct AacEncPsyOutElement {
    int16_t msMode;
    int16_t msBandFlags[kMaxBands];
    int16_t groupedOffsets[kMaxChannels][kMaxBands + 1];
    // One row per channel of a pair, the offsets again one longer than the bands.
    int16_t groupedMinSnr[kMaxChannels][kMaxBands];
    int16_t msPeWeight;
};

// --- Section coding and QC output ---------------------------------------------
struct AacEncSection {
    int16_t codebook;
    int16_t firstBand;
    int16_t bandCount;
    int16_t bits;
};

struct AacEncSectionData {
    int16_t windowSequence;
    int16_t groupCount;
    int16_t bandCount;
    int16_t maxBandPerGroup;
    int16_t bandsPerGroup;
    int16_t sectionCount;
    // Room for one section per band.
    AacEncSection sections[kMaxBands];
    int16_t sideInfoBits;
    int16_t huffmanBits;
    int16_t scaleFactorBits;
    int16_t firstScfBand;
    int16_t bitTable[kMaxLongBands][12];
    int16_t mergeGain[kMaxLongBands];
};

struct AacEncQcOutChannel {
    // AacEncOpen passes the core's quantSpectrum, scaleFactors and bandMaxValue arrays, each
    // kMaxChannels times a per-channel size, to AacEncQcOutAssignBuffers for these.
    int16_t* quantSpectrum;
    uint16_t* bandMaxValue;
    int16_t* scaleFactors;
    int16_t globalGain;
    int16_t transformShift;
    int16_t groupingBits;
    AacEncSectionData sectionData;
    int16_t windowShape;
};

struct AacEncQcOutElement {
    int16_t staticBits;
    int16_t dynamicBits;
    int16_t ancillaryBits;
    int16_t fillBits;
    int16_t totStaticBits;
    int16_t totDynamicBits;
    int16_t totAncillaryBits;
    int16_t totFillBits;
    int16_t alignBits;
    int16_t pe;  // perceptual entropy of the frame before threshold adjustment
};

// AacEncEncodeFrame hands this record in turn to quantisation, finalize, the raw-block writer and
// the reservoir update; the element part also goes to the stereo attenuation update.
struct AacEncQcOut {
    AacEncQcOutChannel channel[kMaxChannels];
    AacEncQcOutElement element;
};

// AacEncOpen sets elementId 0 for one output channel and 1 for two, instanceTag 0, and
// channelIndex to 0 and 1 in both cases; AacEncEncodeFrame reads channelCount to decide the stereo
// steps.
struct AacEncElementInfo {
    int32_t elementId;  // 0 single channel element, 1 channel pair element
    int16_t instanceTag;
    int16_t channelCount;
    int16_t channelIndex[2];
};

struct AacEncElementBits {
    int32_t channelBitRate;
    int16_t averageBits;
    int16_t maxBits;
    int16_t bitResLevel;
    int16_t maxBitResBits;
    int16_t relativeBits;
};

// --- Threshold adjustment -----------------------------------------------------
struct AacEncBitResCurve {
    int16_t saveFillLow, saveFillHigh, saveMin, saveMax;
    int16_t spendFillLow, spendFillHigh, spendMin, spendMax;
};

struct AacEncAdjThrElement {
    int16_t peLow;
    int16_t peHigh;
    int16_t peBias;
    uint8_t minSnrTuning;
    int16_t holeStartBandLong;
    int16_t holeStartBandShort;
    int32_t minSnrStartRatio;
    int16_t prevGrantedPe;
    int16_t prevDynBits;
    int16_t peCorrection;
};

struct AacEncAdjThrState {
    AacEncBitResCurve longCurve;
    AacEncBitResCurve shortCurve;
    AacEncAdjThrElement element;
};

struct AacEncPeChannel {
    int16_t bandLogEnergy[kMaxBands];
    int16_t bandLines4[kMaxBands];
    int16_t bandPe[kMaxBands];
    int16_t bandConstPart[kMaxBands];
    int16_t bandActiveLines[kMaxBands];
    int16_t pe;
    int16_t constPart;
    int16_t activeLines;
};

struct AacEncPeData {
    AacEncPeChannel channel[kMaxChannels];
    int16_t pe;
    int16_t constPart;
    int16_t activeLines;
    int16_t peBias;
};

// AacEncOpen resets this, copies quality from the configuration and initialises it; each frame
// adjusts the bitrate, passes elementBits and adjThrState to quantisation, then finalizes and
// updates the reservoir through it.
struct AacEncQcState {
    int16_t averageBitsTot;
    int16_t maxBitsTot;
    int16_t globalStaticBits;
    int16_t channelCount;
    int16_t bitResTot;
    int16_t maxBitFactor;
    int32_t fractionRest;
    // Taken from the configuration; AacEncCheckConfig warns above 3, and AacEncOpen scales the
    // bandwidth down for 1, 2 and 3 at high rates.
    int32_t quality;
    AacEncElementBits elementBits;
    AacEncAdjThrState adjThrState;
    // Form-factor work arrays (per channel and band).
    int16_t logBandFormFactor[kMaxChannels][kMaxBands];
    int16_t logBandEnergy[kMaxChannels][kMaxBands];
    int16_t relevantLines[kMaxChannels][kMaxBands];
    // One entry more than kMaxLongBands and kMaxShortBands respectively.
    int16_t sectionSideBitsLong[52];
    int16_t sectionSideBitsShort[16];
};

// --- Stereo pre-processing ----------------------------------------------------
struct StereoAttenuationState {
    int16_t peNormFactor;
    int16_t attIncrementRate;
    int16_t attDecrementRate;
    int32_t avgEnergyLeft;
    int32_t avgEnergyRight;
    int32_t avgEnergyMid;
    int32_t avgEnergySide;
    int16_t smoothedPe;
    int16_t avgSideToMid;
    int16_t lastLeftToRight;
    int32_t lastEnergyLR;
    int16_t impactFactor;
    int16_t attenuation;
    int32_t attenuationGain;
    int32_t attenuationEnabled;
    int16_t attenuationMax;
    int16_t lrRatioMin, lrRatioMax;
    int16_t smRatioMin, smRatioMax;
    int16_t peLower, peUpper;
    int32_t peImpactLimit;
};
// The state is cleared as one 68-byte block (also on the 32-bit device).
static_assert(sizeof(StereoAttenuationState) == 68, "stereo attenuation state is 68 bytes");
// Three int16 fields fill bytes 0 to 5, so two padding bytes put avgEnergyLeft at 8; padding after
// lastLeftToRight and after peUpper likewise gives 32 and 64, and the last int32 ends at 68.
// Adding, removing or reordering fields trips these asserts.
static_assert(offsetof(StereoAttenuationState, avgEnergyLeft) == 8, "layout");
static_assert(offsetof(StereoAttenuationState, lastEnergyLR) == 32, "layout");
static_assert(offsetof(StereoAttenuationState, attenuationGain) == 40, "layout");
static_assert(offsetof(StereoAttenuationState, peImpactLimit) == 64, "layout");

}  // namespace aacenc
