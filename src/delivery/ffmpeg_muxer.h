// i_muxer over libavformat. The muxed bytes leave through a write-only custom
// I/O whose callback hands each buffer to a sink of the stream, or, for the
// publish kinds, through a URL that libavformat connects itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "delivery/i_muxer.h"

struct AVFormatContext;
struct AVStream;
struct AVIOContext;

// The one-time libavformat set-up; safe from any thread. Returns 0.
int ffmpeg_init_once();

// Lets the owner abandon a publish connect: the muxer's blocking calls give up
// once *generation no longer equals expected.
struct muxer_cancel {
    const std::atomic<uint32_t>* generation = nullptr;
    uint32_t expected = 0;
    bool cancelled() const { return generation && generation->load() != expected; }
};

class ffmpeg_muxer : public i_muxer {
public:
    // A publish call (connect, header, write, trailer) blocked this long is abandoned.
    static const int64_t blocked_limit_us = 5000000;

    ffmpeg_muxer();
    ~ffmpeg_muxer() override;
    ffmpeg_muxer(const ffmpeg_muxer&) = delete;
    ffmpeg_muxer& operator=(const ffmpeg_muxer&) = delete;

    int open(const muxer_params& params) override;
    int write_video(const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp) override;
    int write_audio(const uint8_t* data, uint32_t length, int64_t timestamp) override;
    int write_raw(const uint8_t* data, uint32_t length) override;
    int flush() override;

    void set_cancel(const muxer_cancel& cancel) { cancel_ = cancel; }

    // Custom I/O callbacks; opaque is the stream number.
    static int on_ts(void* opaque, uint8_t* data, int length);
    static int on_rtp_video(void* opaque, uint8_t* data, int length);
    static int on_rtp_audio(void* opaque, uint8_t* data, int length);
    static int on_rtp_ts(void* opaque, uint8_t* data, int length);
    // Interrupt callback of the publish kinds; opaque is the muxer.
    static int on_interrupt(void* opaque);

    void sdp();

    // For tests.
    AVFormatContext* context() const { return ctx_; }
    int header_result() const { return header_result_; }

    // Test seam: the 90 kHz clock of raw writes (null: CLOCK_MONOTONIC).
    static void set_raw_clock(int64_t (*now_90k)());

private:
    int add_video_stream();
    int add_audio_stream();
    int64_t relative_time(int64_t timestamp);
    int write_packet(AVStream* st, const uint8_t* data, uint32_t length, int64_t relative_us, int64_t* last, bool key);
    void begin_blocking();
    void end_blocking();

    AVFormatContext* ctx_ = nullptr;
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    AVStream* data_ = nullptr;
    AVIOContext* io_ = nullptr;
    int audio_codec_id_ = 0;  // AVCodecID
    muxer_params params_;
    int64_t last_video_ = 0;
    int64_t last_audio_ = 0;
    int64_t last_raw_ = 0;
    int64_t first_ = 0;
    bool first_seen_ = false;
    int header_result_ = -1;  // not written yet
    // Variable-rate TS: each frame is muxed and leaves as it comes, without
    // the interleaving writer's wait for the other stream.
    bool write_through_ = false;
    muxer_cancel cancel_;
    std::atomic<int64_t> blocked_since_us_{0};  // 0: no publish call in progress
};

// Bytes the TS output hands on at a time for a TS chunk size setting: whole
// packets, one to 43.
int ts_chunk_bytes(int ts_chunk_size);

// libavformat codec ids of the streams' codecs (AV_CODEC_ID_NONE: no video).
int muxer_video_codec_id(int payload);
int muxer_audio_codec_id(int audio_codec);

// A new muxer owned by the caller.
i_muxer* ffmpeg_muxer_create();
