#include "web/web_connection.h"

#include <algorithm>

const char* const k_reply_octet = "octet";

bool web_connection::finish_request()
{
    uint64_t used = std::min<uint64_t>(uint64_t(header_length) + content_length, receive_buffer.size());
    receive_buffer.erase(0, size_t(used));
    bool done = receive_buffer.empty() || header_length == 0;
    parameters.clear();
    header_length = 0;
    content_length = 0;
    padding_count = 0;
    boundary.clear();
    content_type.clear();
    session_id.clear();
    method.clear();
    path.clear();
    uri.clear();
    upload_authorized = false;
    return done;
}
