// Fixed-point AAC encoder: interleaved 16-bit stereo PCM in, one ADTS frame
// (AAC-LC, profile 1) per call out.
//
// Calling order: AacEncDefaultConfig, AacEncCheckConfig, AacEncOpen, any number
// of AacEncEncodeFrame, AacEncClose. A handle is used by one thread at a time.
//
// Coder formats: 0 AAC-LC; 1 HE-AAC: an AAC-LC core at half the input rate
// (32000, 44100 or 48000 Hz input) with SBR data in its fill elements, 2048
// stereo pairs a call; 2 HE-AAC v2: a mono core at half the input rate with SBR
// and parametric-stereo data, 2048 stereo pairs a call (at 32000 Hz, or
// outside 10000..35999 bit/s, it opens as format 1). Without SBR tuning for
// the rate, bit rate and channels open falls back to format 0. Open writes the
// format in force (and nChannelsOut) back into the caller's record.
#pragma once
#include <cstdint>

struct AacEncConfig {
    int32_t quality;       // 0..3; narrows the coded bandwidth
    int32_t coderFormat;   // 0, 1 or 2
    int16_t bitsPerSample; // 16
    int32_t sampleRate;    // input rate in Hz
    int32_t bitRate;       // total bit rate in bit/s
    int16_t nChannelsIn;   // 2
    int16_t nChannelsOut;  // 1 or 2 coded channels
    int16_t bandwidth;     // requested audio bandwidth in Hz
};

struct AacPlusEncoder;

// Output buffer size every AacEncEncodeFrame call needs: the largest raw data
// block of two channels (1536 bytes), the 7-byte ADTS header and the bit
// writer's final whole-word store.
constexpr int32_t kAacEncMinOutputBytes = 1544;

// Copies "VX_AACENC_VERSION=VxKit_AACENC_V2.0.0.0" (40 bytes with the zero); -1 for null.
int32_t AacEncGetVersion(char* buffer);
// Zeroes the record and fills the defaults of the format; -1 for a null record.
int32_t AacEncDefaultConfig(AacEncConfig* config, int32_t coderFormat);
// 0 when the combination of format, rate, bit rate and channels is accepted, else -1.
int32_t AacEncCheckConfig(const AacEncConfig* config);
// 0 and a handle; -1 for null arguments or a failed handle allocation; 1 when a
// parameter check or an initialisation step fails.
int32_t AacEncOpen(AacPlusEncoder** handle, AacEncConfig* config);
// Encodes 1024 stereo sample pairs (2048 in format 1) into `output` (at least kAacEncMinOutputBytes)
// and stores the frame length (header included). 0 on success; -1 for null
// arguments, and -1 with length 0 if the frame would not fit the output.
int32_t AacEncEncodeFrame(AacPlusEncoder* handle, const int16_t* input, uint8_t* output, int32_t* length);
void AacEncClose(AacPlusEncoder* handle);
