// The RTSP server: listens on 554 and rtsp_port on one accept_service, keeps
// one rtsp_user per connection and sends every RTP/RTCP packet of the RTP
// muxers to the stream's playing clients, over four shared UDP sockets or
// interleaved in the client's RTSP connection.
#pragma once

#include <atomic>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rtsp/rtp_start_point.h"
#include "rtsp/rtsp_client_table.h"
#include "rtsp/rtsp_user.h"
#include "formats/ts_start_point.h"
#include "net/accept_service.h"

class rtsp_manager final : public tcp_handle {
public:
    static const int first_udp_port = 20080;
    static const int last_udp_port = 20179;

    rtsp_manager();
    // Sessions queue their replies on replies rather than on the server's own
    // service: request handling driven without sockets (tests, fuzzing).
    explicit rtsp_manager(tcp_service* replies);
    ~rtsp_manager();
    rtsp_manager(const rtsp_manager&) = delete;
    rtsp_manager& operator=(const rtsp_manager&) = delete;

    int start(int port, int port2);
    void stop();
    static bool bind_udp(int& socket, const char* host, unsigned port, bool reuse);

    void on_tcp_accept(uint32_t conn, uint32_t port) override;
    void on_tcp_close(uint32_t conn) override;
    void on_tcp_data(uint32_t conn, dizu::shared_buffer& data) override;

    void send_to_clients(int stream, bool video, bool rtcp, const uint8_t* data, int length);

    int session_count() const { return sessions_count_.load(); }
    int base_port() const { return base_port_; }
    accept_service* service() { return &service_; }

private:
    // A stream's playing clients with their connections, kept until the
    // client table changes, so a packet costs no table copy or look-up.
    // A client that starts playing gets video from a point its decoder can
    // start at: a key picture with the parameter sets ahead of it (RTP video),
    // or a PAT ahead of a key frame (MPEG-TS over RTP). A tail of a picture,
    // or pictures that refer to ones it never got, would reach its decoder as
    // damaged pictures.
    struct fanout_target {
        rtsp_client client;
        shared_buffer_tcp connection;  // null for UDP clients
        bool awaits_start = true;
        bool reported[2] = {false, false};  // a sender report of the video, audio track was sent
    };
    // Interleaved packets built for one RTP packet: clients on the same
    // channel share one, as the header differs only in its channel byte.
    struct framed {
        int channel;
        dizu::shared_buffer packet;
    };
    struct fanout_snapshot {
        uint64_t version = ~uint64_t(0);
        std::vector<fanout_target> targets;
        rtp_start_point video_start;
        ts_start_point ts_start;
        // The latest sender report of the video, audio track's muxer, for
        // clients that join between two of them (empty: none, or it ended).
        std::vector<uint8_t> report[2];
        boost::recursive_mutex mutex;
    };
    void refresh(int stream, fanout_snapshot& snap);
    // Whether a video packet is where the stream's waiting clients start;
    // held: the packets to give them from there (this one included), or
    // null for this packet alone.
    bool video_start(int stream, fanout_snapshot& snap, const uint8_t* data, int length,
                     const std::vector<dizu::shared_buffer>*& held);
    void send_one(const fanout_target& t, bool video, bool rtcp, const uint8_t* data, int length,
                  std::vector<framed>& built);
    void close_udp();

    accept_service service_;
    tcp_service* replies_ = &service_;
    int udp_[4] = {-1, -1, -1, -1};  // video RTP, video RTCP, audio RTP, audio RTCP
    int base_port_ = first_udp_port;
    std::unordered_map<uint32_t, std::shared_ptr<rtsp_user>> sessions_;
    std::atomic<int> sessions_count_{0};
    boost::recursive_mutex mutex_;
    fanout_snapshot fanout_[16];
};

void set_socket_buffer(int socket, int size);

// Start-up's call: 554 and rtsp_port (0 or 554: 554 only). Returns 0.
int start_rtsp_manager();
// The same on other ports (tests; a port of 0 lets the system choose).
int start_rtsp_manager_on(int port, int port2);
// Tests only: stops and destroys the server.
void stop_rtsp_manager();
rtsp_manager* rtsp_manager_instance();

void rtsp_send_packet(int stream, bool video, const uint8_t* data, int length);
int rtsp_client_count();
