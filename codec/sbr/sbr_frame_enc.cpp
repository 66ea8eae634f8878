/*
 * Encodes one SBR frame for one or two channels. Each input is run through the analysis QMF into
 * the newer half of the slot and energy buffers; with PS, the right input is then folded into
 * channel 0 as a downmix. Tonality, transients, the time/frequency grid, envelope energies and
 * noise levels follow, then delta coding under the stereo mode: single channel, independent,
 * coupled, or a priced choice between the last two. The coded values are copied into each
 * channel's envelope data and written as an SCE or CPE extension, and the energy halves and scales
 * are rotated for the next frame. SbrInitExtractState must wire each channel's buffers before the
 * first frame.
 */
#include <cstring>

#include "common/fixpoint.h"
#include "sbr_encoder.h"
#include "sbr_noise_quant.h"
#include "sbr_writer.h"

namespace aacenc {

namespace {

// Passed unchanged to every GenerateSbrFrameInfo call.
const int16_t kTuning[6] = {0, 2, 4, 0, 0, 0};
// Frequency-resolution row for noise coding: every noise envelope is coded with resolution 1.
const int32_t kNoiseFreqRes[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// Balance grid for ampRes 0 (ca 2). Its largest step, 24, is also the centre, so balance indices
// run from 0 to 48.
const int16_t kBalanceFine[9] = {0, 2, 4, 6, 8, 12, 16, 20, 24};
// Balance grid for ampRes 1 (ca 1). The centre is 12, so balance indices run from 0 to 24.
const int16_t kBalanceCoarse[5] = {0, 2, 4, 8, 12};

// Returns the grid value nearest to |b|, so the sign is dropped and the caller puts it back.
// Because the test is strict, a tie keeps the earlier, smaller value. For b = -7 on the fine grid,
// 6 and 8 are both 1 away and 6 is returned.
int NearestOnGrid(int b, const int16_t* grid, int n) {
    const int a = b < 0 ? -b : b;
    int best = grid[0];
    for (int i = 1; i < n; ++i) {
        const int d = grid[i] - a < 0 ? a - grid[i] : grid[i] - a;
        const int bd = best - a < 0 ? a - best : best - a;
        if (d < bd) best = grid[i];
    }
    return best;
}

// For a high-resolution band the harmonic flag is read directly. For a low-resolution band j, the
// result is true if any high-resolution band whose start lies in [bandTableLo[j],
// bandTableLo[j+1]) is flagged.
bool BandHasHarmonic(const SbrEncoder* e, const SbrEnvData* d, bool high, int j) {
    if (!d->addHarmonicFlag) return false;
    if (high) return d->addHarmonic[j] != 0;
    const int lo = e->bandTableLo[j], hi = e->bandTableLo[j + 1];
    for (int i = 0; i < e->numBandsHi; ++i)
        if (e->bandTableHi[i] >= lo && e->bandTableHi[i] < hi && d->addHarmonic[i]) return true;
    return false;
}

// Mean energy of one band over one envelope, as its entries' scale s.
int32_t BandEnergy(const SbrChannel* ch, bool harmonic, int start, int stop, int lower, int upper, int s) {
    // Each energy row covers a pair of QMF slots, so slot l reads entry l/2.
    const SbrExtractState* x = &ch->extract;
    const int n = stop - start, w = upper - lower;
    // Slots 0..31 use the older half's scale and later slots use the newer one. The caller passes
    // s as the smallest scale, so this shift is never negative.
    auto shiftOf = [&](int slot) { return (slot < 32 ? x->scale[0] : x->scale[1]) - s; };
    if (!harmonic) {
        // Non-harmonic band: the mean over all n*w slot-band cells. The loop steps two slots at a
        // time and adds each pair entry twice, so both slots count.
        const int32_t f = divQ15(1, n * w);
        uint32_t sum = 0;
        for (int k = lower; k < upper; ++k)
            for (int l = start; l < stop; l += 2) {
                const int32_t v = (int32_t)((uint32_t)mulW(x->energy[l / 2][k], f) * 2u) >> shiftOf(l);
                sum += 2u * (uint32_t)v;
            }
        return (int32_t)sum;
    }
    // Harmonic band: each QMF band is averaged over time only, and the loudest band is returned. f
    // is then scaled by 16384/32768 for two-band-wide bands and by 13045/32768 (about 0.40) for
    // wider ones, rounded with +16384.
    int32_t f = divQ15(1, n);
    if (w == 2) f = (f * 16384 + 16384) >> 15;
    if (w > 2) f = (f * 13045 + 16384) >> 15;
    int32_t best = 0;
    for (int k = lower; k < upper; ++k) {
        int32_t sum = 0;
        // Here l steps by one, so each pair entry is added twice, once per slot.
        for (int l = start; l < stop; ++l) sum = sat32((int64_t)sum + (dbl(mulW(x->energy[l / 2][k], f)) >> shiftOf(l)));
        if (sum > best) best = sum;
    }
    return best;
}

}  // namespace

// Energy rows are taken from energyStore at columns*rows entries per channel. The real rows come
// from sharedSpectrum and the imag rows from sharedScratch, at 4096 bytes per channel and 128
// bytes (64 int16) per slot.
void SbrInitExtractState(int c, SbrExtractState* st, int columns, int rows, int startIndex, int timeSlots,
                         int timeStep, int32_t* energyStore, int32_t* sharedSpectrum, int32_t* sharedScratch) {
    st->columns = (int16_t)columns;
    st->rows = (int16_t)rows;
    st->startIndex = (int16_t)startIndex;
    st->timeSlots = (int16_t)timeSlots;
    st->timeStep = (int16_t)timeStep;
    // New energies are written from the middle row onward; rows below columns/2 form the older
    // half.
    st->energyWriteOffset = (int16_t)(columns / 2);
    st->energyReadOffset = st->slotReadOffset = st->slotWriteOffset = 0;
    st->prevTransient[0] = st->prevTransient[1] = 0;
    // Only the older half's scale is set here; the frame code sets scale[1] before it is read.
    st->scale[0] = 31;
    uint8_t* spectrum = reinterpret_cast<uint8_t*>(sharedSpectrum);
    uint8_t* scratch = reinterpret_cast<uint8_t*>(sharedScratch);
    for (int i = 0; i < columns; ++i) {
        st->energy[i] = energyStore + (c * columns + i) * rows;
        st->real[i] = reinterpret_cast<int16_t*>(spectrum + 4096 * c + 128 * i);
        st->imag[i] = reinterpret_cast<int16_t*>(scratch + 4096 * c + 128 * i);
    }
    // For every channel, splitRows point at the start of the scratch buffer in 108-byte steps,
    // which is where channel 0's imag rows also lie.
    for (int k = 0; k < 16; ++k) st->splitRows[k] = reinterpret_cast<int32_t*>(scratch + 108 * k);
}

void SbrEnvelopeEnergies(const SbrEncoder* e, const SbrChannel* first, const SbrChannel* second,
                         const SbrEnvLayout* layout, int16_t* out, int16_t* balanceOut, int mode) {
    const SbrEnvData* d = &first->envData;
    // ca is 2 for ampRes 0 and 1 for ampRes 1. It scales every log value below.
    const int ca = 2 - d->ampRes;
    // s is the smallest scale among the halves read, including both of the second channel's in
    // mode 2, so every BandEnergy shift stays at zero or above.
    int s = first->extract.scale[0] < first->extract.scale[1] ? first->extract.scale[0] : first->extract.scale[1];
    if (mode == 2) {
        if (second->extract.scale[0] < s) s = second->extract.scale[0];
        if (second->extract.scale[1] < s) s = second->extract.scale[1];
    }
    const int step = first->extract.timeStep;
    int16_t* o = out;
    int16_t* b = balanceOut;
    for (int env = 0; env < layout->envCount; ++env) {
        // Envelope borders are in time steps and are turned into QMF slots here.
        const int start = step * layout->envBorders[env];
        int stop = step * layout->envBorders[env + 1];
        // The envelope just before shortEnvIdx loses its last time step. When shortEnvIdx is 0, no
        // envelope matches.
        if (env == layout->shortEnvIdx - 1) stop -= step;
        const bool high = layout->envFreqRes[env] == 1;
        const int16_t* table = high ? e->bandTableHi : e->bandTableLo;
        const int bands = high ? e->numBandsHi : e->numBandsLo;
        for (int j = 0; j < bands; ++j) {
            int lower = table[j];
            const int upper = table[j + 1];
            // The lowest band skips its first QMF band when it is wider than 1 (high resolution)
            // or 2 (low resolution).
            if (j == 0 && upper - lower > (high ? 1 : 2)) ++lower;
            const bool harm = BandHasHarmonic(e, d, high, j);
            int32_t energy = BandEnergy(first, harm, start, stop, lower, upper, s);
            int32_t e2 = 0;
            // Coupled mode: the level comes from the mean of both channels' energies, and the
            // balance comes from their log difference.
            if (mode == 2) {
                e2 = BandEnergy(second, harm, start, stop, lower, upper, s);
                const int32_t e1 = energy;
                energy = sat32((int64_t)e1 + e2) >> 1;
                const int16_t diff = wrap16(log4Int(e1) - log4Int(e2));
                // Worked case: ca 2 and diff 14 give bal 7, the fine grid gives 6, and the balance
                // index is 24 + 6 = 30.
                const int bal = (ca * diff + 2) >> 2;
                const int g = ca == 2 ? NearestOnGrid(bal, kBalanceFine, 9) : NearestOnGrid(bal, kBalanceCoarse, 5);
                const int centre = ca == 2 ? 24 : 12;
                b[j] = (int16_t)(bal > 0 ? centre + g : centre - g);
            }
            // The log value is shifted by the shared scale s and clamped at zero before ca/4
            // scaling with rounding. For lg = 40, ca 1 gives 10 and ca 2 gives 20.
            const int lg = log4Int(energy) + 4 * (38 - s);
            o[j] = (int16_t)((ca * (lg > 0 ? lg : 0) + 2) >> 2);
        }
        if (e->envCompensation) {
            for (int j = 0; j < bands; ++j) {
                const int c = first->extract.envCompensation[j];
                // Compensation is subtracted only in high-resolution envelopes; the clamp to zero
                // applies to every envelope.
                if (high && c != 0) o[j] = (int16_t)sat16(o[j] - ca * (c < 0 ? -c : c));
                if (o[j] < 0) o[j] = 0;
            }
        }
        // Envelopes are packed back to back, the layout CopyEnvelopes expects. The balance pointer
        // only moves when it is present.
        o += bands;
        if (b != nullptr) b += bands;
    }
}

namespace {

// Two grids match only if the envelope count, shortEnvIdx, all envCount+1 borders and every
// frequency resolution are equal. A mismatch makes the frame code fall back to independent coding.
bool SameLayout(const SbrEnvLayout* a, const SbrEnvLayout* b) {
    if (a->envCount != b->envCount || a->shortEnvIdx != b->shortEnvIdx) return false;
    for (int i = 0; i <= a->envCount; ++i)
        if (a->envBorders[i] != b->envBorders[i]) return false;
    for (int i = 0; i < a->envCount; ++i)
        if (a->envFreqRes[i] != b->envFreqRes[i]) return false;
    return true;
}

void CodeEnvelopes(SbrChannel* ch, int16_t* values, const SbrEnvLayout* l, int coupling, int channel, int hdr) {
    SbrDeltaCode(values, l->envFreqRes, &ch->envCoder, ch->envData.envDirection, coupling, l->envCount, channel,
                 hdr);
}

void CodeNoise(SbrChannel* ch, int16_t* values, const SbrEnvLayout* l, int coupling, int channel, int hdr) {
    // Two noise envelopes are coded when the frame has more than one envelope, otherwise one.
    SbrDeltaCode(values, kNoiseFreqRes, &ch->noiseCoder, ch->envData.noiseDirection, coupling,
                 l->envCount > 1 ? 2 : 1, channel, hdr);
}

// Copies as many values as bandsPerEnv adds up to, so envCount and bandsPerEnv must be set first,
// as the frame code does before calling this.
void CopyEnvelopes(SbrEnvData* d, const int16_t* values) {
    int n = 0;
    for (int env = 0; env < d->envCount; ++env) n += d->bandsPerEnv[env];
    for (int i = 0; i < n; ++i) d->envValues[i] = values[i];
}

void CopyNoise(SbrEnvData* d, const int16_t* values) {
    // All ten noise slots are copied, whatever the noise band count.
    for (int i = 0; i < 2 * kSbrMaxNoiseBands; ++i) d->noiseValues[i] = values[i];
}

// Switched stereo: both codings are priced and the cheaper one kept.
void StereoDecision(SbrEncoder* e, SbrChannel* L, SbrChannel* R, const SbrEnvLayout* lay, int hdr) {
    // All inputs for both trials are computed up front: separate levels, then coupled levels with
    // balances.
    SbrEnvelopeEnergies(e, L, nullptr, lay, L->envValues, nullptr, 0);
    SbrEnvelopeEnergies(e, R, nullptr, lay, R->envValues, nullptr, 0);
    SbrEnvelopeEnergies(e, L, R, lay, L->coupledEnvValues, R->coupledEnvValues, 2);
    SbrQuantiseNoiseLevels(L->noiseLevels, L->noiseFloor, 10);
    SbrQuantiseNoiseLevels(R->noiseLevels, R->noiseFloor, 10);
    SbrCoupleNoiseLevels(L->coupledNoiseLevels, R->coupledNoiseLevels, L->noiseFloor, R->noiseFloor, 10);

    SbrChannel* chs[2] = {L, R};
    // The coder states are saved so both trials start from the same history.
    SbrDeltaCoder savedEnv[2], savedNoise[2];
    for (int c = 0; c < 2; ++c) {
        savedEnv[c] = chs[c]->envCoder;
        savedNoise[c] = chs[c]->noiseCoder;
        // After a coupled frame, the L/R trial may not code in time. At 478 the coupled trial gets
        // the same rule after an L/R frame.
        if (e->header.prevCoupling) chs[c]->envCoder.timeAllowed = chs[c]->noiseCoder.timeAllowed = 0;
    }
    SbrPayloadBits bits{};
    // Left/right trial, coded in copies so the coupled trial can code the originals.
    int16_t lrEnv[2][kSbrMaxEnvelopes * kSbrMaxHiBands];
    int16_t lrNoise[2][2 * kSbrMaxNoiseBands];
    for (int c = 0; c < 2; ++c) {
        std::memcpy(lrEnv[c], chs[c]->envValues, sizeof lrEnv[c]);
        CodeEnvelopes(chs[c], lrEnv[c], lay, 0, 0, hdr);
        CopyEnvelopes(&chs[c]->envData, lrEnv[c]);
    }
    for (int c = 0; c < 2; ++c) {
        std::memcpy(lrNoise[c], chs[c]->noiseLevels, sizeof lrNoise[c]);
        CodeNoise(chs[c], lrNoise[c], lay, 0, 0, hdr);
        CopyNoise(&chs[c]->envData, lrNoise[c]);
        chs[c]->envData.balance = 0;
    }
    e->header.coupling = 0;
    const int lrCount = SbrCountCpeExtension(&e->header, e->repeat.headerActive, &L->envData, &R->envData, &bits,
                                             &e->payload.payloadBuf);
    int16_t lrEnvDir[2][kSbrMaxEnvelopes], lrNoiseDir[2][kSbrMaxEnvelopes];
    // Directions are kept from the L/R trial. The swaps leave each coder in its pre-trial state
    // and keep the post-L/R state in savedEnv and savedNoise.
    for (int c = 0; c < 2; ++c) {
        std::memcpy(lrEnvDir[c], chs[c]->envData.envDirection, sizeof lrEnvDir[c]);
        std::memcpy(lrNoiseDir[c], chs[c]->envData.noiseDirection, sizeof lrNoiseDir[c]);
        SbrDeltaCoder t = chs[c]->envCoder;
        chs[c]->envCoder = savedEnv[c];
        savedEnv[c] = t;
        t = chs[c]->noiseCoder;
        chs[c]->noiseCoder = savedNoise[c];
        savedNoise[c] = t;
        if (!e->header.prevCoupling) chs[c]->envCoder.timeAllowed = chs[c]->noiseCoder.timeAllowed = 0;
    }
    // Coupled trial.
    CodeEnvelopes(L, L->coupledEnvValues, lay, 1, 0, hdr);
    CodeEnvelopes(R, R->coupledEnvValues, lay, 1, 1, hdr);
    CopyEnvelopes(&L->envData, L->coupledEnvValues);
    CopyEnvelopes(&R->envData, R->coupledEnvValues);
    CodeNoise(L, L->coupledNoiseLevels, lay, 1, 0, hdr);
    CodeNoise(R, R->coupledNoiseLevels, lay, 1, 1, hdr);
    CopyNoise(&L->envData, L->coupledNoiseLevels);
    CopyNoise(&R->envData, R->coupledNoiseLevels);
    e->header.coupling = 1;
    L->envData.balance = 0;
    R->envData.balance = 1;
    const int cpCount = SbrCountCpeExtension(&e->header, e->repeat.headerActive, &L->envData, &R->envData, &bits,
                                             &e->payload.payloadBuf);
    // Coupling wins only when strictly cheaper; on a tie L/R is kept. The coders, directions,
    // coupling flag and balance flags already hold the coupled result, and the values are copied
    // where the frame code's final copy reads them.
    if (lrCount > cpCount) {
        for (int c = 0; c < 2; ++c) {
            std::memcpy(chs[c]->envValues, chs[c]->coupledEnvValues, sizeof chs[c]->envValues);
            std::memcpy(chs[c]->noiseLevels, chs[c]->coupledNoiseLevels, sizeof chs[c]->noiseLevels);
        }
        return;
    }
    // L/R wins, so the coder states, directions and coded values from that trial are restored.
    for (int c = 0; c < 2; ++c) {
        chs[c]->envCoder = savedEnv[c];
        chs[c]->noiseCoder = savedNoise[c];
        std::memcpy(chs[c]->envData.envDirection, lrEnvDir[c], sizeof lrEnvDir[c]);
        std::memcpy(chs[c]->envData.noiseDirection, lrNoiseDir[c], sizeof lrNoiseDir[c]);
        std::memcpy(chs[c]->envValues, lrEnv[c], sizeof lrEnv[c]);
        std::memcpy(chs[c]->noiseLevels, lrNoise[c], sizeof lrNoise[c]);
        chs[c]->envData.balance = 0;
    }
    e->header.coupling = 0;
}

// PS: the right input's analysis is folded into channel 0's slots and energies
// as the mono downmix, whose lower 32 bands become the core's input.
void DownmixToCore(SbrEncoder* e, int16_t* coreOut) {
    SbrChannel* L = e->channel[0];
    SbrChannel* R = e->channel[1];
    SbrExtractState* x = &L->extract;
    // Channel 0's slots and newer energy half are passed in to receive the downmix; channel 1's
    // slots carry the right input.
    const PsFrameIo io{x->real,  x->imag, R->extract.real, R->extract.imag, x->energy + x->energyWriteOffset,
                       e->synthReRows, e->synthImRows};
    // The QMF exponents go in and come back updated, and the downmix energy scale comes back in
    // ee.
    int16_t le = L->qmf.outExponent, re = R->qmf.outExponent, ee = 0;
    PsEncodeFrame(e->ps, &io, &le, &re, &ee);
    L->qmf.outExponent = le;
    R->qmf.outExponent = re;
    // In the PS path this replaces the scale the non-PS path derives from the QMF exponent.
    x->scale[1] = ee;
    int16_t scratch[kQmfSlots * kQmfSynthBands];
    // With a null coreOut the synthesised samples go to a local buffer and are discarded.
    SbrSynthesisQmf(e->synthReRows, e->synthImRows, le, coreOut != nullptr ? coreOut : scratch, e->synthesis);
}

// PS sends each payload one frame late: the first one goes out twice.
void DelayPayload(SbrPayload* p) {
    // The current bit counts are held so they can become the delayed counts for the next frame.
    const int16_t h = p->headerBits, d = p->dataBits;
    // First frame: the payload is copied into the delay buffer and also sent now.
    if (AacEncBitBufGetCount(&p->delayBuf) == 0) {
        AacEncBitBufCopy(&p->payloadBuf, &p->delayBuf);
    } else {
        // Later frames: the buffers swap, so the previous payload and its counts go out and the
        // current one waits a frame.
        const AacEncBitBuffer t = p->payloadBuf;
        p->payloadBuf = p->delayBuf;
        p->delayBuf = t;
        p->headerBits = p->delayedHeaderBits;
        p->dataBits = p->delayedDataBits;
    }
    p->delayedHeaderBits = h;
    p->delayedDataBits = d;
}

}  // namespace

void SbrEncodeFrameData(const int16_t* samples, int stride, SbrEncoder* e, int16_t* coreOut) {
    const int N = e->nChannels;
    const int hdr = e->repeat.headerActive;
    int16_t transient[2][2] = {{0, 0}, {0, 0}};
    // With PS, two inputs are analysed although nChannels is 1; channel 1 holds the right input.
    const int inputs = e->ps != nullptr ? 2 : N;
    for (int c = 0; c < inputs; ++c) {
        SbrChannel* ch = e->channel[c];
        SbrExtractState* x = &ch->extract;
        // The input is interleaved: channel c starts at sample c and advances by stride. The slots
        // are written from slotWriteOffset.
        SbrAnalysisQmf(samples + c, stride, x->real + x->slotWriteOffset, x->imag + x->slotWriteOffset, &ch->qmf);
    }
    if (e->ps != nullptr) DownmixToCore(e, coreOut);
    for (int c = 0; c < N; ++c) {
        SbrChannel* ch = e->channel[c];
        SbrExtractState* x = &ch->extract;
        if (e->ps == nullptr) {
            SbrGetSlotEnergies(x->energy + x->energyWriteOffset, x->real, x->imag, kQmfBands, x->columns);
            // Energies are squared magnitudes, so the exponent doubles. An output exponent of 3
            // gives scale 5.
            x->scale[1] = (int16_t)(2 * ch->qmf.outExponent - 1);
        }
        CalcSbrTonalityQuotas(&ch->tonality, x->real, x->imag, e->bandTableHi[e->numBandsHi], ch->qmf.outExponent);
        DetectSbrTransient(x->energy, x->scale, &ch->transient, transient[c], x->timeStep, ch->frameGen.midSlot);
        SplitSbrFrame(x->energy, x->scale, &ch->transient, e->bandTableHi, e->numBandsHi, x->timeStep, x->columns,
                      transient[c], x->splitRows);
    }
    int mode = e->stereoMode;
    // Coupled mode shares one transient. If both channels flag one, the earlier position is used.
    // If one flags, its position is copied. If neither does, the later position is used. For
    // example {5,1} and {9,1} both become {5,1}.
    if (mode == 2) {
        int16_t* a = transient[0];
        int16_t* b = transient[1];
        if (a[1] && b[1]) {
            a[0] = b[0] = a[0] < b[0] ? a[0] : b[0];
        } else if (a[1]) {
            b[0] = a[0];
        } else if (b[1]) {
            a[0] = b[0];
        } else {
            a[0] = b[0] = a[0] > b[0] ? a[0] : b[0];
        }
    }
    SbrChannel* L = e->channel[0];
    SbrChannel* R = N == 2 ? e->channel[1] : nullptr;
    // Coupled mode reuses channel 0's grid for both channels. Otherwise each channel builds its
    // own, and differing layouts force independent coding.
    const SbrEnvLayout* layout[2] = {GenerateSbrFrameInfo(&L->frameGen, transient[0], kTuning), nullptr};
    L->envData.grid = &L->frameGen;
    if (N == 2) {
        if (mode == 2) {
            layout[1] = layout[0];
            R->envData.grid = &L->frameGen;
        } else {
            layout[1] = GenerateSbrFrameInfo(&R->frameGen, transient[1], kTuning);
            R->envData.grid = &R->frameGen;
            if (!SameLayout(layout[0], layout[1])) mode = 1;
        }
    }
    for (int c = 0; c < N; ++c) {
        SbrChannel* ch = e->channel[c];
        SbrEnvData* d = &ch->envData;
        const SbrEnvLayout* l = layout[c];
        ch->extract.prevTransient[0] = transient[c][0];
        ch->extract.prevTransient[1] = transient[c][1];
        d->envCount = l->envCount;
        for (int env = 0; env < l->envCount; ++env)
            d->bandsPerEnv[env] = l->envFreqRes[env] == 1 ? e->numBandsHi : e->numBandsLo;
        // A FixFix frame with a single envelope uses ampRes 0; all other frames use the header's.
        // Codebooks are reselected only when the value changes.
        const int want = d->grid->grid.gridClass == kFixFix && l->envCount == 1 ? 0 : e->header.ampRes;
        if (d->ampRes != want) SbrSelectCodebooks(d, &ch->envCoder, &ch->noiseCoder, want);
        // Cleared before tonality extraction fills in this frame's noise floor.
        std::memset(ch->noiseFloor, 0, sizeof ch->noiseFloor);
        ExtractSbrTonalityParams(&ch->tonality, d->invfMode, ch->noiseFloor, &d->addHarmonicFlag, d->addHarmonic,
                                 ch->extract.envCompensation, l, transient[c], e->bandTableHi, e->numBandsHi,
                                 d->transposerMode);
        d->invfModeFrame = d->invfMode[0];
        d->noiseBands = ch->tonality.noiseFloor.noiseBandCount;
    }
    // A single channel always takes the one-channel path, whatever the stereo mode.
    if (N == 1) mode = 0;
    switch (mode) {
        case 0:
            SbrEnvelopeEnergies(e, L, nullptr, layout[0], L->envValues, nullptr, 0);
            SbrQuantiseNoiseLevels(L->noiseLevels, L->noiseFloor, 10);
            CodeNoise(L, L->noiseLevels, layout[0], 0, 0, hdr);
            e->header.coupling = 0;
            L->envData.balance = 0;
            CodeEnvelopes(L, L->envValues, layout[0], 0, 0, hdr);
            break;
        case 1:
            for (int c = 0; c < 2; ++c) {
                SbrChannel* ch = e->channel[c];
                SbrEnvelopeEnergies(e, ch, nullptr, layout[c], ch->envValues, nullptr, 0);
            }
            for (int c = 0; c < 2; ++c) {
                SbrChannel* ch = e->channel[c];
                SbrQuantiseNoiseLevels(ch->noiseLevels, ch->noiseFloor, 10);
                CodeNoise(ch, ch->noiseLevels, layout[c], 0, 0, hdr);
                ch->envData.balance = 0;
            }
            e->header.coupling = 0;
            for (int c = 0; c < 2; ++c)
                CodeEnvelopes(e->channel[c], e->channel[c]->envValues, layout[c], 0, 0, hdr);
            break;
        case 2:
            SbrEnvelopeEnergies(e, L, R, layout[0], L->envValues, R->envValues, 2);
            SbrCoupleNoiseLevels(L->noiseLevels, R->noiseLevels, L->noiseFloor, R->noiseFloor, 10);
            CodeNoise(L, L->noiseLevels, layout[0], 1, 0, hdr);
            CodeNoise(R, R->noiseLevels, layout[0], 1, 1, hdr);
            e->header.coupling = 1;
            L->envData.balance = 0;
            R->envData.balance = 1;
            CodeEnvelopes(L, L->envValues, layout[0], 1, 0, hdr);
            CodeEnvelopes(R, R->envValues, layout[0], 1, 1, hdr);
            break;
        default:
            // Any other stereo mode prices L/R against coupled on channel 0's layout.
            StereoDecision(e, L, R, layout[0], hdr);
            break;
    }
    // Every mode leaves its final values in envValues and noiseLevels; the writer reads them from
    // envData.
    for (int c = 0; c < N; ++c) {
        CopyEnvelopes(&e->channel[c]->envData, e->channel[c]->envValues);
        CopyNoise(&e->channel[c]->envData, e->channel[c]->noiseLevels);
    }
    SbrPayloadBits bits{};
    if (N == 2) {
        SbrWriteCpeExtension(&e->header, hdr, &L->envData, &R->envData, &bits, &e->payload.payloadBuf);
    } else {
        SbrExtensionBits psBits{nullptr, 0};
        if (e->ps != nullptr) {
            const int n = PsWriteData(e->ps, hdr);
            AacEncBitBufFlush(&e->ps->payload);
            // PS data is attached to the SCE only when PsWriteData produced bytes.
            if (n > 0) psBits = {e->ps->payloadMem, n};
        }
        SbrWriteSceExtension(&e->header, hdr, &L->envData, psBits.bytes != nullptr ? &psBits : nullptr, &bits,
                             &e->payload.payloadBuf);
        if (e->ps != nullptr) AacEncBitBufReset(&e->ps->payload, e->ps->payloadMem, kPsPayloadBytes);
    }
    e->payload.headerBits = bits.headerBits;
    e->payload.dataBits = bits.dataBits;
    // A payload that outgrew its buffer is dropped; the next one restarts the
    // decoder with a header.
    if (e->payload.payloadBuf.overflow) e->repeat.headerCounter = 0;
    // With PS, the payload sent is the previous frame's.
    if (e->ps != nullptr) DelayPayload(&e->payload);
    for (int c = 0; c < N; ++c) {
        SbrExtractState* x = &e->channel[c]->extract;
        // The newer energy half becomes the older one by swapping row pointers with those 16 rows
        // up, without copying data. The scale follows at 688.
        for (int i = 0; i < x->energyWriteOffset; ++i) {
            int32_t* t = x->energy[i];
            x->energy[i] = x->energy[i + 16];
            x->energy[i + 16] = t;
        }
        x->scale[0] = x->scale[1];
    }
    // The next frame's StereoDecision and delta coding read this as the previous frame's coupling.
    e->header.prevCoupling = e->header.coupling;
}

}  // namespace aacenc
