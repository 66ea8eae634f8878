#include "h264e_engine_simple.h"

#include "vxk_h264e_engine.h"

namespace vxk_h264e {

// Simple macroblock mode: one I_PCM macroblock stamped with the picture number at
// index (number mod macroblocks); the others I_PCM from the source in I slices,
// P_Skip in P slices. Every decoded picture is then known byte for byte.
static void put_pcm(bit_writer& w, const AVFrame* f, uint32_t mb, uint32_t mbw, int stamp) {
    while (w.pos() & 7) w.bits(0, 1);
    uint32_t x0 = (mb % mbw) * 16, y0 = (mb / mbw) * 16;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            w.bits(stamp >= 0 ? static_cast<uint32_t>(stamp) : f->data[0][(y0 + y) * f->linesize[0] + x0 + x], 8);
    for (int p = 1; p <= 2; ++p)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                w.bits(stamp >= 0 ? static_cast<uint32_t>(255 - stamp)
                                  : f->data[p][(y0 / 2 + y) * f->linesize[p] + x0 / 2 + x],
                       8);
}

void simple_slice_data(bit_writer& w, const AVFrame* f, uint32_t width, uint32_t height, bool intra, uint32_t number,
                       uint32_t first_mb, uint32_t end_mb) {
    uint32_t mbw = (width + 15) / 16, total = mbw * ((height + 15) / 16), stamp_mb = number % total;
    int stamp = static_cast<int>(VXK_H264E_STAMP(number));
    if (end_mb > total) end_mb = total;
    if (intra) {
        for (uint32_t mb = first_mb; mb < end_mb; ++mb) {
            w.ue(25);
            put_pcm(w, f, mb, mbw, mb == stamp_mb ? stamp : -1);
        }
    } else if (stamp_mb >= first_mb && stamp_mb < end_mb) {
        w.ue(stamp_mb - first_mb);
        w.ue(30);
        put_pcm(w, f, stamp_mb, mbw, stamp);
        if (stamp_mb + 1 < end_mb) w.ue(end_mb - stamp_mb - 1);
    } else {
        w.ue(end_mb - first_mb);
    }
    w.trailing();
}

}  // namespace vxk_h264e
