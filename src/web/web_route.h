// The route handler contract of the web server: every API page, ONVIF endpoint
// and stream URI is one handler bound into the server's route table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/http_request.h"

struct http_reply {
    std::string content_type;
    std::string body;
    // 200 unless the handler answers otherwise; 401 is sent as the server's own
    // challenge, so the client can retry with credentials.
    int32_t status = 200;
    // Set by the server before the call: the request carried valid credentials.
    // Open paths (ONVIF) are not refused without them, but state-changing actions
    // behind them must look here.
    bool credentials_ok = false;
    // Run by the server once the reply is queued (a reboot must not overtake it).
    std::function<void()> after_send;
};

// The content type of a reply the handler has already queued itself.
extern const char* const k_reply_octet;

// Returns false when the path is not the handler's own; the request then falls
// through to the static files.
using web_route_handler =
    std::function<bool(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                       const std::string& password, uint64_t conn, int32_t port)>;
