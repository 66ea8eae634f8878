// A second TS output muxer behind i_muxer, built on our own multiplexer
// (ts_mux) instead of libavformat. Nothing in the running system creates it.
#pragma once

#include <functional>
#include <memory>

#include "delivery/i_muxer.h"
#include "tsmux/ts_mux.h"

class circular_buffer;

namespace tsmux {

class alt_ts_muxer : public i_muxer {
public:
    using sink_fn = std::function<void(int stream, const uint8_t* data, uint32_t length)>;

    // Queue bounds: audio keeps the newest blocks; video beyond its bound
    // drops frames until the next key frame.
    static constexpr size_t audio_queue_max = 256;
    static constexpr size_t video_queue_max = 300;
    static constexpr size_t key_frame_clean = 35;

    alt_ts_muxer();
    ~alt_ts_muxer() override;

    int open(const muxer_params& params) override;
    int write_video(const uint8_t* data, uint32_t length, int frame_type, int64_t pts) override;
    int write_audio(const uint8_t* data, uint32_t length, int64_t pts) override;
    int write_raw(const uint8_t* data, uint32_t length) override;
    int flush() override;

    // Where the TS chunks go (default: ts_sink).
    void set_sink(sink_fn sink) { sink_ = std::move(sink); }
    void on_ts(const uint8_t* data, uint32_t length);
    void write_chain(block_t* packets);

    size_t video_queued() const { return video_queue_ ? block_queue::count(video_queue_) : 0; }
    size_t audio_queued() const { return audio_queue_ ? block_queue::count(audio_queue_) : 0; }
    ts_mux& multiplexer() { return mux_; }

private:
    muxer_params params_;
    ts_input video_input_, audio_input_;
    ts_mux mux_;
    bool opened_ = false;
    bool video_waits_for_key_ = false;
    es_format video_format_, audio_format_;
    block_queue* video_queue_ = nullptr;
    block_queue* audio_queue_ = nullptr;
    std::unique_ptr<circular_buffer> ring_;
    sink_fn sink_;
};

}  // namespace tsmux

// The slot factory's signature.
i_muxer* alt_ts_muxer_create();
