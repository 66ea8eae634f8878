/*
 * Wraps libavcodec's stream parser and its H.264 or HEVC decoder. feed lets the parser cut pieces
 * of any size into packets, sends each packet to the decoder and drains every picture the decoder
 * has finished. Draining copies planar 4:2:0 pictures into packed luma rows and interleaved V,U
 * pairs, and collects unregistered SEI payloads as user bytes. Pictures of other formats are
 * skipped, though their SEI is still collected. feed does nothing unless all four libav objects
 * were created.
 */
#include "vdec_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace vboard {
namespace media {

struct video_decoder::impl {
    AVCodecParserContext* parser = nullptr;
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;

    void drain(std::vector<decoded_picture>& pictures, std::vector<std::vector<uint8_t>>& user_data) {
        // Runs until avcodec_receive_frame returns non-zero, which is how the decoder says it
        // needs more input or has ended.
        while (avcodec_receive_frame(ctx, frame) == 0) {
            for (int i = 0; i < frame->nb_side_data; ++i) {
                const AVFrameSideData* sd = frame->side_data[i];
                if (sd->type == AV_FRAME_DATA_SEI_UNREGISTERED) user_data.emplace_back(sd->data, sd->data + sd->size);
            }
            if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) {
                decoded_picture pic;
                pic.width = frame->width;
                pic.height = frame->height;
                // A picture without a timestamp gets 0.
                pic.pts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : static_cast<uint64_t>(frame->best_effort_timestamp);
                for (int y = 0; y < frame->height; ++y) {
                    const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
                    pic.y.insert(pic.y.end(), row, row + frame->width);
                }
                // Chroma sizes round up: a 33x17 picture has 17 pairs in each of 9 rows, 34 bytes
                // a row.
                const int cw = (frame->width + 1) / 2, ch = (frame->height + 1) / 2;
                for (int y = 0; y < ch; ++y) {
                    const uint8_t* u = frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1];
                    const uint8_t* v = frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2];
                    for (int x = 0; x < cw; ++x) {
                        pic.vu.push_back(v[x]);
                        pic.vu.push_back(u[x]);
                    }
                }
                pictures.push_back(std::move(pic));
            }
            // Unreferencing lets the same AVFrame receive the next picture.
            av_frame_unref(frame);
        }
    }
};

video_decoder::video_decoder(bool hevc) : p_(new impl) {
    const AVCodecID id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    const AVCodec* codec = avcodec_find_decoder(id);
    p_->parser = av_parser_init(id);
    p_->ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (p_->ctx) {
        // With a single decoding thread, each packet's pictures come back from the drain that
        // follows it rather than being held back for frame threads.
        p_->ctx->thread_count = 1;
        // A context that fails to open is freed and left null, so ok() is false and feed returns
        // at once.
        if (avcodec_open2(p_->ctx, codec, nullptr) != 0) avcodec_free_context(&p_->ctx);
    }
    p_->pkt = av_packet_alloc();
    p_->frame = av_frame_alloc();
}

video_decoder::~video_decoder() {
    av_parser_close(p_->parser);
    avcodec_free_context(&p_->ctx);
    av_packet_free(&p_->pkt);
    av_frame_free(&p_->frame);
}

bool video_decoder::ok() const { return p_->parser && p_->ctx && p_->pkt && p_->frame; }

void video_decoder::feed(const uint8_t* data, size_t len, uint64_t pts, bool flush,
                         std::vector<decoded_picture>& pictures, std::vector<std::vector<uint8_t>>& user_data) {
    if (!ok()) return;
    auto send = [&](AVPacket* pkt) {
        avcodec_send_packet(p_->ctx, pkt);
        p_->drain(pictures, user_data);
    };
    // One pass over the bytes, then (when flushing) an empty pass that lets the
    // parser hand out the last picture.
    for (int pass = 0; pass < (flush ? 2 : 1); ++pass) {
        const uint8_t* at = pass == 0 ? data : nullptr;
        size_t left = pass == 0 ? len : 0;
        // The do-while runs the parser at least once even with nothing left, which is how the
        // empty flush pass reaches it.
        do {
            uint8_t* out = nullptr;
            int out_len = 0;
            const int used = av_parser_parse2(p_->parser, p_->ctx, &out, &out_len, at, static_cast<int>(left),
                                              static_cast<int64_t>(pts), AV_NOPTS_VALUE, 0);
            if (used < 0) return;
            // On the flush pass at stays null.
            at = at ? at + used : nullptr;
            left -= static_cast<size_t>(used);
            if (out_len > 0) {
                p_->pkt->data = out;
                p_->pkt->size = out_len;
                // The parser's pts is the one given with the bytes that started this packet.
                p_->pkt->pts = p_->parser->pts;
                send(p_->pkt);
            }
        } while (left > 0);
    }
    if (flush) {
        // A null packet puts the decoder into draining, so the drain returns the pictures it still
        // holds. Flushing the buffers then lets it accept a new stream.
        send(nullptr);
        avcodec_flush_buffers(p_->ctx);  // ready for the next stream
    }
}

}  // namespace media
}  // namespace vboard
