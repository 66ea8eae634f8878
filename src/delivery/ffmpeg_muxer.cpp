/*
 * Wraps one libavformat output context per stream and output type. It picks MPEG-TS, FLV, RTP or
 * RTSP, and decides where the bytes go: either custom I/O callbacks that hand them to the TS, RTP,
 * HLS or FLV sinks by stream id, or a connection that libavformat opens itself for RTMP and RTSP
 * publishing. open builds the context, adds the tracks and writes the header. The write calls turn
 * microsecond capture stamps into strictly increasing packet stamps. flush drains the output, and
 * the destructor writes the trailer and frees everything. Blocking network calls end through an
 * interrupt callback.
 */
#include "delivery/ffmpeg_muxer.h"

#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "delivery/ffmpeg_log.h"
#include "delivery/packaging.h"
#include "rtsp/rtsp_manager.h"
#include "rtsp/rtsp_sdp_cache.h"
#include "config/settings.h"
#include "formats/output_formats.h"
#include "delivery/stream_sinks.h"

namespace {

// Size of the buffer handed to every custom I/O context. The announced sizes used in open never
// exceed it: at most 43 * 188 = 8084 bytes.
const int io_buffer_size = 8192;

int64_t monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic time in microseconds: seconds times 1,000,000 plus whole microseconds from the
    // nanoseconds.
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Converts microseconds to 90 kHz ticks: us * 90000 / 1000000, reduced to * 9 / 100. For example,
// 1,000,000 us gives 90,000 ticks.
int64_t monotonic_90k() { return monotonic_us() * 9 / 100; }
// The clock write_raw stamps packets with; set_raw_clock can replace it, and null restores this
// one.
int64_t (*g_raw_clock)() = monotonic_90k;

// The opaque pointer of each custom I/O context carries the stream id as a pointer-sized integer,
// stored by open; this turns it back into an int.
int stream_of(void* opaque) { return static_cast<int>(reinterpret_cast<intptr_t>(opaque)); }

// Any audio id not listed maps to AAC.
AVCodecID audio_codec_of(int id) {
    switch (id) {
    case audio_mp3: return AV_CODEC_ID_MP3;
    case audio_mp2: return AV_CODEC_ID_MP2;
    case audio_ac3: return AV_CODEC_ID_AC3;
    case audio_g711a: return AV_CODEC_ID_PCM_ALAW;
    case audio_g711u: return AV_CODEC_ID_PCM_MULAW;
    case audio_opus: return AV_CODEC_ID_OPUS;
    default: return AV_CODEC_ID_AAC;
    }
}

// AV_CODEC_ID_NONE makes add_video_stream add no track and report success.
AVCodecID video_codec_of(int payload) {
    switch (payload) {
    case video_h264: return AV_CODEC_ID_H264;
    case video_h265: return AV_CODEC_ID_HEVC;
    case video_mjpeg: return AV_CODEC_ID_MJPEG;
    default: return AV_CODEC_ID_NONE;
    }
}

// An empty vector leaves extradata unset and counts as success. Otherwise the copy gets
// AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after it, as libavcodec expects of extradata. false
// only when the allocation fails.
bool set_extradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return true;
    par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::copy(bytes.begin(), bytes.end(), par->extradata);
    par->extradata_size = static_cast<int>(bytes.size());
    return true;
}

}  // namespace

// At least one packet: a zero size would stall the writer.
int ts_chunk_bytes(int ts_chunk_size) { return std::max(1, std::min(ts_chunk_size / 188, 43)) * 188; }

int muxer_video_codec_id(int payload) { return video_codec_of(payload); }
int muxer_audio_codec_id(int audio_codec) { return audio_codec_of(audio_codec); }

// call_once runs the log level, log filter and network setup once per process, from whichever
// muxer is constructed first. It always returns 0.
int ffmpeg_init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_VERBOSE);
        ffmpeg_log_install();
        avformat_network_init();
    });
    return 0;
}

void ffmpeg_muxer::set_raw_clock(int64_t (*now_90k)()) { g_raw_clock = now_90k ? now_90k : monotonic_90k; }

i_muxer* ffmpeg_muxer_create() { return new ffmpeg_muxer(); }

ffmpeg_muxer::ffmpeg_muxer() {
    ffmpeg_init_once();
    audio_codec_id_ = AV_CODEC_ID_AAC;
}

// Returns 0 whatever the sink does, so libavformat sees every write succeed.
int ffmpeg_muxer::on_ts(void* opaque, uint8_t* data, int length) {
    ts_sink(stream_of(opaque), data, static_cast<uint32_t>(length));
    return 0;
}
int ffmpeg_muxer::on_rtp_video(void* opaque, uint8_t* data, int length) {
    rtsp_send_packet(stream_of(opaque), true, data, length);
    return 0;
}
int ffmpeg_muxer::on_rtp_audio(void* opaque, uint8_t* data, int length) {
    rtsp_send_packet(stream_of(opaque), false, data, length);
    return 0;
}
int ffmpeg_muxer::on_rtp_ts(void* opaque, uint8_t* data, int length) {
    rtp_sink(stream_of(opaque), data, static_cast<uint32_t>(length));
    return 0;
}

// A nonzero result makes libavformat abort the blocking call it is in. That happens on cancel, or
// once blocked_since_us_ is set and blocked_limit_us has passed. A zero start means no call is
// being timed.
int ffmpeg_muxer::on_interrupt(void* opaque) {
    const ffmpeg_muxer* m = static_cast<const ffmpeg_muxer*>(opaque);
    if (m->cancel_.cancelled()) return 1;
    int64_t since = m->blocked_since_us_.load();
    return since != 0 && monotonic_us() - since >= blocked_limit_us ? 1 : 0;
}

// Only the two network-publishing types are timed. The other types write to in-process callbacks
// and never set the start.
void ffmpeg_muxer::begin_blocking() {
    if (params_.type == muxer_type_rtmp || params_.type == muxer_type_rtsp_publish) blocked_since_us_ = monotonic_us();
}
void ffmpeg_muxer::end_blocking() { blocked_since_us_ = 0; }

int ffmpeg_muxer::add_video_stream() {
    AVCodecID codec = video_codec_of(params_.video_codec);
    if (codec == AV_CODEC_ID_NONE) return 0;
    video_ = avformat_new_stream(ctx_, nullptr);
    if (!video_) return -1;
    AVCodecParameters* par = video_->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec;
    par->width = params_.width;
    par->height = params_.height;
    par->bit_rate = params_.bitrate;
    // MJPEG is declared full-range 4:2:0.
    if (codec == AV_CODEC_ID_MJPEG) {
        par->format = AV_PIX_FMT_YUVJ420P;
        par->color_range = AVCOL_RANGE_JPEG;
    }
    bool ts = params_.type == muxer_type_ts || params_.type == muxer_type_hls;
    // The TS muxer works on 90 kHz; other formats get one tick per frame. avformat_write_header
    // may still change time_base, so write_packet rescales with the stream's time base as it is
    // after the header.
    video_->time_base = ts ? AVRational{1, 90000} : AVRational{1, params_.frame_rate};
    return set_extradata(par, params_.video_extradata) ? 0 : -1;
}

int ffmpeg_muxer::add_audio_stream() {
    if (!params_.audio_enable) return 0;
    audio_ = avformat_new_stream(ctx_, nullptr);
    if (!audio_) return -1;
    AVCodecParameters* par = audio_->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = static_cast<AVCodecID>(audio_codec_id_);
    par->sample_rate = params_.audio_sample_rate;
    av_channel_layout_default(&par->ch_layout, params_.audio_channels);
    par->bit_rate = params_.audio_bitrate;
    // AAC frames carry 1024 samples each.
    if (par->codec_id == AV_CODEC_ID_AAC) par->frame_size = 1024;
    bool ts = params_.type == muxer_type_ts || params_.type == muxer_type_hls;
    audio_->time_base = ts ? AVRational{1, 90000} : AVRational{1, params_.audio_sample_rate};
    return set_extradata(par, params_.audio_extradata) ? 0 : -1;
}

int ffmpeg_muxer::open(const muxer_params& p) {
    // Every audio and video parameter must be nonzero, even for a video-only or audio-only stream.
    if (!p.audio_sample_rate || !p.audio_channels || !p.audio_bitrate || !p.width || !p.height || !p.frame_rate ||
        !p.bitrate)
        return -1;
    params_ = p;
    const int type = p.type;
    const char* format = "rtp";
    // Types not listed here, meaning the RTSP tracks and TS over RTP, use the RTP muxer.
    if (type == muxer_type_ts || type == muxer_type_hls) format = "mpegts";
    else if (type == muxer_type_flv || type == muxer_type_rtmp) format = "flv";
    else if (type == muxer_type_rtsp_publish) format = "rtsp";

    AVIOInterruptCB interrupt{on_interrupt, this};
    // RTMP lets libavformat open the URL itself, under the interrupt callback and a read/write
    // time-out of 5,000,000 us (5 s).
    if (type == muxer_type_rtmp) {
        AVDictionary* opts = nullptr;
        // FFmpeg 5.1's RTMP client takes "timeout" as a listen time-out.
        av_dict_set(&opts, "rw_timeout", "5000000", 0);
        begin_blocking();
        int r = avio_open2(&io_, p.url.c_str(), AVIO_FLAG_WRITE, &interrupt, &opts);
        end_blocking();
        av_dict_free(&opts);
        if (r < 0) {
            printf("avio_open failed %s %p\n", p.url.c_str(), static_cast<void*>(io_));
            // io_ is cleared so the destructor does not try to close a context that was never
            // opened.
            io_ = nullptr;
            return -1;
        }
    } else if (type != muxer_type_rtsp_publish) {
        int announced = io_buffer_size;
        int (*callback)(void*, uint8_t*, int) = nullptr;
        switch (type) {
        case muxer_type_ts:
            // ts_chunk_size rounds down to whole 188-byte packets and is clamped to between 1 and
            // 43 packets. For example, 1316 gives 7 packets (1316 bytes), and 0 gives 188.
            announced = ts_chunk_bytes(p.ts_chunk_size);
            callback = on_ts;
            break;
        case muxer_type_hls: announced = 43 * 188; callback = hls_segment_buffer::on_write; break;
        case muxer_type_flv: callback = flv_tag_splitter::on_write; break;
        case muxer_type_rtsp_video: callback = on_rtp_video; break;
        case muxer_type_rtsp_audio: callback = on_rtp_audio; break;
        default: callback = on_rtp_ts; break;
        }
        uint8_t* buffer = static_cast<uint8_t*>(av_malloc(io_buffer_size));
        if (!buffer) return -1;
        // The callback is called each time the announced number of bytes has collected. The opaque
        // value is the stream id, not this object.
        io_ = avio_alloc_context(buffer, announced, 1, reinterpret_cast<void*>(intptr_t(p.id)), nullptr, callback,
                                 nullptr);
        if (!io_) {
            av_free(buffer);
            return -1;
        }
    }

    const AVOutputFormat* fmt = muxer_output_format(format);
    int r = avformat_alloc_output_context2(&ctx_, fmt, nullptr,
                                           type == muxer_type_rtsp_publish ? p.url.c_str() : nullptr);
    if (r < 0 || !ctx_) {
        printf("avformat_alloc_output_context2 failed.\n");
        ctx_ = nullptr;
        return -1;
    }
    ffmpeg_log_attach(ctx_, p.id);
    ctx_->pb = io_;
    if (p.origin.set()) {
        // The RTP muxer's sender reports map its time 0 to this wall-clock
        // time; the stream's other track shares both, so a picture and the
        // audio captured with it get the same NTP time.
        ctx_->start_time_realtime = p.origin.wall_us;
        first_ = p.origin.capture_us;
        first_seen_ = true;
        last_video_ = last_audio_ = -1;
    }
    if (type != muxer_type_rtmp && type != muxer_type_rtsp_publish) {
        // Marks pb as the caller's, so libavformat does not close it.
        ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
        // One callback per announced buffer, not one per packet.
        ctx_->flush_packets = 0;
    }
    // Only the network types need the interrupt; for the others the callbacks return at once.
    if (type == muxer_type_rtmp || type == muxer_type_rtsp_publish) ctx_->interrupt_callback = interrupt;

    // Set before any track is added: add_audio_stream reads it.
    audio_codec_id_ = audio_codec_of(p.audio_codec);
    bool failed = false;
    // One data track carries TS packets that are already muxed. packet_size caps each RTP packet
    // at 1500 bytes.
    if (type == muxer_type_ts_rtp) {
        data_ = avformat_new_stream(ctx_, nullptr);
        failed = !data_;
        if (data_) {
            data_->codecpar->codec_type = AVMEDIA_TYPE_DATA;
            data_->codecpar->codec_id = AV_CODEC_ID_MPEG2TS;
            data_->time_base = AVRational{1, 90000};
        }
        ctx_->packet_size = 1500;
    } else if (type == muxer_type_rtsp_audio) {
        failed = add_audio_stream() < 0;
    } else if (type == muxer_type_rtsp_video) {
        failed = add_video_stream() < 0;
    } else if (!p.audio_only) {
        failed = add_video_stream() < 0;
    } else {
        failed = add_audio_stream() < 0;
    }
    if (!failed && (type == muxer_type_ts || type == muxer_type_hls || type == muxer_type_flv ||
                    type == muxer_type_rtmp || type == muxer_type_rtsp_publish) &&
        !p.audio_only)
        failed = add_audio_stream() < 0;
    if (failed) return -1;

    // At most 0.5 s of difference between the tracks before interleaving writes out what it holds.
    ctx_->max_interleave_delta = 500000;
    if (type == muxer_type_rtsp_video || type == muxer_type_rtsp_audio)
        ctx_->packet_size = audio_codec_id_ == AV_CODEC_ID_OPUS ? 1350 : 1200;

    AVDictionary* opts = nullptr;
    if (type == muxer_type_ts) {
        std::string name, provider;
        {
            std::lock_guard<std::recursive_mutex> lock(settings_lock());
            name = g_settings.ts_service_name;
            provider = g_settings.ts_service_provider;
        }
        const int s = p.id;
        // Each stream's IDs are offset by 10 per stream id: a start PID of 256 becomes 276 on
        // stream 2.
        av_dict_set_int(&opts, "mpegts_transport_stream_id", g_settings.ts_transport_stream_id + 10 * s, 0);
        av_dict_set_int(&opts, "mpegts_pmt_start_pid", g_settings.ts_pmt_start_pid + 10 * s, 0);
        av_dict_set_int(&opts, "mpegts_start_pid", g_settings.ts_start_pid + 10 * s, 0);
        av_dict_set_int(&opts, "tables_version", g_settings.ts_tables_version, 0);
        av_dict_set(&opts, "time_zone", "0", 0);
        // Stream 0 keeps the service name; any other stream appends its id, so "Cam" on stream 2
        // becomes "Cam2".
        if (s != 0) name += std::to_string(s);
        av_dict_set(&ctx_->metadata, "service_name", name.c_str(), 0);
        av_dict_set(&ctx_->metadata, "service_provider", provider.c_str(), 0);
        if (p.ts_mux_rate > 0) {
            // ts_mux_rate is taken in kbit/s and raised to at least 3,000,000 bit/s: 2000 becomes
            // 3,000,000.
            int rate = std::max(1000 * p.ts_mux_rate, 3000000);
            printf("tsbitrate:%d\n", rate);
            av_dict_set_int(&opts, "muxrate", rate, 0);
            av_dict_set(&opts, "pcr_period", "1", 0);
            ctx_->max_delay = 2000000;
            ctx_->max_interleave_delta = 9000000;
        } else {
            ctx_->max_delay = 300000;
            // Without a mux rate, packets are written as they arrive and flushed; see
            // write_packet.
            write_through_ = true;
        }
    } else if (type == muxer_type_rtsp_publish) {
        av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    }

    // A failed header is kept: libavformat forbids writes and the trailer
    // after it, so every write returns it and the slot rebuilds the muxer.
    begin_blocking();
    // Kept for every later write: a negative value is returned by each write_* call and skips the
    // trailer in the destructor.
    header_result_ = avformat_write_header(ctx_, &opts);
    end_blocking();
    av_dict_free(&opts);

    // The RTP types store their SDP for the RTSP server once the header has set the payload
    // details.
    if (type == muxer_type_rtsp_video || type == muxer_type_rtsp_audio || type == muxer_type_ts_rtp) sdp();
    return 0;
}

// The first stamp seen on either track becomes 0, and later stamps are offsets from it: 1,000,000
// then 1,040,000 gives 0 then 40,000. With an origin, open presets first_, so stamps from before
// it come out negative.
int64_t ffmpeg_muxer::relative_time(int64_t timestamp) {
    if (!first_seen_) {
        first_seen_ = true;
        first_ = timestamp;
        return 0;
    }
    return timestamp - first_;
}

int ffmpeg_muxer::write_packet(AVStream* st, const uint8_t* data, uint32_t length, int64_t relative_us, int64_t* last,
                               bool key) {
    // Microseconds to the stream's time base: 40,000 us at 1/90000 gives 3600.
    int64_t t = av_rescale_q(relative_us, AVRational{1, 1000000}, st->time_base);
    // Signed: a frame older than the first one must not wrap to a huge value.
    if (t <= *last) t = *last + 1;
    *last = t;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return AVERROR(ENOMEM);
    pkt->data = const_cast<uint8_t*>(data);
    pkt->size = static_cast<int>(length);
    pkt->pts = pkt->dts = t;
    pkt->stream_index = st->index;
    if (key) pkt->flags |= AV_PKT_FLAG_KEY;
    begin_blocking();
    int r;
    // Interleaved writes hold packets until the other track catches up, within
    // max_interleave_delta.
    if (!write_through_) {
        r = av_interleaved_write_frame(ctx_, pkt);
    } else {
        // In the order handed over, audio as a PES of its own (every audio
        // frame carries the stamp of its first sample), and the bytes out
        // now: nothing waits for the other stream's next frame.
        r = av_write_frame(ctx_, pkt);
        if (r >= 0 && st == audio_) {
            const int ended = av_write_frame(ctx_, nullptr);  // 1: the pending audio PES written
            if (ended < 0) r = ended;
        }
        // Pushes the buffered bytes to the callback now, not when the announced size fills.
        avio_flush(ctx_->pb);
    }
    end_blocking();
    av_packet_free(&pkt);
    return r;
}

int ffmpeg_muxer::write_video(const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp) {
    int64_t rel = relative_time(timestamp);
    if (!ctx_) return -1;
    if (params_.audio_only) return 0;
    if (header_result_ < 0) return header_result_;
    if (!video_) return 0;
    // Captured before the track's time 0: it has no place on the track.
    if (rel < 0 && params_.origin.set()) return 0;
    // Any frame type other than P is marked as a key frame.
    return write_packet(video_, data, length, rel, &last_video_, frame_type != frame_p);
}

int ffmpeg_muxer::write_audio(const uint8_t* data, uint32_t length, int64_t timestamp) {
    int64_t rel = relative_time(timestamp);
    // The ADTS header is stripped for FLV, RTMP and RTSP publishing, or for all types when
    // vmix_compatible is set. This happens before the other checks. Frames shorter than 7 bytes
    // are dropped.
    if (audio_codec_id_ == AV_CODEC_ID_AAC &&
        (params_.type == muxer_type_flv || params_.type == muxer_type_rtmp ||
         params_.type == muxer_type_rtsp_publish || g_settings.vmix_compatible)) {
        // Our AAC encoders always put a 7-byte ADTS header in front.
        if (length < 7) return 0;
        data += 7;
        length -= 7;
    }
    if (!params_.audio_enable) return 0;
    if (!ctx_) return -1;
    if (header_result_ < 0) return header_result_;
    if (!audio_) return 0;
    if (rel < 0 && params_.origin.set()) return 0;
    return write_packet(audio_, data, length, rel, &last_audio_, true);
}

int ffmpeg_muxer::write_raw(const uint8_t* data, uint32_t length) {
    if (!ctx_) return -1;
    if (header_result_ < 0) return header_result_;
    if (!data_) return -1;
    // A monotonic 90 kHz clock: a wall-clock step must not stall the stream.
    int64_t t = g_raw_clock();
    // Stamps increase strictly even if the replaceable clock repeats or goes back.
    if (t <= last_raw_) t = last_raw_ + 1;
    last_raw_ = t;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return AVERROR(ENOMEM);
    pkt->data = const_cast<uint8_t*>(data);
    pkt->size = static_cast<int>(length);
    // Rescaled into the data track's time base, which may no longer be 1/90000 after the header.
    pkt->pts = pkt->dts = av_rescale_q(t, AVRational{1, 90000}, data_->time_base);
    pkt->stream_index = data_->index;
    int r = av_interleaved_write_frame(ctx_, pkt);
    av_packet_free(&pkt);
    return r;
}

int ffmpeg_muxer::flush() {
    if (!ctx_) return -1;
    // A null packet drains what the interleaving queue still holds.
    if (header_result_ >= 0) av_interleaved_write_frame(ctx_, nullptr);
    if (ctx_->pb) avio_flush(ctx_->pb);
    // A flush ends an HLS segment or a recording file: the next one starts
    // with PAT and PMT, also where no key picture forces them (audio alone).
    if (params_.type == muxer_type_ts || params_.type == muxer_type_hls)
        av_opt_set(ctx_->priv_data, "mpegts_flags", "+resend_headers", 0);
    return 0;
}

void ffmpeg_muxer::sdp() {
    if (!ctx_) return;
    char text[16384];
    AVFormatContext* one[1] = {ctx_};
    if (av_sdp_create(one, 1, text, sizeof text) < 0) return;
    // Ensures the text is terminated before strlen.
    text[sizeof text - 1] = 0;
    int type = params_.type;
    int codec = rtsp_sdp_no_codec;
    if (type == muxer_type_rtsp_video && video_) codec = video_->codecpar->codec_id;
    if (type == muxer_type_rtsp_audio && audio_) codec = audio_->codecpar->codec_id;
    if (type == muxer_type_ts_rtp) codec = AV_CODEC_ID_MPEG2TS;
    // The flags tell the store which kind of track this SDP describes: video, TS over RTP, or
    // otherwise audio.
    rtsp_sdp_store(params_.id, type == muxer_type_rtsp_video, type == muxer_type_ts_rtp, text, strlen(text), codec);
}

ffmpeg_muxer::~ffmpeg_muxer() {
    if (ctx_) {
        if (header_result_ >= 0) {
            begin_blocking();
            // The trailer is written only after a successful header; libavformat refuses it
            // otherwise.
            av_write_trailer(ctx_);
            end_blocking();
        }
        if (params_.type == muxer_type_rtmp) {
            // RTMP's pb came from avio_open2, so it is closed, not freed. Clearing io_ keeps the
            // block below from closing it again.
            avio_closep(&ctx_->pb);
            io_ = nullptr;
        }
        // Detached before the context is freed, so the log filter no longer holds its address.
        ffmpeg_log_detach(ctx_);
        avformat_free_context(ctx_);
        ctx_ = nullptr;
    }
    if (io_) {
        if (params_.type == muxer_type_rtmp) {
            avio_closep(&io_);
        } else {
            // The custom context does not free its buffer, so the buffer is freed first and then
            // the context.
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }
    video_ = audio_ = data_ = nullptr;
}
