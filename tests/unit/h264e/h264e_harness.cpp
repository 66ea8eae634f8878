#include "h264e_harness.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "vxk_h264e_engine.h"

namespace h264e_test {

static std::atomic<bool> g_threaded{false};
void engine_threaded(bool on) { g_threaded = on; }

int load(const module_params& p, bool engine) {
    vxk_reset();
    vxk_peers_register();
    if (!engine) vxk_engine_register(0);
    H264eOneStreamBuffer = p.one_stream_buffer;
    H264eVBSource = p.vb_source;
    H264eRcnEqualRef = p.rcn_equal_ref;
    H264eMiniBufMode = p.mini_buf_mode;
    H264ePowerSaveEn = p.power_save;
    g_bH264QpHstgrmEn = p.qp_hstgrm;
    vxk_h264e_engine_reset();
    return H264E_ModInit();
}

void unload() {
    H264E_ModExit();
    vxk_peers_unregister();
    vxk_h264e_engine_reset();
    g_threaded = false;
}

VX_S32 create(int chn, const chn_config& c, channel_info* out) {
    auto attr = std::make_unique<H264eFwChnAttr>();
    auto gop = std::make_unique<H264eGopAttr>();
    attr->stAttr.u32PicWidth = c.width;
    attr->stAttr.u32PicHeight = c.height;
    attr->stAttr.u32MaxPicWidth = c.max_width ? c.max_width : c.width;
    attr->stAttr.u32MaxPicHeight = c.max_height ? c.max_height : c.height;
    VX_U32 min = attr->stAttr.u32MaxPicWidth * attr->stAttr.u32MaxPicHeight * 3 / 4;
    attr->stAttr.u32BufSize = c.buf_size ? c.buf_size : (min + 63) / 64 * 64;
    attr->stAttr.u32Profile = c.profile;
    gop->enGopMode = c.gop_mode;
    gop->u32SPInterval = c.sp_interval;
    gop->u32BFrmNum = c.bfrm;
    channel_info local;
    H264eChnCreateInfo info{};
    info.pstStreamBufInfo = out ? &out->buf : &local.buf;
    info.pstGopAttr = gop.get();
    info.u32IdrQp = c.idr_qp;
    info.u32Gop = c.gop;
    info.pstFwAttr = attr.get();
    // The driver copies both records; they need not outlive the call.
    return slot<VX_S32 (*)(VX_S32, const H264eChnCreateInfo*)>(0)(chn, &info);
}

VX_S32 destroy(int chn) { return slot<VX_S32 (*)(VX_S32)>(1)(chn); }

H264eChnCtx* ctx(int chn) { return g_pstH264EContext[chn]; }
VALG_CB* cb(int chn) { return g_pstH264EContext[chn]->pstCB; }

picture::picture(VX_U32 type, VX_U64 pts, VX_U32 alt) {
    info.stFrame.stVFrame.u64PTS = pts;
    info.u32Rc156 = 0x11;
    info.u32Rc160 = 0x22;
    info.u32Rc164 = 0x33;
    info.uRegion.pu8Region = region.data();
    start.pstPicInfo = &info;
    start.u32FrameType = type;
    start.u32AltFrameType = alt;
}

VX_S32 start(int chn, picture& pic) {
    return slot<VX_S32 (*)(VX_S32, H264eFrameStartInfo*)>(9)(chn, &pic.start);
}

bool engine_slices(int chn, VX_U8 nal_type, const std::vector<VX_U32>& sizes, VX_U64 pts, VX_U8 tag, bool locked) {
    H264eChnCtx* c = ctx(chn);
    unsigned long flags = 0;
    if (locked) osal_spin_lock_irqsave(&c->stLock, &flags);
    bool ok = true;
    for (size_t i = 0; i < sizes.size(); i++) {
        VX_U32 nal = sizes[i];
        VX_U32 round = (nal + 63) / 64 * 64;
        H264eNaluHead h{};
        h.u32PackLen = round + 64;
        h.u32Padding = round - nal;
        h.u8Type = nal_type;
        h.bLastSlice = (i + 1 == sizes.size()) ? 1 : 0;
        h.s32ChnID = chn;
        h.u64PTS = pts;
        std::vector<VX_U8> data(round, 0);
        data[3] = 1;
        data[4] = static_cast<VX_U8>(nal_type == 5 ? 0x65 : 0x41);
        for (VX_U32 k = 5; k < nal; k++) data[k] = static_cast<VX_U8>(tag + k * 7 + 0x40) | 0x10;
        if (H264eRingWritePacket(c, &h, data.data(), round, round) != 0) {
            ok = false;
            break;
        }
    }
    if (locked) osal_spin_unlock_irqrestore(&c->stLock, &flags);
    return ok;
}

VX_S32 end(int chn, VX_U32 verdict, VX_U32 status, H264eIntInfo* out) {
    std::vector<VX_U32> readback(H264E_READBACK_LEN / 4, 0);
    readback[0] = 1;  // end of frame, references decompressed
    slot<VX_S32 (*)(VX_S32, VX_VOID*, VX_VOID*)>(11)(chn, nullptr, readback.data());
    vxk_rc_push_verdict(chn, verdict, 0x5A);
    H264eIntInfo local{};
    H264eIntInfo* ii = out ? out : &local;
    ii->pu32Status = &status;
    VX_S32 r = slot<VX_S32 (*)(VX_S32, VX_VOID*, H264eIntInfo*)>(12)(chn, nullptr, ii);
    ii->pu32Status = nullptr;
    return r;
}

static VX_S32 frame_with(int chn, VX_U32 type, VX_U32 nal_size, VX_U64 pts, bool locked) {
    picture p(type, pts);
    VX_S32 r = start(chn, p);
    if (r != 0) return r;
    unsigned long flags;
    osal_spin_lock_irqsave(&ctx(chn)->stLock, &flags);  // a reset may run meanwhile
    VX_U32 kind = ctx(chn)->u32PicType;
    osal_spin_unlock_irqrestore(&ctx(chn)->stLock, &flags);
    bool idr = kind == H264E_PIC_IDR || kind == H264E_PIC_IDR5;
    if (!engine_slices(chn, idr ? 5 : 1, {nal_size}, pts, 0, locked)) {
        end(chn, 1);
        return -2;
    }
    return end(chn, 0);
}
VX_S32 frame(int chn, VX_U32 type, VX_U32 nal_size, VX_U64 pts) { return frame_with(chn, type, nal_size, pts, false); }
VX_S32 frame_locked(int chn, VX_U32 type, VX_U32 nal_size, VX_U64 pts) {
    return frame_with(chn, type, nal_size, pts, true);
}

VX_S32 get(int chn, H264eStreamDesc& d) {
    return slot<VX_S32 (*)(VX_S32, H264eStreamDesc*)>(5)(chn, &d);
}
VX_S32 put(int chn, const H264eStreamDesc& d) {
    return slot<VX_S32 (*)(VX_S32, const H264eStreamDesc*)>(6)(chn, &d);
}

std::vector<VX_U8> ring_bytes(int chn, VX_U32 pos, VX_U32 len) {
    H264eChnCtx* c = ctx(chn);
    std::vector<VX_U8> out(len);
    for (VX_U32 i = 0; i < len; i++) out[i] = c->pu8BufVirAddr[(pos + i) % c->u32BufLen];
    return out;
}

source::source(VX_U32 width, VX_U32 height) : w_(width), h_(height) {
    VX_VOID* v = nullptr;
    if (CMPI_MmzMallocNocache(nullptr, "h264e-src", &phys_, &v, w_ * h_ * 3 / 2) == 0) virt_ = static_cast<VX_U8*>(v);
}

source::~source() {
    if (virt_) CMPI_MmzFree(phys_, virt_);
}

void source::fill(VX_U32 n) {
    if (!virt_) return;
    for (VX_U32 y = 0; y < h_; ++y)
        for (VX_U32 x = 0; x < w_; ++x) virt_[y * w_ + x] = static_cast<VX_U8>(((x + 2 * n) ^ (y + n)) * 3 + n);
    VX_U8* vu = virt_ + w_ * h_;
    for (VX_U32 y = 0; y < h_ / 2; ++y)
        for (VX_U32 x = 0; x < w_; ++x) vu[y * w_ + x] = static_cast<VX_U8>(128 + ((x / 2 + n + y) % 32) - 16);
}

void source::describe(VIDEO_FRAME_S& f) const {
    f.u32Width = w_;
    f.u32Height = h_;
    f.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    f.u32PhyAddr[0] = phys_;
    f.u32PhyAddr[1] = phys_ + w_ * h_;
    f.u32Stride[0] = f.u32Stride[1] = w_;
}

static double thread_cpu_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

VX_S32 encode(int chn, source& src, VX_U32 type, VX_U64 pts, int* engine, VX_U32 smartp_hold, double* model_us) {
    picture p(type, pts);
    p.start.u32SmartPHold = smartp_hold;
    src.describe(p.info.stFrame.stVFrame);
    VX_S32 r = start(chn, p);
    if (r != 0) return r;
    std::vector<VX_U32> regs(H264E_REGS_LEN / 4, 0), readback(H264E_READBACK_LEN / 4, 0);
    VX_U32 fw = 0;
    r = slot<VX_S32 (*)(VX_S32, VX_VOID*, VX_VOID*, VX_VOID*)>(10)(chn, regs.data(), &fw, &fw);
    if (r != 0) return r;
    double t0 = model_us ? thread_cpu_us() : 0;
    int slices = g_threaded ? vxk_h264e_engine_wait(vxk_h264e_engine_submit(regs.data(), readback.data()))
                            : vxk_h264e_engine_run(regs.data(), readback.data());
    if (model_us) *model_us = thread_cpu_us() - t0;
    if (engine) *engine = slices;
    slot<VX_S32 (*)(VX_S32, VX_VOID*, VX_VOID*)>(11)(chn, nullptr, readback.data());
    vxk_rc_push_verdict(chn, 0, 0);
    VX_U32 status = 0;
    H264eIntInfo ii{};
    ii.pu32Status = &status;
    return slot<VX_S32 (*)(VX_S32, VX_VOID*, H264eIntInfo*)>(12)(chn, nullptr, &ii);
}

std::vector<VX_U8> drain(int chn) {
    std::vector<VX_U8> out;
    H264eStreamDesc d{};
    while (get(chn, d) == 0) {
        VX_U32 pos = static_cast<VX_U32>(reinterpret_cast<VX_U8*>(d.pstNaluHead) - ctx(chn)->pu8BufVirAddr);
        VX_U32 skip = H264E_NALU_HEAD_LEN + d.u32Offset;
        std::vector<VX_U8> b = ring_bytes(chn, (pos + skip) % ctx(chn)->u32BufLen, d.u32Len - skip);
        out.insert(out.end(), b.begin(), b.end());
        put(chn, d);
    }
    return out;
}

std::vector<VX_U8> code_pictures(int chn, const chn_config& cfg, int n, int* failures, const std::vector<VX_U32>& types,
                                 VX_U32 smartp_hold) {
    std::vector<VX_U8> stream;
    source src(cfg.width, cfg.height);
    for (int i = 0; i < n; ++i) {
        src.fill(static_cast<VX_U32>(i));
        int slices = 0;
        VX_U32 type = types.empty() ? (i == 0 ? 0u : 1u) : types[static_cast<size_t>(i)];
        if (encode(chn, src, type, static_cast<VX_U64>(i) * 40000, &slices, smartp_hold) != 0 || slices <= 0)
            ++*failures;
        std::vector<VX_U8> b = drain(chn);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    return stream;
}

VX_S32 set_ref_param(int chn, VX_U32 base, VX_U32 enhance, VX_U32 pred, VX_U32 gop_mode) {
    H264eRefParam r{base, enhance, pred};
    H264eGopAttr g{gop_mode, 0, 0, 0};
    return slot<VX_S32 (*)(VX_S32, const H264eRefParam*, const H264eGopAttr*)>(31)(chn, &r, &g);
}

}  // namespace h264e_test
