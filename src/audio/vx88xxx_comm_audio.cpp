/*
 * Wraps the vendor MPI calls that bring audio capture, output, encoder and decoder channels up and
 * down, and bind them together. Each step logs and returns as soon as a call fails, so nothing
 * enabled before that point is undone. The Stop functions take the same flags as the Start
 * functions and disable in reverse order: per-channel features, then channels, then the device.
 */
#include "audio/vx88xxx_comm_audio.h"

#include <stdio.h>

#include "mpi_sys.h"

namespace {
const char* const kStartAi = "VX88XXX_COMM_AUDIO_StartAi";
const char* const kStartAo = "VX88XXX_COMM_AUDIO_StartAo";
const char* const kStopAo = "VX88XXX_COMM_AUDIO_StopAo";

// Always logs under the StopAi name, with the number the caller passes rather than the current
// line.
void stop_fail(int line) {
    printf("[Func]:%s [Line]:%d [Info]:%s\n", "VX88XXX_COMM_AUDIO_StopAi", line, "failed");
}

// The same source/destination pair serves both binding and unbinding.
int32_t bind(bool on, MPP_CHN_S src, MPP_CHN_S dst) {
    return on ? VX_MPI_SYS_Bind(&src, &dst) : VX_MPI_SYS_UnBind(&src, &dst);
}
}  // namespace

int32_t VX88XXX_COMM_AUDIO_StartAi(int32_t dev, int32_t chn_cnt, AIO_ATTR_S* attr, uint32_t resample_rate,
                                   int32_t resample, const AI_VQE_CONFIG_S* vqe) {
    // Writes through the caller's attribute, so the caller sees 16 afterwards when it passed 0.
    if (attr->u32ExtChnCnt == 0) attr->u32ExtChnCnt = 16;
    int32_t ret = VX_MPI_AI_SetPubAttr(dev, attr);
    if (ret != 0) {
        printf("%s: VX_MPI_AI_SetPubAttr(%d) failed with %#x\n", kStartAi, dev, ret);
        return ret;
    }
    ret = VX_MPI_AI_Enable(dev);
    if (ret != 0) {
        printf("%s: VX_MPI_AI_Enable(%d) failed with %#x\n", kStartAi, dev, ret);
        return ret;
    }
    // For each channel the order is: enable, then resampling, then VQE attributes, then VQE
    // enable.
    for (int32_t c = 0; c < chn_cnt; ++c) {
        ret = VX_MPI_AI_EnableChn(dev, c);
        if (ret != 0) {
            printf("%s: VX_MPI_AI_EnableChn(%d,%d) failed with %#x\n", kStartAi, dev, c, ret);
            return ret;
        }
        if (resample == 1) {
            ret = VX_MPI_AI_EnableReSmp(dev, c, resample_rate);
            if (ret != 0) {
                printf("%s: VX_MPI_AI_EnableReSmp(%d,%d) failed with %#x\n", kStartAi, dev, c, ret);
                return ret;
            }
        }
        if (vqe) {
            ret = VX_MPI_AI_SetVqeAttr(dev, c, 0, c, vqe);
            if (ret != 0) {
                printf("%s: VX_MPI_AI_SetVqeAttr(%d,%d) failed with %#x\n", kStartAi, dev, c, ret);
                return ret;
            }
            ret = VX_MPI_AI_EnableVqe(dev, c);
            if (ret != 0) {
                printf("%s: VX_MPI_AI_EnableVqe(%d,%d) failed with %#x\n", kStartAi, dev, c, ret);
                return ret;
            }
        }
    }
    return 0;
}

// resample and vqe act only when they equal 1. A failure stops at once and returns the library
// code, leaving later channels and the device enabled.
int32_t VX88XXX_COMM_AUDIO_StopAi(int32_t dev, int32_t chn_cnt, int32_t resample, int32_t vqe) {
    int32_t ret;
    for (int32_t c = 0; c < chn_cnt; ++c) {
        if (resample == 1 && (ret = VX_MPI_AI_DisableReSmp(dev, c)) != 0) {
            stop_fail(206);
            return ret;
        }
        if (vqe == 1 && (ret = VX_MPI_AI_DisableVqe(dev, c)) != 0) {
            stop_fail(216);
            return ret;
        }
        if ((ret = VX_MPI_AI_DisableChn(dev, c)) != 0) {
            stop_fail(224);
            return ret;
        }
    }
    if ((ret = VX_MPI_AI_Disable(dev)) != 0) {
        stop_fail(232);
        return ret;
    }
    return 0;
}

// Unlike StartAi, every failure returns -1 rather than the library code.
int32_t VX88XXX_COMM_AUDIO_StartAo(int32_t dev, int32_t chn_cnt, AIO_ATTR_S* attr, uint32_t resample_rate,
                                   int32_t resample) {
    int32_t ret = VX_MPI_AO_SetPubAttr(dev, attr);
    if (ret != 0) {
        printf("%s: VX_MPI_AO_SetPubAttr(%d) failed with %#x!\n", kStartAo, dev, ret);
        return -1;
    }
    ret = VX_MPI_AO_Enable(dev);
    if (ret != 0) {
        printf("%s: VX_MPI_AO_Enable(%d) failed with %#x!\n", kStartAo, dev, ret);
        return -1;
    }
    for (int32_t c = 0; c < chn_cnt; ++c) {
        ret = VX_MPI_AO_EnableChn(dev, c);
        if (ret != 0) {
            printf("%s: VX_MPI_AO_EnableChn(%d) failed with %#x!\n", kStartAo, c, ret);
            return -1;
        }
        if (resample == 1) {
            // The disable result is ignored, so a channel without resampling does not fail here
            // before the rate is set.
            VX_MPI_AO_DisableReSmp(dev, c);
            ret = VX_MPI_AO_EnableReSmp(dev, c, resample_rate);
            if (ret != 0) {
                printf("%s: VX_MPI_AO_EnableReSmp(%d,%d) failed with %#x!\n", kStartAo, dev, c, ret);
                return -1;
            }
        }
    }
    return 0;
}

// Disables resampling only when resample is 1, then disables the channel. The device is disabled
// after every channel.
int32_t VX88XXX_COMM_AUDIO_StopAo(int32_t dev, int32_t chn_cnt, int32_t resample) {
    int32_t ret;
    for (int32_t c = 0; c < chn_cnt; ++c) {
        if (resample == 1 && (ret = VX_MPI_AO_DisableReSmp(dev, c)) != 0) {
            printf("%s: VX_MPI_AO_DisableReSmp failed with %#x!\n", kStopAo, ret);
            return ret;
        }
        if ((ret = VX_MPI_AO_DisableChn(dev, c)) != 0) {
            printf("%s: VX_MPI_AO_DisableChn failed with %#x!\n", kStopAo, ret);
            return ret;
        }
    }
    if ((ret = VX_MPI_AO_Disable(dev)) != 0) {
        printf("%s: VX_MPI_AO_Disable failed with %#x!\n", kStopAo, ret);
        return ret;
    }
    return 0;
}

// The codec word is static, so the pointer in the attribute stays valid beyond this call.
int32_t VX88XXX_COMM_AUDIO_StartAenc(int32_t chn, uint32_t points_per_frame, uint32_t payload) {
    static uint32_t reserved_codec_word = 0;
    AENC_CHN_ATTR_S attr = {static_cast<VX_S32>(payload), points_per_frame, 30, &reserved_codec_word};
    int32_t ret = VX_MPI_AENC_CreateChn(chn, &attr);
    if (ret != 0) printf("%s: VX_MPI_AENC_CreateChn(%d) failed with %#x!\n", "VX88XXX_COMM_AUDIO_StartAenc", chn, ret);
    return ret;
}

int32_t VX88XXX_COMM_AUDIO_StopAenc(int32_t chn) {
    int32_t ret = VX_MPI_AENC_DestroyChn(chn);
    if (ret != 0) printf("%s: VX_MPI_AENC_DestroyChn(%d) failed with %#x!\n", "VX88XXX_COMM_AUDIO_StopAenc", chn, ret);
    return ret;
}

// The payload picks which static word the attribute points to. Any payload other than 19, 20, 21,
// 23 or 49 returns -1 without creating a channel.
int32_t VX88XXX_COMM_AUDIO_StartAdec(int32_t chn, uint32_t payload) {
    static uint32_t adpcm_word = 0;
    static uint32_t g711_word = 0;
    static uint32_t g726_word = 7;
    static uint32_t lpcm_word = 0;  // LPCM reads none, but the decoder refuses a channel without one
    ADEC_CHN_ATTR_S attr = {static_cast<int32_t>(payload), 20, 1, nullptr};
    switch (payload) {
        case 49: attr.pValue = &adpcm_word; break;
        case 19: case 20: attr.pValue = &g711_word; break;
        case 21: attr.pValue = &g726_word; break;
        // This case also overrides the mode of 1 set in the initializer with 0.
        case 23: attr.enMode = 0; attr.pValue = &lpcm_word; break;
        default:
            printf("%s: invalid aenc payload type:%d\n", "VX88XXX_COMM_AUDIO_StartAdec", payload);
            return -1;
    }
    int32_t ret = VX_MPI_ADEC_CreateChn(chn, &attr);
    if (ret != 0) printf("%s: VX_MPI_ADEC_CreateChn(%d) failed with %#x!\n", "VX88XXX_COMM_AUDIO_StartAdec", chn, ret);
    return ret;
}

int32_t VX88XXX_COMM_AUDIO_StopAdec(int32_t chn) {
    int32_t ret = VX_MPI_ADEC_DestroyChn(chn);
    if (ret != 0) printf("%s: VX_MPI_ADEC_DestroyChn(%d) failed with %#x!\n", "VX88XXX_COMM_AUDIO_StopAdec", chn, ret);
    return ret;
}

// Capture channel as source, encoder channel on device 0 as destination.
int32_t VX88XXX_COMM_AUDIO_AencBindAi(int32_t ai_dev, int32_t ai_chn, int32_t aenc_chn) {
    return bind(true, {VX_ID_AI, ai_dev, ai_chn}, {VX_ID_AENC, 0, aenc_chn});
}
int32_t VX88XXX_COMM_AUDIO_AencUnbindAi(int32_t ai_dev, int32_t ai_chn, int32_t aenc_chn) {
    return bind(false, {VX_ID_AI, ai_dev, ai_chn}, {VX_ID_AENC, 0, aenc_chn});
}
// Decoder channel on device 0 as source, output channel as destination, the reverse of the capture
// direction.
int32_t VX88XXX_COMM_AUDIO_AoBindAdec(int32_t ao_dev, int32_t ao_chn, int32_t adec_chn) {
    return bind(true, {VX_ID_ADEC, 0, adec_chn}, {VX_ID_AO, ao_dev, ao_chn});
}
int32_t VX88XXX_COMM_AUDIO_AoUnbindAdec(int32_t ao_dev, int32_t ao_chn, int32_t adec_chn) {
    return bind(false, {VX_ID_ADEC, 0, adec_chn}, {VX_ID_AO, ao_dev, ao_chn});
}
// Routes a capture channel straight to an output channel, with no codec between them.
int32_t VX88XXX_COMM_AUDIO_AoBindAi(int32_t ai_dev, int32_t ai_chn, int32_t ao_dev, int32_t ao_chn) {
    return bind(true, {VX_ID_AI, ai_dev, ai_chn}, {VX_ID_AO, ao_dev, ao_chn});
}
int32_t VX88XXX_COMM_AUDIO_AoUnbindAi(int32_t ai_dev, int32_t ai_chn, int32_t ao_dev, int32_t ao_chn) {
    return bind(false, {VX_ID_AI, ai_dev, ai_chn}, {VX_ID_AO, ao_dev, ao_chn});
}
