/*
 * Sends a stream's bytes over SRT, either as a listener serving several accepted peers or as a
 * caller pushing to one remote. open picks the mode after closing any earlier socket. In listener
 * mode a background thread accepts peers into waiting_, and push moves them into peers_ only at a
 * chunk where start_ finds a starting point, sending the held data from that point first. Caller
 * mode does the same for its one socket through caller_waiting_. peers_mutex_ guards the peer sets
 * shared with the accept thread, and a reference count per api object starts libsrt for the first
 * muxer and cleans it up after the last.
 */
#include "srt/srt_muxer.h"

#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "config/settings.h"
#include "system/thread_registry.h"

namespace {

// libsrt is started by the first muxer and cleaned up after the last.
std::mutex g_library_mutex;
// Keyed by api object, so a scripted api and libsrt are counted separately.
std::map<srt_api*, int> g_library_refs;

void library_ref(srt_api& api) {
    std::lock_guard<std::mutex> lock(g_library_mutex);
    // The post-increment runs startup only on the change from 0 to 1.
    if (g_library_refs[&api]++ == 0) {
        api.startup();
        api.set_log_level(3);
    }
}

void library_release(srt_api& api) {
    std::lock_guard<std::mutex> lock(g_library_mutex);
    // cleanup runs when the count returns to 0; the map entry stays, holding 0.
    if (--g_library_refs[&api] == 0) api.cleanup();
}

// libsrt takes 10 to 80 characters; anything else would leave the stream open
// to everyone, so such a key keeps the output closed.
const size_t passphrase_min = 10, passphrase_max = 80;

stream_settings& settings_of(int stream) {
    // An out-of-range stream reads stream 0's settings, as the SDP cache does.
    const int s = stream >= 0 && stream < 16 ? stream : 0;
    return g_settings.groups[s / 4].streams[s % 4];
}

void set_int(srt_api& api, SRTSOCKET s, SRT_SOCKOPT option, int value) {
    (void)api.set_option(s, option, &value, sizeof value);
}

}  // namespace

// The library reference is taken before any socket can be created.
srt_muxer::srt_muxer(srt_api& api, size_t peer_limit) : api_(api), peer_limit_(peer_limit) { library_ref(api_); }

srt_muxer::~srt_muxer() {
    // Sockets are closed while this muxer still holds its library reference, and only then is it
    // released.
    close();
    library_release(api_);
}

int srt_parse_url(const char* url, srt_url* out) {
    static const char scheme[] = "srt://";
    if (!url || strncmp(url, scheme, sizeof scheme - 1) != 0) return -1;
    std::string rest(url + sizeof scheme - 1);
    // The cut applies to the whole text, stream id included, as deployed.
    const size_t at = rest.find('@');
    if (at != std::string::npos) rest = rest.substr(at + 1);
    std::string address = rest, stream_id;
    const size_t id = rest.find("streamid=");
    if (id != std::string::npos) {
        stream_id = rest.substr(id + 9);
        address = rest.substr(0, id);
    }
    address = address.substr(0, address.find('/'));
    address = address.substr(0, address.find('?'));
    const size_t colon = address.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return -1;
    out->host = address.substr(0, colon);
    out->port = address.substr(colon + 1);
    out->stream_id = stream_id;
    return 0;
}

// Returns false (allowed) when encryption is off or the key has 10 to 80 characters; either case
// re-arms the one-time message for the next refusal.
bool srt_muxer::passphrase_refused() {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    const stream_settings& st = settings_of(stream_);
    if (!st.srt_key_enable) {
        refusal_reported_ = false;
        return false;
    }
    const size_t n = st.srt_key.size();
    if (n >= passphrase_min && n <= passphrase_max) {
        refusal_reported_ = false;
        return false;
    }
    // Said once: the manager retries a closed output every second.
    if (refusal_reported_) return true;
    refusal_reported_ = true;
    printf("srt(%d) passphrase of %zu characters refused (10 to 80), output stays closed\n", stream_, n);
    return true;
}

// The key is copied under the settings lock and handed to libsrt after the lock is released; the
// key length is fixed at 16 bytes.
void srt_muxer::set_passphrase(SRTSOCKET s) {
    std::string key;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        const stream_settings& st = settings_of(stream_);
        if (!st.srt_key_enable) return;
        key = st.srt_key;
    }
    (void)api_.set_option(s, SRTO_PASSPHRASE, key.data(), static_cast<int>(key.size()));
    set_int(api_, s, SRTO_PBKEYLEN, 16);
}

int srt_muxer::open(int mode, int stream, const char* url, int port) {
    printf("srt_muxer::open\n");
    // Never leave a socket or an accept thread behind.
    if (listener_ != 0 || caller_ != 0) close();
    stream_ = stream;
    // Any mode other than mode_listener is treated as caller.
    if (mode == mode_listener) return open_listener(port);
    return open_caller(url);
}

int srt_muxer::open_listener(int port) {
    if (passphrase_refused()) return -1;
    // AI_PASSIVE with no host name resolves to the IPv4 wildcard address on the given port.
    addrinfo hints{}, *res = nullptr;
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    const std::string port_text = std::to_string(port);
    if (getaddrinfo(nullptr, port_text.c_str(), &hints, &res) != 0 || !res) {
        printf("illegal port number or port is busy.\n\n");
        return -1;
    }
    const SRTSOCKET s = api_.create_socket();
    if (s == SRT_INVALID_SOCK) {
        printf("srt_create_socket error %s\n", api_.last_error());
        freeaddrinfo(res);
        return -1;
    }
    set_int(api_, s, SRTO_TRANSTYPE, SRTT_LIVE);
    set_int(api_, s, SRTO_RCVLATENCY, static_cast<int>(g_settings.srt_latency));
    set_int(api_, s, SRTO_PEERLATENCY, static_cast<int>(g_settings.srt_latency));
    set_int(api_, s, SRTO_IPTTL, static_cast<int>(g_settings.udp_ttl));
    set_passphrase(s);
    set_int(api_, s, SRTO_SENDER, 1);
    const int bound = api_.bind(s, res->ai_addr, static_cast<int>(res->ai_addrlen));
    freeaddrinfo(res);
    if (bound == SRT_ERROR) {
        // The error text is copied before close, which can replace libsrt's last error.
        const std::string error = api_.last_error();
        api_.close(s);
        printf("srt_bind error %s\n", error.c_str());
        return -1;
    }
    printf("srt_server is ready at port: %s\n", port_text.c_str());
    if (api_.listen(s, 10) == SRT_ERROR) {
        const std::string error = api_.last_error();
        api_.close(s);
        printf("srt_listen error%s\n", error.c_str());
        return -1;
    }
    // listener_ and accepting_ are set before the thread starts, since the thread loops only while
    // accepting_ holds and close() acts only when listener_ is non-zero.
    listener_ = s;
    accepting_ = true;
    accept_.reset(new boost::thread([this, s] { accept_thread(s); }));
    return 0;
}

int srt_muxer::open_caller(const char* url) {
    if (!url) return -1;
    if (strncmp(url, "srt://", 6) != 0) {
        // An empty URL fails without a message; any other non-SRT URL is printed.
        if (*url) printf("srt url(%s) is error\n", url);
        return -1;
    }
    srt_url parts;
    if (srt_parse_url(url, &parts) != 0) return -1;
    printf("srt begin push %s:%s,%s\n", parts.host.c_str(), parts.port.c_str(), parts.stream_id.c_str());
    if (passphrase_refused()) return -1;
    const SRTSOCKET s = api_.create_socket();
    if (s == SRT_INVALID_SOCK) {
        printf("srt_create_socket error %s\n", api_.last_error());
        return -1;
    }
    set_int(api_, s, SRTO_TRANSTYPE, SRTT_LIVE);
    if (!parts.stream_id.empty())
        (void)api_.set_option(s, SRTO_STREAMID, parts.stream_id.data(), static_cast<int>(parts.stream_id.size()));
    set_passphrase(s);
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    // Resolution comes after the options are set, so a failure must close the socket already
    // created.
    if (getaddrinfo(parts.host.c_str(), parts.port.c_str(), &hints, &res) != 0 || !res) {
        api_.close(s);
        printf("incorrect server/peer address. %s:%s\n", parts.host.c_str(), parts.port.c_str());
        return -1;
    }
    const int connected = api_.connect(s, res->ai_addr, static_cast<int>(res->ai_addrlen));
    freeaddrinfo(res);
    if (connected == SRT_ERROR) {
        const std::string error = api_.last_error();
        api_.close(s);
        printf("connect: %s\n", error.c_str());
        return -1;
    }
    caller_ = s;
    // The first push after connecting waits for a starting point, and status_ reads 0 until a send
    // fails.
    caller_waiting_ = true;
    start_.reset();
    status_ = 0;
    printf("srt push %s:%s ok\n", parts.host.c_str(), parts.port.c_str());
    return 0;
}

void srt_muxer::accept_thread(SRTSOCKET listener) {
    set_thread_name("srt_accept");
    while (accepting_.load()) {
        sockaddr_storage address{};
        int length = sizeof address;
        // accept blocks; close() clears accepting_ and closes the listener, which makes this
        // return an invalid socket and ends the loop.
        const SRTSOCKET peer = api_.accept(listener, reinterpret_cast<sockaddr*>(&address), &length);
        if (peer == SRT_INVALID_SOCK) {
            printf("accept: %s, server:%d\n", api_.last_error(), listener);
            break;
        }
        char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
        (void)getnameinfo(reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(length), host, sizeof host,
                          port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
        boost::lock_guard<boost::recursive_mutex> lock(peers_mutex_);
        // The limit counts both sets: with a limit of 4, three started peers and one waiting, the
        // next peer is closed at once.
        if (peers_.size() + waiting_.size() >= peer_limit_) {
            printf("srt(%d) %zu peers already, refused %s:%s\n", stream_, peers_.size() + waiting_.size(), host,
                   port);
            api_.close(peer);
            continue;
        }
        printf("new connection: %s:%s\n", host, port);
        // A new peer gets nothing until push finds a starting point.
        waiting_.insert(peer);
    }
    // A listener that no longer accepts must be reopened by the manager.
    accepting_ = false;
    thread_registry::unregister_current(0);
}

int srt_muxer::send_to(SRTSOCKET s, const uint8_t* data, uint32_t length) {
    // Sends in pieces of at most message_size bytes: a length of 2.5 times message_size goes as
    // two full pieces and one half piece. The first failure stops the loop and sets status_ to -1.
    for (uint32_t at = 0; at < length; at += message_size) {
        const int piece = static_cast<int>(std::min<uint32_t>(message_size, length - at));
        // No message time-to-live: a late message is the receiver's to drop.
        if (api_.send_message(s, reinterpret_cast<const char*>(data + at), piece, -1, 0) == SRT_ERROR) {
            printf("srt_sendmsg failed! %s\n", api_.last_error());
            status_ = -1;
            return -1;
        }
    }
    return 0;
}

void srt_muxer::drop_peer(SRTSOCKET peer) {
    // The socket is closed before the lock is taken, and it is erased from both sets because it
    // may be in either.
    api_.close(peer);
    boost::lock_guard<boost::recursive_mutex> lock(peers_mutex_);
    peers_.erase(peer);
    waiting_.erase(peer);
}

bool srt_muxer::deliver(SRTSOCKET peer, const uint8_t* data, uint32_t length) {
    switch (api_.state(peer)) {
    case SRTS_CONNECTED:
        // One peer's failure is that peer's: the others keep their stream.
        if (send_to(peer, data, length) == 0) return true;
        drop_peer(peer);
        return false;
    case SRTS_BROKEN:
    case SRTS_CLOSED:
    case SRTS_NONEXIST:
        drop_peer(peer);
        return false;
    // Any other state (still connecting, for example) keeps the peer and skips this chunk for it.
    default:
        return true;
    }
}

bool srt_muxer::starts_here(const uint8_t* data, uint32_t length) {
    // Without video any chunk is a start.
    if (__atomic_load_n(&g_settings.audio_only, __ATOMIC_RELAXED) == 1) {
        start_.reset();
        return true;
    }
    dizu::shared_buffer piece;
    // The chunk is copied into a buffer for start_; if the copy fails, this is not a start.
    return piece.buffer->assign(data, length) && start_.feed(piece);
}

bool srt_muxer::send_start(const uint8_t* data, uint32_t length,
                           const std::function<bool(const uint8_t*, uint32_t)>& send) {
    // With nothing held, the current chunk is sent as it is. Otherwise the held buffers are sent,
    // the first from start_offset() on and the rest whole, stopping at the first failed send.
    if (start_.held().empty()) return send(data, length);
    uint32_t skip = start_.start_offset();
    for (const dizu::shared_buffer& held : start_.held()) {
        if (!send(held.buffer->data + skip, held.buffer->size - skip)) return false;
        skip = 0;
    }
    return true;
}

int srt_muxer::push_caller(const uint8_t* data, uint32_t length) {
    bool sent;
    if (!caller_waiting_) {
        sent = send_to(caller_, data, length) == 0;
    } else {
        if (!starts_here(data, length)) return 0;
        sent = send_start(data, length,
                          [this](const uint8_t* d, uint32_t n) { return send_to(caller_, d, n) == 0; });
        // The held data is released whether the send succeeded or not; after a failure
        // caller_waiting_ is set again, so the next start is searched for afresh.
        start_.release();
    }
    // A peer whose stream was cut short starts over, as a new one does.
    caller_waiting_ = !sent;
    return sent ? 0 : -1;
}

int srt_muxer::push(const uint8_t* data, uint32_t length) {
    // -2 means nothing to send to: no socket open, or a listener whose accept thread has stopped.
    if (listener_ == 0) return caller_ != 0 ? push_caller(data, length) : -2;
    if (!accepting_.load()) return -2;
    std::vector<SRTSOCKET> peers, starting;
    {
        boost::lock_guard<boost::recursive_mutex> lock(peers_mutex_);
        // started peers are copied before waiting peers are moved over, so a starting peer gets
        // the held data instead of this chunk as well. Sending happens after the lock is released,
        // so sends do not hold back the accept thread.
        peers.assign(peers_.begin(), peers_.end());
        if (waiting_.empty()) {
            // With no one waiting, the tracker is reset so it holds nothing.
            start_.reset();
        } else if (starts_here(data, length)) {
            starting.assign(waiting_.begin(), waiting_.end());
            peers_.insert(waiting_.begin(), waiting_.end());
            waiting_.clear();
        }
    }
    // Results are not needed here: deliver has already dropped any peer that failed.
    for (SRTSOCKET peer : peers) deliver(peer, data, length);
    if (!starting.empty()) {
        for (SRTSOCKET peer : starting)
            send_start(data, length,
                       [this, peer](const uint8_t* d, uint32_t n) { return deliver(peer, d, n); });
        // Released once, after every starting peer has been sent the held data.
        start_.release();
    }
    return 0;
}

size_t srt_muxer::peer_count() {
    boost::lock_guard<boost::recursive_mutex> lock(peers_mutex_);
    return peers_.size() + waiting_.size();
}

void srt_muxer::close() {
    // The order matters: accepting_ is cleared and the listener closed so the blocked accept
    // returns. The thread then gets up to two seconds to join and is detached if it is still
    // running.
    if (listener_ != 0) {
        printf("srt_muxer::close sever\n");
        accepting_ = false;
        api_.close(listener_);
        listener_ = 0;
        if (accept_ && accept_->joinable() && !accept_->try_join_for(boost::chrono::seconds(2))) {
            printf("srt(%d) thread is running\n", stream_);
            accept_->detach();
        }
        accept_.reset();
        std::vector<SRTSOCKET> peers;
        {
            boost::lock_guard<boost::recursive_mutex> lock(peers_mutex_);
            peers.assign(peers_.begin(), peers_.end());
            peers.insert(peers.end(), waiting_.begin(), waiting_.end());
            peers_.clear();
            waiting_.clear();
        }
        // Peer sockets are closed after the lock is released.
        for (SRTSOCKET peer : peers) api_.close(peer);
    }
    if (caller_ != 0) {
        printf("srt_muxer::close client\n");
        api_.close(caller_);
        caller_ = 0;
        // A later status_ read shows the caller as down until open_caller succeeds again.
        status_ = -1;
    }
}
