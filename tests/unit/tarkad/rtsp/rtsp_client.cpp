/*
 * Implements a bare RTSP client over a loopback TCP socket and a UDP socket that counts datagrams.
 * A raw_rtsp whose connect fails closes its socket at once, so connected() is false and send,
 * reply and drain return without touching the network. reply and drain share pending_: bytes read
 * past one reply are kept there and handed out first by the next reply or drain, so replies that
 * arrive back to back are never lost between calls.
 */
#include "rtsp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace deltest {

raw_rtsp::raw_rtsp(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If socket() itself failed, fd_ is -1 and connect fails too; close() then leaves fd_ at -1.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
}

raw_rtsp::~raw_rtsp() { close(); }

void raw_rtsp::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void raw_rtsp::send(const std::string& bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has gone away into an error return instead of a SIGPIPE
        // that would end the test process.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // On error the rest of the bytes is dropped without a report.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string raw_rtsp::drain(int timeout_ms, bool* closed) {
    std::string out;
    // Bytes left over by an earlier reply() come first.
    out.swap(pending_);
    if (closed) *closed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (fd_ >= 0) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // A zero-byte recv means the peer closed; an error is reported as a close as well.
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string raw_rtsp::reply(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string buf;
    buf.swap(pending_);
    for (;;) {
        size_t h = buf.find("\r\n\r\n");
        if (h != std::string::npos) {
            size_t body = 0;
            size_t cl = buf.find("Content-Length: ");
            // Only a Content-Length inside the headers counts, and 16 is the length of
            // "Content-Length: ". Example: headers ending at h = 40 with Content-Length 10 make
            // the reply 54 bytes, and anything after it goes to pending_.
            if (cl != std::string::npos && cl < h) body = std::strtoul(buf.c_str() + cl + 16, nullptr, 10);
            if (buf.size() >= h + 4 + body) {
                pending_ = buf.substr(h + 4 + body);
                return buf.substr(0, h + 4 + body);
            }
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0 || fd_ < 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        char tmp[65536];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) break;
        buf.append(tmp, static_cast<size_t>(n));
    }
    // On time-out or close, whatever was read is kept for the next call.
    pending_ = buf;
    return "";
}

udp_port::udp_port() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
}

udp_port::~udp_port() {
    if (fd >= 0) ::close(fd);
}

int udp_port::count(int timeout_ms) {
    int n = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        char buf[65536];
        // Each successful recv is one datagram; counting goes on until the time is up.
        if (::recv(fd, buf, sizeof buf, 0) > 0) ++n;
    }
    return n;
}

}  // namespace deltest
