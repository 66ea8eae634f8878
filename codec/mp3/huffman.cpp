// Huffman bit counting of a granule: count1 and big-values regions, the region
// split, and the cheapest code table per region (only counted here; the frame
// writer writes the winner). Also the scale-factor bookkeeping, which with all
// scale factors zero always lands on scalefac_compress 0 and scfsi 1111.
#include "mp3_internal.h"
#include "mp3_tables.h"

namespace mp3enc {

namespace {

// Marker count returned when a region cannot be coded.
constexpr int kTooMany = 32767;

// Linbits of tables 16..31, indexed by table minus 16.
const int16_t kLinbits[16] = {1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

// Any number outside 7..14 gets mp3Count15.
const uint8_t* countTable(int t) {
    switch (t) {
    case 7: return mp3Count07;
    case 8: return mp3Count08;
    case 9: return mp3Count09;
    case 10: return mp3Count10;
    case 11: return mp3Count11;
    case 12: return mp3Count12;
    case 13: return mp3Count13;
    case 14: return mp3Count14;
    default: return mp3Count15;
    }
}

// Floor is 0, so negative entries never raise the result.
int rangeMax(const int16_t* q, int begin, int end) {
    int v = 0;
    for (int i = begin; i < end; ++i)
        if (q[i] > v) v = q[i];
    return v;
}

// Pair bits of the two escape candidates t1 (16..23) and t2 (24..31), linbits included.
void escPairBits(const int16_t* q, int begin, int end, int t1, int t2, int* bits1, int* bits2) {
    // Components are clamped to 15 for the lookup; largetbl packs the 16..23 group's pair length
    // in the upper half and the 24..31 group's in the lower. Each clamped component adds its
    // table's linbits.
    int32_t s16 = 0, s24 = 0, escapes = 0;
    for (int i = begin; i < end; i += 2) {
        int x = q[i], y = q[i + 1];
        if (x >= 15) {
            x = 15;
            ++escapes;
        }
        if (y >= 15) {
            y = 15;
            ++escapes;
        }
        const uint32_t l = largetbl[16 * x + y];
        s16 += (int32_t)(l >> 16);
        s24 += (int32_t)(l & 0xFFFF);
    }
    *bits1 = s16 + escapes * kLinbits[t1 - 16];
    *bits2 = s24 + escapes * kLinbits[t2 - 16];
}

}  // namespace

// For each even big_values count a, finds the first band j whose boundary reaches a, takes
// subdv_table's region counts for it, and lowers each until its boundary does not pass a; a count
// driven below 0 returns to the table value. Stored at index a/2.
void Mp3RegionTableInit(Mp3EncInstance* inst) {
    Mp3EncState* st = inst->state;
    const int16_t* s = st->sfbLong;
    for (int a = 2; a <= kGranuleLines; a += 2) {
        int j = 1;
        while (j < 22 && s[j] < a) ++j;
        int r0 = subdv_table[j][0];
        while (r0 >= 0 && s[r0 + 1] > a) --r0;
        if (r0 < 0) r0 = subdv_table[j][0];
        int r1 = subdv_table[j][1];
        while (r1 >= 0 && s[r0 + r1 + 2] > a) --r1;
        if (r1 < 0) r1 = subdv_table[j][1];
        st->regionTable[a / 2][0] = (int16_t)r0;
        st->regionTable[a / 2][1] = (int16_t)r1;
    }
}

// Adds the chosen table's bits to *bits and returns its number, 0 for an all-zero range. The range
// maximum decides the candidates: 1 table 1; 2..3 two tables from one packed lookup; 4..15 three
// consecutive tables; above 15 an escape pair.
int Mp3PickTable(const int16_t* q, int begin, int end, int* bits) {
    const int v = rangeMax(q, begin, end);
    if (v == 0) return 0;
    if (v == 1) {
        int sum = 0;
        for (int i = begin; i < end; i += 2) sum += mp3Count01[2 * q[i] + q[i + 1]];
        *bits += sum;
        return 1;
    }
    if (v <= 3) {
        const uint32_t* packed = v == 2 ? table2_3 : table5_6;
        const int xlen = v + 1;
        int32_t a = 0, b = 0;
        for (int i = begin; i < end; i += 2) {
            const uint32_t l = packed[xlen * q[i] + q[i + 1]];
            a += (int32_t)(l >> 16);
            b += (int32_t)(l & 0xFFFF);
        }
        const int t = huf_tbl_noESC[v - 1];
        if (b < a) {
            *bits += b;
            return t + 1;
        }
        *bits += a;
        return t;
    }
    if (v <= 15) {
        const int t = huf_tbl_noESC[v - 1];
        const int xlen = htc_mp3enc[t].xlen;
        const uint8_t* c0 = countTable(t);
        const uint8_t* c1 = countTable(t + 1);
        const uint8_t* c2 = countTable(t + 2);
        int s0 = 0, s1 = 0, s2 = 0;
        for (int i = begin; i < end; i += 2) {
            const int idx = xlen * q[i] + q[i + 1];
            s0 += c0[idx];
            s1 += c1[idx];
            s2 += c2[idx];
        }
        int best = t, bestBits = s0;
        if (s1 < bestBits) {
            best = t + 1;
            bestBits = s1;
        }
        if (s2 < bestBits) {
            best = t + 2;
            bestBits = s2;
        }
        *bits += bestBits;
        return best;
    }
    // 8206 is 15 plus 2^13-1, the most 13 linbits hold; *bits is then overwritten, not added to.
    if (v > 8206) {
        *bits = kTooMany;
        return -1;
    }
    // Picks the first table in 24..31, then in 16..23, whose linbits hold e. E.g. v 100: e 85
    // needs 7 linbits, giving t2 27; t1 starts at 19 and stops at 21, with 8 linbits.
    const int e = v - 15;
    int t2 = 24;
    while (t2 < 31 && (1 << kLinbits[t2 - 16]) - 1 < e) ++t2;
    int t1 = t2 - 8;
    while (t1 < 23 && (1 << kLinbits[t1 - 16]) - 1 < e) ++t1;
    int b1, b2;
    escPairBits(q, begin, end, t1, t2, &b1, &b2);
    if (b2 < b1) {
        *bits += b2;
        return t2;
    }
    *bits += b1;
    return t1;
}

// Trims trailing zero pairs to set count1, takes quadruples of values at most 1 from the end as
// the count1 region with the cheaper quad table, and leaves the rest as big_values. Regions come
// from regionTable; the return is the summed bits, or kTooMany when a region cannot be coded.
int Mp3HuffmanBits(const Mp3EncInstance* inst, const int16_t* q, Mp3GranuleCoding* gi) {
    int n = kGranuleLines;
    while (n >= 2 && q[n - 1] == 0 && q[n - 2] == 0) n -= 2;
    gi->count1 = (int16_t)n;
    int sumA = 0, sumB = 0;
    while (n >= 4 && q[n - 1] <= 1 && q[n - 2] <= 1 && q[n - 3] <= 1 && q[n - 4] <= 1) {
        const int idx = 8 * q[n - 4] + 4 * q[n - 3] + 2 * q[n - 2] + q[n - 1];
        sumA += t32l[idx];
        sumB += t33l[idx];
        n -= 4;
    }
    gi->count1table_select = sumB < sumA ? 1 : 0;
    gi->quadBits = (int16_t)(sumB < sumA ? sumB : sumA);
    gi->big_values = (int16_t)n;
    gi->region0_count = 0;
    gi->region1_count = 0;
    gi->table_select[0] = gi->table_select[1] = gi->table_select[2] = 0;
    int bits = gi->quadBits;
    if (n == 0) return bits;
    const int16_t* s = inst->state->sfbLong;
    const int r0 = inst->state->regionTable[n / 2][0];
    const int r1 = inst->state->regionTable[n / 2][1];
    gi->region0_count = (int16_t)r0;
    gi->region1_count = (int16_t)r1;
    const int b1 = s[r0 + 1], b2 = s[r0 + r1 + 2];
    int t;
    // Region 2 is counted first; any region failing returns at once.
    if (b2 < n) {
        t = Mp3PickTable(q, b2, n, &bits);
        if (t < 0) return bits;
        gi->table_select[2] = (int16_t)t;
    }
    const int m1 = b1 < n ? b1 : n;
    const int m2 = b2 < n ? b2 : n;
    if (m1 > 0) {
        t = Mp3PickTable(q, 0, m1, &bits);
        if (t < 0) return bits;
        gi->table_select[0] = (int16_t)t;
    }
    if (m1 < m2) {
        t = Mp3PickTable(q, m1, m2, &bits);
        if (t < 0) return bits;
        gi->table_select[1] = (int16_t)t;
    }
    return bits;
}

// All scale factors are zero, so every granule gets compress 0 and no scale-factor bits; only
// granule 1 sets scfsi, per group, by comparing with granule 0.
void Mp3StoreScalefactors(Mp3EncInstance* inst, int gr, int ch, Mp3ScaleFactors* sf) {
    Mp3GranuleCoding* gi = &inst->side->gr[gr][ch];
    gi->scalefac_compress = 0;
    gi->scalefacBits = 0;
    gi->preflag = 0;
    gi->scalefac_scale = 0;
    if (gr != 1) return;
    // A group whose scale factors equal granule 0's is taken over.
    for (int grp = 0; grp < 4; ++grp) {
        bool same = true;
        for (int b = scfsi_band[grp]; b < scfsi_band[grp + 1]; ++b)
            if (sf->l[0][ch][b] != sf->l[1][ch][b]) same = false;
        inst->side->scfsi[ch][grp] = same ? 1 : 0;
    }
}

}  // namespace mp3enc
