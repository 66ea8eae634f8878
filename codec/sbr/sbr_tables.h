// Constant tables of the SBR and parametric-stereo tools (generated into
// sbr_tables_gen.cpp by tools/gen_sbr_tables.py). Huffman books are indexed by
// value + largest absolute value (PS: + 14 for IID, + 7 for ICC).
#pragma once
#include <cstdint>

namespace aacenc {

// SBR envelope books, 1.5 dB (C10/L10) and 3.0 dB (C11/L11), time (T) and
// frequency (F) direction; codewords and lengths.
extern const uint32_t AacEnc_v_Huff_envelopeLevelC10T[121];
extern const uint8_t AacEnc_v_Huff_envelopeLevelL10T[121];
extern const uint32_t AacEnc_v_Huff_envelopeLevelC10F[121];
extern const uint8_t AacEnc_v_Huff_envelopeLevelL10F[121];
extern const uint32_t AacEnc_bookSbrEnvBalanceC10T[49];
extern const uint8_t AacEnc_bookSbrEnvBalanceL10T[49];
extern const uint32_t AacEnc_bookSbrEnvBalanceC10F[49];
extern const uint8_t AacEnc_bookSbrEnvBalanceL10F[49];
extern const uint32_t AacEnc_v_Huff_envelopeLevelC11T[63];
extern const uint8_t AacEnc_v_Huff_envelopeLevelL11T[63];
extern const uint32_t AacEnc_v_Huff_envelopeLevelC11F[63];
extern const uint8_t AacEnc_v_Huff_envelopeLevelL11F[63];
extern const uint32_t AacEnc_bookSbrEnvBalanceC11T[25];
extern const uint8_t AacEnc_bookSbrEnvBalanceL11T[25];
extern const uint32_t AacEnc_bookSbrEnvBalanceC11F[25];
extern const uint8_t AacEnc_bookSbrEnvBalanceL11F[25];
// Noise floor: time books of their own, frequency direction shares the 3.0 dB
// envelope (level) and balance books.
extern const uint32_t AacEnc_v_Huff_NoiseLevelC11T[63];
extern const uint8_t AacEnc_v_Huff_NoiseLevelL11T[63];
extern const uint32_t AacEnc_bookSbrNoiseBalanceC11T[25];
extern const uint8_t AacEnc_bookSbrNoiseBalanceL11T[25];

// Parametric stereo, default IID grid and ICC.
extern const uint32_t AacEnc_aBookPsIidFreqCode[29];
extern const uint8_t AacEnc_aBookPsIidFreqLength[29];
extern const uint32_t AacEnc_aBookPsIidTimeCode[29];
extern const uint8_t AacEnc_aBookPsIidTimeLength[29];
extern const uint32_t AacEnc_aBookPsIccFreqCode[15];
extern const uint8_t AacEnc_aBookPsIccFreqLength[15];
extern const uint32_t AacEnc_aBookPsIccTimeCode[15];
extern const uint8_t AacEnc_aBookPsIccTimeLength[15];

// QMF prototype c(0..639) in Q15: c(n + 128m) for n = 0..64, m = 0..4, then
// the n = 0 group reversed (33 rows of 10); and the analysis window, row i
// column k = c(639 - i - 64k), so a branch reads its taps as adjacent pairs.
extern const int16_t AacEnc_sbr_qmf_64_640_enc[330];
extern const int16_t AacEnc_sbr_qmf_640_rows[640];

// Rotations of the 64-band analysis (sine, cosine pairs) and of the 32-band
// synthesis (cos/sin of (4k + 1)pi/128; sin(m pi/32), cosine at 16 - m).
extern const int16_t AacEnc_sbr_twiddle_L64_enc[64];
extern const int16_t AacEnc_sbr_alt_twiddle_L64_enc[34];
extern const int16_t AacEnc_sbr_cos_twiddle_L32_enc[16];
extern const int16_t AacEnc_sbr_sin_twiddle_L32_enc[16];
extern const int16_t AacEnc_sbr_alt_sin_twiddle_L32_enc[17];

}  // namespace aacenc
