/*
 * Runs one muxed output behind a recursive mutex. The slot keeps its muxer_params and opens a
 * muxer from the installed factory on an opening frame (parameter sets, or a JPEG picture when no
 * muxer is open), then passes video, audio and raw bytes to it. Parameter sets also mark HLS
 * segment cuts and stream 0's recording file splits, and the muxer is flushed at each cut. A
 * failed open skips the next 20 opening frames, and a failed write drops the muxer until the next
 * opening frame.
 */
#include "delivery/muxer_slot.h"

#include <stdio.h>

#include "delivery/packaging.h"
#include "config/settings.h"
#include "delivery/outlets.h"
#include "delivery/stream_sinks.h"

namespace {
i_muxer* (*g_factory)() = ffmpeg_muxer_create;
}

// A null factory restores ffmpeg_muxer_create, so a test can undo its hook.
void muxer_slot::set_factory(i_muxer* (*factory)()) { g_factory = factory ? factory : ffmpeg_muxer_create; }

// Looks up the 4-bit sampling-frequency index; for example, 44100 gives 4 and 24000 gives 6.
int aac_sample_rate_index(int rate) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
    // 96000 shares 0 with every unknown rate.
    for (int i = 1; i < 13; ++i)
        if (rates[i] == rate) return i;
    return 0;
}

void aac_audio_specific_config(int kind, int sample_rate, int channels, uint8_t out[2]) {
    // HE-AAC kinds are described by their core rate, half the output rate, and v2 also by a mono
    // core; for example, kind 1 at 48000 looks up 24000.
    if (kind == 1) {
        sample_rate /= 2;
    } else if (kind == 2) {
        sample_rate /= 2;
        channels = 1;
    }
    int index = aac_sample_rate_index(sample_rate);
    // Object type 2 goes in the top five bits, then the index is split across both bytes, then
    // comes the channel count; kind 0 at 44100 Hz in stereo gives index 4 and bytes 0x12 0x10.
    out[0] = static_cast<uint8_t>(0x10 | (index >> 1));
    out[1] = static_cast<uint8_t>(((index & 1) << 7) | ((channels << 3) & 0xFF));
}

muxer_slot::~muxer_slot() { close(); }

void muxer_slot::set_params(const muxer_params& params) {
    boost::recursive_mutex::scoped_lock lock(mutex_);
    params_ = params;
}

void muxer_slot::set_origin(const media_time_origin& origin) {
    boost::recursive_mutex::scoped_lock lock(mutex_);
    params_.origin = origin;
}

void muxer_slot::set_cancel(const muxer_cancel& cancel) {
    boost::recursive_mutex::scoped_lock lock(mutex_);
    cancel_ = cancel;
}

bool muxer_slot::has_muxer() {
    boost::recursive_mutex::scoped_lock lock(mutex_);
    return muxer_ != nullptr;
}

int muxer_slot::skip_count() {
    boost::recursive_mutex::scoped_lock lock(mutex_);
    return skip_;
}

// Also clears the skip count, so the next opening frame tries to open at once.
void muxer_slot::close() {
    boost::recursive_mutex::scoped_lock lock(mutex_);
    muxer_.reset();
    skip_ = 0;
}

void muxer_slot::drop_muxer_after_failure() {
    muxer_.reset();
    // The HTTP-FLV splitter must start again with the next muxer's first byte;
    // publish muxers feed no splitter.
    if (params_.type == muxer_type_flv) flv_tag_splitter::instance(params_.id).reset();
}

// The caller holds mutex_. With extradata, the opening frame itself becomes the video extradata,
// and the AAC config is rebuilt from the current audio params before every open.
int muxer_slot::open_muxer(bool with_extradata, const uint8_t* data, uint32_t length) {
    if (with_extradata) {
        params_.video_extradata.assign(data, data + length);
        uint8_t asc[2];
        aac_audio_specific_config(params_.audio_codec, params_.audio_sample_rate, params_.audio_channels, asc);
        params_.audio_extradata.assign(asc, asc + 2);
    }
    i_muxer* m = g_factory();
    // Only ffmpeg muxers take the cancel token.
    if (ffmpeg_muxer* fm = dynamic_cast<ffmpeg_muxer*>(m)) fm->set_cancel(cancel_);
    if (m->open(params_) != 0) {
        printf("muxer %d,type:%d,url:%s open failed.\n", params_.id, params_.type, params_.url.c_str());
        delete m;
        return -1;
    }
    muxer_.reset(m);
    return 0;
}

int muxer_slot::write_video(const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp) {
    boost::recursive_mutex::scoped_lock lock(mutex_);
    if (!params_.enable) return -1;
    // A recording stop ends the last file here, between two pictures.
    if (params_.type == muxer_type_ts && params_.id == 0 && outlets().record_stop_take()) {
        if (muxer_) muxer_->flush();
        outlets().record_stop_now();
    }
    bool open_now = false;
    // Parameter sets are never written to an open muxer; they only mark cuts or, when no muxer is
    // open yet, open one.
    if (frame_type == frame_param_sets) {
        if (params_.type == muxer_type_hls) {
            // The first parameter set only starts the clock; timestamps are in microseconds, so
            // with a 2-s split, a cut at 1,000,000 and parameter sets at 3,100,000 give 2100 ms
            // and close a segment carrying 2100.
            uint64_t elapsed_ms = 0;
            if (last_hls_cut_ == 0)
                last_hls_cut_ = timestamp;
            else
                elapsed_ms = static_cast<uint64_t>(timestamp - last_hls_cut_) / 1000;
            if (elapsed_ms >= uint64_t(g_settings.hls_splitter_time) * 1000) {
                if (muxer_) {
                    muxer_->flush();
                    hls_segment_buffer::write(params_.id, nullptr, static_cast<int>(elapsed_ms));
                }
                last_hls_cut_ = timestamp;
            }
        } else if (params_.type == muxer_type_ts && params_.id == 0 &&
                   __atomic_load_n(&g_settings.recording, __ATOMIC_RELAXED)) {
            // The recording controller resets the base from another thread; a
            // plain 64-bit word would tear on the 32-bit target.
            int64_t* base_word = &g_settings.record_split_base;
            int64_t base = __atomic_load_n(base_word, __ATOMIC_RELAXED);
            uint64_t elapsed_ms = 0;
            if (base == 0)
                __atomic_store_n(base_word, base = timestamp, __ATOMIC_RELAXED);
            else
                elapsed_ms = static_cast<uint64_t>(timestamp - base) / 1000;
            if (elapsed_ms >= uint64_t(g_settings.file_split_time) * 1000) {
                if (muxer_) {
                    muxer_->flush();
                    // After the flush, stream 0's TS callback is called with no data, which places
                    // the file boundary at this parameter set.
                    ffmpeg_muxer::on_ts(reinterpret_cast<void*>(intptr_t(0)), nullptr, 0);
                }
                __atomic_store_n(base_word, timestamp, __ATOMIC_RELAXED);
            }
        }
        if (muxer_) return 0;
        open_now = true;
    } else if (frame_type == frame_jpeg && !muxer_) {
        open_now = true;
    }
    // Each opening frame during the skip returns -1 without an open; frames of other types do not
    // count down.
    if (open_now) {
        if (skip_ > 0) {
            --skip_;
            return -1;
        }
        if (open_muxer(true, data, length) != 0) {
            skip_ = 20;
            return -1;
        }
        return 0;
    }
    if (!muxer_) return -1;
    int r = muxer_->write_video(data, length, frame_type, timestamp);
    if (r != 0) {
        printf("write_video id(%d), type(%d), failed with %d\n", params_.id, params_.type, r);
        drop_muxer_after_failure();
    }
    return r;
}

int muxer_slot::write_audio(const uint8_t* data, uint32_t length, int64_t timestamp) {
    boost::recursive_mutex::scoped_lock lock(mutex_);
    if (!params_.enable || !muxer_) return 0;
    int r = muxer_->write_audio(data, length, timestamp);
    // Only audio-only slots drop the muxer on an audio failure; other slots keep it and return the
    // error.
    if (r != 0 && params_.audio_only) drop_muxer_after_failure();
    return r;
}

int muxer_slot::write_raw(const uint8_t* data, uint32_t length) {
    boost::recursive_mutex::scoped_lock lock(mutex_);
    if (!params_.enable) return 0;
    // The extradata is cleared so that none from an earlier video open carries over; a failed open
    // returns 0 and the next call tries again, with no skip count.
    if (!muxer_) {
        params_.video_extradata.clear();
        params_.audio_extradata.clear();
        if (open_muxer(false, nullptr, 0) != 0) return 0;
    }
    return muxer_->write_raw(data, length);
}
