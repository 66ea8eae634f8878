// The web server's stream clients: per stream the connections that asked for
// the TS, private, MJPEG or FLV byte stream, the last JPEG picture, and the HLS
// state. Pushes come from the main thread; requests and closes from the web
// server's event thread. Each table has its own lock, held only to change or
// copy it; sending happens from the copy.
#pragma once

#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "web/hls.h"
#include "formats/ts_start_point.h"
#include "web/web_route.h"
#include "buffers/shared_buffer.h"
#include "net/tcp_service.h"

// The kind of an FLV piece from the FLV packaging.
enum flv_piece_type : int32_t {
    flv_piece_other_video = 0,
    flv_piece_key_video = 1,
    flv_piece_other = 2,
    flv_piece_header = 3, // FLV file header and the first three tags
};

struct stream_client_set {
    std::set<uint32_t> ids;
    boost::recursive_mutex mutex;
};

struct flv_client_table {
    // 1: waiting for a stream header and a start point, 0: streaming.
    std::unordered_map<uint32_t, int32_t> states;
    boost::recursive_mutex mutex;
};

struct ts_client_table {
    std::set<uint32_t> streaming;
    // Header sent, waiting for a start point.
    std::set<uint32_t> waiting;
    // Used only by the pushes, from one thread.
    ts_start_point start;
    std::vector<uint32_t> to_send;
    boost::recursive_mutex mutex;
};

struct snapshot_record {
    dizu::shared_buffer picture;
    boost::recursive_mutex mutex;
};

class http_stream {
public:
    static const int stream_count = 16;

    explicit http_stream(tcp_service* service);
    http_stream(const http_stream&) = delete;
    http_stream& operator=(const http_stream&) = delete;

    // Route handlers, bound with the stream number; all return true.
    bool request_ts(int n, uint64_t conn);
    bool request_mjpg(int n, uint64_t conn);
    bool request_private(int n, uint64_t conn);
    bool request_flv(int n, uint64_t conn);
    bool request_jpg(int n, uint64_t conn);
    // False (fall through to the files) while no playlist exists.
    bool request_m3u8(int n, uint64_t conn);
    // Any path containing ".ts" that is no exact route.
    bool request_hls_segment(const std::string& path, uint64_t conn);

    void push_ts(int n, const uint8_t* bytes, uint32_t length);
    void push_private(int n, const uint8_t* bytes, uint32_t length);
    void push_mjpeg(int n, const uint8_t* bytes, uint32_t length);
    void push_flv(int n, const uint8_t* bytes, uint32_t length, int32_t type);
    void push_hls_segment(int n, const hls_segment& segment);

    // The connection closed: out of every table of every stream.
    void remove_connection(uint32_t conn);

    // Streaming and waiting clients.
    uint32_t ts_client_count(int n);
    uint32_t flv_client_count(int n);
    uint32_t private_client_count(int n);
    uint32_t mjpeg_client_count(int n);
    hls_state& hls(int n) { return hls_[n]; }

private:
    static bool valid(int n) { return n >= 0 && n < stream_count; }
    // The set's ids, copied under its lock.
    static std::set<uint32_t> copy_of(stream_client_set& set);
    void join(stream_client_set& set, uint32_t conn);

    tcp_service* service_;
    ts_client_table ts_[stream_count];
    stream_client_set private_[stream_count];
    stream_client_set mjpeg_[stream_count];
    flv_client_table flv_[stream_count];
    snapshot_record snapshot_[stream_count];
    std::map<int, dizu::shared_buffer> flv_headers_;
    boost::recursive_mutex flv_header_mutex_;
    hls_state hls_[stream_count];
};
