// Records of an MP3 encoder instance: encoder state, side information, header
// ring. Shared by the stages of the frame pipeline and read by the unit tests.
#pragma once
#include <cstdint>

#include "codec/mp3enc.h"

namespace mp3enc {

constexpr int kGranuleLines = 576;
constexpr int kInputStride = 1728;   // samples per channel in the input buffer
constexpr int kRingEntries = 256;
constexpr int kRingEntryBytes = 72;  // the writer clears 2 x 36 bytes of an entry
constexpr int kMainDataBytes = 2048;
constexpr int32_t kTotalBitsWrap = 1000000000;

struct Mp3EncState {
    int16_t prevGlobalGain[2];
    int16_t gainStep;
    int16_t cutoffBand;
    uint32_t sampleRate;
    int16_t channelMode;
    int16_t padding;
    int16_t fillBit;
    int16_t reservoirSize;
    int16_t firstFrameDone;
    int16_t quantInitDone;
    int16_t bufferedSamples;
    int16_t sampleRateIndex;
    int16_t granules;
    const int16_t* sfbLong;
    int16_t sideInfoBytes;
    int16_t bitRateIndex;
    int32_t padRemainder;
    int32_t padAccumulator;
    int16_t reservoirMax;
    int16_t peakIndex;
    int16_t headerReadIndex;
    int16_t headerWriteIndex;
    int32_t lowpassFreq;      // F of the cut-off computation, Hz
    int16_t regionTable[289][2];  // (region0_count, region1_count) per big_values / 2
};

struct Mp3GranuleCoding {
    int16_t part2_3_length;
    int16_t big_values;
    int16_t count1;
    int16_t global_gain;
    int16_t scalefac_compress;
    int16_t window_switching_flag;
    int16_t block_type;
    int16_t mixed_block_flag;
    int16_t table_select[3];
    int16_t subblock_gain[3];
    int16_t region0_count;
    int16_t region1_count;
    int16_t preflag;
    int16_t scalefac_scale;
    int16_t count1table_select;
    int16_t scalefacBits;
    int16_t longBandsCoded;
    int16_t quadBits;
};
static_assert(sizeof(Mp3GranuleCoding) == 44, "22 16-bit fields");

struct Mp3SideInfo {
    int16_t main_data_begin;
    int16_t private_bits;
    int16_t drainBits;
    int16_t scfsi[2][4];
    Mp3GranuleCoding gr[2][2];  // [granule][channel]
};

struct Mp3ScaleFactors {
    int16_t l[2][2][22];  // [granule][channel][band]
};

struct Mp3RingEntry {
    int32_t writePos;   // stream bit position of the header
    uint16_t bitCount;  // bits written into `bytes`
    uint8_t bytes[kRingEntryBytes];
};

struct Mp3BitWriter {
    uint8_t* buf;
    int32_t bytePos;   // whole words stored so far, in bytes
    uint32_t acc;      // pending bits, left-aligned
    int32_t accBits;
    int32_t totalBits;
};



}  // namespace mp3enc

// The handle's record (declared in the public header).
struct Mp3EncInstance {
    Mp3EncConfig* cfg;
    mp3enc::Mp3EncState* state;
    int32_t* subbandHistory;  // 2 x 576: [channel][slot 0..17][band 0..31]
    int16_t* input;           // 2 x 1728, channel 1 after channel 0
    mp3enc::Mp3SideInfo* side;
    mp3enc::Mp3RingEntry* ring;       // mp3enc::kRingEntries
    int16_t* work[4];         // granule 0 ch 0, g0 ch 1, g1 ch 0, g1 ch 1
    int32_t totalBits;
    int16_t frameSize;
    mp3enc::Mp3BitWriter* writer;
};
