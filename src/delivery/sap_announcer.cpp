/*
 * Keeps one SAP packet per stream (16 in all) in a process-wide announcer and multicasts them from
 * its own UDP socket. start only marks the set for rebuilding. The next send takes that mark,
 * rebuilds all 16 packets with the current version, raises the version, then sends every non-empty
 * packet. sap_build_packet puts the text of sap_build_sdp behind a 24-byte SAP header. The SDP
 * copies the stream's multicast address and port under the settings lock. Nothing is sent while
 * sap_enable is off or before the first start.
 */
#include "delivery/sap_announcer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "config/settings.h"
#include "config/net_address.h"
#include "delivery/multicast_rtcp.h"

namespace {

// Fixed texts of the description; nothing reads them back.
const char sdp_host[] = "tarka";
const char sdp_uri[] = "http://tarka/";
const double sdp_tool_version = 1.49;
const char sap_group[] = "224.2.127.254";
const uint16_t sap_port = 9875;
const char payload_type[] = "application/sdp";

std::function<void()> g_build_hook;
// The announcer exists from the first start: a send before it (the timer runs
// before the first pipeline) has nothing to announce and must not use up version 100.
std::atomic<bool> g_started{false};

// Turns a dotted address a.b.c.d into a_b_c_d for the category attributes.
std::string host_tag(std::string ip) {
    for (char& c : ip)
        if (c == '.') c = '_';
    return ip;
}

}  // namespace

// Bound to any address and port 0. On a bind failure the socket is closed and left at -1, and send
// then skips sending.
sap_announcer::sap_announcer() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket_ >= 0) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    // inet_addr and htons give network order, which is what sockaddr_in and ip_mreq take.
    address_ = inet_addr(sap_group);
    port_ = htons(sap_port);
    if (socket_ < 0) return;
    const int size = static_cast<int>(g_settings.udp_sock_buf_size);
    (void)setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    (void)setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // TTL 255 lets the announcements cross routers.
    const unsigned char ttl = 255;
    (void)setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    // Joins the SAP group on any interface.
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = address_;
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    (void)setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq);
}

sap_announcer::~sap_announcer() {
    if (socket_ >= 0) ::close(socket_);
}

sap_announcer& sap_announcer::instance() {
    // A function-local static is built on the first call; its initialisation is thread-safe in
    // C++11.
    static sap_announcer announcer;
    return announcer;
}

void sap_announcer::set_build_hook(std::function<void()> hook) { g_build_hook = std::move(hook); }

void sap_announcer::start() {
    if (!g_settings.sap_enable) return;
    // rebuild_ is atomic because the main thread sets it while the timer thread takes it.
    instance().rebuild_ = 1;
    g_started = true;
}

void sap_announcer::send() {
    if (!g_settings.sap_enable || !g_started) return;
    sap_announcer& a = instance();
    // Taken before building: a start during the build marks the next send.
    if (a.rebuild_.exchange(0)) {
        if (g_build_hook) g_build_hook();
        for (int g = 0; g < 4; ++g)
            for (int i = 0; i < 4; ++i) a.announcements_[4 * g + i] = sap_build_packet(a.version_, g, i, 1);
        // One increment per rebuild: the first uses 100, the next 101.
        ++a.version_;
    }
    // Descriptor 0 is a valid socket.
    if (a.socket_ < 0 || a.address_ == 0 || a.port_ == 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = a.address_;
    to.sin_port = a.port_;
    for (const dizu::shared_buffer& b : a.announcements_) {
        // Streams without multicast output have empty packets and are skipped.
        if (b.buffer->size == 0) continue;
        (void)::sendto(a.socket_, b.buffer->data, b.buffer->size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

std::string sap_build_sdp(int version, int group, int index) {
    if (group < 0 || group > 3 || index < 0 || index > 3) return "";
    std::string multicast_ip;
    uint32_t port;
    {
        // The lock covers only the copies; the rest works on them.
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        const stream_settings& st = g_settings.groups[group].streams[index];
        if (!st.multicast_enable) return "";
        multicast_ip = st.multicast_ip;
        port = st.multicast_port;
    }
    const std::string tag = host_tag(lan_dhcp_ip());
    char line[256];
    std::string sdp = "v=0\r\n";
    // Session id 4 * group + index + version: group 1, index 2, version 100 gives 106.
    snprintf(line, sizeof line, "o=Encoder %d 1 IN IP4 %s\r\n", 4 * group + index + version, sdp_host);
    sdp += line;
    snprintf(line, sizeof line, "s=GROUP_%d_STREAM_%d\r\n", group, index);
    sdp += line;
    sdp += std::string("u=") + sdp_uri + "\r\n";
    sdp += "c=IN IP4 " + multicast_ip + "/255\r\n";
    sdp += "t=0 0\r\n";
    snprintf(line, sizeof line, "a=tool:Encoder %g\r\n", sdp_tool_version);
    sdp += line;
    sdp += "a=type:broadcast\r\n";
    sdp += "a=charset:UTF-8\r\n";
    sdp += "a=cat:" + tag + "\r\n";
    sdp += "a=x-plgroup:" + tag + "\r\n";
    // 0 announces raw UDP and 1 announces RTP payload 33; any other value gets no m= line.
    if (g_settings.rtp_multicast == 0) {
        sdp += "m=video " + std::to_string(port) + " udp mpeg\r\n";
    } else if (g_settings.rtp_multicast == 1) {
        sdp += "m=video " + std::to_string(port) + " RTP/AVP 33\r\n";
        // RTCP goes to the next port unless another stream's is there; then
        // there is none (RFC 3556).
        if (configured_multicast_rtcp_port(4 * group + index) == 0) sdp += "b=RS:0\r\nb=RR:0\r\n";
        sdp += "a=rtpmap:33 MP2T/90000\r\n";
    }
    return sdp;
}

dizu::shared_buffer sap_build_packet(int version, int group, int index, int announce) {
    dizu::shared_buffer packet;
    const std::string sdp = sap_build_sdp(version, group, index);
    if (sdp.empty()) return packet;
    // 4 header bytes, 4 origin bytes, then "application/sdp" with its terminating zero in 16
    // bytes.
    const uint32_t prefix = 24;
    if (!packet.buffer->resize(prefix + static_cast<uint32_t>(sdp.size()))) return packet;
    uint8_t* p = packet.buffer->data;
    const uint32_t hash = static_cast<uint32_t>(4 * group + index + version);
    // 0x20 is SAP version 1, IPv4 origin, announcement; 0x04 added is the deletion bit.
    p[0] = announce ? 0x20 : 0x24;
    // No authentication data.
    p[1] = 0;
    // Low byte first, as the deployed receivers read it.
    p[2] = static_cast<uint8_t>(hash & 0xff);
    p[3] = static_cast<uint8_t>((hash >> 8) & 0xff);
    // Already in network order from inet_addr, copied as is.
    const uint32_t origin = inet_addr(lan_dhcp_ip().c_str());
    memcpy(p + 4, &origin, 4);
    memcpy(p + 8, payload_type, 15);
    p[23] = 0;
    memcpy(p + prefix, sdp.data(), sdp.size());
    return packet;
}
