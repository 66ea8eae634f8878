// Recording doubles of the register functions the driver calls through
// declarations: they record each call and do the least the caller relies on.
#include "h264e_doubles.h"

#include <map>
#include <mutex>
#include <set>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {
std::mutex g_m;
std::map<std::string, int> g_calls;
std::map<std::pair<std::string, int>, int> g_chn_calls;

int record(const char* fn, int chn = -1) {
    std::lock_guard<std::mutex> g(g_m);
    if (chn >= 0) ++g_chn_calls[{fn, chn}];
    return ++g_calls[fn];
}
}  // namespace

namespace doubles {
int calls(const std::string& fn) {
    std::lock_guard<std::mutex> g(g_m);
    auto it = g_calls.find(fn);
    return it == g_calls.end() ? 0 : it->second;
}
int calls(const std::string& fn, int chn) {
    std::lock_guard<std::mutex> g(g_m);
    auto it = g_chn_calls.find({fn, chn});
    return it == g_chn_calls.end() ? 0 : it->second;
}
void reset() {
    std::lock_guard<std::mutex> g(g_m);
    g_calls.clear();
    g_chn_calls.clear();
}
}  // namespace doubles

extern "C" {

VX_S32 H264E_DRV_WriteRegs(VX_VOID* regs, VX_U32* cfg, VX_VOID* fw) {
    record(__func__, static_cast<int>(cfg[0]));
    return 0;
}
// A good engine run: end of frame, no second status, references decompressed.
VX_S32 H264E_DRV_ReadRegs(const VX_VOID* rb, VX_U32* rec) {
    record(__func__);
    const VX_U32* w = static_cast<const VX_U32*>(rb);
    rec[0] = w[0] & 1u;
    rec[1] = (w[0] >> 1) & 1u;
    rec[2] = 1;
    return 0;
}
VX_VOID H264E_DRV_InitRegConfigParam(VX_S32 chn) { record(__func__, chn); }
VX_VOID H264E_DRV_UpdateOsdRoiConfigParam(VX_S32 chn, VX_U32 skip) { record(__func__, chn); }
VX_VOID H264E_DRV_UpdateSseConfigParam(VX_S32 chn) { record(__func__, chn); }
VX_VOID H264E_DRV_UpdatePredModeAdaptive(VX_S32 chn) { record(__func__, chn); }
VX_VOID H264E_DRV_UpdateRegConfigParam(VX_S32 chn) { record(__func__, chn); }

}  // extern "C"
