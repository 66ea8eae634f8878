// Stage entry points of the MP3 encoder's frame pipeline, for the library's own
// files and the unit tests.
#pragma once
#include <cstdint>

#include "mp3_types.h"

namespace mp3enc {

// Parameter set-up and per-frame budget.
int Mp3SampleRateIndex(uint32_t sampleRate, int16_t* version);
int Mp3KbpsIndex(int kbps, int version);
struct Mp3FrameBudget {
    int16_t frameBits;
    int16_t meanBits;  // per granule
};
Mp3FrameBudget Mp3FrameBits(const Mp3EncInstance* inst);
int Mp3HighBit(int32_t x);
int32_t Mp3MulShift(int32_t a, int32_t b, int n);
void Mp3ResetTotalBits(Mp3EncInstance* inst);
int mp3enc_init_params(Mp3EncInstance* inst);
void Mp3PaddingInit(Mp3EncInstance* inst);
void Mp3DecidePadding(Mp3EncInstance* inst);

// Analysis filterbank and MDCT.
void Mp3PolyphaseSlot(const int16_t* buf, int32_t* out);
void Mp3Analysis(Mp3EncInstance* inst, const int16_t* ch0, const int16_t* ch1, int16_t* const work[4]);

// Quantisation and reservoir.
void Mp3QuantizerInit(Mp3EncInstance* inst);
void Mp3QuantizeFrame(Mp3EncInstance* inst, int16_t* const work[4], Mp3ScaleFactors* sf);
int32_t Mp3PrepareGranule(Mp3EncInstance* inst, Mp3GranuleCoding* gi, int16_t* scalefac,
                          const int16_t* spectrum, int32_t* p34);
int Mp3GranuleBits(Mp3EncInstance* inst, Mp3GranuleCoding* gi, const int32_t* p34, int16_t* q);
int Mp3SearchGain(Mp3EncInstance* inst, Mp3GranuleCoding* gi, int target, int startGain,
                  const int32_t* p34, int16_t* q);
int Mp3RaiseGain(Mp3EncInstance* inst, Mp3GranuleCoding* gi, int target, const int32_t* p34, int16_t* q);
void Mp3QuantizePow(int gain, const int32_t* p34, int16_t* q);
int32_t Mp3Pow34(int32_t mag);
struct Mp3Targets {
    int target;
    int extra;
};
Mp3Targets Mp3ReservoirTargets(const Mp3EncState* st, int meanBits);
void Mp3ReservoirOpen(Mp3EncState* st, int frameBits);
void Mp3ReservoirClose(Mp3EncInstance* inst, int meanBits);

// Encode one frame from the input buffer into `out`; bytes written.
int Mp3EncodeOneFrame(Mp3EncInstance* inst, const int16_t* ch0, const int16_t* ch1, uint8_t* out);
int Mp3FeedSamples(Mp3EncInstance* inst, const int16_t* ch0, const int16_t* ch1, int count, uint8_t* out,
                   int capacity);
void Mp3EncFree(Mp3EncInstance* inst);
int Mp3EncInitParams(Mp3EncInstance* inst);

// Huffman counting and the frame writer.
void Mp3RegionTableInit(Mp3EncInstance* inst);
int Mp3HuffmanBits(const Mp3EncInstance* inst, const int16_t* q, Mp3GranuleCoding* gi);
int Mp3PickTable(const int16_t* q, int begin, int end, int* bits);
void Mp3StoreScalefactors(Mp3EncInstance* inst, int gr, int ch, Mp3ScaleFactors* sf);
void Mp3WriteSideInfo(Mp3EncInstance* inst, int frameBits);
int Mp3WriteRegion(Mp3BitWriter* bw, int table, int start, int end, const int16_t* q);
int Mp3WriteFrame(Mp3EncInstance* inst, int frameBits, int16_t* const work[4], const Mp3ScaleFactors* sf,
                  uint8_t* out);
void Mp3WriteAncillary(Mp3EncInstance* inst, Mp3BitWriter* bw, int drainBits);
// Moves the stream's bit count forward by `bits`, every header position with it
// (the state of a stream that has run that long; the tests reach the counter's
// rebase this way).
void Mp3PresetTotalBits(Mp3EncInstance* inst, int32_t bits);

// Bit writer: most significant bit first, whole 32-bit words stored big-endian.
void Mp3BitWriterInit(Mp3BitWriter* bw, uint8_t* buf);
void Mp3PutBits(Mp3BitWriter* bw, uint32_t value, int n);
void Mp3BitWriterFlush(Mp3BitWriter* bw);

}  // namespace mp3enc
