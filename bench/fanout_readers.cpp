/*
 * Runs the reading side of a fan-out bench: start_readers forks one child per group of up to 125
 * clients, and each child connects its clients to a loopback port, reports over a pipe once all
 * are connected, then reads them all with epoll. The parent must call start_window to send a time
 * window over a second pipe; until then a child counts nothing and never stops. Inside the window
 * each child counts bytes per connection and, for stamped streams, the largest delay of each
 * frame's last byte. A short tail after the window, it writes these back and exits. collect then
 * merges every child's report, keeping the largest delay per frame.
 */
#include "fanout_readers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

namespace fanout {

// Microseconds on the monotonic clock; e.g. tv_sec 3, tv_nsec 250000000 gives 3250000.
int64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The variable marks the second run. The first run sets it and replaces itself with unshare -n
// running the same argv, so the re-run sees it set and skips this branch; execvp returns only on
// failure.
bool enter_own_netns(int argc, char** argv) {
    if (!getenv("FANOUT_BENCH_NETNS")) {
        setenv("FANOUT_BENCH_NETNS", "1", 1);
        std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("-n")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("unshare", args.data());
        perror("unshare");
        return false;
    }
    return system("ip link set lo up") == 0;
}

namespace {

// One reading process keeps up with a few Gbit/s; more clients get more.
const int clients_per_reader = 125;

int connect_local(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Loops until exactly n bytes arrive, since a pipe or socket read may return fewer; false on end
// of file or error.
bool read_all(int fd, void* p, size_t n) {
    char* at = static_cast<char*>(p);
    while (n) {
        ssize_t got = read(fd, at, n);
        if (got <= 0) return false;
        at += got;
        n -= size_t(got);
    }
    return true;
}

// Finds stamps in what a connection read: TS packets of 188 bytes after the
// HTTP header, or '$'-framed RTP packets.
struct conn_parser {
    // True for '$'-framed interleaved RTP, which has no HTTP header to skip.
    bool rtsp = false;
    // False when payloads carry no stamps: packets are still walked but no delay is recorded.
    bool stamped = true;
    // Set once the header's blank line is seen and stays set for the connection's life.
    bool header_done = false;
    // Bytes not yet forming a whole packet, carried over to the next feed call.
    std::string pending;
    void feed(const char* d, size_t n, int64_t t, int64_t from, int64_t to,
              std::map<uint32_t, int64_t>& last_seen) {
        pending.append(d, n);
        size_t at = 0;
        if (!rtsp && !header_done) {
            size_t e = pending.find("\r\n\r\n");
            // No complete header yet: everything stays in pending and is searched again next call.
            if (e == std::string::npos) return;
            at = e + 4;
            header_done = true;
        }
        for (;;) {
            size_t unit = 188, off = stamp_offset;
            if (rtsp) {
                if (pending.size() - at < 4) break;
                // The unit is the 4-byte prefix plus the big-endian length in bytes 2-3; e.g. 0x05
                // 0xDC gives 1500, a 1504-byte unit, with the stamp after the prefix and the
                // 12-byte RTP header.
                unit = 4 + ((uint8_t(pending[at + 2]) << 8) | uint8_t(pending[at + 3]));
                off = 4 + 12;
            }
            // A partial packet ends the walk and its bytes stay for the next call.
            if (pending.size() - at < unit) break;
            stamp s;
            memcpy(&s, pending.data() + at + off, sizeof s);
            if (stamped && s.last && s.at_us >= from && s.at_us < to) {
                // A new frame's entry starts at 0, so max keeps the largest delay any connection
                // of this child saw for that frame's last packet.
                int64_t& v = last_seen[s.frame];
                v = std::max(v, t - s.at_us);
            }
            at += unit;
        }
        // Consumed bytes are erased once per call, after the walk, so the offsets used inside the
        // loop stay valid.
        pending.erase(0, at);
    }
};

// The server sends the window (two monotonic times, the same clock in every
// process) once all clients are connected; until then nothing is counted.
// Reading goes on a little past the window so no connection ends inside it.
void run_reader(bool rtsp, bool stamped, bool play, int port, int n, int ctl_fd, int out_fd) {
    std::vector<int> fds;
    int ep = epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < n; ++i) {
        int fd = connect_local(port);
        // A child that can't connect exits with 2 before signalling, so wait_connected sees end of
        // file and collect gets no report from it.
        if (fd < 0) _exit(2);
        if (!rtsp) {
            const char req[] = "GET /0.ts HTTP/1.1\r\nHost: bench\r\n\r\n";
            if (write(fd, req, sizeof req - 1) < 0) _exit(2);
        } else if (play) {
            // Sent at once: the server answers them in order, then streams.
            const char req[] =
                "DESCRIBE rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n"
                "SETUP rtsp://127.0.0.1/0/track1 RTSP/1.0\r\nCSeq: 2\r\n"
                "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"
                "PLAY rtsp://127.0.0.1/0 RTSP/1.0\r\nCSeq: 3\r\n\r\n";
            if (write(fd, req, sizeof req - 1) < 0) _exit(2);
        }
        epoll_event e{};
        e.events = EPOLLIN;
        // The epoll tag is the client's index into fds, parsers and bytes.
        e.data.u32 = uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
        fds.push_back(fd);
    }
    const char connected = 'C';
    // One byte tells the parent that this child's clients are all connected and their requests
    // sent.
    if (write(out_fd, &connected, 1) != 1) _exit(3);
    // At most 125 clients per child, so UINT32_MAX can't be a client index and tags the control
    // pipe.
    const uint32_t ctl = UINT32_MAX;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u32 = ctl;
    epoll_ctl(ep, EPOLL_CTL_ADD, ctl_fd, &e);
    std::vector<conn_parser> parsers(static_cast<size_t>(n));
    for (auto& p : parsers) {
        p.rtsp = rtsp;
        p.stamped = stamped;
    }
    std::vector<uint64_t> bytes(size_t(n), 0);
    std::map<uint32_t, int64_t> slowest;  // frame -> delay of its last byte at the slowest client
    // Both ends stay at INT64_MAX until the window arrives: no read time reaches window[0], so
    // nothing is counted and the stop test never fires.
    int64_t window[2] = {INT64_MAX, INT64_MAX};
    const int64_t tail_us = 500000;
    static char buf[256 * 1024];
    epoll_event ev[256];
    for (;;) {
        int64_t t = now_us();
        // E.g. a window ending at 10,000,000 µs stops at the first wake at or after 10,500,000;
        // the 100 ms epoll timeout bounds how late that check runs.
        if (window[1] != INT64_MAX && t >= window[1] + tail_us) break;
        int k = epoll_wait(ep, ev, 256, 100);
        for (int i = 0; i < k; ++i) {
            if (ev[i].data.u32 == ctl) {
                // Both times arrive in one 16-byte read; the pipe then leaves epoll so its end of
                // file, once the parent closes it, can't keep waking the loop.
                if (!read_all(ctl_fd, window, sizeof window)) _exit(4);
                epoll_ctl(ep, EPOLL_CTL_DEL, ctl_fd, nullptr);
                continue;
            }
            int c = int(ev[i].data.u32);
            ssize_t got = read(fds[size_t(c)], buf, sizeof buf);
            if (got <= 0) continue;
            int64_t at = now_us();
            // Bytes count by the time they were read, from window[0] up to but not including
            // window[1]; frame delays are filtered by hand-off time inside feed instead.
            if (at >= window[0] && at < window[1]) bytes[size_t(c)] += uint64_t(got);
            parsers[size_t(c)].feed(buf, size_t(got), at, window[0], window[1], slowest);
        }
    }
    // (frame, delay in µs) of every frame whose end was read.
    std::vector<std::pair<uint32_t, int64_t>> delays(slowest.begin(), slowest.end());
    // Report layout: client count, 8 bytes per client, frame count, then the (frame, delay) pairs
    // as laid out in memory; collect reads the same layout.
    uint32_t count = uint32_t(n), frames = uint32_t(delays.size());
    if (write(out_fd, &count, 4) != 4 || write(out_fd, bytes.data(), bytes.size() * 8) < 0 ||
        write(out_fd, &frames, 4) != 4 || write(out_fd, delays.data(), delays.size() * sizeof delays[0]) < 0)
        _exit(3);
    for (int fd : fds) close(fd);
    // _exit skips atexit handlers and the stdio buffers inherited through fork.
    _exit(0);
}

}  // namespace

// Forks one child per 125 clients; e.g. n = 300 gives children of 125, 125 and 50. p carries
// reports to the parent and c carries the window to the child; each side closes the ends it
// doesn't use, so a reader sees end of file when the writer closes. A pipe failure stops forking,
// leaving fewer children.
readers start_readers(bool rtsp, int port, int n, bool stamped, bool play) {
    readers r;
    for (int first = 0; first < n; first += clients_per_reader) {
        int p[2], c[2];
        if (pipe(p) != 0) break;
        if (pipe(c) != 0) break;
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            close(c[1]);
            // run_reader ends in _exit, so the child never reaches the parent's bookkeeping below.
            run_reader(rtsp, stamped, play, port, std::min(clients_per_reader, n - first), c[0], p[1]);
        }
        close(p[1]);
        close(c[0]);
        r.pids.push_back(pid);
        r.fds.push_back(p[0]);
        r.ctl.push_back(c[1]);
    }
    return r;
}

// Reads one byte from each child; a child that died first gives end of file, which ends its wait
// as well.
void wait_connected(readers& r) {
    if (r.connected) return;
    for (int fd : r.fds) {
        char c;
        read_all(fd, &c, 1);
    }
    r.connected = true;
}

// Sends the same window to every child, then closes and drops the control ends, so a second call
// writes nothing.
void start_window(readers& r, int64_t from, int64_t to) {
    const int64_t window[2] = {from, to};
    for (int& fd : r.ctl) {
        if (write(fd, window, sizeof window) != sizeof window) perror("window");
        close(fd);
    }
    r.ctl.clear();
}

// Reads reports in fork order, so r.bytes lists clients in the order they were connected, and
// waits for each child to exit; frames keep the largest delay over all children.
reader_result collect(readers& from) {
    wait_connected(from);
    reader_result r;
    std::map<uint32_t, int64_t> slowest;
    for (size_t k = 0; k < from.fds.size(); ++k) {
        int fd = from.fds[k];
        uint32_t n = 0, frames = 0;
        if (read_all(fd, &n, 4)) {
            std::vector<uint64_t> bytes(n);
            read_all(fd, bytes.data(), n * 8);
            r.bytes.insert(r.bytes.end(), bytes.begin(), bytes.end());
            if (read_all(fd, &frames, 4)) {
                std::vector<std::pair<uint32_t, int64_t>> delays(frames);
                read_all(fd, delays.data(), frames * sizeof delays[0]);
                for (const auto& d : delays) slowest[d.first] = std::max(slowest[d.first], d.second);
            }
        }
        close(fd);
        waitpid(from.pids[k], nullptr, 0);
    }
    for (const auto& f : slowest)
        if (f.second > 0) r.frame_ms.push_back(f.second / 1000.0);
    return r;
}

}  // namespace fanout
