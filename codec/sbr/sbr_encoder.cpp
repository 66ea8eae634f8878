/*
 * Sets up and drives the SBR encoder. SbrConfigDefaults then SbrConfigFromTuning fill an
 * SbrConfig; SbrEncOpen derives the header, builds the frequency band tables and opens each
 * channel's analysis, tonality, extraction, delta coders, framing and transient detection, plus,
 * for parametric stereo on a mono configuration, a second analysis bank, a synthesis bank and the
 * PS encoder. SbrEncFrame decides whether the frame carries a header, hands the samples to
 * SbrEncodeFrameData and closes the payload as whole bytes under extension type 13.
 */
#include "sbr_encoder.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/fixpoint.h"
#include "sbr_freq.h"
#include "sbr_tuning.h"
#include "test_hooks.h"

namespace aacenc {

// freqScale 2, alterScale 1, noiseBands 2, limiterBands 2, limiterGains 2, interpolFreq 1 and
// smoothingMode 0 are the values that leave both header extra flags at 0 in SbrEncOpen; the rates
// and channel count are set only by SbrConfigFromTuning.
void SbrConfigDefaults(SbrConfig* c) {
    c->headerIntervalMs = 500;
    c->envCompensation = 1;
    c->transientThreshold = 13000;
    c->noiseFloorOffset = 0;
    c->speechMode = 0;
    c->dataExtra = 0;
    c->ampRes = 1;
    c->noiseMaxLevel = 6;
    c->transientStartFreq = 0;
    c->transientMode = 1;
    c->spreadShortTail = 1;
    c->staticFraming = 0;
    c->staticEnvLog2 = 1;
    c->stereoMode = 3;
    c->deltaAcrossFrames = 1;
    c->invfMode = 4;
    c->transposerMode = 2;
    c->transposerControl = 2;
    c->transposerLevel = 0;
    c->startFreq = 5;
    c->stopFreq = 9;
    c->usePs = 0;
    c->psMode = -1;
    c->freqScale = 2;
    c->alterScale = 1;
    c->noiseBands = 2;
    c->limiterBands = 2;
    c->limiterGains = 2;
    c->interpolFreq = 1;
    c->smoothingMode = 0;
}

// Rates and counts are stored first, so they hold even when no tuning row matches and 0 is
// returned; the remaining fields then keep their earlier values.
int SbrConfigFromTuning(SbrConfig* c, uint32_t bitRate, uint16_t channels, uint32_t coreSampleRate,
                        uint16_t transientFactor, uint32_t standardBitRate) {
    c->bitRate = bitRate;
    c->nChannels = channels;
    c->coreSampleRate = coreSampleRate;
    c->transientFactor = transientFactor;
    c->standardBitRate = standardBitRate;
    const SbrTuningRow* row = SbrFindTuningRow(bitRate, channels, coreSampleRate);
    if (row == nullptr) return 0;
    c->startFreq = (int16_t)row->startFreq;
    c->stopFreq = (int16_t)row->stopFreq;
    c->noiseBands = (int16_t)row->noiseBands;
    c->noiseFloorOffset = row->noiseFloorOffset;
    c->noiseMaxLevel = row->noiseMaxLevel;
    c->stereoMode = (int32_t)row->stereoMode;
    c->freqScale = (int16_t)row->freqScale;
    if (bitRate <= 20000) {
        c->envCompensation = 0;
        c->speechMode = 1;
    }
    // Reads usePs as already set, so it has to be enabled before this call.
    if (c->usePs) c->psMode = (int32_t)PsChooseBandResolution(bitRate);
    return 1;
}

namespace {

// Order matters: the tonality and transient set-up read the QMF bank's slots and channels, the
// noise coder reads the band count the tonality chose, and the codebooks go in after both coders
// are initialised, since initialising zeroes them.
int OpenChannel(SbrEncoder* e, const SbrConfig* cfg, int c, int32_t* sharedSpectrum, int32_t* sharedScratch) {
    SbrChannel* ch = e->channel[c];
    SbrEnvData* d = &ch->envData;
    d->fixFreqResSwitch = 1;
    d->transposerMode = cfg->transposerMode;
    d->transposerControl = cfg->transposerControl;
    if (SbrInitAnalysisQmf(c, &ch->qmf, e->qmfDelay)) return 1;
    const int16_t* tables[2] = {e->bandTableLo, e->bandTableHi};
    const int16_t counts[2] = {e->numBandsLo, e->numBandsHi};
    if (CreateSbrTonalityCorr(c, &ch->tonality, 16, ch->qmf.slots, e->sbrSampleRate, ch->qmf.channels,
                              cfg->transposerControl, e->bandTableLo[0], e->masterTable, e->numMaster,
                              cfg->noiseMaxLevel, tables, counts, e->header.noiseBands, cfg->noiseFloorOffset,
                              cfg->speechMode, e->quotaScratch))
        return 1;
    d->noiseBands = ch->tonality.noiseFloor.noiseBandCount;
    // 4 selects the detector with frame mode 2; any other value is used as the fixed mode and
    // turns the detector off.
    if (cfg->invfMode == 4) {
        d->invfModeFrame = 2;
        ch->tonality.useInvfDetector = 1;
    } else {
        d->invfModeFrame = cfg->invfMode;
        ch->tonality.useInvfDetector = 0;
    }
    int f = cfg->transientStartFreq;
    if (f == 0) {
        f = GetSbrStartFreqHz(cfg->startFreq, kQmfBands, e->sbrSampleRate);
        if (f > 5000) f = 5000;
    }
    // Transient start band: 4·f·kQmfBands / sbrSampleRate, plus one, halved, i.e. 2·f·kQmfBands /
    // sbrSampleRate rounded.
    const int band = shr32Sat(sat32((int64_t)divInt32(shl16Sat(f, 2) * kQmfBands, e->sbrSampleRate) + 1), 1);
    SbrInitExtractState(c, &ch->extract, ch->qmf.slots, ch->qmf.channels, 576, 16, ch->qmf.slots / 16,
                        e->energyStore, sharedSpectrum, sharedScratch);
    if (SbrInitDeltaCoder(&ch->envCoder, counts, cfg->deltaAcrossFrames)) return 1;
    const int16_t noiseCounts[2] = {d->noiseBands, d->noiseBands};
    if (SbrInitDeltaCoder(&ch->noiseCoder, noiseCounts, cfg->deltaAcrossFrames)) return 1;
    if (SbrSelectCodebooks(d, &ch->envCoder, &ch->noiseCoder, e->header.ampRes)) return 1;
    // The generator gets 1 << staticEnvLog2; the default 1 gives 2.
    InitSbrFrameGenerator(&ch->frameGen, cfg->spreadShortTail, 1 << cfg->staticEnvLog2, cfg->staticFraming, 16,
                          d->fixFreqResSwitch);
    if (CreateSbrTransientDetector(c, &ch->transient, e->sbrSampleRate, e->nChannels * (int)cfg->standardBitRate,
                                   (int)cfg->bitRate, cfg->transientThreshold, cfg->transientMode, band,
                                   ch->qmf.slots, ch->qmf.channels, e->transientThresholds,
                                   e->transientCandidates))
        return 1;
    d->numBandsHi = e->numBandsHi;
    d->addHarmonicFlag = 0;
    return 0;
}

int OpenTables(SbrEncoder* e) {
    // k0 and k2 bound the master table, the high-resolution table is cut from it at xoverBand, and
    // the low-resolution table is derived from the high one; any failing step returns 1.
    int16_t k0 = 0, k2 = 0;
    if (FindSbrStartStopBands(e->sbrSampleRate, kQmfBands, e->header.startFreq, e->header.stopFreq,
                              e->header.dualRate, &k0, &k2))
        return 1;
    if (BuildSbrMasterTable(e->masterTable, &e->numMaster, k0, k2, e->header.freqScale, e->header.alterScale))
        return 1;
    if (BuildSbrHiResTable(e->bandTableHi, &e->numBandsHi, e->masterTable, e->numMaster, &e->header.xoverBand,
                           e->header.dualRate, kQmfBands))
        return 1;
    BuildSbrLoResTable(e->bandTableLo, &e->numBandsLo, e->bandTableHi, e->numBandsHi);
    return 0;
}

}  // namespace

// -1 only when allocation fails; 1, with the partial encoder closed and *out left null, for any
// other failure; 0 on success.
int SbrEncOpen(SbrEncoder** out, const SbrConfig* cfg, int16_t* coreBandwidth, int32_t* sharedSpectrum,
               int32_t* sharedScratch) {
    *out = nullptr;
    SbrEncoder* e = AacEncAllocate<SbrEncoder>();
    if (e == nullptr) {
        std::puts("AACENC_MALLOC SBR hEnvEnc error");
        return -1;
    }
    std::memset(e, 0, sizeof *e);
    // Both slots point into channelStore even for mono, which lets SbrEncClose walk both and lets
    // PS use slot 1 for the right channel.
    e->channel[0] = &e->channelStore[0];
    e->channel[1] = &e->channelStore[1];
    auto fail = [e]() {
        SbrEncClose(e);
        return 1;
    };
    if (cfg->nChannels != 1 && cfg->nChannels != 2) return fail();
    // bandStore holds three tables back to back, kSbrMaxMasterBands + 1 entries each: master,
    // high, low.
    e->masterTable = e->bandStore;
    e->bandTableHi = e->bandStore + kSbrMaxMasterBands + 1;
    e->bandTableLo = e->bandTableHi + kSbrMaxMasterBands + 1;
    AacEncBitBufInit(&e->payload.payloadBuf, e->payloadMem[0], kSbrPayloadBytes);
    AacEncBitBufInit(&e->payload.delayBuf, e->payloadMem[1], kSbrPayloadBytes);

    e->nChannels = (int16_t)cfg->nChannels;
    e->repeat.headerCounter = 0;
    e->stereoMode = cfg->nChannels == 2 ? cfg->stereoMode : 0;
    // A core rate of 24000 or below runs SBR at twice it: 22050 gives 44100 with dualRate set.
    if (cfg->coreSampleRate <= 24000) {
        e->sbrSampleRate = (int32_t)(2 * cfg->coreSampleRate);
        e->header.dualRate = 1;
    } else {
        e->sbrSampleRate = (int32_t)cfg->coreSampleRate;
        e->header.dualRate = 0;
    }
    // 0 or less sends a header only in the first frame: SbrEncFrame then pins the counter at 1.
    if (cfg->headerIntervalMs <= 0) {
        e->repeat.headerInterval = 0;
    } else {
        // Frames per header from the interval and the SBR rate, at least 1; 500 ms at 44100 gives
        // 22050000 / 2048000, about 10.
        const int32_t n = divInt32(cfg->headerIntervalMs * e->sbrSampleRate, 2048000);
        e->repeat.headerInterval = (int16_t)(n > 1 ? n : 1);
    }
    SbrHeaderData* h = &e->header;
    h->startFreq = cfg->startFreq;
    h->stopFreq = cfg->stopFreq;
    h->noiseBands = cfg->noiseBands;
    h->ampRes = cfg->ampRes;
    h->freqScale = cfg->freqScale;
    h->alterScale = cfg->alterScale;
    h->limiterBands = cfg->limiterBands;
    h->limiterGains = cfg->limiterGains;
    h->interpolFreq = cfg->interpolFreq;
    h->smoothingMode = cfg->smoothingMode;
    h->xoverBand = 0;
    h->coupling = h->prevCoupling = 0;
    h->dataExtra = cfg->transposerControl != 2 ? 1 : cfg->dataExtra;
    // Each flag is 0 only while its fields hold the SbrConfigDefaults values.
    h->headerExtra1 = (cfg->freqScale != 2 || cfg->alterScale != 1 || cfg->noiseBands != 2) ? 1 : 0;
    h->headerExtra2 = (cfg->limiterBands != 2 || cfg->limiterGains != 2 || cfg->interpolFreq != 1 ||
                       cfg->smoothingMode != 0)
                          ? 1
                          : 0;
    e->envCompensation = cfg->envCompensation;
    if (OpenTables(e)) return fail();
    // Crossover from the low table's first band, about bandTableLo[0]·sbrSampleRate / 128 rounded:
    // 10 and 44100 give about 3445, returned as the core bandwidth.
    e->crossoverFreq =
        (int16_t)(sat32((int64_t)divInt32(e->bandTableLo[0] * e->sbrSampleRate, 64) + 1) >> 1);
    for (int c = 0; c < e->nChannels; ++c)
        if (OpenChannel(e, cfg, c, sharedSpectrum, sharedScratch)) return fail();
    e->ps = nullptr;
    e->synthesis = nullptr;
    // PS needs a mono configuration: slot 1 gets its own analysis bank and extraction state for
    // the right channel, then a synthesis bank and the PS encoder; ps and synthesis stay null
    // unless every step succeeds.
    if (cfg->usePs) {
        if (e->nChannels != 1) return fail();
        SbrChannel* right = e->channel[1];
        if (SbrInitAnalysisQmf(1, &right->qmf, e->qmfDelay)) return fail();
        SbrInitExtractState(1, &right->extract, right->qmf.slots, right->qmf.channels, 576, 16, 2, e->energyStore,
                            sharedSpectrum, sharedScratch);
        if (SbrInitSynthesisQmf(&e->synthesisStore, kQmfSlots, e->synthesisDelay)) return fail();
        if (PsCreateEncoder(&e->psStore, (uint32_t)cfg->psMode)) return fail();
        for (int s = 0; s < kQmfSlots; ++s) {
            e->synthReRows[s] = e->synthRe[s];
            e->synthImRows[s] = e->synthIm[s];
        }
        e->ps = &e->psStore;
        e->synthesis = &e->synthesisStore;
    }
    e->payloadBytes = 0;
    *out = e;
    *coreBandwidth = e->crossoverFreq;
    return 0;
}

void SbrEncClose(SbrEncoder* e) {
    if (e == nullptr) return;
    // Both slots are released whatever nChannels is.
    for (int c = 0; c < 2; ++c) {
        SbrChannel* ch = e->channel[c];
        if (ch == nullptr) continue;
        FreeSbrFrameGenerator(&ch->frameGen);
        SbrDeleteQmfBank(&ch->qmf);
        SbrFreeDeltaCoder(&ch->envCoder);
        SbrFreeDeltaCoder(&ch->noiseCoder);
        DeleteSbrTransientDetector(&ch->transient);
        DeleteSbrTonalityCorr(&ch->tonality);
        e->channel[c] = nullptr;
    }
    delete e;
}

int SbrEncFrame(SbrEncoder* e, const int16_t* samples, int16_t* coreOut, int stride, int16_t* byteCount,
                uint8_t* payload) {
    if (e == nullptr) return 0;
    SbrHeaderRepeat* r = &e->repeat;
    // Header on counter 0: with interval 10, frames 0, 10, 20 and so on carry one, as the counter
    // runs 1..9 then wraps to 0; with interval 1 every frame does.
    r->headerActive = r->headerCounter == 0 ? 1 : 0;
    if (r->headerInterval == 0) {
        r->headerCounter = 1;
    } else {
        r->headerCounter = (int16_t)sat16(r->headerCounter + 1);
        if (r->headerCounter >= r->headerInterval) r->headerCounter = 0;
    }
    // Payload start: room for the extension type.
    SbrPayload* p = &e->payload;
    AacEncBitBufReset(&p->payloadBuf, p->payloadBuf.base, p->payloadBuf.sizeBits / 8);
    // Four placeholder bits, overwritten with the extension type once the buffer is flushed.
    AacEncBitBufWrite(&p->payloadBuf, 0, 4);

    SbrEncodeFrameData(samples, stride, e, coreOut);

    // Payload finish: whole bytes, extension type 13 (SBR data without CRC).
    p->fillBits = (int16_t)((8 - (p->headerBits + p->dataBits + 4) % 8) % 8);
    // Fill pads header, data and the 4 type bits to a byte: 105 bits get 7, making 14 bytes.
    AacEncBitBufWrite(&p->payloadBuf, 0, p->fillBits);
    AacEncBitBufFlush(&p->payloadBuf);
    uint8_t* first = p->payloadBuf.base;
    // Type 13 goes into the high nibble of the first byte, keeping its low four bits of data.
    first[0] = (uint8_t)((first[0] & 0x0F) | 0xD0);

    int bytes = AacEncBitBufGetCount(&p->payloadBuf) / 8;
    // An element that did not fit is dropped whole (the encoder asked for a
    // header in the next frame when it was written).
    if (bytes > kSbrPayloadBytes || p->payloadBuf.overflow) bytes = 0;
    e->payloadBytes = (int16_t)bytes;
    // A null payload skips the copy and leaves *byteCount unchanged; the result is 0 either way.
    if (payload != nullptr) {
        *byteCount = (int16_t)bytes;
        std::memcpy(payload, p->payloadBuf.base, (size_t)bytes);
    }
    return 0;
}

}  // namespace aacenc
