/*
 * Counts the bits a band of quantised values costs in each spectral Huffman book and writes its
 * codewords. Length tables pack two books per entry, the odd book in the high byte and the even
 * book in the low byte. Books 1, 2, 5 and 6 index signed values; the others index magnitudes and
 * add one sign bit per nonzero value. Book 11 caps magnitudes at 16 and follows larger ones with
 * an escape.
 */
#include "huffman.h"

#include <cstdlib>
#include <initializer_list>

#include "aac_tables.h"

namespace aacenc {

namespace {

inline int hiByte(uint16_t v) { return v >> 8; }
inline int loByte(uint16_t v) { return v & 0xFF; }


// Escape length for magnitude m >= 16: 2N + 5 with N = floor(log2 m) - 4.
int escapeLength(int m) {
    int l = 0;
    for (int v = m; v > 1; v >>= 1) ++l;
    return 2 * (l - 4) + 5;
}

// Bits of the band in books lo..11 (lo in 1, 3, 5, 7, 9, 11).
void countFrom(const int16_t* x, int width, int lo, bool esc, int16_t* row) {
    // Fills only row[lo..11]. width must be a multiple of 4, because quads are read.
    int sum[12] = {0};
    int signs = 0;
    // Sign bits are counted once and added to the unsigned books at the end.
    for (int i = 0; i < width; ++i) signs += x[i] != 0;
    for (int i = 0; i < width; i += 4) {
        int a = x[i], b = x[i + 1], c = x[i + 2], d = x[i + 3];
        if (lo <= 1) {
            // Maps values -1..1 in base 3 to 0..80; an all-zero quad is index 40.
            uint16_t e = AacEnc_huff_ltab1_2[27 * (a + 1) + 9 * (b + 1) + 3 * (c + 1) + (d + 1)];
            sum[1] += hiByte(e);
            sum[2] += loByte(e);
        }
        if (lo <= 3) {
            uint16_t e = AacEnc_huff_ltab3_4[27 * std::abs(a) + 9 * std::abs(b) + 3 * std::abs(c) + std::abs(d)];
            sum[3] += hiByte(e);
            sum[4] += loByte(e);
        }
        for (int p = 0; p < 2; ++p) {
            int y = x[i + 2 * p], z = x[i + 2 * p + 1], ay = std::abs(y), az = std::abs(z);
            if (lo <= 5) {
                // Pairs of -4..4 in base 9; a zero pair is index 40.
                uint16_t e = AacEnc_huff_ltab5_6[9 * (y + 4) + (z + 4)];
                sum[5] += hiByte(e);
                sum[6] += loByte(e);
            }
            if (lo <= 7) {
                uint16_t e = AacEnc_huff_ltab7_8[8 * ay + az];
                sum[7] += hiByte(e);
                sum[8] += loByte(e);
            }
            if (lo <= 9) {
                uint16_t e = AacEnc_huff_ltab9_10[13 * ay + az];
                sum[9] += hiByte(e);
                sum[10] += loByte(e);
            }
            // Magnitudes of 16 and above share the last row and column.
            sum[11] += AacEnc_huff_ltab11[17 * (ay < 16 ? ay : 16) + (az < 16 ? az : 16)];
            if (esc) sum[11] += (ay >= 16 ? escapeLength(ay) : 0) + (az >= 16 ? escapeLength(az) : 0);
        }
    }
    for (int k = lo; k <= 11; ++k) {
        // Adds the sign bits for books 3, 4 and 7 to 11, then clamps to 32767.
        int s = sum[k] + ((k == 3 || k == 4 || k >= 7) ? signs : 0);
        row[k] = (int16_t)(s > 32767 ? 32767 : s);
    }
}

const uint16_t* codeTable(int book) {
    static const uint16_t* const tables[12] = {nullptr,           AacEnc_huff_ctab1, AacEnc_huff_ctab2,
                                               AacEnc_huff_ctab3, AacEnc_huff_ctab4, AacEnc_huff_ctab5,
                                               AacEnc_huff_ctab6, AacEnc_huff_ctab7, AacEnc_huff_ctab8,
                                               AacEnc_huff_ctab9, AacEnc_huff_ctab10, AacEnc_huff_ctab11};
    // Entry 0 is null, so book must be 1 to 11.
    return tables[book];
}

int codeLength(int book, int idx) {
    switch (book) {
        case 1: return hiByte(AacEnc_huff_ltab1_2[idx]);
        case 2: return loByte(AacEnc_huff_ltab1_2[idx]);
        case 3: return hiByte(AacEnc_huff_ltab3_4[idx]);
        case 4: return loByte(AacEnc_huff_ltab3_4[idx]);
        case 5: return hiByte(AacEnc_huff_ltab5_6[idx]);
        case 6: return loByte(AacEnc_huff_ltab5_6[idx]);
        case 7: return hiByte(AacEnc_huff_ltab7_8[idx]);
        case 8: return loByte(AacEnc_huff_ltab7_8[idx]);
        case 9: return hiByte(AacEnc_huff_ltab9_10[idx]);
        case 10: return loByte(AacEnc_huff_ltab9_10[idx]);
        default: return AacEnc_huff_ltab11[idx];
    }
}

void writeEscape(AacEncBitBuffer* bb, int m) {
    int n = 0;
    for (int v = m; v > 31; v >>= 1) ++n;  // N = floor(log2 m) - 4
    // N one-bits, a zero, then m - 2^(N+4) in N + 4 bits: one field of 2N + 5 bits.
    uint32_t ones = ((1u << n) - 1) << (n + 5);
    uint32_t value = ones | (uint32_t)(m - (1 << (n + 4)));
    AacEncBitBufWrite(bb, value, 2 * n + 5);
}

}  // namespace

// An all-zero band costs 0 in book 0 and the zero codeword's length per quad or pair elsewhere.
// Otherwise row[0] is 8191 and counting starts at the lowest book that can hold maxMag. Always
// returns 0.
int AacEncBandBitCount(const int16_t* x, int width, int maxMag, int16_t* row) {
    if (maxMag == 0) {
        const int q = width / 4;
        row[0] = 0;
        row[1] = (int16_t)(q * hiByte(AacEnc_huff_ltab1_2[40]));
        row[2] = (int16_t)(q * loByte(AacEnc_huff_ltab1_2[40]));
        row[3] = (int16_t)(q * hiByte(AacEnc_huff_ltab3_4[0]));
        row[4] = (int16_t)(q * loByte(AacEnc_huff_ltab3_4[0]));
        row[5] = (int16_t)(2 * q * hiByte(AacEnc_huff_ltab5_6[40]));
        row[6] = (int16_t)(2 * q * loByte(AacEnc_huff_ltab5_6[40]));
        row[7] = (int16_t)(2 * q * hiByte(AacEnc_huff_ltab7_8[0]));
        row[8] = (int16_t)(2 * q * loByte(AacEnc_huff_ltab7_8[0]));
        row[9] = (int16_t)(2 * q * hiByte(AacEnc_huff_ltab9_10[0]));
        row[10] = (int16_t)(2 * q * loByte(AacEnc_huff_ltab9_10[0]));
        row[11] = (int16_t)(2 * q * 4);
        return 0;
    }
    row[0] = 8191;
    if (maxMag <= 1)
        countFrom(x, width, 1, false, row);
    else if (maxMag == 2)
        countFrom(x, width, 3, false, row);
    else if (maxMag <= 4)
        countFrom(x, width, 5, false, row);
    else if (maxMag <= 7)
        countFrom(x, width, 7, false, row);
    else if (maxMag <= 12)
        countFrom(x, width, 9, false, row);
    else if (maxMag <= 15)
        countFrom(x, width, 11, false, row);
    else
        countFrom(x, width, 11, true, row);
    return 0;
}

// Reads the entry at d + 60, so d = -60 reads the first entry.
int16_t AacEncScfBitCount(int d) { return (int16_t)AacEnc_huff_ltabscf[d + 60]; }

// Books outside 1..11 write nothing. Sign bits follow each codeword, 1 for negative, in value
// order: book 3 with (1, 0, -2, 1) appends 010.
int AacEncWriteSpectralCodewords(const int16_t* x, int width, int book, AacEncBitBuffer* bb) {
    if (book <= 0 || book > 11) return 0;
    const uint16_t* ctab = codeTable(book);
    if (book <= 4) {
        for (int i = 0; i < width; i += 4) {
            int a = x[i], b = x[i + 1], c = x[i + 2], d = x[i + 3];
            if (book <= 2) {
                int idx = 27 * (a + 1) + 9 * (b + 1) + 3 * (c + 1) + (d + 1);
                AacEncBitBufWrite(bb, ctab[idx], codeLength(book, idx));
            } else {
                int idx = 27 * std::abs(a) + 9 * std::abs(b) + 3 * std::abs(c) + std::abs(d);
                uint32_t signs = 0;
                int n = 0;
                for (int v : {a, b, c, d})
                    if (v != 0) {
                        signs = (signs << 1) | (v < 0 ? 1u : 0u);
                        ++n;
                    }
                AacEncBitBufWrite(bb, ((uint32_t)ctab[idx] << n) | signs, codeLength(book, idx) + n);
            }
        }
        return 0;
    }
    for (int i = 0; i < width; i += 2) {
        int y = x[i], z = x[i + 1], ay = std::abs(y), az = std::abs(z);
        if (book <= 6) {
            int idx = 9 * (y + 4) + (z + 4);
            AacEncBitBufWrite(bb, ctab[idx], codeLength(book, idx));
            continue;
        }
        int idx;
        if (book <= 8)
            idx = 8 * ay + az;
        else if (book <= 10)
            idx = 13 * ay + az;
        else
            idx = 17 * (ay < 16 ? ay : 16) + (az < 16 ? az : 16);
        uint32_t signs = 0;
        int n = 0;
        for (int v : {y, z})
            if (v != 0) {
                signs = (signs << 1) | (v < 0 ? 1u : 0u);
                ++n;
            }
        AacEncBitBufWrite(bb, ((uint32_t)ctab[idx] << n) | signs, codeLength(book, idx) + n);
        // Escapes follow the codeword and sign bits, the first value's before the second's.
        if (book == 11) {
            if (ay >= 16) writeEscape(bb, ay);
            if (az >= 16) writeEscape(bb, az);
        }
    }
    return 0;
}

}  // namespace aacenc
