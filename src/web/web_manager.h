// The web server: the device's only user interface and its HTTP delivery point.
// One instance per process on one TCP service (ports 80 and http_port); every
// request is parsed, checked for credentials where needed and answered from the
// route table or the web folder, all on the service's event thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "web/http_stream.h"
#include "web/web_connection.h"
#include "web/web_route.h"
#include "net/tcp_service.h"

class web_manager : public tcp_handle {
public:
    // Requests whose header block, or whose announced body (uploads aside), is
    // larger are refused with 431 or 413 and the connection closed.
    static const uint32_t max_header_bytes = 16384;
    static const uint32_t max_body_bytes = 1048576;

    // A route; stream >= 0 marks a per-stream URI route of that stream.
    struct route_entry {
        web_route_handler handler;
        int stream = -1;
    };
    using route_table = std::map<std::string, route_entry>;

    // Builds the route table from the stream URIs of the current settings.
    explicit web_manager(tcp_service* service);
    web_manager(const web_manager&) = delete;
    web_manager& operator=(const web_manager&) = delete;

    // Sets this server as the service's handler and starts it on port (and
    // port2 unless equal); 0 when listening, else -1 with nothing left open.
    int start(int port, int port2);

    void on_tcp_accept(uint32_t conn, uint32_t port) override;
    void on_tcp_close(uint32_t conn) override;
    void on_tcp_data(uint32_t conn, dizu::shared_buffer& data) override;

    void handle_request(web_connection& rec, uint64_t conn, const dizu::shared_buffer& data);
    bool route(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
               const std::string& password, uint64_t conn, int32_t port);
    // The first registration of a path wins.
    static void add_route(route_table& table, const std::string& path, web_route_handler handler, int stream = -1);
    void send_file(web_connection& rec, const std::string& path);

    // Open connections (event thread only).
    uint32_t connection_count() const { return uint32_t(connections_.size()); }
    http_stream& streams() { return streams_; }
    const route_table& exact_routes() const { return exact_; }
    const route_table& contained_routes() const { return contained_; }

    // The process's server, null until start_web_manager ran.
    static web_manager* instance();
    // Entries of the media producers (main thread).
    static void push_ts(int n, const uint8_t* bytes, uint32_t length);
    static void push_private(int n, const uint8_t* bytes, uint32_t length);
    static void push_mjpeg(int n, const uint8_t* bytes, uint32_t length);
    static void push_flv(int n, const uint8_t* bytes, uint32_t length, int32_t type);
    static void push_hls_segment(int n, const hls_segment& segment);

private:
    enum auth_result { auth_ok, auth_fail, auth_stale };

    void add_api_routes();
    void add_onvif_routes();
    void add_stream_routes();
    // The path needs no credentials.
    bool path_open(const web_connection& rec, const std::string& request) const;
    auth_result check_credentials(web_connection& rec, const std::string& request);
    void send_unauthorized(web_connection& rec, bool stale, bool close);
    void send_reply(web_connection& rec, const http_reply& reply);
    // 400, 413 or 431 with "Connection: close"; the connection ends after it.
    void refuse_and_close(web_connection& rec, int status);
    void handle_upload(web_connection& rec);

    tcp_service* service_;
    std::map<uint64_t, web_connection> connections_;
    route_table exact_;
    route_table contained_;
    http_stream streams_;
};

// Creates the process's server and starts it on 80 and http_port, retrying a
// second apart (each failure requests a reboot) until it listens. Returns 0.
int start_web_manager();
// The retry loop of start_web_manager on any ports.
int web_manager_start_retrying(web_manager& manager, int port, int port2);
// Test seam: the pause between attempts; null restores the real sleep.
using web_sleeper = void (*)(uint32_t ms);
void web_manager_set_sleeper(web_sleeper sleeper);

// A path segment is "..": such a path never reaches a file.
bool web_path_climbs(const std::string& path);
