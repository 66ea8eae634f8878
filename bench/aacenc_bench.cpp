// Speed of the fixed-point AAC encoder on a WAV file (16-bit stereo), beside
// FFmpeg's native AAC encoder at the same rate and bit rate on the same input.
// A speed comparison only: FFmpeg's output is not looked at. For the HE-AAC
// formats the SBR encoder alone is timed on the same input too, for its share.
//
//   aacenc_bench [file.wav|-] [bit rate] [format]   (default: 10 s of generated
//       music-like 48 kHz stereo ("-"), 128000 bit/s, format 0 AAC-LC;
//       1 HE-AAC, 2 HE-AAC v2)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codec/aacenc.h"
#include "sbr_encoder.h"

namespace {

struct Wav {
    int rate = 0;
    std::vector<int16_t> pcm;  // interleaved stereo
};

// Loads the whole file, then walks the RIFF chunks from byte 12, each an 8-byte header
// (four-letter id, little-endian size) before its body. It succeeds only at the first data chunk,
// and only if a fmt chunk before it declared 2 channels of 16 bits; data ahead of fmt, or no data
// chunk, gives false.
bool readWav(const char* path, Wav* w) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4)) return false;
    int channels = 0, bits = 0;
    for (size_t p = 12; p + 8 <= d.size();) {
        uint32_t size = d[p + 4] | d[p + 5] << 8 | d[p + 6] << 16 | (uint32_t)d[p + 7] << 24;
        // Channel count, rate and bits per sample sit at bytes 2, 4 and 14 of the fmt body, which
        // starts at p + 8.
        if (!std::memcmp(&d[p], "fmt ", 4) && p + 24 <= d.size()) {
            channels = d[p + 10] | d[p + 11] << 8;
            w->rate = d[p + 12] | d[p + 13] << 8 | d[p + 14] << 16 | d[p + 15] << 24;
            bits = d[p + 22] | d[p + 23] << 8;
        } else if (!std::memcmp(&d[p], "data", 4)) {
            if (channels != 2 || bits != 16) return false;
            // The declared size is clamped to the bytes actually present and rounded down to whole
            // 4-byte stereo pairs: 10 bytes left gives 8, two pairs.
            size_t bytes = std::min<size_t>(size, d.size() - p - 8) & ~size_t(3);
            w->pcm.resize(bytes / 2);
            std::memcpy(w->pcm.data(), &d[p + 8], bytes);
            return true;
        }
        // Odd-sized chunks carry one pad byte, so a chunk of size 5 at p moves p on by 14.
        p += 8 + size + (size & 1);
    }
    return false;
}

// Builds a repeatable signal (seed 1): per channel, eight harmonics of 196 Hz (left) or 220 Hz
// (right) under an envelope that restarts every 0.5 s, plus low-passed Gaussian noise, clipped to
// 16 bits.
Wav generate(int rate, double seconds) {
    Wav w;
    w.rate = rate;
    std::mt19937 rng(1);
    std::normal_distribution<double> g(0, 1);
    double lp[2] = {0, 0};
    for (size_t i = 0; i < (size_t)(rate * seconds); ++i) {
        double t = (double)i / rate;
        for (int c = 0; c < 2; ++c) {
            // The envelope falls from 1 at each restart to exp(-2), about 0.14, just before the
            // next; harmonic h gets 4000 / h, so the tone alone peaks near 10900.
            double env = std::exp(-4 * std::fmod(t, 0.5)), f = c ? 220.0 : 196.0, x = 0;
            for (int h = 1; h <= 8; ++h) x += env * 4000 / h * std::sin(2 * M_PI * f * h * t);
            lp[c] = 0.9 * lp[c] + 0.1 * g(rng) * 6000;
            w.pcm.push_back((int16_t)std::max(-32768.0, std::min(32767.0, x + lp[c])));
        }
    }
    return w;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    Wav wav;
    // A path other than "-" is read as a file; no argument or "-" gives 10 s of the generated
    // signal.
    if (argc > 1 && std::strcmp(argv[1], "-") != 0) {
        if (!readWav(argv[1], &wav)) {
            std::fprintf(stderr, "%s: not a 16-bit stereo WAV file\n", argv[1]);
            return 1;
        }
    } else {
        wav = generate(48000, 10.0);
    }
    const int bitRate = argc > 2 ? std::atoi(argv[2]) : 128000;
    const int format = argc > 3 ? std::atoi(argv[3]) : 0;

    // Ours.
    AacEncConfig cfg;
    AacEncDefaultConfig(&cfg, format);
    cfg.sampleRate = wav.rate;
    cfg.bitRate = bitRate;
    AacPlusEncoder* h = nullptr;
    if (AacEncOpen(&h, &cfg) != 0) {
        std::fprintf(stderr, "AacEncOpen failed for %d Hz, %d bit/s\n", wav.rate, bitRate);
        return 1;
    }
    // cfg.coderFormat is read back after the open, so the step, the SBR timing and the printed
    // name follow the format actually used.
    if (cfg.coderFormat != format) std::printf("format %d falls back to %d\n", format, cfg.coderFormat);
    // That is 1024 stereo pairs per call for AAC-LC and 2048 for the HE-AAC formats.
    const size_t step = cfg.coderFormat == 0 ? 2048 : 4096;  // values a call
    // Whole calls only; any tail is dropped. For 10 s at 48 kHz (960000 values) AAC-LC makes 468
    // calls and HE-AAC 234, both giving 468 frames and audio = 468 * 1024 / 48000 = 9.984 s for
    // both encoders.
    const size_t calls = wav.pcm.size() / step;
    const size_t frames = calls * step / 2048;  // FFmpeg's frames of 1024 pairs
    const double audio = (double)frames * 1024 / wav.rate;
    // One output buffer is reused by every call; only the returned lengths are kept, summed into
    // ourBytes.
    std::vector<uint8_t> out(kAacEncMinOutputBytes);
    size_t ourBytes = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t f = 0; f < calls; ++f) {
        int32_t len = 0;
        AacEncEncodeFrame(h, wav.pcm.data() + step * f, out.data(), &len);
        ourBytes += (size_t)len;
    }
    auto t1 = std::chrono::steady_clock::now();
    AacEncClose(h);
    const double ours = seconds(t0, t1);

    // The SBR (and PS) analysis alone, as the encoder opens it.
    double sbr = 0;
    if (cfg.coderFormat == 1 || cfg.coderFormat == 2) {
        // Work buffers handed to SbrEncOpen; being static, they outlive the encoder that uses
        // them.
        static int32_t spectrum[2048], scratch[4091];
        aacenc::SbrConfig sc{};
        aacenc::SbrConfigDefaults(&sc);
        sc.usePs = cfg.coderFormat == 2 ? 1 : 0;
        aacenc::SbrConfigFromTuning(&sc, (uint32_t)bitRate, (uint16_t)cfg.nChannelsOut, (uint32_t)wav.rate / 2, 8,
                                    24000);
        aacenc::SbrEncoder* enc = nullptr;
        int16_t bw = 0;
        // If the open fails, sbr stays 0 and its line is not printed.
        if (aacenc::SbrEncOpen(&enc, &sc, &bw, spectrum, scratch) == 0) {
            std::vector<int16_t> core(1024);
            uint8_t payload[aacenc::kSbrPayloadBytes];
            int16_t count = 0;
            auto s0 = std::chrono::steady_clock::now();
            // Same input and number of calls as the full encoder, so this time is a share of the
            // encoder's; what lands in core is not used.
            for (size_t f = 0; f < calls; ++f)
                aacenc::SbrEncFrame(enc, wav.pcm.data() + step * f, core.data(), 2, &count, payload);
            sbr = seconds(s0, std::chrono::steady_clock::now());
            aacenc::SbrEncClose(enc);
        }
    }

    // FFmpeg's native encoder (float planar input, converted before timing).
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) {
        std::fprintf(stderr, "no FFmpeg AAC encoder\n");
        return 1;
    }
    ctx->sample_rate = wav.rate;
    ctx->bit_rate = bitRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, 2);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        std::fprintf(stderr, "avcodec_open2 failed\n");
        return 1;
    }
    // Input frames are converted before the clock starts: pair i, channel c of frame f is
    // interleaved value 2048 * f + 2 * i + c (f = 1, i = 3, c = 1 gives 2055), scaled to floats in
    // [-1, 1).
    std::vector<AVFrame*> inFrames;
    for (size_t f = 0; f < frames; ++f) {
        AVFrame* fr = av_frame_alloc();
        fr->nb_samples = ctx->frame_size;
        fr->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&fr->ch_layout, &ctx->ch_layout);
        av_frame_get_buffer(fr, 0);
        for (int c = 0; c < 2; ++c) {
            float* dst = (float*)fr->data[c];
            for (int i = 0; i < ctx->frame_size; ++i) dst[i] = wav.pcm[2048 * f + 2 * i + c] / 32768.0f;
        }
        fr->pts = (int64_t)(f * 1024);
        inFrames.push_back(fr);
    }
    AVPacket* pkt = av_packet_alloc();
    size_t theirBytes = 0;
    auto t2 = std::chrono::steady_clock::now();
    // One pass more than there are frames: the last sends nullptr to flush the encoder, so packets
    // it still holds are drained and counted; after each send every ready packet is taken.
    for (size_t f = 0; f <= frames; ++f) {
        avcodec_send_frame(ctx, f < frames ? inFrames[f] : nullptr);
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            theirBytes += (size_t)pkt->size;
            av_packet_unref(pkt);
        }
    }
    auto t3 = std::chrono::steady_clock::now();
    const double theirs = seconds(t2, t3);
    for (AVFrame* fr : inFrames) av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);

    static const char* const kNames[3] = {"AAC-LC", "HE-AAC", "HE-AAC v2"};
    std::printf("input: %.2f s, %d Hz stereo, %d bit/s\n", audio, wav.rate, bitRate);
    // Bit rate from the byte count: 160000 bytes over 9.984 s gives 160000 * 8 / 9.984 / 1000,
    // about 128.2 kbit/s.
    std::printf("fixed-point %-9s %8.3f s  %7.1f x realtime  %.1f kbit/s\n", kNames[cfg.coderFormat], ours,
                audio / ours, ourBytes * 8 / audio / 1000);
    if (sbr > 0) std::printf("  SbrEncFrame alone: %8.3f s  (%.0f %% of the encoder's time)\n", sbr, 100 * sbr / ours);
    std::printf("FFmpeg native aac:  %8.3f s  %7.1f x realtime  %.1f kbit/s\n", theirs, audio / theirs,
                theirBytes * 8 / audio / 1000);
    // Above 1 when the fixed-point encoder took less time than FFmpeg's.
    std::printf("speed ratio (ours / FFmpeg): %.2f\n", theirs / ours);
    return 0;
}
