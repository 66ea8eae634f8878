// Fan-out cost of the TCP stream outputs: N clients of one stream, RTSP
// interleaved over TCP or HTTP-TS, fed by this process's main thread at the
// stream's rate through the servers' own send paths. An epoll client in a
// child process reads every connection. In the same run an ideal server (one
// thread, one send per piece per client) serves the same clients at the same
// rate with pieces of a chosen size, as the yardstick; and a second one gives
// each client a sender thread of its own, woken once a frame to send it in one
// write: what that design costs by itself on the machine at hand.
//
// Reported: per-client rate (min, median), buffers queued and dropped (the
// framework's counters), server CPU per delivered Gbit and Gbit/s per core
// against the ideal server's, where that CPU goes (the feeding main thread,
// the sender-pool threads and how often each runs per frame, the rest),
// resident memory per client, and the time from a frame's hand-off to its
// last byte read by every client and to its last byte written to every
// client's socket (p50, p99), all within one window that the server sets for
// its readers once every client is connected. The frames are made here, not
// by the board's encoder: the figure starts where the application's frame
// dispatch hands a frame to the outputs (stream_loop_bench measures the ring
// to that hand-off).
//
// Run as root (it makes its own network namespace):
//   build/bench/fanout_bench {rtsp|ts} N [seconds] [Mbit/s] [reference piece bytes]
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/http_stream.h"
#include "rtsp/rtsp_client_table.h"
#include "rtsp/rtsp_manager.h"
#include "fanout_readers.h"
#include "net/accept_service.h"
#include "net/buffer_tcp.h"
#include "config/settings.h"
#include "buffers/wake_signal.h"

using namespace fanout;

namespace {

const int fps = 30;
const int key_every = 30;
const uint32_t ts_piece = 1316;
const uint32_t rtp_payload = 1400;

double cpu_s() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double main_cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

long rss_kb() {
    FILE* f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The server side of the same figure: when a frame's last buffer has been
// taken by every client's socket, seen from the sender-pool threads.
struct written_frame {
    std::atomic<int64_t> slowest_us{0};
    std::atomic<int> clients{0};
};
std::vector<written_frame>* g_written_frames = nullptr;
bool g_written_rtsp = false;

// A frame's last byte taken by one more client's socket.
void note_written(const stamp& s) {
    if (!s.last || s.frame >= g_written_frames->size()) return;
    written_frame& f = (*g_written_frames)[s.frame];
    const int64_t took = now_us() - s.at_us;
    int64_t seen = f.slowest_us.load(std::memory_order_relaxed);
    while (took > seen && !f.slowest_us.compare_exchange_weak(seen, took, std::memory_order_relaxed)) {
    }
    f.clients.fetch_add(1, std::memory_order_relaxed);
}

void on_written(uint32_t, const dizu::buffer& b) {
    const uint8_t* at;
    if (g_written_rtsp) {
        if (b.size < 4 + 12 + sizeof(stamp) || b.data[0] != '$') return;
        at = b.data + 4 + 12;
    } else {
        if (b.size == 0 || b.size % 188 != 0 || b.data[0] != 0x47) return;  // the HTTP header
        at = b.data + b.size - 188 + stamp_offset;
    }
    stamp s;
    memcpy(&s, at, sizeof s);
    note_written(s);
}

// The frames written to every client, of those handed off in the window.
void print_written(const char* who, const std::vector<uint32_t>& window_frames, int n) {
    // Read past the window by the readers, so every write of its frames is done.
    std::vector<double> ms;
    size_t incomplete = 0;
    const std::vector<written_frame>& written = *g_written_frames;
    for (uint32_t f : window_frames) {
        if (f >= written.size() || written[f].clients.load() < n) {
            ++incomplete;
            continue;
        }
        ms.push_back(written[f].slowest_us.load() / 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        printf(
            "%s: hand-off to last byte written to every client p50 %.2f ms p99 %.2f ms max %.2f ms "
            "(%zu frames, %zu not written to every client)\n",
            who, ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back(), ms.size(),
            incomplete);
}

// Where the server's CPU goes: time on CPU (ns, exact, unlike the tick
// counts of /proc/.../stat) and times scheduled in, per thread group.
struct thread_use {
    double main_s = 0, senders_s = 0, helpers_s = 0, others_s = 0;
    uint64_t sender_runs = 0;
    int senders = 0;
};

thread_use thread_usage() {
    thread_use u;
    const pid_t self = getpid();
    DIR* d = opendir("/proc/self/task");
    if (!d) return u;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string at = std::string("/proc/self/task/") + e->d_name;
        char comm[64] = "";
        FILE* f = fopen((at + "/comm").c_str(), "r");
        if (f) {
            if (!fgets(comm, sizeof comm, f)) comm[0] = 0;
            fclose(f);
        }
        unsigned long long ns = 0, wait = 0, runs = 0;
        f = fopen((at + "/schedstat").c_str(), "r");
        if (f) {
            if (fscanf(f, "%llu %llu %llu", &ns, &wait, &runs) != 3) ns = runs = 0;
            fclose(f);
        }
        if (atoi(e->d_name) == self) {
            u.main_s += ns / 1e9;
        } else if (strncmp(comm, "tcpsend", 7) == 0) {
            u.senders_s += ns / 1e9;
            u.sender_runs += runs;
            ++u.senders;
        } else if (strncmp(comm, "wakehelp", 8) == 0) {
            u.helpers_s += ns / 1e9;  // they give the main thread's wake-ups with it
        } else {
            u.others_s += ns / 1e9;
        }
    }
    closedir(d);
    return u;
}

// ---- the serving side -------------------------------------------------------

// Minimal TS packets: a PAT and a key video PES start open every key frame,
// so HTTP-TS clients have a start point; the rest is video payload.
std::string ts_packet(bool pat, bool video_start, bool key, const stamp& s) {
    std::string p(188, '\xff');
    p[0] = 0x47;
    int pid = pat ? 0 : 0x100;
    p[1] = char(((pat || video_start) ? 0x40 : 0) | (pid >> 8));
    p[2] = char(pid & 0xFF);
    p[3] = 0x10;
    size_t payload = 4;
    if (video_start) {
        p[3] = 0x30;
        p[4] = 1;
        p[5] = char(key ? 0x40 : 0);
        payload = 6;
        memcpy(&p[payload], "\x00\x00\x01\xe0", 4);
    }
    // The stamp rides at a fixed place, past any PES start code.
    memcpy(&p[stamp_offset], &s, sizeof s);
    return p;
}

struct pacing {
    int64_t start = now_us();
    int frame = 0;
    void wait_next() {
        ++frame;
        int64_t due = start + int64_t(frame) * 1000000 / fps;
        int64_t left = due - now_us();
        if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(left));
    }
};

// The web server's accept side, reduced to the one route under test.
struct ts_requests : tcp_handle {
    http_stream* streams = nullptr;
    void on_tcp_accept(uint32_t, uint32_t) override {}
    void on_tcp_close(uint32_t conn) override { streams->remove_connection(conn); }
    void on_tcp_data(uint32_t conn, dizu::shared_buffer&) override { streams->request_ts(0, conn); }
};

// Prints the figures of one server and returns its Gbit/s per core.
double print_result(const char* who, const reader_result& r, double cpu, double window, double mbps) {
    std::vector<double> rates;
    double total_bits = 0;
    for (uint64_t b : r.bytes) {
        rates.push_back(b * 8 / window / 1e6);
        total_bits += double(b) * 8;
    }
    std::sort(rates.begin(), rates.end());
    std::vector<double> ms = r.frame_ms;
    std::sort(ms.begin(), ms.end());
    double gbit = total_bits / 1e9;
    printf(
        "%s: per-client Mbit/s min %.2f median %.2f (stream %.2f); %.2f Gbit delivered, CPU %.2f s: "
        "%.2f s per Gbit, %.2f Gbit/s per core",
        who, rates.empty() ? 0 : rates.front(), rates.empty() ? 0 : rates[rates.size() / 2], mbps, gbit, cpu,
        gbit > 0 ? cpu / gbit : 0, cpu > 0 ? gbit / cpu : 0);
    if (!ms.empty())
        printf("; hand-off to last client read p50 %.2f ms p99 %.2f ms (%zu frames)", ms[ms.size() / 2],
               ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.size());
    printf("\n");
    return cpu > 0 ? gbit / cpu : 0;
}

// A yardstick's side of the connections: a listener on loopback, N readers
// asking for "/0.ts", each accepted and answered with a bare header.
struct yardstick_peers {
    int listener = -1;
    std::vector<int> fds;
    readers reader;
    ~yardstick_peers() {
        for (int fd : fds) close(fd);
        if (listener >= 0) close(listener);
    }
    bool open(int n) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4096) != 0)
            return false;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        reader = start_readers(false, ntohs(a.sin_port), n, true);
        while (int(fds.size()) < n) {
            int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            char req[256];
            if (read(c, req, sizeof req) <= 0) return false;
            const char head[] = "HTTP/1.1 200 OK\r\n\r\n";
            if (write(c, head, sizeof head - 1) < 0) return false;
            fds.push_back(c);
        }
        return true;
    }
};

// A frame's stamped TS packets, as the yardsticks send them.
std::string yardstick_frame(uint32_t frame, int64_t t, uint32_t frame_bytes) {
    std::string out;
    stamp s{frame, t, 0};
    uint32_t packets = (frame_bytes + 187) / 188;
    for (uint32_t i = 0; i < packets; ++i) {
        s.last = i + 1 == packets;
        out += ts_packet(false, i == 0, false, s);
    }
    return out;
}

// Feeds a yardstick at the stream's rate through a window set for its readers
// after the warm-up: each frame is made here and given to send_frame. Returns
// the CPU time cpu_now counted inside the window; window_frames gets the
// frames handed off in it.
template <class SendFrame>
double feed_yardstick(readers& r, double warmup, double seconds, uint32_t frame_bytes, double (*cpu_now)(),
                      std::vector<uint32_t>& window_frames, SendFrame send_frame) {
    pacing pace;
    const int64_t from = now_us() + int64_t(warmup * 1e6), to = from + int64_t(seconds * 1e6);
    start_window(r, from, to);
    double cpu0 = 0;
    bool measuring = false;
    window_frames.clear();
    for (uint32_t frame = 0;; ++frame) {
        const int64_t t = now_us();
        if (!measuring && t >= from) {
            measuring = true;
            cpu0 = cpu_now();
        }
        if (t >= to) break;
        if (measuring) window_frames.push_back(frame);
        send_frame(yardstick_frame(frame, t, frame_bytes));
        pace.wait_next();
    }
    return cpu_now() - cpu0;
}

// The ideal server's way: the frame in pieces, one send per piece per client.
void send_pieces(const std::vector<int>& fds, const std::string& frame, uint32_t piece) {
    for (size_t at = 0; at < frame.size(); at += piece) {
        const size_t take = std::min<size_t>(frame.size() - at, piece);
        for (int fd : fds)
            if (send(fd, frame.data() + at, take, MSG_NOSIGNAL) < 0) {
            }
    }
}

// The frames of the one-thread-per-client yardstick, newest last; a sender
// that fell further behind than the ring holds skips ahead.
struct frame_ring {
    std::mutex mutex;
    std::vector<std::shared_ptr<const std::string>> frames{16};
    uint64_t published = 0;
    std::atomic<bool> stop{false};
};

bool send_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

// What one sender thread per connection costs in itself: wait in poll on the
// socket and a wake-up descriptor, write each new frame in one send.
void per_client_sender(int fd, std::shared_ptr<wake_signal> wake, frame_ring* ring) {
    pthread_setname_np(pthread_self(), "refsend");
    tcp_schedule_as_sender();  // as the sender pool's threads are
    uint64_t next;
    {
        std::lock_guard<std::mutex> lock(ring->mutex);
        next = ring->published;
    }
    while (!ring->stop.load()) {
        for (;;) {
            std::shared_ptr<const std::string> frame;
            {
                std::lock_guard<std::mutex> lock(ring->mutex);
                if (next == ring->published) break;
                next = std::max(next,
                                ring->published - std::min<uint64_t>(ring->published, ring->frames.size()));
                frame = ring->frames[next % ring->frames.size()];
                ++next;
            }
            if (!send_all(fd, *frame)) return;
            stamp s;
            memcpy(&s, frame->data() + frame->size() - 188 + stamp_offset, sizeof s);
            note_written(s);
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {wake->fd(), POLLIN, 0}};
        int ready = poll(p, 2, 1000);
        if (ready > 0 && (p[1].revents & POLLIN)) wake->consume();
        if (ready > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char scratch[256];
            if (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) <= 0) return;  // the reader went
        }
    }
}

}  // namespace

// The soft descriptor limit up to the hard one: a thousand clients and their
// server side in one process.
void raise_descriptor_limit() {
    rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
}

// The ideal server alone, for a bench that measured a server elsewhere (a
// running tarkad): N clients at the given per-client rate. Prints its
// figures and a last line "ideal_gbit_per_core X".
int run_ideal(int n, double mbps, double seconds, uint32_t piece) {
    const uint32_t frame_bytes = uint32_t(mbps * 1e6 / 8 / fps);
    yardstick_peers peers;
    if (!peers.open(n)) return 1;
    std::vector<uint32_t> window_frames;
    const double c = feed_yardstick(peers.reader, 2, seconds, frame_bytes, main_cpu_s, window_frames,
                                    [&](const std::string& frame) { send_pieces(peers.fds, frame, piece); });
    reader_result r = collect(peers.reader);
    char who[64];
    snprintf(who, sizeof who, "ideal server (%u-byte pieces)", piece);
    printf("ideal_gbit_per_core %.4f\n", print_result(who, r, c, seconds, mbps));
    return 0;
}

// Clients of a running tarkad in this network namespace: N HTTP-TS clients
// of "/0.ts" on port 80 or N RTSP clients playing stream 0 interleaved on
// port 554. Once all are connected it prints "window FROM TO" (CLOCK_MONOTONIC
// microseconds, two seconds ahead, so every client is playing), counts what
// each reads inside, and ends with "clients N min_mbps M median_mbps D bytes B".
int run_clients(bool rtsp, int n, double seconds) {
    readers r = start_readers(rtsp, rtsp ? 554 : 80, n, false, true);
    wait_connected(r);
    const int64_t from = now_us() + 2000000, to = from + int64_t(seconds * 1e6);
    printf("window %lld %lld\n", (long long)from, (long long)to);
    fflush(stdout);
    start_window(r, from, to);
    reader_result got = collect(r);
    std::vector<double> rates;
    uint64_t total = 0;
    for (uint64_t b : got.bytes) {
        rates.push_back(double(b) * 8 / seconds / 1e6);
        total += b;
    }
    std::sort(rates.begin(), rates.end());
    printf("clients %zu min_mbps %.3f median_mbps %.3f bytes %llu\n", rates.size(),
           rates.empty() ? 0 : rates.front(), rates.empty() ? 0 : rates[rates.size() / 2],
           (unsigned long long)total);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "clients") == 0) {
        if (!enter_own_netns(argc, argv)) return 1;
        raise_descriptor_limit();
        return run_clients(strcmp(argv[2], "rtsp") == 0, atoi(argv[3]), argc > 4 ? atof(argv[4]) : 10);
    }
    if (argc >= 4 && strcmp(argv[1], "ideal") == 0) {
        if (!enter_own_netns(argc, argv)) return 1;
        signal(SIGPIPE, SIG_IGN);
        raise_descriptor_limit();
        return run_ideal(atoi(argv[2]), atof(argv[3]), argc > 4 ? atof(argv[4]) : 10,
                         argc > 5 ? uint32_t(atoi(argv[5])) : 13160);
    }
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s {rtsp|ts} N [seconds] [Mbit/s] [reference piece bytes]\n"
                "       %s clients {rtsp|ts} N [seconds]   (clients of a running tarkad)\n"
                "       %s ideal N Mbit/s [seconds] [piece bytes]   (the ideal server alone)\n",
                argv[0], argv[0], argv[0]);
        return 2;
    }
    if (!enter_own_netns(argc, argv)) return 1;
    signal(SIGPIPE, SIG_IGN);
    const bool rtsp = strcmp(argv[1], "rtsp") == 0;
    const int n = atoi(argv[2]);
    const double seconds = argc > 3 ? atof(argv[3]) : 10;
    const double mbps = argc > 4 ? atof(argv[4]) : (rtsp ? 8.1 : 3.4);
    const uint32_t ref_piece = argc > 5 ? uint32_t(atoi(argv[5])) : 13160;
    const double warmup = 2;
    const uint32_t frame_bytes = uint32_t(mbps * 1e6 / 8 / fps);
    g_settings.net_packet_drop_threshold = 5000;
    raise_descriptor_limit();

    printf("%s, %d clients, %.1f Mbit/s, %d fps, %.0f s, %u cores\n",
           rtsp ? "RTSP interleaved over TCP" : "HTTP-TS", n, mbps, fps, seconds,
           std::thread::hardware_concurrency());
    const long rss0 = rss_kb();

    // Fan-out through the servers' own paths.
    rtsp_manager rtsp_server;
    accept_service web;
    http_stream streams(&web);
    ts_requests requests;
    requests.streams = &streams;
    int port;
    if (rtsp) {
        if (rtsp_server.start(0, 0) != 0) return 1;
        port = int(rtsp_server.service()->port());
    } else {
        web.set_handler(&requests);
        if (!web.start(0, 0)) return 1;
        port = int(web.port());
    }
    readers reader = start_readers(rtsp, port, n, true);
    accept_service& svc = rtsp ? *rtsp_server.service() : web;
    while (int(svc.connection_ids().size()) < n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (rtsp)
        for (uint32_t id : svc.connection_ids()) {
            rtsp_client c;
            c.connection_id = id;
            c.video_rtp = 0;
            c.video_rtcp = 1;
            rtsp_client_table::add(0, c);
        }
    const long rss_connected = rss_kb();
    uint32_t sent0 = 0, dropped0 = 0;
    double cpu0 = 0;
    thread_use use0;
    std::vector<written_frame> written(size_t((warmup + seconds + 2) * fps));
    g_written_frames = &written;
    g_written_rtsp = rtsp;
    tcp_set_written_observer(on_written);
    std::vector<uint32_t> window_frames;  // handed off inside the window
    std::vector<double> fanout_ms;        // the main thread's queueing of each of them
    std::vector<double> wake_ms;          // and its waking of the sender threads
    double wake_cpu_s = 0;                // the main thread's own CPU time in that
    pacing pace;
    const int64_t from = now_us() + int64_t(warmup * 1e6), to = from + int64_t(seconds * 1e6);
    start_window(reader, from, to);
    bool measuring = false;
    long rss_peak = 0;
    for (uint32_t frame = 0;; ++frame) {
        int64_t t = now_us();
        if (!measuring && t >= from) {
            measuring = true;
            sent0 = g_settings.net_packet_sent;
            dropped0 = g_settings.net_packet_dropped;
            cpu0 = cpu_s();
            use0 = thread_usage();
        }
        if (t >= to) break;
        if (measuring) window_frames.push_back(frame);
        const bool key = frame % key_every == 0;
        stamp s{frame, t, 0};
        std::unique_ptr<wake_batch> wakes(new wake_batch);  // as the application's frame dispatch does
        if (rtsp) {
            std::vector<uint8_t> rtp(rtp_payload + 12, 0xAB);
            for (uint32_t done = 0; done < frame_bytes; done += rtp_payload) {
                rtp[0] = 0x80;
                rtp[1] = 96;
                s.last = done + rtp_payload >= frame_bytes;
                memcpy(&rtp[12], &s, sizeof s);
                rtsp_server.send_to_clients(0, true, false, rtp.data(), int(rtp.size()));
            }
        } else {
            std::string piece;
            uint32_t packets = (frame_bytes + 187) / 188;
            for (uint32_t i = 0; i < packets; ++i) {
                s.last = i + 1 == packets;
                if (i == 0 && key) piece += ts_packet(true, false, false, s);
                piece += ts_packet(false, i == 0, key, s);
                // A frame's last packet leaves with it (the muxer flushes at frame ends).
                while (piece.size() >= ts_piece || (s.last && !piece.empty())) {
                    uint32_t len = uint32_t(std::min<size_t>(piece.size(), ts_piece));
                    streams.push_ts(0, reinterpret_cast<const uint8_t*>(piece.data()), len);
                    piece.erase(0, len);
                }
            }
        }
        const int64_t queued = now_us();
        const double queued_cpu = main_cpu_s();
        wakes.reset();  // the sender threads are woken from here on
        if (measuring) {
            fanout_ms.push_back((queued - t) / 1000.0);
            wake_ms.push_back((now_us() - queued) / 1000.0);
            wake_cpu_s += main_cpu_s() - queued_cpu;
        }
        if (measuring) rss_peak = std::max(rss_peak, rss_kb());
        pace.wait_next();
    }
    const double cpu = cpu_s() - cpu0;
    const thread_use use1 = thread_usage();
    const uint32_t sent = g_settings.net_packet_sent - sent0,
                   dropped = g_settings.net_packet_dropped - dropped0;
    reader_result r = collect(reader);
    const double server_rate = print_result("server", r, cpu, seconds, mbps);
    {
        print_written("server", window_frames, n);
        std::sort(fanout_ms.begin(), fanout_ms.end());
        std::sort(wake_ms.begin(), wake_ms.end());
        if (!fanout_ms.empty())
            printf(
                "server: of which the main thread queues the frame to every client p50 %.2f ms p99 %.2f ms, "
                "then wakes their threads p50 %.2f ms p99 %.2f ms\n",
                fanout_ms[fanout_ms.size() / 2],
                fanout_ms[std::min(fanout_ms.size() - 1, fanout_ms.size() * 99 / 100)],
                wake_ms[wake_ms.size() / 2],
                wake_ms[std::min(wake_ms.size() - 1, wake_ms.size() * 99 / 100)]);
        if (!wake_ms.empty())
            printf("server: the main thread's own CPU time in the wake-ups %.2f ms per frame\n",
                   wake_cpu_s * 1000 / double(wake_ms.size()));
    }
    printf(
        "server: buffers queued %u, dropped %u; RSS %.1f KB per client (%ld KB idle, %ld KB with clients, "
        "%ld KB peak streaming)\n",
        sent, dropped, n ? double(rss_peak - rss0) / n : 0, rss0, rss_connected, rss_peak);
    printf(
        "server: CPU s main thread %.2f, wake-up helpers %.2f, %d sender threads %.2f "
        "(%.1f runs per thread per frame), other threads %.2f\n",
        use1.main_s - use0.main_s, use1.helpers_s - use0.helpers_s, use1.senders,
        use1.senders_s - use0.senders_s,
        use1.senders ? double(use1.sender_runs - use0.sender_runs) / use1.senders / (seconds * fps) : 0,
        use1.others_s - use0.others_s);
    if (rtsp)
        for (uint32_t id : svc.connection_ids()) rtsp_client_table::remove_all(id);
    svc.close_all();
    tcp_set_written_observer(nullptr);

    // The yardstick: one thread, one send per piece per client.
    double ideal_rate = 0;
    {
        yardstick_peers peers;
        if (!peers.open(n)) return 1;
        // Its one thread is this one: its CPU is this thread's.
        const double c = feed_yardstick(peers.reader, warmup, seconds, frame_bytes, main_cpu_s, window_frames,
                                        [&](const std::string& frame) { send_pieces(peers.fds, frame, ref_piece); });
        reader_result r2 = collect(peers.reader);
        char who[64];
        snprintf(who, sizeof who, "ideal server (%u-byte pieces)", ref_piece);
        ideal_rate = print_result(who, r2, c, seconds, mbps);
    }

    // The second yardstick: one sender thread per client, woken through the
    // same wake batches as the servers', one send per frame and nothing else:
    // the least that design costs on this machine.
    double threaded_rate = 0;
    {
        yardstick_peers peers;
        if (!peers.open(n)) return 1;
        frame_ring ring;
        std::vector<std::shared_ptr<wake_signal>> wakes;
        std::vector<std::thread> senders;
        for (int fd : peers.fds) {
            wakes.push_back(std::make_shared<wake_signal>());
            senders.emplace_back(per_client_sender, fd, wakes.back(), &ring);
        }
        std::vector<written_frame> written3(written.size());
        g_written_frames = &written3;
        const double cpu3 = feed_yardstick(
            peers.reader, warmup, seconds, frame_bytes, cpu_s, window_frames, [&](std::string&& frame) {
                auto data = std::make_shared<const std::string>(std::move(frame));
                {
                    std::lock_guard<std::mutex> lock(ring.mutex);
                    ring.frames[ring.published % ring.frames.size()] = std::move(data);
                    ++ring.published;
                }
                wake_batch batch;
                for (const auto& w : wakes) wake_signal::raise(w);
            });
        reader_result r3 = collect(peers.reader);
        ring.stop = true;
        for (const auto& w : wakes) w->notify();
        for (std::thread& t : senders) t.join();
        const char* who = "one thread per client (one send per frame)";
        threaded_rate = print_result(who, r3, cpu3, seconds, mbps);
        print_written(who, window_frames, n);
    }
    if (ideal_rate > 0)
        printf("Gbit/s per core against the ideal server's: server %.2f, one thread per client %.2f\n",
               server_rate / ideal_rate, threaded_rate / ideal_rate);
    return 0;
}
