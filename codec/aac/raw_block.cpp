/*
 * Writes one single-channel or channel-pair element in raw_data_block syntax from the QC and
 * psychoacoustic output. It follows the element with the SBR payload and padding as fill elements,
 * then the end element and byte alignment. AacEncWriteRawDataBlock calls AacEncWriteChannelStream
 * once per channel. Each stream writes, in stream order, the global gain, ics_info, section data,
 * scale-factor differences, TNS data and spectral codewords. Fill and alignment sizes come from
 * AacEncQcFinalize, and the total written is checked against that budget.
 */
#include "raw_block.h"

#include <algorithm>
#include <cstdlib>

#include "aac_tables.h"
#include "huffman.h"
#include "psy_model.h"

namespace aacenc {

void AacEncWriteIcsInfo(int seq, int shape, int groupingBits, const AacEncSectionData& sd, AacEncBitBuffer* bb) {
    AacEncBitBufWrite(bb, 0, 1);  // ics_reserved_bit
    AacEncBitBufWrite(bb, (uint32_t)seq, 2);
    AacEncBitBufWrite(bb, (uint32_t)shape, 1);
    // Window sequence 2 (eight short windows) takes a 4-bit max_sfb and 7 grouping bits; the other
    // sequences take a 6-bit max_sfb and a zero predictor flag.
    if (seq == 2) {
        AacEncBitBufWrite(bb, (uint32_t)sd.maxBandPerGroup, 4);
        AacEncBitBufWrite(bb, (uint32_t)groupingBits, 7);
    } else {
        AacEncBitBufWrite(bb, (uint32_t)sd.maxBandPerGroup, 6);
        AacEncBitBufWrite(bb, 0, 1);  // predictor_data_present
    }
}

namespace {

void writeSectionData(const AacEncSectionData& sd, AacEncBitBuffer* bb) {
    const bool isShort = sd.windowSequence == 2;
    const int esc = isShort ? 7 : 31, width = isShort ? 3 : 5;
    // Lengths are written in width-bit units, each escape value adding esc bands. A long section
    // of 40 bands becomes 31 then 9 (10 bits), and one of exactly 31 bands needs a trailing 0.
    for (int s = 0; s < sd.sectionCount; ++s) {
        AacEncBitBufWrite(bb, (uint32_t)sd.sections[s].codebook, 4);
        int len = sd.sections[s].bandCount;
        // Escapes and remainder assembled into one field.
        uint32_t v = 0;
        int n = 0;
        while (len >= esc) {
            v = (v << width) | (uint32_t)esc;
            n += width;
            len -= esc;
        }
        v = (v << width) | (uint32_t)len;
        n += width;
        AacEncBitBufWrite(bb, v, n);
    }
}

int writeScaleFactorData(const int16_t* scf, const uint16_t* maxv, const AacEncSectionData& sd,
                         AacEncBitBuffer* bb) {
    // The first difference is taken against scf[firstScfBand], the value the global gain field
    // already carries.
    int last = scf[sd.firstScfBand];
    for (int s = 0; s < sd.sectionCount; ++s) {
        const AacEncSection& sec = sd.sections[s];
        // Bands in codebook-0 sections write no scale factor.
        if (sec.codebook == 0) continue;
        for (int b = sec.firstBand; b < sec.firstBand + sec.bandCount; ++b) {
            int d = 0;
            // A band with zero maximum writes a difference of 0 and keeps the reference. Otherwise
            // d = last - scf[b] is the step between consecutive written values, which are gain -
            // scf + offset, coded at table index d + 60.
            if (maxv[b] != 0) {
                d = last - scf[b];
                if (d < -60 || d > 60) return -1;  // the data ends at this band
                last = scf[b];
            }
            AacEncBitBufWrite(bb, AacEnc_huff_ctabscf[d + 60], AacEnc_huff_ltabscf[d + 60]);
        }
    }
    return 0;
}

void writeTnsData(const AacEncTnsInfo& t, int seq, AacEncBitBuffer* bb) {
    const bool isShort = seq == 2;
    // Short sequences carry 8 windows with a 1-bit filter count each; long sequences carry one
    // window with a 2-bit count. A window with filters writes a single length, order and
    // coefficient set.
    const int W = isShort ? 8 : 1;
    bool present = false;
    for (int w = 0; w < W; ++w) present |= t.filterCount[w] != 0;
    AacEncBitBufWrite(bb, present ? 1 : 0, 1);
    if (!present) return;
    for (int w = 0; w < W; ++w) {
        AacEncBitBufWrite(bb, (uint32_t)t.filterCount[w], isShort ? 1 : 2);
        if (t.filterCount[w] == 0) continue;
        const int res = t.coefResolution[w];
        AacEncBitBufWrite(bb, res == 4 ? 1 : 0, 1);
        AacEncBitBufWrite(bb, (uint32_t)t.filterLength[w], isShort ? 4 : 6);
        const int order = t.filterOrder[w];
        AacEncBitBufWrite(bb, (uint32_t)order, isShort ? 3 : 5);
        if (order == 0) continue;
        AacEncBitBufWrite(bb, 0, 1);  // direction
        // Coefficients for short window w start at 5 * w.
        const int16_t* coef = t.coefficients + (isShort ? 5 * w : 0);
        bool narrow = true;
        int b;
        // When every coefficient fits in one bit fewer than the resolution, b drops by one and the
        // compress bit written is 1. Example: resolution 4 with coefficients {-3, 2} fits [-4, 3],
        // so b = 3, and -3 is written as 101.
        if (res == 4) {
            for (int k = 0; k < order; ++k) narrow &= coef[k] >= -4 && coef[k] <= 3;
            b = narrow ? 3 : 4;
        } else {
            for (int k = 0; k < order; ++k) narrow &= coef[k] >= -2 && coef[k] <= 1;
            b = narrow ? 2 : 3;
        }
        AacEncBitBufWrite(bb, (uint32_t)(res - b), 1);
        for (int k = 0; k < order; ++k) AacEncBitBufWrite(bb, (uint32_t)coef[k] & ((1u << b) - 1), b);
    }
}

}  // namespace

int AacEncWriteChannelStream(int commonWindow, int transformShift, int windowShape, int groupingBits,
                             const int16_t* off, const int16_t* scf, const uint16_t* maxv, int globalGain,
                             const int16_t* quant, const AacEncSectionData& sd, AacEncBitBuffer* bb,
                             AacEncTnsInfo tns) {
    // The gain field uses the same offset as the QC's written-range check and is masked to 8 bits.
    AacEncBitBufWrite(bb, (uint32_t)(globalGain - scf[sd.firstScfBand] + 164 + 4 * transformShift) & 0xFF, 8);
    // A common-window pair has ics_info written once by the caller before both streams.
    if (!commonWindow) AacEncWriteIcsInfo(sd.windowSequence, windowShape, groupingBits, sd, bb);
    writeSectionData(sd, bb);
    writeScaleFactorData(scf, maxv, sd, bb);
    AacEncBitBufWrite(bb, 0, 1);  // pulse_data_present
    writeTnsData(tns, sd.windowSequence, bb);
    AacEncBitBufWrite(bb, 0, 1);  // gain_control_data_present
    for (int s = 0; s < sd.sectionCount; ++s) {
        const AacEncSection& sec = sd.sections[s];
        for (int b = sec.firstBand; b < sec.firstBand + sec.bandCount; ++b)
            AacEncWriteSpectralCodewords(quant + off[b], off[b + 1] - off[b], sec.codebook, bb);
    }
    // Returns the buffer's running count, not this stream's length.
    return AacEncBitBufGetCount(bb);
}

void AacEncWriteFillElements(const uint8_t* src, int bits, AacEncBitBuffer* bb) {
    int remaining = bits;
    // Each element costs 7 header bits (3-bit ID_FIL, 4-bit count) plus 8 bits per byte. A count
    // of 15 adds an 8-bit escape, and the byte total becomes escape + 14. Example: 23 bits give 2
    // bytes, and 2167 bits give escape 255 and 269 bytes. Fewer than 7 leftover bits are not
    // written, so sizes must be made of 7 + 8k parts, as AacEncQcFinalize produces.
    while (remaining >= 7) {
        const int atEntry = remaining;
        int count = std::min((remaining - 7) / 8, 15);
        AacEncBitBufWrite(bb, 6, 3);  // ID_FIL
        AacEncBitBufWrite(bb, (uint32_t)count, 4);
        remaining -= 7;
        if (count == 15) {
            int esc = std::min((atEntry - 7) / 8 - 15, 255);
            AacEncBitBufWrite(bb, (uint32_t)esc, 8);
            remaining -= 8;
            count = esc + 14;
        }
        for (int i = 0; i < count; ++i) {
            // src advances across elements; a null source writes zero bytes.
            AacEncBitBufWrite(bb, src ? *src++ : 0, 8);
        }
        remaining -= 8 * count;
    }
}

int AacEncWriteRawDataBlock(AacEncBitBuffer* bb, AacEncElementInfo element, const AacEncQcOut* qcOut,
                            const AacEncPsyOut* psyOut, int16_t* bitsUsed, const uint8_t* sbrPayload) {
    // Only ids 0 (single channel) and 1 (channel pair) are written; other ids return 1 with
    // nothing written.
    if (element.elementId != 0 && element.elementId != 1) return 1;
    const int16_t entry = AacEncBitBufGetCount(bb);
    *bitsUsed = 0;
    const AacEncQcOutChannel* q = qcOut->channel;
    const AacEncPsyOutChannel* p = psyOut->channel;
    if (element.elementId == 0) {
        AacEncBitBufWrite(bb, 0, 3);
        AacEncBitBufWrite(bb, (uint32_t)element.instanceTag, 4);
        AacEncWriteChannelStream(0, q[0].transformShift, q[0].windowShape, q[0].groupingBits, p[0].bandOffsets,
                                 q[0].scaleFactors, q[0].bandMaxValue, q[0].globalGain, q[0].quantSpectrum,
                                 q[0].sectionData, bb, p[0].tnsInfo);
    } else {
        AacEncBitBufWrite(bb, 1, 3);
        AacEncBitBufWrite(bb, (uint32_t)element.instanceTag, 4);
        AacEncBitBufWrite(bb, 1, 1);  // common_window
        AacEncWriteIcsInfo(q[0].sectionData.windowSequence, q[0].windowShape, q[0].groupingBits,
                           q[0].sectionData, bb);
        const int16_t msMode = psyOut->element.msMode;
        // Modes 0 and 2 are written as they are. Any other mode writes 1, then one flag per coded
        // band of each group.
        if (msMode == 0 || msMode == 2) {
            AacEncBitBufWrite(bb, (uint32_t)msMode, 2);
        } else {
            AacEncBitBufWrite(bb, 1, 2);
            const AacEncSectionData& sd = q[0].sectionData;
            for (int g = 0; g < sd.bandCount; g += sd.bandsPerGroup)
                for (int b = 0; b < sd.maxBandPerGroup; ++b)
                    AacEncBitBufWrite(bb, (uint32_t)psyOut->element.msBandFlags[g + b] & 1, 1);
        }
        for (int c = 0; c < 2; ++c)
            AacEncWriteChannelStream(1, q[c].transformShift, q[c].windowShape, q[c].groupingBits,
                                     p[c].bandOffsets, q[c].scaleFactors, q[c].bandMaxValue, q[c].globalGain,
                                     q[c].quantSpectrum, q[c].sectionData, bb, p[c].tnsInfo);
    }
    // E marks the end of the element data; bitsUsed counts only the fill, end and alignment bits
    // after it.
    const int16_t E = AacEncBitBufGetCount(bb);
    const AacEncQcOutElement& e = qcOut->element;
    AacEncWriteFillElements(sbrPayload, e.totAncillaryBits, bb);
    AacEncWriteFillElements(nullptr, e.totFillBits, bb);
    AacEncBitBufWrite(bb, 7, 3);  // ID_END
    // Pads the buffer's total count to a byte boundary: after 1501 bits, 3 zero bits.
    AacEncBitBufWrite(bb, 0, (-AacEncBitBufGetCount(bb)) & 7);
    *bitsUsed = (int16_t)(AacEncBitBufGetCount(bb) - E);
    // frameBits is everything written since entry; any difference from the QC budget returns -1.
    const int16_t frameBits = (int16_t)(E - entry + *bitsUsed);
    const int16_t budget =
        (int16_t)(e.totStaticBits + e.totDynamicBits + e.totAncillaryBits + e.totFillBits + e.alignBits);
    return frameBits == budget ? 0 : -1;
}

}  // namespace aacenc
