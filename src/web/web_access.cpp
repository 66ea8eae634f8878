// Which requests need credentials, the credential check itself and the
// refusals that go with it.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "web/web_manager.h"
#include "net/http_auth.h"
#include "config/settings.h"

namespace {

// Paths containing one of these are pages, pictures, scripts or media, open to
// everyone.
const char* const k_open_marks[] = {".ts", ".xml", ".htm", ".swf", ".jpg", ".png",
                                    ".gif", ".css", ".js", ".ico", "onvif"};

const uint8_t* bytes_of(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

} // namespace

bool web_manager::path_open(const web_connection& rec, const std::string& request) const
{
    const std::string& path = rec.path;
    bool open = false;
    for (const char* mark : k_open_marks)
        if (path.find(mark) != std::string::npos)
            open = true;

    bool stream_uri = false, ts_uri = false;
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        for (const group_settings& g : g_settings.groups) {
            for (const stream_settings& s : g.streams) {
                if (path == s.http_ts_uri)
                    stream_uri = ts_uri = true;
                if (path == s.http_jpg_uri || path == s.http_mjpg_uri || path == s.http_hls_uri ||
                    path == s.http_flv_uri || path == s.http_private_uri)
                    stream_uri = true;
            }
        }
    }
    // Stream URIs are free text: equal to a page or a file of the web folder
    // ("/get_sys", "/tarka.ini") they would open it. Equality opens the path
    // only when the route it reaches is a stream's.
    if (!open && stream_uri) {
        auto it = exact_.find(path);
        open = it != exact_.end() && it->second.stream >= 0;
    }
    if (!open && path == "/" && http_is_edge_browser(request))
        open = true;
    if (open && ts_uri && __atomic_load_n(&g_settings.httpts_password_enable, __ATOMIC_RELAXED) != 0)
        open = false;
    return open;
}

web_manager::auth_result web_manager::check_credentials(web_connection& rec, const std::string& request)
{
    std::string user, pass;
    if (http_get_param(rec.parameters, "user", user) && http_get_param(rec.parameters, "pass", pass) &&
        http_check_basic(user, pass))
        return auth_ok;

    std::string value = http_get_authorization(request);
    if (value.empty())
        return auth_fail;
    if (http_is_basic_auth(value)) {
        // A value that does not decode is a failure, never a reason to reuse
        // what an earlier request of the connection sent.
        if (!http_decode_basic(value, rec.user, rec.password)) {
            rec.user.clear();
            rec.password.clear();
            return auth_fail;
        }
        return http_check_basic(rec.user, rec.password) ? auth_ok : auth_fail;
    }
    std::string uri, nc, cnonce, qop, response, nonce;
    http_parse_digest(value, rec.user, uri, nc, cnonce, qop, response, nonce);
    rec.password = response;
    switch (http_check_digest(rec.method, rec.uri, rec.user, nonce, uri, nc, cnonce, qop, response)) {
    case http_digest_ok:
        return auth_ok;
    case http_digest_stale:
        return auth_stale;
    default:
        return auth_fail;
    }
}

void web_manager::send_unauthorized(web_connection& rec, bool stale, bool close)
{
    std::string text = "HTTP/1.1 401 UNAUTHORIZED\r\nServer: tarka\r\nWWW-Authenticate: Digest qop=\"auth\", "
                       "realm=\"kivra\", nonce=\"" +
                       http_digest_nonce() + "\"" + (stale ? ", stale=TRUE" : "") +
                       "\r\nContent-Type: text/html\r\nContent-Length: 0\r\nConnection: " +
                       (close ? "close" : "keep-alive") + "\r\n\r\n";
    const uint8_t* d = bytes_of(text.c_str());
    if (close) {
        service_->send_and_close(uint32_t(rec.id), d, uint32_t(text.size()), nullptr, 0, nullptr, 0, nullptr, 0);
        rec.closing = true;
        rec.receive_buffer.clear();
    } else {
        service_->send_parts(uint32_t(rec.id), d, uint32_t(text.size()), nullptr, 0, nullptr, 0, nullptr, 0);
    }
}

void web_manager::refuse_and_close(web_connection& rec, int status)
{
    const char* line = "HTTP/1.1 400 Bad Request\r\n";
    if (status == 413)
        line = "HTTP/1.1 413 Payload Too Large\r\n";
    else if (status == 431)
        line = "HTTP/1.1 431 Request Header Fields Too Large\r\n";
    std::printf("refused request of connection %d: %d\n", int(rec.id), status);
    std::string text = std::string(line) + "Content-Type: text/html\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    service_->send_and_close(uint32_t(rec.id), bytes_of(text.c_str()), uint32_t(text.size()), nullptr, 0, nullptr, 0,
                             nullptr, 0);
    rec.closing = true;
    rec.receive_buffer.clear();
}
