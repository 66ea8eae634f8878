/*
 * Fans out the media pieces pushed for each of the 16 streams to the web connections that asked
 * for them, keeping a client table per stream, each guarded by its own recursive mutex. A request
 * sends the HTTP header first and only then enters the connection into a table, so later pushes
 * append body bytes behind it. TS and FLV clients then wait for a start point before receiving
 * more: TS clients for the start detector, FLV clients for a key video piece. The last MJPEG
 * picture doubles as the JPEG snapshot, HLS segments go into the per-stream playlist state, and
 * remove_connection clears a closed connection from every table.
 */
#include "web/http_stream.h"

#include <boost/thread/lock_guard.hpp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/settings.h"

using table_lock = boost::lock_guard<boost::recursive_mutex>;

namespace {

// Every response header ends with the blank line, so the stream body follows directly; the headers
// containing %u are formats that get filled with the body length.
const char k_ts_header[] = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-cache\r\n"
                           "Access-Control-Allow-Origin: *\r\nServer: Tarka\r\n\r\n";
const char k_mjpeg_header[] = "HTTP/1.1 200 OK\r\nPragma: no-cache\r\n"
                              "Content-Type: multipart/x-mixed-replace;boundary=mjpeg88888888\r\n"
                              "Access-Control-Allow-Origin: *\r\nServer: Tarka\r\nConnection: keep-alive\r\n\r\n";
// Sent before each picture of the multipart stream; its boundary matches the one named in the
// MJPEG response header.
const char k_mjpeg_part[] = "--mjpeg88888888\r\nContent-Type: image/jpeg\r\nContent-Length: %u\r\n\r\n";
const char k_jpeg_header[] = "HTTP/1.1 200 OK\r\nContent-Length: %u\r\nContent-Type: image/jpeg\r\n"
                             "Cache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nServer: Tarka\r\n\r\n";
const char k_flv_header[] = "HTTP/1.1 200 OK\r\nContent-Type: video/flv\r\nServer: Tarka\r\nConnection: close\r\n"
                            "Pragma: no-cache\r\nCache-Control: no-cache, no-store, must-revalidate\r\n"
                            "Access-Control-Allow-Origin: *\r\n\r\n";
// The generic file header with length 0 and no type: players of the private
// stream read on past the announced length.
const char k_private_header[] = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 0\r\nContent-Type: \r\n"
                                "Access-Control-Allow-Origin: *\r\n\r\n";
const char k_playlist_header[] = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: %u\r\n"
                                 "Content-Type: application/vnd.apple.mpegurl\r\n"
                                 "Cache-Control: no-cache, must-revalidate\r\nAccess-Control-Allow-Origin: *\r\n"
                                 "Pramga: no-cache\r\nConnection: keep-alive\r\n\r\n";
const char k_segment_header[] = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: %u\r\n"
                                "Content-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n"
                                "Connection: keep-alive\r\n\r\n";

const uint8_t* bytes_of(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

void send_text(tcp_service* service, uint32_t conn, const char* text)
{
    service->send_parts(conn, bytes_of(text), uint32_t(std::strlen(text)), nullptr, 0, nullptr, 0, nullptr, 0);
}

// The 512-byte buffer holds each header format in this file once its length is filled in.
void send_header_with_length(tcp_service* service, uint32_t conn, const char* format, uint32_t length)
{
    char header[512];
    int n = std::snprintf(header, sizeof header, format, length);
    service->send_parts(conn, bytes_of(header), uint32_t(n), nullptr, 0, nullptr, 0, nullptr, 0);
}

// A new buffer holding a copy of the bytes; false when it cannot be allocated.
bool copy_into(dizu::shared_buffer& out, const uint8_t* bytes, uint32_t length)
{
    // Builds into a fresh buffer and assigns only on success, so out keeps its previous contents
    // when allocation fails.
    dizu::shared_buffer fresh;
    if (!fresh.buffer->assign(bytes, length))
        return false;
    out = fresh;
    return true;
}

} // namespace

http_stream::http_stream(tcp_service* service) : service_(service)
{
    // Each HLS state is given its own stream number once, here.
    for (int n = 0; n < stream_count; ++n)
        hls_[n].stream = n;
}

// Returning a copy lets the caller send without holding the lock while the event thread joins or
// removes connections.
std::set<uint32_t> http_stream::copy_of(stream_client_set& set)
{
    table_lock l(set.mutex);
    return set.ids;
}

void http_stream::join(stream_client_set& set, uint32_t conn)
{
    table_lock l(set.mutex);
    set.ids.insert(conn);
}

bool http_stream::request_ts(int n, uint64_t conn)
{
    std::printf("request_ts:%d\n", n);
    if (!valid(n))
        return true;
    // The header is queued before the connection joins, so no piece overtakes it.
    send_text(service_, uint32_t(conn), k_ts_header);
    table_lock l(ts_[n].mutex);
    // A connection that is already streaming stays there; otherwise it waits, and pushes send it
    // nothing until a start point moves it over.
    if (!ts_[n].streaming.count(uint32_t(conn)))
        ts_[n].waiting.insert(uint32_t(conn));
    return true;
}

bool http_stream::request_mjpg(int n, uint64_t conn)
{
    if (!valid(n))
        return true;
    send_text(service_, uint32_t(conn), k_mjpeg_header);
    std::printf("request_mjpg:%d\n", n);
    join(mjpeg_[n], uint32_t(conn));
    return true;
}

bool http_stream::request_private(int n, uint64_t conn)
{
    std::printf("request_private:%d\n", n);
    if (!valid(n))
        return true;
    send_text(service_, uint32_t(conn), k_private_header);
    join(private_[n], uint32_t(conn));
    return true;
}

bool http_stream::request_flv(int n, uint64_t conn)
{
    if (!valid(n))
        return true;
    send_text(service_, uint32_t(conn), k_flv_header);
    std::printf("request_flv:%d\n", n);
    // Entering in state 1 keeps push_flv from sending this client anything until a key video piece
    // arrives; at that point the client gets the stored header first.
    table_lock l(flv_[n].mutex);
    flv_[n].states.emplace(uint32_t(conn), 1); // a client already present keeps its state
    return true;
}

bool http_stream::request_jpg(int n, uint64_t conn)
{
    if (!valid(n))
        return true;
    // The snapshot is copied into a new buffer under its lock, and the header and body are sent
    // only after the lock is released.
    dizu::shared_buffer copy;
    {
        table_lock l(snapshot_[n].mutex);
        const dizu::buffer& pic = *snapshot_[n].picture.buffer;
        if (!copy_into(copy, pic.data, pic.size))
            return true; // no memory for the copy: not answered
    }
    uint32_t size = copy.buffer->size;
    send_header_with_length(service_, uint32_t(conn), k_jpeg_header, size);
    // A zero-size picture gets only the header, with Content-Length 0.
    if (size)
        service_->send(uint32_t(conn), copy);
    return true;
}

bool http_stream::request_m3u8(int n, uint64_t conn)
{
    // False for a stream number out of range and for an empty playlist, which is the state before
    // the first segment.
    if (!valid(n))
        return false;
    std::string text;
    {
        table_lock l(hls_[n].mutex);
        text = hls_[n].playlist;
    }
    if (text.empty())
        return false;
    // The playlist text was copied under the lock, so the length in the header and the bytes sent
    // come from the same version, even if a new segment rewrites the playlist meanwhile.
    send_header_with_length(service_, uint32_t(conn), k_playlist_header, uint32_t(text.size()));
    dizu::shared_buffer body;
    if (copy_into(body, bytes_of(text.c_str()), uint32_t(text.size())))
        service_->send(uint32_t(conn), body);
    return true;
}

bool http_stream::request_hls_segment(const std::string& path, uint64_t conn)
{
    uint32_t n = 0;
    int64_t number = 0;
    // The parse keeps the stream number below 16, so it can index hls_ directly; a path that does
    // not parse is declined with false.
    if (!hls_parse_segment_name(path, n, number))
        return false;
    hls_segment found;
    bool got = false;
    {
        table_lock l(hls_[n].mutex);
        // The window is searched before the retired list, and the first segment whose pts equals
        // the requested number is taken; a segment that has left both lists is declined.
        for (const auto* list : {&hls_[n].window, &hls_[n].retired}) {
            for (const hls_segment& s : *list) {
                if (s.pts == number) {
                    found = s;
                    got = true;
                    break;
                }
            }
            if (got)
                break;
        }
    }
    if (!got)
        return false;
    // The segment is sent after the lock is released, from the handle that was found.
    send_header_with_length(service_, uint32_t(conn), k_segment_header, found.buffer->size);
    service_->send(uint32_t(conn), found);
    return true;
}

void http_stream::push_ts(int n, const uint8_t* bytes, uint32_t length)
{
    if (!valid(n) || !bytes)
        return;
    dizu::shared_buffer piece;
    if (!copy_into(piece, bytes, length))
        return;
    ts_client_table& table = ts_[n];
    // A client starts at a PAT followed by a key frame, so its decoder meets
    // the parameter sets before any picture; without video, at the next piece.
    const bool audio_only = __atomic_load_n(&g_settings.audio_only, __ATOMIC_RELAXED) == 1;
    // feed runs only when there is video; in audio-only mode every piece counts as a start point,
    // so waiting clients join at once.
    const bool start_here = !audio_only && table.start.feed(piece);
    std::set<uint32_t> starting;
    std::vector<uint32_t>& streaming = table.to_send; // kept: no allocation per piece
    streaming.clear();
    {
        table_lock l(table.mutex);
        // The streaming list is taken before the waiting clients move over, so a client that
        // starts on this piece is not also sent it here.
        streaming.assign(table.streaming.begin(), table.streaming.end());
        if (start_here || audio_only) {
            starting.swap(table.waiting);
            table.streaming.insert(starting.begin(), starting.end());
        }
    }
    for (uint32_t c : streaming)
        service_->send(c, piece);
    // Example: A is streaming, B is waiting, and this piece is a start point. A gets the piece, B
    // gets the pieces the detector holds, and then the detector releases them. Otherwise starting
    // is non-empty only in audio-only mode, where the new clients begin with this piece.
    if (start_here) {
        for (const dizu::shared_buffer& held : table.start.held())
            for (uint32_t c : starting)
                service_->send(c, held);
        table.start.release();
    } else {
        for (uint32_t c : starting)
            service_->send(c, piece);
    }
}

void http_stream::push_private(int n, const uint8_t* bytes, uint32_t length)
{
    if (!valid(n) || !bytes)
        return;
    // Sends the caller's bytes without copying them, to a copy of the client set.
    std::set<uint32_t> to = copy_of(private_[n]);
    if (!to.empty())
        service_->send_to_set(to, bytes, length, nullptr, 0, nullptr, 0, nullptr, 0);
}

void http_stream::push_mjpeg(int n, const uint8_t* bytes, uint32_t length)
{
    if (!valid(n) || !bytes)
        return;
    dizu::shared_buffer picture;
    if (!copy_into(picture, bytes, length))
        return; // dropped whole
    {
        table_lock l(snapshot_[n].mutex);
        // The snapshot is updated even when no MJPEG client is listening, so request_jpg serves
        // the latest stored picture.
        snapshot_[n].picture = picture;
    }
    std::set<uint32_t> to = copy_of(mjpeg_[n]);
    if (to.empty())
        return;
    char part[128];
    // For a 5000-byte picture the part header carries Content-Length: 5000; the part header, the
    // picture and a CRLF go out as one send.
    int k = std::snprintf(part, sizeof part, k_mjpeg_part, length);
    service_->send_to_set(to, bytes_of(part), uint32_t(k), picture.buffer->data, length, bytes_of("\r\n"), 2, nullptr,
                          0);
}

void http_stream::push_flv(int n, const uint8_t* bytes, uint32_t length, int32_t type)
{
    if (!valid(n) || !bytes)
        return;
    // A header piece is only stored, replacing the stream's previous one; each client receives it
    // when that client starts.
    if (type == flv_piece_header) {
        dizu::shared_buffer header;
        if (!copy_into(header, bytes, length))
            return;
        table_lock l(flv_header_mutex_);
        flv_headers_.erase(n);
        flv_headers_.emplace(n, header);
        return;
    }
    flv_client_table& table = flv_[n];
    // Clients in state 1 start on a key video piece, or on any piece in audio-only mode.
    if (type == flv_piece_key_video || __atomic_load_n(&g_settings.audio_only, __ATOMIC_RELAXED) == 1) {
        std::set<uint32_t> starting;
        {
            table_lock l(table.mutex);
            for (const auto& c : table.states)
                if (c.second == 1)
                    starting.insert(c.first);
        }
        if (!starting.empty()) {
            {
                table_lock l(table.mutex);
                // The lock was released between collecting and switching, so each client is looked
                // up again in case it was removed meanwhile.
                for (uint32_t c : starting) {
                    auto it = table.states.find(c);
                    if (it != table.states.end())
                        it->second = 0;
                }
            }
            dizu::shared_buffer header;
            bool have = false;
            {
                table_lock l(flv_header_mutex_);
                auto it = flv_headers_.find(n);
                if (it != flv_headers_.end()) {
                    header = it->second;
                    have = true;
                }
            }
            // Without a stored header, the switched clients start with no header.
            if (have)
                service_->send_to_set(starting, header.buffer->data, header.buffer->size, nullptr, 0, nullptr, 0,
                                      nullptr, 0);
        }
    }
    // This set is taken after the switch, so starting clients get the current piece right after
    // the header and begin at the key frame.
    std::set<uint32_t> streaming;
    {
        table_lock l(table.mutex);
        for (const auto& c : table.states)
            if (c.second == 0)
                streaming.insert(c.first);
    }
    if (!streaming.empty())
        service_->send_to_set(streaming, bytes, length, nullptr, 0, nullptr, 0, nullptr, 0);
}

void http_stream::push_hls_segment(int n, const hls_segment& segment)
{
    if (!valid(n))
        return;
    // The HLS settings are read atomically for each segment, so a change takes effect from the
    // next segment.
    uint32_t number = __atomic_load_n(&g_settings.hls_buffer_number, __ATOMIC_RELAXED);
    uint32_t splitter = __atomic_load_n(&g_settings.hls_splitter_time, __ATOMIC_RELAXED);
    hls_update_playlist(hls_[n], segment, number, splitter);
}

void http_stream::remove_connection(uint32_t conn)
{
    // Erasing an absent connection does nothing, so every table of every stream can be cleared
    // without knowing which one the connection used.
    for (int n = 0; n < stream_count; ++n) {
        for (stream_client_set* set : {&private_[n], &mjpeg_[n]}) {
            table_lock l(set->mutex);
            set->ids.erase(conn);
        }
        {
            table_lock l(ts_[n].mutex);
            ts_[n].streaming.erase(conn);
            ts_[n].waiting.erase(conn);
        }
        table_lock l(flv_[n].mutex);
        flv_[n].states.erase(conn);
    }
}

namespace {

// Takes the size under the container's lock; used for the FLV and client set counts.
template <typename T> uint32_t count_under(T& container, boost::recursive_mutex& mutex)
{
    table_lock l(mutex);
    return uint32_t(container.size());
}

} // namespace

// Counts the waiting clients too, since they have already received the header.
uint32_t http_stream::ts_client_count(int n)
{
    if (!valid(n))
        return 0;
    table_lock l(ts_[n].mutex);
    return uint32_t(ts_[n].streaming.size() + ts_[n].waiting.size());
}
uint32_t http_stream::flv_client_count(int n) { return valid(n) ? count_under(flv_[n].states, flv_[n].mutex) : 0; }
uint32_t http_stream::private_client_count(int n)
{
    return valid(n) ? count_under(private_[n].ids, private_[n].mutex) : 0;
}
uint32_t http_stream::mjpeg_client_count(int n)
{
    return valid(n) ? count_under(mjpeg_[n].ids, mjpeg_[n].mutex) : 0;
}
