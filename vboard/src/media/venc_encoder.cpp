// libavcodec behind the encoder channels. H.264 and H.265 run with the fastest
// presets, no B-frames, no lookahead, no scene cut, a closed GOP of exactly G
// pictures and the parameter sets repeated on every IDR, so that each key frame
// carries its headers the way the stream loop expects.
#include "venc_encoder.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace vboard {
namespace media {
namespace {

// The quantisation tables of the JPEG standard (Annex K.1), in row order: the
// engine scales them by the picture's quality and writes both, luminance and
// chrominance; an RTP receiver builds the header of a 4:2:0 picture from
// exactly two (RFC 2435).
const uint16_t kLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint16_t kChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A copy the codec context holds: avcodec_free_context frees the intra
// matrix, close() the chroma one, which this libavcodec leaves behind.
uint16_t* owned_matrix(const uint16_t (&m)[64]) {
    uint16_t* out = static_cast<uint16_t*>(av_malloc(sizeof m));
    if (out) memcpy(out, m, sizeof m);
    return out;
}

}  // namespace

bool parse_config(const VENC_CHN_ATTR_S& a, venc_config& c) {
    c = venc_config();
    c.payload = a.enType;
    c.kind = a.enRcMode;
    c.width = static_cast<int>(a.u32Width);
    c.height = static_cast<int>(a.u32Height);
    const uint32_t* w = a.au32Rc;  // words 9..17
    switch (a.enRcMode) {
        case VENC_RC_MODE_H264CBR:
        case VENC_RC_MODE_H264VBR:
        case VENC_RC_MODE_H265CBR:
        case VENC_RC_MODE_H265VBR:
            c.gop = w[0], c.src_fps = w[2], c.dst_fps = w[3], c.kbps = w[4];
            break;
        case VENC_RC_MODE_H264FIXQP:
        case VENC_RC_MODE_H265FIXQP:
            c.gop = w[0], c.src_fps = w[1], c.dst_fps = w[2], c.i_qp = w[3], c.p_qp = w[4];
            break;
        case VENC_RC_MODE_MJPEGCBR:
        case VENC_RC_MODE_MJPEGVBR:
            c.gop = 1, c.src_fps = w[1], c.dst_fps = w[2], c.kbps = w[3];
            break;
        case VENC_RC_MODE_MJPEGFIXQP:
            c.gop = 1, c.src_fps = w[0], c.dst_fps = w[1], c.quality = w[2];
            break;
        case VENC_RC_MODE_JPEG:
            c.gop = 1, c.src_fps = 30, c.dst_fps = 30, c.quality = 90;
            break;
        default:
            return false;
    }
    bool h26x = c.payload == PT_H264 || c.payload == PT_H265;
    if (h26x && c.kind == VENC_RC_MODE_JPEG) return false;
    if (c.payload == PT_JPEG && c.kind != VENC_RC_MODE_JPEG) return false;
    if (c.width < 16 || c.height < 16 || c.width > 4096 || c.height > 4096) return false;
    if (c.gop == 0 || c.gop > 10000) c.gop = 30;
    if (c.src_fps == 0 || c.src_fps > 240) c.src_fps = 30;
    if (c.dst_fps == 0 || c.dst_fps > 240) c.dst_fps = c.src_fps;
    if (c.quality == 0 || c.quality > 99) c.quality = 90;
    return true;
}

venc_codec::~venc_codec() { close(); }

void venc_codec::close() {
    if (ctx_) {
        av_freep(&ctx_->chroma_intra_matrix);
        avcodec_free_context(&ctx_);
    }
    if (frame_) av_frame_free(&frame_);
    if (pkt_) av_packet_free(&pkt_);
}

bool venc_codec::open(const venc_config& cfg) {
    close();
    av_log_set_level(AV_LOG_ERROR);
    cfg_ = cfg;
    pending_ = cfg;
    reopen_at_idr_ = false;
    index_ = 0;
    since_idr_ = 0;
    const char* name = cfg.payload == PT_H264 ? "libx264" : cfg.payload == PT_H265 ? "libx265" : "mjpeg";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return false;
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !pkt_) {
        close();
        return false;
    }
    ctx_->width = cfg.width & ~1;
    ctx_->height = cfg.height & ~1;
    ctx_->framerate = AVRational{static_cast<int>(cfg.dst_fps), 1};
    ctx_->time_base = AVRational{1, static_cast<int>(cfg.dst_fps)};
    ctx_->thread_count = 1;
    ctx_->max_b_frames = 0;
    ctx_->gop_size = static_cast<int>(cfg.gop);
    int64_t bps = static_cast<int64_t>(cfg.kbps) * 1000;
    bool cbr = cfg.kind == VENC_RC_MODE_H264CBR || cfg.kind == VENC_RC_MODE_H265CBR || cfg.kind == VENC_RC_MODE_MJPEGCBR;
    bool vbr = cfg.kind == VENC_RC_MODE_H264VBR || cfg.kind == VENC_RC_MODE_H265VBR || cfg.kind == VENC_RC_MODE_MJPEGVBR;
    if ((cbr || vbr) && bps > 0) {
        ctx_->bit_rate = cbr ? bps : bps * 3 / 4;
        ctx_->rc_max_rate = bps;
        ctx_->rc_buffer_size = static_cast<int>(std::min<int64_t>(bps, INT32_MAX));
    }
    std::string params;
    if (cfg.payload == PT_H264 || cfg.payload == PT_H265) {
        ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
        av_opt_set(ctx_->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx_->priv_data, "tune", "zerolatency", 0);
        av_opt_set(ctx_->priv_data, "forced-idr", "1", 0);
        std::string g = std::to_string(cfg.gop);
        params = "keyint=" + g + ":min-keyint=" + g + ":scenecut=0:bframes=0:rc-lookahead=0:repeat-headers=1";
        bool fixqp = cfg.kind == VENC_RC_MODE_H264FIXQP || cfg.kind == VENC_RC_MODE_H265FIXQP;
        if (fixqp) {
            uint32_t qp = std::min<uint32_t>(cfg.p_qp ? cfg.p_qp : 30, 51);
            double ratio = pow(2.0, (static_cast<double>(cfg.p_qp) - static_cast<double>(cfg.i_qp)) / 6.0);
            params += ":qp=" + std::to_string(qp) + ":ipratio=" + std::to_string(ratio < 1.0 ? 1.0 : ratio);
        }
        if (cfg.payload == PT_H264) {
            params += ":open-gop=0:sliced-threads=0:threads=1";
            av_opt_set(ctx_->priv_data, "x264-params", params.c_str(), 0);
        } else {
            params += ":open-gop=0:frame-threads=1:pools=none:log-level=none:info=0";
            av_opt_set(ctx_->priv_data, "x265-params", params.c_str(), 0);
        }
    } else {
        ctx_->pix_fmt = AV_PIX_FMT_YUVJ420P;  // full range
        ctx_->color_range = AVCOL_RANGE_JPEG;
        // The engine writes the standard Huffman tables (JPEG Annex K.3) into
        // every picture, never tables fitted to the picture: RTP carries JPEG
        // only with those (RFC 2435).
        av_opt_set(ctx_->priv_data, "huffman", "default", 0);
        ctx_->intra_matrix = owned_matrix(kLumaQuant);
        ctx_->chroma_intra_matrix = owned_matrix(kChromaQuant);
        if (!ctx_->intra_matrix || !ctx_->chroma_intra_matrix) {
            close();
            return false;
        }
        if (!(cbr || vbr) || bps == 0) {
            // Fixed quality: 90 maps to qscale 3, 99 to 1.
            ctx_->flags |= AV_CODEC_FLAG_QSCALE;
            ctx_->global_quality = FF_QP2LAMBDA * std::max(1, static_cast<int>((100 - cfg.quality) / 3));
        }
    }
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
        close();
        return false;
    }
    frame_->format = ctx_->pix_fmt;
    frame_->width = ctx_->width;
    frame_->height = ctx_->height;
    if (av_frame_get_buffer(frame_, 0) < 0) {
        close();
        return false;
    }
    return true;
}

void venc_codec::retune(uint32_t dst_fps, uint32_t kbps) {
    if (!ctx_) return;
    pending_.dst_fps = dst_fps ? dst_fps : pending_.dst_fps;
    pending_.kbps = kbps;
    if (cfg_.payload == PT_H264) {
        // libx264 reconfigures itself when these change between two pictures.
        int64_t bps = static_cast<int64_t>(kbps) * 1000;
        if (bps > 0 && ctx_->rc_max_rate > 0) {
            bool vbr = cfg_.kind == VENC_RC_MODE_H264VBR;
            ctx_->bit_rate = vbr ? bps * 3 / 4 : bps;
            ctx_->rc_max_rate = bps;
            ctx_->rc_buffer_size = static_cast<int>(std::min<int64_t>(bps, INT32_MAX));
        }
        cfg_.kbps = kbps;
        cfg_.dst_fps = pending_.dst_fps;
    } else if (cfg_.payload == PT_H265) {
        reopen_at_idr_ = pending_.kbps != cfg_.kbps || pending_.dst_fps != cfg_.dst_fps;
    } else {
        // Every MJPEG picture stands alone: reopen before the next one.
        open(pending_);
    }
}

bool venc_codec::encode(const picture& pic, bool force_idr, std::vector<uint8_t>& out) {
    out.clear();
    if (!ctx_) return false;
    bool scheduled_idr = since_idr_ >= cfg_.gop;
    if (reopen_at_idr_ && scheduled_idr && !open(pending_)) return false;
    if (scheduled_idr) since_idr_ = 0;
    if (av_frame_make_writable(frame_) < 0) return false;
    int w = ctx_->width, h = ctx_->height;
    if (pic.width != w || pic.height != h) return false;
    for (int r = 0; r < h; ++r) memcpy(frame_->data[0] + r * frame_->linesize[0], &pic.y[static_cast<size_t>(r) * w], w);
    for (int r = 0; r < h / 2; ++r) {
        memcpy(frame_->data[1] + r * frame_->linesize[1], &pic.u[static_cast<size_t>(r) * (w / 2)], w / 2);
        memcpy(frame_->data[2] + r * frame_->linesize[2], &pic.v[static_cast<size_t>(r) * (w / 2)], w / 2);
    }
    if (ctx_->pix_fmt == AV_PIX_FMT_YUVJ420P) {
        // Studio range in, full range out.
        for (int r = 0; r < h; ++r) {
            uint8_t* row = frame_->data[0] + r * frame_->linesize[0];
            for (int c = 0; c < w; ++c) row[c] = static_cast<uint8_t>(std::clamp((row[c] - 16) * 255 / 219, 0, 255));
        }
        for (int p = 1; p < 3; ++p)
            for (int r = 0; r < h / 2; ++r) {
                uint8_t* row = frame_->data[p] + r * frame_->linesize[p];
                for (int c = 0; c < w / 2; ++c) row[c] = static_cast<uint8_t>(std::clamp((row[c] - 128) * 255 / 224 + 128, 0, 255));
            }
    }
    frame_->pts = index_++;
    frame_->pict_type = force_idr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (force_idr) since_idr_ = 0;
    ++since_idr_;
    if (avcodec_send_frame(ctx_, frame_) < 0) return false;
    for (;;) {
        int r = avcodec_receive_packet(ctx_, pkt_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) return false;
        out.insert(out.end(), pkt_->data, pkt_->data + pkt_->size);
        av_packet_unref(pkt_);
    }
    return true;
}

}  // namespace media
}  // namespace vboard

// libx265 3.5 keeps a few small blocks of every encoder it opens after the
// encoder is closed (its copied parameters and filter tables); the leak checker
// of sanitizer builds is told so, and nothing else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
