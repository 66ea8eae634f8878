// One software audio encoder: PCM of one input group in, frames of its codec
// out through audio_out_* (AAC and MP3 by the encoder libraries, MP2, AC-3 and
// Opus by libavcodec). Two per group (audio/audio_encoders.h).
#pragma once

#include <cstdint>
#include <deque>

#include "audio/mp3_framer.h"
#include "audio/sample_hold.h"
#include "codec/aacenc.h"
#include "buffers/circular_buffer.h"
#include "buffers/shared_buffer.h"

struct AVCodecContext;
struct SwrContext;
struct Mp3EncInstance;

// Encoder rate 0 means 44100 (the G.711 path takes 0 as 48000).
constexpr uint32_t kAudioEncoderDefaultRate = 44100;
constexpr uint32_t kAudioCaptureDefaultRate = 48000;
// Samples per channel one resampling step converts; longer input is fed on
// in further steps.
constexpr uint32_t kResampleChunkSamples = 16384;

struct audio_encoder {
    circular_buffer left;
    circular_buffer right;
    bool resample = false;
    sample_hold_state sah[2] = {};
    // The stamps of what waits in left/right: one per piece handed in, the
    // stamp of its first sample, oldest first; `piece_used` samples of the
    // oldest piece are read already. A frame's stamp is that of its first
    // sample, wherever in a piece it begins.
    struct pcm_piece {
        int64_t pts;
        uint32_t samples;
    };
    std::deque<pcm_piece> pieces;
    uint32_t piece_used = 0;

    AacPlusEncoder* aac = nullptr;
    AacEncConfig aac_config = {};  // as the library opened it (after any fall-back)
    Mp3EncInstance* mp3 = nullptr;
    mp3_framer mp3_frames;  // the MP3 output cut into whole frames
    // Stamps of the frames given to the MP3 encoder whose output has not yet
    // left the framer whole, oldest first.
    std::deque<int64_t> mp3_stamps;

    AVCodecContext* mp2 = nullptr;
    int mp2_frame_bytes = 0;
    AVCodecContext* ac3 = nullptr;
    int ac3_frame_bytes = 0;
    SwrContext* swr = nullptr;
    float* planes[2] = {nullptr, nullptr};  // one second each; kept across reopens
    int plane_samples = 0;
    AVCodecContext* opus = nullptr;
    int opus_frame_samples = 0;
    int16_t* opus_buffers[2] = {nullptr, nullptr};  // one second each; kept across reopens
    int opus_buffer_samples = 0;

    audio_encoder() = default;
    ~audio_encoder();
    audio_encoder(const audio_encoder&) = delete;
    audio_encoder& operator=(const audio_encoder&) = delete;

    int codec = 0;
    uint32_t sample_rate = 48000;
    int bitrate = 128000;
    int group = 0;
};

struct audio_encoder_params {
    int bitrate;
    int codec;
};

// PCM bytes per channel of one frame of `codec`; 0 when it has no frame size.
int audio_frame_bytes(int codec);
// Snaps a kbit/s figure up to the MPEG audio list (32 .. 320); prints it.
int mpeg_audio_bitrate_snap(int bitrate);

int audio_encoder_open(audio_encoder& e, int group, uint32_t capture_rate, uint32_t encoder_rate,
                       audio_encoder_params params);
void audio_encoder_close(audio_encoder& e);
// `pts`: the stamp (microseconds) of the first sample handed in. Every frame
// out carries the stamp of its own first sample.
void audio_encoder_encode(audio_encoder& e, const uint8_t* left, const uint8_t* right, uint32_t bytes, int64_t pts);
void audio_encoder_resample_encode(audio_encoder& e, const dizu::shared_buffer& left,
                                   const dizu::shared_buffer& right);

// What the encoder produces now: the codec and rate that opened (an AAC
// format the library fell back from reads as the one in force); codec -1 when
// nothing is open.
struct audio_encoder_output {
    int codec;
    uint32_t sample_rate;
    int channels;
};
audio_encoder_output audio_encoder_opened(const audio_encoder& e);

// Process-wide count of MP3 encoder closes; past 2000 the device reboots.
uint32_t mp3_close_count();
void mp3_close_count_reset_for_test();

// libavcodec side (audio_encoder_lavc.cpp).
int audio_lavc_open(audio_encoder& e, int codec);
void audio_lavc_close(audio_encoder& e);
// Close, and free the buffers that reopens keep.
void audio_lavc_release(audio_encoder& e);
// Encodes one frame of F bytes per channel; false when the codec's path skips it.
void audio_lavc_encode(audio_encoder& e, int codec, const int16_t* left, const int16_t* right, uint32_t bytes,
                       int64_t pts);
