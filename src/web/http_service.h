// The web API handlers: the reading pages, the start page, upload progress and
// the two device actions (reboot, factory reset), plus the setting pages.
#pragma once

#include <cstdint>
#include <string>

#include "web/web_route.h"

class web_manager;

#define HTTP_SERVICE_HANDLER(name)                                                                                  \
    static bool name(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,   \
                     const std::string& password, uint64_t conn, int32_t port)

struct http_service {
    HTTP_SERVICE_HANDLER(get_sys);
    HTTP_SERVICE_HANDLER(get_adv);
    HTTP_SERVICE_HANDLER(get_input);
    HTTP_SERVICE_HANDLER(get_output);
    HTTP_SERVICE_HANDLER(get_osd);
    HTTP_SERVICE_HANDLER(get_version);
    HTTP_SERVICE_HANDLER(get_wifi);
    HTTP_SERVICE_HANDLER(threads);
    HTTP_SERVICE_HANDLER(up_progress);
    HTTP_SERVICE_HANDLER(index);
    HTTP_SERVICE_HANDLER(reboot);
    HTTP_SERVICE_HANDLER(reset);
    // The status document with the client counts of the server.
    static bool get_status(web_manager& server, http_reply& reply);

    // Setting pages (defined with the settings handlers).
    HTTP_SERVICE_HANDLER(set_sys);
    HTTP_SERVICE_HANDLER(set_adv);
    HTTP_SERVICE_HANDLER(set_input);
    HTTP_SERVICE_HANDLER(set_output);
    HTTP_SERVICE_HANDLER(set_osd);
    HTTP_SERVICE_HANDLER(set_time);
};

// The ONVIF endpoints: the SOAP body goes to the service's dispatcher, with the
// credential result of the request.
struct onvif_service {
    static bool device(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                       const std::string& password, uint64_t conn, int32_t port);
    static bool media(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                      const std::string& password, uint64_t conn, int32_t port);
    static bool other(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                      const std::string& password, uint64_t conn, int32_t port);
};

// "0" and below as they are, 100 as "1", v otherwise as "0.%02d".
std::string up_progress_text(int32_t value);
