/*
 * Voice frame codec core: G.711, G.726 and IMA/DVI4 ADPCM frames for the built-in
 * voice codec adapters. Pure code: no global state, no allocation, no platform
 * access; every call works on the state record and buffers it is given.
 *
 * Voice frame: little-endian 16-bit words; byte 0 = 0, byte 1 = frame kind (1, a
 * data frame), bytes 2-3 = L (payload words), then L payload words.
 */
#ifndef VOICE_CODEC_H
#define VOICE_CODEC_H

#include "vx_type.h"

/* Codec type codes: the first field (signed 16-bit) of every state record. */
enum {
    VOICE_G711A = 1,       /* code 2i in the low byte of word i */
    VOICE_G711U = 2,
    VOICE_ADPCM_DVI4 = 3,  /* two header words {predictor, index}, high nibble first */
    VOICE_G726_16K = 4,    /* G.726, codes packed from the least significant bit up */
    VOICE_G726_24K = 5,
    VOICE_G726_32K = 6,
    VOICE_G726_40K = 7,
    VOICE_ADPCM_IMA = 35,  /* header {first sample, index}; one sample more per frame */
    VOICE_MEDIA_G726_16K = 36, /* G.726, codes packed from the most significant bit down */
    VOICE_MEDIA_G726_24K = 37,
    VOICE_MEDIA_G726_32K = 38,
    VOICE_MEDIA_G726_40K = 39,
    VOICE_G711A_SWAP = 65, /* code 2i in the high byte of word i */
    VOICE_G711U_SWAP = 66,
    VOICE_ADPCM_ORG = 67,  /* DVI4 codes only; the decoder carries the state */
    VOICE_G726L_16K = 68,  /* 16 kbit/s coder with its own predictor, eight codes a word */
};

/* Transcoder types: frames of 65..68 into frames of 1..4. */
enum { VOICE_TRANS_G711A = 97, VOICE_TRANS_G711U = 98, VOICE_TRANS_ADPCM = 99, VOICE_TRANS_G726 = 100 };

/* Results. */
#define VOICE_ERR_ENC_TYPE 0xA1220001u    /* encoder: unsupported codec type */
#define VOICE_ERR_ENC_SAMPLES 0xA1220002u /* encoder: sample count not allowed for the type */
#define VOICE_ERR_DEC_TYPE 0xA1220011u    /* decoder: unsupported codec type */
#define VOICE_ERR_DEC_LENGTH 0xA1220012u  /* decoder: payload length or header not allowed */
#define VOICE_ERR_DEC_KIND 0xA1220013u    /* decoder: not a data frame */
#define VOICE_ERR_NULL_STATE 0xA1220101u
#define VOICE_ERR_NULL_INPUT 0xA1220102u
#define VOICE_ERR_NULL_OUTPUT 0xA1220103u
#define VOICE_ERR_TRANS_NULL 0xA1221001u
#define VOICE_ERR_TRANS_TYPE 0xA1221002u

#define VOICE_FRAME_HEAD 0x0100      /* header word of a data frame */
#define VOICE_MAX_SAMPLES 481        /* encoder input, samples */
#define VOICE_MAX_DEC_SAMPLES 1020   /* decoder output, samples (ADPCM, 255 words) */
#define VOICE_STATE_BYTES 104        /* the largest state record (G.726) */
#define VOICE_TRANS_DEC_OFFSET 2048  /* decoder part of a transcoder record */
#define VOICE_TRANS_BYTES (VOICE_TRANS_DEC_OFFSET + VOICE_STATE_BYTES)
#define VOICE_VERSION_LEN 64

#ifdef __cplusplus
extern "C" {
#endif

VX_U32 VoiceEncReset(VX_VOID* pState, VX_S16 s16Type);
VX_U32 VoiceDecReset(VX_VOID* pState, VX_S16 s16Type);
/* n samples into one frame of L + 2 words; n in 1..481 by the type's rule. */
VX_U32 VoiceEncodeFrame(VX_VOID* pState, const VX_S16* ps16In, VX_S16* ps16Frame, VX_S16 s16Samples);
/* One frame into samples; types 36..39 repack the frame's payload in place. */
VX_U32 VoiceDecodeFrame(VX_VOID* pState, VX_S16* ps16Frame, VX_S16* ps16Out, VX_S16* ps16Samples);
/* Copies the 64-character banner and its NUL; -1 for a null buffer. */
VX_S32 VoiceGetVersion(VX_CHAR* pszVersion);
VX_U32 VoiceTranscodeReset(VX_VOID* pTrans, VX_S16 s16Type);
VX_U32 VoiceTranscodeFrame(VX_VOID* pTrans, VX_S16* ps16Frame);

#ifdef __cplusplus
}
#endif

#endif /* VOICE_CODEC_H */
