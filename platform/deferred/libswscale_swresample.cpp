// libswscale's and libswresample's functions the system and the board call,
// opened on first use.
extern "C" {
#include <libavutil/macros.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "deferred_library.h"

namespace {
// Each library has its own object and is opened on its own first use, so a program that only
// scales never opens libswresample.
deferred::library swscale{"libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)};
deferred::library swresample{"libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)};
}  // namespace

extern "C" {

// The ten arguments reach the library unchanged; a null result means the library refused the
// formats or sizes.
SwsContext* sws_getContext(int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
                           enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter,
                           SwsFilter* dstFilter, const double* param) {
    return DEFERRED_REAL(swscale, sws_getContext)(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags,
                                                  srcFilter, dstFilter, param);
}
// The slice and stride arrays are the caller's; the library writes into the planes dst points to.
int sws_scale(SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
              int srcSliceH, uint8_t* const dst[], const int dstStride[]) {
    return DEFERRED_REAL(swscale, sws_scale)(c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride);
}
void sws_freeContext(SwsContext* swsContext) {
    DEFERRED_REAL(swscale, sws_freeContext)(swsContext);
}

// ps is filled by the library, which allocates a new context when *ps is null; swr_init must run
// afterwards before swr_convert.
int swr_alloc_set_opts2(SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                        int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                        int in_sample_rate, int log_offset, void* log_ctx) {
    return DEFERRED_REAL(swresample, swr_alloc_set_opts2)(ps, out_ch_layout, out_sample_fmt, out_sample_rate,
                                                          in_ch_layout, in_sample_fmt, in_sample_rate,
                                                          log_offset, log_ctx);
}
// A context must pass through swr_init before it is used by swr_convert.
int swr_init(SwrContext* s) {
    return DEFERRED_REAL(swresample, swr_init)(s);
}
// The result is the number of samples per channel written to out, or a negative code from the
// library.
int swr_convert(SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count) {
    return DEFERRED_REAL(swresample, swr_convert)(s, out, out_count, in, in_count);
}
// The library frees the context and clears *s.
void swr_free(SwrContext** s) {
    DEFERRED_REAL(swresample, swr_free)(s);
}

}  // extern "C"
