/*
 * Test oracles for the audio path: a generator for a -12 dBFS sine that continues across frames, a
 * single-bin Goertzel level meter, and two decoders that fill a decoded_audio with separate left
 * and right 16-bit samples. ffmpeg_decode writes the bytes to per-process scratch files, runs the
 * ffmpeg command line to get raw stereo s16le, reads back its output and stderr, and deletes the
 * files. opus_decode instead feeds packets one by one to libavcodec's Opus decoder and converts
 * interleaved or planar, integer or float frames into the same form.
 */
#include "audio_oracle.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

std::vector<int16_t> tone_frame(double hz, uint32_t rate, int n, uint32_t samples) {
    std::vector<int16_t> out(samples);
    // 32767 * 10^(-12/20) is about 8231, a peak 12 dB below full scale.
    const double amp = 32767.0 * std::pow(10.0, -12.0 / 20.0);
    for (uint32_t i = 0; i < samples; ++i) {
        // Frame n starts at sample n * samples, so consecutive frames join without a phase jump.
        const double t = (static_cast<double>(n) * samples + i) / rate;
        out[i] = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * hz * t)));
    }
    return out;
}

double tone_db(const std::vector<int16_t>& x, double hz, uint32_t rate) {
    // Goertzel recurrence at the single frequency hz.
    const double w = 2 * M_PI * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
    // The 1e-9 makes silence read about -90 dB instead of log(0). Power grows with the square of
    // the length, so only compare equal-length inputs.
    return 10 * std::log10(p + 1e-9);
}

std::string scratch_path(const std::string& name) {
    const char* root = getenv("TARKA_BOARD_ROOT");
    // The process id keeps concurrent test processes apart. Without the variable, pid 1234 and
    // "in.bin" give ".-1234-in.bin" in the working directory.
    return std::string(root ? root : ".") + "-" + std::to_string(getpid()) + "-" + name;
}

namespace {

std::string slurp(const std::string& path) {
    std::string s;
    // A file that cannot be opened reads as an empty string.
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        while (size_t n = fread(buf, 1, sizeof buf, f)) s.append(buf, n);
        fclose(f);
    }
    return s;
}

void split(const std::string& raw, decoded_audio& d) {
    // Each 4-byte frame is a left then right int16; a trailing partial frame is dropped.
    const size_t frames = raw.size() / 4;
    d.left.resize(frames);
    d.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        int16_t lr[2];
        memcpy(lr, raw.data() + 4 * i, 4);
        d.left[i] = lr[0];
        d.right[i] = lr[1];
    }
}

}  // namespace

decoded_audio ffmpeg_decode(const std::vector<uint8_t>& bytes, const std::string& format) {
    decoded_audio d;
    const std::string in = scratch_path("in.bin"), out = scratch_path("out.raw"), err = scratch_path("err.txt");
    if (FILE* f = fopen(in.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // An empty format lets ffmpeg probe the input. -xerror stops at the first decoding error,
    // which then appears in the error file.
    const std::string cmd = "ffmpeg -nostdin -v error -xerror -y " + (format.empty() ? "" : "-f " + format + " ") +
                            "-i '" + in + "' -ac 2 -f s16le '" + out + "' 2>'" + err + "'";
    const int rc = system(cmd.c_str());
    d.errors = slurp(err);
    split(slurp(out), d);
    // Success needs both exit status 0 and nothing written to stderr.
    d.ok = rc == 0 && d.errors.empty();
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return d;
}

decoded_audio opus_decode(const std::vector<std::vector<uint8_t>>& packets) {
    decoded_audio d;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_OPUS);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    // Without an Opus decoder or context, d comes back with no samples.
    if (!ctx) return d;
    ctx->sample_rate = 48000;
    ctx->request_sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 2);
    // An identification header as Ogg would carry it: 2 channels, 48000 Hz.
    static const uint8_t head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
    // libavcodec expects extradata followed by zeroed padding, which av_mallocz provides.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(sizeof head + AV_INPUT_BUFFER_PADDING_SIZE));
    if (ctx->extradata) {
        memcpy(ctx->extradata, head, sizeof head);
        ctx->extradata_size = sizeof head;
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return d;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = true;
    for (const std::vector<uint8_t>& p : packets) {
        if (av_new_packet(pkt, static_cast<int>(p.size())) < 0) break;
        memcpy(pkt->data, p.data(), p.size());
        if (avcodec_send_packet(ctx, pkt) < 0) ok = false;
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // Interleaved formats index 2 * i; planar float reads each channel's own plane. Float
            // samples are scaled by 32767 and truncated, with no clamping.
            for (int i = 0; i < frame->nb_samples; ++i) {
                if (frame->format == AV_SAMPLE_FMT_S16) {
                    const int16_t* s = reinterpret_cast<const int16_t*>(frame->data[0]);
                    d.left.push_back(s[2 * i]);
                    d.right.push_back(s[2 * i + 1]);
                } else if (frame->format == AV_SAMPLE_FMT_FLT) {
                    const float* s = reinterpret_cast<const float*>(frame->data[0]);
                    d.left.push_back(static_cast<int16_t>(s[2 * i] * 32767));
                    d.right.push_back(static_cast<int16_t>(s[2 * i + 1] * 32767));
                } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                    const float* l = reinterpret_cast<const float*>(frame->data[0]);
                    const float* r = reinterpret_cast<const float*>(frame->data[1]);
                    d.left.push_back(static_cast<int16_t>(l[i] * 32767));
                    d.right.push_back(static_cast<int16_t>(r[i] * 32767));
                } else {
                    ok = false;
                }
            }
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    d.ok = ok;
    return d;
}
