// Frame latency through the application's own stream path: the board's
// encoder replays its loop (video_replay = 1) on stream 0, the application's
// stream loop reads the ring and hands each frame to its outputs on this
// process's main thread, and N clients (RTSP interleaved over TCP, or
// HTTP-TS from the web server's "/0.ts") are read by epoll child processes.
//
// Reported: the time from a frame being ready in the board's ring to its last
// byte taken by the socket of every client (p50, p99, max), over the frames
// that became ready inside the window; the frames the board made and dropped
// and those handed to the outputs in the window; the buffers queued and
// dropped by the connections (the application's own counters); the
// per-client rate (min, median) the readers saw. The latency is split at the
// frame's hand-off to the outputs and, for HTTP-TS, at the moment the frame's
// end leaves the TS muxer for the web server. For HTTP-TS the group's audio
// frames are timed too, from their hand-off to the outputs to their end
// leaving the TS muxer (at or below zero: it left while the muxer took it).
//
// A frame's last byte is found by its content: the encoded frame's last bytes
// (up to 16, as many as the packet's payload holds) end the RTP packet that
// carries the marker bit, and end the TS packet that closes the frame's PES
// (it carries stuffing in an adaptation field, as a PES's last packet does
// unless it fits exactly; at least 4 payload bytes are asked for there, as
// such a packet also opens a PES). The main thread
// records each frame's tail as it hands the frame on; every sender thread
// records the tails of such packets as their buffer is written, in order, and
// they are matched in order afterwards, so a replayed loop's repeated frames
// still match their own occurrence: every client is playing before the first
// frame is handed on. A frame counts only when every client wrote it; the
// others are reported as incomplete.
//
// Run as root (it makes its own network namespace):
//   build/bench/stream_fanout_bench {rtsp|ts} N [seconds]
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_encoders.h"
#include "audio/audio_frame_path.h"
#include "audio/audio_out.h"
#include "capture/frame_dispatch.h"
#include "capture/pipeline.h"
#include "capture/stream_loop.h"
#include "web/web_manager.h"
#include "delivery/muxer_manager.h"
#include "delivery/pte_packager.h"
#include "rtsp/rtsp_client_table.h"
#include "rtsp/rtsp_manager.h"
#include "fanout_readers.h"
#include "net/buffer_tcp.h"
#include "config/config.h"
#include "capture/media_loop.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "vboard/media.h"

using namespace fanout;

namespace {

const int stream = 0;
const int venc_chn = 12;  // stream 0's encoder channel
const int vi_chn = 24;    // group 0's capture channel
const size_t tail_bytes = 16;

// The last bytes before `end`, as many as `len` (at most tail_bytes).
struct tail {
    uint8_t len = 0;
    uint8_t bytes[tail_bytes];
    tail() = default;
    tail(const uint8_t* end, size_t n) : len(uint8_t(std::min(n, tail_bytes))) { memcpy(bytes, end - len, len); }
    // A packet's tail ends a frame whose own (full) tail ends with it.
    bool ends(const tail& frame) const {
        return len > 0 && memcmp(bytes, frame.bytes + tail_bytes - len, len) == 0;
    }
};

// Frames in the order the main thread handed them on.
struct handed_frame {
    uint64_t pts;
    int64_t at_us;  // handed to the outputs (after the muxers took it)
    tail end;
    bool key;
    uint32_t size;
};
std::vector<handed_frame> g_handed;
std::atomic<int> g_handed_count{0};

void on_frame(int s, int, const uint8_t* data, uint32_t size, int frame_type, int64_t pts) {
    if (s != stream || frame_type == 2 || size < tail_bytes) return;  // the parameter sets ride on their key frame
    g_handed.push_back({uint64_t(pts), now_us(), tail(data + size, tail_bytes), frame_type == 1, size});
    g_handed_count.fetch_add(1, std::memory_order_release);
}

// Tails of possible frame ends, in the order one connection wrote them.
struct conn_log {
    std::atomic<uint32_t> key{0};  // connection id + 1
    std::mutex mutex;
    std::vector<std::pair<tail, int64_t>> ends;  // (packet tail, written at)
};
const size_t log_slots = 8192;
conn_log g_logs[log_slots];
bool g_rtsp = false;

conn_log* log_of(uint32_t conn) {
    const uint32_t key = conn + 1;
    for (size_t i = 0; i < log_slots; ++i) {
        conn_log& l = g_logs[(key * 2654435761u + i) % log_slots];
        uint32_t k = l.key.load(std::memory_order_acquire);
        if (k == key) return &l;
        if (k == 0 && l.key.compare_exchange_strong(k, key)) return &l;
        if (k == key) return &l;
    }
    return nullptr;
}

void note_end(conn_log* l, const uint8_t* end, size_t payload, int64_t at) {
    if (!l) return;
    std::lock_guard<std::mutex> lk(l->mutex);
    l->ends.emplace_back(tail(end, payload), at);
}

void note_ts_ends(conn_log* l, const uint8_t* data, size_t size, int64_t at) {
    for (size_t off = 0; off + 188 <= size; off += 188) {
        const uint8_t* p = data + off;
        const unsigned pid = ((p[1] & 0x1F) << 8) | p[2];
        const bool adaptation = (p[3] & 0x20) != 0, payload = (p[3] & 0x10) != 0;
        if (pid < 0x20 || pid == 0x1FFF || !adaptation || !payload) continue;
        const size_t bytes = 188 - 4 - 1 - size_t(p[4]);
        if (p[4] < 183 && bytes >= 4) note_end(l, p + 188, bytes, at);
    }
}

// The TS muxer's output as it leaves for the web server (main thread): splits
// the muxer's own holding time from the delivery's.
conn_log g_muxed;

// Audio frames in the order the outputs took them, and the audio PES payload
// the TS muxer let out, with the time each piece of it left (main thread).
struct handed_audio {
    int64_t at_us;
    tail end;
};
std::vector<handed_audio> g_audio;
std::vector<uint8_t> g_audio_es;
std::vector<std::pair<size_t, int64_t>> g_audio_out;  // (audio payload bytes so far, left at)
int g_audio_pid = -1;

void on_audio(int group, int id, const uint8_t* data, uint32_t size, int64_t, uint32_t) {
    if (group == 0 && id == 111 && size >= tail_bytes) g_audio.push_back({now_us(), tail(data + size, tail_bytes)});
}

void note_audio_payload(const uint8_t* data, size_t size, int64_t at) {
    for (size_t off = 0; off + 188 <= size; off += 188) {
        const uint8_t* p = data + off;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (!(p[3] & 0x10)) continue;
        const size_t start = (p[3] & 0x20) ? 5 + size_t(p[4]) : 4;
        if (start >= 188) continue;
        const uint8_t* b = p + start;
        const bool unit_start = (p[1] & 0x40) != 0;
        if (g_audio_pid < 0 && unit_start && 188 - start >= 9 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xC0)
            g_audio_pid = pid;
        if (pid != g_audio_pid) continue;
        // A PES starts: its header is not the frames'.
        const size_t skip = unit_start && 188 - start >= 9 ? 9 + size_t(b[8]) : 0;
        if (start + skip < 188) g_audio_es.insert(g_audio_es.end(), b + skip, p + 188);
    }
    g_audio_out.emplace_back(g_audio_es.size(), at);
}

// When each handed audio frame's last byte left the muxer (0: not found).
std::vector<int64_t> audio_left_at() {
    std::vector<int64_t> left(g_audio.size(), 0);
    size_t from = 0, piece = 0;
    for (size_t f = 0; f < g_audio.size(); ++f) {
        const tail& t = g_audio[f].end;
        const auto it = std::search(g_audio_es.begin() + long(from), g_audio_es.end(), t.bytes, t.bytes + t.len);
        if (it == g_audio_es.end()) continue;
        const size_t end = size_t(it - g_audio_es.begin()) + t.len;
        from = end;
        while (piece < g_audio_out.size() && g_audio_out[piece].first < end) ++piece;
        if (piece < g_audio_out.size()) left[f] = g_audio_out[piece].second;
    }
    return left;
}

void on_written(uint32_t conn, const dizu::buffer& b) {
    const int64_t at = now_us();
    if (g_rtsp) {
        // '$', channel 0 (the client's video RTP), length, RTP header with the
        // marker bit; a fragment's payload has two bytes of its own first.
        if (b.size > 4 + 12 + 2 && b.data[0] == '$' && b.data[1] == 0 && (b.data[5] & 0x80))
            note_end(log_of(conn), b.data + b.size, b.size - 4 - 12 - 2, at);
        return;
    }
    if (b.size == 0 || b.size % 188 != 0 || b.data[0] != 0x47) return;  // the HTTP header
    note_ts_ends(log_of(conn), b.data, b.size, at);
}

// Walks a log's frame ends in order against the handed frames.
template <typename Found>
void match_ends(conn_log& l, Found found) {
    std::lock_guard<std::mutex> lk(l.mutex);
    size_t next = 0;
    for (const auto& e : l.ends)
        for (size_t f = next; f < g_handed.size(); ++f)
            if (e.first.ends(g_handed[f].end)) {
                found(f, e.second);
                next = f + 1;
                break;
            }
}

double pct(std::vector<double>& v, int p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s {rtsp|ts} N [seconds]\n", argv[0]);
        return 2;
    }
    if (!enter_own_netns(argc, argv)) return 1;
    signal(SIGPIPE, SIG_IGN);
    struct rlimit lim{65536, 65536};
    setrlimit(RLIMIT_NOFILE, &lim);
    g_rtsp = strcmp(argv[1], "rtsp") == 0;
    const int n = atoi(argv[2]);
    // The board keeps the newest 512 ready times: the window with its lead and
    // tail stays well inside them at 30 fps.
    const double seconds = std::min(10.0, argc > 3 ? atof(argv[3]) : 10);
    const double warmup = 4;

    vboard::set_setting("video_replay", "1");
    config_set_defaults();
    for (group_settings& g : g_settings.groups)
        for (stream_settings& s : g.streams) s.rtsp_enable = s.http_ts_enable = 0;
    stream_settings& st = g_settings.groups[0].streams[0];
    (g_rtsp ? st.rtsp_enable : st.http_ts_enable) = 1;
    config_validate();
    group_settings& gs = g_settings.groups[0];
    // Group 0 as the application builds it, audio included: the TS muxer
    // interleaves the group's audio with the pictures.
    audio_encoders_open_all();
    muxer_manager::instance().open_stream(0, 0);
    StartSys();
    audio_set_group_rates(0, gs.ai_samplerate, gs.aenc_samplerate);
    StartVi(0, gs, gs.streams[0], g_settings);
    StartVenc(0, 0, gs, gs.streams[0], g_settings);
    stream_started[0][0] = 1;
    StartAi(0, gs.ai_samplerate, 0);
    StartAenc(0);
    audio_frame_counters_reset();
    printf("%s, %d clients, stream 0 %ux%u %u fps, board in replay mode, %.0f s, %u cores\n",
           g_rtsp ? "RTSP interleaved over TCP" : "HTTP-TS", n, gs.vi_cap_width, gs.vi_cap_height,
           gs.vi_cap_framerate, seconds, std::thread::hardware_concurrency());
    fflush(stdout);

    int port;
    accept_service* rtsp_service = nullptr;
    if (g_rtsp) {
        if (start_rtsp_manager_on(0, 0) != 0) return 1;
        rtsp_service = rtsp_manager_instance()->service();
        port = int(rtsp_service->port());
    } else {
        start_web_manager();
        port = 80;
    }
    g_handed.reserve(4096);
    pte_set_video_observer(on_frame);
    tcp_set_written_observer(on_written);
    if (!g_rtsp) {
        g_audio.reserve(4096);
        g_audio_es.reserve(4 << 20);
        g_audio_out.reserve(1 << 16);
        set_audio_out_observer(on_audio);
        delivery_recorder().ts = [](int s, const uint8_t* data, uint32_t size) {
            if (s != stream || !data) return;
            const int64_t at = now_us();
            note_ts_ends(&g_muxed, data, size, at);
            note_audio_payload(data, size, at);
        };
    }
    readers reader = start_readers(g_rtsp, port, n, false);
    if (g_rtsp) {
        // Playing sessions without the handshake: the table is what the fan-out reads.
        while (int(rtsp_service->connection_ids().size()) < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (uint32_t id : rtsp_service->connection_ids()) {
            rtsp_client c;
            c.connection_id = id;
            c.video_rtp = 0;
            c.video_rtcp = 1;
            rtsp_client_table::add(stream, c);
        }
    } else {
        while (web_manager::instance()->streams().ts_client_count(stream) < uint32_t(n))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The window opens once frames flow, and the loop stops after it.
    int64_t from = 0, to = 0;
    uint32_t sent0 = 0, dropped0 = 0, sent = 0, dropped = 0;
    uint64_t made0 = 0, vi_dropped0 = 0, made = 0, vi_drops = 0;
    uint32_t venc_dropped0 = 0, venc_drops = 0;
    int handed0 = 0, handed = 0;
    std::thread control([&] {
        while (g_handed_count.load(std::memory_order_acquire) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        from = now_us() + int64_t(warmup * 1e6);
        to = from + int64_t(seconds * 1e6);
        start_window(reader, from, to);
        std::this_thread::sleep_for(std::chrono::microseconds(from - now_us()));
        sent0 = g_settings.net_packet_sent;
        dropped0 = g_settings.net_packet_dropped;
        made0 = vboard::media::vi_made(vi_chn);
        vi_dropped0 = vboard::media::vi_dropped(vi_chn);
        venc_dropped0 = vboard::media::venc_dropped(venc_chn);
        handed0 = g_handed_count.load();
        std::this_thread::sleep_for(std::chrono::microseconds(to - now_us()));
        sent = g_settings.net_packet_sent - sent0;
        dropped = g_settings.net_packet_dropped - dropped0;
        made = vboard::media::vi_made(vi_chn) - made0;
        vi_drops = vboard::media::vi_dropped(vi_chn) - vi_dropped0;
        venc_drops = vboard::media::venc_dropped(venc_chn) - venc_dropped0;
        handed = g_handed_count.load() - handed0;
        // Frames ready near the window's end are written within the readers' tail.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        stop_stream_loop();
    });
    run_stream_loop(stream_generation());
    control.join();
    const reader_result r = collect(reader);
    pte_set_video_observer(nullptr);
    tcp_set_written_observer(nullptr);
    set_audio_out_observer(nullptr);
    delivery_recorder().ts = nullptr;
    std::map<uint64_t, int64_t> ready_at;
    for (const auto& e : vboard::media::venc_ready_times(venc_chn)) ready_at[e.first] = e.second;

    // Each connection's frame ends, matched in order against the handed frames.
    std::vector<int64_t> slowest(g_handed.size(), 0);
    std::vector<int> clients(g_handed.size(), 0);
    int connections = 0;
    for (conn_log& l : g_logs) {
        if (l.key.load() == 0) continue;
        ++connections;
        match_ends(l, [&](size_t f, int64_t at) {
            slowest[f] = std::max(slowest[f], at);
            ++clients[f];
        });
    }
    std::vector<int64_t> muxed(g_handed.size(), 0);
    match_ends(g_muxed, [&](size_t f, int64_t at) { muxed[f] = at; });
    std::vector<double> ms, handoff_ms, after_ms, muxed_ms, delivered_ms, key_ms, other_ms;
    std::vector<double> key_kb, other_kb;
    size_t in_window = 0, incomplete = 0, before_handed = 0;
    for (size_t f = 0; f < g_handed.size(); ++f) {
        const auto it = ready_at.find(g_handed[f].pts);
        if (it == ready_at.end() || it->second < from || it->second >= to) continue;
        ++in_window;
        if (clients[f] != n) {
            ++incomplete;
            continue;
        }
        // A write before the hand-off would be a frame matched to the wrong occurrence.
        if (slowest[f] < g_handed[f].at_us) ++before_handed;
        ms.push_back((slowest[f] - it->second) / 1000.0);
        (g_handed[f].key ? key_ms : other_ms).push_back(ms.back());
        (g_handed[f].key ? key_kb : other_kb).push_back(g_handed[f].size / 1000.0);
        handoff_ms.push_back((g_handed[f].at_us - it->second) / 1000.0);
        after_ms.push_back((slowest[f] - g_handed[f].at_us) / 1000.0);
        if (muxed[f]) {
            muxed_ms.push_back((muxed[f] - it->second) / 1000.0);
            delivered_ms.push_back((slowest[f] - muxed[f]) / 1000.0);
        }
    }

    // Audio frames handed over inside the window.
    std::vector<double> audio_ms;
    size_t audio_in_window = 0;
    const std::vector<int64_t> audio_left = audio_left_at();
    for (size_t f = 0; f < g_audio.size(); ++f) {
        if (g_audio[f].at_us < from || g_audio[f].at_us >= to) continue;
        ++audio_in_window;
        if (audio_left[f]) audio_ms.push_back((audio_left[f] - g_audio[f].at_us) / 1000.0);
    }

    std::vector<double> rates;
    for (uint64_t b : r.bytes) rates.push_back(b * 8 / seconds / 1e6);
    printf("board: %lu pictures captured (%lu dropped), encoder dropped %u; %d frames handed to the outputs\n",
           (unsigned long)made, (unsigned long)vi_drops, venc_drops, handed);
    printf("connections: %d written to; buffers queued %u, dropped %u (the application's counters)\n", connections,
           sent, dropped);
    printf("clients: Mbit/s min %.2f median %.2f\n", rates.empty() ? 0 : pct(rates, 0), pct(rates, 50));
    if (ms.empty()) {
        printf("ready to last byte written to every client: no frame complete (%zu in the window)\n", in_window);
    } else {
        const double p50 = pct(ms, 50), p99 = pct(ms, 99);
        printf("ready to last byte written to every client: p50 %.2f ms p99 %.2f ms max %.2f ms (%zu frames, %zu "
               "not written to every client, %zu matched before their hand-off)\n",
               p50, p99, ms.back(), ms.size(), incomplete, before_handed);
        printf("  of which ready to handed to the outputs p50 %.2f ms p99 %.2f ms, then to written p50 %.2f ms "
               "p99 %.2f ms\n",
               pct(handoff_ms, 50), pct(handoff_ms, 99), pct(after_ms, 50), pct(after_ms, 99));
        // Writing a frame to every client takes time in proportion to its
        // size: the key frames, several times larger, make the tail.
        if (!key_ms.empty() && !other_ms.empty())
            printf("  key frames: %zu, median %.1f KB, ready to written p50 %.2f ms max %.2f ms; other frames: %zu, "
                   "median %.1f KB, p50 %.2f ms p99 %.2f ms\n",
                   key_ms.size(), pct(key_kb, 50), pct(key_ms, 50), pct(key_ms, 100), other_ms.size(),
                   pct(other_kb, 50), pct(other_ms, 50), pct(other_ms, 99));
        if (!muxed_ms.empty())
            printf("  ready to the frame's end out of the TS muxer p50 %.2f ms p99 %.2f ms, then to written p50 %.2f "
                   "ms p99 %.2f ms (%zu frames)\n",
                   pct(muxed_ms, 50), pct(muxed_ms, 99), pct(delivered_ms, 50), pct(delivered_ms, 99),
                   muxed_ms.size());
    }
    if (!g_rtsp)
        printf("audio: handed to the outputs to the frame's end out of the TS muxer p50 %.2f ms p99 %.2f ms (%zu of "
               "%zu frames found)\n",
               pct(audio_ms, 50), pct(audio_ms, 99), audio_ms.size(), audio_in_window);
    fflush(stdout);
    if (rtsp_service) {
        for (uint32_t id : rtsp_service->connection_ids()) rtsp_client_table::remove_all(id);
        rtsp_service->close_all();
    }
    StopAenc(0);
    StopAi(0);
    StopVenc(0, 0);
    StopVi(0);
    StopSys();
    // Server threads still run; the process ends without tearing them down.
    _exit(0);
}
