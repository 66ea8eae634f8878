// Fuzz target: one RTSP connection's bytes through the RTSP server's request
// handling (framing, every method, Basic authentication, the client tables),
// without sockets. Byte 0 turns authentication on (bit 0); byte 1 chooses how
// the rest is cut into receives (0: one receive). Besides memory safety it
// checks that every reply is one well-formed header block with an RTSP status
// line and the request's CSeq, that a described SDP body has its announced
// length and media, and that the connection's close leaves no client-table entry.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "rtsp/rtsp_client_table.h"
#include "rtsp/rtsp_manager.h"
#include "rtsp/rtsp_sdp_cache.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

// Keeps every queued reply as one piece; nothing is sent.
class reply_sink : public tcp_service {
public:
    void set_handler(tcp_handle*) override {}
    bool start(uint32_t, uint32_t) override { return true; }
    void stop() override {}
    // The session queues its replies with send_parts only.
    void send(uint32_t, const dizu::shared_buffer&) override { abort(); }
    void send_to_set(const std::set<uint32_t>&, const uint8_t*, uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                     uint32_t, const uint8_t*, uint32_t) override
    {
        abort();
    }
    void send_and_close(uint32_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                        const uint8_t*, uint32_t) override
    {
        abort();
    }
    void send_parts(uint32_t, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2, const uint8_t* d3,
                    uint32_t l3, const uint8_t* d4, uint32_t l4) override
    {
        std::string piece;
        const uint8_t* d[4] = {d1, d2, d3, d4};
        const uint32_t l[4] = {l1, l2, l3, l4};
        for (int k = 0; k < 4; ++k)
            if (l[k])
                piece.append(d[k] ? reinterpret_cast<const char*>(d[k]) : std::string(l[k], '\0').c_str(), l[k]);
        replies.push_back(piece);
    }
    void close(uint32_t) override { closed = true; }
    void close_all() override { closed = true; }

    std::vector<std::string> replies;
    bool closed = false;
};

rtsp_manager& server(reply_sink& sink)
{
    static rtsp_manager* m = [&] {
        // The sessions print a line per request; keep libFuzzer's output readable.
        if (!freopen("/dev/null", "w", stdout))
            abort();
        static const std::string root = "/tmp/fuzz-rtsp-board-" + std::to_string(getpid());
        vboard::set_root(root);
        atexit([] { std::filesystem::remove_all(root); });
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            config_set_defaults();
        }
        const char video[] = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
        const char audio[] = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n";
        rtsp_sdp_store(0, true, false, video, sizeof video - 1);
        rtsp_sdp_store(0, false, false, audio, sizeof audio - 1);
        return new rtsp_manager(&sink);
    }();
    return *m;
}

// The value a reply echoes was sent in a CSeq header line (name in any case,
// blanks around the value), ended by the line's CRLF or cut at a NUL byte; a
// request without one is answered with "0".
bool cseq_was_sent(const std::string& input, const std::string& value)
{
    if (value == "0")
        return true;
    for (size_t line = input.find("\r\n"); line != std::string::npos; line = input.find("\r\n", line + 1)) {
        size_t at = line + 2;
        if (input.size() - at < 5 || strncasecmp(input.c_str() + at, "cseq:", 5) != 0)
            continue;
        at += 5;
        while (at < input.size() && (input[at] == ' ' || input[at] == '\t'))
            ++at;
        if (input.compare(at, value.size(), value) != 0)
            continue;
        size_t end = at + value.size();
        if (end < input.size() && input[end] == '\0')
            return true;
        while (end < input.size() && (input[end] == ' ' || input[end] == '\t'))
            ++end;
        if (input.compare(end, 2, "\r\n") == 0)
            return true;
    }
    return false;
}

bool starts_with(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

void check_replies(const std::vector<std::string>& replies, const std::string& input, bool auth)
{
    for (size_t i = 0; i < replies.size(); ++i) {
        const std::string& r = replies[i];
        const bool ok = starts_with(r, "RTSP/1.0 200 OK\r\n");
        const bool refused = starts_with(r, "RTSP/1.0 401 Unauthorized\r\n");
        const bool transport_refused = starts_with(r, "RTSP/1.0 461 Unsupported Transport\r\n");
        // Streams without a description: not yet (RTSP on) or none (RTSP off).
        const bool not_described = starts_with(r, "RTSP/1.0 503 Service Unavailable\r\n") ||
                                   starts_with(r, "RTSP/1.0 404 Not Found\r\n");
        if (!ok && !(refused && auth) && !transport_refused && !not_described)
            abort();
        // One header block: its only blank line ends the reply.
        if (r.size() < 4 || r.find("\r\n\r\n") != r.size() - 4)
            abort();
        const size_t line = r.find("\r\n") + 2;
        if (r.compare(line, 6, "CSeq: ") != 0)
            abort();
        const size_t end = r.find("\r\n", line);
        if (!cseq_was_sent(input, r.substr(line + 6, end - line - 6)))
            abort();
        if (ok && r.find("\r\nContent-Type: application/sdp\r\n") != std::string::npos) {
            const size_t at = r.find("\r\nContent-Length: ");
            if (at == std::string::npos || i + 1 >= replies.size())
                abort();
            if (replies[i + 1].size() != strtoul(r.c_str() + at + 18, nullptr, 10))
                abort();
            // Only stream 0 is described, and with media.
            if (replies[i + 1].find("\r\nm=video ") == std::string::npos)
                abort();
            ++i;  // the SDP body
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static reply_sink sink;
    rtsp_manager& m = server(sink);
    if (size < 2)
        return 0;
    const bool auth = data[0] & 1;
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.httpts_password_enable = auth ? 1 : 0;
    }
    const uint32_t conn = 100;
    sink.replies.clear();
    sink.closed = false;
    m.on_tcp_accept(conn, 554);
    const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    uint32_t cut = data[1];
    for (size_t at = 0; at < input.size() && !sink.closed;) {
        size_t n = input.size() - at;
        if (cut) {
            cut = cut * 1103515245u + 12345u;
            n = std::min<size_t>(n, 1 + (cut >> 16) % 300);
        }
        dizu::shared_buffer b;
        b.buffer->assign(reinterpret_cast<const uint8_t*>(input.data() + at), uint32_t(n));
        b.peer = 0x7F000001;
        m.on_tcp_data(conn, b);
        at += n;
    }
    m.on_tcp_close(conn);
    check_replies(sink.replies, input, auth);
    for (int s = 0; s < rtsp_client_table::streams; ++s) {
        std::vector<rtsp_client> left;
        rtsp_client_table::copy(s, left);
        if (!left.empty())
            abort();
    }
    return 0;
}
