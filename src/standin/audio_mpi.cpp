// Audio media library stand-in: see audio_mpi.h.
#include "standin/audio_mpi.h"

#include "standin/call_record.h"

namespace {
// Records the call and answers 0 or a pending fault.
int32_t call(const char* name, int64_t a, int64_t b = -1, int64_t c = -1, const void* rec = nullptr,
             uint32_t size = 0) {
    standin_record(name, a, b, c, static_cast<const uint8_t*>(rec), size);
    return standin_result(name, a, b);
}
}  // namespace

extern "C" {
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
int32_t VX_MPI_ADEC_CreateChn(int32_t chn, const ADEC_CHN_ATTR_S* attr) {
    const int64_t word = attr->pValue ? int64_t(*static_cast<const uint32_t*>(attr->pValue)) : int64_t(-1);
    return call("VX_MPI_ADEC_CreateChn", chn, attr->enType, word, attr, 3 * sizeof(uint32_t));
}
int32_t VX_MPI_ADEC_DestroyChn(int32_t chn) { return call("VX_MPI_ADEC_DestroyChn", chn); }
}
