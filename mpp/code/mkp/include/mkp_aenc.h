/*
 * Requests of the audio encoder device "/dev/aenc" and the records they carry.
 * The channel attribute, frame, packet and dump-request records are the audio
 * library's own (vx_comm_audio.h, mpi_aenc.h).
 */
#ifndef MKP_AENC_H
#define MKP_AENC_H

#include <linux/ioctl.h>

#include "mpi_aenc.h"

/* A2/A3: one captured frame and its echo reference. */
typedef struct {
    AUDIO_FRAME_S stFrm;
    AEC_FRAME_S stAecFrm;
    VX_U8 au8Reserved[8];
} AENC_FETCH_FRAME_S;

/* A5: the wait in, the packet out. */
typedef struct {
    VX_S32 s32MilliSec;
    VX_U32 u32Reserved;
    AUDIO_STREAM_S stStream;
} AENC_GET_STREAM_S;

/* A7: the stream buffer, head included. */
typedef struct {
    VX_U32 u32PhyAddr;
    VX_U32 u32SlotLen;
    VX_U32 u32DataLen;
    VX_U32 u32HeadLen;
} AENC_STRM_BUF_S;

/* A11: the attributes as checked; the driver answers whether it encodes itself. */
typedef struct {
    VX_S32 enType;
    VX_U32 u32Reserved;
    VX_U32 u32BufSize;
    VX_VOID* pValue;
    VX_U32 bKernelEncode;
} AENC_ATTR_CHECK_S;

/* Statistics the library reports after every change. */
typedef struct {
    VX_U32 u32InFrames;
    VX_U32 u32OutPackets;
    VX_U32 u32ErrFrames;
    VX_U32 u32FullDrops;
    VX_U32 u32Reserved[2];
    VX_U32 enG726bps;
    VX_U32 enADPCMType;
} AENC_CHN_STAT_S;

#define AENC_IOC_TYPE 'A'
#define AENC_CREATE_CHN _IOW(AENC_IOC_TYPE, 0, AENC_CHN_ATTR_S)
#define AENC_DESTROY_CHN _IO(AENC_IOC_TYPE, 1)
#define AENC_GET_FRAME _IOR(AENC_IOC_TYPE, 2, AENC_FETCH_FRAME_S)
#define AENC_RELEASE_FRAME _IOW(AENC_IOC_TYPE, 3, AENC_FETCH_FRAME_S)
#define AENC_SET_STAT _IOW(AENC_IOC_TYPE, 4, AENC_CHN_STAT_S)
#define AENC_GET_STREAM _IOWR(AENC_IOC_TYPE, 5, AENC_GET_STREAM_S)
#define AENC_RELEASE_STREAM _IOW(AENC_IOC_TYPE, 6, AUDIO_STREAM_S)
#define AENC_REG_STRM_BUF _IOW(AENC_IOC_TYPE, 7, AENC_STRM_BUF_S)
#define AENC_UNREG_STRM_BUF _IO(AENC_IOC_TYPE, 8)
#define AENC_BIND_CHN _IOW(AENC_IOC_TYPE, 9, VX_S32)
#define AENC_ENCODE_FRAME _IOW(AENC_IOC_TYPE, 10, AUDIO_FRAME_S)
#define AENC_CHECK_ATTR _IOWR(AENC_IOC_TYPE, 11, AENC_ATTR_CHECK_S)
#define AENC_SET_WRITE_OFFSET _IOW(AENC_IOC_TYPE, 12, VX_U32)
#define AENC_PACKETS_READY _IO(AENC_IOC_TYPE, 13)
#define AENC_SET_SAVE_FILE _IOW(AENC_IOC_TYPE, 14, AUDIO_SAVE_FILE_INFO_S)
#define AENC_GET_SAVE_FILE _IOR(AENC_IOC_TYPE, 15, AUDIO_SAVE_FILE_INFO_S)

VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AENC_FETCH_FRAME_S) == 112, "AENC_FETCH_FRAME_S is 112 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AENC_FETCH_FRAME_S, stAecFrm) == 48, "AENC_FETCH_FRAME_S.stAecFrm");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AENC_GET_STREAM_S) == 40, "AENC_GET_STREAM_S is 40 bytes");
VX_LAYOUT_ASSERT(offsetof(AENC_GET_STREAM_S, stStream) == 8, "AENC_GET_STREAM_S.stStream");
VX_LAYOUT_ASSERT(sizeof(AENC_STRM_BUF_S) == 16, "AENC_STRM_BUF_S is 16 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || sizeof(AENC_ATTR_CHECK_S) == 20, "AENC_ATTR_CHECK_S is 20 bytes");
VX_LAYOUT_ASSERT(!VX_PTR32 || offsetof(AENC_ATTR_CHECK_S, bKernelEncode) == 16,
                 "AENC_ATTR_CHECK_S.bKernelEncode");
VX_LAYOUT_ASSERT(sizeof(AENC_CHN_STAT_S) == 32, "AENC_CHN_STAT_S is 32 bytes");
VX_LAYOUT_ASSERT(offsetof(AENC_CHN_STAT_S, enG726bps) == 24, "AENC_CHN_STAT_S.enG726bps");

#endif /* MKP_AENC_H */
