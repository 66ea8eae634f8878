/*
 * Routes each stream's encoded video, audio and TS bytes to its output slots (HTTP-TS, HLS, FLV,
 * RTSP, TS over RTP, publish), to UDP multicast and to SRT; stream numbers are 4 * group + index.
 * open_stream builds every slot's parameters from the settings, opens sockets and starts the
 * stream's publish and SRT caller threads; close_stream stops them and closes the slots. A
 * per-stream generation counter, raised by every open and close, tells threads and publish
 * connects started under an older value to stop. Publish frames and SRT caller chunks pass through
 * bounded queues that those threads drain, so the writers here never wait on those network writes.
 */
#include "delivery/muxer_manager.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "rtsp/rtp_payload.h"
#include "rtsp/rtsp_manager.h"
#include "rtsp/rtsp_sdp_cache.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "system/thread_registry.h"
#include "delivery/multicast_rtcp.h"
#include "delivery/outlets.h"
#include "delivery/stream_sinks.h"

namespace {

// No bounds check: callers pass a validated stream. Example: stream 6 is groups[1].streams[2].
stream_settings& ss(int stream) { return g_settings.groups[stream / 4].streams[stream % 4]; }
// rtmp_enable publishes to the local server on loopback (see open_stream); rtmp_publish_enable
// publishes to the configured URI.
bool publish_enabled(int stream) { return ss(stream).rtmp_enable || ss(stream).rtmp_publish_enable; }
bool valid_stream(int stream) { return stream >= 0 && stream < muxer_manager::streams; }

// When set, replaces push_url_reachable in the publish thread's wait.
bool (*g_reachable_hook)(const char*) = nullptr;

// Parameters shared by all of a stream's slots; each slot copies them and sets its own enable,
// type and URL. The bitrate setting is in kbit/s: 2000 becomes 2000000 bit/s.
muxer_params common_params(int g, int i) {
    const group_settings& gr = g_settings.groups[g];
    const stream_settings& st = gr.streams[i];
    muxer_params p;
    p.id = 4 * g + i;
    p.video_codec = static_cast<int>(st.venc_codec);
    p.audio_codec = static_cast<int>(gr.aenc_codec);
    p.width = static_cast<int>(st.venc_width);
    p.height = static_cast<int>(st.venc_height);
    p.frame_rate = static_cast<int>(st.venc_framerate);
    p.bitrate = static_cast<int>(st.venc_bitrate) * 1000;
    // Audio is declared only when the group's input has a sample rate and the device is not in
    // video-only mode.
    p.audio_enable = gr.ai_samplerate != 0 && g_settings.video_only == 0;
    // Declare what the group's encoder opened (an AAC format the library fell
    // back from reads as the one in force); before any open, the configured
    // codec at its rate, 0 meaning the encoders' 44100.
    const audio_group_output opened = outlets().audio_output(g);
    // A negative codec means the group's encoder has not opened yet.
    if (opened.first.codec >= 0) {
        p.audio_codec = opened.first.codec;
        p.audio_sample_rate = static_cast<int>(opened.first.sample_rate);
    } else {
        p.audio_sample_rate = gr.aenc_samplerate ? static_cast<int>(gr.aenc_samplerate) : 44100;
    }
    // Always stereo here; the RTSP G.711 parameters in open_stream override this to mono.
    p.audio_channels = 2;
    p.audio_bitrate = static_cast<int>(gr.aenc_bitrate);
    p.audio_only = static_cast<int>(g_settings.audio_only);
    p.ts_mux_rate = static_cast<int>(st.venc_ts_muxrate);
    // The writer cannot progress with a zero-sized chunk.
    p.ts_chunk_size = std::max(1, static_cast<int>(g_settings.ts_once)) * 188;
    return p;
}

int64_t wall_clock_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleep_us(int us) { usleep(static_cast<useconds_t>(us)); }

// Steady clock, so SRT retry deadlines are not moved by wall-clock changes.
int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Pairs a capture timestamp with the wall-clock time it was taken. When the capture clock is
// readable, the time elapsed since capture is subtracted: wall 10,000,500,250 µs, capture clock
// 8,000,000 and capture_us 7,900,000 give wall 10,000,400,250. The 250 µs below the millisecond
// are then taken off both values, so wall_us is whole milliseconds and both still name the same
// instant.
media_time_origin rtp_time_origin(int64_t capture_us) {
    int64_t wall = wall_clock_us();
    const int64_t capture_now = outlets().capture_clock_us();
    if (capture_now >= 0) wall -= capture_now - capture_us;
    const int64_t below_ms = wall % 1000;
    media_time_origin o;
    o.capture_us = capture_us - below_ms;
    o.wall_us = wall - below_ms;
    return o;
}

void udp_destination::send(const uint8_t* data, uint32_t length) const {
    send_to(port, data, length);
}

void udp_destination::send_to(uint16_t to_port, const uint8_t* data, uint32_t length) const {
    // With no socket, address or port the datagram is dropped silently.
    if (socket < 0 || address == 0 || to_port == 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    // to_port is already in network order; callers pass htons values.
    to.sin_port = to_port;
    (void)::sendto(socket, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

muxer_manager& muxer_manager::instance() {
    // Never destroyed: closing slots at process exit would write trailers into the
    // packaging buffers and client tables, which may already be gone by then.
    static muxer_manager* manager = new muxer_manager;
    return *manager;
}

// Threads are detached rather than joined; run_ 0 and the raised generation make them leave their
// loops by themselves.
muxer_manager::~muxer_manager() {
    for (int s = 0; s < streams; ++s) {
        run_[s] = 0;
        ++generation_[s];
        if (rtmp_thread_[s].joinable()) rtmp_thread_[s].detach();
        if (srt_thread_[s].joinable()) srt_thread_[s].detach();
        srt_listener_[s].close();
        srt_caller_[s].close();
        if (udp_[s].socket >= 0) ::close(udp_[s].socket);
        udp_[s].socket = -1;
    }
}

void muxer_manager::open_stream(int g, int i) {
    if (g < 0 || g > 3 || i < 0 || i > 3) return;
    const int s = 4 * g + i;
    // Raising the generation first cancels any thread or publish connect still holding the
    // previous value.
    const uint32_t gen = ++generation_[s];
    const group_settings& gr = g_settings.groups[g];
    const stream_settings& st = gr.streams[i];
    // The string settings are copied under the settings lock; the numeric fields below are read
    // without it.
    std::string hls_uri, rtmp_uri, publish_uri, multicast_ip, srt_uri;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        hls_uri = st.http_hls_uri;
        rtmp_uri = st.rtmp_uri;
        publish_uri = st.rtmp_publish_uri;
        multicast_ip = st.multicast_ip;
        srt_uri = st.srt_publish_uri;
    }
    muxer_params common = common_params(g, i);
    // Cleared so the first parameter-set frame after this open sets a fresh origin
    // (share_rtp_origin sets only an unset one).
    rtp_origin_[s] = media_time_origin();
    // Cleared so a withheld RTCP port is logged again once after the reopen.
    rtcp_withheld_[s] = false;

    muxer_params rtsp_audio = common;
    // G.711 over RTSP is mono. Its rate: 8000 when forced to 8k or when the input has no rate,
    // else the encoder rate. Example: encoder 16000 without the 8k flag gives 16000; encoder 0
    // gives 48000.
    if (gr.rtsp_g711) {
        rtsp_audio.audio_codec = gr.rtsp_g711_mu ? audio_g711u : audio_g711a;
        rtsp_audio.audio_channels = 1;
        // The G.711 path's own rate: encoder rate 0 means 48000 there.
        rtsp_audio.audio_sample_rate = gr.rtsp_g711_8k || gr.ai_samplerate == 0 ? 8000
                                       : gr.aenc_samplerate                    ? static_cast<int>(gr.aenc_samplerate)
                                                                               : 48000;
    }
    // Descriptions of another delivery kind or codec must not outlive this rebuild.
    rtsp_sdp_clear_stale(s, g_settings.ts_over_rtsp ? rtsp_sdp_kind::ts : rtsp_sdp_kind::rtp,
                         muxer_video_codec_id(common.video_codec),
                         common.audio_enable ? muxer_audio_codec_id(rtsp_audio.audio_codec) : rtsp_sdp_no_codec);

    muxer_params p = common;
    p.enable = st.http_ts_enable != 0;
    p.type = muxer_type_ts;
    slots_[slot_ts][s].set_params(p);
    // Bytes left pending from an earlier open must not prefix this open's first chunk.
    ts_chunk_[s] = static_cast<uint32_t>(ts_chunk_bytes(p.ts_chunk_size));
    ts_partial_[s].clear();

    p = common;
    p.enable = st.http_hls_enable != 0;
    p.type = muxer_type_hls;
    p.url = hls_uri;
    slots_[slot_hls][s].set_params(p);
    // From here on every copy of common carries the HLS URI as its URL.
    common.url = hls_uri;

    p = common;
    // One TS over RTP slot serves both RTSP (when TS over RTSP is on) and multicast (when
    // multicast mode is 1).
    p.enable = (g_settings.ts_over_rtsp && st.rtsp_enable) || (g_settings.rtp_multicast == 1 && st.multicast_enable);
    p.type = muxer_type_ts_rtp;
    slots_[slot_ts_rtp][s].set_params(p);

    p = common;
    // The elementary RTSP slots run only without TS over RTSP; the audio slot takes the video
    // slot's enable below.
    p.enable = st.rtsp_enable && !g_settings.ts_over_rtsp;
    p.type = muxer_type_rtsp_video;
    slots_[slot_rtsp_video][s].set_params(p);

    rtsp_audio.url = hls_uri;
    rtsp_audio.enable = p.enable;
    rtsp_audio.type = muxer_type_rtsp_audio;
    slots_[slot_rtsp_audio][s].set_params(rtsp_audio);

    // With MP2, AC3 or Opus in the group and no second encoder in use, the FLV and publish slots
    // declare HE-AAC instead.
    const bool flv_audio_override =
        gr.aenc_codec == audio_mp2 || gr.aenc_codec == audio_ac3 || gr.aenc_codec == audio_opus;
    // FLV-based outputs carry the second encoder's frames when it is used.
    const audio_group_output opened = outlets().audio_output(g);
    auto flv_audio = [&](muxer_params& q) {
        if (opened.second_used && opened.flv.codec >= 0) {
            q.audio_codec = opened.flv.codec;
            q.audio_sample_rate = static_cast<int>(opened.flv.sample_rate);
        } else if (flv_audio_override) {
            q.audio_codec = audio_he_aac;
        }
    };
    p = common;
    p.enable = st.http_flv_enable != 0;
    p.type = muxer_type_flv;
    flv_audio(p);
    slots_[slot_flv][s].set_params(p);

    // -1 until the publish thread stores a result.
    push_result_[s] = -1;

    p = common;
    p.enable = publish_enabled(s);
    p.url = st.rtmp_publish_enable ? publish_uri : "rtmp://127.0.0.1/live" + rtmp_uri;
    p.type = strncasecmp(p.url.c_str(), "rtsp", 4) == 0 ? muxer_type_rtsp_publish : muxer_type_rtmp;
    flv_audio(p);
    slots_[slot_publish][s].set_params(p);
    // The muxer's blocking publish calls give up once close_stream or the next open raises
    // generation_[s] past gen.
    slots_[slot_publish][s].set_cancel(muxer_cancel{&generation_[s], gen});

    // Set only after all slots are configured and before the threads that test it start.
    run_[s] = 1;

    if (p.enable) {
        // A thread that outlived its join keeps its own generation and ends by itself.
        if (rtmp_thread_[s].joinable()) rtmp_thread_[s].detach();
        rtmp_thread_[s] = boost::thread([this, s, gen] { rtmp_thread(s, gen); });
    }

    // A previous socket is closed first. The new one is bound to any address on a port the system
    // picks; if binding fails the socket stays -1 and send_to drops every datagram. TTL and
    // membership errors are ignored.
    if (st.multicast_enable) {
        if (udp_[s].socket >= 0) ::close(udp_[s].socket);
        udp_[s].socket = -1;
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd >= 0) {
            sockaddr_in any{};
            any.sin_family = AF_INET;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        udp_[s].socket = fd;
        udp_[s].address = inet_addr(multicast_ip.c_str());
        // Kept in network order; rtcp_port converts it back.
        udp_[s].port = htons(static_cast<uint16_t>(st.multicast_port));
        if (fd >= 0) {
            unsigned char ttl = static_cast<unsigned char>(g_settings.udp_ttl);
            (void)setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
            ip_mreq mreq{};
            mreq.imr_multiaddr.s_addr = udp_[s].address;
            mreq.imr_interface.s_addr = htonl(INADDR_ANY);
            (void)setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq);
        }
        if (st.venc_ts_muxrate == 0) printf("mp:v:%d a:%d\n", common.bitrate, common.audio_bitrate);
    }

    // The retry deadline keeps a failing listener from being reopened sooner than srt_retry_ms
    // later.
    if (st.srt_enable) {
        srt_listener_[s].open(srt_muxer::mode_listener, s, "", static_cast<int>(st.srt_port));
        srt_retry_at_[s] = monotonic_ms() + srt_retry_ms;
    }
    if (st.srt_publish_enable) {
        if (srt_thread_[s].joinable()) srt_thread_[s].detach();
        srt_thread_[s] = boost::thread([this, s, gen] { srt_thread(s, gen); });
    }
}

void muxer_manager::close_stream(int g, int i) {
    if (g < 0 || g > 3 || i < 0 || i > 3) return;
    const int s = 4 * g + i;
    // run_ 0 and the new generation stop both threads; the wakes make threads blocked in
    // wait_pop_front return at once and see it.
    run_[s] = 0;
    // Also abandons a publish connect in progress (the muxer's interrupt callback).
    ++generation_[s];
    frame_queue_[s].wake();
    ts_queue_[s].wake();
    // Each thread gets five seconds; one still running is detached and ends by itself, because its
    // generation no longer matches.
    if (rtmp_thread_[s].joinable() && !rtmp_thread_[s].try_join_for(boost::chrono::seconds(5))) {
        printf("muxer_manager.rtmp_thread.%d is running\n", s);
        rtmp_thread_[s].detach();
    }
    if (srt_thread_[s].joinable() && !srt_thread_[s].try_join_for(boost::chrono::seconds(5))) {
        printf("muxer_manager.srt_thread.%d is running\n", s);
        srt_thread_[s].detach();
    }
    static const int order[] = {slot_ts, slot_hls, slot_flv, slot_publish, slot_ts_rtp, slot_rtsp_video,
                                slot_rtsp_audio};
    for (int a : order) {
        slots_[a][s].close();
        // The TS muxer's last bytes leave as a short chunk, as at the end of its output.
        if (a == slot_ts && !ts_partial_[s].empty()) {
            send_ts_chunk(s, ts_partial_[s].data(), static_cast<uint32_t>(ts_partial_[s].size()));
            ts_partial_[s].clear();
        }
    }
    rtp_origin_[s] = media_time_origin();
    if (udp_[s].socket >= 0) ::close(udp_[s].socket);
    udp_[s].socket = -1;
    srt_listener_[s].close();
    srt_caller_[s].close();
    // The frame queue is cleared only after the publish thread has been joined or detached.
    frame_queue_[s].clear();
}

void muxer_manager::queue_frame(int stream, const dizu::shared_buffer& entry) {
    // When the queue is full the new frame is dropped; queued frames stay.
    if (frame_queue_[stream].size() < frame_queue_limit) frame_queue_[stream].push_back(entry);
}

// The first call after an open fixes the origin from that timestamp and hands the same origin to
// both RTSP slots; later calls do nothing until an open or close clears it.
void muxer_manager::share_rtp_origin(int s, int64_t timestamp) {
    if (rtp_origin_[s].set()) return;
    rtp_origin_[s] = rtp_time_origin(timestamp);
    slots_[slot_rtsp_video][s].set_origin(rtp_origin_[s]);
    slots_[slot_rtsp_audio][s].set_origin(rtp_origin_[s]);
}

// RTP goes to the group port. RTCP goes to port + 1 when rtcp_port allows it, otherwise it is
// dropped.
void muxer_manager::send_multicast_rtp(int s, const uint8_t* data, uint32_t length) {
    const udp_destination& to = udp_[s];
    if (!rtp_packet_is_rtcp(data, static_cast<int>(length))) {
        to.send(data, length);
        return;
    }
    const uint16_t port = rtcp_port(s);
    if (port != 0) {
        to.send_to(htons(port), data, length);
        rtcp_withheld_[s] = false;
        return;
    }
    // Logged once per run of withheld reports; a report that is sent again resets the flag.
    if (!rtcp_withheld_[s]) {
        char group[INET_ADDRSTRLEN] = "";
        in_addr a{};
        a.s_addr = to.address;
        inet_ntop(AF_INET, &a, group, sizeof group);
        printf("rtp multicast %d: no rtcp, %s:%d is another stream's port\n", s, group, ntohs(to.port) + 1);
    }
    rtcp_withheld_[s] = true;
}

// Counts as taken both where the other streams are configured and where their open sockets still
// send, so a stream not yet reopened with new settings still blocks its old port + 1. s must be a
// valid index into the configured list.
uint16_t muxer_manager::rtcp_port(int s) const {
    std::vector<multicast_endpoint> taken = configured_multicast_endpoints();
    taken.erase(taken.begin() + s);
    // A stream keeps sending where it was opened until it is reopened with
    // what its settings say now.
    for (int t = 0; t < streams; ++t) {
        if (t == s || udp_[t].socket < 0) continue;
        multicast_endpoint open;
        open.address = udp_[t].address;
        open.port = ntohs(udp_[t].port);
        taken.push_back(open);
    }
    multicast_endpoint own;
    own.address = udp_[s].address;
    own.port = ntohs(udp_[s].port);
    return multicast_rtcp_port(own, taken);
}

// The publish thread reads frames later, so it gets its own copy; a copy that cannot be assigned
// is dropped. Stream 0 without publishing reports state 0 to the board.
void muxer_manager::write_video(int s, const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp) {
    if (!valid_stream(s)) return;
    const stream_settings& st = ss(s);
    if (publish_enabled(s)) {
        dizu::shared_buffer copy;
        copy.index = s;
        copy.type = frame_type;
        copy.pts = timestamp;
        if (copy.buffer->assign(data, length)) queue_frame(s, copy);
    } else if (s == 0) {
        board_hook_push_state(0, 0);
    }
    // Each slot is written only while its output is on in the current settings, whatever its
    // enable was at open.
    if (st.http_ts_enable) slots_[slot_ts][s].write_video(data, length, frame_type, timestamp);
    if (st.http_hls_enable) slots_[slot_hls][s].write_video(data, length, frame_type, timestamp);
    if (st.http_flv_enable) slots_[slot_flv][s].write_video(data, length, frame_type, timestamp);
    if (st.rtsp_enable) {
        // A parameter-set frame starts a key frame: the first one fixes the shared RTP origin
        // before either RTSP slot writes. The audio slot receives only these frames of the video.
        if (frame_type == frame_param_sets) share_rtp_origin(s, timestamp);
        slots_[slot_rtsp_video][s].write_video(data, length, frame_type, timestamp);
        if (frame_type == frame_param_sets)
            slots_[slot_rtsp_audio][s].write_video(data, length, frame_type, timestamp);
    }
}

// Feeds the FLV slots and the publish queues. The FLV slot's codec also decides for the publish
// queue; both were set up by flv_audio from the same parameters.
void muxer_manager::write_audio(int g, const uint8_t* data, uint32_t length, int64_t timestamp, int kind) {
    if (g < 0 || g > 3) return;
    dizu::shared_buffer copy;
    copy.type = frame_audio;
    copy.pts = timestamp;
    const bool copied = copy.buffer->assign(data, length);
    for (int i = 0; i < 4; ++i) {
        const int s = 4 * g + i;
        const int codec = slots_[slot_flv][s].audio_codec();
        // kind MP3 matches only MP3 slots; any other kind matches the AAC codes 0 to 2. Example:
        // AAC input and FLV codec audio_he_aac (1) match; a negative codec never does.
        const bool match = kind == audio_mp3 ? codec == audio_mp3 : codec >= 0 && codec <= 2;
        if (!match) continue;
        if (ss(s).http_flv_enable) slots_[slot_flv][s].write_audio(data, length, timestamp);
        if (copied && publish_enabled(s)) {
            copy.index = s;
            queue_frame(s, copy);
        }
    }
}

// Re-cuts TS output into chunks of ts_chunk_ bytes. With nothing pending and an exact chunk, the
// bytes pass straight through; chunk 0 means no re-cutting. Example: chunk 1316, 500 pending and
// 1316 arriving make 1816: one chunk is sent and 500 stay pending.
void muxer_manager::write_ts(int s, const uint8_t* data, uint32_t length) {
    if (!valid_stream(s)) return;
    std::vector<uint8_t>& partial = ts_partial_[s];
    const uint32_t chunk = ts_chunk_[s];
    if (chunk == 0 || (partial.empty() && length == chunk)) {
        send_ts_chunk(s, data, length);
        return;
    }
    partial.insert(partial.end(), data, data + length);
    size_t sent = 0;
    for (; partial.size() - sent >= chunk; sent += chunk) send_ts_chunk(s, partial.data() + sent, chunk);
    partial.erase(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(sent));
}

// Hands one chunk to raw UDP multicast (multicast mode 0), the SRT listener, the SRT caller queue
// and the TS over RTP slot.
void muxer_manager::send_ts_chunk(int s, const uint8_t* data, uint32_t length) {
    const stream_settings& st = ss(s);
    if (g_settings.rtp_multicast == 0 && st.multicast_enable) udp_[s].send(data, length);
    // A listener that cannot listen (port held) is retried once a second, not
    // at every chunk.
    if (st.srt_enable && srt_listener_[s].push(data, length) < 0 && monotonic_ms() >= srt_retry_at_[s]) {
        srt_listener_[s].close();
        srt_listener_[s].open(srt_muxer::mode_listener, s, "", static_cast<int>(st.srt_port));
        srt_retry_at_[s] = monotonic_ms() + srt_retry_ms;
    }
    // Chunks arriving while the caller queue is full are dropped.
    if (st.srt_publish_enable && ts_queue_[s].size() < ts_queue_limit) {
        dizu::shared_buffer copy;
        copy.index = s;
        if (copy.buffer->assign(data, length)) ts_queue_[s].push_back(copy);
    }
    // The same conditions that enabled the TS over RTP slot in open_stream.
    if ((g_settings.rtp_multicast == 1 && st.multicast_enable) || (g_settings.ts_over_rtsp && st.rtsp_enable))
        slots_[slot_ts_rtp][s].write_raw(data, length);
}

// First waits until the URL is reachable, ticking every 10 ms and testing at tick 80 (about 0.8 s)
// and then every 1000 ticks (80, 1080, 2080...). Then it drains the frame queue into the publish
// slot until the stream closes or reopens.
void muxer_manager::rtmp_thread(int s, uint32_t gen) {
    set_thread_name_n("rtmp", static_cast<uint32_t>(s), 0);
    muxer_slot& slot = slots_[slot_publish][s];
    const std::string url = slot.url();
    bool reachable = false;
    int count = 0;
    while (running(s, gen) && !reachable) {
        sleep_us(10000);
        ++count;
        if (count % 1000 == 80) {
            board_hook_push_state(s, 0);
            reachable = g_reachable_hook ? g_reachable_hook(url.c_str()) : push_url_reachable(url.c_str());
        }
    }
    while (running(s, gen)) {
        dizu::shared_buffer entry;
        // The timeout lets the loop test running() even when no frames arrive.
        if (!frame_queue_[s].wait_pop_front(entry, queue_wait_ms)) continue;
        const dizu::buffer& b = *entry.buffer;
        int r;
        bool store;
        if (entry.type == frame_audio) {
            r = slot.write_audio(b.data, b.size, entry.pts);
            // Only the stream's main medium sets the shown result: audio in audio-only mode, video
            // otherwise.
            store = slot.audio_only() != 0;
        } else {
            r = slot.write_video(b.data, b.size, entry.type, entry.pts);
            store = slot.audio_only() == 0;
        }
        // After a failed write, the frames queued behind it are dropped.
        if (r != 0) frame_queue_[s].clear();
        if (store) {
            // A frame refused while the muxer is missing (video: -1, audio:
            // passed over) brings no result: the error that dropped the muxer
            // stays shown until a write succeeds again or the stream is reopened.
            const bool refused = (r == 0 || r == -1) && !slot.has_muxer();
            // Examples: shown 0 and a refused frame give -1; shown -5 and a refused frame keep -5;
            // a successful write with a muxer gives 0.
            if (!refused || push_result_[s] == 0) push_result_[s] = refused ? -1 : r;
            if (s == 0) board_hook_push_state(0, r == 0 ? 1 : 0);
        }
    }
    thread_registry::unregister_current(0);
}

// Drains the TS chunk queue into the SRT caller. On a failed push the caller is closed and, after
// 100 ms, reopened with the URI the settings hold now; later chunks are pushed to the caller as it
// then is.
void muxer_manager::srt_thread(int s, uint32_t gen) {
    set_thread_name_n("srt", static_cast<uint32_t>(s), 0);
    while (running(s, gen)) {
        dizu::shared_buffer entry;
        if (!ts_queue_[s].wait_pop_front(entry, queue_wait_ms)) continue;
        if (srt_caller_[s].push(entry.buffer->data, entry.buffer->size) < 0) {
            srt_caller_[s].close();
            // Tested before the sleep so a closing stream's join does not wait for it.
            if (!running(s, gen)) break;
            sleep_us(100000);
            std::string uri;
            {
                std::lock_guard<std::recursive_mutex> lock(settings_lock());
                uri = ss(s).srt_publish_uri;
            }
            // What was queued while the caller was down is stale: the new
            // connection starts at a start point of the live stream.
            if (srt_caller_[s].open(srt_muxer::mode_caller, s, uri.c_str(), 0) == 0) ts_queue_[s].clear();
        }
    }
    thread_registry::unregister_current(0);
}

// ---- free functions ------------------------------------------------------------

void open_all_streams() {
    // Opens all four streams of each of the four groups.
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 4; ++i) muxer_manager::instance().open_stream(g, i);
}
void open_input_streams(int g) {
    for (int i = 0; i < 4; ++i) muxer_manager::instance().open_stream(g, i);
}
void close_all_streams() {
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 4; ++i) muxer_manager::instance().close_stream(g, i);
}
void close_input_streams(int g) {
    for (int i = 0; i < 4; ++i) muxer_manager::instance().close_stream(g, i);
}

void mux_write_video(int stream, int, const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp) {
    muxer_manager::instance().write_video(stream, data, length, frame_type, timestamp);
}

// Each JPEG frame may fix the RTP origin and goes to the RTSP video slot. The audio slot gets it
// as frame_param_sets, the type it receives from H.264 and H.265 streams at key frames.
void mux_write_mjpeg(int stream, int, const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp) {
    if (!valid_stream(stream) || !ss(stream).rtsp_enable) return;
    muxer_manager& m = muxer_manager::instance();
    m.share_rtp_origin(stream, timestamp);
    m.slot(slot_rtsp_video, stream).write_video(data, length, frame_type, timestamp);
    m.slot(slot_rtsp_audio, stream).write_video(data, length, frame_param_sets, timestamp);
}

// Only RTSP audio slots declared as G.711 at open take these frames.
void mux_write_g711(int g, const uint8_t* data, uint32_t length, int64_t timestamp) {
    if (g < 0 || g > 3) return;
    muxer_manager& m = muxer_manager::instance();
    for (int i = 0; i < 4; ++i) {
        const int s = 4 * g + i;
        if (!ss(s).rtsp_enable) continue;
        muxer_slot& slot = m.slot(slot_rtsp_audio, s);
        if (slot.audio_codec() == audio_g711a || slot.audio_codec() == audio_g711u)
            slot.write_audio(data, length, timestamp);
    }
}

namespace {
// TS, HLS and RTSP audio slots of the group whose audio codec passes the test.
template <typename Match>
void write_group_audio(int g, const uint8_t* data, uint32_t length, int64_t timestamp, Match match) {
    if (g < 0 || g > 3) return;
    muxer_manager& m = muxer_manager::instance();
    for (int i = 0; i < 4; ++i) {
        const int s = 4 * g + i;
        const stream_settings& st = ss(s);
        // The codec the slot declared at open decides, so a slot set up for another codec never
        // receives these frames.
        if (st.http_ts_enable && match(m.slot(slot_ts, s).audio_codec()))
            m.slot(slot_ts, s).write_audio(data, length, timestamp);
        if (st.http_hls_enable && match(m.slot(slot_hls, s).audio_codec()))
            m.slot(slot_hls, s).write_audio(data, length, timestamp);
        if (st.rtsp_enable && match(m.slot(slot_rtsp_audio, s).audio_codec()))
            m.slot(slot_rtsp_audio, s).write_audio(data, length, timestamp);
    }
}
}  // namespace

void mux_write_mp2(int g, const uint8_t* d, uint32_t n, int64_t t) {
    write_group_audio(g, d, n, t, [](int c) { return c == audio_mp2; });
}
void mux_write_ac3(int g, const uint8_t* d, uint32_t n, int64_t t) {
    write_group_audio(g, d, n, t, [](int c) { return c == audio_ac3; });
}
void mux_write_opus(int g, const uint8_t* d, uint32_t n, int64_t t) {
    write_group_audio(g, d, n, t, [](int c) { return c == audio_opus; });
}
void mux_write_mp3(int g, const uint8_t* d, uint32_t n, int64_t t) {
    // MP3 also feeds the FLV slots and publish queues through write_audio.
    write_group_audio(g, d, n, t, [](int c) { return c == audio_mp3; });
    muxer_manager::instance().write_audio(g, d, n, t, audio_mp3);
}
void mux_write_aac(int g, const uint8_t* d, uint32_t n, int64_t t) {
    // Codes 0 to 2 are AAC-LC, HE-AAC and HE-AAC v2.
    write_group_audio(g, d, n, t, [](int c) { return c >= 0 && c <= 2; });
    muxer_manager::instance().write_audio(g, d, n, t, audio_aac_lc);
}

void mux_write_ts(int stream, const uint8_t* data, uint32_t length) {
    muxer_manager::instance().write_ts(stream, data, length);
}

// RTP packets of the TS over RTP path go to multicast in mode 1 and to RTSP clients when TS over
// RTSP is on.
void mux_send_rtp(int s, const uint8_t* data, uint32_t length) {
    if (!valid_stream(s)) return;
    const stream_settings& st = ss(s);
    if (g_settings.rtp_multicast == 1 && st.multicast_enable)
        muxer_manager::instance().send_multicast_rtp(s, data, length);
    if (g_settings.ts_over_rtsp && st.rtsp_enable) rtsp_send_packet(s, true, data, static_cast<int>(length));
}

void mux_send_private(int s, const uint8_t* data, uint32_t length) {
    if (!valid_stream(s)) return;
    // In multicast mode 3 these packets go out over the plain multicast socket to the group port.
    if (g_settings.rtp_multicast == 3 && ss(s).multicast_enable) muxer_manager::instance().udp(s).send(data, length);
}

// -1 for a stream outside the valid range, like a stream with no result yet.
int mux_push_status(int stream) { return valid_stream(stream) ? muxer_manager::instance().push_result(stream) : -1; }
int mux_srt_client_state(int stream) {
    return valid_stream(stream) ? muxer_manager::instance().srt_client_state(stream) : 0;
}

void set_push_url_reachable_hook(bool (*hook)(const char*)) { g_reachable_hook = hook; }

bool push_url_reachable(const char* url) {
    if (g_settings.g4_dev_exist && g_settings.g4_enable && !outlets().modem_online()) return false;
    if (!url || uptime_s() <= 14 || !*url) return false;
    static const struct {
        const char* prefix;
        int port;
    } schemes[] = {{"rtmp://", 1935}, {"rtmps://", 1935}, {"rtmpt://", 1935}, {"rtsp://", 554}};
    std::string u(url);
    std::string authority;
    int port = -1;
    for (const auto& sc : schemes) {
        if (u.compare(0, strlen(sc.prefix), sc.prefix) == 0) {
            std::string rest = u.substr(strlen(sc.prefix));
            authority = rest.substr(0, rest.find('/'));
            port = sc.port;
            break;
        }
    }
    if (port < 0 || authority.empty()) return false;
    size_t at = authority.find('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority;
    size_t colon = authority.find(':');
    if (colon != std::string::npos) {
        host = authority.substr(0, colon);
        std::string digits = authority.substr(colon + 1);
        // A non-numeric port reads as 0 through atoi.
        if (!digits.empty()) port = atoi(digits.c_str());
    }
    if (host.empty()) return false;
    printf("push:%s,%d\n", host.c_str(), port);
    static std::once_flag sigpipe;
    // Ignored process-wide, once: writing to a socket closed by its peer then returns an error
    // instead of ending the process.
    std::call_once(sigpipe, [] { signal(SIGPIPE, SIG_IGN); });
    // getaddrinfo: gethostbyname is not safe from the sixteen publish threads.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    // Only the first IPv4 result is tried.
    sockaddr_in to = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
    freeaddrinfo(res);
    to.sin_port = htons(static_cast<uint16_t>(port));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    // A blocking connect: only whether it succeeds matters, and the socket is closed at once
    // either way.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    printf("closesocket %d\n", fd);
    return ok;
}

// Returns the first address that converts to numeric text, or "" when the lookup fails or no
// address converts.
std::string resolve_host(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int r = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (r != 0) {
        fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(r));
        return "";
    }
    std::string out;
    for (addrinfo* a = res; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        int e = getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
        if (e == 0) {
            out = text;
            break;
        }
        fprintf(stderr, "error in getnameinfo: %s \n", gai_strerror(e));
    }
    freeaddrinfo(res);
    return out;
}
