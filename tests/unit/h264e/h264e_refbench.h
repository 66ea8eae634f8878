// A channel context of its own (no driver channel) with frame records backed by
// stand-in VB blocks, for driving the decoded picture buffer and the reference
// rules by direct calls, picture by picture.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "h264e_harness.h"

namespace h264e_test {

struct ref_bench {
    H264eChnCtx* c;
    std::vector<H264eFrame> frames;  // one per picture, each on its own VB block
    std::vector<VX_U32> pools;

    // `n` frame records; gop mode and reference parameters as the channel has them.
    ref_bench(int n, VX_U32 gop_mode = 0, H264eRefParam ref = {1, 0, 1}, VX_U32 sp_interval = 0);
    ~ref_bench();
    ref_bench(const ref_bench&) = delete;
    ref_bench& operator=(const ref_bench&) = delete;

    H264eDpb& dpb() { return c->stDpb; }
    // The frame record `i` as a held reference of this kind (2 short, 1 long).
    H264eFrame* ref(int i, VX_U32 kind, VX_U32 frame_num, VX_S32 poc, VX_S32 long_num = 0xFFFF);
    int uses(int i) const;  // use count of frame i's block
    int index(const H264eFrame* f) const;  // -1 for none or a foreign record
    std::vector<int> held() const;  // frame indices in buffer order
    std::vector<int> list(const H264eFrame* const* l, int n) const;
};

// One picture of a GOP run: what the reference rules decided.
struct pic_result {
    VX_U32 type, nal_ref_idc, l0_minus1;
    std::string mod;   // "2(0) 0(0)": idc(value) up to idc 3
    std::string mark;  // "2(0) 1(0) 4(1) 6(0)" up to operation 0
    std::vector<int> refs;  // picture indices of the engine's references
    VX_U32 restart;         // frame_num restarts after this picture
};

// Runs picture kinds through list set-up, the reference rules and storing,
// as the frame cycle does, with frame_num and the IDR reset kept here.
// `refresh` marks intra-refresh start pictures.
std::vector<pic_result> run_gop(ref_bench& b, const std::vector<VX_U32>& kinds, const std::vector<VX_U32>& hold = {},
                                const std::vector<VX_U32>& refresh = {});

}  // namespace h264e_test
