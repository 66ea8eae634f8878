// One web connection's request state: the bytes collected so far and what the
// parser and the credential check made of them.
#pragma once

#include <cstdint>
#include <string>

#include "web/web_route.h"
#include "net/http_request.h"

class tcp_service;

struct web_connection {
    uint64_t id = 0;
    std::string receive_buffer;
    std::string method;
    std::string path;
    std::string uri; // the request line's target, query included (Digest compares it)
    http_param_list parameters;
    uint32_t header_length = 0;
    uint32_t content_length = 0;
    std::string content_type;
    std::string boundary;
    std::string session_id;
    web_route_handler handler;
    std::string user;
    std::string password;
    int32_t padding_count = 0;
    tcp_service* service = nullptr;
    int32_t port = 0;
    // The upload of the current request passed the credential check.
    bool upload_authorized = false;
    // An error reply with "Connection: close" went out: later bytes are dropped.
    bool closing = false;

    // Drops the finished request from the front of the buffer and clears its
    // fields (user and password stay). True when nothing is left to handle.
    bool finish_request();
    // Multipart uploads, handed over per received buffer once the header is in.
    void on_upload();
    // Picks the file out of the complete upload and starts its writer; false
    // when the upload is refused.
    bool save_upload();
};
