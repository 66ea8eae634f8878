// The MP3 encoder's calls: configuration defaults, open/close of an instance,
// and the per-call frame pipeline (input buffering, analysis, quantisation,
// frame formatting).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mp3_internal.h"

using namespace mp3enc;

namespace {

// Returns a zero-filled array of `count` elements from calloc, or null when allocation fails;
// Mp3EncOpen checks each pointer it gets back.
template <typename T>
T* allocZeroed(size_t count) {
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// Takes the pointer by reference so the caller's field is null after the call, and a second
// release of the same field hands null to std::free, which ignores it.
template <typename T>
void release(T*& p) {
    std::free(p);
    p = nullptr;
}

}  // namespace

namespace mp3enc {

// Frees the buffers Mp3EncOpen allocates, then the instance itself. Fields that were never
// allocated are null after the zeroed allocation, so this also unwinds a partly built instance.
// The work[] pointers are not freed: Mp3EncEncodeFrame points them into the caller's PCM buffer.
void Mp3EncFree(Mp3EncInstance* inst) {
    if (!inst) return;
    release(inst->state);
    release(inst->subbandHistory);
    release(inst->input);
    release(inst->side);
    release(inst->ring);
    release(inst->cfg);
    std::free(inst);
}

// Returns -1 for a null instance, 1 when the configuration is rejected or mp3enc_init_params
// fails, and 0 on success. It clears the state and side information, seeds the defaults below, and
// then lets mp3enc_init_params refine them.
int Mp3EncInitParams(Mp3EncInstance* inst) {
    std::printf("VX_MP3ENC_VERSION=VxKit_MP3ENC_V2.0.0.0\n");
    std::fflush(stdout);
    if (!inst) return -1;
    if (inst->cfg->bitsPerSample != 16) return 1;
    if (inst->cfg->bitRate == 0 || inst->cfg->sampleRate == 0) return 1;
    Mp3EncState* st = inst->state;
    std::memset(st, 0, sizeof(*st));
    // Starting gain of each channel's first search; Mp3QuantizeFrame then starts every later
    // search from the gain the channel ended with.
    st->prevGlobalGain[0] = st->prevGlobalGain[1] = 180;
    st->gainStep = 4;
    st->cutoffBand = 32;
    // Mode 4 means undecided: mp3enc_init_params sets 3 for mono, otherwise 0 or 1 from the
    // sample-to-bit-rate ratio.
    st->channelMode = 4;
    // The input starts with 528 samples already counted; mp3enc_init_params zeroes the buffer.
    // With frameSize 1152, the first feed reaches 528 + 1152 = 1680 >= 1664, so a frame is encoded
    // at once and 528 samples stay behind.
    st->bufferedSamples = 528;
    std::memset(inst->side, 0, sizeof(*inst->side));
    return mp3enc_init_params(inst) < 0 ? 1 : 0;
}

// On the first call it also sets up the padding accumulator and the quantizer. Then it runs
// analysis into work[], quantization (which replaces the work spectra with signed quantized
// values), and the frame writer, returning the writer's byte count.
int Mp3EncodeOneFrame(Mp3EncInstance* inst, const int16_t* ch0, const int16_t* ch1, uint8_t* out) {
    Mp3EncState* st = inst->state;
    Mp3ScaleFactors sf;
    std::memset(&sf, 0, sizeof(sf));
    if (!st->firstFrameDone) {
        st->firstFrameDone = 1;
        Mp3PaddingInit(inst);
        Mp3QuantizerInit(inst);
    }
    // Runs before quantizing, because Mp3FrameBits adds st->padding. Quantization and the writer
    // both take their budget from Mp3FrameBits, so both see the same padded size.
    Mp3DecidePadding(inst);
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < 2; ++ch) {
            Mp3GranuleCoding& gi = inst->side->gr[gr][ch];
            gi.block_type = 0;
            gi.mixed_block_flag = 0;
            gi.window_switching_flag = 0;
        }
    Mp3Analysis(inst, ch0, ch1, inst->work);
    Mp3QuantizeFrame(inst, inst->work, &sf);
    const Mp3FrameBudget fb = Mp3FrameBits(inst);
    return Mp3WriteFrame(inst, fb.frameBits, inst->work, &sf, out);
}

// Appends min(count, frameSize) samples after the buffered ones. Channel 1 is copied only in
// stereo; in mono it keeps the contents it already has. Returns 0 while the buffer is below 1664
// samples, otherwise the frame's byte count, or -3 when the writer fails.
int Mp3FeedSamples(Mp3EncInstance* inst, const int16_t* ch0, const int16_t* ch1, int count, uint8_t* out,
                   int capacity) {
    (void)capacity;
    Mp3EncState* st = inst->state;
    const int n = count < inst->frameSize ? count : inst->frameSize;
    int16_t* in0 = inst->input;
    int16_t* in1 = inst->input + kInputStride;
    std::memcpy(in0 + st->bufferedSamples, ch0, (size_t)n * sizeof(int16_t));
    if (inst->cfg->numChannels == 2) std::memcpy(in1 + st->bufferedSamples, ch1, (size_t)n * sizeof(int16_t));
    st->bufferedSamples = (int16_t)(st->bufferedSamples + n);
    if (st->bufferedSamples < 1664) return 0;
    const int bytes = Mp3EncodeOneFrame(inst, in0, in1, out);
    // Drops the frameSize samples just consumed and shifts the remainder to the front with
    // memmove, because the source and destination overlap.
    st->bufferedSamples = (int16_t)(st->bufferedSamples - inst->frameSize);
    const size_t keep = (size_t)st->bufferedSamples * sizeof(int16_t);
    std::memmove(in0, in0 + inst->frameSize, keep);
    std::memmove(in1, in1 + inst->frameSize, keep);
    return bytes < 0 ? -3 : bytes;
}

}  // namespace mp3enc

void Mp3EncDefaultConfig(Mp3EncConfig* cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof(*cfg));
    cfg->bitRate = 128000;
    cfg->numChannels = 2;
    cfg->sampleRate = 44100;
    cfg->bitsPerSample = 16;
    cfg->quality = 3;
}

int32_t Mp3EncOpen(Mp3EncHandle* out, Mp3EncConfig* cfg) {
    if (!out || !cfg) return -4;
    if (cfg->sampleRate != 44100 && cfg->sampleRate != 48000 && cfg->sampleRate != 32000) return -2;
    // The unsigned wrap rejects 0 channels (0 - 1 becomes 65535) and anything above 2 in a single
    // compare.
    if ((uint16_t)(cfg->numChannels - 1) > 1) return -2;
    // The same wrap trick accepts only bit rates from 32000 to 320000.
    if ((uint32_t)(cfg->bitRate - 32000) > 288000u) return -2;
    if (cfg->bitsPerSample != 16) return -2;
    // This clamp writes into the caller's config as well as the copy.
    if (cfg->sampleRate == 32000 && cfg->bitRate > 256000) cfg->bitRate = 256000;

    Mp3EncInstance* inst = allocZeroed<Mp3EncInstance>(1);
    if (!inst) return -4;
    inst->state = allocZeroed<Mp3EncState>(1);
    inst->subbandHistory = allocZeroed<int32_t>(2 * kGranuleLines);
    inst->input = allocZeroed<int16_t>(2 * kInputStride);
    inst->side = allocZeroed<Mp3SideInfo>(1);
    inst->ring = allocZeroed<Mp3RingEntry>(kRingEntries);
    inst->cfg = allocZeroed<Mp3EncConfig>(1);
    if (!inst->state || !inst->subbandHistory || !inst->input || !inst->side || !inst->ring || !inst->cfg) {
        Mp3EncFree(inst);
        return -4;
    }
    *inst->cfg = *cfg;
    // The header carries whole kbit/s; frame sizes, padding and the low-pass
    // must use the same rate, or frames no longer match their headers.
    inst->cfg->bitRate = cfg->bitRate / 1000 * 1000;
    if (Mp3EncInitParams(inst) != 0) {
        Mp3EncFree(inst);
        return -4;
    }
    *out = inst;
    return 0;
}

// The caller's pcm holds channel 0 at [0, 1152) and channel 1 at [1152, 2304). Mp3FeedSamples
// copies the samples first, and work[] then points into pcm, so spectra and quantized values
// overwrite the caller's buffer. Returns -1 for null arguments and -3 for a missing config or
// state or a failed frame.
int32_t Mp3EncEncodeFrame(Mp3EncHandle h, int16_t* pcm, uint8_t* out, uint16_t* outLen) {
    if (!h || !pcm || !out || !outLen) return -1;
    if (!h->cfg || !h->state) return -3;
    for (int i = 0; i < 4; ++i) h->work[i] = pcm + 576 * i;
    const int r = Mp3FeedSamples(h, pcm, pcm + 1152, h->frameSize, out, kMp3EncMinOutputBytes);
    if (r < 0) {
        *outLen = 0;
        return -3;
    }
    *outLen = (uint16_t)r;
    return 0;
}

void Mp3EncClose(Mp3EncHandle h) { Mp3EncFree(h); }
