// The output-muxer interface of the stream outputs, and the description of
// one output that a muxer slot hands to its muxer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Kind of a slot's output.
enum muxer_type {
    muxer_type_ts = 0,            // HTTP-TS (and UDP, SRT, TS over RTP, recording)
    muxer_type_hls = 1,
    muxer_type_flv = 2,           // HTTP-FLV
    muxer_type_rtmp = 3,          // RTMP publish
    muxer_type_rtsp_video = 4,
    muxer_type_rtsp_audio = 5,
    muxer_type_ts_rtp = 6,        // TS over RTP
    muxer_type_rtsp_publish = 7,
};

// Frame types of the encoded frames the streams carry.
enum {
    frame_p = 0,            // non-key video frame
    frame_key = 1,          // key frame unit with its parameter sets
    frame_param_sets = 2,   // parameter sets only (start of a key frame)
    frame_audio = 3,
    frame_jpeg = 10,        // one JPEG picture
};

// Audio codec ids of the streams' audio.
enum {
    audio_aac_lc = 0,
    audio_he_aac = 1,
    audio_he_aac_v2 = 2,
    audio_mp3 = 4,
    audio_mp2 = 6,
    audio_ac3 = 7,
    audio_g711a = 8,
    audio_g711u = 9,
    audio_opus = 10,
};

// Video payload numbers.
enum { video_h264 = 96, video_h265 = 265, video_mjpeg = 1002 };

// One capture instant and the wall-clock time it maps to, shared by the RTP
// tracks of a stream so that their sender reports place a picture and the
// audio captured with it at the same NTP time. wall_us 0: none.
struct media_time_origin {
    int64_t capture_us = 0;  // on the encoders' time-stamp clock
    int64_t wall_us = 0;     // microseconds since the Unix epoch, whole milliseconds
    bool set() const { return wall_us != 0; }
};

struct muxer_params {
    int enable = 0;
    int id = 0;  // stream 0-15
    int type = 0;
    int video_codec = 0;
    int audio_codec = 0;
    int width = 0;
    int height = 0;
    int frame_rate = 0;
    int bitrate = 0;  // bit/s
    int audio_enable = 0;
    int audio_sample_rate = 0;
    int audio_channels = 0;
    int audio_bitrate = 0;
    int audio_only = 0;
    int ts_mux_rate = 0;    // kbit/s, 0: variable rate
    int ts_chunk_size = 0;  // bytes
    std::vector<uint8_t> video_extradata;
    std::vector<uint8_t> audio_extradata;
    std::string url;
    media_time_origin origin;  // RTP tracks: time 0 of the track (none: its first frame)
};

class i_muxer {
public:
    virtual int open(const muxer_params& params) = 0;
    // Timestamps in microseconds; results 0 or a negative libavformat error.
    virtual int write_video(const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp) = 0;
    virtual int write_audio(const uint8_t* data, uint32_t length, int64_t timestamp) = 0;
    virtual int write_raw(const uint8_t* data, uint32_t length) = 0;
    virtual int flush() = 0;
    virtual ~i_muxer() = default;
};
