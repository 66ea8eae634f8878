// libavformat's functions the system calls, opened on first use.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
}

#include "deferred_library.h"

namespace {
// The soname is built from LIBAVFORMAT_VERSION_MAJOR, so a library whose major version differs
// from the headers is never opened.
deferred::library avformat{"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
}

extern "C" {

// The first call of any forwarder in this file opens libavformat; the other names are looked up
// later, each on its own first call.
int avformat_network_init(void) {
    return DEFERRED_REAL(avformat, avformat_network_init)();
}
// Returns the library's pointer to its own format table, which stays valid because the library is
// never closed.
const AVOutputFormat* av_guess_format(const char* short_name, const char* filename, const char* mime_type) {
    return DEFERRED_REAL(avformat, av_guess_format)(short_name, filename, mime_type);
}
int av_match_ext(const char* filename, const char* extensions) {
    return DEFERRED_REAL(avformat, av_match_ext)(filename, extensions);
}

// ctx is filled by the library; errors come back as its negative codes unchanged.
int avformat_alloc_output_context2(AVFormatContext** ctx, const AVOutputFormat* oformat,
                                   const char* format_name, const char* filename) {
    return DEFERRED_REAL(avformat, avformat_alloc_output_context2)(ctx, oformat, format_name, filename);
}
void avformat_free_context(AVFormatContext* s) {
    DEFERRED_REAL(avformat, avformat_free_context)(s);
}
AVStream* avformat_new_stream(AVFormatContext* s, const AVCodec* c) {
    return DEFERRED_REAL(avformat, avformat_new_stream)(s, c);
}
int avformat_write_header(AVFormatContext* s, AVDictionary** options) {
    return DEFERRED_REAL(avformat, avformat_write_header)(s, options);
}
// Both write calls pass the caller's packet by pointer, so whatever the library does to the packet
// is visible to the caller.
int av_write_frame(AVFormatContext* s, AVPacket* pkt) {
    return DEFERRED_REAL(avformat, av_write_frame)(s, pkt);
}
int av_interleaved_write_frame(AVFormatContext* s, AVPacket* pkt) {
    return DEFERRED_REAL(avformat, av_interleaved_write_frame)(s, pkt);
}
int av_write_trailer(AVFormatContext* s) {
    return DEFERRED_REAL(avformat, av_write_trailer)(s);
}
// ac is passed as the caller's array of n_files contexts; the text lands in buf, up to size bytes.
int av_sdp_create(AVFormatContext* ac[], int n_files, char* buf, int size) {
    return DEFERRED_REAL(avformat, av_sdp_create)(ac, n_files, buf, size);
}

// The three callbacks go straight to the library, which later calls them directly in the caller's
// code without passing through any forwarder.
AVIOContext* avio_alloc_context(unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                                int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int64_t (*seek)(void* opaque, int64_t offset, int whence)) {
    return DEFERRED_REAL(avformat, avio_alloc_context)(buffer, buffer_size, write_flag, opaque, read_packet,
                                                       write_packet, seek);
}
void avio_context_free(AVIOContext** s) {
    DEFERRED_REAL(avformat, avio_context_free)(s);
}
// int_cb and options pass through as given; the library may consume entries from options.
int avio_open2(AVIOContext** s, const char* url, int flags, const AVIOInterruptCB* int_cb,
               AVDictionary** options) {
    return DEFERRED_REAL(avformat, avio_open2)(s, url, flags, int_cb, options);
}
int avio_closep(AVIOContext** s) {
    return DEFERRED_REAL(avformat, avio_closep)(s);
}
// A dynamic buffer is opened and closed through the same library, so the buffer handed back in
// pbuffer comes from its allocator.
int avio_open_dyn_buf(AVIOContext** s) {
    return DEFERRED_REAL(avformat, avio_open_dyn_buf)(s);
}
int avio_close_dyn_buf(AVIOContext* s, uint8_t** pbuffer) {
    return DEFERRED_REAL(avformat, avio_close_dyn_buf)(s, pbuffer);
}
void avio_write(AVIOContext* s, const unsigned char* buf, int size) {
    DEFERRED_REAL(avformat, avio_write)(s, buf, size);
}
void avio_flush(AVIOContext* s) {
    DEFERRED_REAL(avformat, avio_flush)(s);
}
// whence values and the return value follow the library's avio_seek unchanged.
int64_t avio_seek(AVIOContext* s, int64_t offset, int whence) {
    return DEFERRED_REAL(avformat, avio_seek)(s, offset, whence);
}

}  // extern "C"
