#include "audio/audio_encoder.h"

#include <stdio.h>

#include <atomic>
#include <cstring>

#include "audio/aac_config_check.h"
#include "audio/audio_out.h"
#include "delivery/i_muxer.h"
#include "system/sysutil.h"
#include "codec/mp3enc.h"

namespace {

std::atomic<uint32_t> g_mp3_closes{0};

bool is_aac(int codec) { return codec != audio_mp3 && codec != audio_mp2 && codec != audio_ac3 && codec != audio_opus; }

int open_mp3(audio_encoder& e, uint32_t rate) {
    const int snapped = mpeg_audio_bitrate_snap(e.bitrate);
    if (e.mp3) return 0;
    if (rate < 32000 || rate > 48000) {
        printf("mp3 encoder open failed\n");
        return -1;
    }
    Mp3EncConfig cfg;
    Mp3EncDefaultConfig(&cfg);
    cfg.bitRate = (snapped >= 32000 && snapped <= 320000) ? snapped : 128000;
    cfg.numChannels = 2;
    cfg.sampleRate = rate;
    cfg.bitsPerSample = 16;
    cfg.quality = 3;
    cfg.mpegVersion = 1;
    if (Mp3EncOpen(&e.mp3, &cfg) != 0) {
        e.mp3 = nullptr;
        printf("mp3 encoder open failed\n");
        return -1;
    }
    return 0;
}

int open_aac(audio_encoder& e, uint32_t rate) {
    if (e.aac) return 0;
    AacEncConfig cfg;
    if (AacEncDefaultConfig(&cfg, e.codec) != 0) {
        printf("aac encoder open failed\n");
        return -1;
    }
    cfg.sampleRate = static_cast<int32_t>(rate);
    cfg.bitRate = e.bitrate;
    cfg.bitsPerSample = 16;
    cfg.nChannelsIn = 2;
    if (aac_config_check(&cfg) != 0 || AacEncCheckConfig(&cfg) != 0 || AacEncOpen(&e.aac, &cfg) != 0) {
        e.aac = nullptr;
        printf("aac encoder open failed\n");
        return -1;
    }
    e.aac_config = cfg;  // the library writes back the format it fell back to
    return 0;
}

// Rounded to the nearest microsecond, either sign.
int64_t rounded_div(int64_t num, int64_t den) { return (num + (num >= 0 ? den / 2 : -den / 2)) / den; }

// Takes `samples` off the stamps of the waiting pieces; returns the stamp of
// the first of them, the piece's stamp plus its offset in the piece.
int64_t take_stamp(audio_encoder& e, uint32_t samples, int64_t fallback) {
    if (e.pieces.empty()) return fallback;
    const audio_encoder::pcm_piece& first = e.pieces.front();
    const int64_t pts = first.pts + rounded_div(int64_t(e.piece_used) * 1000000, e.sample_rate ? e.sample_rate : 1);
    while (samples > 0 && !e.pieces.empty()) {
        const uint32_t left = e.pieces.front().samples - e.piece_used;
        if (samples < left) {
            e.piece_used += samples;
            break;
        }
        samples -= left;
        e.pieces.pop_front();
        e.piece_used = 0;
    }
    return pts;
}

}  // namespace

int audio_frame_bytes(int codec) {
    switch (codec) {
        case audio_aac_lc: return 2048;
        case audio_he_aac:
        case audio_he_aac_v2: return 4096;
        case audio_mp3:
        case audio_mp2: return 2304;
        case audio_ac3: return 3072;
        case audio_opus: return 1920;
        case 13:
        case 14: return 1024;
        default: return 0;
    }
}

int mpeg_audio_bitrate_snap(int bitrate) {
    static const int kList[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    int k = bitrate / 1000;
    for (size_t i = 0; i + 1 < sizeof kList / sizeof kList[0]; ++i)
        if (k > kList[i] && k < kList[i + 1]) k = kList[i + 1];
    printf("mp3:%d\n", k * 1000);
    return k * 1000;
}

int audio_encoder_open(audio_encoder& e, int group, uint32_t capture_rate, uint32_t encoder_rate,
                       audio_encoder_params params) {
    const uint32_t a = capture_rate ? capture_rate : kAudioCaptureDefaultRate;
    const uint32_t d = encoder_rate ? encoder_rate : kAudioEncoderDefaultRate;
    e.group = group;
    e.codec = params.codec;
    e.sample_rate = d;
    e.bitrate = params.bitrate;
    e.resample = a != d;
    e.sah[0] = e.sah[1] = sample_hold_start(a, d);
    switch (params.codec) {
        case audio_mp3: return open_mp3(e, d);
        case audio_mp2:
        case audio_ac3:
        case audio_opus: return audio_lavc_open(e, params.codec);
        default: return open_aac(e, d);
    }
}

audio_encoder::~audio_encoder() {
    if (aac) AacEncClose(aac);
    if (mp3) Mp3EncClose(mp3);
    audio_lavc_release(*this);
}

void audio_encoder_close(audio_encoder& e) {
    if (e.aac) AacEncClose(e.aac);
    e.aac = nullptr;
    if (e.mp3) {
        Mp3EncClose(e.mp3);
        e.mp3 = nullptr;
        // Kept from the device: it reboots after 2000 MP3 closes.
        if (g_mp3_closes.fetch_add(1) + 1 > 2000) reboot_soon();
    }
    // A partial frame of a closed stream must not lead the next one.
    e.mp3_frames.clear();
    e.mp3_stamps.clear();
    audio_lavc_close(e);
    e.left.clear();
    e.right.clear();
    e.pieces.clear();
    e.piece_used = 0;
}

// F follows what the encoder opened: an HE-AAC request the library turned
// into AAC-LC takes 1024 samples a frame, not 2048.
static int frame_bytes_in_force(const audio_encoder& e) {
    if (is_aac(e.codec) && e.aac) return audio_frame_bytes(e.aac_config.coderFormat);
    return audio_frame_bytes(e.codec);
}

void audio_encoder_encode(audio_encoder& e, const uint8_t* left, const uint8_t* right, uint32_t bytes, int64_t pts) {
    if (e.left.write(left, bytes) == 0 && bytes / 2 > 0) e.pieces.push_back({pts, bytes / 2});
    e.right.write(right, bytes);
    const int f = frame_bytes_in_force(e);
    if (f <= 0) return;
    const uint32_t F = static_cast<uint32_t>(f);
    int16_t l[2048], r[2048];  // the largest frame: 4096 bytes per channel
    while (e.left.size() >= F && e.right.size() >= F) {
        e.left.read(reinterpret_cast<uint8_t*>(l), F);
        e.right.read(reinterpret_cast<uint8_t*>(r), F);
        const uint32_t n = F / 2;
        const int64_t frame_pts = take_stamp(e, n, pts);
        if (e.codec == audio_mp3) {
            // A writable planar copy: the encoder uses it as scratch.
            int16_t planar[kMp3EncPcmAreaSamples];
            std::memcpy(planar, l, F);
            std::memcpy(planar + n, r, F);
            uint8_t out[4096];
            uint16_t len = 0;
            if (e.mp3 && Mp3EncEncodeFrame(e.mp3, planar, out, &len) == 0) {
                // The encoder's output lags its input and leaves the framer
                // whole: the k-th frame out is the k-th frame in.
                e.mp3_stamps.push_back(frame_pts);
                if (len > 0) e.mp3_frames.append(out, len);
                const uint8_t* frame = nullptr;
                while (const size_t n = e.mp3_frames.next(&frame)) {
                    const int64_t stamp = e.mp3_stamps.empty() ? frame_pts : e.mp3_stamps.front();
                    if (!e.mp3_stamps.empty()) e.mp3_stamps.pop_front();
                    audio_out_mp3(e.group, frame, static_cast<uint32_t>(n), stamp);
                }
            }
        } else if (!is_aac(e.codec)) {
            audio_lavc_encode(e, e.codec, l, r, F, frame_pts);
        } else {
            int16_t interleaved[2 * 2048];
            for (uint32_t i = 0; i < n; ++i) {
                interleaved[2 * i] = l[i];
                interleaved[2 * i + 1] = r[i];
            }
            uint8_t out[kAacEncMinOutputBytes];
            int32_t len = sizeof out;
            if (e.aac && AacEncEncodeFrame(e.aac, interleaved, out, &len) == 0 && len > 0)
                audio_out_aac(e.group, out, static_cast<uint32_t>(len), frame_pts);
        }
    }
}

void audio_encoder_resample_encode(audio_encoder& e, const dizu::shared_buffer& left,
                                   const dizu::shared_buffer& right) {
    static int16_t out[2][kResampleChunkSamples];
    // Frame blocks come from malloc, so they are aligned for 16-bit samples.
    const int16_t* lin = reinterpret_cast<const int16_t*>(left.buffer->data);
    const int16_t* rin = reinterpret_cast<const int16_t*>(right.buffer->data);
    const uint32_t n = left.buffer->size / 2;
    const uint32_t rn = right.buffer->size / 2;
    uint32_t lused = 0, rused = 0;
    // At most kResampleChunkSamples a step: a high encoder rate is fed to the
    // encoder in several steps instead of overrunning the buffers.
    while (lused < n) {
        // The time of the next sample out, from the frame's stamp: input
        // `lused` is due at lused / in, and the accumulator holds how far
        // the output runs ahead of it (acc - out) / (in * out), at most one
        // input sample behind.
        const sample_hold_state& st = e.sah[0];
        const int64_t in_rate = st.input_rate ? st.input_rate : 1, out_rate = st.output_rate ? st.output_rate : 1;
        const int64_t step_pts =
            left.pts + rounded_div((int64_t(lused) * out_rate + st.accumulator - out_rate) * 1000000, in_rate * out_rate);
        const uint32_t count = sample_hold_run(e.sah[0], lin, n, &lused, out[0], kResampleChunkSamples);
        // The right side follows the left one step for step: it stops where the
        // left one stopped, at a full buffer or at the end of the input.
        const uint32_t rcap = lused < n ? count : kResampleChunkSamples;
        const uint32_t rcount = sample_hold_run(e.sah[1], rin, n < rn ? n : rn, &rused, out[1], rcap);
        if (rcount < count) std::memset(out[1] + rcount, 0, (count - rcount) * 2);
        if (count)
            audio_encoder_encode(e, reinterpret_cast<const uint8_t*>(out[0]),
                                 reinterpret_cast<const uint8_t*>(out[1]), count * 2, step_pts);
    }
}

audio_encoder_output audio_encoder_opened(const audio_encoder& e) {
    if (e.aac) {
        const int fmt = e.aac_config.coderFormat;
        return {fmt, e.sample_rate, fmt == audio_he_aac_v2 ? 1 : 2};
    }
    if (e.mp3 || e.mp2 || e.ac3 || e.opus) return {e.codec, e.sample_rate, 2};
    return {-1, e.sample_rate, 2};
}

uint32_t mp3_close_count() { return g_mp3_closes.load(); }
void mp3_close_count_reset_for_test() { g_mp3_closes.store(0); }
