// Constant tables of the AAC encoder (generated into aac_tables_gen.cpp by
// tools/gen_aac_tables.py; the band tables and codebooks come from the shared
// standard-table files, the rest from closed formulas).
#pragma once
#include <cstdint>

namespace aacenc {

// Windows (rising halves, Q15) and MDCT rotation tables (cos, sin pairs, Q15).
extern const int16_t AacEnc_LongWindowKBD[1024];
extern const int16_t AacEnc_ShortWindowSine[128];
extern const int16_t AacEnc_LongWindowSine[1024];
extern const int16_t AacEnc_fasttrigPostTwid[514];
extern const int16_t AacEnc_fasttrigDataTab[66];

// Temporal noise shaping.
extern const int32_t AacEnc_tnsCoeff4[16];
extern const int32_t AacEnc_tnsCoeff4Borders[16];
extern const int32_t AacEnc_tnsCoeff3[8];
extern const int32_t AacEnc_tnsCoeff3Borders[8];
extern const int32_t AacEnc_m_log2_table[32];

// Form factor and quantisers.
extern const int32_t AacEnc_formfac_sqrttable[96];
extern const int32_t AacEnc_mTab_3_4[512];
extern const int32_t AacEnc_mTab_4_3[512];
extern const int16_t AacEnc_pow2tominusNover16[16];
extern const int8_t AacEnc_specExpTableComb_enc[4][14];
extern const int32_t AacEnc_specExpMantTableComb_enc[4][14];

// Scale-factor band widths per sample rate (48000, 44100, 32000, 24000, 22050, 16000).
struct AacSfbTable {
    int32_t sampleRate;
    int16_t bandCount;
    int16_t width[51];
};
extern const AacSfbTable aacSfbOffsetsLong[6];
extern const AacSfbTable aacSfbOffsetsShort[6];

// Huffman codebooks: lengths packed (odd book << 8) | even book; codewords per book.
extern const uint16_t AacEnc_huff_ltab1_2[81];
extern const uint16_t AacEnc_huff_ltab3_4[81];
extern const uint16_t AacEnc_huff_ltab5_6[81];
extern const uint16_t AacEnc_huff_ltab7_8[64];
extern const uint16_t AacEnc_huff_ltab9_10[169];
extern const uint16_t AacEnc_huff_ltab11[289];
extern const uint16_t AacEnc_huff_ctab1[81];
extern const uint16_t AacEnc_huff_ctab2[81];
extern const uint16_t AacEnc_huff_ctab3[81];
extern const uint16_t AacEnc_huff_ctab4[81];
extern const uint16_t AacEnc_huff_ctab5[81];
extern const uint16_t AacEnc_huff_ctab6[81];
extern const uint16_t AacEnc_huff_ctab7[64];
extern const uint16_t AacEnc_huff_ctab8[64];
extern const uint16_t AacEnc_huff_ctab9[169];
extern const uint16_t AacEnc_huff_ctab10[169];
extern const uint16_t AacEnc_huff_ctab11[289];
extern const uint16_t AacEnc_huff_ltabscf[121];
extern const uint32_t AacEnc_huff_ctabscf[121];

}  // namespace aacenc
