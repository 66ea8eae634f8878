/*
 * Requests of the audio decoder device "/dev/adec" and the records they carry.
 * The library only reports to it; the channel attribute record is the audio
 * library's own (mpi_adec.h).
 */
#ifndef MKP_ADEC_H
#define MKP_ADEC_H

#include <linux/ioctl.h>

#include "mpi_adec.h"

/* Channel statistics the library reports after every change. */
typedef struct {
    VX_U32 u32RecvPackets;
    VX_U32 u32DecFrames;
    VX_U32 u32GetFrames;
    VX_U32 u32RelFrames;
    VX_U32 enG726bps;     /* 8 when not G.726 */
    VX_U32 enADPCMType;   /* 3 when not ADPCM */
    VX_U32 bStreamDecode; /* the last frame came from the decode thread */
} ADEC_CHN_STAT_S;

#define ADEC_IOC_TYPE 'H'
#define ADEC_BIND_CHN _IOW(ADEC_IOC_TYPE, 0, VX_S32)
#define ADEC_CREATE_CHN _IOW(ADEC_IOC_TYPE, 1, ADEC_CHN_ATTR_S)
#define ADEC_DESTROY_CHN _IO(ADEC_IOC_TYPE, 2)
#define ADEC_SET_STAT _IOW(ADEC_IOC_TYPE, 3, ADEC_CHN_STAT_S)

VX_LAYOUT_ASSERT(sizeof(ADEC_CHN_STAT_S) == 28, "ADEC_CHN_STAT_S is 28 bytes");
VX_LAYOUT_ASSERT(offsetof(ADEC_CHN_STAT_S, enG726bps) == 16, "ADEC_CHN_STAT_S.enG726bps");
VX_LAYOUT_ASSERT(offsetof(ADEC_CHN_STAT_S, bStreamDecode) == 24, "ADEC_CHN_STAT_S.bStreamDecode");

#endif /* MKP_ADEC_H */
