// Speed of the fixed-point MP3 encoder beside FFmpeg's fixed-point MP2 encoder
// (mp2fixed, which shares the analysis filterbank) at the same rate and bit rate
// on the same input, for 44.1 kHz stereo at 128 kbit/s and 48 kHz stereo at
// 320 kbit/s; and the heap one instance holds. A speed comparison only: FFmpeg's
// output is not looked at.
//
//   mp3enc_bench [seconds]   (default 20 s of generated music-like stereo)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codec/mp3enc.h"

namespace {

// Planar stereo: harmonics with a decaying envelope over low-passed noise.
std::vector<int16_t> generate(int rate, double seconds, std::vector<int16_t>* right) {
    // Returns the left channel and fills *right, each with rate * seconds samples.
    std::vector<int16_t> left;
    // Fixed seed: every run, and both encoders within it, get identical samples.
    std::mt19937 rng(1);
    std::normal_distribution<double> g(0, 1);
    double lp[2] = {0, 0};
    for (size_t i = 0; i < (size_t)(rate * seconds); ++i) {
        const double t = (double)i / rate;
        for (int c = 0; c < 2; ++c) {
            // Left uses 196 Hz, right 220 Hz; the envelope restarts every half second, e.g. at t =
            // 0.25 it is e^-1, about 0.37.
            double env = std::exp(-4 * std::fmod(t, 0.5)), f = c ? 220.0 : 196.0, x = 0;
            // Eight harmonics at 4000/h each: 4000 for the fundamental, 500 for the eighth.
            for (int h = 1; h <= 8; ++h) x += env * 4000 / h * std::sin(2 * M_PI * f * h * t);
            // One-pole low-pass of Gaussian noise, with separate state per channel.
            lp[c] = 0.9 * lp[c] + 0.1 * g(rng) * 6000;
            // Sums beyond 16 bits are clipped to the int16 range rather than wrapped.
            const int16_t v = (int16_t)std::max(-32768.0, std::min(32767.0, x + lp[c]));
            (c ? *right : left).push_back(v);
        }
    }
    return left;
}

double since(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

struct Result {
    double seconds = 0;
    size_t bytes = 0;
    // Heap growth from open, by mallinfo2's bytes in use; runMp2 leaves it at 0.
    size_t heap = 0;
};

Result runOurs(int rate, int bitRate, const std::vector<int16_t>& l, const std::vector<int16_t>& r, size_t frames) {
    Result res;
    Mp3EncConfig cfg;
    Mp3EncDefaultConfig(&cfg);
    cfg.sampleRate = (uint32_t)rate;
    cfg.bitRate = bitRate;
    // uordblks is the allocator's bytes in use, so its change across open is the instance's heap.
    const size_t before = mallinfo2().uordblks;
    Mp3EncHandle h = nullptr;
    if (Mp3EncOpen(&h, &cfg) != 0) {
        std::fprintf(stderr, "Mp3EncOpen failed for %d Hz, %d bit/s\n", rate, bitRate);
        std::exit(1);
    }
    res.heap = mallinfo2().uordblks - before;
    // Each frame's PCM area holds 1152 left samples, then 1152 right samples.
    std::vector<int16_t> area(kMp3EncPcmAreaSamples);
    std::vector<uint8_t> out(kMp3EncMinOutputBytes);
    const auto t0 = std::chrono::steady_clock::now();
    // frames is whole 1152-sample frames only, so a partial frame of input at the end is never
    // read.
    for (size_t f = 0; f < frames; ++f) {
        std::memcpy(area.data(), &l[1152 * f], 1152 * sizeof(int16_t));
        std::memcpy(area.data() + 1152, &r[1152 * f], 1152 * sizeof(int16_t));
        uint16_t len = 0;
        Mp3EncEncodeFrame(h, area.data(), out.data(), &len);
        // Encoded bytes per frame add up to give the achieved bit rate in main.
        res.bytes += len;
    }
    res.seconds = since(t0);
    // Encoding allocates nothing: the heap in use is still what open took.
    res.heap = std::max(res.heap, (size_t)(mallinfo2().uordblks - before));
    Mp3EncClose(h);
    return res;
}

Result runMp2(int rate, int bitRate, const std::vector<int16_t>& l, const std::vector<int16_t>& r, size_t frames) {
    Result res;
    const AVCodec* codec = avcodec_find_encoder_by_name("mp2fixed");
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) {
        std::fprintf(stderr, "no FFmpeg mp2fixed encoder\n");
        std::exit(1);
    }
    ctx->sample_rate = rate;
    ctx->bit_rate = bitRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 2);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        std::fprintf(stderr, "avcodec_open2 failed\n");
        std::exit(1);
    }
    // All input frames are built before timing starts, so only encoding is measured.
    std::vector<AVFrame*> in;
    for (size_t f = 0; f < frames; ++f) {
        AVFrame* fr = av_frame_alloc();
        fr->nb_samples = ctx->frame_size;
        fr->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_copy(&fr->ch_layout, &ctx->ch_layout);
        av_frame_get_buffer(fr, 0);
        int16_t* dst = (int16_t*)fr->data[0];
        // MP2 frames hold 1152 samples, matching the 1152 stride used to index l and r; S16
        // interleaves left and right sample by sample.
        for (int i = 0; i < ctx->frame_size; ++i) {
            dst[2 * i] = l[1152 * f + (size_t)i];
            dst[2 * i + 1] = r[1152 * f + (size_t)i];
        }
        fr->pts = (int64_t)(f * 1152);
        in.push_back(fr);
    }
    AVPacket* pkt = av_packet_alloc();
    const auto t0 = std::chrono::steady_clock::now();
    // The extra pass sends a null frame to flush the encoder, so packets it still holds are
    // counted.
    for (size_t f = 0; f <= frames; ++f) {
        avcodec_send_frame(ctx, f < frames ? in[f] : nullptr);
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            res.bytes += (size_t)pkt->size;
            av_packet_unref(pkt);
        }
    }
    // Only send and receive are timed, matching runOurs' per-frame copy and encode loop.
    res.seconds = since(t0);
    for (AVFrame* fr : in) av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return res;
}

}  // namespace

int main(int argc, char** argv) {
    const double secs = argc > 1 ? std::atof(argv[1]) : 20.0;
    av_log_set_level(AV_LOG_ERROR);
    // Standard output's buffer is taken now, not inside the first open's banner.
    std::printf("mp3enc_bench: %.0f s per run\n", secs);
    const struct {
        int rate, bitRate;
    } runs[] = {{44100, 128000}, {48000, 320000}};
    for (auto& run : runs) {
        std::vector<int16_t> right;
        const std::vector<int16_t> left = generate(run.rate, secs, &right);
        // E.g. 20 s at 44100 Hz is 882000 samples, 765 whole frames (765.625 cut), so 19.98 s of
        // audio.
        const size_t frames = left.size() / 1152;
        const double audio = (double)frames * 1152 / run.rate;
        const Result ours = runOurs(run.rate, run.bitRate, left, right, frames);
        const Result mp2 = runMp2(run.rate, run.bitRate, left, right, frames);
        std::printf("input: %.2f s, %d Hz stereo, %d bit/s\n", audio, run.rate, run.bitRate);
        // Achieved kbit/s is bytes times 8 over audio seconds over 1000; real time is audio
        // seconds over encode seconds.
        std::printf("  fixed-point MP3:  %8.3f s  %7.1f x realtime  %.1f kbit/s  instance heap %zu bytes\n",
                    ours.seconds, audio / ours.seconds, ours.bytes * 8 / audio / 1000, ours.heap);
        std::printf("  FFmpeg mp2fixed:  %8.3f s  %7.1f x realtime  %.1f kbit/s\n", mp2.seconds, audio / mp2.seconds,
                    mp2.bytes * 8 / audio / 1000);
        // Above 1 means the fixed-point MP3 encoder finished faster than mp2fixed.
        std::printf("  speed ratio (ours / mp2fixed): %.2f\n", mp2.seconds / ours.seconds);
    }
    return 0;
}
