// One RTSP connection's session: frames the received bytes into requests,
// answers them and enters the connection into a stream's client table at PLAY.
// All handlers run on the RTSP server's event thread; request handling never
// touches a socket directly (replies go through the service's send queue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "buffers/shared_buffer.h"
#include "net/tcp_service.h"

class rtsp_user {
public:
    // Bytes kept beyond a pending interleaved packet: a client that sends
    // more without completing a request is disconnected.
    static const uint32_t receive_limit = 64 * 1024;
    static const uint32_t max_content_length = 65536;

    rtsp_user(tcp_service* service, uint32_t conn, int base_port);

    void on_data(const dizu::shared_buffer& data);
    void dispatch(const std::string& request, uint32_t peer);

    int stream_index() const { return stream_; }
    bool closed() const { return closed_; }

    void on_options(const std::vector<std::string>& lines);
    void on_describe(const std::vector<std::string>& lines, const std::string& request);
    void on_setup(const std::vector<std::string>& lines);
    void on_play(const std::vector<std::string>& lines, uint32_t peer);
    void on_teardown(const std::vector<std::string>& lines);
    void on_parameter(const std::vector<std::string>& lines);

private:
    // Answers every whole request at the front of buffer_.
    void take_requests(uint32_t peer);
    void reply(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void reply_setup_udp(const std::string& cseq, const std::string& session, int p1, int p2, bool video);
    void reply_setup_tcp(const std::string& cseq, const std::string& session, int c1, int c2);
    void close_connection(const char* why);

    tcp_service* service_;
    std::string buffer_;
    uint32_t conn_;
    int base_port_;
    int stream_ = -1;  // set only by a DESCRIBE that passed authentication
    int video_rtp_ = -1;
    int video_rtcp_ = -1;
    int audio_rtp_ = -1;
    int audio_rtcp_ = -1;
    int udp_ = -1;
    uint32_t body_left_ = 0;  // declared body bytes still to skip
    bool closed_ = false;
};

std::vector<std::string> rtsp_split_lines(const std::string& text);
// The value of the first header line named `name` (any case), blanks around
// it dropped; it replaces `value` when not empty. False when there is none.
bool rtsp_header_value(const std::vector<std::string>& lines, const std::string& name, std::string& value);
std::string rtsp_request_uri(const std::vector<std::string>& lines);
std::string rtsp_new_session_id();
int rtsp_channel_of_path(const std::string& path);
// The Content-Length of a request's header block: -1 absent, -2 not a
// decimal number from 0 to 65536.
long rtsp_content_length(const std::string& request);
