// The reading side of the fan-out benches: child processes that each connect
// a share of N clients (RTSP interleaved over TCP, or HTTP-TS) to a local port
// and read every connection with epoll, counting the bytes each one read
// inside a window the serving side sets once every client is connected.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <vector>

namespace fanout {

int64_t now_us();  // CLOCK_MONOTONIC, the same clock in every process

// Re-runs the bench under "unshare -n" once, then brings up its loopback:
// all traffic stays in a network namespace of its own. False on failure.
bool enter_own_netns(int argc, char** argv);

// Synthetic frames carry this in every payload: the frame number, its
// hand-off time and whether the payload ends the frame, so the readers can
// time frames without the server's help.
struct stamp {
    uint32_t frame;
    int64_t at_us;
    uint8_t last;
} __attribute__((packed));
const size_t stamp_offset = 20;  // in a TS packet; RTP: right after the 12-byte header

struct reader_result {
    std::vector<uint64_t> bytes;   // per connection, inside the window
    std::vector<double> frame_ms;  // stamped frames: the slowest client's delay per frame
};

struct readers {
    std::vector<pid_t> pids;
    std::vector<int> fds;
    std::vector<int> ctl;
    bool connected = false;  // wait_connected has read every reader's signal
};

// HTTP-TS clients ask for "/0.ts". With stamped false the payloads are the
// application's own and only bytes are counted. With play, RTSP clients ask
// for stream 0's video themselves (DESCRIBE, SETUP interleaved, PLAY), as
// from a running tarkad.
readers start_readers(bool rtsp, int port, int n, bool stamped, bool play = false);
// Waits until every reader has connected (and asked) all its clients.
void wait_connected(readers& r);
void start_window(readers& r, int64_t from, int64_t to);
// Waits for the readers (they stop a little after the window) and merges.
reader_result collect(readers& from);

}  // namespace fanout
