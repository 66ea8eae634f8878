/*
 * Implements the public encoder calls: version string, default and checked configuration, open,
 * per-frame encoding and close. AacEncOpen may rewrite the caller's format through fall-backs and
 * halves the core sample rate when SBR is used. It then builds the SBR encoder, the downsampler
 * and the AAC-LC core, and gives the SBR encoder and the psychoacoustic kernel the same spectrum
 * and scratch arrays. Each AacEncEncodeFrame call copies 4096 or 8192 bytes of interleaved 16-bit
 * input into a delay-line buffer and runs SBR, downsampling, stereo attenuation, analysis,
 * quantisation and raw-block writing. It then writes a 7-byte ADTS header in front of the block.
 * AacEncOpen must succeed before any frame is encoded.
 */
#include "codec/aacenc.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "aac_core.h"
#include "common/fixpoint.h"
#include "psy_config.h"
#include "raw_block.h"
#include "sbr/sbr_tuning.h"
#include "sbr/test_hooks.h"
#include "stereo_pre.h"

using namespace aacenc;

namespace {

const char kVersion[] = "VX_AACENC_VERSION=VxKit_AACENC_V2.0.0.0";
// The position of the core rate in this list becomes the sample-rate index of the ADTS header.
const int32_t kSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

// Asks the SBR tuning tables whether a setting exists for this bitrate, channel count and input
// rate; the core rate it reports is dropped.
bool sbrTuningAvailable(int32_t bitRate, int channels, int32_t sampleRate) {
    uint32_t core = 0;
    return SbrTuningAvailable((uint32_t)bitRate, channels, (uint32_t)sampleRate, &core) != 0;
}

// Inclusive bitrate bounds lo..hi for one input sample rate.
struct RateRange {
    int32_t rate, lo, hi;
};
const RateRange kAacLcRanges[] = {{16000, 16000, 96000},  {22050, 20000, 128000}, {24000, 24000, 128000},
                                  {32000, 24000, 256000}, {44100, 32000, 320000}, {48000, 48000, 320000}};
const RateRange kEaacRanges[] = {{32000, 18000, 23000}, {44100, 24000, 51000}, {48000, 24000, 51000}};
const RateRange kEaacPlusRanges[] = {{32000, 18000, 23000}, {44100, 10000, 17000}, {48000, 12000, 35000}};

// Frees the SBR encoder, the downsampler, the core's bit buffer before the core record, and then
// the handle, nulling each member pointer; a null handle does nothing.
void closeAll(AacPlusEncoder* h) {
    if (h == nullptr) return;
    SbrEncClose(h->hEnvEnc);
    h->hEnvEnc = nullptr;
    delete h->hStereoDown2Sampler;
    h->hStereoDown2Sampler = nullptr;
    if (h->hAacEnc) {
        AacEncBitBufRelease(&h->hAacEnc->hBitStream);
        delete h->hAacEnc;
        h->hAacEnc = nullptr;
    }
    delete h;
}

}  // namespace

// buffer must hold sizeof kVersion bytes, the terminating NUL included.
int32_t AacEncGetVersion(char* buffer) {
    if (buffer == nullptr) return -1;
    std::memcpy(buffer, kVersion, sizeof kVersion);
    return 0;
}

// Clears the whole record first, so a format outside 0..2 leaves every field zero; otherwise
// stereo 16-bit input at 48000 Hz with 128000, 48000 or 24000 bits/s by format, and one output
// channel only for format 2.
int32_t AacEncDefaultConfig(AacEncConfig* c, int32_t format) {
    if (c == nullptr) return -1;
    std::memset(c, 0, sizeof *c);
    if (format < 0 || format > 2) return 0;
    static const int32_t kBitRates[3] = {128000, 48000, 24000};
    c->quality = 1;
    c->coderFormat = format;
    c->bitsPerSample = 16;
    c->sampleRate = 48000;
    c->bitRate = kBitRates[format];
    c->nChannelsIn = 2;
    c->nChannelsOut = format == 2 ? 1 : 2;
    c->bandwidth = 18000;
    return 0;
}

// Quality, sample width and input channel count only print warnings; a bad format, output channel
// count, sample rate or bitrate returns -1.
int32_t AacEncCheckConfig(const AacEncConfig* c) {
    if (c == nullptr) return -1;
    if ((uint32_t)c->coderFormat > 2) std::printf("aacenc coderFormat(%d) invalid\n", c->coderFormat);
    if ((uint32_t)c->quality > 3) std::printf("aacenc quality(%d) invalid\n", c->quality);
    if (c->bitsPerSample != 16) std::printf("aacenc bitsPerSample(%d) should be 16\n", c->bitsPerSample);
    if (c->nChannelsIn != 2) std::printf("aacenc ChannelsIn(%d) should be 2\n", c->nChannelsIn);
    const RateRange* ranges;
    int count;
    const char* name;
    int16_t wantOut;
    switch (c->coderFormat) {
        case 0: ranges = kAacLcRanges; count = 6; name = "AACLC"; wantOut = 2; break;
        case 1: ranges = kEaacRanges; count = 3; name = "EAAC"; wantOut = 2; break;
        case 2: ranges = kEaacPlusRanges; count = 3; name = "EAACPLUS"; wantOut = 1; break;
        default:
            // A format above 2 would pass through open and code half of each
            // input: it is refused here.
            return -1;
    }
    if (c->nChannelsOut != wantOut) {
        std::printf("%s nChannelsOut(%d) should be %d\n", name, c->nChannelsOut, wantOut);
        return -1;
    }
    // The first entry for the input rate decides, e.g. format 1 at 44100 Hz accepts 24000..51000,
    // so 64000 is refused; a rate with no entry falls through to -1.
    for (int i = 0; i < count; ++i) {
        if (ranges[i].rate != c->sampleRate) continue;
        if (c->bitRate < ranges[i].lo || c->bitRate > ranges[i].hi) {
            std::printf("%s %d Hz bitRate(%d) should be %d ~ %d\n", name, c->sampleRate, c->bitRate, ranges[i].lo,
                        ranges[i].hi);
            return -1;
        }
        return 0;
    }
    if (c->coderFormat == 0)
        std::printf("AACLC invalid samplerate(%d) should be 16000~48000\n", c->sampleRate);
    else
        std::printf("%s invalid samplerate(%d) should be 32000/44100/48000\n", name, c->sampleRate);
    return -1;
}

// Returns -1 for null arguments and for handle or downsampler allocation failure, 1 for the other
// failures, and 0 with *handle set on success; cfg keeps the format and output channels the
// fall-backs chose.
int32_t AacEncOpen(AacPlusEncoder** handle, AacEncConfig* cfg) {
    if (handle == nullptr || cfg == nullptr) return -1;
    // Forty bytes, exactly the version string with its NUL.
    char banner[40];
    AacEncGetVersion(banner);
    std::puts(banner);
    // A format above 2 fails like any other parameter check.
    if ((uint32_t)cfg->coderFormat > 2) return 1;
    // 2. Format fall-backs, written back for the caller.
    if (cfg->sampleRate < 32000) cfg->coderFormat = 0;
    // Format 2 needs stereo input, 10000..35999 bits/s and an SBR tuning for one output channel;
    // otherwise it becomes format 1 with as many output as input channels, e.g. 40000 bits/s.
    if (cfg->coderFormat == 2) {
        bool ps = false;
        if (cfg->nChannelsIn == 2 && cfg->bitRate >= 10000 && cfg->bitRate <= 35999) {
            cfg->nChannelsOut = 1;
            ps = sbrTuningAvailable(cfg->bitRate, 1, cfg->sampleRate);
        }
        if (!ps) {
            cfg->coderFormat = 1;
            cfg->nChannelsOut = cfg->nChannelsIn;
        }
    }
    // An SBR format still lacking a tuning for its channels drops to plain AAC-LC; inputs under
    // 32000 Hz already did.
    if (cfg->coderFormat != 0 && !sbrTuningAvailable(cfg->bitRate, cfg->nChannelsOut, cfg->sampleRate))
        cfg->coderFormat = 0;
    // Later steps work on this copy, so the halved rate and SBR's bandwidth never reach the
    // caller's record.
    AacEncConfig c = *cfg;
    // 3. Handle.
    AacPlusEncoder* h = AacEncAllocate<AacPlusEncoder>();
    if (h == nullptr) {
        std::puts("AACENC_MALLOC hAacPlusEnc error");
        return -1;
    }
    h->coderFormat = c.coderFormat;
    h->inputWriteOffset = 0;
    // 4. SBR encoder and downsampler; the core runs at half the input rate.
    if (c.coderFormat == 1 || c.coderFormat == 2) {
        // E.g. 48000 Hz input gives a 24000 Hz core, which the rate checks, the core and the ADTS
        // header then use.
        c.sampleRate /= 2;
        SbrConfig sbr{};
        SbrConfigDefaults(&sbr);
        sbr.usePs = c.coderFormat == 2 ? 1 : 0;
        SbrConfigFromTuning(&sbr, (uint32_t)c.bitRate, (uint16_t)c.nChannelsOut, (uint32_t)c.sampleRate, 8, 24000);
        if (g_aacEncTestHooks.adjustSbrConfig != nullptr) g_aacEncTestHooks.adjustSbrConfig(&sbr);
        // c.bandwidth is passed by address so the SBR encoder can rewrite it before the bandwidth
        // step uses it.
        const int sbrResult = SbrEncOpen(&h->hEnvEnc, &sbr, &c.bandwidth, h->sharedSpectrum, h->sharedScratch);
        if (c.coderFormat == 2) {
            // Without its SBR encoder format 2 would code a core from stale scratch.
            if (sbrResult != 0) {
                closeAll(h);
                return 1;
            }
            h->inputWriteOffset = 3214;
        } else {
            // Format 1 without SBR still codes a valid AAC-LC stream at the core rate.
            h->hStereoDown2Sampler = AacEncAllocate<AacEncDownsampler>();
            if (h->hStereoDown2Sampler == nullptr) {
                std::puts("AACENC_MALLOC hAacPlusEnc->hStereoDown2Sampler error");
                closeAll(h);
                return -1;
            }
            const int delay = AacEncDownsamplerInit(h->hStereoDown2Sampler, 2 * c.sampleRate, c.sampleRate);
            // The downsampler delay is rounded down to even and doubled, e.g. a delay of 5 gives
            // 3074 + 8 = 3082.
            h->inputWriteOffset = 3074 + 2 * (delay & ~1);
        }
    }
    // 5. Core record.
    AacCoreEncoder* core = AacEncAllocate<AacCoreEncoder>();
    if (core == nullptr) {
        std::puts("AACENC_MALLOC hAacEnc error");
        closeAll(h);
        return 1;
    }
    h->hAacEnc = core;
    // From here each failure frees everything built so far through the handle and returns 1.
    auto fail = [&]() {
        closeAll(h);
        return 1;
    };
    // 6. Parameter checks.
    const int32_t fs = c.sampleRate;
    const int nOut = c.nChannelsOut;
    if (c.nChannelsIn < 1 || c.nChannelsIn > 2 || nOut < 1 || nOut > 2) return fail();
    // A zero bitrate skips this per-channel 8000..160000 check but fails the lower bound below.
    if (c.bitRate != 0 && (c.bitRate / nOut < 8000 || c.bitRate / nOut > 160000)) return fail();
    bool rateOk = false;
    for (int32_t r : {16000, 22050, 24000, 32000, 44100, 48000}) rateOk |= r == fs;
    if (!rateOk) return fail();
    // At most six bits per sample per channel, e.g. 288000 for mono at 48000 Hz.
    if ((int64_t)c.bitRate > (int64_t)6 * nOut * fs) return fail();
    // The bitrate must exceed (fs/2)^2 / 18000: 8000 at 24000 Hz, 32000 at 48000 Hz.
    if ((int64_t)c.bitRate <= ((int64_t)(fs / 2) * (fs / 2)) / 18000) return fail();
    // 7. Effective bandwidth.
    int32_t B = c.bandwidth < fs / 2 ? c.bandwidth : fs / 2;
    // r is the per-channel bit budget of a 1024-sample frame; below 1024 the bandwidth shrinks in
    // proportion, e.g. 64000 stereo at 48000 Hz gives r = 682 and B = 18000 * 682 / 1024 = 11988.
    const int32_t r = ((c.bitRate / nOut) * 1024) / fs;
    if (c.coderFormat != 0) {
        // With SBR the core codes up to the crossover the SBR encoder chose.
    } else if (r < 1024) {
        B = B * r / 1024;
    } else {
        // q is B in 1024ths of the Nyquist rate; above the quality limit B itself is scaled, e.g.
        // quality 3 with B = 18000 at 48000 Hz gives q = 768 > 512 and B = 9000.
        const int32_t q = B * 1024 / (fs / 2);
        if (c.quality == 1 && q > 942)
            B = B * 942 / 1024;
        else if (c.quality == 2 && q > 768)
            B = B * 768 / 1024;
        else if (c.quality == 3 && q > 512)
            B = B * 512 / 1024;
    }
    // The cast fits because B never exceeds fs / 2, at most 24000.
    core->config = c;
    core->config.bandwidth = (int16_t)B;
    // 8. Element.
    core->element.elementId = nOut == 1 ? 0 : 1;
    core->element.instanceTag = 0;
    core->element.channelCount = (int16_t)nOut;
    core->element.channelIndex[0] = 0;
    core->element.channelIndex[1] = 1;
    // 9. Psychoacoustic set-up (TNS configured off).
    AacEncPsyAssignBuffers(&core->psyKernel, nOut, core->mdctOverlap, h->sharedSpectrum, h->sharedScratch);
    AacEncPsyOutReset(&core->psyOut);
    if (AacEncPsyInit(&core->psyKernel, fs, c.bitRate, nOut, 0, B)) return fail();
    // 10. Quantisation set-up.
    AacEncQcOutAssignBuffers(&core->qcOut, nOut, core->quantSpectrum, core->scaleFactors, core->bandMaxValue);
    AacEncQcReset(&core->qcState);
    core->qcState.quality = c.quality;
    // Bits per 1024-sample frame over all channels, formed in 64 bits, e.g. 128000 at 48000 Hz
    // gives 2730.
    const int32_t averageBits = (int32_t)((int64_t)c.bitRate * 1024 / fs);
    AacEncQcInitValues init;
    init.element = &core->element;
    // maxBits and bitRes both allow 6144 bits per channel.
    init.maxBits = 6144 * nOut;
    init.bitRes = 6144 * nOut;
    init.averageBits = averageBits;
    // E.g. B = 9000 at 48000 Hz gives 10240 * 9000 / 24000 = 3840.
    init.meanPe = B * 10240 / (fs / 2);
    // E.g. stereo with 2730 average bits gives 1080000 / 2730 = 395; the guard keeps a zero
    // average from dividing by zero.
    init.maxBitFactor = 540000 * nOut / (averageBits > 0 ? averageBits : 1);
    init.bitRate = c.bitRate;
    init.sampleRate = fs;
    if (AacEncQcInit(&core->qcState, init)) return fail();
    // 11.
    core->bitstreamParams = {(int16_t)nOut, c.bitRate, fs, 1};
    // 12. Side attenuation for a pair at low rates.
    if (nOut == 2 && sat32((int64_t)2 * (c.bitRate / nOut)) <= 59999) {
        const int16_t share = (int16_t)(100 * core->psyKernel.longCfg.activeBands / core->psyKernel.longCfg.bandCount);
        if (stereoAttenuationInit(&core->stereoAttenuation, nOut, c.bitRate, fs, share)) return fail();
    }
    *handle = h;
    return 0;
}

// Needs a handle from AacEncOpen, and output must hold kAacEncMinOutputBytes; null arguments or a
// frame that does not fit return -1.
int32_t AacEncEncodeFrame(AacPlusEncoder* h, const int16_t* input, uint8_t* output, int32_t* length) {
    if (h == nullptr || input == nullptr || output == nullptr || length == nullptr) return -1;
    AacCoreEncoder* core = h->hAacEnc;
    const bool halfRate = h->coderFormat == 1 || h->coderFormat == 2;
    // Half-rate formats take 4096 samples and format 0 takes 2048, written after the delay samples
    // kept from the previous frame.
    std::memcpy(h->inputBuffer + h->inputWriteOffset, input, halfRate ? 8192 : 4096);
    uint8_t sbrPayload[kSbrPayloadBytes];
    int16_t sbrBytes = 0;
    if (halfRate) {
        // For format 2 the 1024 int16 values SBR writes from sharedScratch[2048] on become the
        // core input.
        const int16_t* monoCore = reinterpret_cast<const int16_t*>(h->sharedScratch + 2048);
        SbrEncFrame(h->hEnvEnc, h->inputBuffer, reinterpret_cast<int16_t*>(h->sharedScratch + 2048), 2, &sbrBytes,
                    sbrPayload);
        if (h->coderFormat == 1) {
            // The downsampled core input lands at the start of the buffer, where the core reads
            // it.
            int frames = 0;
            AacEncDownsample2(h->hStereoDown2Sampler, h->inputBuffer + h->inputWriteOffset, 2048, 2, h->inputBuffer,
                              &frames);
        } else {
            // The mono core goes into the even slots from index 0, where the interleaved core
            // input is read.
            for (int i = 1023; i >= 0; --i) h->inputBuffer[2 * i] = monoCore[i];
        }
    }
    AacEncBitBuffer* bb = AacEncBitBufInit(&core->bitBuffer, output, kAacEncMinOutputBytes);
    core->hBitStream = bb;
    // Seven zero bytes reserve the header; 56 bits are taken off the count while the raw block is
    // written and added back before flushing, so L below includes the header.
    for (int i = 0; i < 7; ++i) AacEncBitBufWrite(bb, 0, 8);
    bb->bitCount = (int16_t)(bb->bitCount - 56);
    const int channels = core->element.channelCount;
    // Attenuation acts on the PCM before analysis and is updated from the quantised frame
    // afterwards, so the next frame uses the new state.
    if (channels == 2) stereoAttenuationApply(&core->stereoAttenuation, 2, &core->element, h->inputBuffer, 1024);
    AacEncPsyAnalyse(2, &core->element, h->inputBuffer, &core->psyKernel, &core->psyOut);
    AacEncQcState* qc = &core->qcState;
    // The order is rate adjustment, quantisation budgeting for sbrBytes of SBR payload,
    // attenuation update, finalize, raw-block writing, then the reservoir update from the written
    // frame.
    AacEncQcAdjustBitrate(qc, core->bitstreamParams.bitRate, core->bitstreamParams.sampleRate);
    AacEncQcEncode(qc, channels, &qc->elementBits, &qc->adjThrState, core->psyOut.channel, &core->psyOut.element,
                   core->qcOut.channel, &core->qcOut.element, sbrBytes);
    if (channels == 2)
        stereoAttenuationUpdate(core->psyOut.channel, &core->qcOut.element, &core->stereoAttenuation,
                                core->psyOut.element.msPeWeight);
    AacEncQcFinalize(qc, &core->qcOut);
    int16_t bitsUsed = 0;
    AacEncWriteRawDataBlock(bb, core->element, &core->qcOut, &core->psyOut, &bitsUsed,
                            sbrBytes > 0 ? sbrPayload : nullptr);
    AacEncQcUpdateReservoir(qc, &core->qcOut);
    bb->bitCount = (int16_t)(bb->bitCount + 56);
    AacEncBitBufFlush(bb);
    // The delay line that keeps the SBR analysis aligned with the core.
    if (h->inputWriteOffset > 0)
        std::memmove(h->inputBuffer, h->inputBuffer + 4096, sizeof(int16_t) * (size_t)h->inputWriteOffset);
    // The delay line has already moved its inputWriteOffset samples from index 4096 to the front
    // (3214 for format 2, none for format 0), so an overflowing input frame is consumed.
    if (bb->overflow) {
        // Never hand out a silently truncated frame.
        *length = 0;
        return -1;
    }
    // Bytes from bits; the unsigned cast reads a count above 32767 as positive.
    const int32_t L = (uint16_t)bb->bitCount / 8;
    int s = 0;
    while (s < 11 && kSampleRates[s] != core->bitstreamParams.sampleRate) ++s;
    // s is the core rate's position in kSampleRates, e.g. 24000 gives 6; a rate missing from the
    // list stops at 11.
    const int c = core->bitstreamParams.channels;
    // The seven header bytes carry the sync word, then s and the channel count c, with the 13-bit
    // frame length L spread over bytes 3 to 5 and constant fill after it.
    output[0] = 0xFF;
    output[1] = 0xF1;
    output[2] = (uint8_t)(0x40 + (s << 2) + (c >> 2));
    output[3] = (uint8_t)(((c & 3) << 6) + ((L >> 11) & 3));
    output[4] = (uint8_t)((L >> 3) & 0xFF);
    output[5] = (uint8_t)(((L & 7) << 5) + 0x1F);
    output[6] = 0xFC;
    *length = L;
    return 0;
}

// A null handle is ignored.
void AacEncClose(AacPlusEncoder* h) { closeAll(h); }
