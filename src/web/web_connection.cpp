#include "web/web_connection.h"

#include <algorithm>

const char* const k_reply_octet = "octet";

bool web_connection::finish_request()
{
    uint64_t used = std::min<uint64_t>(uint64_t(header_length) + content_length, receive_buffer.size());
    receive_buffer.erase(0, size_t(used));
    // The room of a large request (an upload reserves its whole body) is not
    // kept for the connection's life: only the bytes already received of the
    // next request stay.
    if (receive_buffer.empty())
        std::string().swap(receive_buffer);
    else
        receive_buffer.shrink_to_fit();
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
