// A raw RTSP client for tests: sends requests byte for byte and reads what
// the server sends back, so that requests no real player would send can be tried.
#pragma once

#include <cstdint>
#include <string>

namespace deltest {

class raw_rtsp {
public:
    explicit raw_rtsp(int port);
    ~raw_rtsp();
    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    // One reply: headers and the Content-Length body; "" on time-out or close.
    std::string reply(int timeout_ms = 2000);
    // Everything that arrives within the time; *closed set when the peer closed.
    std::string drain(int timeout_ms, bool* closed = nullptr);
    void close();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string pending_;
};

// A UDP socket on 127.0.0.1 with a system-chosen port.
struct udp_port {
    udp_port();
    ~udp_port();
    int fd = -1;
    int port = 0;
    // Datagrams received within the time.
    int count(int timeout_ms);
};

}  // namespace deltest
