// Audio media library stand-in: see audio_mpi.h.
#include "standin/audio_mpi.h"

#include <fcntl.h>
#include <linux/ioctl.h>
#include <string.h>

#include <mutex>

#include "platform/platform.h"
#include "standin/call_record.h"

namespace {
// Records the call and answers 0 or a pending fault.
int32_t call(const char* name, int64_t a, int64_t b = -1, int64_t c = -1, const void* rec = nullptr,
             uint32_t size = 0) {
    standin_record(name, a, b, c, static_cast<const uint8_t*>(rec), size);
    return standin_result(name, a, b);
}
// Encoder channels read PCM frames from the board's interim "/dev/aenc": a
// descriptor bound to the channel (A9) is readable while a frame waits; a
// read gives the frame's stamp and its 1024 samples.
constexpr unsigned long kAencBindFd = _IOW('A', 9, int32_t);
constexpr uint32_t kFrameSamples = 1024;
struct frame_record {
    uint64_t stamp_us;
    int16_t samples[kFrameSamples];
};

std::mutex g_mutex;
int g_fds[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
frame_record g_frames[8];

// The channel's descriptor, opened and bound on first need.
int channel_fd(int32_t chn) {
    if (g_fds[chn] >= 0) return g_fds[chn];
    const int fd = plat_open("/dev/aenc", O_RDONLY);
    if (fd < 0) return -1;
    int32_t word = chn;
    if (plat_ioctl(fd, kAencBindFd, &word) != 0) {
        plat_close(fd);
        return -1;
    }
    g_fds[chn] = fd;
    return fd;
}

bool valid_chn(int32_t chn) { return chn >= 0 && chn < 8; }
constexpr int32_t kErrInvalidChn = static_cast<int32_t>(0xA0178002u);
constexpr int32_t kErrNoData = static_cast<int32_t>(0xA017800Eu);

}  // namespace

extern "C" {
int32_t VX_MPI_AI_SetPubAttr(int32_t dev, const AIO_ATTR_S* attr) {
    return call("VX_MPI_AI_SetPubAttr", dev, -1, -1, attr, sizeof *attr);
}
int32_t VX_MPI_AI_Enable(int32_t dev) { return call("VX_MPI_AI_Enable", dev); }
int32_t VX_MPI_AI_Disable(int32_t dev) { return call("VX_MPI_AI_Disable", dev); }
int32_t VX_MPI_AI_EnableChn(int32_t dev, int32_t chn) { return call("VX_MPI_AI_EnableChn", dev, chn); }
int32_t VX_MPI_AI_DisableChn(int32_t dev, int32_t chn) { return call("VX_MPI_AI_DisableChn", dev, chn); }
int32_t VX_MPI_AI_EnableReSmp(int32_t dev, int32_t chn, uint32_t rate) {
    return call("VX_MPI_AI_EnableReSmp", dev, chn, rate);
}
int32_t VX_MPI_AI_DisableReSmp(int32_t dev, int32_t chn) { return call("VX_MPI_AI_DisableReSmp", dev, chn); }
int32_t VX_MPI_AI_SetVqeAttr(int32_t dev, int32_t chn, int32_t ao_dev, int32_t ao_chn, const void*) {
    return call("VX_MPI_AI_SetVqeAttr", dev, chn, int64_t(ao_dev) << 8 | ao_chn);
}
int32_t VX_MPI_AI_EnableVqe(int32_t dev, int32_t chn) { return call("VX_MPI_AI_EnableVqe", dev, chn); }
int32_t VX_MPI_AI_DisableVqe(int32_t dev, int32_t chn) { return call("VX_MPI_AI_DisableVqe", dev, chn); }
int32_t VX_MPI_AO_SetPubAttr(int32_t dev, const AIO_ATTR_S* attr) {
    return call("VX_MPI_AO_SetPubAttr", dev, -1, -1, attr, sizeof *attr);
}
int32_t VX_MPI_AO_Enable(int32_t dev) { return call("VX_MPI_AO_Enable", dev); }
int32_t VX_MPI_AO_Disable(int32_t dev) { return call("VX_MPI_AO_Disable", dev); }
int32_t VX_MPI_AO_EnableChn(int32_t dev, int32_t chn) { return call("VX_MPI_AO_EnableChn", dev, chn); }
int32_t VX_MPI_AO_DisableChn(int32_t dev, int32_t chn) { return call("VX_MPI_AO_DisableChn", dev, chn); }
int32_t VX_MPI_AO_EnableReSmp(int32_t dev, int32_t chn, uint32_t rate) {
    return call("VX_MPI_AO_EnableReSmp", dev, chn, rate);
}
int32_t VX_MPI_AO_DisableReSmp(int32_t dev, int32_t chn) { return call("VX_MPI_AO_DisableReSmp", dev, chn); }
int32_t VX_MPI_AENC_CreateChn(int32_t chn, const AENC_CHN_ATTR_S* attr) {
    // the three number words; the codec word pointer is the caller's
    const int32_t ret = call("VX_MPI_AENC_CreateChn", chn, -1, -1, attr, 3 * sizeof(uint32_t));
    if (ret == 0 && valid_chn(chn)) {
        std::lock_guard<std::mutex> lk(g_mutex);
        channel_fd(chn);
    }
    return ret;
}
int32_t VX_MPI_AENC_DestroyChn(int32_t chn) {
    if (valid_chn(chn)) {
        std::lock_guard<std::mutex> lk(g_mutex);
        if (g_fds[chn] >= 0) plat_close(g_fds[chn]);
        g_fds[chn] = -1;
    }
    return call("VX_MPI_AENC_DestroyChn", chn);
}
// Not recorded: the stream loop asks these of every channel on each rebuild.
// GetFd answers for every channel, created or not, as the library does.
int32_t VX_MPI_AENC_GetFd(int32_t chn) {
    if (!valid_chn(chn)) return kErrInvalidChn;
    std::lock_guard<std::mutex> lk(g_mutex);
    const int fd = channel_fd(chn);
    return fd >= 0 ? fd : kErrInvalidChn;
}
int32_t VX_MPI_AENC_GetStream(int32_t chn, AUDIO_STREAM_S* stream, int32_t) {
    if (!valid_chn(chn) || !stream) return kErrInvalidChn;
    std::lock_guard<std::mutex> lk(g_mutex);
    const int fd = channel_fd(chn);
    if (fd < 0) return kErrInvalidChn;
    if (plat_read(fd, &g_frames[chn], sizeof g_frames[chn]) != static_cast<ssize_t>(sizeof g_frames[chn]))
        return kErrNoData;
    stream->pStream = reinterpret_cast<uint8_t*>(g_frames[chn].samples);
    stream->u32Len = sizeof g_frames[chn].samples;
    stream->u64TimeStamp = g_frames[chn].stamp_us;
    return 0;
}
int32_t VX_MPI_AENC_ReleaseStream(int32_t, const AUDIO_STREAM_S*) { return 0; }
int32_t VX_MPI_ADEC_CreateChn(int32_t chn, const ADEC_CHN_ATTR_S* attr) {
    const int64_t word = attr->pValue ? int64_t(*static_cast<const uint32_t*>(attr->pValue)) : int64_t(-1);
    return call("VX_MPI_ADEC_CreateChn", chn, attr->enType, word, attr, 3 * sizeof(uint32_t));
}
int32_t VX_MPI_ADEC_DestroyChn(int32_t chn) { return call("VX_MPI_ADEC_DestroyChn", chn); }
}
