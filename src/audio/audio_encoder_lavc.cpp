// MP2, AC-3 and Opus through libavcodec (send/receive API), AC-3's float
// planes through libswresample.
#include <stdio.h>

#include <cstring>

#include "audio/audio_encoder.h"
#include "audio/audio_out.h"
#include "delivery/ffmpeg_muxer.h"
#include "delivery/i_muxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Finds the encoder for `id`, sets up a context with the default stereo layout and the given
// profile, format, rate and bit rate, then opens it. Every failure prints and returns null,
// freeing any context already allocated, so callers only need to test for null.
AVCodecContext* open_context(AVCodecID id, int profile, AVSampleFormat fmt, uint32_t rate, int bitrate,
                             const char* find_failure) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        printf("%s", find_failure);
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        printf("avcodec_alloc_context3 failed!\n");
        return nullptr;
    }
    ctx->codec_type = AVMEDIA_TYPE_AUDIO;
    ctx->profile = profile;
    ctx->sample_fmt = fmt;
    ctx->sample_rate = static_cast<int>(rate);
    ctx->bit_rate = bitrate;
    av_channel_layout_default(&ctx->ch_layout, 2);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        printf("avcodec_open2 failed\n");
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

int open_mp2(audio_encoder& e) {
    // The bit rate is snapped before the open test, so e.bitrate changes even when a context is
    // already open and this returns 0 without touching it.
    e.bitrate = mpeg_audio_bitrate_snap(e.bitrate);
    if (e.mp2) return 0;
    e.mp2 = open_context(AV_CODEC_ID_MP2, 1, AV_SAMPLE_FMT_S16, e.sample_rate, e.bitrate,
                         "avcodec_find_encoder failed!\n");
    if (!e.mp2) {
        printf("mp2 encoder open failed\n");
        return -1;
    }
    // Bytes per channel of 16-bit samples: a frame_size of 1152 gives 2304, the exact block size
    // audio_lavc_encode then accepts.
    e.mp2_frame_bytes = 2 * e.mp2->frame_size;
    printf("%s:%d frame_size=%d\n", "open", 62, e.mp2_frame_bytes);
    return 0;
}

int open_ac3(audio_encoder& e) {
    if (e.ac3) return 0;
    e.ac3 = open_context(AV_CODEC_ID_AC3, 20, AV_SAMPLE_FMT_FLTP, e.sample_rate, e.bitrate,
                         "avcodec_find_encoder failed!\n");
    if (!e.ac3) {
        printf("ac3 encoder open failed\n");
        return -1;
    }
    e.ac3_frame_bytes = 2 * e.ac3->frame_size;
    printf("%s:%d frame_size=%d\n", "open", 74, e.ac3_frame_bytes);
    // Mono in and out at the same rate, so the resampler only turns S16 into float;
    // audio_lavc_encode runs it once per channel.
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const int rate = static_cast<int>(e.sample_rate);
    if (swr_alloc_set_opts2(&e.swr, &mono, AV_SAMPLE_FMT_FLTP, rate, &mono, AV_SAMPLE_FMT_S16, rate, 0, nullptr) < 0 ||
        !e.swr) {
        printf("swr_alloc failed\n");
        printf("ac3 encoder open failed\n");
        return -1;
    }
    // When initialisation fails the resampler is freed and swr is left null, and audio_lavc_encode
    // then converts by dividing by 32768.
    if (swr_init(e.swr) < 0) swr_free(&e.swr);
    // The planes are kept across closes, so they are sized once for one second at the first open's
    // rate. After a reopen at a higher rate, plane_samples makes audio_lavc_encode drop frames
    // longer than the planes.
    if (!e.planes[0]) {
        const int line = av_samples_get_buffer_size(nullptr, 1, rate, AV_SAMPLE_FMT_FLTP, 0);
        if (line <= 0) {
            printf("av_samples_get_buffer_size failed\n");
            printf("ac3 encoder open failed\n");
            return -1;
        }
        for (float*& p : e.planes) p = static_cast<float*>(av_mallocz(static_cast<size_t>(line)));
        e.plane_samples = rate;
        printf("%s:swr line size %d\n", "open", line);
    }
    return 0;
}

int open_opus(audio_encoder& e) {
    if (e.opus) return 0;
    e.opus = open_context(AV_CODEC_ID_OPUS, 0, AV_SAMPLE_FMT_S16, e.sample_rate, e.bitrate,
                          "avcodec_find_encoder opus_encode failed!\n");
    if (!e.opus) {
        printf("opus encoder open failed\n");
        return -1;
    }
    // Opus keeps its frame size in samples, unlike the byte counts for MP2 and AC-3;
    // audio_lavc_encode compares it with bytes / 2.
    e.opus_frame_samples = e.opus->frame_size;
    printf("%s:%d frame_size=%d\n", "open", 73, e.opus_frame_samples);
    if (!e.opus_buffers[0]) {
        // One second of 16-bit samples per channel: 48000 Hz gives 96000 bytes.
        const int line = static_cast<int>(e.sample_rate) * 2;
        for (int16_t*& p : e.opus_buffers) p = static_cast<int16_t*>(av_mallocz(static_cast<size_t>(line)));
        e.opus_buffer_samples = static_cast<int>(e.sample_rate);
        printf("%s: line size %d\n", "opus_encoder_open", line);
    }
    return 0;
}

// Sends one frame and hands on every packet it releases, all with the frame's stamp.
void send_and_drain(audio_encoder& e, AVCodecContext* ctx, AVFrame* frame, int64_t pts,
                    void (*out)(int, const uint8_t*, uint32_t, int64_t)) {
    // Each packet this send releases gets this frame's stamp. A packet the codec releases later
    // comes out on a later call, with that call's stamp.
    if (avcodec_send_frame(ctx, frame) < 0) {
        printf("avcodec_encode_audio2 error!\n");
        return;
    }
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return;
    for (;;) {
        const int r = avcodec_receive_packet(ctx, pkt);
        // EAGAIN (the codec wants more input) and EOF both end the drain normally.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
            printf("avcodec_encode_audio2 error!\n");
            break;
        }
        // The packet is unreferenced right after this call, so the writer must be done with the
        // bytes when it returns.
        out(e.group, pkt->data, static_cast<uint32_t>(pkt->size), pts);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

AVFrame* new_frame(AVCodecContext* ctx, int samples) {
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->nb_samples = samples;
    f->format = ctx->sample_fmt;
    f->sample_rate = ctx->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &ctx->ch_layout);
    // When the buffer cannot be allocated, av_frame_free nulls `f`, so callers only see null.
    if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    return f;
}

}  // namespace

void audio_lavc_release(audio_encoder& e) {
    audio_lavc_close(e);
    // av_freep nulls each pointer, so the next open allocates fresh buffers at its own rate.
    for (float*& p : e.planes) av_freep(&p);
    for (int16_t*& p : e.opus_buffers) av_freep(&p);
}

int audio_lavc_open(audio_encoder& e, int codec) {
    ffmpeg_init_once();
    // Opens only the codec asked for and leaves the other contexts as they are; an unhandled codec
    // returns -1.
    switch (codec) {
        case audio_mp2: return open_mp2(e);
        case audio_ac3: return open_ac3(e);
        case audio_opus: return open_opus(e);
        default: return -1;
    }
}

// Each free nulls its pointer, so a second close does nothing more. Clearing the frame sizes makes
// audio_lavc_encode skip every frame until a reopen.
void audio_lavc_close(audio_encoder& e) {
    avcodec_free_context(&e.mp2);
    avcodec_free_context(&e.ac3);
    avcodec_free_context(&e.opus);
    swr_free(&e.swr);
    e.mp2_frame_bytes = e.ac3_frame_bytes = e.opus_frame_samples = 0;
}

void audio_lavc_encode(audio_encoder& e, int codec, const int16_t* left, const int16_t* right, uint32_t bytes,
                       int64_t pts) {
    const int n = static_cast<int>(bytes / 2);
    if (codec == audio_mp2) {
        // Only a block of exactly one frame is encoded; a block of any other size is dropped
        // without output.
        if (!e.mp2 || e.mp2_frame_bytes != static_cast<int>(bytes)) return;
        AVFrame* f = new_frame(e.mp2, n);
        if (!f) return;
        int16_t* dst = reinterpret_cast<int16_t*>(f->data[0]);
        // Packed S16 layout: left and right samples alternate.
        for (int i = 0; i < n; ++i) {
            dst[2 * i] = left[i];
            dst[2 * i + 1] = right[i];
        }
        send_and_drain(e, e.mp2, f, pts, audio_out_mp2);
        av_frame_free(&f);
    } else if (codec == audio_ac3) {
        // The planes are filled up to n samples, so a frame longer than the planes is dropped.
        if (!e.ac3 || e.ac3_frame_bytes != static_cast<int>(bytes) || n > e.plane_samples) return;
        const int16_t* src[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            if (e.swr) {
                const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(src[c])};
                uint8_t* outp[1] = {reinterpret_cast<uint8_t*>(e.planes[c])};
                swr_convert(e.swr, outp, n, in, n);
            } else {
                // Scales to [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5.
                for (int i = 0; i < n; ++i) e.planes[c][i] = src[c][i] / 32768.0f;
            }
        }
        // The byte check above makes frame_size equal n, so the copies below fill each plane
        // exactly.
        AVFrame* f = new_frame(e.ac3, e.ac3->frame_size);
        if (!f) return;
        for (int c = 0; c < 2; ++c) std::memcpy(f->data[c], e.planes[c], sizeof(float) * static_cast<size_t>(n));
        send_and_drain(e, e.ac3, f, pts, audio_out_ac3);
        av_frame_free(&f);
    } else if (codec == audio_opus) {
        if (!e.opus || e.opus_frame_samples != n) return;
        AVFrame* f = new_frame(e.opus, n);
        if (!f) return;
        int16_t* dst = reinterpret_cast<int16_t*>(f->data[0]);
        for (int i = 0; i < n; ++i) {
            dst[2 * i] = left[i];
            dst[2 * i + 1] = right[i];
        }
        send_and_drain(e, e.opus, f, pts, audio_out_opus);
        av_frame_free(&f);
    }
}
