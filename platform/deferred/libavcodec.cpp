// libavcodec's functions the system and the board call, opened on first use.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/macros.h>
}

#include "deferred_library.h"

namespace {
// The soname carries the major version of the headers this file was compiled against; if no file
// of that name is found, the first forwarded call ends the process with status 127.
deferred::library avcodec{"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)};
}

extern "C" {

// Each forwarder caches its own address in a function-local static, whose initialisation runs once
// even across threads. A name the library lacks therefore ends the process only when that
// particular function is first called.
const AVCodec* avcodec_find_decoder(enum AVCodecID id) {
    return DEFERRED_REAL(avcodec, avcodec_find_decoder)(id);
}
const AVCodec* avcodec_find_encoder(enum AVCodecID id) {
    return DEFERRED_REAL(avcodec, avcodec_find_encoder)(id);
}
const AVCodec* avcodec_find_encoder_by_name(const char* name) {
    return DEFERRED_REAL(avcodec, avcodec_find_encoder_by_name)(name);
}
const AVCodecDescriptor* avcodec_descriptor_get(enum AVCodecID id) {
    return DEFERRED_REAL(avcodec, avcodec_descriptor_get)(id);
}
const char* avcodec_get_name(enum AVCodecID id) {
    return DEFERRED_REAL(avcodec, avcodec_get_name)(id);
}

// Each definition must keep avcodec.h's exact signature, because two extern "C" declarations of
// one name with different types do not compile.
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
    return DEFERRED_REAL(avcodec, avcodec_alloc_context3)(codec);
}
void avcodec_free_context(AVCodecContext** avctx) {
    DEFERRED_REAL(avcodec, avcodec_free_context)(avctx);
}
int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options) {
    return DEFERRED_REAL(avcodec, avcodec_open2)(avctx, codec, options);
}
void avcodec_flush_buffers(AVCodecContext* avctx) {
    DEFERRED_REAL(avcodec, avcodec_flush_buffers)(avctx);
}
int avcodec_parameters_copy(AVCodecParameters* dst, const AVCodecParameters* src) {
    return DEFERRED_REAL(avcodec, avcodec_parameters_copy)(dst, src);
}

// The send and receive calls return the library's own codes unchanged, including AVERROR(EAGAIN)
// when the other side of the pair has to be called first.
int avcodec_send_frame(AVCodecContext* avctx, const AVFrame* frame) {
    return DEFERRED_REAL(avcodec, avcodec_send_frame)(avctx, frame);
}
int avcodec_receive_packet(AVCodecContext* avctx, AVPacket* avpkt) {
    return DEFERRED_REAL(avcodec, avcodec_receive_packet)(avctx, avpkt);
}
int avcodec_send_packet(AVCodecContext* avctx, const AVPacket* avpkt) {
    return DEFERRED_REAL(avcodec, avcodec_send_packet)(avctx, avpkt);
}
int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame) {
    return DEFERRED_REAL(avcodec, avcodec_receive_frame)(avctx, frame);
}

// The packet functions belong to libavcodec, so they are forwarded here rather than through
// libavutil.
AVPacket* av_packet_alloc(void) {
    return DEFERRED_REAL(avcodec, av_packet_alloc)();
}
AVPacket* av_packet_clone(const AVPacket* src) {
    return DEFERRED_REAL(avcodec, av_packet_clone)(src);
}
void av_packet_free(AVPacket** pkt) {
    DEFERRED_REAL(avcodec, av_packet_free)(pkt);
}
void av_packet_unref(AVPacket* pkt) {
    DEFERRED_REAL(avcodec, av_packet_unref)(pkt);
}
int av_new_packet(AVPacket* pkt, int size) {
    return DEFERRED_REAL(avcodec, av_new_packet)(pkt, size);
}
// size is an out parameter filled by the library; the pointer is passed through untouched.
uint8_t* av_packet_get_side_data(const AVPacket* pkt, enum AVPacketSideDataType type, size_t* size) {
    return DEFERRED_REAL(avcodec, av_packet_get_side_data)(pkt, type, size);
}

AVCodecParserContext* av_parser_init(int codec_id) {
    return DEFERRED_REAL(avcodec, av_parser_init)(codec_id);
}
// The long argument list goes to the library in the same order it arrives.
int av_parser_parse2(AVCodecParserContext* s, AVCodecContext* avctx, uint8_t** poutbuf, int* poutbuf_size,
                     const uint8_t* buf, int buf_size, int64_t pts, int64_t dts, int64_t pos) {
    return DEFERRED_REAL(avcodec, av_parser_parse2)(s, avctx, poutbuf, poutbuf_size, buf, buf_size, pts, dts,
                                                    pos);
}
// Like the other void forwarders, this opens the library on first use even though there is no
// result to return.
void av_parser_close(AVCodecParserContext* s) {
    DEFERRED_REAL(avcodec, av_parser_close)(s);
}

}  // extern "C"
