// The paced UDP sender at 4 and 20 Mbit/s beside the muxer manager's direct
// udp_destination::send, both given the same TS chunks of 8 Mbit/s H.264 + AAC
// in the bursts the muxer emits them, at the frames' own times. Each side runs
// once, in a child process of its own, to a loopback receiver.
//
//   udp_sender_bench [seconds]   (default 5)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "delivery/muxer_manager.h"
#include "tsmux/alt_ts_muxer.h"
#include "tsmux/udp_sender.h"
#include "tsmux_bench_media.h"

namespace {

using clock_type = std::chrono::steady_clock;

// One input frame's TS output, with the frame's offset from the first frame, so run_side can
// replay it at the same pacing.
struct burst {
    int64_t at_us = 0;  // from the first frame
    std::vector<std::vector<uint8_t>> chunks;
};

// Plain data, since in_child copies it through a pipe.
struct result {
    double cpu = 0;           // s, the sending side's threads
    double rate_kbit = 0;     // received over the run
    // The largest number of datagrams received within any window shorter than 10 ms.
    int max_per_10ms = 0;
    uint64_t sent = 0, received = 0, dropped = 0;
};

// Muxes everything up front, so each side measures only the sending. Every frame first gets an
// empty burst for the sink to fill; a frame with no output has its burst popped. Each returned
// burst therefore holds at least one chunk. A failed open returns an empty vector.
std::vector<burst> mux_bursts(const tsbench::media& m) {
    std::vector<burst> out;
    tsmux::alt_ts_muxer mux;
    // Copies each chunk into the current frame's burst. The sink's first argument is ignored.
    mux.set_sink([&out](int, const uint8_t* d, uint32_t n) { out.back().chunks.emplace_back(d, d + n); });
    if (mux.open(m.params) != 0) return out;
    const int64_t first = m.frames.front().pts;
    for (const tsbench::frame& f : m.frames) {
        out.push_back(burst{f.pts - first, {}});
        const uint32_t n = static_cast<uint32_t>(f.bytes.size());
        if (f.video)
            mux.write_video(f.bytes.data(), n, f.type, f.pts);
        else
            mux.write_audio(f.bytes.data(), n, f.pts);
        if (out.back().chunks.empty()) out.pop_back();
    }
    return out;
}

// A loopback UDP socket on a kernel-chosen port, with a large receive buffer so counts reflect the
// sender rather than receiver losses.
struct receiver {
    int fd = -1, port = 0;
    std::vector<clock_type::time_point> arrivals;
    uint64_t bytes = 0;
    receiver() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 8 << 20;
        // SO_RCVBUFFORCE can exceed the system maximum but needs privilege. The fallback SO_RCVBUF
        // is capped by that maximum.
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed port lets the kernel pick one; getsockname reads back the chosen port.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // A 3 s receive timeout, so run returns even if the end marker never arrives.
        timeval tv{3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~receiver() { close(fd); }
    // Until the 3-byte end marker (or a 3-s silence).
    void run(clock_type::time_point until) {
        std::vector<uint8_t> buf(65536);
        for (;;) {
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n < 0 || n == 3) return;
            auto now = clock_type::now();
            // Datagrams after until are drained but not counted, so output still queued at the end
            // doesn't inflate the rate.
            if (now > until) continue;
            arrivals.push_back(now);
            bytes += static_cast<uint64_t>(n);
        }
    }
    void send_marker() const {
        int m = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        sendto(m, "end", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(m);
    }
};

// A sliding window over arrival times. lo advances until t[hi] - t[lo] < 10 ms. For arrivals at 0,
// 4, 9 and 12 ms the windows are 1, 2, 3 and 3, because 0 drops out at 12; best is 3. Empty input
// gives 0.
int most_in_10ms(const std::vector<clock_type::time_point>& t) {
    size_t best = 0, lo = 0;
    for (size_t hi = 0; hi < t.size(); ++hi) {
        while (t[hi] - t[lo] >= std::chrono::milliseconds(10)) ++lo;
        best = std::max(best, hi - lo + 1);
    }
    return static_cast<int>(best);
}

// limit_bps 0: the direct send.
result run_side(const std::vector<burst>& bursts, int seconds, int limit_bps) {
    result r;
    receiver rx;
    // Starts 50 ms ahead, so the receiver thread and the sender are set up before the first burst
    // is due.
    const auto start = clock_type::now() + std::chrono::milliseconds(50);
    const auto end = start + std::chrono::seconds(seconds);
    std::thread rt([&] { rx.run(end); });
    tsmux::udp_sender sender;
    udp_destination direct;
    // Only one of sender and direct is used; the other stays idle.
    if (limit_bps) {
        sender.create_socket(nullptr, 0);
        sender.set_bitrate(limit_bps);
        sender.start("127.0.0.1", rx.port, 1);
    } else {
        direct.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Address and port are stored in network byte order.
        direct.address = htonl(INADDR_LOOPBACK);
        direct.port = htons(static_cast<uint16_t>(rx.port));
    }
    // Counts only this thread. The paced sender's own thread is added from thread_cpu_ns after the
    // loop.
    const double c0 = tsbench::thread_cpu_seconds();
    for (const burst& b : bursts) {
        const auto at = start + std::chrono::microseconds(b.at_us);
        // Bursts due after the end are not sent. main makes the media a second longer than the
        // run, so bursts last the whole run.
        if (at >= end) break;
        std::this_thread::sleep_until(at);
        for (const auto& c : b.chunks) {
            const uint32_t n = static_cast<uint32_t>(c.size());
            if (limit_bps)
                sender.push(c.data(), n);
            else
                direct.send(c.data(), n);
            r.sent++;
        }
    }
    // Waiting to the end gives the paced sender time to drain its queue, and sleeping adds no
    // thread CPU.
    std::this_thread::sleep_until(end);
    r.cpu = tsbench::thread_cpu_seconds() - c0;
    if (limit_bps) {
        const int64_t ns = sender.thread_cpu_ns();
        r.cpu += ns > 0 ? double(ns) / 1e9 : 0;
        r.dropped = sender.dropped();
        sender.clear();
    } else {
        close(direct.socket);
    }
    rx.send_marker();
    rt.join();
    r.received = rx.arrivals.size();
    // Rate over the nominal seconds: 5,000,000 bytes over 5 s gives 8000 kbit/s.
    r.rate_kbit = double(rx.bytes) * 8 / 1000 / seconds;
    r.max_per_10ms = most_in_10ms(rx.arrivals);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 5;
    // One extra second of media, so bursts cover the whole run even after the 50 ms start offset.
    const tsbench::media m = tsbench::make_media(seconds + 1, 8000000);
    const std::vector<burst> bursts = mux_bursts(m);
    if (bursts.empty()) {
        std::fprintf(stderr, "the muxer gave no output\n");
        return 1;
    }
    std::printf("%zu bursts of TS chunks over %.1f s of 8 Mbit/s H.264 + AAC; %d s per side\n", bursts.size(),
                m.seconds, seconds);
    // 0 selects the direct send. Each configuration runs in its own child, so sockets, threads and
    // CPU counters start fresh.
    for (int limit : {0, 4000000, 20000000}) {
        result r;
        if (!tsbench::in_child([&] { return run_side(bursts, seconds, limit); }, &r)) {
            std::fprintf(stderr, "a child failed\n");
            return 1;
        }
        char name[64];
        if (limit)
            std::snprintf(name, sizeof name, "udp_sender %2d Mbit/s", limit / 1000000);
        else
            std::snprintf(name, sizeof name, "direct send");
        std::printf("%-20s CPU %7.2f ms per s | received %8.0f kbit/s | most datagrams in 10 ms %4d | sent %llu "
                    "received %llu dropped %llu\n",
                    name, r.cpu * 1000 / seconds, r.rate_kbit, r.max_per_10ms, (unsigned long long)r.sent,
                    (unsigned long long)r.received, (unsigned long long)r.dropped);
    }
    return 0;
}
