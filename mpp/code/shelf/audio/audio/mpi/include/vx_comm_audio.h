/*
 * Records, payload types and result codes shared by the audio input, output,
 * encoder and decoder modules, their codec registries and the audio drivers.
 * Records exchanged with a driver are wire formats: every offset is asserted.
 */
#ifndef VX_COMM_AUDIO_H
#define VX_COMM_AUDIO_H

#include "mkp_mmz.h"
#include "vx_common.h"
#include "vx_errno.h"
#include "vx_type.h"

/* ---- result codes: 0xA0000000 | module << 16 | 0x8000 | code ---------------- */
enum {
    AUDIO_ERR_INVALID_DEVID = 1,  /* device number out of range */
    AUDIO_ERR_INVALID_CHNID = 2,  /* channel number out of range */
    AUDIO_ERR_ILLEGAL_PARAM = 3,  /* attribute, frame, release order, unregistered payload */
    AUDIO_ERR_EXIST = 4,          /* the channel already exists */
    AUDIO_ERR_UNEXIST = 5,        /* channel or device missing or not enabled */
    AUDIO_ERR_NULL_PTR = 6,       /* a required pointer is null */
    AUDIO_ERR_NOT_CONFIG = 7,     /* public attributes not set */
    AUDIO_ERR_NOT_SUPPORT = 8,    /* frame size or codec variant */
    AUDIO_ERR_NOT_PERM = 9,       /* not initialised, being destroyed, entry in use, packets held */
    AUDIO_ERR_NOMEM = 12,         /* memory, thread or mutex */
    AUDIO_ERR_NOBUF = 13,         /* stream buffer not ready */
    AUDIO_ERR_BUF_EMPTY = 14,     /* no decoded frame waiting */
    AUDIO_ERR_BUF_FULL = 15,      /* registry, stream or circular buffer full */
    AUDIO_ERR_SYS_NOTREADY = 16,  /* device node cannot be opened or bound */
    AUDIO_ERR_BUSY = 18,          /* input busy */
    AUDIO_ERR_CODEC = 64,         /* codec gone, or its open/encode/decode failed */
    AUDIO_ERR_VQE = 65,           /* voice quality or resampling; decoder: short input */
};

#define VX_ERR_AI(code) VX_MOD_ERR(VX_ID_AI, code)     /* 0xA015xxxx */
#define VX_ERR_AO(code) VX_MOD_ERR(VX_ID_AO, code)     /* 0xA016xxxx */
#define VX_ERR_AENC(code) VX_MOD_ERR(VX_ID_AENC, code) /* 0xA017xxxx */
#define VX_ERR_ADEC(code) VX_MOD_ERR(VX_ID_ADEC, code) /* 0xA018xxxx */

/* The encoder's "frame taken, no packet due yet": not an error. */
#define AENC_NO_PACKET_DUE ((VX_S32)0xFCFCFCFCu)

/* ---- payload types of the audio channels (signed 32-bit) ---------------------- */
#define PT_G711A 19
#define PT_G711U 20
#define PT_G726 21
#define PT_LPCM 23
#define PT_ADPCMA 49
#define PT_AUDIO_MAX 1003 /* the channel checks refuse anything above */

/* G.726 attribute word (`enG726bps`): 0..3 select voice types 4..7, 4..7 types 36..39. */
typedef enum {
    G726_16K = 0,
    G726_24K = 1,
    G726_32K = 2,
    G726_40K = 3,
    MEDIA_G726_16K = 4,
    MEDIA_G726_24K = 5,
    MEDIA_G726_32K = 6,
    MEDIA_G726_40K = 7,
} G726_BPS_E;

/* ADPCM attribute word (`enADPCMType`). */
typedef enum {
    ADPCM_TYPE_DVI4 = 0,   /* voice type 3 */
    ADPCM_TYPE_IMA = 1,    /* voice type 35: one point more per frame */
    ADPCM_TYPE_ORG_DVI4 = 2, /* voice type 67 */
} ADPCM_TYPE_E;

typedef struct {
    VX_U32 enG726bps;
} AENC_ATTR_G726_S;
typedef struct {
    VX_U32 enADPCMType;
} AENC_ATTR_ADPCM_S;

/* ---- frames and packets ---------------------------------------------------------- */
typedef enum { AUDIO_BIT_WIDTH_8 = 0, AUDIO_BIT_WIDTH_16 = 1, AUDIO_BIT_WIDTH_24 = 2 } AUDIO_BIT_WIDTH_E;
typedef enum { AUDIO_SOUND_MODE_MONO = 0, AUDIO_SOUND_MODE_STEREO = 1 } AUDIO_SOUND_MODE_E;

typedef struct {
    VX_U32 enBitwidth;   /* AUDIO_BIT_WIDTH_E; points = u32Len >> enBitwidth */
    VX_U32 enSoundmode;  /* AUDIO_SOUND_MODE_E */
    VX_VOID* pVirAddr[2]; /* channel 0, channel 1 (stereo only) */
    VX_U32 u32PhyAddr[2];
    VX_U64 u64TimeStamp; /* capture time, µs */
    VX_U32 u32Seq;
    VX_U32 u32Len; /* bytes per channel */
    VX_U32 u32PoolId[2];
} AUDIO_FRAME_S;

typedef struct {
    AUDIO_FRAME_S stRefFrame; /* the playback signal */
    VX_U32 bValid;
    VX_U32 bSysBind; /* echo cancellation needs both words set */
} AEC_FRAME_S;

typedef struct {
    VX_U8* pStream; /* payload, in the mapped stream buffer */
    VX_U32 u32PhyAddr;
    VX_U32 u32Len;
    VX_U32 u32Reserved0;
    VX_U64 u64TimeStamp; /* of the frame that produced the packet */
    VX_U32 u32Seq;
    VX_U32 u32Reserved1;
} AUDIO_STREAM_S;

/* ---- codec registries --------------------------------------------------------------- */
#define AUDIO_CODEC_NAME_LEN 16

typedef struct {
    VX_S32 enType; /* -1: free slot */
    VX_U32 u32MaxFrmLen; /* largest packet of one frame, bytes */
    VX_CHAR aszName[AUDIO_CODEC_NAME_LEN];
    VX_S32 (*pfnOpenEncoder)(VX_VOID* pEncoderAttr, VX_VOID** ppEncoder);
    VX_S32 (*pfnEncodeFrm)(VX_VOID* pEncoder, const AUDIO_FRAME_S* pstData, VX_U8* pu8Outbuf, VX_U32* pu32OutLen);
    VX_S32 (*pfnCloseEncoder)(VX_VOID* pEncoder);
} AENC_ENCODER_S;

typedef struct {
    VX_S32 enType;
    VX_CHAR aszName[AUDIO_CODEC_NAME_LEN];
    VX_S32 (*pfnOpenDecoder)(VX_VOID* pDecoderAttr, VX_VOID** ppDecoder);
    VX_S32 (*pfnDecodeFrm)(VX_VOID* pDecoder, VX_U8** pu8Inbuf, VX_S32* ps32LeftByte, VX_U16* pu16Outbuf,
                           VX_U32* pu32OutLen, VX_U32* pu32Chns);
    VX_S32 (*pfnGetFrmInfo)(VX_VOID* pDecoder, VX_VOID* pInfo);
    VX_S32 (*pfnCloseDecoder)(VX_VOID* pDecoder);
    VX_S32 (*pfnResetDecoder)(VX_VOID* pDecoder); /* may be null */
} ADEC_DECODER_S;

/* ---- dump-file request (input, output and encoder drivers) ---------------------------- */
#define AUDIO_SAVE_PATH_LEN 256
typedef struct {
    VX_U32 bCfg; /* dumping requested */
    VX_CHAR aFilePath[AUDIO_SAVE_PATH_LEN];
    VX_CHAR aFileName[AUDIO_SAVE_PATH_LEN];
    VX_U32 u32FileSize; /* KiB per file */
} AUDIO_SAVE_FILE_INFO_S;

/* The allocator's request record is the memory-zone device's own. */
typedef MMZ_USER_BUF_S AUDIO_MMZ_REQ_S;

#ifdef __cplusplus
extern "C" {
#endif

/* A named media-memory buffer, mapped into the process: 0 or -1. */
VX_S32 MPI_AUDIO_MmzAlloc(const VX_CHAR* pszName, VX_U32* pu32PhyAddr, VX_VOID** ppVirAddr, VX_U32 u32Size);
/* Unmaps and frees it; the physical address identifies the buffer: 0 or -1. */
VX_S32 MPI_AUDIO_MmzFree(VX_U32 u32PhyAddr, VX_VOID* pVirAddr);

#ifdef __cplusplus
}
#endif

VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AUDIO_FRAME_S) == 48, "AUDIO_FRAME_S is 48 bytes");
VX_LAYOUT_ASSERT(offsetof(AUDIO_FRAME_S, pVirAddr) == 8, "AUDIO_FRAME_S.pVirAddr");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AUDIO_FRAME_S, u32PhyAddr) == 16, "AUDIO_FRAME_S.u32PhyAddr");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AUDIO_FRAME_S, u64TimeStamp) == 24, "AUDIO_FRAME_S.u64TimeStamp");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AUDIO_FRAME_S, u32Seq) == 32, "AUDIO_FRAME_S.u32Seq");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AUDIO_FRAME_S, u32Len) == 36, "AUDIO_FRAME_S.u32Len");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AUDIO_FRAME_S, u32PoolId) == 40, "AUDIO_FRAME_S.u32PoolId");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AEC_FRAME_S) == 56, "AEC_FRAME_S is 56 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AEC_FRAME_S, bValid) == 48, "AEC_FRAME_S.bValid");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AEC_FRAME_S, bSysBind) == 52, "AEC_FRAME_S.bSysBind");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AUDIO_STREAM_S) == 32, "AUDIO_STREAM_S is 32 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AUDIO_STREAM_S, u32PhyAddr) == 4, "AUDIO_STREAM_S.u32PhyAddr");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AUDIO_STREAM_S, u32Len) == 8, "AUDIO_STREAM_S.u32Len");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AUDIO_STREAM_S, u64TimeStamp) == 16, "AUDIO_STREAM_S.u64TimeStamp");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AUDIO_STREAM_S, u32Seq) == 24, "AUDIO_STREAM_S.u32Seq");
VX_LAYOUT_ASSERT(offsetof(AENC_ENCODER_S, aszName) == 8, "AENC_ENCODER_S.aszName");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AENC_ENCODER_S) == 36, "AENC_ENCODER_S is 36 bytes");
VX_LAYOUT_ASSERT(offsetof(ADEC_DECODER_S, aszName) == 4, "ADEC_DECODER_S.aszName");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(ADEC_DECODER_S) == 40, "ADEC_DECODER_S is 40 bytes");
VX_LAYOUT_ASSERT(sizeof(AUDIO_SAVE_FILE_INFO_S) == 520, "AUDIO_SAVE_FILE_INFO_S is 520 bytes");
VX_LAYOUT_ASSERT(offsetof(AUDIO_SAVE_FILE_INFO_S, aFilePath) == 4, "AUDIO_SAVE_FILE_INFO_S.aFilePath");
VX_LAYOUT_ASSERT(offsetof(AUDIO_SAVE_FILE_INFO_S, aFileName) == 260, "AUDIO_SAVE_FILE_INFO_S.aFileName");
VX_LAYOUT_ASSERT(offsetof(AUDIO_SAVE_FILE_INFO_S, u32FileSize) == 516, "AUDIO_SAVE_FILE_INFO_S.u32FileSize");

#endif /* VX_COMM_AUDIO_H */
