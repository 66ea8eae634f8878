/*
 * Runs one RTSP connection. on_data appends the received bytes, take_requests cuts complete header
 * blocks from the front (skipping declared bodies and client '$' packets), and dispatch routes
 * each block by method to a handler that answers through reply. DESCRIBE serves the SDP from the
 * shared cache after a Basic authentication check and records the stream. SETUP stores the client
 * ports or interleaved channels of the named track. PLAY copies them into that stream's client
 * table, and TEARDOWN removes the connection. The free helpers parse lines, headers, the URI and
 * Content-Length for these handlers.
 */
#include "rtsp/rtsp_user.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <mutex>

#include "rtsp/rtsp_client_table.h"
#include "rtsp/rtsp_sdp_cache.h"
#include "net/http_auth.h"
#include "config/settings.h"

// Stops at the first empty line, so for a block ending "\r\n\r\n" the result holds just the
// request line and headers. A last line without CRLF is dropped.
std::vector<std::string> rtsp_split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

bool rtsp_header_value(const std::vector<std::string>& lines, const std::string& name, std::string& value) {
    // Header lines follow the request line; a name counts only at the start of
    // a line, in any case, followed by its colon.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The colon must follow the name directly: "cseq: 3" matches "CSeq", but "CSeq : 3" and a
        // bare "CSeq" do not.
        if (line.size() <= name.size() || line[name.size()] != ':' ||
            strncasecmp(line.c_str(), name.c_str(), name.size()) != 0)
            continue;
        size_t from = name.size() + 1, to = line.size();
        while (from < to && (line[from] == ' ' || line[from] == '\t')) ++from;
        while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t')) --to;
        // A blank value such as "Session:" still returns true but leaves value as it was, which is
        // why callers also test for an empty result.
        if (to > from) value = line.substr(from, to - from);
        return true;
    }
    return false;
}

std::string rtsp_request_uri(const std::vector<std::string>& lines) {
    if (lines.empty()) return "";
    const std::string& first = lines[0];
    size_t b1 = first.find(' ');
    if (b1 == std::string::npos) return "";
    size_t b2 = first.find(' ', b1 + 1);
    return first.substr(b1 + 1, b2 == std::string::npos ? std::string::npos : b2 - b1 - 1);
}

// Each call gives a fresh number, so requests that carry no Session header are not answered with
// one stable id.
std::string rtsp_new_session_id() { return std::to_string(rand()); }

// Returns 4*group+stream for the first configured rtsp_uri that equals path exactly (group 2,
// stream 1 gives 9), or -1 when none matches.
int rtsp_channel_of_path(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    for (int g = 0; g < 4; ++g)
        for (int s = 0; s < 4; ++s)
            if (g_settings.groups[g].streams[s].rtsp_uri == path) return 4 * g + s;
    return -1;
}

// Scans every line of the block for the 15-character name in any case. A value longer than six
// characters is refused before any arithmetic, so n cannot overflow. "Content-Length: 65537" and
// "Content-Length:" both give -2, and "Content-Length: 0" gives 0.
long rtsp_content_length(const std::string& request) {
    static const char name[] = "content-length:";
    size_t pos = 0;
    while (pos < request.size()) {
        size_t end = request.find("\r\n", pos);
        if (end == std::string::npos) end = request.size();
        if (end - pos >= sizeof name - 1 && strncasecmp(request.c_str() + pos, name, sizeof name - 1) == 0) {
            size_t v = pos + sizeof name - 1;
            while (v < end && (request[v] == ' ' || request[v] == '\t')) ++v;
            size_t e = end;
            while (e > v && (request[e - 1] == ' ' || request[e - 1] == '\t')) --e;
            if (v == e || e - v > 6) return -2;
            long n = 0;
            for (size_t i = v; i < e; ++i) {
                if (request[i] < '0' || request[i] > '9') return -2;
                n = n * 10 + (request[i] - '0');
            }
            return n <= long(rtsp_user::max_content_length) ? n : -2;
        }
        pos = end + 2;
    }
    return -1;
}

rtsp_user::rtsp_user(tcp_service* service, uint32_t conn, int base_port)
    : service_(service), conn_(conn), base_port_(base_port) {}

// closed_ is set before anything else so that take_requests and on_data stop handling bytes of
// this connection.
void rtsp_user::close_connection(const char* why) {
    printf("rtsp %u: %s, closing\n", conn_, why);
    closed_ = true;
    buffer_.clear();
    service_->close(conn_);
}

void rtsp_user::on_data(const dizu::shared_buffer& data) {
    if (closed_) return;
    buffer_.append(reinterpret_cast<const char*>(data.buffer->data), data.buffer->size);
    take_requests(data.peer);
    // Room is kept only for a request still arriving: a playing client's
    // session holds none between its requests.
    if (buffer_.empty()) std::string().swap(buffer_);
}

void rtsp_user::take_requests(uint32_t peer) {
    for (;;) {
        // body_left_ outlives this call, so a body split over several receives is skipped piece by
        // piece before any request is searched for.
        if (body_left_ > 0) {
            // A declared body is never taken for a request.
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(body_left_, buffer_.size()));
            buffer_.erase(0, n);
            body_left_ -= n;
            if (body_left_ > 0) return;
        }
        // Interleaved packets from the client (RTCP receiver reports) are dropped
        // whole before looking for a request behind them.
        if (buffer_.size() >= 4 && buffer_[0] == '$') {
            // An interleaved frame is '$', a channel byte and a big-endian 16-bit length, then the
            // payload. Bytes 24 01 00 20 mean 32 + 4 = 36 bytes to drop, and nothing happens until
            // all of them are here.
            size_t n = (uint8_t(buffer_[2]) << 8 | uint8_t(buffer_[3])) + 4u;
            if (buffer_.size() < n) return;
            buffer_.erase(0, n);
            continue;
        }
        // A '$' with fewer than four bytes waits for the rest of its header.
        if (!buffer_.empty() && buffer_[0] == '$') return;
        size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos) {
            // The limit applies only while no complete header block is buffered: beyond 64 KiB
            // without "\r\n\r\n" the connection is closed.
            if (buffer_.size() > receive_limit) close_connection("request too long");
            return;
        }
        // The request keeps its blank line, so rtsp_split_lines and rtsp_content_length see the
        // complete header block.
        std::string request = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        long body = rtsp_content_length(request);
        // One malformed Content-Length closes the whole connection rather than skipping a guessed
        // number of bytes.
        if (body == -2) {
            close_connection("bad Content-Length");
            return;
        }
        // Set before dispatch, so the body is skipped on the next pass of the loop. Absent (-1)
        // and zero leave nothing to skip.
        if (body > 0) body_left_ = static_cast<uint32_t>(body);
        dispatch(request, peer);
        if (closed_) return;
    }
}

void rtsp_user::dispatch(const std::string& request, uint32_t peer) {
    std::vector<std::string> lines = rtsp_split_lines(request);
    if (lines.empty()) return;
    // The method is the request line up to its first space, or the whole line if it has none.
    const std::string method = lines[0].substr(0, lines[0].find(' '));
    if (method == "OPTIONS") on_options(lines);
    else if (method == "DESCRIBE") on_describe(lines, request);
    else if (method == "SETUP") on_setup(lines);
    else if (method == "SET_PARAMETER" || method == "GET_PARAMETER") on_parameter(lines);
    else if (method == "PLAY") on_play(lines, peer);
    else if (method == "TEARDOWN") on_teardown(lines);
    else printf("Rtsp Unknow %s\n", method.c_str());
}

void rtsp_user::reply(const char* fmt, ...) {
    // Sized to the text: echoed headers (CSeq, Session, the URI) can be long,
    // and a reply cut short would leave the client without its end of headers.
    char small[2048];
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string large;
    const char* text = small;
    if (n >= int(sizeof small)) {
        large.resize(static_cast<size_t>(n) + 1);
        n = vsnprintf(&large[0], large.size(), fmt, again);
        text = large.c_str();
    }
    va_end(again);
    if (n < 0) return;
    // Only the first of the four buffer slots is used.
    service_->send_parts(conn_, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(n), nullptr, 0,
                         nullptr, 0, nullptr, 0);
}

void rtsp_user::on_options(const std::vector<std::string>& lines) {
    std::string cseq = "0";
    rtsp_header_value(lines, "CSeq", cseq);
    reply("RTSP/1.0 200 OK\r\nCSeq: %s\r\nServer: Server Version 9.0.6\r\nPublic: OPTIONS, DESCRIBE, PLAY, SETUP, "
          "SET_PARAMETER, GET_PARAMETER, TEARDOWN\r\n\r\n",
          cseq.c_str());
}

namespace {

// Both RTP and TS over RTP follow rtsp_enable; ts_over_rtsp only picks which.
bool rtsp_output_on(int stream) {
    // The index is split into group stream/4 and slot stream%4; on_describe only passes 0..15.
    return g_settings.groups[stream / 4].streams[stream % 4].rtsp_enable != 0;
}

}  // namespace

void rtsp_user::on_describe(const std::vector<std::string>& lines, const std::string& request) {
    const std::string uri = rtsp_request_uri(lines);
    if (uri.empty()) return;
    std::string path;
    size_t slashes = uri.find("//");
    size_t slash = uri.find('/', slashes == std::string::npos ? 0 : slashes + 2);
    path = slash == std::string::npos ? uri : uri.substr(slash);
    printf("rtsp:%s\n", path.c_str());
    int stream = rtsp_channel_of_path(path);
    // An unknown path is served as stream 0.
    if (stream < 0) stream = 0;
    const std::string sdp = rtsp_sdp_build(stream);
    std::string cseq = "0";
    rtsp_header_value(lines, "CSeq", cseq);

    bool pass = true;
    // With the password enabled, access needs an Authorization header that decodes as Basic and
    // credentials that pass the check; a missing header gets 401.
    if (g_settings.httpts_password_enable) {
        pass = false;
        const std::string auth = http_get_authorization(request);
        std::string user, password;
        if (!auth.empty() && http_decode_basic(auth, user, password)) pass = http_check_basic(user, password);
    }
    if (!pass) {
        reply("RTSP/1.0 401 Unauthorized\r\nCSeq: %s\r\nWWW-Authenticate: Basic realm=\"kivra\"\r\n\r\n", cseq.c_str());
        return;
    }
    // A description without media lets a player report success with nothing
    // to play. Until the stream's muxers have opened (start-up, a rebuild) the
    // client is told to come back; a stream not sent over RTSP at all has none.
    if (sdp.find("\r\nm=") == std::string::npos) {
        if (rtsp_output_on(stream))
            reply("RTSP/1.0 503 Service Unavailable\r\nCSeq: %s\r\nRetry-After: 1\r\n\r\n", cseq.c_str());
        else
            reply("RTSP/1.0 404 Not Found\r\nCSeq: %s\r\n\r\n", cseq.c_str());
        return;
    }
    // Only a described-and-authorised stream can be played.
    stream_ = stream;
    reply("RTSP/1.0 200 OK\r\nCSeq: %s\r\nContent-Base: %s\r\nContent-Type: application/sdp\r\nContent-Length: "
          "%d\r\n\r\n",
          cseq.c_str(), uri.c_str(), static_cast<int>(sdp.size()));
    // The SDP body goes out as a second send after the header reply, so it follows it in the
    // service's queue; Content-Length above is the body's size.
    service_->send_parts(conn_, reinterpret_cast<const uint8_t*>(sdp.data()), static_cast<uint32_t>(sdp.size()),
                         nullptr, 0, nullptr, 0, nullptr, 0);
}

void rtsp_user::reply_setup_udp(const std::string& cseq, const std::string& session, int p1, int p2, bool video) {
    // Video uses base_port_ and base_port_+1, audio the next pair: with base 6970, audio answers
    // server_port=6972-6973.
    const int base = video ? base_port_ : base_port_ + 2;
    reply("RTSP/1.0 200 OK\r\nCSeq: %s\r\nSession: %s\r\nTransport: "
          "RTP/AVP;unicast;client_port=%d-%d;server_port=%d-%d\r\n\r\n",
          cseq.c_str(), session.c_str(), p1, p2, base, base + 1);
}

void rtsp_user::reply_setup_tcp(const std::string& cseq, const std::string& session, int c1, int c2) {
    reply("RTSP/1.0 200 OK\r\nCSeq: %s\r\nSession: %s\r\nTransport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n\r\n",
          cseq.c_str(), session.c_str(), c1, c2);
}

namespace {

// A decimal number from lo to hi at text[at]; -1 for anything else (no
// digits, a sign, out of range).
int number_at(const std::string& text, size_t& at, long lo, long hi) {
    // Digits beyond the fifth are still consumed but make the result -1, so "000001" is refused
    // even though its value is 1. at always ends past every digit.
    long n = 0;
    size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (++digits <= 5) n = n * 10 + (text[at] - '0');
        ++at;
    }
    return digits == 0 || digits > 5 || n < lo || n > hi ? -1 : int(n);
}

// "name=a" or "name=a-b" from `at`, just past the '=': client ports from 1 to
// 65535, interleaved channels from 0 to 255 (the one byte of their header).
// False when a number is out of range; a missing second one stays -1.
bool number_pair(const std::string& transport, size_t at, long lo, long hi, int& a, int& b) {
    // b is set only when a '-' follows; otherwise it keeps the caller's -1.
    a = number_at(transport, at, lo, hi);
    if (a < 0) return false;
    if (at < transport.size() && transport[at] == '-') {
        b = number_at(transport, ++at, lo, hi);
        if (b < 0) return false;
    }
    return true;
}

}  // namespace

void rtsp_user::on_setup(const std::vector<std::string>& lines) {
    // Any URI without "track1" is taken as the audio track, which rtsp_sdp_build names track2.
    const bool video = rtsp_request_uri(lines).find("track1") != std::string::npos;
    std::string cseq = "0", transport, session;
    rtsp_header_value(lines, "CSeq", cseq);
    rtsp_header_value(lines, "Transport", transport);
    // The client's Session is echoed; without one, a new id is made up for this reply.
    if (!rtsp_header_value(lines, "Session", session) || session.empty()) session = rtsp_new_session_id();
    int a = -1, b = -1;
    bool interleaved = false, client_port = false;
    size_t at;
    bool usable = true;
    // A port no datagram can be sent to, or a channel the interleaved header
    // cannot name, is refused now, while the client can still choose another
    // transport.
    if ((at = transport.find("interleaved=")) != std::string::npos) {
        interleaved = true;
        usable = number_pair(transport, at + 12, 0, 255, a, b);
    } else if ((at = transport.find("client_port=")) != std::string::npos) {
        client_port = true;
        usable = number_pair(transport, at + 12, 1, 65535, a, b);
    }
    if (!usable) {
        reply("RTSP/1.0 461 Unsupported Transport\r\nCSeq: %s\r\n\r\n", cseq.c_str());
        return;
    }
    // udp_ is one value for the connection, so the last SETUP decides the transport for both
    // tracks.
    if (interleaved) udp_ = 0;
    if (client_port) udp_ = 1;
    if (video) {
        video_rtp_ = a;
        video_rtcp_ = b;
    } else {
        audio_rtp_ = a;
        audio_rtcp_ = b;
    }
    if (interleaved) reply_setup_tcp(cseq, session, a, b);
    else if (client_port) reply_setup_udp(cseq, session, a, b, video);
}

void rtsp_user::on_play(const std::vector<std::string>& lines, uint32_t peer) {
    std::string cseq = "0", session;
    rtsp_header_value(lines, "CSeq", cseq);
    if (!rtsp_header_value(lines, "Session", session) || session.empty()) session = rtsp_new_session_id();
    reply("RTSP/1.0 200 OK\r\nCSeq: %s\r\nSession: %s\r\n\r\n", cseq.c_str(), session.c_str());
    // PLAY is always answered 200, but only a connection whose DESCRIBE passed enters a client
    // table. A track never set up reaches it with ports -1.
    if (stream_ == -1) return;
    rtsp_client c;
    c.connection_id = conn_;
    c.video_rtp = video_rtp_;
    c.video_rtcp = video_rtcp_;
    c.audio_rtp = audio_rtp_;
    c.audio_rtcp = audio_rtcp_;
    c.address = peer;
    c.udp = udp_;
    rtsp_client_table::add(stream_, c);
}

void rtsp_user::on_teardown(const std::vector<std::string>& lines) {
    std::string cseq = "0";
    rtsp_header_value(lines, "CSeq", cseq);
    reply("RTSP/1.0 200 OK\r\nCSeq: %s\r\n\r\n", cseq.c_str());
    // stream_ is kept after TEARDOWN, so a later PLAY on the same connection adds it again.
    if (stream_ != -1) rtsp_client_table::remove(stream_, conn_);
}

void rtsp_user::on_parameter(const std::vector<std::string>& lines) {
    std::string cseq = "0", session;
    rtsp_header_value(lines, "CSeq", cseq);
    if (!rtsp_header_value(lines, "Session", session) || session.empty()) session = rtsp_new_session_id();
    // Both parameter methods are answered as keep-alives; the request body was already skipped by
    // take_requests.
    reply("RTSP/1.0 200 OK\r\nCSeq: %s\r\nSession: %s\r\n\r\n", cseq.c_str(), session.c_str());
}
