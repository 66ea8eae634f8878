// Parametric stereo encoder of HE-AAC v2: from the two channels' QMF data it
// measures per stereo band the intensity difference (IID) and coherence (ICC)
// of each frame, forms the energy-preserving mono downmix that the SBR and the
// core code, and writes the PS payload that rides in the SBR extended data.
#pragma once
#include <cstdint>

#include "common/bitbuf.h"
#include "sbr_qmf.h"

namespace aacenc {

constexpr int kPsMaxBands = 20;
constexpr int kPsHybridBands = 16;
constexpr int kPsHistorySlots = 12;  // hybrid filter length 13: 12 slots carried
constexpr int kPsDelaySlots = 6;     // delay of the hybrid filters, in QMF slots
constexpr int kPsPayloadBytes = 270;
constexpr uint32_t kPsLowRes = 0x20000;  // configuration bit: 10 stereo bands

extern const int32_t AacEnc_p8_13_enc[13];
extern const int32_t AacEnc_p4_13[13];
extern const int32_t AacEnc_iidQuantLeft[7];
extern const int32_t AacEnc_iidQuantRight[7];
extern const int32_t AacEnc_iccQuant[8];

struct PsEncoder {
    uint8_t hiRes;
    uint8_t bandCount;
    uint8_t prevIidAllZero;  // enable flags last signalled are the negations
    uint8_t prevIccAllZero;
    uint32_t config;
    AacEncBitBuffer payload;
    int16_t historyExponent;
    int16_t sumExponent;  // exponent of the stored half-frame sums
    int16_t headerWritten;
    int32_t* iidRatio;  // left / (256 right) power, Q31
    int32_t* iccValue;  // signed squared coherence, Q31
    int8_t prevIidIndex[kPsMaxBands];
    int8_t prevIccIndex[kPsMaxBands];
    // [array][slot][sub-band]: left re, left im, right re, right im.
    int32_t hybrid[4][kQmfSlots][kPsHybridBands];
    // Previous frame's second-half sums per stereo band: pL, pR, cRe, cIm.
    int32_t sums[4][kPsMaxBands];
    // Slots 20..31 of the previous frame (history) and of this one (saved
    // before the downmix overwrites the left channel), per QMF array.
    int16_t history[4][kPsHistorySlots][kQmfBands];
    int16_t saved[4][kPsHistorySlots][kQmfBands];
    int32_t iidStore[kPsMaxBands];
    int32_t iccStore[kPsMaxBands];
    uint8_t payloadMem[kPsPayloadBytes];
};

// The QMF data PsEncodeFrame works on. Rows are slots; the 32-bit rows are the
// synthesis bank's input (32 bands).
struct PsFrameIo {
    int16_t** leftRe;
    int16_t** leftIm;
    int16_t** rightRe;
    int16_t** rightIm;
    int32_t** energy;   // 16 rows of 64: one per slot pair
    int32_t** synthRe;  // 32 rows of 32
    int32_t** synthIm;
};

// 0x20000 (10 stereo bands) at 20999 bit/s and below, else 0 (20 bands).
uint32_t PsChooseBandResolution(uint32_t bitRate);
int PsCreateEncoder(PsEncoder* ps, uint32_t config);
// Exponents: stored values = true values * 2^exponent. On return the left
// arrays and the synthesis rows hold the downmix at *leftExponent, the energy
// rows its slot-pair energies at *energyExponent.
void PsEncodeFrame(PsEncoder* ps, const PsFrameIo* io, int16_t* leftExponent, int16_t* rightExponent,
                   int16_t* energyExponent);

// Hybrid split of QMF bands 0..2 into 16 sub-bands (8, 4, 4), delayed 6 slots;
// history holds the previous 12 slots of bands 0..2 (16-bit, re and im rows).
void PsHybridAnalysis(int16_t** re, int16_t** im, int32_t (*outRe)[kPsHybridBands],
                      int32_t (*outIm)[kPsHybridBands], int16_t (*historyRe)[kQmfBands],
                      int16_t (*historyIm)[kQmfBands]);
// Sums each band's sub-bands back into QMF bands 0..2 (32- and 16-bit rows).
void PsHybridSynthesis(int32_t (*re)[kPsHybridBands], int32_t (*im)[kPsHybridBands], int32_t** outRe32,
                       int32_t** outIm32, int16_t** outRe16, int16_t** outIm16);
// Parameter sums and values of the frame (after the hybrid analysis).
void PsComputeParameters(PsEncoder* ps, const PsFrameIo* io, int exponent);
void PsDownmix(PsEncoder* ps, const PsFrameIo* io, int16_t* exponent);

// Quantises the frame's parameters and writes the PS payload into ps->payload;
// returns its bit count, or -1 (nothing written) when the buffer is not empty.
int PsWriteData(PsEncoder* ps, int headerFlag);
int PsIidIndex(int32_t ratio);
int PsIccIndex(int32_t value);

}  // namespace aacenc
