// The encoder module's channel table and call prologue, shared by the channel,
// stream and parameter calls.
#pragma once

#include <atomic>
#include <mutex>

#include "mpi_venc.h"

namespace mpi {
namespace venc {

struct VencChnEntry {
    // Read without the channel mutex by the request after the prologue and by
    // the close of another channel, hence atomic.
    std::atomic<int> s32Fd{-1};
    VX_U32 u32PhyAddr = 0;
    VX_U32 u32KerVirAddr = 0;
    VX_U8* pu8UserAddr = nullptr;
    VX_U32 u32BufLen = 0;
    VX_VOID* pMapBase = nullptr;
    VX_U32 u32MapLen = 0;
    VX_U32 enType = 0;
};

VencChnEntry& entry(VENC_CHN chn);
// The channel's mutex: made once for the process, never destroyed or cleared,
// so that a module exit can never pull it from under a thread that holds it.
std::mutex& chn_mutex(VENC_CHN chn);

// Steps 1-4 of every channel call: the channel's descriptor (read under its
// mutex), or the error code of the failed step.
VX_S32 prologue(const char* fn, VENC_CHN chn, int& fd);
VX_S32 null_ptr(const char* fn);
// Opens the memory descriptor when closed; 0 or the not-ready code.
VX_S32 open_mem_fd(const char* fn);
// Maps the ring of e (channel mutex held); its user address, or null.
VX_U8* map_stream_buf(VencChnEntry& e);
// Stores a stream buffer description, maps it; 0 or an error code.
VX_S32 map_from_driver(int fd, VencChnEntry& e);

}  // namespace venc
}  // namespace mpi
