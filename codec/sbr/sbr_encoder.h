// SBR encoder: the HE-AAC part of the AAC encoder. Opened from a tuning row, it
// analyses each frame of full-rate input and hands the AAC encoder a finished
// SBR payload (extension type nibble, header when due, channel element) of at
// most 128 bytes for the raw data block's fill element.
#pragma once
#include <cstdint>

#include "common/bitbuf.h"
#include "ps_encoder.h"
#include "sbr_delta.h"
#include "sbr_env_data.h"
#include "sbr_frame_gen.h"
#include "sbr_freq.h"
#include "sbr_qmf.h"
#include "sbr_tonality.h"
#include "sbr_transient.h"

namespace aacenc {

constexpr int kSbrPayloadBytes = 128;
constexpr int kSbrFrameSamples = 2048;  // input samples per channel and frame

struct SbrConfig {
    uint32_t bitRate;
    uint16_t nChannels;
    uint32_t coreSampleRate;
    uint16_t transientFactor;
    uint32_t standardBitRate;
    int16_t headerIntervalMs;
    int16_t envCompensation;
    int32_t transientThreshold;
    int32_t noiseFloorOffset;
    int16_t speechMode;
    int16_t dataExtra;
    int16_t ampRes;
    int32_t noiseMaxLevel;
    int16_t transientStartFreq;
    int16_t transientMode;
    int16_t spreadShortTail;
    int16_t staticFraming;
    int16_t staticEnvLog2;
    int32_t stereoMode;
    int16_t deltaAcrossFrames;
    int16_t invfMode;
    int16_t transposerMode;
    int16_t transposerControl;
    int16_t transposerLevel;
    int16_t startFreq;
    int16_t stopFreq;
    int16_t usePs;
    int32_t psMode;
    int16_t freqScale;
    int16_t alterScale;
    int16_t noiseBands;
    int16_t limiterBands;
    int16_t limiterGains;
    int16_t interpolFreq;
    int16_t smoothingMode;
};

struct SbrExtractState {
    int16_t prevTransient[2];  // {position, flag}
    int16_t* real[kQmfSlots];
    int16_t* imag[kQmfSlots];
    int32_t* energy[kQmfSlots];  // one entry per pair of QMF slots; 0..15 older half
    int32_t* splitRows[16];
    int16_t scale[2];  // older, newer half
    int16_t envCompensation[kSbrMaxHiBands];
    int16_t energyReadOffset;
    int16_t energyWriteOffset;
    int16_t slotReadOffset;
    int16_t slotWriteOffset;
    int16_t columns;
    int16_t rows;
    int16_t startIndex;
    int16_t timeSlots;
    int16_t timeStep;
};

struct SbrChannel {
    SbrTransientDetector transient;
    SbrDeltaCoder envCoder;
    SbrDeltaCoder noiseCoder;
    SbrExtractState extract;
    SbrQmfBank qmf;
    SbrFrameGen frameGen;
    SbrTonalityCorr tonality;
    SbrEnvData envData;
    // Per-frame work values (rebuilt every frame).
    int16_t envValues[kSbrMaxEnvelopes * kSbrMaxHiBands];
    int16_t coupledEnvValues[kSbrMaxEnvelopes * kSbrMaxHiBands];
    int32_t noiseFloor[2 * kSbrMaxNoiseBands];
    int16_t noiseLevels[2 * kSbrMaxNoiseBands];
    int16_t coupledNoiseLevels[2 * kSbrMaxNoiseBands];
};

struct SbrHeaderRepeat {
    int32_t headerActive;
    int16_t headerInterval;  // frames between headers; 0: first frame only
    int16_t headerCounter;
};

struct SbrPayload {
    int16_t headerBits;
    int16_t dataBits;
    int16_t fillBits;
    AacEncBitBuffer payloadBuf;
    AacEncBitBuffer delayBuf;
    int16_t delayedHeaderBits;
    int16_t delayedDataBits;
};

struct SbrEncoder {
    int16_t nChannels;
    int16_t numBandsLo;
    int16_t numBandsHi;
    int16_t numMaster;
    int32_t sbrSampleRate;
    int16_t crossoverFreq;
    int16_t* bandTableLo;
    int16_t* bandTableHi;
    int16_t* masterTable;
    int32_t stereoMode;
    int32_t envCompensation;
    SbrHeaderData header;
    SbrHeaderRepeat repeat;
    SbrChannel* channel[2];
    SbrPayload payload;
    int16_t payloadBytes;
    SbrChannel channelStore[2];
    uint8_t payloadMem[2][kSbrPayloadBytes];
    int16_t qmfDelay[2 * 640];
    int32_t energyStore[2 * kQmfSlots * kQmfBands];
    int16_t bandStore[2 * (kSbrMaxMasterBands + 1) + kSbrMaxMasterBands + 1];
    int32_t quotaScratch[2 * 256];
    int32_t transientThresholds[2 * 64];
    int32_t transientCandidates[2 * 3 * kQmfSlots];
    // Parametric stereo (null without): the right input's analysis runs in
    // channel 1, the downmix goes to the core through the synthesis bank.
    PsEncoder* ps;
    SbrQmfBank* synthesis;
    PsEncoder psStore;
    SbrQmfBank synthesisStore;
    int16_t synthesisDelay[kQmfSynthBands * 20];
    int32_t synthRe[kQmfSlots][kQmfSynthBands];
    int32_t synthIm[kQmfSlots][kQmfSynthBands];
    int32_t* synthReRows[kQmfSlots];
    int32_t* synthImRows[kQmfSlots];
};

// Fills every field but those the tuning step sets.
void SbrConfigDefaults(SbrConfig* cfg);
// 1 with the tuning row's settings taken; 0 (defaults kept) without a row.
int SbrConfigFromTuning(SbrConfig* cfg, uint32_t bitRate, uint16_t channels, uint32_t coreSampleRate,
                        uint16_t transientFactor, uint32_t standardBitRate);
// 0 on success; -1 when the record cannot be allocated; 1 on any other failure.
// sharedSpectrum and sharedScratch lend the per-frame QMF slots (4096 bytes per
// channel each).
int SbrEncOpen(SbrEncoder** out, const SbrConfig* cfg, int16_t* coreBandwidth, int32_t* sharedSpectrum,
               int32_t* sharedScratch);
// One frame of 2048 interleaved samples per channel; a null encoder does nothing.
// With PS coreOut receives the frame's 1024 mono core samples. payload (128
// bytes) and byteCount may be null.
int SbrEncFrame(SbrEncoder* enc, const int16_t* samples, int16_t* coreOut, int stride, int16_t* byteCount,
                uint8_t* payload);
void SbrEncClose(SbrEncoder* enc);

// Frame encoding, between payload start and finish.
void SbrEncodeFrameData(const int16_t* samples, int stride, SbrEncoder* enc, int16_t* coreOut);
void SbrInitExtractState(int channel, SbrExtractState* st, int columns, int rows, int startIndex,
                         int timeSlots, int timeStep, int32_t* energyStore, int32_t* sharedSpectrum,
                         int32_t* sharedScratch);
// mode 0: levels of one channel; mode 2: coupled levels and balances.
void SbrEnvelopeEnergies(const SbrEncoder* enc, const SbrChannel* first, const SbrChannel* second,
                         const SbrEnvLayout* layout, int16_t* out, int16_t* balanceOut, int mode);

}  // namespace aacenc
