// One stream's MPEG-TS over SRT (live mode): a listener that any number of
// peers join, up to a cap, or a caller that pushes to one SRT server. The muxer
// manager owns one of each per stream and reopens them after a failure.
#pragma once

#include <atomic>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "srt/srt_api.h"
#include "formats/ts_start_point.h"

class srt_muxer {
public:
    enum { mode_caller = 0, mode_listener = 1 };
    static const int message_size = 1316;  // seven TS packets
    static const size_t default_peer_limit = 32;

    explicit srt_muxer(srt_api& api = srt_library_api(), size_t peer_limit = default_peer_limit);
    ~srt_muxer();
    srt_muxer(const srt_muxer&) = delete;
    srt_muxer& operator=(const srt_muxer&) = delete;

    // mode_listener: on `port` (url ignored); mode_caller: to `url` (port ignored).
    int open(int mode, int stream, const char* url, int port);
    // 0 sent (also to no peer), -1 a caller send failed, -2 nothing open to send on.
    int push(const uint8_t* data, uint32_t length);
    void close();
    int status() const { return status_.load(); }

    int send_to(SRTSOCKET socket, const uint8_t* data, uint32_t length);
    bool listening() const { return accepting_.load(); }
    size_t peer_count();

private:
    int open_listener(int port);
    int open_caller(const char* url);
    void set_passphrase(SRTSOCKET socket);
    bool passphrase_refused();
    void accept_thread(SRTSOCKET listener);
    void drop_peer(SRTSOCKET peer);
    // Sends to a peer that is still connected; drops one that is gone or fails
    // (false).
    bool deliver(SRTSOCKET peer, const uint8_t* data, uint32_t length);
    int push_caller(const uint8_t* data, uint32_t length);
    // Whether a receiver waiting for a start point may start with this chunk:
    // start_.held() then runs from the start point to it, or is empty when the
    // chunk alone is a start (no video).
    bool starts_here(const uint8_t* data, uint32_t length);
    // Gives a starting receiver its first chunks, from the PAT on; false when a
    // send failed.
    bool send_start(const uint8_t* data, uint32_t length,
                    const std::function<bool(const uint8_t*, uint32_t)>& send);

    srt_api& api_;
    const size_t peer_limit_;
    int stream_ = -1;
    SRTSOCKET listener_ = 0;
    std::unique_ptr<boost::thread> accept_;
    std::atomic<bool> accepting_{false};
    std::set<SRTSOCKET> peers_;
    // Accepted peers, and the caller after each connect or failed send, wait
    // for a start point (a PAT ahead of a key frame), so their decoders never
    // meet a picture whose references they lack.
    std::set<SRTSOCKET> waiting_;
    ts_start_point start_;  // used by push alone
    boost::recursive_mutex peers_mutex_;
    SRTSOCKET caller_ = 0;
    bool caller_waiting_ = false;
    std::atomic<int> status_{-1};
    bool refusal_reported_ = false;
};

// Parts of a caller URL "srt://[user@]host:port[/path][?...][streamid=id]".
struct srt_url {
    std::string host, port, stream_id;
};
// 0 with the parts filled, -1 when the URL names no host and port.
int srt_parse_url(const char* url, srt_url* out);
