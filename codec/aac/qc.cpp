/*
 * Drives quantisation and coding of one element per frame. AacEncQcInit sets the frame budget and
 * a full bit reservoir, and AacEncQcAdjustBitrate recomputes the frame size each frame.
 * AacEncQcEncode estimates scale factors, then raises each channel's global gain until its counted
 * bits fit its share. AacEncQcFinalize rounds the fill and alignment bits, and
 * AacEncQcUpdateReservoir carries the unspent bits into the next frame. The reservoir level in
 * elementBits is read by encode and rewritten by the update, so each frame runs encode, finalize
 * and update in that order.
 */
#include "qc.h"

#include <algorithm>
#include <cstring>

#include "adj_thr.h"
#include "common/fixpoint.h"
#include "quantize.h"
#include "scf_estimate.h"
#include "section.h"

namespace aacenc {

int AacEncQcReset(AacEncQcState* qc) {
    std::memset(qc, 0, sizeof *qc);
    return 0;
}

// Slices the caller's arrays per channel: quant must hold channels * kFrameLen entries, and scf
// and maxv must each hold channels * kMaxBands entries.
int AacEncQcOutAssignBuffers(AacEncQcOut* out, int channels, int16_t* quant, int16_t* scf, uint16_t* maxv) {
    for (int c = 0; c < channels; ++c) {
        out->channel[c].quantSpectrum = quant + kFrameLen * c;
        out->channel[c].scaleFactors = scf + kMaxBands * c;
        out->channel[c].bandMaxValue = maxv + kMaxBands * c;
    }
    return 0;
}

int AacEncInitElementBits(AacEncElementBits* eb, const AacEncElementInfo* element, int32_t bitRate,
                          int32_t averageBits, int32_t staticBits) {
    // Only one or two channels are handled; any other count returns 1 before eb is written.
    if (element->channelCount == 1) {
        eb->channelBitRate = bitRate;
        eb->maxBits = 6144;
    } else if (element->channelCount == 2) {
        eb->channelBitRate = bitRate >> 1;
        eb->maxBits = 12288;
    } else {
        return 1;
    }
    // averageBits excludes the static bits. maxBitResBits is the headroom above the average,
    // rounded down to whole bytes: maxBits 6144 with averageBits 1500 gives 4644 & ~7 = 4640. The
    // reservoir starts full.
    eb->averageBits = (int16_t)sat16(averageBits - staticBits);
    eb->maxBitResBits = (int16_t)(sat16(eb->maxBits - averageBits) & ~7);
    eb->bitResLevel = eb->maxBitResBits;
    eb->relativeBits = 0x4000;
    return 0;
}

int AacEncQcInit(AacEncQcState* qc, const AacEncQcInitValues& v) {
    qc->averageBitsTot = (int16_t)v.averageBits;
    qc->maxBitsTot = (int16_t)v.maxBits;
    qc->bitResTot = (int16_t)sat16(v.bitRes - v.averageBits);
    qc->maxBitFactor = (int16_t)v.maxBitFactor;
    // fractionRest starts at one sample rate, the value AacEncQcAdjustBitrate adds back each time
    // the remainder runs out.
    qc->fractionRest = v.sampleRate;
    qc->globalStaticBits = 3;
    qc->channelCount = v.element->channelCount;
    // A failed channel count returns before the threshold state and section side-bit tables are
    // set. AdjThrInit comes after InitElementBits because it reads the channel bit rate that
    // InitElementBits stores.
    if (AacEncInitElementBits(&qc->elementBits, v.element, v.bitRate, v.averageBits, 3)) return 1;
    AacEncAdjThrInit(&qc->adjThrState, v.meanPe, qc->elementBits.channelBitRate);
    initSectionSideBits(qc->sectionSideBitsLong, qc->sectionSideBitsShort);
    return 0;
}

int AacEncQcAdjustBitrate(AacEncQcState* qc, int32_t bitRate, int32_t fs) {
    // The frame is 128 * bitRate / fs whole bytes, and the remainder d is subtracted from
    // fractionRest each frame. Example at 64000 bit/s and 44100 Hz: 185 bytes with d = 33500. From
    // 44100 the rest goes to 10600 (1480 bits), then -22900 becomes 21200 (extra byte, 1488 bits),
    // then 31800 (extra), then 42400 (extra), then 8900 (none).
    const int32_t B = 128 * bitRate;
    // The remainder is kept in 32 bits: taken as 16 bits it wraps at some rates
    // (64000 bit/s at 44100 Hz leaves 33500) and the extra bytes never come.
    const int32_t d = B - (B / fs) * fs;
    int extra = 0;
    qc->fractionRest = sat32((int64_t)qc->fractionRest - d);
    if (qc->fractionRest <= 0) {
        qc->fractionRest = sat32((int64_t)qc->fractionRest + fs);
        extra = 1;
    }
    const int16_t frameBits = (int16_t)(8 * (B / fs + extra));
    // The element budget is rewritten only when the frame size changes, and it is always
    // globalStaticBits less than the frame.
    if (frameBits != qc->averageBitsTot)
        qc->elementBits.averageBits = (int16_t)(frameBits - qc->globalStaticBits);
    qc->averageBitsTot = frameBits;
    return 0;
}

namespace {

// Range of the scale-factor values a channel would write (global gain minus
// each coded band's scale factor, plus the stream offset).
void writtenGainRange(const AacEncPsyOutChannel& p, const AacEncQcOutChannel& q, int gain, int* lo, int* hi) {
    // The offset equals the one AacEncWriteChannelStream adds to the global gain field. With no
    // coded bands, lo and hi keep their starting values, which pass both range tests in the encode
    // loop.
    const int offset = 164 + 4 * p.mdctScale;
    *lo = 1 << 30;
    *hi = -(1 << 30);
    for (int g = 0; g < p.bandCount; g += p.bandsPerGroup) {
        for (int b = 0; b < p.maxBandPerGroup; ++b) {
            const int v = gain - q.scaleFactors[g + b] + offset;
            *lo = std::min(*lo, v);
            *hi = std::max(*hi, v);
        }
    }
}

}  // namespace

int AacEncQcEncode(AacEncQcState* qc, int channels, AacEncElementBits* eb, AacEncAdjThrState* adj,
                   AacEncPsyOutChannel* psyOut, const AacEncPsyOutElement* psyElement, AacEncQcOutChannel* qcOut,
                   AacEncQcOutElement* qe, int sbrBytes) {
    // A reservoir level outside [0, maxBitResBits] stops the frame with -1 before anything is
    // computed.
    if (eb->bitResLevel < 0 || eb->bitResLevel > eb->maxBitResBits) return -1;
    qe->staticBits = staticSideBits(psyOut, psyElement->msMode, channels);
    // The ancillary size covers the SBR bytes plus the fill-element header that
    // AacEncWriteFillElements writes. That header is 7 bits, plus an 8-bit escape once the byte
    // count reaches 15, so 10 bytes cost 87 bits and 20 bytes cost 175.
    qe->ancillaryBits = (int16_t)(sbrBytes == 0 ? 0 : (sbrBytes > 14 ? 8 * sbrBytes + 15 : 8 * sbrBytes + 7));
    computeBandFormFactors(qc->logBandFormFactor, qc->relevantLines, qc->logBandEnergy, psyOut, channels);
    // share is passed zeroed to the threshold adjustment and then read per channel below.
    int16_t share[kMaxChannels] = {0, 0};
    AacEncAdjustThresholds(adj, &adj->element, psyOut, psyElement, share, qc->logBandEnergy, qc->relevantLines,
                           channels, qe, eb->averageBits - qe->staticBits - qe->ancillaryBits, eb->bitResLevel,
                           eb->maxBits, qc->maxBitFactor, qe->staticBits + qe->ancillaryBits);
    if (qc->quality != 0)
        quickScaleFactors(psyOut, qcOut, qc->logBandEnergy, qc->logBandFormFactor, qc->relevantLines, channels);
    else
        searchScaleFactors(psyOut, qcOut, qc->logBandEnergy, qc->logBandFormFactor, qc->relevantLines, channels);
    // pool is everything the element may spend on dynamic bits this frame, including the whole
    // reservoir.
    const int32_t pool = (int32_t)eb->averageBits + eb->bitResLevel - qe->ancillaryBits - qe->staticBits - 7;
    qe->dynamicBits = 0;
    for (int c = 0; c < channels; ++c) {
        AacEncPsyOutChannel& p = psyOut[c];
        AacEncQcOutChannel& q = qcOut[c];
        // share[c] counts thousandths of the pool: 400 of a 3000-bit pool gives a 1200-bit limit.
        // A share of 0 gives limit 0, so the loop can then end only at an empty spectrum or at the
        // gain cap.
        const int32_t limit = (int32_t)(((int64_t)share[c] * pool) / 1000);
        int32_t bandMax[kMaxBands] = {};
        int bits = 0;
        for (;;) {
            AacEncQuantizeSpectrum(p.bandCount, p.maxBandPerGroup, p.bandsPerGroup, p.bandOffsets, p.spectrum,
                                   q.globalGain, q.scaleFactors, q.quantSpectrum, bandMax);
            int32_t largest = 0;
            for (int g = 0; g < p.bandCount; g += p.bandsPerGroup) {
                for (int b = 0; b < p.maxBandPerGroup; ++b) {
                    largest = std::max(largest, bandMax[g + b]);
                    // bandMaxValue is stored clipped to 16 bits, while largest uses the unclipped
                    // maxima, so the 8191 test also catches values above 65535.
                    q.bandMaxValue[g + b] = (uint16_t)std::min<int32_t>(bandMax[g + b], 65535);
                }
            }
            bits = noiselessCounter(q.quantSpectrum, q.bandMaxValue, q.scaleFactors, p.windowSequence, p.bandCount,
                                    p.maxBandPerGroup, p.bandsPerGroup, p.bandOffsets, &q.sectionData,
                                    qc->sectionSideBitsLong, qc->sectionSideBitsShort);
            int lo, hi;
            writtenGainRange(p, q, q.globalGain, &lo, &hi);
            // fits needs three things: counted bits under the limit, no quantised magnitude above
            // 8191 (the AAC escape limit) and no written scale-factor value below zero. Each gain
            // step raises every written value by one.
            const bool fits = bits < limit && largest <= 8191 && lo >= 0;
            // Raising the gain ends once the channel quantises to nothing or its
            // written scale factors would leave their 8-bit field.
            if (fits || largest == 0 || hi + 1 > kMaxWrittenGain) break;
            q.globalGain = (int16_t)(q.globalGain + 1);
        }
        qe->dynamicBits = (int16_t)(qe->dynamicBits + bits);
        q.transformShift = p.mdctScale;
        q.groupingBits = p.groupingBits;
        q.windowShape = p.windowShape;
    }
    // This frame's dynamic spending is left in the threshold state for the next
    // AacEncAdjustThresholds call.
    adj->element.prevDynBits = qe->dynamicBits;
    // Fill bits are whatever would overflow the reservoir. With average 1400, level 6000, maximum
    // 6000, static 50 and dynamic 1200 bits, 150 bits must be padded.
    qe->fillBits = (int16_t)std::max<int32_t>(
        0, (int32_t)eb->averageBits + eb->bitResLevel - qe->ancillaryBits - qe->staticBits - eb->maxBitResBits -
               qe->dynamicBits);
    return 0;
}

int AacEncQcFinalize(AacEncQcState* qc, AacEncQcOut* out) {
    AacEncQcOutElement& e = out->element;
    // globalStaticBits covers the 3-bit end element that AacEncWriteRawDataBlock writes.
    e.totStaticBits = (int16_t)(e.staticBits + qc->globalStaticBits);
    e.totDynamicBits = e.dynamicBits;
    e.totAncillaryBits = e.ancillaryBits;
    int32_t F = e.fillBits;
    // 2167 bits is the largest fill element AacEncWriteFillElements emits: 7 header bits, an 8-bit
    // escape and 269 bytes. n such elements are set aside, and the rest is rounded up to the next
    // 7 + 8k, at least 7: 20 becomes 23, 15 stays 15 and 3 becomes 7.
    const int32_t n = std::max<int32_t>(F - 1, 0) / 2167;
    F -= 2167 * n;
    if (F > 0) {
        if (F < 7) F = 7;
        F = 7 + ((F - 7 + 7) / 8) * 8;
    }
    F += 2167 * n;
    e.totFillBits = (int16_t)F;
    const int32_t total = e.totStaticBits + e.totDynamicBits + e.totAncillaryBits + e.totFillBits;
    // alignBits pads the total to a whole byte; a 1501-bit total needs 3.
    e.alignBits = (int16_t)(((-total) % 8 + 8) % 8);
    // When rounding overshot the requested fill by exactly one byte, that byte is dropped;
    // removing 8 bits leaves the alignment unchanged.
    if (e.alignBits + e.totFillBits == e.fillBits + 8 && e.totFillBits > 8) e.totFillBits = (int16_t)(e.totFillBits - 8);
    // fillBits then holds all the padding written, which AacEncQcUpdateReservoir charges to this
    // frame.
    if (e.alignBits + e.totFillBits - e.fillBits >= 0) e.fillBits = (int16_t)(e.alignBits + e.totFillBits);
    const int32_t all = e.totStaticBits + e.totDynamicBits + e.totAncillaryBits + e.totFillBits + e.alignBits;
    // Returns -1 if the whole frame exceeds maxBitsTot.
    return all > qc->maxBitsTot ? -1 : 0;
}

void AacEncQcUpdateReservoir(AacEncQcState* qc, AacEncQcOut* out) {
    AacEncElementBits& eb = qc->elementBits;
    const AacEncQcOutElement& e = out->element;
    if (eb.averageBits > 0) {
        // This must run after AacEncQcFinalize so that fillBits includes alignment. eb.averageBits
        // already excludes the global static bits, so only the element's static bits are
        // subtracted here.
        int32_t level = (int32_t)eb.averageBits + eb.bitResLevel - e.fillBits - e.dynamicBits - e.staticBits -
                        e.ancillaryBits;
        // A frame that overspent leaves the reservoir empty, never negative: a
        // negative level would make the next frame's encode refuse to run.
        level = std::min<int32_t>(std::max(level, 0), eb.maxBitResBits);
        eb.bitResLevel = (int16_t)level;
        qc->bitResTot = (int16_t)level;
    } else {
        // With no positive average budget, both reservoir levels are set from the frame maxima.
        qc->bitResTot = qc->maxBitsTot;
        eb.bitResLevel = eb.maxBits;
    }
}

}  // namespace aacenc
