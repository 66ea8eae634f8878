// The route table: API pages, ONVIF endpoints, then the URIs of all sixteen
// streams as the settings name them when the server is made.
#include <mutex>

#include "web/http_service.h"
#include "web/web_manager.h"
#include "config/settings.h"

// Every API path is an exact route registered before ONVIF and stream routes, so it wins over a
// later path of the same name. /get_status is wrapped in a lambda because it needs this server,
// not just the handler arguments.
void web_manager::add_api_routes()
{
    const struct {
        const char* path;
        web_route_handler handler;
    } api[] = {
        {"/reboot", http_service::reboot},
        {"/reset", http_service::reset},
        {"/get_version", http_service::get_version},
        {"/get_sys", http_service::get_sys},
        {"/set_sys", http_service::set_sys},
        {"/get_adv", http_service::get_adv},
        {"/set_adv", http_service::set_adv},
        {"/get_input", http_service::get_input},
        {"/set_input", http_service::set_input},
        {"/get_output", http_service::get_output},
        {"/set_output", http_service::set_output},
        {"/get_osd", http_service::get_osd},
        {"/set_osd", http_service::set_osd},
        {"/get_status",
         [this](const std::string&, http_param_list, http_reply& reply, const std::string&, const std::string&,
                uint64_t, int32_t) { return http_service::get_status(*this, reply); }},
        {"/get_wifi", http_service::get_wifi},
        {"/set_time", http_service::set_time},
        {"/set_misc", http_service::set_time},
        {"/up_progress", http_service::up_progress},
        {"/threads", http_service::threads},
        {"/", http_service::index},
    };
    for (const auto& r : api)
        add_route(exact_, r.path, r.handler);
}

// Several ONVIF paths share one handler, each an exact route.
void web_manager::add_onvif_routes()
{
    add_route(exact_, "/onvif/services", onvif_service::device);
    add_route(exact_, "/onvif/device_service", onvif_service::device);
    add_route(exact_, "/onvif/Media", onvif_service::media);
    add_route(exact_, "/onvif/imaging", onvif_service::other);
    add_route(exact_, "/onvif/events", onvif_service::other);
    add_route(exact_, "/onvif/ptz", onvif_service::other);
}

// For each stream n, the settings are copied under the settings lock, using group n / 4 and stream
// n % 4. For example, n = 6 reads group 1, stream 2. Each of the six URIs is bound to one request
// member of http_stream and tagged with n.
void web_manager::add_stream_routes()
{
    using stream_call = bool (http_stream::*)(int, uint64_t);
    for (int n = 0; n < http_stream::stream_count; ++n) {
        stream_settings s;
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            s = g_settings.groups[n / 4].streams[n % 4];
        }
        const struct {
            const std::string& uri;
            stream_call call;
        } kinds[] = {
            {s.http_ts_uri, &http_stream::request_ts},   {s.http_jpg_uri, &http_stream::request_jpg},
            {s.http_mjpg_uri, &http_stream::request_mjpg}, {s.http_hls_uri, &http_stream::request_m3u8},
            {s.http_flv_uri, &http_stream::request_flv}, {s.http_private_uri, &http_stream::request_private},
        };
        for (const auto& k : kinds) {
            // The lambda copies n and the member pointer, because kinds only refers to the local
            // s, which ends with this pass.
            stream_call call = k.call;
            add_route(
                exact_, k.uri,
                [this, n, call](const std::string&, http_param_list, http_reply& reply, const std::string&,
                                const std::string&, uint64_t conn, int32_t) {
                    // This tells handle_request that the stream call queues its own data, so no
                    // reply is sent for it.
                    reply.content_type = k_reply_octet;
                    return (streams_.*call)(n, conn);
                },
                n);
        }
    }
    // Matches any path containing ".ts" that no exact route took. route reaches it only after
    // exact_ misses.
    add_route(contained_, ".ts",
              [this](const std::string& path, http_param_list, http_reply& reply, const std::string&,
                     const std::string&, uint64_t conn, int32_t) {
                  reply.content_type = k_reply_octet;
                  return streams_.request_hls_segment(path, conn);
              });
}
