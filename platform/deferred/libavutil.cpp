// libavutil's functions the system and the board call, opened on first use.
#include <stdarg.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/version.h>
}

#include "deferred_library.h"

namespace {
// The soname comes from LIBAVUTIL_VERSION_MAJOR in libavutil/version.h.
deferred::library avutil{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)};
}

extern "C" {

// The first call of any forwarder in this file opens libavutil; each name is looked up separately,
// on its own first call.
int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) {
    return DEFERRED_REAL(avutil, av_channel_layout_copy)(dst, src);
}
void av_channel_layout_default(AVChannelLayout* ch_layout, int nb_channels) {
    DEFERRED_REAL(avutil, av_channel_layout_default)(ch_layout, nb_channels);
}

// m is a pointer to the dictionary pointer, which the library clears after freeing.
void av_dict_free(AVDictionary** m) {
    DEFERRED_REAL(avutil, av_dict_free)(m);
}
AVDictionaryEntry* av_dict_get(const AVDictionary* m, const char* key, const AVDictionaryEntry* prev,
                               int flags) {
    return DEFERRED_REAL(avutil, av_dict_get)(m, key, prev, flags);
}
// pm may point to a null dictionary, in which case the library creates one; the flags pass through
// unchanged.
int av_dict_set(AVDictionary** pm, const char* key, const char* value, int flags) {
    return DEFERRED_REAL(avutil, av_dict_set)(pm, key, value, flags);
}
int av_dict_set_int(AVDictionary** pm, const char* key, int64_t value, int flags) {
    return DEFERRED_REAL(avutil, av_dict_set_int)(pm, key, value, flags);
}

// Frames are allocated and freed by the same library, so each pair of calls matches.
AVFrame* av_frame_alloc(void) {
    return DEFERRED_REAL(avutil, av_frame_alloc)();
}
void av_frame_free(AVFrame** frame) {
    DEFERRED_REAL(avutil, av_frame_free)(frame);
}
int av_frame_get_buffer(AVFrame* frame, int align) {
    return DEFERRED_REAL(avutil, av_frame_get_buffer)(frame, align);
}
int av_frame_make_writable(AVFrame* frame) {
    return DEFERRED_REAL(avutil, av_frame_make_writable)(frame);
}
void av_frame_unref(AVFrame* frame) {
    DEFERRED_REAL(avutil, av_frame_unref)(frame);
}

// av_log is variadic: it forwards to the library's va_list form.
void av_log(void* avcl, int level, const char* fmt, ...) {
    va_list vl;
    // vl is started from this function's own arguments and ended only after the call, because the
    // library reads it during formatting.
    va_start(vl, fmt);
    DEFERRED_REAL(avutil, av_vlog)(avcl, level, fmt, vl);
    va_end(vl);
}
const char* av_default_item_name(void* ctx) {
    return DEFERRED_REAL(avutil, av_default_item_name)(ctx);
}
// Inside this program, the address of av_log_default_callback is this forwarder's. Passing it to
// av_log_set_callback therefore makes the library call back here, and this forwarder reaches the
// real function.
void av_log_default_callback(void* avcl, int level, const char* fmt, va_list vl) {
    DEFERRED_REAL(avutil, av_log_default_callback)(avcl, level, fmt, vl);
}
// vl is handed over as received; the caller owns it and must end it.
int av_log_format_line2(void* ptr, int level, const char* fmt, va_list vl, char* line, int line_size,
                        int* print_prefix) {
    return DEFERRED_REAL(avutil, av_log_format_line2)(ptr, level, fmt, vl, line, line_size, print_prefix);
}
int av_log_get_level(void) {
    return DEFERRED_REAL(avutil, av_log_get_level)();
}
// The callback pointer passes through untouched, so the library calls it directly.
void av_log_set_callback(void (*callback)(void*, int, const char*, va_list)) {
    DEFERRED_REAL(avutil, av_log_set_callback)(callback);
}
void av_log_set_level(int level) {
    DEFERRED_REAL(avutil, av_log_set_level)(level);
}

// av_malloc, av_mallocz, av_free and av_freep all reach the same library, so memory from one is
// always released by a matching allocator.
void* av_malloc(size_t size) {
    return DEFERRED_REAL(avutil, av_malloc)(size);
}
void* av_mallocz(size_t size) {
    return DEFERRED_REAL(avutil, av_mallocz)(size);
}
void av_free(void* ptr) {
    DEFERRED_REAL(avutil, av_free)(ptr);
}
// ptr is really a pointer to the pointer to free; it is passed on without any cast.
void av_freep(void* ptr) {
    DEFERRED_REAL(avutil, av_freep)(ptr);
}
char* av_strdup(const char* s) {
    return DEFERRED_REAL(avutil, av_strdup)(s);
}
// tab_ptr points to the caller's array pointer, which the library may reallocate and replace.
int av_dynarray_add_nofree(void* tab_ptr, int* nb_ptr, void* elem) {
    return DEFERRED_REAL(avutil, av_dynarray_add_nofree)(tab_ptr, nb_ptr, elem);
}

// The rescaling and its rounding come entirely from the library.
int64_t av_rescale(int64_t a, int64_t b, int64_t c) {
    return DEFERRED_REAL(avutil, av_rescale)(a, b, c);
}
int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq) {
    return DEFERRED_REAL(avutil, av_rescale_q)(a, bq, cq);
}

// obj must be an object with an options table, as the library requires; its return code comes back
// unchanged.
int av_opt_set(void* obj, const char* name, const char* val, int search_flags) {
    return DEFERRED_REAL(avutil, av_opt_set)(obj, name, val, search_flags);
}
const char* av_get_media_type_string(enum AVMediaType media_type) {
    return DEFERRED_REAL(avutil, av_get_media_type_string)(media_type);
}
const AVPixFmtDescriptor* av_pix_fmt_desc_get(enum AVPixelFormat pix_fmt) {
    return DEFERRED_REAL(avutil, av_pix_fmt_desc_get)(pix_fmt);
}
// linesize may be null; the library fills it when it is given.
int av_samples_get_buffer_size(int* linesize, int nb_channels, int nb_samples, enum AVSampleFormat sample_fmt,
                               int align) {
    return DEFERRED_REAL(avutil, av_samples_get_buffer_size)(linesize, nb_channels, nb_samples, sample_fmt,
                                                             align);
}

}  // extern "C"
