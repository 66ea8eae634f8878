// Audio media library stand-in: see audio_mpi.h.
#include "standin/audio_mpi.h"

#include "standin/call_record.h"

namespace {
// Records the call and answers 0 or a pending fault.
int32_t call(const char* name, int64_t a, int64_t b = -1, int64_t c = -1, const void* rec = nullptr,
             uint32_t size = 0) {
    standin_record(name, a, b, c, static_cast<const uint8_t*>(rec), size);
    // The answer depends only on the name and the first two numbers, device and channel.
    return standin_result(name, a, b);
}
}  // namespace

extern "C" {
int32_t VX_MPI_AI_EnableReSmp(int32_t dev, int32_t chn, uint32_t rate) {
    return call("VX_MPI_AI_EnableReSmp", dev, chn, rate);
}
int32_t VX_MPI_AI_DisableReSmp(int32_t dev, int32_t chn) { return call("VX_MPI_AI_DisableReSmp", dev, chn); }
int32_t VX_MPI_AI_SetVqeAttr(int32_t dev, int32_t chn, int32_t ao_dev, int32_t ao_chn, const void*) {
    // The output device and channel share the third number, device shifted up 8 bits: device 1,
    // channel 2 are recorded as 258. The attribute block itself is not recorded.
    return call("VX_MPI_AI_SetVqeAttr", dev, chn, int64_t(ao_dev) << 8 | ao_chn);
}
int32_t VX_MPI_AI_EnableVqe(int32_t dev, int32_t chn) { return call("VX_MPI_AI_EnableVqe", dev, chn); }
int32_t VX_MPI_AI_DisableVqe(int32_t dev, int32_t chn) { return call("VX_MPI_AI_DisableVqe", dev, chn); }
}
