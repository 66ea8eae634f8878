/*
 * Runs the device's HTTP server over a tcp_service. Each accepted connection gets a web_connection
 * record keyed by its id, and incoming bytes accumulate there. handle_request cuts them into
 * requests, enforces size limits, checks credentials and passes each request to route or to the
 * static files. Multipart uploads branch to handle_upload. The static push entries forward media
 * to the one server in g_web and do nothing until start_web_manager has created it.
 */
#include "web/web_manager.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "web/upload.h"
#include "net/accept_service.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "delivery/outlets.h"

// The muxers and frame distribution reach the stream clients through delivery's outlets.
[[maybe_unused]] static const bool g_outlets_bound = [] {
    // Runs during static initialization, so the outlets point here before any producer runs. The
    // entries are static because the outlets hold plain function pointers.
    delivery_outlets& o = outlets();
    o.web_ts = web_manager::push_ts;
    o.web_private = web_manager::push_private;
    o.web_mjpeg = web_manager::push_mjpeg;
    o.web_flv = web_manager::push_flv;
    o.web_hls_segment = web_manager::push_hls_segment;
    return true;
}();

namespace {

web_manager* g_web = nullptr;

void real_sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
web_sleeper g_sleeper = real_sleep;

// Both fields come from http_request_complete, so this stays false until a header has been
// measured.
bool is_upload(const web_connection& rec)
{
    return rec.content_type == "multipart/form-data" && !rec.boundary.empty();
}

} // namespace

// Routes are added as API, then ONVIF, then streams. Because add_route keeps the first entry for a
// path, a stream URI equal to an API path is never reached.
web_manager::web_manager(tcp_service* service) : service_(service), streams_(service)
{
    add_api_routes();
    add_onvif_routes();
    add_stream_routes();
}

// Equal ports pass 0 as the second port, so the same port is not opened twice.
int web_manager::start(int port, int port2)
{
    service_->set_handler(this);
    if (service_->start(uint32_t(port), port2 == port ? 0 : uint32_t(port2)))
        return 0;
    // A half-started service (the second port taken) must not keep the first.
    service_->stop();
    return -1;
}

// std::map::emplace leaves an existing key untouched, so a stream URI set to "/" still reaches the
// index page registered before it.
void web_manager::add_route(route_table& table, const std::string& path, web_route_handler handler, int stream)
{
    route_entry e;
    e.handler = std::move(handler);
    e.stream = stream;
    table.emplace(path, std::move(e)); // keeps an earlier registration
}

void web_manager::on_tcp_accept(uint32_t conn, uint32_t port)
{
    std::printf("on_tcp_accept %d, port:%d\n", int(conn), int(port));
    // A repeated accept for a known id keeps the existing record and its buffered bytes.
    if (connections_.count(conn))
        return;
    web_connection rec;
    rec.id = conn;
    rec.handler = [this](const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                         const std::string& password, uint64_t id, int32_t p) {
        return route(path, std::move(params), reply, user, password, id, p);
    };
    rec.service = service_;
    rec.port = int32_t(port);
    connections_.emplace(conn, std::move(rec));
}

void web_manager::on_tcp_close(uint32_t conn)
{
    std::printf("on_tcp_close %d\n", int(conn));
    connections_.erase(conn);
    streams_.remove_connection(conn);
}

void web_manager::on_tcp_data(uint32_t conn, dizu::shared_buffer& data)
{
    auto it = connections_.find(conn);
    if (it == connections_.end())
        return;
    handle_request(it->second, conn, data);
}

// Appends the new bytes and serves every complete request already buffered. Each pass runs the
// limits, parsing, credential check and dispatch. The loop goes on while finish_request returns
// false.
void web_manager::handle_request(web_connection& rec, uint64_t conn, const dizu::shared_buffer& data)
{
    if (rec.closing)
        return;
    const dizu::buffer& in = *data.buffer;
    if (in.size)
        rec.receive_buffer.append(reinterpret_cast<const char*>(in.data), in.size);
    for (;;) {
        // An upload recognized on an earlier call skips the header and body limits below, because
        // handle_upload applies its own.
        if (is_upload(rec)) {
            handle_upload(rec);
            return;
        }
        // The header limit applies only while no header has been measured. With 16384, 16385 bytes
        // without a blank line are refused, and so is a terminator at offset 16381 (16381 + 4 =
        // 16385), while one at 16380 just fits.
        if (rec.header_length == 0) {
            size_t end = rec.receive_buffer.find("\r\n\r\n");
            if ((end == std::string::npos && rec.receive_buffer.size() > max_header_bytes) ||
                (end != std::string::npos && end + 4 > max_header_bytes)) {
                refuse_and_close(rec, 431);
                return;
            }
        }
        bool complete = http_request_complete(rec.receive_buffer, rec.header_length, rec.content_length,
                                              rec.content_type, rec.boundary, rec.session_id);
        if (is_upload(rec)) {
            handle_upload(rec);
            return;
        }
        // The announced length is refused as soon as the header is known, before the body arrives:
        // 1048577 gives 413, 1048576 passes.
        if (rec.header_length && rec.content_length > max_body_bytes) {
            refuse_and_close(rec, 413);
            return;
        }
        if (!complete)
            return;

        // Only this request's bytes: a pipelined request behind it is no body.
        std::string request = rec.receive_buffer.substr(0, size_t(uint64_t(rec.header_length) + rec.content_length));
        if (!http_parse_request(request, rec.method, rec.path, rec.parameters, rec.uri)) {
            refuse_and_close(rec, 400);
            return;
        }
        if (web_path_climbs(rec.path)) {
            send_file(rec, rec.path); // refused there before any file is touched
        } else {
            // Credentials are checked even on open paths, so handlers can read from credentials_ok
            // whether they were valid.
            bool open = path_open(rec, request);
            auth_result auth = check_credentials(rec, request);
            if (!open && auth != auth_ok) {
                send_unauthorized(rec, auth == auth_stale, false);
            } else {
                http_reply reply;
                reply.credentials_ok = auth == auth_ok;
                // A handler returning false leaves the path to the static files, and a 401 becomes
                // the server's own challenge. k_reply_octet means the handler has queued its
                // answer itself, so nothing more is sent.
                bool answered = rec.handler(rec.path, rec.parameters, reply, rec.user, rec.password, conn, rec.port);
                if (!answered)
                    send_file(rec, rec.path);
                else if (reply.status == 401)
                    send_unauthorized(rec, false, false);
                else if (reply.content_type != k_reply_octet)
                    send_reply(rec, reply);
                if (reply.after_send)
                    reply.after_send();
            }
        }
        // Returning true ends this call; otherwise the loop looks for a further request in the
        // buffer.
        if (rec.finish_request())
            return;
    }
}

// Authorizes once from the header bytes alone, discarding their parameters, then hands every call
// to on_upload.
void web_manager::handle_upload(web_connection& rec)
{
    if (!rec.upload_authorized) {
        // Credentials are checked once the header is in, before any upload
        // byte is handed on: an upload replaces files of the device.
        std::string header = rec.receive_buffer.substr(0, rec.header_length);
        http_param_list params;
        if (!http_parse_request(header, rec.method, rec.path, params, rec.uri)) {
            refuse_and_close(rec, 400);
            return;
        }
        if (check_credentials(rec, header) != auth_ok) {
            send_unauthorized(rec, false, true);
            return;
        }
        // The whole body is held in memory until it is complete: refuse what
        // cannot be kept, and an empty body that would never complete.
        if (rec.content_length > k_upload_max_bytes) {
            refuse_and_close(rec, 413);
            return;
        }
        if (rec.content_length == 0) {
            refuse_and_close(rec, 400);
            return;
        }
        rec.upload_authorized = true;
        // One allocation for the whole request: growing by doubling would hold
        // the old and the new block at once.
        rec.receive_buffer.reserve(size_t(rec.header_length) + rec.content_length);
    }
    rec.on_upload();
}

// Exact paths are tried first. Then each contained pattern is tried in key order, and the first
// one found anywhere in the path wins, so /live/seg3.ts reaches the ".ts" handler. False means no
// route matched.
bool web_manager::route(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                        const std::string& password, uint64_t conn, int32_t port)
{
    auto exact = exact_.find(path);
    if (exact != exact_.end())
        return exact->second.handler(path, std::move(params), reply, user, password, conn, port);
    for (const auto& entry : contained_)
        if (path.find(entry.first) != std::string::npos)
            return entry.second.handler(path, std::move(params), reply, user, password, conn, port);
    return false;
}

web_manager* web_manager::instance() { return g_web; }

void web_manager::push_ts(int n, const uint8_t* bytes, uint32_t length)
{
    // Before start_web_manager has run, the media is dropped here.
    if (g_web)
        g_web->streams_.push_ts(n, bytes, length);
}

void web_manager::push_private(int n, const uint8_t* bytes, uint32_t length)
{
    if (g_web)
        g_web->streams_.push_private(n, bytes, length);
}

void web_manager::push_mjpeg(int n, const uint8_t* bytes, uint32_t length)
{
    if (g_web)
        g_web->streams_.push_mjpeg(n, bytes, length);
}

void web_manager::push_flv(int n, const uint8_t* bytes, uint32_t length, int32_t type)
{
    if (g_web)
        g_web->streams_.push_flv(n, bytes, length, type);
}

void web_manager::push_hls_segment(int n, const hls_segment& segment)
{
    if (g_web)
        g_web->streams_.push_hls_segment(n, segment);
}

void web_manager_set_sleeper(web_sleeper sleeper) { g_sleeper = sleeper ? sleeper : real_sleep; }

// Returns only once start succeeds, always with 0. Each failure prints, requests a reboot and
// waits 1000 ms through g_sleeper.
int web_manager_start_retrying(web_manager& manager, int port, int port2)
{
    // A port that stays taken must neither spin the processor nor flood the
    // board with reboot requests before the reboot comes.
    while (manager.start(port, port2) < 0) {
        std::puts("start web_manager failed");
        reboot_soon();
        g_sleeper(1000);
    }
    std::printf("http:%d\n", port);
    return 0;
}

int start_web_manager()
{
    if (g_web)
        return 0;
    // g_web is set before the listen succeeds, so the push entries forward media even while
    // attempts are retried.
    g_web = new web_manager(accept_service_create());
    // If http_port equals 80, start opens only port 80.
    uint32_t port2 = __atomic_load_n(&g_settings.http_port, __ATOMIC_RELAXED);
    return web_manager_start_retrying(*g_web, 80, int(port2));
}
