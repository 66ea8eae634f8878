/*
 * Feeds encoded video and audio frames into a ts_mux multiplexer and forwards the resulting
 * transport stream, in fixed-size chunks, to a sink. open validates the parameters, fills both
 * stream formats and adds the queue-backed inputs. Each write copies a frame into a block, pushes
 * it on a bounded queue and lets the multiplexer run. Emitted packets come back through
 * write_chain, collect in a growable ring, and on_ts passes them on one chunk at a time, tagged
 * with the stream id.
 */
#include "tsmux/alt_ts_muxer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "delivery/stream_sinks.h"
#include "buffers/circular_buffer.h"
#include "config/settings.h"

namespace tsmux {

namespace {
// The ring starts at 128 KiB and may double up to 16 MiB. chunk_packets_max also sizes on_ts's
// stack buffer: 128 × 188 = 24064 bytes.
const uint32_t ring_capacity = 131072;
const uint32_t ring_max_capacity = 16u << 20;
const uint32_t chunk_packets_max = 128;

// The chunk size setting can change between validations: bound it here,
// where the stack chunk depends on it.
uint32_t chunk_packets() {
    // Clamps the setting to 3..128 packets: 0 gives 3, 500 gives 128, and 7 stays 7.
    uint32_t n = g_settings.ts_once;
    return n < 3 ? 3 : n > chunk_packets_max ? chunk_packets_max : n;
}

// dts is set equal to pts. A null result makes callers drop the frame while still returning 0.
block_t* frame_block(const uint8_t* data, uint32_t length, int64_t pts) {
    block_t* b = block_create(length);
    if (!b) return nullptr;
    if (length) std::memcpy(b->p_buffer, data, length);
    b->pts = b->dts = pts;
    return b;
}
}  // namespace

alt_ts_muxer::alt_ts_muxer()
    : mux_([this](block_t* packets) { write_chain(packets); }),
      video_queue_(block_queue::create()),
      audio_queue_(block_queue::create()),
      ring_(new circular_buffer(ring_capacity, ring_max_capacity)),
      sink_(&ts_sink) {
    video_input_.fmt = &video_format_;
    video_input_.queue = video_queue_;
    audio_input_.fmt = &audio_format_;
    audio_input_.queue = audio_queue_;
}

alt_ts_muxer::~alt_ts_muxer() {
    if (opened_) {
        mux_.remove_input(&video_input_);
        if (params_.audio_enable) mux_.remove_input(&audio_input_);
    }
    mux_.close();
    block_queue::destroy(video_queue_);
    block_queue::destroy(audio_queue_);
}

int alt_ts_muxer::open(const muxer_params& p) {
    if (opened_ || !video_queue_ || !audio_queue_) return -1;
    // Every one of these must be non-zero, including the audio fields when audio is disabled.
    if (!p.audio_sample_rate || !p.audio_channels || !p.audio_bitrate || !p.width || !p.height || !p.frame_rate ||
        !p.bitrate)
        return -1;
    if (p.audio_enable && p.audio_codec != audio_aac_lc && p.audio_codec != audio_he_aac &&
        p.audio_codec != audio_he_aac_v2 && p.audio_codec != audio_mp3) {
        std::printf("alt_ts_muxer: audio codec %d cannot be carried\n", p.audio_codec);
        return -1;
    }
    params_ = p;

    video_format_.category = es_video;
    video_format_.codec = p.video_codec == video_h265 ? fourcc("hevc") : fourcc("h264");
    video_format_.id = -1;
    video_format_.width = p.width;
    video_format_.height = p.height;
    video_format_.extra = p.video_extradata;

    audio_format_.category = es_audio;
    audio_format_.codec = p.audio_codec == audio_mp3 ? fourcc("mpga") : fourcc("mp4a");
    audio_format_.id = -1;
    audio_format_.sample_rate = p.audio_sample_rate;
    audio_format_.channels = p.audio_channels;
    audio_format_.extra = p.audio_extradata;

    ts_mux_config c;
    c.shaping_ms = 200;
    c.pcr_ms = 70;
    c.dts_delay_ms = 400;
    c.alignment = true;
    // Inputs are added only after the multiplexer opened. On failure params_ already holds p, but
    // opened_ stays false, so writes keep returning -1.
    if (mux_.open(c) != 0) return -1;
    mux_.add_input(&video_input_);
    if (p.audio_enable) mux_.add_input(&audio_input_);
    std::printf("m_mp.audio_enable:%d\n", p.audio_enable);
    opened_ = true;
    return 0;
}

int alt_ts_muxer::write_video(const uint8_t* data, uint32_t length, int frame_type, int64_t pts) {
    if (!opened_) return -1;
    const bool key = frame_type == frame_key;
    // A key frame that arrives with more than 35 frames queued discards the backlog, so output
    // resumes from that key frame.
    if (key && block_queue::count(video_queue_) > key_frame_clean) {
        std::printf("Block Fifo Clean %d, v: %d, a: %d\n", params_.id, static_cast<int>(block_queue::count(video_queue_)),
                    static_cast<int>(block_queue::count(audio_queue_)));
        block_queue::clear(video_queue_);
    }
    // With 300 or more frames queued, this frame and every later non-key frame are dropped,
    // returning 0, until a key frame arrives.
    if (block_queue::count(video_queue_) >= video_queue_max) video_waits_for_key_ = true;
    if (video_waits_for_key_) {
        if (!key) return 0;
        video_waits_for_key_ = false;
    }
    block_t* b = frame_block(data, length, pts);
    if (!b) return 0;
    if (key) b->flags |= block_flag_type_i;
    block_queue::push(video_queue_, b);
    mux_.run(false);
    return 0;
}

int alt_ts_muxer::write_audio(const uint8_t* data, uint32_t length, int64_t pts) {
    if (!opened_) return -1;
    if (!params_.audio_enable) return 0;  // not part of the multiplex: would never be consumed
    // MPEG audio frames pass whole. For AAC the first 7 bytes of each frame are removed, and
    // shorter frames are dropped.
    if (audio_format_.codec == fourcc("mp4a")) {
        if (length < 7) return 0;
        data += 7;
        length -= 7;
    }
    block_t* b = frame_block(data, length, pts);
    if (!b) return 0;
    while (block_queue::count(audio_queue_) >= audio_queue_max) block_release(block_queue::pop(audio_queue_));
    block_queue::push(audio_queue_, b);
    mux_.run(false);
    return 0;
}

int alt_ts_muxer::write_raw(const uint8_t*, uint32_t) { return 0; }

int alt_ts_muxer::flush() {
    if (!opened_) return -1;
    return mux_.run(true);
}

// Detaches each block, passes its payload to on_ts in chain order, then releases it.
void alt_ts_muxer::write_chain(block_t* packets) {
    while (packets) {
        block_t* b = packets;
        packets = b->next;
        b->next = nullptr;
        on_ts(b->p_buffer, b->i_buffer);
        block_release(b);
    }
}

void alt_ts_muxer::on_ts(const uint8_t* data, uint32_t length) {
    // A full ring is doubled once and the write retried. If that also fails, these packets are
    // lost.
    if (ring_->write(data, length) < 0) {
        ring_->double_buffer();
        if (ring_->write(data, length) < 0) return;  // at its maximum: drop
    }
    const uint32_t chunk = chunk_packets() * 188;
    uint8_t out[chunk_packets_max * 188];
    // At most one chunk leaves per call. With ts_once 7 the chunk is 1316 bytes, and anything
    // beyond it waits in the ring for later calls.
    if (ring_->size() < chunk) return;
    if (ring_->read(out, chunk) != 0) return;
    if (sink_) sink_(params_.id, out, chunk);
}

}  // namespace tsmux

// The caller owns the returned muxer.
i_muxer* alt_ts_muxer_create() { return new tsmux::alt_ts_muxer(); }
