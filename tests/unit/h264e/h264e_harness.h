// Plays the video encoder framework against the H.264 driver's export table, and
// the encode engine's slice writing into the stream ring.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include "h264e.h"
#include "h264e_drv.h"
}
#include "vxk_standin.h"

namespace h264e_test {

struct module_params {
    VX_U32 one_stream_buffer = 0;
    VX_U32 vb_source = 1;
    VX_U32 rcn_equal_ref = 0;
    VX_U32 mini_buf_mode = 0;
    VX_U32 power_save = 1;
    VX_U32 qp_hstgrm = 0;
};

// Resets the stand-in, registers the peers, sets the module
// parameters and loads the driver. Returns H264E_ModInit's result.
int load(const module_params& p = module_params(), bool engine = true);
// Unloads the driver (destroying its channels) and removes the peers.
void unload();

// Export slot `n` of the loaded driver, as function type F.
template <typename F>
F slot(int n) {
    return reinterpret_cast<F>(CMPI_GetModuleFuncById(VX_ID_H264E)[n]);
}

struct chn_config {
    VX_U32 width = 256, height = 128;
    VX_U32 max_width = 0, max_height = 0;  // 0: the picture size
    VX_U32 buf_size = 0;                    // 0: the smallest the checks allow
    VX_U32 profile = 1;
    VX_U32 gop_mode = 0, sp_interval = 0, bfrm = 0;
    VX_U32 idr_qp = 30, gop = 30;
};

struct channel_info {
    VencStreamBufInfo buf{};
};

VX_S32 create(int chn, const chn_config& cfg = chn_config(), channel_info* out = nullptr);
VX_S32 destroy(int chn);
H264eChnCtx* ctx(int chn);
VALG_CB* cb(int chn);

// One picture as the framework hands it over.
struct picture {
    H264ePicInfo info{};
    std::vector<VX_U8> region = std::vector<VX_U8>(H264E_REGION_SIZE, 0);
    H264eFrameStartInfo start{};
    picture(VX_U32 type, VX_U64 pts, VX_U32 alt = 0);
};

VX_S32 start(int chn, picture& pic);
// The engine: appends slice packets of these NAL sizes at the write head (header,
// NAL unit starting 00 00 00 01, padding to 64); the last one ends the frame. A
// non-IDR slice carries pack-type bits 0. False when the ring lacks room (nothing
// written for that slice then).
bool engine_slices(int chn, VX_U8 nal_type, const std::vector<VX_U32>& nal_sizes, VX_U64 pts, VX_U8 tag = 0,
                   bool locked = false);
// ReadRegs and IntProcess with rate control's verdict; status 1 = the engine run failed.
VX_S32 end(int chn, VX_U32 verdict, VX_U32 status = 0, H264eIntInfo* out = nullptr);
// A whole accepted picture of one slice of `nal_size` bytes.
VX_S32 frame(int chn, VX_U32 type, VX_U32 nal_size, VX_U64 pts);
// The same, with the engine's ring writes under the channel lock, for tests where
// another thread resets the channel while pictures are encoded.
VX_S32 frame_locked(int chn, VX_U32 type, VX_U32 nal_size, VX_U64 pts);

VX_S32 get(int chn, H264eStreamDesc& d);
VX_S32 put(int chn, const H264eStreamDesc& d);

// Bytes of the ring from a packet-area offset, following the wrap.
std::vector<VX_U8> ring_bytes(int chn, VX_U32 pos, VX_U32 len);

// A source picture in a media-memory block: Y plane, then V,U pairs (format 23).
class source {
public:
    source(VX_U32 width, VX_U32 height);
    ~source();
    source(const source&) = delete;
    source& operator=(const source&) = delete;
    // A pattern that moves with n, so P pictures have motion to code.
    void fill(VX_U32 n);
    void describe(VIDEO_FRAME_S& f) const;
    VX_U8* luma() { return virt_; }

private:
    VX_U32 w_, h_, phys_ = 0;
    VX_U8* virt_ = nullptr;
};

// One picture through the whole frame cycle with the engine model coding it:
// start, register fill, the model, read-back, end of frame. `engine` gets the
// model's result (slices written, 0 for a short ring), `model_us` the model's
// thread CPU time. Returns the first failing driver call's code, else 0.
VX_S32 encode(int chn, source& src, VX_U32 type, VX_U64 pts, int* engine = nullptr, VX_U32 smartp_hold = 0,
              double* model_us = nullptr);
// encode() hands the run to the engine model's thread and waits for it (threaded
// mode) instead of running the model itself.
void engine_threaded(bool on);
// Hands out and gives back every committed packet; their NAL units as Annex B.
std::vector<VX_U8> drain(int chn);
// Codes n pictures of a moving source (frame types as the framework asks them, 0 IDR,
// 1 P, 6 SmartP kind 9; empty: an IDR, then P pictures), draining after each.
// `failures` counts pictures a driver call refused or the model wrote no slice for.
std::vector<VX_U8> code_pictures(int chn, const chn_config& cfg, int n, int* failures,
                                 const std::vector<VX_U32>& types = {}, VX_U32 smartp_hold = 0);
// A coding-parameter Set through export slot `n`.
template <typename R>
VX_S32 set_param(int n, int chn, const R& r) {
    return slot<VX_S32 (*)(VX_S32, const R*)>(n)(chn, &r);
}
// The reference parameters with a GOP attribute of that mode.
VX_S32 set_ref_param(int chn, VX_U32 base, VX_U32 enhance, VX_U32 pred, VX_U32 gop_mode = 0);

}  // namespace h264e_test
