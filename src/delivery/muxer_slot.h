// One muxed output of a stream: its description, the muxer serving it once
// an opening frame (parameter sets or a JPEG picture) arrived, and a
// recursive mutex held across every operation and every output callback.
#pragma once

#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "delivery/ffmpeg_muxer.h"
#include "delivery/i_muxer.h"

class muxer_slot {
public:
    muxer_slot() = default;
    ~muxer_slot();
    muxer_slot(const muxer_slot&) = delete;
    muxer_slot& operator=(const muxer_slot&) = delete;

    void set_params(const muxer_params& params);
    int audio_codec() const { return params_.audio_codec; }
    int audio_only() const { return params_.audio_only; }
    std::string url() const { return params_.url; }
    const muxer_params& params() const { return params_; }

    int write_video(const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp);
    int write_audio(const uint8_t* data, uint32_t length, int64_t timestamp);
    int write_raw(const uint8_t* data, uint32_t length);
    void close();

    // Time 0 of the muxer the slot opens next (RTP tracks).
    void set_origin(const media_time_origin& origin);

    // Publish slots: lets close_stream abandon a pending connect.
    void set_cancel(const muxer_cancel& cancel);
    bool has_muxer();
    int skip_count();

    // Test seam: the factory of the slot's muxers (null: ffmpeg_muxer_create).
    static void set_factory(i_muxer* (*factory)());

private:
    int open_muxer(bool with_extradata, const uint8_t* data, uint32_t length);
    void drop_muxer_after_failure();

    std::unique_ptr<i_muxer> muxer_;
    boost::recursive_mutex mutex_;
    int skip_ = 0;
    muxer_params params_;
    int64_t last_hls_cut_ = 0;  // microseconds, 0: none yet
    muxer_cancel cancel_;
};

// AudioSpecificConfig of the AAC kind (0 LC, 1 HE-AAC, 2 HE-AAC v2, other: LC).
void aac_audio_specific_config(int kind, int sample_rate, int channels, uint8_t out[2]);
int aac_sample_rate_index(int sample_rate);
