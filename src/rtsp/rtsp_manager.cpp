/*
 * Runs the RTSP server: four UDP sockets on one block of consecutive ports, and a TCP service
 * whose accept, data and close callbacks drive one rtsp_user per connection. rtsp_send_packet
 * hands each muxer packet to send_to_clients. That call refreshes the stream's snapshot from the
 * client table only when the table's version has moved. It also tracks start points for waiting
 * clients, keeps the latest sender report for late joiners, and sends by UDP or by interleaved
 * framing.
 */
#include "rtsp/rtsp_manager.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "rtsp/rtp_payload.h"
#include "rtsp/rtsp_sdp_cache.h"
#include "config/settings.h"
#include "system/sysutil.h"

namespace {
std::atomic<rtsp_manager*> g_manager{nullptr};
}

void set_socket_buffer(int socket, int size) {
    (void)setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    (void)setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

rtsp_manager::rtsp_manager() = default;

rtsp_manager::rtsp_manager(tcp_service* replies) : replies_(replies) {}

rtsp_manager::~rtsp_manager() {
    service_.stop();
    close_udp();
}

void rtsp_manager::close_udp() {
    for (int& fd : udp_) {
        if (fd != 0 && fd != -1) ::close(fd);
        fd = -1;
    }
}

// With no host, the socket binds to every local address; otherwise it binds to the first IPv4
// address the name resolves to. Any socket already in fd is closed first, and on any failure fd
// ends as -1.
bool rtsp_manager::bind_udp(int& fd, const char* host, unsigned port, bool reuse) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (host) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    if (fd != 0 && fd != -1) ::close(fd);
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fd = -1;
        return false;
    }
    if (reuse) {
        int one = 1;
        (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        fd = -1;
        return false;
    }
    return true;
}

int rtsp_manager::start(int port, int port2) {
    // The UDP ports first: a client accepted the moment the TCP service runs
    // is told them in its SETUP reply, on the service's event thread.
    int c = first_udp_port;
    // Tries blocks of four ports from 20080 (20080, 20084, ... 20176), and the first block whose
    // four sockets all bind is kept. bind_udp closes a slot's earlier socket before rebinding it.
    for (; c <= last_udp_port; c += 4) {
        bool all = true;
        // bind_udp is called before && all, so all four ports are tried even after one fails.
        for (int k = 0; k < 4; ++k) all = bind_udp(udp_[k], nullptr, static_cast<unsigned>(c + k), false) && all;
        if (all) break;
    }
    // If no block bound fully, c has run to 20180 and steps back to 20176. That block's bound
    // sockets stay in use and its failed ones are -1.
    if (c > last_udp_port) c -= 4;
    for (int fd : udp_)
        if (fd >= 0) set_socket_buffer(fd, static_cast<int>(g_settings.rtsp_udp_sock_buf_size));
    base_port_ = c;
    service_.set_handler(this);
    // Asking for the same port twice reaches the service as a second port of 0. A failed start
    // closes the UDP sockets again.
    if (!service_.start(static_cast<uint32_t>(port), port2 == port ? 0 : static_cast<uint32_t>(port2))) {
        close_udp();
        return -1;
    }
    printf("rtsp_udp_bind_port:%d\n", c);
    return 0;
}

void rtsp_manager::stop() { service_.stop(); }

void rtsp_manager::on_tcp_accept(uint32_t conn, uint32_t port) {
    printf("on_rtsp_accept %u, port:%u\n", conn, port);
    auto session = std::make_shared<rtsp_user>(replies_, conn, base_port_);
    boost::recursive_mutex::scoped_lock lock(mutex_);
    // A connection id that is already present keeps its existing session, and the count is left as
    // it was.
    if (sessions_.emplace(conn, session).second) sessions_count_ = static_cast<int>(sessions_.size());
}

void rtsp_manager::on_tcp_data(uint32_t conn, dizu::shared_buffer& data) {
    std::shared_ptr<rtsp_user> session;
    {
        boost::recursive_mutex::scoped_lock lock(mutex_);
        auto it = sessions_.find(conn);
        // Only the shared_ptr is copied under the lock. on_data then runs unlocked, and the
        // session stays alive even if on_tcp_close erases it meanwhile.
        if (it != sessions_.end()) session = it->second;
    }
    if (session) session->on_data(data);
}

void rtsp_manager::on_tcp_close(uint32_t conn) {
    printf("on_rtsp_close %u\n", conn);
    {
        boost::recursive_mutex::scoped_lock lock(mutex_);
        sessions_.erase(conn);
        sessions_count_ = static_cast<int>(sessions_.size());
    }
    // Removing the connection from every stream's table bumps those versions, so each stream's
    // next packet rebuilds its targets without it.
    rtsp_client_table::remove_all(conn);
}

void rtsp_manager::refresh(int stream, fanout_snapshot& snap) {
    const uint64_t now = rtsp_client_table::version(stream);
    // The snapshot's version starts at ~0, away from the tables' starting 0, so a stream's first
    // packet always copies the table.
    if (now == snap.version) return;
    std::vector<rtsp_client> clients;
    // The returned version belongs to the copy. A change after now was read only causes another
    // rebuild on a later packet.
    snap.version = rtsp_client_table::copy_versioned(stream, clients);
    std::vector<fanout_target> before;
    before.swap(snap.targets);
    snap.targets.reserve(clients.size());
    for (const rtsp_client& c : clients) {
        fanout_target t{c, shared_buffer_tcp()};
        if (c.udp == 0) {
            t.connection = service_.connection(c.connection_id);
            if (!t.connection) continue;  // already gone; its close is on the way
        }
        // Both lists ascend by connection id.
        for (const fanout_target& old : before)
            if (old.client.connection_id == c.connection_id) {
                // A client already in the snapshot keeps its start and sender-report state. A new
                // client waits for a start point and has no report sent yet.
                t.awaits_start = old.awaits_start;
                t.reported[0] = old.reported[0];
                t.reported[1] = old.reported[1];
            }
        snap.targets.push_back(std::move(t));
    }
}

bool rtsp_manager::video_start(int stream, fanout_snapshot& snap, const uint8_t* data, int length,
                               const std::vector<dizu::shared_buffer>*& held) {
    held = nullptr;
    bool waiting = false;
    // Only clients that set up video and are still waiting for a start point make the trackers
    // hold packets.
    for (const fanout_target& t : snap.targets) waiting = waiting || (t.awaits_start && t.client.video_rtp >= 0);
    if ((data[1] & 0x7F) != 33) {
        // With nobody waiting, the codec is not looked up, and feed, told not to hold, only
        // follows the marker bits. The picture bounds are then already right when a client
        // arrives.
        const rtp_start_point::codec kind = waiting ? rtsp_sdp_video_codec(stream) : rtp_start_point::other;
        if (!snap.video_start.feed(kind, data, length, waiting)) return false;
        held = &snap.video_start.held();
        return true;
    }
    // MPEG-TS over RTP. Without video in it, any packet will do.
    if (__atomic_load_n(&g_settings.audio_only, __ATOMIC_RELAXED) == 1) return true;
    uint32_t offset = 0, size = 0;
    dizu::shared_buffer copy;
    // If no one is waiting, the packet cannot be parsed, or the copy fails, the TS tracker is
    // reset.
    if (!waiting || !rtp_payload_of(data, length, offset, size) ||
        !copy.buffer->assign(data, static_cast<uint32_t>(length))) {
        snap.ts_start.reset();
        return false;
    }
    if (!snap.ts_start.feed(copy, offset)) return false;
    held = &snap.ts_start.held();
    return true;
}

void rtsp_manager::send_one(const fanout_target& t, bool video, bool rtcp, const uint8_t* data, int length,
                            std::vector<framed>& built) {
    const rtsp_client& c = t.client;
    const int rtp = video ? c.video_rtp : c.audio_rtp;
    const int rtcp_port = video ? c.video_rtcp : c.audio_rtcp;
    if (c.udp != 0) {
        const int port = rtcp ? rtcp_port : rtp;
        if (port < 0 || port > 0xFFFF) return;
        // The slots are video RTP, video RTCP, audio RTP and audio RTCP; for example, audio RTCP
        // picks slot 2 + 1 = 3.
        const int fd = udp_[(video ? 0 : 2) + (rtcp ? 1 : 0)];
        if (fd < 0) return;
        // MSG_DONTWAIT makes sendto fail at once on a full socket buffer rather than wait, and the
        // result is ignored.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(c.address);
        to.sin_port = htons(static_cast<uint16_t>(port));
        (void)::sendto(fd, data, static_cast<size_t>(length), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
                       sizeof to);
        return;
    }
    // Sender reports go on the track's second channel: players sync the tracks by them.
    const int channel = rtcp ? rtcp_port : rtp;
    if (channel < 0 || channel > 0xFF || !t.connection->connected) return;
    framed* f = nullptr;
    // A frame already built for this channel during the current packet is reused, so clients on
    // one channel share one buffer.
    for (framed& b : built)
        if (b.channel == channel) f = &b;
    if (!f) {
        framed fresh{channel, dizu::shared_buffer()};
        if (!fresh.packet.buffer->resize(4 + static_cast<uint32_t>(length))) return;
        uint8_t* at = fresh.packet.buffer->data;
        // Interleaved framing is '$', the channel, then the length big-endian; 1400 bytes give
        // 0x05 0x78. send_to_clients keeps the length at or below 0xFFFF, so it fits.
        at[0] = '$';
        at[1] = static_cast<uint8_t>(channel);
        at[2] = static_cast<uint8_t>(length >> 8);
        at[3] = static_cast<uint8_t>(length & 0xFF);
        std::memcpy(at + 4, data, static_cast<size_t>(length));
        built.push_back(std::move(fresh));
        f = &built.back();
    }
    service_.send_to(*t.connection, f->packet);
}

namespace {

// Keeps the leading sender report of a compound RTCP packet in `report`,
// for clients that join later; a BYE (the sender's session ends) clears it.
// True when the packet begins with a sender report.
bool keep_sender_report(const uint8_t* data, int length, std::vector<uint8_t>& report) {
    // Walks the compound packet by each part's length field, which gives (words + 1) x 4 bytes. A
    // BYE (type 203) anywhere in it clears the kept report.
    for (int at = 0; at + 4 <= length; at += ((data[at + 2] << 8 | data[at + 3]) + 1) * 4) {
        if (data[at + 1] == 203) {
            report.clear();
            return data[1] == 200;
        }
    }
    const int size = length >= 4 ? ((data[2] << 8 | data[3]) + 1) * 4 : 0;
    // A sender report needs at least 28 bytes (length field 6). A report that is shorter, longer
    // than the packet, or not type 200 leaves the kept report as it was.
    if (size < 28 || size > length || data[1] != 200) return false;
    report.assign(data, data + size);
    return true;
}

}  // namespace

void rtsp_manager::send_to_clients(int stream, bool video, bool rtcp, const uint8_t* data, int length) {
    if (length <= 0 || length > 0xFFFF) return;
    fanout_snapshot& snap = fanout_[stream >= 0 && stream < rtsp_client_table::streams ? stream : 0];
    boost::recursive_mutex::scoped_lock lock(snap.mutex);
    // Targets are brought up to date under the stream's snapshot lock before anything is sent.
    refresh(stream, snap);
    const bool media = video && !rtcp && length >= 2;
    const std::vector<dizu::shared_buffer>* held = nullptr;
    // The start trackers and the kept report see every packet, even when there are no targets, so
    // both are current when a client arrives.
    const bool start_here = media && video_start(stream, snap, data, length, held);
    const int track = video ? 0 : 1;
    std::vector<uint8_t>& report = snap.report[track];
    const bool passing_report = rtcp && keep_sender_report(data, length, report);
    if (snap.targets.empty()) return;
    std::vector<framed> built, built_reports;
    for (fanout_target& t : snap.targets) {
        // A track the client did not set up gets nothing.
        if ((video ? t.client.video_rtp : t.client.audio_rtp) < 0) continue;
        // Only video RTP waits for a start point; audio and RTCP reach a waiting client at once.
        const bool starting = media && t.awaits_start;
        if (starting) {
            if (!start_here) continue;
            t.awaits_start = false;
        }
        // A client's first packet of a track comes after a sender report of
        // it: a player that got packets before any report moves the track's
        // clock when the first one comes, by as much as the track's delay
        // from capture to sending.
        if (!rtcp && !t.reported[track] && !report.empty()) {
            send_one(t, video, true, report.data(), static_cast<int>(report.size()), built_reports);
            t.reported[track] = true;
        }
        // A client that receives this sender report itself needs no stored one later.
        if (passing_report) t.reported[track] = true;
        if (starting) {
            if (held) {
                // Held packets go out one by one: few, and once per client.
                for (const dizu::shared_buffer& h : *held) {
                    std::vector<framed> own;
                    send_one(t, video, rtcp, h.buffer->data, static_cast<int>(h.buffer->size), own);
                }
                // The held packets include this one, so it is not sent a second time.
                continue;
            }
        }
        send_one(t, video, rtcp, data, length, built);
    }
    if (held) {
        // The held packets went to every starting client in this pass, so they are let go and the
        // next start point collects anew.
        snap.video_start.release();
        snap.ts_start.release();
    }
}

int start_rtsp_manager_on(int port, int port2) {
    if (g_manager.load()) return 0;
    rtsp_manager* m = new rtsp_manager();
    g_manager = m;
    // The instance is published before start runs. A failed start asks for a reboot and still
    // returns 0.
    if (m->start(port, port2) < 0) {
        puts("start manager failed");
        reboot_soon();
    }
    printf("http:%d\n", 554);
    return 0;
}

int start_rtsp_manager() {
    // An rtsp_port of 0 means 554, and start then folds the two equal ports into one.
    const int second = g_settings.rtsp_port == 0 ? 554 : static_cast<int>(g_settings.rtsp_port);
    return start_rtsp_manager_on(554, second);
}

void stop_rtsp_manager() {
    // exchange clears the pointer first, so a second call deletes nothing.
    rtsp_manager* m = g_manager.exchange(nullptr);
    delete m;
}

rtsp_manager* rtsp_manager_instance() { return g_manager.load(); }

void rtsp_send_packet(int stream, bool video, const uint8_t* data, int length) {
    rtsp_manager* m = g_manager.load();
    if (!m || !data || length < 2) return;
    m->send_to_clients(stream, video, rtp_packet_is_rtcp(data, length), data, length);
}

int rtsp_client_count() {
    rtsp_manager* m = g_manager.load();
    return m ? m->session_count() : 0;
}
