// The encoder handle and the AAC-LC core record behind it.
#pragma once
#include <cstdint>

#include "aac_types.h"
#include "codec/aacenc.h"
#include "common/bitbuf.h"
#include "downsampler.h"
#include "psy_model.h"
#include "qc.h"
#include "sbr/sbr_encoder.h"

namespace aacenc {

// Filled by AacEncOpen; sampleRate is the core rate, halved under SBR, and AacEncEncodeFrame reads
// it for the per-frame rate adjustment and the ADTS header.
struct AacBitstreamParams {
    int16_t channels;
    int32_t bitRate;
    int32_t sampleRate;
    int16_t profile;
};

struct AacCoreEncoder {
    AacEncConfig config;
    AacEncElementInfo element;
    AacEncQcState qcState;
    AacEncQcOut qcOut;
    AacEncPsyOut psyOut;
    AacEncPsyKernel psyKernel;
    AacBitstreamParams bitstreamParams;
    StereoAttenuationState stereoAttenuation;
    AacEncBitBuffer bitBuffer;
    // Set each frame to what AacEncBitBufInit returns over bitBuffer and the caller's output;
    // released before the record is deleted.
    AacEncBitBuffer* hBitStream;
    int16_t mdctOverlap[kMaxChannels * 1600];
    int16_t quantSpectrum[kMaxChannels * kFrameLen];
    int16_t scaleFactors[kMaxChannels * kMaxBands];
    uint16_t bandMaxValue[kMaxChannels * kMaxBands];
};

}  // namespace aacenc

// sharedSpectrum and sharedScratch are given both to the SBR encoder and to the psychoacoustic
// kernel.
struct AacPlusEncoder {
    int32_t coderFormat;
    int32_t inputWriteOffset;
    int16_t inputBuffer[7310];
    aacenc::AacEncDownsampler* hStereoDown2Sampler;  // format 1 only
    aacenc::AacCoreEncoder* hAacEnc;
    aacenc::SbrEncoder* hEnvEnc;  // formats 1 and 2
    int32_t sharedSpectrum[2048];
    int32_t sharedScratch[4091];
};
